// The service program itself: its command line, HTTP on loopback, and durability (a
// SIGKILL loses no acknowledged score), on every back end available.
#include "Options.h"
#include "Service.h"
#include "ServiceKit.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <rapidjson/document.h>

#include <atomic>
#include <csignal>
#include <ctime>
#include <iterator>
#include <map>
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

// A name holding a control or bidirectional character is taken with a space in its place
// and shown so (a refused record would log the player out at every start); invalid UTF-8
// and names over the limit as sent are still refused.
TEST_P(ServiceServer, ControlCharactersInNamesAreStoredAndShownAsSpaces) {
    TestStorage storage(GetParam());
    ServiceProcess service(storage.serviceFlags());
    ASSERT_TRUE(service.started()) << service.log();
    httplib::Client http("127.0.0.1", service.port());
    http.set_read_timeout(60);

    std::string separators, spaces; // 200 bytes as sent, 66 + 2 as stored
    for (int i = 0; i < 66; ++i) {
        separators += "%E2%80%A8";
        spaces += ' ';
    }
    std::string tooManySeparators = separators + "%E2%80%A8"; // 201 bytes as sent
    struct Case {
        const char* what;
        std::string name, lastName; // percent-encoded, as the game sends them
        int status;
        std::string shownName, shownLastName;
    } cases[] = {
        {"tab", "Ana%09Mar%C3%ADa", "Doe", 204,
         "Ana Mar\xC3\xAD"
         "a",
         "Doe"},
        {"line breaks in the last name", "Bo", "Li%0D%0A", 204, "Bo", "Li  "},
        {"NUL and DEL", "A%00B%7FC", "", 204, "A B C", ""},
        {"C1: next line, U+009F", "Zo%C2%85%C2%9F", "X%C2%80", 204, "Zo  ", "X "},
        {"line and paragraph separators", "Eve%E2%80%A8Lyn%E2%80%A9", "", 204, "Eve Lyn ", ""},
        {"embeddings and overrides", "%E2%80%AAa%E2%80%ABb%E2%80%ACc%E2%80%ADd%E2%80%AE", "gnoW", 204,
         " a b c d ", "gnoW"},
        {"isolates", "%E2%81%A6x%E2%81%A7y%E2%81%A8z%E2%81%A9", "", 204, " x y z ", ""},
        {"their neighbours stay", "%C2%A0%E2%80%A7%E2%80%AF%E2%81%AA%E2%80%8F%E2%81%A5", "Zo%C3%A9", 204,
         "\xC2\xA0\xE2\x80\xA7\xE2\x80\xAF\xE2\x81\xAA\xE2\x80\x8F\xE2\x81\xA5", "Zo\xC3\xA9"},
        {"at the limit as sent", separators + "ab", "", 204, spaces + "ab", ""},
        {"over the limit as sent", tooManySeparators, "", 400, "", ""},
        {"over the limit", std::string(201, 'a'), "", 400, "", ""},
        {"invalid UTF-8", "A%FF", "", 400, "", ""},
        {"overlong NUL", "A%C0%80", "", 400, "", ""},
        {"invalid UTF-8 in the last name", "A", "%E2%80", 400, "", ""},
    };
    const long long kFirstId = 100000000000801; // as long as the game's ids
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const std::string id = std::to_string(kFirstId + (long long)i);
        const std::string body = "{\"idGame\":2,\"id\":\"" + id + "\",\"name\":\"" + c.name +
                                 "\",\"mail\":\"\",\"lastName\":\"" + c.lastName +
                                 "\",\"gender\":\"\",\"locale\":\"\",\"platform\":\"Android\",\"pass\":\"" +
                                 opensslSha1(id + "Android" + kSecret) + "\",\"friends\":[]}";
        auto r = http.Post("/api/user", body, "application/json");
        ASSERT_TRUE(r) << c.what;
        EXPECT_EQ(c.status, r->status) << c.what << ": " << r->body;
        // Only a stored player can post a score: it puts the stored name on the leaderboard.
        r = http.Post("/api/score", scoreBody(id, 183, 10 + int(i)), "application/json");
        ASSERT_TRUE(r) << c.what;
        EXPECT_EQ(c.status == 204 ? 200 : 404, r->status) << c.what;
    }

    auto r = http.Get(
        ("/api/leaderboard/2/183/100/" + opensslSha1(std::string("100183") + kSecret + "2")).c_str());
    ASSERT_TRUE(r);
    ASSERT_EQ(200, r->status) << r->body;
    rapidjson::Document shown;
    shown.Parse(r->body.c_str(), r->body.size());
    ASSERT_TRUE(shown.IsArray()) << r->body;
    std::map<std::uint64_t, std::pair<std::string, std::string>> names;
    for (const auto& e : shown.GetArray())
        names[e["idUser"].GetUint64()] = {
            std::string(e["name"].GetString(), e["name"].GetStringLength()),
            std::string(e["lastName"].GetString(), e["lastName"].GetStringLength())};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        auto it = names.find(std::uint64_t(kFirstId + (long long)i));
        if (c.status != 204) {
            EXPECT_EQ(it, names.end()) << c.what;
            continue;
        }
        if (it == names.end()) {
            ADD_FAILURE() << c.what << ": not on the leaderboard";
            continue;
        }
        EXPECT_EQ(c.shownName, it->second.first) << c.what;
        EXPECT_EQ(c.shownLastName, it->second.second) << c.what;
    }

    // The social stand-in takes the same names the same way.
    const std::string login = R"({"id":"901","name":"Ana\tMar\u00eda","lastName":"\u202egnoW","email":"",)"
                              R"("gender":"","locale":""})";
    httplib::Headers signedBy{
        {"X-Flipnook-Signature",
         Service::signature(kSecret, std::int64_t(std::time(nullptr)), "POST", "/social/login", login)}};
    r = http.Post("/social/login", signedBy, login, "application/json");
    ASSERT_TRUE(r);
    ASSERT_EQ(200, r->status) << r->body;
    rapidjson::Document profile;
    profile.Parse(r->body.c_str(), r->body.size());
    ASSERT_TRUE(profile.IsObject() && profile.HasMember("profile")) << r->body;
    EXPECT_STREQ("Ana Mar\xC3\xAD"
                 "a",
                 profile["profile"]["name"].GetString());
    EXPECT_STREQ(" gnoW", profile["profile"]["lastName"].GetString());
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
