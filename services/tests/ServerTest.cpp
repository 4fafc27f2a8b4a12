// The service program itself: its command line, HTTP on loopback, and durability (a
// SIGKILL loses no acknowledged score), on every back end available.
#include "Service.h"
#include "ServiceKit.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <rapidjson/document.h>

#include <atomic>
#include <csignal>
#include <iterator>
#include <map>
#include <mutex>
#include <thread>

using namespace servicetest;
using flipnook::service::Service;

namespace {

// The pass hashes the id, the secret, the level, the score and the game, in that order and with
// nothing between them. For player 31 with 77 points on level 183 that is "31", the secret, "183",
// "77", "2". The numbers in the hash must be the ones sent in the body.
std::string scoreBody(const std::string& id, int level, int score) {
    const std::string pass = opensslSha1(id + kSecret + std::to_string(level) + std::to_string(score) + "2");
    return "{\"userId\":\"" + id + "\",\"level\":\"" + std::to_string(level) + "\",\"score\":\"" +
           std::to_string(score) + "\",\"game\":\"2\",\"pass\":\"" + pass + "\"}";
}

// The pass covers the id, the platform and the secret, so "Android" has to be the same word in the
// body and in the hash. The name is not hashed.
std::string userBody(const std::string& id) {
    return "{\"idGame\":2,\"id\":\"" + id +
           "\",\"name\":\"N\",\"mail\":\"\",\"lastName\":\"\",\"gender\":\"\","
           "\"locale\":\"\",\"platform\":\"Android\",\"pass\":\"" +
           opensslSha1(id + "Android" + kSecret) + "\",\"friends\":[]}";
}

// runProgram returns only when the child has ended, so each command line here has to be one the
// program leaves by itself, with help, a version or an error.
TEST(ServiceProgram, CommandLine) {
    std::string out;
    ASSERT_EQ(0, runProgram({"--help"}, out));
    for (const char* flag : {"--data-dir", "--database", "--postgres", "--bind", "--port", "--port-file",
                             "--threads", "--pool", "--max-body", "--config", "--help", "--version"})
        EXPECT_NE(std::string::npos, out.find(flag)) << flag;
    ASSERT_EQ(0, runProgram({"--version"}, out));
    // Position 0 means that the output starts with the program's name; finding it further on would
    // not do.
    EXPECT_EQ(0u, out.find("flipnook-service "));

    // Each bad command line is paired with a part of the message it must give, so that a refusal
    // for another reason does not pass. "12ab" checks that digits followed by letters are not read
    // as port 12.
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
        // The secret is given here so that its absence cannot be the cause of status 2; the case
        // without one comes after the loop.
        EXPECT_EQ(2, runProgram(b.args, out, kSecret)) << b.args[0];
        EXPECT_NE(std::string::npos, out.find(b.says)) << out;
    }
    // The last argument is left out and defaults to an empty secret, for which spawn sets no
    // variable in the child.
    EXPECT_EQ(2, runProgram({"--port", "0"}, out)); // no secret
    EXPECT_NE(std::string::npos, out.find("no shared secret")) << out;
    // A port file in a folder that is not there: a message, not a crash.
    TempDir dir;
    // The data folder, port and secret are all usable, which leaves the port file as the one thing
    // that can stop the start.
    EXPECT_EQ(
        2, runProgram({"--data-dir", dir.path(), "--port", "0", "--port-file", dir.path() + "missing/port"},
                      out, kSecret));
    EXPECT_NE(std::string::npos, out.find("cannot write the port file " + dir.path() + "missing/port"))
        << out;
}

// The commands are separate runs of the program that share nothing but the data folder, so each
// one also shows that the run before it left its changes on disk. None of them is given a secret.
TEST(ServiceProgram, AdminCommandsManageTheStandIn) {
    TempDir dir;
    std::string out;
    ASSERT_EQ(0, runProgram({"add-profile", "--data-dir", dir.path(), "--id", "501", "--name", "Ana"}, out))
        << out;
    ASSERT_EQ(0,
              runProgram({"add-profile", "--data-dir", dir.path(), "--name", "Bo", "--last-name", "Li"}, out))
        << out;
    // Without --id the program chooses the id itself and prints it first; the text up to the first
    // space is that id, used below to befriend and list the new profile.
    const std::string boId = out.substr(0, out.find(' '));
    EXPECT_EQ(15u, boId.size());
    ASSERT_EQ(0, runProgram({"befriend", "501", boId, "--data-dir", dir.path()}, out)) << out;
    // No profile 777 was added. That is status 1, unlike the status 2 of a malformed command line.
    EXPECT_EQ(1, runProgram({"befriend", "501", "777", "--data-dir", dir.path()}, out));
    ASSERT_EQ(0, runProgram({"list", "--data-dir", dir.path()}, out));
    EXPECT_NE(std::string::npos, out.find("501  Ana")) << out;
    EXPECT_NE(std::string::npos, out.find("friend (invitable): " + boId + " Bo")) << out;
}

