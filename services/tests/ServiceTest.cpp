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

// Fifteen digits. The ids of fourteen digits in the tests below are refused with 400, so a test
// player has to be at least this long. It is kept as text because bodies, addresses and passes
// join it as text.
constexpr const char* kP7 = "100000000000007";
// A fixed clock makes the edges of the signature window exact: a signature stamped kNow is
// compared with the same kNow, however slowly the test runs.
constexpr std::int64_t kNow = 1767225600; // the service's clock in these tests

// GoogleTest builds a new fixture for each TEST_F, so every such test starts from its own storage
// and no player or score carries over. The static helpers below write what a client would send and
// compute its pass themselves. The service therefore has to reach the same hash from the decoded
// request, and a change to the order of the hashed parts on one side alone shows up as a 401.
class ServiceTest : public ::testing::Test {
protected:
    // Must stay above `service`: members are built in order of declaration and destroyed in
    // reverse, and the service is built on this storage.
    servicetest::TestStorage storage{"sqlite"};
    Service service{storage.get(), kSecret, [] { return kNow; }};

    // The fourth part of a request is its signature. It stays empty here because the game's
    // endpoints are proved by the pass in the body or address, while the signed /social requests
    // go through signedRequest.
    Reply post(const std::string& path, const std::string& body) {
        return service.handle({"POST", path, body, {}});
    }
    Reply get(const std::string& target) { return service.handle({"GET", target, {}, {}}); }
    // The signature covers the time, method, path and body, so the same strings have to be both
    // signed and sent. Tests that want a mismatch call service.handle directly.
    Reply signedRequest(const std::string& method, const std::string& path, const std::string& body = {}) {
        return service.handle({method, path, body, Service::signature(kSecret, kNow, method, path, body)});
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
    // Keeps letters, digits and - . _ ~ and writes any other byte as % and two capital hex digits,
    // so '@' becomes %40 and a newline %0A. An escaped newline keeps the JSON valid, and the
    // control character is met only after decoding.
    static std::string encode(const std::string& text) {
        std::string out;
        // Read as unsigned char: a byte from 0x80 up could be negative as plain char, which
        // std::isalnum does not accept and %02X would print with more than two digits.
        for (unsigned char c : text) {
            if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~')
                out += char(c);
            else {
                // Room for '%', two hex digits and the closing zero.
                char h[4];
                std::snprintf(h, sizeof h, "%%%02X", c);
                out += h;
            }
        }
        return out;
    }
    static std::string scoresBody(const std::string& id, const std::string& list,
                                  const std::string& secret = kSecret) {
        // The pass covers the id and the game, not the list: one player's scores pass is the same
        // whatever scores are sent with it.
        return "{\"idGame\":2,\"id\":\"" + id + "\",\"pass\":\"" + opensslSha1(id + secret + "2") +
               "\",\"scores\":[" + list + "]}";
    }
    static std::string scoreBody(const std::string& id, int level, int score,
                                 const std::string& secret = kSecret) {
        // Here level and score are hashed too, joined without separators: level 183 and score 640
        // for game 2 put "1836402" after the secret. All numbers travel as JSON strings in this
        // body, unlike the list in scoresBody.
        const std::string pass =
            opensslSha1(id + secret + std::to_string(level) + std::to_string(score) + "2");
        return "{\"userId\":\"" + id + "\",\"level\":\"" + std::to_string(level) + "\",\"score\":\"" +
               std::to_string(score) + "\",\"game\":\"2\",\"pass\":\"" + pass + "\"}";
    }
    static std::string leaderboardPath(int level, int count, const std::string& friendId = "") {
        // Count comes before level in the hash but after it in the address: the top 3 of level 183
        // hashes "3183", the secret and "2", and asks for /2/183/3/. The friend's id is not
        // hashed, so the same pass fits both kinds of board.
        const std::string pass = opensslSha1(std::to_string(count) + std::to_string(level) + kSecret + "2");
        return std::string("/api/") + (friendId.empty() ? "leaderboard" : "friends_leaderboard") + "/2/" +
               std::to_string(level) + "/" + std::to_string(count) + "/" +
               (friendId.empty() ? "" : friendId + "/") + pass;
    }
    static std::string rankingPath(const std::string& id, int level, bool friends = false) {
        // The game comes first here and the level last. ranking and friends_ranking share this
        // pass, since the kind of ranking is not hashed.
        const std::string pass = opensslSha1("2" + id + kSecret + std::to_string(level));
        return std::string("/api/") + (friends ? "friends_ranking" : "ranking") + "/2/" + id + "/" +
               std::to_string(level) + "/" + pass;
    }
    static std::string platform(std::string body, const std::string& value) {
        // 9 is the length of "Android" with its two quotes. The pass stays the one made for
        // Android. The body must contain that text, or replace throws std::out_of_range.
        return body.replace(body.find("\"Android\""), 9, "\"" + value + "\"");
    }
    static rapidjson::Document parse(const Reply& r) {
        rapidjson::Document d;
        d.Parse(r.body.c_str());
        // EXPECT rather than ASSERT, because GoogleTest's ASSERT macros return without a value and
        // so cannot stand in a function that returns a document.
        EXPECT_FALSE(d.HasParseError()) << r.body;
        return d;
    }
    // Looks at the two levels these tests send scores to. It says nothing about players: a login
    // leaves both boards empty, so tests that care whether a player was created ask saveScores
    // instead.
    void expectNothingStored() {
        EXPECT_TRUE(storage.get().leaderboard(183, 50).empty());
        EXPECT_TRUE(storage.get().leaderboard(122, 50).empty());
    }
};

TEST_F(ServiceTest, LoginUploadAndReadsAsTheGameMakesThem) {
    // A first login: no scores held yet.
    EXPECT_EQ(204, post("/api/user", userBody("100000000000001", "Zo%C3%A9", "zoe+1@example.org",
                                              "100000000000002,100000000000003"))
                       .status);
    Reply saved =
        post("/api/scores",
             scoresBody("100000000000001", "{\"score\":140,\"level\":183},{\"score\":9,\"level\":122}"));
    ASSERT_EQ(200, saved.status) << saved.body;
    // The levels come back in the order they were sent, 183 before 122, while the login below
    // lists them by rising level. Whole bodies are compared as text, so the order of the JSON keys
    // is fixed as well.
    EXPECT_EQ("{\"scoresSaved\":[{\"level\":183},{\"level\":122}]}", saved.body);
    // The next login gets the held scores back.
    Reply again = post("/api/user", userBody("100000000000001", "Zo%C3%A9", "zoe+1@example.org"));
    ASSERT_EQ(200, again.status);
    EXPECT_EQ("{\"scores\":[{\"level\":122,\"score\":9},{\"level\":183,\"score\":140}]}", again.body);

    // An empty e-mail is allowed. The pass then ends with the secret.
    EXPECT_EQ(204, post("/api/user", userBody("100000000000002", "Max", "")).status);
    ASSERT_EQ(200, post("/api/score", scoreBody("100000000000002", 183, 200)).status);
    // Lower: acknowledged, the best one answered.
    EXPECT_EQ("{\"level\":183,\"score\":200}",
              post("/api/score", scoreBody("100000000000002", 183, 150)).body);

    Reply top = get(leaderboardPath(183, 3));
    ASSERT_EQ(200, top.status);
    // The name was sent as Zo%C3%A9 and comes back decoded, as the bytes C3 A9. Two players hold a
    // score, so asking for three gives a board of two.
    EXPECT_EQ("[{\"idUser\":100000000000002,\"name\":\"Max\",\"lastName\":\"Doe\",\"score\":200},"
              "{\"idUser\":100000000000001,\"name\":\"Zo\xC3\xA9\",\"lastName\":\"Doe\",\"score\":140}]",
              top.body);
    EXPECT_EQ("{\"rank\":2,\"score\":140}", get(rankingPath("100000000000001", 183)).body);
    // A known level without a score is answered with zeros, not with an error.
    EXPECT_EQ("{\"rank\":0,\"score\":0}", get(rankingPath("100000000000001", 304)).body);
    // Two entries: the player herself and 100000000000002. Her other friend never logged in and
    // has no score. Her second login sent an empty friend list, so this also shows that an empty
    // list leaves the stored one in place.
    EXPECT_EQ(2u, parse(get(leaderboardPath(183, 50, "100000000000001"))).Size());
    EXPECT_EQ("{\"rank\":2,\"score\":140}", get(rankingPath("100000000000001", 183, true)).body);
    // 100000000000002 sent no friends: alone in its friends ranking.
    EXPECT_EQ("{\"rank\":1,\"score\":200}", get(rankingPath("100000000000002", 183, true)).body);
    EXPECT_EQ(200, get("/health").status);
}

TEST_F(ServiceTest, WrongOrMissingPassIs401AndStoresNothing) {
    EXPECT_EQ(401, post("/api/user", userBody(kP7, "A", "a@b.c", "", "another-secret-0123456789")).status);
    // saveScores gives no value for an unknown player, so an empty list works as a question that
    // stores nothing: the refused login created nobody.
    EXPECT_FALSE(storage.get().saveScores(100000000000007, {}).has_value());
    // A valid login first, so that the refusals below can come only from the pass and not from an
    // unknown player.
    ASSERT_EQ(204, post("/api/user", userBody(kP7, "A", "a@b.c")).status);
    EXPECT_EQ(401, post("/api/scores", scoresBody(kP7, "{\"score\":5,\"level\":183}", "x")).status);
    EXPECT_EQ(401, post("/api/score", scoreBody(kP7, 183, 5, "x")).status);
    std::string body = scoreBody(kP7, 183, 5);
    body.replace(body.find("\"score\":\"5\""), 11, "\"score\":\"6\""); // the pass was for 5
    EXPECT_EQ(401, post("/api/score", body).status);
    std::string noPass = scoreBody(kP7, 183, 5);
    // Puts an x before the pass, which makes it 41 characters long with the right 40 at its end. 8
    // is the length of the text up to and including the opening quote.
    noPass.replace(noPass.find("\"pass\":\""), 8, "\"pass\":\"x");
    EXPECT_EQ(401, post("/api/score", noPass).status);
    expectNothingStored();
    std::string path = rankingPath(kP7, 183);
    // Changes the last hex digit to one that surely differs: a 0 becomes 1, anything else becomes
    // 0.
    path.back() = path.back() == '0' ? '1' : '0';
    EXPECT_EQ(401, get(path).status);
    // The right pass without its last digit: a correct beginning is not enough.
    EXPECT_EQ(401, get(leaderboardPath(183, 3).substr(0, leaderboardPath(183, 3).size() - 1)).status);
}

TEST_F(ServiceTest, MalformedRequestsAreClear4xxAndStoreNothing) {
    // The player exists, so the cases below fail for the reason they name.
    ASSERT_EQ(204, post("/api/user", userBody(kP7, "A", "a@b.c")).status);
    const std::string longName(201, 'a');
    std::string manyFriends;
    for (int i = 1; i <= 5001; ++i)
        manyFriends += (i > 1 ? "," : "") + std::to_string(i);
    // 100,000 arrays inside each other. A parser that calls itself for each level could use up the
    // stack here, so this has to end as a plain 400.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // 400 stands for a malformed request, 404 for a well-formed one that names an unknown game,
    // level, player or endpoint, 413 for too many friends. Several cases carry a pass that does
    // not match and still expect 400 or 404, which fixes the order: form and names are checked
    // before the pass. Offset 10 in "game as text" is the 2 in {"idGame":2. The two "too big"
    // numbers are one above the largest signed 64-bit and 32-bit values.
    struct Case {
        const char* what;
        std::string path, body;
        int status;
    } cases[] = {
        {"not JSON", "/api/user", "{\"idGame\":2,", 400},
        {"a JSON array", "/api/scores", "[1,2]", 400},
        {"deep nesting", "/api/user", deep, 400},
        {"empty body", "/api/score", "", 400},
        {"game as text", "/api/user", userBody(kP7, "A", "a@b.c").replace(10, 1, "\"2\""), 400},
        {"other game", "/api/scores",
         "{\"idGame\":3,\"id\":\"100000000000007\",\"pass\":\"x\",\"scores\":[]}", 404},
        {"id not a number", "/api/user", userBody(std::string(kP7) + "x", "A", "a@b.c"), 400},
        {"id with leading zero", "/api/user", userBody(std::string("0") + kP7, "A", "a@b.c"), 400},
        {"id too big", "/api/user", userBody("9223372036854775808", "A", "a@b.c"), 400},
        {"id shorter than the game's", "/api/user", userBody("10000000000007", "A", "a@b.c"), 400},
        {"short id in scores", "/api/scores", scoresBody("10000000000007", "{\"score\":5,\"level\":183}"),
         400},
        {"short id in score", "/api/score", scoreBody("10000000000007", 183, 5), 400},
        {"another platform", "/api/user", platform(userBody(kP7, "A", "a@b.c"), "iOS"), 400},
        {"no platform", "/api/user", platform(userBody(kP7, "A", "a@b.c"), ""), 400},
        {"overlong name", "/api/user", userBody(kP7, longName, "a@b.c"), 400},
        {"broken escape", "/api/user", userBody(kP7, "A%2", "a@b.c"), 400},
        {"escape of bad UTF-8", "/api/user", userBody(kP7, "A%FF", "a@b.c"), 400},
        {"control character in the e-mail", "/api/user", userBody(kP7, "A", "a\nb@c.d"), 400},
        {"too many friends", "/api/user", userBody(kP7, "A", "a@b.c", manyFriends), 413},
        {"friend not an id", "/api/user", userBody(kP7, "A", "a@b.c", "-4"), 400},
        {"unknown level", "/api/scores",
         scoresBody(kP7, "{\"score\":5,\"level\":183},{\"score\":5,\"level\":185}"), 404},
        {"score as text in scores", "/api/scores", scoresBody(kP7, "{\"score\":\"5\",\"level\":183}"), 400},
        {"negative score", "/api/scores", scoresBody(kP7, "{\"score\":-5,\"level\":183}"), 400},
        {"score too big", "/api/score",
         scoreBody(kP7, 183, 0).replace(scoreBody(kP7, 183, 0).find("\"0\""), 3, "\"2147483648\""), 400},
        {"unknown level in score", "/api/score", scoreBody(kP7, 181, 5), 404},
        {"score of unknown user", "/api/score", scoreBody("100000000000008", 183, 5), 404},
        {"unknown endpoint", "/api/users", "{}", 404},
        {"endpoint with more path", "/api/score/1", "{}", 404},
        {"no leading slash", "api/user", "{}", 400},
    };
    for (const Case& c : cases) {
        const Reply r = post(c.path, c.body);
        EXPECT_EQ(c.status, r.status) << c.what << ": " << r.body;
        EXPECT_TRUE(parse(r).HasMember("error")) << c.what;
    }
    // The valid pass for the top 3 of level 183. The addresses below use it for other games and
    // other kinds of read, where the form or the name has to be refused before the pass is
    // compared.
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
        {"short user", rankingPath("10000000000007", 183), 400},
        {"short friends user", leaderboardPath(183, 3, "10000000000007"), 400},
        {"POST to a read", "", 405},
    };
    for (const Read& r : reads) {
        // An empty target marks the one case that is sent as a POST, to an otherwise valid ranking
        // address.
        const Reply reply = r.target.empty() ? post(rankingPath(kP7, 183), "") : get(r.target);
        EXPECT_EQ(r.status, reply.status) << r.what << ": " << reply.body;
    }
    EXPECT_EQ(405, get("/api/user").status);
    // A 405 also names the method that the endpoint does take.
    EXPECT_EQ("POST", get("/api/user").allow);
    // Covers the list with one known and one unknown level as well: it is refused whole, so its
    // valid score for 183 is not stored either.
    expectNothingStored();
    // Still serving.
    EXPECT_EQ(200, post("/api/score", scoreBody(kP7, 183, 5)).status);
}

