// The service program itself: its command line, HTTP on loopback, and durability (a
// SIGKILL loses no acknowledged score), on every back end available.
#include "Options.h"
#include "Service.h"
#include "ServiceKit.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <csignal>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace servicetest;
using flipnook::service::Service;

namespace {

std::string scoreBody(const std::string& id, int level, int score) {
    const std::string pass = opensslSha1(id + kSecret + std::to_string(level) + std::to_string(score) + "2");
    return "{\"userId\":\"" + id + "\",\"level\":\"" + std::to_string(level) + "\",\"score\":\"" +
           std::to_string(score) + "\",\"game\":\"2\",\"pass\":\"" + pass + "\"}";
}

std::string userBody(const std::string& id) {
    return "{\"idGame\":2,\"id\":\"" + id +
           "\",\"name\":\"N\",\"mail\":\"\",\"lastName\":\"\",\"gender\":\"\","
           "\"locale\":\"\",\"platform\":\"Android\",\"pass\":\"" +
           opensslSha1(id + "Android" + kSecret) + "\",\"friends\":[]}";
}

TEST(ServiceProgram, CommandLine) {
    std::string out;
    ASSERT_EQ(0, runProgram({"--help"}, out));
    for (const char* flag : {"--data-dir", "--database", "--postgres", "--bind", "--port", "--port-file",
                             "--threads", "--pool", "--max-body", "--config", "--help", "--version"})
        EXPECT_NE(std::string::npos, out.find(flag)) << flag;
    ASSERT_EQ(0, runProgram({"--version"}, out));
    EXPECT_EQ(0u, out.find("flipnook-service "));

    struct Bad {
        std::vector<std::string> args;
        const char* says;
    } bad[] = {
        {{"--frobnicate"}, "unknown flag --frobnicate"},
        {{"--port", "70000"}, "port must be"},
        {{"--port", "12ab"}, "port must be"},
        {{"--threads"}, "needs a value"},
        {{"explode"}, "unknown command"},
        {{"befriend", "1"}, "two profile ids"},
        {{"--config", "/nonexistent/service.ini"}, "cannot read"},
    };
    for (const Bad& b : bad) {
        EXPECT_EQ(2, runProgram(b.args, out, kSecret)) << b.args[0];
        EXPECT_NE(std::string::npos, out.find(b.says)) << out;
    }
    EXPECT_EQ(2, runProgram({"--port", "0"}, out)); // no secret
    EXPECT_NE(std::string::npos, out.find("no shared secret")) << out;
    // A short secret is for this machine only.
    EXPECT_EQ(2, runProgram({"--port", "0", "--bind", "0.0.0.0"}, out, "x"));
    EXPECT_NE(std::string::npos, out.find("at least 16 characters to listen on 0.0.0.0")) << out;
    for (const char* address : {"127.0.0.1", "127.0.0.2", "::1"})
        EXPECT_TRUE(flipnook::service::loopbackAddress(address)) << address;
    for (const char* address : {"0.0.0.0", "192.0.2.1", "::", "128.0.0.1"})
        EXPECT_FALSE(flipnook::service::loopbackAddress(address)) << address;
    // A port file in a folder that is not there: a message, not a crash.
    TempDir dir;
    EXPECT_EQ(
        2, runProgram({"--data-dir", dir.path(), "--port", "0", "--port-file", dir.path() + "missing/port"},
                      out, kSecret));
    EXPECT_NE(std::string::npos, out.find("cannot write the port file " + dir.path() + "missing/port"))
        << out;
}

// Symlinks planted where the port file goes, and where its temporary file once went: the
// files they point at stay as they were, the port file is a file of its own.
TEST(ServiceProgram, PortFileIsWrittenWithoutFollowingPlantedLinks) {
    TempDir dir, data;
    const std::string victim = dir.path() + "victim", port = dir.path() + "port";
    std::ofstream(victim) << "keep\n";
    ASSERT_EQ(0, symlink(victim.c_str(), (port + ".tmp").c_str()));
    ASSERT_EQ(0, symlink(victim.c_str(), port.c_str()));
    {
        ServiceProcess service({"--data-dir", data.path()}, kSecret, -1, port);
        ASSERT_TRUE(service.started()) << service.log();
        struct stat st {};
        ASSERT_EQ(0, lstat(port.c_str(), &st));
        EXPECT_TRUE(S_ISREG(st.st_mode));
        std::ifstream in(port);
        int written = 0;
        EXPECT_TRUE(in >> written && written == service.port());
    }
    std::ifstream in(victim);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ("keep", text);
}

TEST(ServiceProgram, AdminCommandsManageTheStandIn) {
    TempDir dir;
    std::string out;
    ASSERT_EQ(0, runProgram({"add-profile", "--data-dir", dir.path(), "--id", "501", "--name", "Ana"}, out))
        << out;
    ASSERT_EQ(0,
              runProgram({"add-profile", "--data-dir", dir.path(), "--name", "Bo", "--last-name", "Li"}, out))
        << out;
    const std::string boId = out.substr(0, out.find(' '));
    EXPECT_EQ(15u, boId.size());
    ASSERT_EQ(0, runProgram({"befriend", "501", boId, "--data-dir", dir.path()}, out)) << out;
    EXPECT_EQ(1, runProgram({"befriend", "501", "777", "--data-dir", dir.path()}, out));
    ASSERT_EQ(0, runProgram({"list", "--data-dir", dir.path()}, out));
    EXPECT_NE(std::string::npos, out.find("501  Ana")) << out;
    EXPECT_NE(std::string::npos, out.find("friend (invitable): " + boId + " Bo")) << out;
}

class ServiceServer : public ::testing::TestWithParam<std::string> {};

TEST_P(ServiceServer, ServesOverHttpAndKeepsTheSecretOutOfItsLog) {
    TestStorage storage(GetParam());
    auto flags = storage.serviceFlags();
    flags.insert(flags.end(), {"--max-body", "4096"});
    ServiceProcess service(flags);
    ASSERT_TRUE(service.started()) << service.log();
    httplib::Client http("127.0.0.1", service.port());
    http.set_read_timeout(60);

    auto r = http.Post("/api/user", userBody("100000000000031"), "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(204, r->status);
    r = http.Post("/api/score", std::string(5000, '{'), "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(413, r->status);
    r = http.Post("/api/score", "{\"userId\":", "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(400, r->status);
    r = http.Get("/nothing/here");
    ASSERT_TRUE(r);
    EXPECT_EQ(404, r->status);
    r = http.Post("/api/score", scoreBody("100000000000031", 183, 77), "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(200, r->status);
    r = http.Get(("/api/ranking/2/100000000000031/183/" +
                  opensslSha1(std::string("2100000000000031") + kSecret + "183"))
                     .c_str());
    ASSERT_TRUE(r);
    EXPECT_EQ("{\"rank\":1,\"score\":77}", r->body);
    r = http.Get("/social/31/picture?width=100&height=100");
    ASSERT_TRUE(r);
    EXPECT_EQ("image/png", r->get_header_value("Content-Type"));

    service.kill(SIGTERM);
    EXPECT_EQ(0, service.wait());
    EXPECT_EQ(std::string::npos, service.log().find(kSecret)) << service.log();
    EXPECT_NE(std::string::npos, service.log().find("listening on http://127.0.0.1:"));
}

// Scores sent from several clients at once; the service is killed without warning in
// the middle. Every score that was answered 200 is there after a restart.
TEST_P(ServiceServer, SigkillLosesNoAcknowledgedScore) {
    TestStorage storage(GetParam());
    std::vector<std::pair<std::int64_t, int>> acknowledged; // player, score
    {
        ServiceProcess service(storage.serviceFlags());
        ASSERT_TRUE(service.started()) << service.log();
        constexpr int kClients = 6;
        for (int c = 0; c < kClients; ++c) {
            httplib::Client http("127.0.0.1", service.port());
            ASSERT_EQ(
                204, http.Post("/api/user", userBody(std::to_string(100000000001000 + c)), "application/json")
                         ->status);
        }
        std::mutex m;
        std::atomic<int> answered{0};
        std::vector<std::thread> clients;
        for (int c = 0; c < kClients; ++c) {
            clients.emplace_back([&, c] {
                httplib::Client http("127.0.0.1", service.port());
                http.set_read_timeout(60);
                for (int score = 1; score < 100000; ++score) {
                    auto r =
                        http.Post("/api/score", scoreBody(std::to_string(100000000001000 + c), 304, score),
                                  "application/json");
                    if (!r) return; // killed
                    if (r->status == 200) {
                        std::lock_guard lock(m);
                        acknowledged.emplace_back(100000000001000 + c, score);
                        ++answered;
                    }
                }
            });
        }
        // Kill once some scores were acknowledged (bounded: a slow machine still gets there).
        for (int i = 0; i < 6000 && answered < 60; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        service.kill(SIGKILL);
        for (auto& t : clients)
            t.join();
        EXPECT_EQ(128 + SIGKILL, service.wait());
    }
    ASSERT_FALSE(acknowledged.empty());
    std::map<std::int64_t, int> best;
    for (auto [player, score] : acknowledged)
        best[player] = std::max(best[player], score);
    auto reopened = storage.reopen();
    for (auto [player, score] : best)
        EXPECT_GE(reopened->rank(player, 304).score, std::uint32_t(score)) << "player " << player;
    // And a restarted service answers from the same data.
    ServiceProcess again(storage.serviceFlags());
    ASSERT_TRUE(again.started()) << again.log();
    httplib::Client http("127.0.0.1", again.port());
    auto r = http.Get(("/api/ranking/2/100000000001000/304/" +
                       opensslSha1(std::string("2100000000001000") + kSecret + "304"))
                          .c_str());
    ASSERT_TRUE(r);
    EXPECT_EQ(200, r->status);
}

// The database file is read-only for a moment (to the service's user) while requests
// come: once it is writable again, every write succeeds, however many connections were
// opened meanwhile.
TEST(ServiceProgram, AFileReadOnlyForAMomentLeavesNoReadOnlyConnection) {
    TempDir data;
    const int nobody = 65534;
    if (geteuid() == 0) {
        ASSERT_EQ(0, chown(data.path().c_str(), nobody, nobody));
    }
    ServiceProcess service({"--data-dir", data.path()}, kSecret, nobody);
    ASSERT_TRUE(service.started()) << service.log();
    const std::string id = "100000000000041";
    const std::string rank = "/api/ranking/2/" + id + "/183/" + opensslSha1("2" + id + kSecret + "183");
    {
        httplib::Client http("127.0.0.1", service.port());
        ASSERT_EQ(204, http.Post("/api/user", userBody(id), "application/json")->status);
    }
    const std::string file = data.path() + "service.sqlite";
    ASSERT_EQ(0, chmod(file.c_str(), 0444));
    std::atomic<bool> readOnly{true};
    std::vector<std::thread> clients;
    for (int c = 0; c < 8; ++c)
        clients.emplace_back([&, c] {
            httplib::Client http("127.0.0.1", service.port());
            for (int score = 1; readOnly; ++score) {
                http.Get(rank.c_str());
                http.Post("/api/score", scoreBody(id, 183, c * 100000 + score), "application/json");
            }
        });
    std::this_thread::sleep_for(std::chrono::seconds(2));
    ASSERT_EQ(0, chmod(file.c_str(), 0600));
    readOnly = false;
    for (auto& t : clients)
        t.join();
    std::atomic<int> refused{0};
    clients.clear();
    for (int c = 0; c < 8; ++c)
        clients.emplace_back([&, c] {
            httplib::Client http("127.0.0.1", service.port());
            for (int score = 1; score <= 20; ++score) {
                auto r = http.Post("/api/score", scoreBody(id, 183, 1000000 + c * 100 + score),
                                   "application/json");
                if (!r || r->status != 200) ++refused;
                if (!http.Get(rank.c_str())) ++refused;
            }
        });
    for (auto& t : clients)
        t.join();
    EXPECT_EQ(0, refused.load()) << service.log();
}

INSTANTIATE_TEST_SUITE_P(Backends, ServiceServer, ::testing::ValuesIn(TestStorage::kinds()),
                         [](const auto& info) { return info.param; });

} // namespace
