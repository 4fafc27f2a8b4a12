// Run: build-x/bench/platform/platform_bench
// The last lines give the engine client's HTTP round trips as a share of direct libcurl.
#include "engine/app/Director.h"
#include "engine/platform/Http.h"
#include "engine/platform/SettingsStore.h"

#include "LoopbackServer.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace {

// Measures the settings store and HTTP round trips, then prints rates for both. Each settings
// benchmark works on its own SQLite file in a temporary directory, which StoreFixture fills with
// 256 keys. The two HTTP benchmarks post the same body to one shared loopback server, one through
// the engine's client and the other through libcurl. SetItemsProcessed turns iterations into a
// rate, which RateReporter collects and main reads back by function name. mkdtemp replaces the X's
// of the template in place, and a failure aborts the process.
std::string tempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "flipnook-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    return tmpl + "/";
}

struct StoreFixture {
    std::string dir = tempDir();
    std::unique_ptr<engine::SettingsStore> store =
        std::make_unique<engine::SettingsStore>(dir + "settings.sqlite");
    StoreFixture() {
        for (int i = 0; i < 256; ++i)
            store->setInt("BestScore" + std::to_string(i), i);
        store->flush();
    }
    ~StoreFixture() {
        // The store goes first, so that it no longer holds the database when the directory under
        // it is removed.
        store.reset();
        std::filesystem::remove_all(dir);
    }
};

void BM_SettingsRead(benchmark::State& state) {
    StoreFixture f;
    std::vector<std::string> keys;
    for (int i = 0; i < 256; ++i)
        keys.push_back("BestScore" + std::to_string(i));
    // The index wraps through & 255, which works because 256 is a power of two: key 255 is
    // followed by key 0.
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(f.store->getInt(keys[i++ & 255]));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SettingsRead);

void BM_SettingsWrite(benchmark::State& state) {
    StoreFixture f;
    std::vector<std::string> keys;
    for (int i = 0; i < 256; ++i)
        keys.push_back("BestScore" + std::to_string(i));
    int i = 0;
    for (auto _ : state) {
        f.store->setInt(keys[i & 255], i);
        ++i;
    }
    // Outside the loop, so the measured time holds the setInt calls and not this final flush.
    f.store->flush();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SettingsWrite);

// A write made durable at once (what a new best score costs).
void BM_SettingsWriteAndFlush(benchmark::State& state) {
    StoreFixture f;
    int i = 0;
    for (auto _ : state) {
        // Key 183 is one of the 256 the fixture stored, so this updates an existing entry; ++i
        // gives it a new value on each pass.
        f.store->setInt("BestScore183", ++i);
        f.store->flush();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SettingsWriteAndFlush)->UseRealTime(); // bound by the disk, not the CPU

testkit::LoopbackServer& server() {
    // Built on first use and kept until the process exits, so both clients talk to the same
    // server.
    static testkit::LoopbackServer s;
    return s;
}

void BM_HttpRoundTripEngineClient(benchmark::State& state) {
    engine::HttpClient* client = engine::HttpClient::getInstance();
    const std::string url = server().url("/echo");
    const std::string body = "{\"score\":120,\"level\":183}";
    bool done = false;
    auto* request = new engine::HttpRequest();
    request->setUrl(url);
    request->setRequestType(engine::HttpRequest::Type::Post);
    request->setRequestData(body.data(), body.size());
    // Captures state and done by reference; the wait in the loop keeps the function from returning
    // before the answer has come.
    request->setResponseCallback([&](engine::HttpClient*, engine::HttpResponse* r) {
        if (r->getResponseCode() != 200) state.SkipWithError("request failed");
        done = true;
    });
    for (auto _ : state) {
        done = false;
        client->send(request);
        while (!done)
            engine::Director::instance()->step(0);
    }
    request->release();
    engine::HttpClient::destroyInstance();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HttpRoundTripEngineClient)->UseRealTime();

void BM_HttpRoundTripDirectCurl(benchmark::State& state) {
    const std::string url = server().url("/echo");
    const std::string body = "{\"score\":120,\"level\":183}";
    CURL* curl = curl_easy_init();
    std::string received;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // libcurl keeps this pointer and does not copy the bytes, so body has to outlive the
    // transfers.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);
    // The + turns the lambda into a plain function pointer, which the variadic curl_easy_setopt
    // needs. Returning less than s * n would make libcurl stop the transfer with a write error.
    curl_easy_setopt(
        curl, CURLOPT_WRITEFUNCTION, +[](char* d, size_t s, size_t n, void* u) {
            static_cast<std::string*>(u)->append(d, s * n);
            return s * n;
        });
    for (auto _ : state) {
        received.clear();
        if (curl_easy_perform(curl) != CURLE_OK) state.SkipWithError("request failed");
    }
    curl_easy_cleanup(curl);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HttpRoundTripDirectCurl)->UseRealTime();

// Keeps the rates so the ratio can be printed after the run.
class RateReporter : public benchmark::ConsoleReporter {
public:
    RateReporter() : ConsoleReporter(OO_Tabular) {}
    std::map<std::string, double> rates;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            // With repetitions, the mean stands for the benchmark.
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "mean") continue;
            // The counter exists only for runs that called SetItemsProcessed. The key is the bare
            // function name, so the "/real_time" that UseRealTime adds to the full name plays no
            // part in the lookup.
            auto it = r.counters.find("items_per_second");
            if (it != r.counters.end()) rates[r.run_name.function_name] = it->second;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    benchmark::Initialize(&argc, argv);
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Gives 0 for a benchmark that did not run, for example one left out by --benchmark_filter; a
    // 0 from either HTTP benchmark drops the ratio line.
    auto rate = [&](const char* name) {
        auto it = reporter.rates.find(name);
        return it == reporter.rates.end() ? 0.0 : it->second;
    };
    const double engine = rate("BM_HttpRoundTripEngineClient");
    const double direct = rate("BM_HttpRoundTripDirectCurl");
    std::printf("settings: %.0f reads/s, %.0f writes/s, %.0f durable writes/s\n", rate("BM_SettingsRead"),
                rate("BM_SettingsWrite"), rate("BM_SettingsWriteAndFlush"));
    if (engine > 0 && direct > 0)
        std::printf("http round trips: engine client %.0f/s, direct libcurl %.0f/s, ratio %.2f\n", engine,
                    direct, engine / direct);
    engine::Director::reset();
    benchmark::Shutdown();
    return 0;
}