// Passes anyone sees in the game's traffic, each offered for a request of another kind or
// another player. Every one of these was once accepted (a player with the top score made
// from a leaderboard address, a rename from a scores pass, ...).
TEST_F(ServiceTest, PassesOfOtherRequestsForgeNothing) {
    // The neighbour's id is the victim's with a 2 added. Joined without separators, neighbour +
    // "Android" and victim + "2Android" are the same text, so both logins hash alike when the
    // e-mail is the same.
    const std::string victim = "100000000000001", neighbour = "1000000000000012", S = kSecret;
    ASSERT_EQ(204, post("/api/user", userBody(victim, "Ana", "ana@example.org", "100000000000003")).status);
    ASSERT_EQ(204, post("/api/user", userBody(neighbour, "Bo", "bo@example.org")).status);
    ASSERT_EQ(200, post("/api/score", scoreBody(victim, 183, 640)).status);
    ASSERT_EQ(204, post("/api/user", userBody("100000000000003", "Cy", "")).status);
    ASSERT_EQ(200, post("/api/score", scoreBody("100000000000003", 183, 100)).status);
    // A login hashes id, platform, secret and e-mail. With id "50122", no platform and e-mail "2"
    // that is exactly this text, so the pass would match. The next three passes can be read as
    // logins in the same way, with the e-mail taking whatever follows the secret.
    const std::string leaderboardPass = opensslSha1("50122" + S + "2"); // top 50 of level 122
    const std::string scoresPass = opensslSha1(victim + S + "2");
    const std::string scorePass = opensslSha1(victim + S + "1836402");
    const std::string rankingPass = opensslSha1("2" + victim + S + "183");
    const std::string neighbourPass = opensslSha1(neighbour + "Android" + S + "bo@example.org");
    // Unlike userBody it takes the platform and a ready-made pass, so that a pass from another
    // request can be put in. The name and the friend list differ from the stored ones, to make an
    // accepted request visible.
    const auto user = [](const std::string& id, const std::string& platform, const std::string& mail,
                         const std::string& pass) {
        return "{\"idGame\":2,\"id\":\"" + id + "\",\"name\":\"Bad%20Word\",\"mail\":\"" + encode(mail) +
               "\",\"lastName\":\"\",\"gender\":\"\",\"locale\":\"\",\"platform\":\"" + platform +
               "\",\"pass\":\"" + pass + "\",\"friends\":[\"100000000000009\"]}";
    };
    struct Case {
        const char* what;
        std::string path, body;
    } cases[] = {
        {"a player made from a leaderboard address", "/api/user", user("50122", "", "2", leaderboardPass)},
        {"its top score from the same address", "/api/scores",
         "{\"idGame\":2,\"id\":\"50122\",\"pass\":\"" + leaderboardPass +
             "\",\"scores\":[{\"score\":2147483647,\"level\":122}]}"},
        {"a rename from the player's scores pass", "/api/user", user(victim, "", "2", scoresPass)},
        {"a rename from the player's score pass", "/api/user", user(victim, "", "1836402", scorePass)},
        {"a player made from a ranking address", "/api/user", user("2" + victim, "", "183", rankingPass)},
        {"a neighbour's login with the platform shifted", "/api/user",
         user(victim, "2Android", "bo@example.org", neighbourPass)},
    };
    for (const Case& c : cases) {
        const Reply r = post(c.path, c.body);
        // 400 and not 401: the hashes do match, so the refusal has to come from the form of the
        // request, such as an id that is too short or a platform other than Android.
        EXPECT_EQ(400, r.status) << c.what << ": " << r.body;
    }
    EXPECT_TRUE(storage.get().leaderboard(122, 50).empty());
    EXPECT_FALSE(storage.get().saveScores(50122, {}).has_value());
    EXPECT_FALSE(storage.get().saveScores(std::stoll("2" + victim), {}).has_value());
    const auto board = storage.get().leaderboard(183, 50);
    ASSERT_EQ(2u, board.size());
    EXPECT_EQ("Ana", board[0].name);
    // An accepted rename would have replaced the list with 100000000000009, who holds no score,
    // and left Ana alone on this board.
    EXPECT_EQ(2u, storage.get().friendsLeaderboard(std::stoll(victim), 183, 50).size()); // friends kept

    // What the passes still allow by design: the request they were made for, again.
    EXPECT_EQ("{\"level\":183,\"score\":640}", post("/api/score", scoreBody(victim, 183, 640)).body);
    // The pass made for the general board also opens the friends board, as the friend's id is not
    // part of its hash.
    EXPECT_EQ(200, get("/api/friends_leaderboard/2/122/50/" + victim + "/" + leaderboardPass).status);
}

