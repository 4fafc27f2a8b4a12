// The protocol through Service::handle (no socket): what the game sends, what it reads,
// and every kind of bad request answered with a 4xx while nothing is stored.
#include "Service.h"
#include "ServiceKit.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

using namespace flipnook::service;
using servicetest::kSecret;
using servicetest::opensslSha1;

namespace {

class ServiceTest : public ::testing::Test {
protected:
    servicetest::TestStorage storage{"sqlite"};
    Service service{storage.get(), kSecret};

    Reply post(const std::string& path, const std::string& body) {
        return service.handle({"POST", path, body, {}});
    }
    Reply get(const std::string& target) { return service.handle({"GET", target, {}, {}}); }
    Reply signedRequest(const std::string& method, const std::string& path, const std::string& body = {}) {
        return service.handle({method, path, body, Service::signature(kSecret, method, path, body)});
    }

    // Bodies exactly as the game formats them.
    static std::string userBody(const std::string& id, const std::string& name, const std::string& mail,
                                const std::string& friends = "", const std::string& secret = kSecret) {
        const std::string pass = opensslSha1(id + "Android" + secret + mail);
        return "{\"idGame\":2,\"id\":\"" + id + "\",\"name\":\"" + name + "\",\"mail\":\"" + encode(mail) +
               "\",\"lastName\":\"Doe\",\"gender\":\"female\",\"locale\":\"en_GB\",\"platform\":\"Android\","
               "\"pass\":\"" +
               pass + "\",\"friends\":[" + friends + "]}";
    }
    static std::string encode(const std::string& text) {
        std::string out;
        for (unsigned char c : text) {
            if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~')
                out += char(c);
            else {
                char h[4];
                std::snprintf(h, sizeof h, "%%%02X", c);
                out += h;
            }
        }
        return out;
    }
    static std::string scoresBody(const std::string& id, const std::string& list,
                                  const std::string& secret = kSecret) {
        return "{\"idGame\":2,\"id\":\"" + id + "\",\"pass\":\"" + opensslSha1(id + secret + "2") +
               "\",\"scores\":[" + list + "]}";
    }
    static std::string scoreBody(const std::string& id, int level, int score,
                                 const std::string& secret = kSecret) {
        const std::string pass =
            opensslSha1(id + secret + std::to_string(level) + std::to_string(score) + "2");
        return "{\"userId\":\"" + id + "\",\"level\":\"" + std::to_string(level) + "\",\"score\":\"" +
               std::to_string(score) + "\",\"game\":\"2\",\"pass\":\"" + pass + "\"}";
    }
    static std::string leaderboardPath(int level, int count, const std::string& friendId = "") {
        const std::string pass = opensslSha1(std::to_string(count) + std::to_string(level) + kSecret + "2");
        return std::string("/api/") + (friendId.empty() ? "leaderboard" : "friends_leaderboard") + "/2/" +
               std::to_string(level) + "/" + std::to_string(count) + "/" +
               (friendId.empty() ? "" : friendId + "/") + pass;
    }
    static std::string rankingPath(const std::string& id, int level, bool friends = false) {
        const std::string pass = opensslSha1("2" + id + kSecret + std::to_string(level));
        return std::string("/api/") + (friends ? "friends_ranking" : "ranking") + "/2/" + id + "/" +
               std::to_string(level) + "/" + pass;
    }
    static rapidjson::Document parse(const Reply& r) {
        rapidjson::Document d;
        d.Parse(r.body.c_str());
        EXPECT_FALSE(d.HasParseError()) << r.body;
        return d;
    }
    void expectNothingStored() {
        EXPECT_TRUE(storage.get().leaderboard(183, 50).empty());
        EXPECT_TRUE(storage.get().leaderboard(122, 50).empty());
    }
};

TEST_F(ServiceTest, LoginUploadAndReadsAsTheGameMakesThem) {
    // A first login: no scores held yet.
    EXPECT_EQ(204,
              post("/api/user", userBody("100001", "Zo%C3%A9", "zoe+1@example.org", "100002,100003")).status);
    Reply saved = post("/api/scores",
                       scoresBody("100001", "{\"score\":140,\"level\":183},{\"score\":9,\"level\":122}"));
    ASSERT_EQ(200, saved.status) << saved.body;
    EXPECT_EQ("{\"scoresSaved\":[{\"level\":183},{\"level\":122}]}", saved.body);
    // The next login gets the held scores back.
    Reply again = post("/api/user", userBody("100001", "Zo%C3%A9", "zoe+1@example.org"));
    ASSERT_EQ(200, again.status);
    EXPECT_EQ("{\"scores\":[{\"level\":122,\"score\":9},{\"level\":183,\"score\":140}]}", again.body);

    EXPECT_EQ(204, post("/api/user", userBody("100002", "Max", "")).status);
    ASSERT_EQ(200, post("/api/score", scoreBody("100002", 183, 200)).status);
    EXPECT_EQ(200, post("/api/score", scoreBody("100002", 183, 150)).status); // lower: acknowledged, kept

    Reply top = get(leaderboardPath(183, 3));
    ASSERT_EQ(200, top.status);
    EXPECT_EQ("[{\"idUser\":100002,\"name\":\"Max\",\"lastName\":\"Doe\",\"score\":200},"
              "{\"idUser\":100001,\"name\":\"Zo\xC3\xA9\",\"lastName\":\"Doe\",\"score\":140}]",
              top.body);
    EXPECT_EQ("{\"rank\":2,\"score\":140}", get(rankingPath("100001", 183)).body);
    EXPECT_EQ("{\"rank\":0,\"score\":0}", get(rankingPath("100001", 304)).body);
    EXPECT_EQ(2u, parse(get(leaderboardPath(183, 50, "100001"))).Size());
    EXPECT_EQ("{\"rank\":2,\"score\":140}", get(rankingPath("100001", 183, true)).body);
    // 100002 sent no friends: alone in its friends ranking.
    EXPECT_EQ("{\"rank\":1,\"score\":200}", get(rankingPath("100002", 183, true)).body);
    EXPECT_EQ(200, get("/health").status);
}

TEST_F(ServiceTest, WrongOrMissingPassIs401AndStoresNothing) {
    EXPECT_EQ(401, post("/api/user", userBody("7", "A", "a@b.c", "", "another-secret-0123456789")).status);
    EXPECT_FALSE(storage.get().saveScores(7, {}).has_value());
    ASSERT_EQ(204, post("/api/user", userBody("7", "A", "a@b.c")).status);
    EXPECT_EQ(401, post("/api/scores", scoresBody("7", "{\"score\":5,\"level\":183}", "x")).status);
    EXPECT_EQ(401, post("/api/score", scoreBody("7", 183, 5, "x")).status);
    std::string body = scoreBody("7", 183, 5);
    body.replace(body.find("\"score\":\"5\""), 11, "\"score\":\"6\""); // the pass was for 5
    EXPECT_EQ(401, post("/api/score", body).status);
    std::string noPass = scoreBody("7", 183, 5);
    noPass.replace(noPass.find("\"pass\":\""), 8, "\"pass\":\"x");
    EXPECT_EQ(401, post("/api/score", noPass).status);
    expectNothingStored();
    std::string path = rankingPath("7", 183);
    path.back() = path.back() == '0' ? '1' : '0';
    EXPECT_EQ(401, get(path).status);
    EXPECT_EQ(401, get(leaderboardPath(183, 3).substr(0, leaderboardPath(183, 3).size() - 1)).status);
}

TEST_F(ServiceTest, MalformedRequestsAreClear4xxAndStoreNothing) {
    ASSERT_EQ(204, post("/api/user", userBody("7", "A", "a@b.c")).status);
    const std::string longName(201, 'a');
    std::string manyFriends;
    for (int i = 1; i <= 5001; ++i)
        manyFriends += (i > 1 ? "," : "") + std::to_string(i);
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    struct Case {
        const char* what;
        std::string path, body;
        int status;
    } cases[] = {
        {"not JSON", "/api/user", "{\"idGame\":2,", 400},
        {"a JSON array", "/api/scores", "[1,2]", 400},
        {"deep nesting", "/api/user", deep, 400},
        {"empty body", "/api/score", "", 400},
        {"game as text", "/api/user", userBody("7", "A", "a@b.c").replace(10, 1, "\"2\""), 400},
        {"other game", "/api/scores", "{\"idGame\":3,\"id\":\"7\",\"pass\":\"x\",\"scores\":[]}", 404},
        {"id not a number", "/api/user", userBody("7x", "A", "a@b.c"), 400},
        {"id with leading zero", "/api/user", userBody("07", "A", "a@b.c"), 400},
        {"id too big", "/api/user", userBody("9223372036854775808", "A", "a@b.c"), 400},
        {"overlong name", "/api/user", userBody("7", longName, "a@b.c"), 400},
        {"broken escape", "/api/user", userBody("7", "A%2", "a@b.c"), 400},
        {"escape of bad UTF-8", "/api/user", userBody("7", "A%FF", "a@b.c"), 400},
        {"control character in the e-mail", "/api/user", userBody("7", "A", "a\nb@c.d"), 400},
        {"too many friends", "/api/user", userBody("7", "A", "a@b.c", manyFriends), 413},
        {"friend not an id", "/api/user", userBody("7", "A", "a@b.c", "-4"), 400},
        {"unknown level", "/api/scores",
         scoresBody("7", "{\"score\":5,\"level\":183},{\"score\":5,\"level\":185}"), 404},
        {"score as text in scores", "/api/scores", scoresBody("7", "{\"score\":\"5\",\"level\":183}"), 400},
        {"negative score", "/api/scores", scoresBody("7", "{\"score\":-5,\"level\":183}"), 400},
        {"score too big", "/api/score",
         scoreBody("7", 183, 0).replace(scoreBody("7", 183, 0).find("\"0\""), 3, "\"2147483648\""), 400},
        {"unknown level in score", "/api/score", scoreBody("7", 181, 5), 404},
        {"score of unknown user", "/api/score", scoreBody("8", 183, 5), 404},
        {"unknown endpoint", "/api/users", "{}", 404},
        {"endpoint with more path", "/api/score/1", "{}", 404},
        {"no leading slash", "api/user", "{}", 400},
    };
    for (const Case& c : cases) {
        const Reply r = post(c.path, c.body);
        EXPECT_EQ(c.status, r.status) << c.what << ": " << r.body;
        EXPECT_TRUE(parse(r).HasMember("error")) << c.what;
    }
    const std::string pass = opensslSha1("3183" + std::string(kSecret) + "2");
    struct Read {
        const char* what;
        std::string target;
        int status;
    } reads[] = {
        {"count 0", leaderboardPath(183, 0), 400},
        {"count 101", leaderboardPath(183, 101), 400},
        {"unknown level", leaderboardPath(185, 3), 404},
        {"other game", "/api/leaderboard/3/183/3/" + pass, 404},
        {"letters for a number", "/api/leaderboard/2/18x/3/" + pass, 400},
        {"missing part", "/api/leaderboard/2/183/" + pass, 404},
        {"negative user", "/api/ranking/2/-7/183/" + pass, 400},
        {"zero user", "/api/friends_ranking/2/0/183/" + pass, 400},
        {"POST to a read", "", 405},
    };
    for (const Read& r : reads) {
        const Reply reply = r.target.empty() ? post(rankingPath("7", 183), "") : get(r.target);
        EXPECT_EQ(r.status, reply.status) << r.what << ": " << reply.body;
    }
    EXPECT_EQ(405, get("/api/user").status);
    EXPECT_EQ("POST", get("/api/user").allow);
    expectNothingStored();
    // Still serving.
    EXPECT_EQ(200, post("/api/score", scoreBody("7", 183, 5)).status);
}

TEST_F(ServiceTest, ZeroScoresAreAcknowledgedButNotRanked) {
    ASSERT_EQ(204, post("/api/user", userBody("7", "A", "a@b.c")).status);
    EXPECT_EQ(200, post("/api/score", scoreBody("7", 183, 0)).status);
    Reply saved = post("/api/scores", scoresBody("7", "{\"score\":0,\"level\":122}"));
    EXPECT_EQ("{\"scoresSaved\":[{\"level\":122}]}", saved.body);
    expectNothingStored();
    EXPECT_EQ("{\"rank\":0,\"score\":0}", get(rankingPath("7", 183)).body);
}

TEST_F(ServiceTest, SocialStandInLogsInListsFriendsAndTakesInvitations) {
    storage.get().putProfile({21, "Bea", "Stone", "", "", "", false}, false);
    storage.get().putProfile({22, "Cal", "", "", "", "", false}, true);
    const std::string login = "{\"id\":\"20\",\"name\":\"Ana\",\"lastName\":\"Ruiz\",\"email\":\"a@x\","
                              "\"gender\":\"\",\"locale\":\"es_ES\"}";
    EXPECT_EQ(401, service.handle({"POST", "/social/login", login, "00"}).status);
    EXPECT_EQ(401, service
                       .handle({"POST", "/social/login", login,
                                Service::signature("wrong", "POST", "/social/login", login)})
                       .status);
    EXPECT_FALSE(storage.get().profile(20).has_value());

    Reply in = signedRequest("POST", "/social/login", login);
    ASSERT_EQ(200, in.status) << in.body;
    EXPECT_EQ("{\"profile\":{\"id\":\"20\",\"name\":\"Ana\",\"lastName\":\"Ruiz\",\"email\":\"a@x\","
              "\"gender\":\"\","
              "\"locale\":\"es_ES\"},\"friends\":[]}",
              in.body);
    ASSERT_TRUE(storage.get().befriend(20, 21));
    ASSERT_TRUE(storage.get().befriend(20, 22));
    auto friends = parse(signedRequest("GET", "/social/20/friends"));
    ASSERT_EQ(1u, friends["friends"].Size());
    EXPECT_STREQ("22", friends["friends"][0]["id"].GetString());

    auto invitable = parse(signedRequest("GET", "/social/20/invitable"));
    ASSERT_EQ(1u, invitable["invitable"].Size());
    const std::string token = invitable["invitable"][0]["token"].GetString();
    EXPECT_EQ(48u, token.size());
    EXPECT_STREQ("Bea", invitable["invitable"][0]["name"].GetString());
    EXPECT_EQ(token + "/picture?width=100&height=100", invitable["invitable"][0]["picture"].GetString());
    EXPECT_EQ(
        "{\"sent\":1}",
        signedRequest("POST", "/social/20/invitations", "{\"tokens\":[\"" + token + "\",\"nope\"]}").body);
    EXPECT_EQ(1u, storage.get().invitations().size());

    EXPECT_EQ(404, signedRequest("GET", "/social/99/friends").status);
    EXPECT_EQ(400, signedRequest("POST", "/social/login", "{\"id\":\"0\"}").status);
    EXPECT_EQ(400, signedRequest("POST", "/social/20/invitations", "{\"tokens\":\"x\"}").status);
    // The signature covers the body: another body fails.
    EXPECT_EQ(401, service
                       .handle({"POST", "/social/20/invitations", "{\"tokens\":[]}",
                                Service::signature(kSecret, "POST", "/social/20/invitations", "{}")})
                       .status);

    // Pictures need no signature, for ids and tokens alike, known or not.
    for (const std::string& key : {std::string("20"), token, std::string("123456789")}) {
        Reply png = get("/social/" + key + "/picture?width=100&height=100");
        ASSERT_EQ(200, png.status) << key;
        EXPECT_EQ("image/png", png.contentType);
        ASSERT_GT(png.body.size(), 24u);
        EXPECT_EQ(std::string("\x89PNG\r\n\x1a\n", 8), png.body.substr(0, 8));
        EXPECT_EQ(std::string("\0\0\0\x64\0\0\0\x64", 8), png.body.substr(16, 8)); // 100 × 100
    }
    // One person, one picture: Bea's invitation token shows what her id shows.
    EXPECT_EQ(get("/social/" + token + "/picture?width=100&height=100").body,
              get("/social/21/picture?width=100&height=100").body);
    EXPECT_EQ(400, get("/social/20/picture?width=9000").status);
    EXPECT_EQ(404, get("/social/not-an-id/picture").status);
}

TEST(ServiceHelpers, DecodingAndComparing) {
    EXPECT_EQ("a b+é", *percentDecode("a%20b+%C3%a9"));
    EXPECT_FALSE(percentDecode("%").has_value());
    EXPECT_FALSE(percentDecode("%4").has_value());
    EXPECT_FALSE(percentDecode("%zz").has_value());
    EXPECT_TRUE(validUtf8("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"));
    for (const char* bad : {"\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xC3", "\xE2\x82", "\x80"})
        EXPECT_FALSE(validUtf8(bad)) << bad;
    EXPECT_TRUE(constantTimeEquals("abc", "abc"));
    EXPECT_FALSE(constantTimeEquals("abc", "abd"));
    EXPECT_FALSE(constantTimeEquals("abc", "ab"));
    EXPECT_EQ(9223372036854775807LL, *parseUserId("9223372036854775807"));
    EXPECT_FALSE(parseUserId("+5").has_value());
    EXPECT_EQ(opensslSha1("abc"), sha1Hex("abc"));
}

} // namespace