// The parameter is the kind of storage, which each test hands to TestStorage.
class ServiceServer : public ::testing::TestWithParam<std::string> {};

TEST_P(ServiceServer, ServesOverHttpAndKeepsTheSecretOutOfItsLog) {
    TestStorage storage(GetParam());
    auto flags = storage.serviceFlags();
    // The small cap lets a body of 5000 bytes exceed it. That body is not valid JSON either, so
    // 413 instead of 400 shows that the size decides first.
    flags.insert(flags.end(), {"--max-body", "4096"});
    ServiceProcess service(flags);
    ASSERT_TRUE(service.started()) << service.log();
    httplib::Client http("127.0.0.1", service.port());
    http.set_read_timeout(60);

    // The player has to be registered before the valid score further down, since a score from an
    // unknown player is answered 404.
    auto r = http.Post("/api/user", userBody("31"), "application/json");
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
    r = http.Post("/api/score", scoreBody("31", 183, 77), "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(200, r->status);
    // This pass puts the game and the player before the secret and the level after it: "2" and
    // "31" give "231". With a single score stored, the rank is 1.
    r = http.Get(("/api/ranking/2/31/183/" + opensslSha1(std::string("231") + kSecret + "183")).c_str());
    ASSERT_TRUE(r);
    EXPECT_EQ("{\"rank\":1,\"score\":77}", r->body);
    r = http.Get("/social/31/picture?width=100&height=100");
    ASSERT_TRUE(r);
    EXPECT_EQ("image/png", r->get_header_value("Content-Type"));

    // A status of 0 means that the program handled SIGTERM and ended normally; dying of the signal
    // would give 128 + 15 = 143. The log is searched after wait, when nothing more is written to
    // it.
    service.kill(SIGTERM);
    EXPECT_EQ(0, service.wait());
    EXPECT_EQ(std::string::npos, service.log().find(kSecret)) << service.log();
    // Finding a line that must be there shows that the log was captured, so the missing secret
    // above is not just an empty file.
    EXPECT_NE(std::string::npos, service.log().find("listening on http://127.0.0.1:"));
}

// Scores sent from several clients at once; the service is killed without warning in
// the middle. Every score that was answered 200 is there after a restart.
TEST_P(ServiceServer, SigkillLosesNoAcknowledgedScore) {
    // The storage is declared outside the inner block so that the data outlives the killed service
    // and can be opened again below.
    TestStorage storage(GetParam());
    std::vector<std::pair<int, int>> acknowledged; // player, score
    {
        ServiceProcess service(storage.serviceFlags());
        ASSERT_TRUE(service.started()) << service.log();
        constexpr int kClients = 6;
        // All players are registered before any thread starts, because the threads count only
        // answers of 200 and an unknown player would get 404.
        for (int c = 0; c < kClients; ++c) {
            httplib::Client http("127.0.0.1", service.port());
            ASSERT_EQ(204,
                      http.Post("/api/user", userBody(std::to_string(1000 + c)), "application/json")->status);
        }
        std::mutex m;
        std::atomic<int> answered{0};
        std::vector<std::thread> clients;
        for (int c = 0; c < kClients; ++c) {
            clients.emplace_back([&, c] {
                httplib::Client http("127.0.0.1", service.port());
                http.set_read_timeout(60);
                // Each client plays one player with rising scores, so every post is a new best.
                // The bound is far above what is needed; the loop normally ends when the kill
                // breaks the connection.
                for (int score = 1; score < 100000; ++score) {
                    auto r = http.Post("/api/score", scoreBody(std::to_string(1000 + c), 304, score),
                                       "application/json");
                    // No answer means the score may or may not have been stored, so it is not
                    // recorded as acknowledged.
                    if (!r) return; // killed
                    if (r->status == 200) {
                        // The lock guards the vector that all clients append to; the counter is
                        // atomic because the main thread polls it without the lock.
                        std::lock_guard lock(m);
                        acknowledged.emplace_back(1000 + c, score);
                        ++answered;
                    }
                }
            });
        }
        // Kill once some scores were acknowledged (bounded: a slow machine still gets there).
        for (int i = 0; i < 6000 && answered < 60; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        service.kill(SIGKILL);
        // Joining comes before the list is read without the lock, and before the mutex and counter
        // used by the threads go out of scope.
        for (auto& t : clients)
            t.join();
        EXPECT_EQ(128 + SIGKILL, service.wait());
    }
    // Without this, a run in which nothing was acknowledged would pass with nothing checked.
    ASSERT_FALSE(acknowledged.empty());
    std::map<int, int> best;
    for (auto [player, score] : acknowledged)
        best[player] = std::max(best[player], score);
    auto reopened = storage.reopen();
    // A higher score is allowed: if 41 was answered and 42 was stored just before the kill cut off
    // its answer, the storage rightly holds 42.
    for (auto [player, score] : best)
        EXPECT_GE(reopened->rank(player, 304).score, std::uint32_t(score)) << "player " << player;
    // And a restarted service answers from the same data.
    ServiceProcess again(storage.serviceFlags());
    ASSERT_TRUE(again.started()) << again.log();
    httplib::Client http("127.0.0.1", again.port());
    auto r =
        http.Get(("/api/ranking/2/1000/304/" + opensslSha1(std::string("21000") + kSecret + "304")).c_str());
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
    // Each escape decodes to three bytes, so 66 of them make 198 and the "ab" added in the table
    // brings the name to exactly 200.
    for (int i = 0; i < 66; ++i) {
        separators += "%E2%80%A8";
        spaces += ' ';
    }
    // 67 times three bytes is 201. As stored it would be only 67 spaces, so its refusal shows that
    // the limit is applied before the replacement.
    std::string tooManySeparators = separators + "%E2%80%A8"; // 201 bytes as sent
    // Each replaced character gives one space, so CR LF becomes two. The shown names are compared
    // only for status 204. The neighbours case holds characters just outside the replaced ranges,
    // such as U+2027 and U+202F on either side of U+2028 to U+202E, to catch a range that is one
    // too wide.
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
    // Case i uses id 801 + i, which lets the leaderboard entries be matched to their cases
    // afterwards.
    const int kFirstId = 801;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const std::string id = std::to_string(kFirstId + int(i));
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
        // A refused registration must leave no player behind, which shows as 404 for the score.
        EXPECT_EQ(c.status == 204 ? 200 : 404, r->status) << c.what;
    }

    // The pass takes 100 before 183, the reverse of their order in the path, and the game comes
    // after the secret.
    auto r = http.Get(
        ("/api/leaderboard/2/183/100/" + opensslSha1(std::string("100183") + kSecret + "2")).c_str());
    ASSERT_TRUE(r);
    ASSERT_EQ(200, r->status) << r->body;
    rapidjson::Document shown;
    shown.Parse(r->body.c_str(), r->body.size());
    ASSERT_TRUE(shown.IsArray()) << r->body;
    std::map<std::uint64_t, std::pair<std::string, std::string>> names;
    // The strings are built with their lengths because a NUL may stand inside a JSON string;
    // reading up to the first NUL would hide one that had not been replaced.
    for (const auto& e : shown.GetArray())
        names[e["idUser"].GetUint64()] = {
            std::string(e["name"].GetString(), e["name"].GetStringLength()),
            std::string(e["lastName"].GetString(), e["lastName"].GetStringLength())};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        auto it = names.find(std::uint64_t(kFirstId + int(i)));
        if (c.status != 204) {
            EXPECT_EQ(it, names.end()) << c.what;
            continue;
        }
        // A missing entry is reported and skipped, so the end iterator is not dereferenced and the
        // remaining cases are still checked.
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
    // The signature covers the method, the path and the exact body, so the same string must be
    // signed and sent. Its names carry JSON escapes instead of percent-encoding.
    httplib::Headers signedBy{
        {"X-Flipnook-Signature", Service::signature(kSecret, "POST", "/social/login", login)}};
    r = http.Post("/social/login", signedBy, login, "application/json");
    ASSERT_TRUE(r);
    ASSERT_EQ(200, r->status) << r->body;
    rapidjson::Document profile;
    profile.Parse(r->body.c_str(), r->body.size());
    ASSERT_TRUE(profile.IsObject() && profile.HasMember("profile")) << r->body;
    // The literal is split because a hex escape takes in every hex digit after it: the "a" would
    // otherwise become part of \xAD.
    EXPECT_STREQ("Ana Mar\xC3\xAD"
                 "a",
                 profile["profile"]["name"].GetString());
    EXPECT_STREQ(" gnoW", profile["profile"]["lastName"].GetString());
}

// Every TEST_P above runs once for each available kind, and the kind becomes the suffix of the
// test's name.
INSTANTIATE_TEST_SUITE_P(Backends, ServiceServer, ::testing::ValuesIn(TestStorage::kinds()),
                         [](const auto& info) { return info.param; });

} // namespace