TEST_F(ServiceTest, ZeroScoresAreAcknowledgedButNotRanked) {
    ASSERT_EQ(204, post("/api/user", userBody(kP7, "A", "a@b.c")).status);
    EXPECT_EQ(200, post("/api/score", scoreBody(kP7, 183, 0)).status);
    Reply saved = post("/api/scores", scoresBody(kP7, "{\"score\":0,\"level\":122}"));
    // The level is listed as saved although no row appears on its board.
    EXPECT_EQ("{\"scoresSaved\":[{\"level\":122}]}", saved.body);
    expectNothingStored();
    EXPECT_EQ("{\"rank\":0,\"score\":0}", get(rankingPath(kP7, 183)).body);
}

TEST_F(ServiceTest, SocialStandInLogsInListsFriendsAndTakesInvitations) {
    // The last argument says whether the person plays, not the false inside the profile. Bea does
    // not play and Cal does, which later splits them into invitable and friend.
    storage.get().putProfile({21, "Bea", "Stone", "", "", "", false}, false);
    storage.get().putProfile({22, "Cal", "", "", "", "", false}, true);
    const std::string login = "{\"id\":\"20\",\"name\":\"Ana\",\"lastName\":\"Ruiz\",\"email\":\"a@x\","
                              "\"gender\":\"\",\"locale\":\"es_ES\"}";
    // Two refusals: a signature without the expected form, then a well-formed one made with
    // another secret. The check after them shows that neither created the profile.
    EXPECT_EQ(401, service.handle({"POST", "/social/login", login, "00"}).status);
    EXPECT_EQ(401, service
                       .handle({"POST", "/social/login", login,
                                Service::signature("wrong", kNow, "POST", "/social/login", login)})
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
    // Ana is befriended with both, but the friends list holds just Cal, who plays. Bea appears
    // under invitable instead.
    ASSERT_EQ(1u, friends["friends"].Size());
    EXPECT_STREQ("22", friends["friends"][0]["id"].GetString());

    auto invitable = parse(signedRequest("GET", "/social/20/invitable"));
    ASSERT_EQ(1u, invitable["invitable"].Size());
    const std::string token = invitable["invitable"][0]["token"].GetString();
    EXPECT_EQ(48u, token.size());
    EXPECT_STREQ("Bea", invitable["invitable"][0]["name"].GetString());
    // The picture address is built on the token and not on Bea's id.
    EXPECT_EQ(token + "/picture?width=100&height=100", invitable["invitable"][0]["picture"].GetString());
    // The unknown token is skipped without failing the request, so one of the two counts as sent.
    EXPECT_EQ(
        "{\"sent\":1}",
        signedRequest("POST", "/social/20/invitations", "{\"tokens\":[\"" + token + "\",\"nope\"]}").body);
    EXPECT_EQ(1u, storage.get().invitations().size());

    // The signature is right here, so the 404 is about the profile. The two lines below likewise
    // reach the checks of the body.
    EXPECT_EQ(404, signedRequest("GET", "/social/99/friends").status);
    EXPECT_EQ(400, signedRequest("POST", "/social/login", "{\"id\":\"0\"}").status);
    EXPECT_EQ(400, signedRequest("POST", "/social/20/invitations", "{\"tokens\":\"x\"}").status);
    // The signature covers the body: another body fails.
    EXPECT_EQ(401, service
                       .handle({"POST", "/social/20/invitations", "{\"tokens\":[]}",
                                Service::signature(kSecret, kNow, "POST", "/social/20/invitations", "{}")})
                       .status);

    // Pictures need no signature, for ids and tokens alike, known or not.
    for (const std::string& key : {std::string("20"), token, std::string("123456789")}) {
        Reply png = get("/social/" + key + "/picture?width=100&height=100");
        ASSERT_EQ(200, png.status) << key;
        EXPECT_EQ("image/png", png.contentType);
        // A PNG opens with 8 signature bytes, then the first chunk's length and type (4 each),
        // then width and height (4 each): 24 bytes before anything else.
        ASSERT_GT(png.body.size(), 24u);
        EXPECT_EQ(std::string("\x89PNG\r\n\x1a\n", 8), png.body.substr(0, 8));
        // The length 8 is given because the text starts with zero bytes and would otherwise end at
        // once. 0x64 is 100, stored with the highest byte first.
        EXPECT_EQ(std::string("\0\0\0\x64\0\0\0\x64", 8), png.body.substr(16, 8)); // 100 × 100
    }
    // One person, one picture: Bea's invitation token shows what her id shows.
    EXPECT_EQ(get("/social/" + token + "/picture?width=100&height=100").body,
              get("/social/21/picture?width=100&height=100").body);
    EXPECT_EQ(400, get("/social/20/picture?width=9000").status);
    // A number that belongs to nobody still gets a picture, but a key that is neither a number nor
    // a token does not.
    EXPECT_EQ(404, get("/social/not-an-id/picture").status);
}

TEST_F(ServiceTest, SignedRequestsExpireAndInvitationsAreBounded) {
    storage.get().putProfile({200000000000020, "Ana", "Ruiz", "", "", "", false}, true);
    storage.get().putProfile({200000000000021, "Bea", "Stone", "", "", "", false}, false);
    ASSERT_TRUE(storage.get().befriend(200000000000020, 200000000000021));
    const std::string path = "/social/200000000000020/invitable";
    // Signs at time t while the service's clock stays at kNow, so t alone decides the age. The
    // window reaches both ways and includes its two ends.
    const auto at = [&](std::int64_t t) {
        return service.handle({"GET", path, {}, Service::signature(kSecret, t, "GET", path, {})});
    };
    EXPECT_EQ(200, at(kNow - kSignatureWindowSeconds).status);
    EXPECT_EQ(200, at(kNow + kSignatureWindowSeconds).status);
    EXPECT_EQ(401, at(kNow - kSignatureWindowSeconds - 1).status); // a replay, too late
    EXPECT_EQ(401, at(kNow + kSignatureWindowSeconds + 1).status);
    // A signature is the time, a colon and the digest. The variants below drop the time, put a
    // letter before it, leave it empty, or pair the genuine digest with another second. The last
    // one fails because the time is itself part of what is signed.
    const std::string good = Service::signature(kSecret, kNow, "GET", path, {});
    for (const std::string& bad :
         {good.substr(good.find(':') + 1), "x" + good, ":" + good.substr(good.find(':') + 1),
          std::to_string(kNow + 1) + good.substr(good.find(':'))})
        EXPECT_EQ(401, service.handle({"GET", path, {}, bad}).status) << bad;

    const std::string token = parse(at(kNow))["invitable"][0]["token"].GetString();
    std::string tokens;
    for (int i = 0; i < 5000; ++i)
        tokens += (i ? ",\"" : "\"") + token + "\"";
    const std::string body = "{\"tokens\":[" + tokens + "]}";
    // One signed body of 5,000 copies of one token, sent again and again.
    for (int i = 0; i < 3 * kMaxInvitationsPerPair; ++i)
        EXPECT_EQ("{\"sent\":1}", signedRequest("POST", "/social/200000000000020/invitations", body).body);
    // Copies of a token within one request count once, and repeated requests stop adding rows at
    // the limit. The reply still says 1 after that, so a client cannot tell from it that the limit
    // is reached.
    EXPECT_EQ(std::size_t(kMaxInvitationsPerPair), storage.get().invitations().size());
}

TEST_F(ServiceTest, PicturesFollowTheProfile) {
    storage.get().putProfile({200000000000020, "Ana", "Ruiz", "", "", "", false}, true);
    const std::string target = "/social/200000000000020/picture?width=64&height=64";
    const Reply first = get(target);
    ASSERT_EQ(200, first.status);
    // The same request gives the same bytes, which is what makes the comparisons below meaningful.
    // A width of 65 instead of 64 is already another picture.
    EXPECT_EQ(first.body, get(target).body);
    EXPECT_NE(first.body, get("/social/200000000000020/picture?width=65&height=64").body);
    // Same id, so this replaces the profile: the initials go from AR to ZR.
    storage.get().putProfile({200000000000020, "Zed", "Ruiz", "", "", "", false}, true);
    EXPECT_NE(first.body, get(target).body); // new initials, new picture
}

TEST(ServiceHelpers, DecodingAndComparing) {
    // Hex digits may be of either case, and a plus sign stays a plus sign instead of becoming a
    // space as in form data.
    EXPECT_EQ("a b+é", *percentDecode("a%20b+%C3%a9"));
    EXPECT_FALSE(percentDecode("%").has_value());
    EXPECT_FALSE(percentDecode("%4").has_value());
    EXPECT_FALSE(percentDecode("%zz").has_value());
    // One sequence each of two, three and four bytes.
    EXPECT_TRUE(validUtf8("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"));
    // In order: a slash written in two bytes, a surrogate, a code point above U+10FFFF, two
    // sequences cut short, and a continuation byte on its own.
    for (const char* bad : {"\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xC3", "\xE2\x82", "\x80"})
        EXPECT_FALSE(validUtf8(bad)) << bad;
    EXPECT_TRUE(constantTimeEquals("abc", "abc"));
    EXPECT_FALSE(constantTimeEquals("abc", "abd"));
    EXPECT_FALSE(constantTimeEquals("abc", "ab"));
    // The largest signed 64-bit value is still an id. One more is refused in the tests of
    // malformed requests.
    EXPECT_EQ(9223372036854775807LL, *parseUserId("9223372036854775807"));
    EXPECT_FALSE(parseUserId("+5").has_value());
    // The tests make their passes with opensslSha1, so a fault in sha1Hex cannot cancel itself out
    // by being used on both sides.
    EXPECT_EQ(opensslSha1("abc"), sha1Hex("abc"));
}

// A storage whose every call fails: with `E` thrown, a fault of the service's own (any
// exception but StorageError) or of the database (StorageError).
template <class E> struct FailingStorage final : Storage {
    // [[noreturn]] lets the overrides below end without a return statement although they promise a
    // value. E has to be constructible from a text.
    [[noreturn]] static void fail() { throw E("the storage went wrong"); }
    std::vector<LevelScore> saveUser(const Player&, const std::optional<std::vector<UserId>>&) override {
        fail();
    }
    std::optional<std::vector<unsigned>> saveScores(UserId, const std::vector<LevelScore>&) override {
        fail();
    }
    std::optional<std::uint32_t> saveScore(UserId, const LevelScore&) override { fail(); }
    std::vector<BoardEntry> leaderboard(unsigned, unsigned) override { fail(); }
    std::vector<BoardEntry> friendsLeaderboard(UserId, unsigned, unsigned) override { fail(); }
    RankAnswer rank(UserId, unsigned) override { fail(); }
    RankAnswer friendsRank(UserId, unsigned) override { fail(); }
    Profile putProfile(const Profile&, bool) override { fail(); }
    std::optional<Profile> profile(UserId) override { fail(); }
    std::vector<Profile> profiles() override { fail(); }
    bool befriend(UserId, UserId) override { fail(); }
    std::vector<Profile> friendsOf(UserId) override { fail(); }
    std::vector<Invitable> invitableOf(UserId, const std::function<std::string()>&) override { fail(); }
    int invite(UserId, const std::vector<std::string>&, int) override { fail(); }
    std::optional<Profile> profileByToken(const std::string&) override { fail(); }
    std::vector<Invitation> invitations() override { fail(); }
};

TEST(ServiceFaults, OwnFaultsAre500WhileBadRequestsStay4xx) {
    // std::logic_error is not a StorageError, so handle treats it as its own fault and answers
    // 500.
    FailingStorage<std::logic_error> broken;
    Service service{broken, kSecret, [] { return kNow; }};
    std::vector<std::string> logged;
    service.logFaults([&](const std::string& line) { logged.push_back(line); });
    const std::string pass = opensslSha1(std::string("3183") + kSecret + "2");
    // A fully valid request, so that it passes every check and reaches the storage that throws.
    const Reply fault = service.handle({"GET", "/api/leaderboard/2/183/3/" + pass, {}, {}});
    EXPECT_EQ(500, fault.status);
    EXPECT_EQ("{\"error\":\"internal error\"}", fault.body); // the cause stays in the log
    ASSERT_EQ(1u, logged.size());
    EXPECT_NE(std::string::npos, logged[0].find("the storage went wrong"));
    // What the client got wrong is found before any storage call, and answered as before.
    const struct {
        const char* method;
        std::string target, body;
        int status;
    } bad[] = {
        {"POST", "/api/user", "{\"idGame\":2,", 400},
        {"POST", "/api/score", "", 400},
        {"GET", "/api/leaderboard/2/183/3/" + std::string(40, '0'), "", 401},
        {"GET", "/api/leaderboard/2/999/3/" + pass, "", 404},
    };
    // This storage throws on each call, so a 4xx here means the request was refused before the
    // storage was asked. Level 999 comes with a pass made for level 183 and still gives 404: the
    // level is looked at first.
    for (const auto& b : bad)
        EXPECT_EQ(b.status, service.handle({b.method, b.target, b.body, {}}).status) << b.target;
    // Still the one line from the fault above: bad requests are not logged as faults.
    EXPECT_EQ(1u, logged.size());

    // A failing database is thrown on: the caller answers 503, the client may try again.
    FailingStorage<StorageError> down;
    Service overDown{down, kSecret, [] { return kNow; }};
    // The same request as above, but a StorageError leaves handle instead of turning into a 500,
    // so whoever calls handle has to catch it.
    EXPECT_THROW(overDown.handle({"GET", "/api/leaderboard/2/183/3/" + pass, {}, {}}), StorageError);
}

// The event loop answers /health and ranks the storage holds in memory itself; the same
// answers as through handle(), bad requests included. Everything else waits for a worker.
TEST_F(ServiceTest, RanksInMemoryAreAnsweredAtOnceLikeHandleDoes) {
    ASSERT_EQ(204, post("/api/user", userBody(kP7, "A", "a@b.c")).status);
    ASSERT_EQ(204, post("/api/user", userBody("100000000000008", "B", "")).status);
    ASSERT_EQ(200, post("/api/score", scoreBody(kP7, 183, 40)).status);
    ASSERT_EQ(200, post("/api/score", scoreBody("100000000000008", 183, 90)).status);
    // The right length with the wrong digits, so the pass comparison itself refuses it.
    const std::string wrongPass = "/api/ranking/2/" + std::string(kP7) + "/183/" + std::string(40, '0');
    for (const std::string& target :
         {rankingPath(kP7, 183), rankingPath("100000000000008", 183), rankingPath(kP7, 304), wrongPass,
          std::string("/api/ranking/2/7/183/x"), std::string("/health")}) {
        // An empty result means the request has to go to a worker. The ASSERT below must come
        // before the reply is read through the pointer.
        const std::optional<Reply> now = service.handleAtOnce({"GET", target, {}, {}});
        ASSERT_TRUE(now) << target;
        const Reply later = get(target);
        EXPECT_EQ(later.status, now->status) << target;
        EXPECT_EQ(later.body, now->body) << target;
    }
    EXPECT_EQ("{\"rank\":2,\"score\":40}",
              service.handleAtOnce({"GET", rankingPath(kP7, 183), {}, {}})->body);
    // Friends rankings and boards are left to a worker, and so is a GET on an endpoint that takes
    // POST, even though that ends in a refusal.
    for (const std::string& target :
         {rankingPath(kP7, 183, true), leaderboardPath(183, 3), std::string("/api/score")})
        EXPECT_FALSE(service.handleAtOnce({"GET", target, {}, {}})) << target;
    // Declining has to happen before anything is stored, or the worker would handle the score a
    // second time. The rank read next still shows 40 and not 50.
    EXPECT_FALSE(service.handleAtOnce({"POST", "/api/score", scoreBody(kP7, 183, 50), {}}));
    EXPECT_EQ("{\"rank\":2,\"score\":40}", get(rankingPath(kP7, 183)).body) << "nothing stored at once";

    // A storage without ranks in memory: the rank waits for a worker.
    FailingStorage<StorageError> down;
    Service overDown{down, kSecret, [] { return kNow; }};
    // FailingStorage overrides no lookup of ranks in memory, and its rank() throws. An empty
    // result therefore also shows that rank() was not called here. /health is answered without the
    // storage.
    EXPECT_FALSE(overDown.handleAtOnce({"GET", rankingPath(kP7, 183), {}, {}}));
    EXPECT_TRUE(overDown.handleAtOnce({"GET", "/health", {}, {}}));
}

} // namespace
