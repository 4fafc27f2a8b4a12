// SHA-1 of a typical pass text (~60 bytes) and of 1 MiB, ours and OpenSSL's. The ratio
// (ours ÷ OpenSSL's time per digest) is printed after the table.
#include "protocol/SHA1.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

std::vector<unsigned char> message(std::size_t n) {
    std::vector<unsigned char> data(n);
    for (std::size_t i = 0; i < n; ++i)
        data[i] = static_cast<unsigned char>('0' + (i * 7) % 75);
    return data;
}

// A pass text as the "score" request builds it: user id, secret, level, score, game.
constexpr std::size_t kPassText = 60;
constexpr std::size_t kMiB = 1 << 20;

void ours(benchmark::State& state) {
    const auto data = message(std::size_t(state.range(0)));
    for (auto _ : state) {
        SHA1 sha;
        sha.add(data.data(), unsigned(data.size()));
        std::string hex = sha.getHash();
        benchmark::DoNotOptimize(hex);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void openssl(benchmark::State& state) {
    const auto data = message(std::size_t(state.range(0)));
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    for (auto _ : state) {
        EVP_Digest(data.data(), data.size(), md, &length, EVP_sha1(), nullptr);
        // Hex formatting too, so both sides produce the same text.
        static const char hex[] = "0123456789abcdef";
        std::string out(2 * length, '0');
        for (unsigned i = 0; i < length; ++i) {
            out[2 * i] = hex[md[i] >> 4];
            out[2 * i + 1] = hex[md[i] & 15];
        }
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

BENCHMARK(ours)->Name("Sha1/ours")->Arg(kPassText)->Arg(kMiB);
BENCHMARK(openssl)->Name("Sha1/openssl")->Arg(kPassText)->Arg(kMiB);

// Collects the time per iteration of each run so the ratios can be printed.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // With repetitions the median stands for the run; otherwise the one iteration run.
        for (const Run& r : runs) {
            if (r.error_occurred) continue;
            const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            if (median || (r.run_type == Run::RT_Iteration && !medians_.count(r.run_name.str())))
                times_[r.run_name.str()] = r.GetAdjustedRealTime();
            if (median) medians_.insert(r.run_name.str());
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (std::size_t n : {kPassText, kMiB}) {
            const std::string suffix = "/" + std::to_string(n);
            auto a = times_.find("Sha1/ours" + suffix), b = times_.find("Sha1/openssl" + suffix);
            if (a == times_.end() || b == times_.end() || b->second <= 0) continue;
            std::printf("SHA-1 %zu bytes: ours / OpenSSL time = %.2f\n", n, a->second / b->second);
        }
    }

private:
    std::map<std::string, double> times_;
    std::set<std::string> medians_;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
