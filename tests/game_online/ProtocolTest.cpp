// The ranking protocol against a loopback service: every URL, pass digest and body byte
// for byte, the answers of the login's two requests, and the read requests' pieces.
#include "OnlineFixture.h"

#include "engine/platform/SettingsStore.h"
#include "engine/scene/Label.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "game/core/BuildSettings.h"
#include "game/core/Game.h"
#include "game/core/StaticMethods.h"
#include "game/online/WebServicesUtilities.h"
#include "game/social/Facebook.h"

#include <rapidjson/document.h>

#include <cstdarg>
#include <cstdio>
#include <fstream>

using namespace engine;
using onlinetest::kSecret;
using onlinetest::LoopbackServer;
using Request = onlinetest::LoopbackServer::Request;

namespace {

// Declared apart from its definition because GCC takes the attribute in this position only on a
// declaration. It lets the compiler check the arguments against the format.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
    char buffer[8192];
    va_list args;
    va_start(args, fmt);
    // Text beyond 8191 characters is cut off, so an expected body must stay below that.
    std::vsnprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);
    return buffer;
}

// Uses the game's own encoder, so the expected bodies check which fields are encoded, not the
// encoding itself.
std::string encoded(const std::string& text) {
    return StaticMethods::encodeString(text.c_str());
}

class ProtocolTest : public onlinetest::OnlineFixture {
protected:
    SettingsStore& store() { return SettingsStore::instance(); }
    void rankingServiceAt(const std::string& url) {
        // The whole file is replaced, so the secret and the picture URL are written again with the
        // new ranking URL. The temporary stream closes before the reload reads it.
        std::ofstream(writableDir + "config.ini") << "ranking_url=" << url << "\nranking_secret=" << kSecret
                                                  << "\npicture_url=" << server->url("pictures/") << "\n";
        BuildSettings::reload();
    }

    // The user record as the service expects it, from its format.
    std::string expectedUserBody(const flipnook::test::ScriptedProfile& p, const std::string& friends) {
        // The digest takes the raw id and e-mail, while the body below carries the encoded e-mail.
        const std::string pass = sha1Hex(p.id + "Android" + kSecret + p.email);
        // The friends go in as a ready-made comma-separated list of bare numbers, so an empty
        // string gives "friends":[].
        return format(
            "{\"idGame\":%d,\"id\":\"%s\",\"name\":\"%s\",\"mail\":\"%s\",\"lastName\":\"%s\","
            "\"gender\":\"%s\",\"locale\":\"%s\",\"platform\":\"%s\",\"pass\":\"%s\",\"friends\":[%s]}",
            2, p.id.c_str(), encoded(p.name).c_str(), encoded(p.email).c_str(), encoded(p.lastName).c_str(),
            encoded(p.gender).c_str(), encoded(p.locale).c_str(), "Android", pass.c_str(), friends.c_str());
    }
    // The pass joins the id, the secret and the game number 2, in that order.
    std::string expectedScoresBody(const std::string& id, const std::string& list) {
        return format("{\"idGame\":%d,\"id\":\"%s\",\"pass\":\"%s\",\"scores\":[%s]}", 2, id.c_str(),
                      sha1Hex(id + kSecret + "2").c_str(), list.c_str());
    }
    // The one request sent to an endpoint.
    Request only(const std::string& endpoint) {
        // Matches by prefix over everything recorded since the last clearRequests, so a test that
        // uploads repeatedly must clear in between. A wrong count fails the test without stopping
        // it, and an empty request stands in when there was none.
        std::vector<Request> sent = server->requestsTo("/api/" + endpoint);
        EXPECT_EQ(sent.size(), 1u) << endpoint;
        return sent.empty() ? Request{} : sent.back();
    }
    // The scores answer is a success that names no level, so by default no score becomes marked as
    // saved. Tests that need another answer set it after this call.
    void acceptUser(int status = 204, const std::string& body = "") {
        server->setReply("/api/user", {status, body});
        server->setReply("/api/scores", {200, R"({"scoresSaved":[]})"});
    }
    std::vector<Node*> notifications() const {
        std::vector<Node*> out;
        for (Node* child : scene()->getChildren())
            if (dynamic_cast<NineSliceSprite*>(child)) out.push_back(child);
        return out;
    }
    // Collects direct label children only; a text drawn with a shadow comes out twice.
    static std::vector<std::string> labelTexts(Node* box) {
        std::vector<std::string> out;
        for (Node* child : box->getChildren())
            if (auto* l = dynamic_cast<Label*>(child)) out.push_back(l->getString());
        return out;
    }
};

// The friends go up only when the current count exceeds the stored one: 12 stored and 13 now sends
// all 13, while 20 stored and 13 now sends none. The rounds share one fixture, so each resets the
// requests and the stored count.
TEST_F(ProtocolTest, UserRecordCarriesTheFriendsOnlyWhenThereAreMoreThanLastTime) {
    struct Case {
        int storedFriends;
        int friendsNow;
        bool sent;
    };
    for (Case c : {Case{12, 12, false}, Case{12, 13, true}, Case{0, 0, false}, Case{0, 2, true},
                   Case{20, 13, false}}) {
        SCOPED_TRACE(testing::Message() << c.storedFriends << " stored, " << c.friendsNow << " now");
        server->clearRequests();
        acceptUser();
        store().setInt("numFacebookFriendsSaved", c.storedFriends);
        std::vector<std::string> ids;
        std::string list;
        for (int i = 0; i < c.friendsNow; ++i) {
            ids.push_back(std::to_string(10205550000000LL + i));
            // Builds the bare list the body should hold, with a comma before every id but the
            // first: "10205550000000,10205550000001" for two friends.
            list += (i ? "," : "") + ids.back();
        }
        const auto who = profile();
        logInHost(who, ids);

        WebServicesUtilities::saveUserToServer();
        // Checked before settle: the upload clears the flag at once, not when the answer comes.
        // The default of true makes a missing key fail too.
        EXPECT_FALSE(store().getBool("isSavedUser", true));
        ASSERT_TRUE(settle());
        const Request user = only("user");
        EXPECT_EQ(user.method, "POST");
        EXPECT_EQ(user.target, "/api/user");
        EXPECT_EQ(user.body, expectedUserBody(who, c.sent ? list : ""));
        // The stored count follows only a list that was sent, so 20 stays 20 when there are 13
        // friends now.
        EXPECT_EQ(store().getInt("numFacebookFriendsSaved", -1), c.sent ? c.friendsNow : c.storedFriends);
    }
}

// A list that did not get through is not counted as saved: the next upload sends it again.
TEST_F(ProtocolTest, FriendsOfAFailedUploadGoAgainWithTheNextAcceptedOne) {
    struct Case {
        int failure; // the status of the failed upload; 0: nothing listens
        int accepted;
    };
    // Covers a server error, a connection that cannot be made and a refusal, followed by either
    // form of success, with and without a body.
    for (Case c : {Case{500, 204}, Case{0, 200}, Case{403, 204}}) {
        SCOPED_TRACE(testing::Message() << "failure " << c.failure << ", then " << c.accepted);
        server->clearRequests();
        store().setInt("numFacebookFriendsSaved", 0);
        const std::vector<std::string> ids = {"10205550000001", "10205550000002", "10205550000003"};
        const auto who = profile();

        if (c.failure) {
            server->setReply("/api/user", {c.failure, R"({"error":"try later"})"});
        } else {
            // A port that was just free: nothing listens there.
            rankingServiceAt(LoopbackServer().url("api/"));
        }
        // In the branch without a listener, the temporary server lived only until its statement
        // ended, long enough to put its URL in config.ini, so its port is closed by now.
        logInHost(who, ids);
        WebServicesUtilities::saveUserToServer();
        ASSERT_TRUE(settle());
        EXPECT_FALSE(Facebook::isSessionActive()) << "a refused record logs the player out";
        // Without a listener nothing reaches the recording server, so there is no body to compare.
        if (c.failure) {
            EXPECT_EQ(only("user").body, expectedUserBody(who, ids[0] + "," + ids[1] + "," + ids[2]));
        }
        EXPECT_EQ(store().getInt("numFacebookFriendsSaved", -1), 0);

        // Points the game back at the live server, which the round without a listener had turned
        // it away from.
        rankingServiceAt(server->url("api/"));
        server->clearRequests();
        acceptUser(c.accepted, c.accepted == 200 ? R"({"scores":[]})" : "");
        // The failed upload ended the session, so the host must be logged in again before the
        // second try.
        logInHost(who, ids);
        WebServicesUtilities::saveUserToServer();
        ASSERT_TRUE(settle());
        EXPECT_EQ(only("user").body, expectedUserBody(who, ids[0] + "," + ids[1] + "," + ids[2]));
        EXPECT_EQ(store().getInt("numFacebookFriendsSaved", -1), 3);

        // Taken once: the same friends are not sent again.
        server->clearRequests();
        WebServicesUtilities::saveUserToServer();
        ASSERT_TRUE(settle());
        EXPECT_EQ(only("user").body, expectedUserBody(who, ""));
    }
}

TEST_F(ProtocolTest, AcceptedUserIsWelcomedAndTheUnsavedBestScoresGoUpInLevelOrder) {
    // The specific scores reply comes second because acceptUser sets its own reply for the same
    // path.
    acceptUser(204);
    server->setReply("/api/scores", {200, R"({"scoresSaved":[{"level":122},{"level":303}]})"});
    // Unsaved bests in an order unlike the service's; a saved one and a zero one stay out.
    Game::setBestScore(122, 40);
    Game::setBestScore(303, 7);
    Game::setBestScore(182, 900);
    Game::setBestScore(184, 15);
    Game::setBestScore(183, 300);
    Game::setScoreSaved(183, true);
    Game::setBestScore(302, 0);
    const auto who = profile();
    logInHost(who);
    // This puts up the loading screen, the scene child with tag 52, which must be gone once the
    // scores have been answered.
    Game::showLoadingScreen("Connecting", true);

    WebServicesUtilities::saveUserToServer();
    ASSERT_TRUE(settle());

    ASSERT_EQ(notifications().size(), 1u);
    const std::vector<std::string> texts = labelTexts(notifications()[0]);
    const std::string welcome = StaticMethods::localizedString("WELCOME", nullptr, nullptr);
    EXPECT_FALSE(welcome.empty());
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Ana"), 2); // title and its shadow
    EXPECT_EQ(std::count(texts.begin(), texts.end(), welcome), 2);

    const Request scores = only("scores");
    EXPECT_EQ(scores.method, "POST");
    // The levels go up as 182, 184, 303, 122, which is neither numeric order nor the order in
    // which the test set them.
    EXPECT_EQ(scores.body,
              expectedScoresBody(who.id, "{\"score\":900,\"level\":182},{\"score\":15,\"level\":184},"
                                         "{\"score\":7,\"level\":303},{\"score\":40,\"level\":122}"));
    EXPECT_TRUE(store().getBool("isSavedUser", false));
    // Only the levels named in the answer count as saved. 182 was sent as well but not confirmed,
    // so it stays unsaved and can go up again.
    EXPECT_TRUE(Game::isScoreSaved(122));
    EXPECT_TRUE(Game::isScoreSaved(303));
    EXPECT_FALSE(Game::isScoreSaved(182));
    EXPECT_EQ(scene()->getChildByTag(52), nullptr);
}

TEST_F(ProtocolTest, ServiceScoresAreMergedAndALowerOneMakesTheLocalBestGoUpAgain) {
    // The four levels cover the merge cases: 182 is better locally (500 against 100), 183 is
    // better on the service (900 against 300), 304 has no local best, and 123 is equal at 60.
    acceptUser(200, R"({"scores":[{"level":182,"score":100},{"level":183,"score":900},)"
                    R"({"level":304,"score":50},{"level":123,"score":60}]})");
    Game::setBestScore(182, 500);
    Game::setScoreSaved(182, true);
    Game::setBestScore(183, 300);
    Game::setScoreSaved(183, true);
    Game::setBestScore(123, 60); // equal: sent again
    Game::setScoreSaved(123, true);
    const auto who = profile();
    logInHost(who);

    WebServicesUtilities::saveUserToServer();
    ASSERT_TRUE(settle());

    EXPECT_EQ(Game::getBestScore(182), 500);
    // The flag was true before the login, so the merge cleared it. The scores answer confirms no
    // level, which is why 182 and 123 still read as unsaved after their upload.
    EXPECT_FALSE(Game::isScoreSaved(182));
    EXPECT_EQ(Game::getBestScore(183), 900);
    EXPECT_TRUE(Game::isScoreSaved(183));
    EXPECT_EQ(Game::getBestScore(304), 50);
    EXPECT_TRUE(Game::isScoreSaved(304));
    EXPECT_FALSE(Game::isScoreSaved(123));
    EXPECT_EQ(only("scores").body,
              expectedScoresBody(who.id, "{\"score\":500,\"level\":182},{\"score\":60,\"level\":123}"));
    EXPECT_EQ(notifications().size(), 1u);
}

// With no best score to send, the request must still go out, because its answer is what sets
// isSavedUser and takes the loading screen down.
TEST_F(ProtocolTest, AnEmptyScoreListIsStillSentAndAnswered) {
    acceptUser(204);
    const auto who = profile();
    logInHost(who);
    Game::showLoadingScreen("Connecting", true);
    WebServicesUtilities::saveUserToServer();
    ASSERT_TRUE(settle());
    EXPECT_EQ(only("scores").body, expectedScoresBody(who.id, ""));
    EXPECT_TRUE(store().getBool("isSavedUser", false));
    EXPECT_EQ(scene()->getChildByTag(52), nullptr);
}

TEST_F(ProtocolTest, AFailedProgressUploadLeavesTheUserUnsavedAndHidesTheLoadingScreen) {
    acceptUser(204);
    // The body claims level 182 was saved although the status is 503, so the test shows that a
    // failed status outweighs what the body says.
    server->setReply("/api/scores", {503, R"({"scoresSaved":[{"level":182}]})"});
    Game::setBestScore(182, 10);
    logInHost(profile());
    Game::showLoadingScreen("Connecting", true);
    WebServicesUtilities::saveUserToServer();
    ASSERT_TRUE(settle());
    EXPECT_FALSE(store().getBool("isSavedUser", true));
    EXPECT_FALSE(Game::isScoreSaved(182));
    EXPECT_EQ(scene()->getChildByTag(52), nullptr);
}

TEST_F(ProtocolTest, AnswersThatAreNotTheExpectedJsonChangeNothing) {
    // In turn: no JSON at all, an array instead of an object, a string instead of a list, and a
    // list of bad entries. Those are a bare number, a quoted level, a missing score, a negative
    // score and 1e3, which JSON parsing yields as a floating-point number.
    const char* bodies[] = {
        "not json {", "[1,2,3]", R"({"scores":"none"})",
        R"({"scores":[7,{"level":"182","score":5},{"level":183},{"level":184,"score":-4},)"
        R"({"level":184,"score":1e3}]})"};
    // A saved 20 makes a wrongly accepted entry visible: 1e3 would raise the best to 1000, and -4
    // would clear the saved flag.
    Game::setBestScore(184, 20);
    Game::setScoreSaved(184, true);
    for (const char* body : bodies) {
        SCOPED_TRACE(body);
        server->clearRequests();
        acceptUser(200, body);
        server->setReply("/api/scores", {200, body});
        logInHost(profile());
        WebServicesUtilities::saveUserToServer();
        ASSERT_TRUE(settle());
        EXPECT_EQ(Game::getBestScore(182), 0);
        EXPECT_EQ(Game::getBestScore(184), 20);
        EXPECT_TRUE(Game::isScoreSaved(184));
        // Asks for the key itself, since a missing best and a stored 0 would both read as 0.
        EXPECT_FALSE(store().hasKey("BestScore183"));
        EXPECT_FALSE(store().hasKey("ScoreSaved_182"));
        // Still a success: the progress goes up and its 200 counts.
        EXPECT_EQ(server->requestsTo("/api/scores").size(), 1u);
        // Each upload clears this flag first, so a true here comes from this round and not from
        // the one before.
        EXPECT_TRUE(store().getBool("isSavedUser", false));
    }
}

TEST_F(ProtocolTest, IdsFromOutsideCannotChangeTheBodysStructure) {
    acceptUser(204);
    auto who = profile();
    // Written into the body as it stands, this id would close its string and add an "admin"
    // member. It has to come back from the parser character for character.
    who.id = R"(1","admin":true,"x":")";
    // Friend ids are written without quotes, so one that is not a plain number is left out whole:
    // "44,45" does not turn into two friends, and only 42 and 46 remain.
    logInHost(who, {"42", "43]}", "44,45", "-", "46"});
    WebServicesUtilities::saveUserToServer();
    ASSERT_TRUE(settle());
    for (const Request& r : {only("user"), only("scores")}) {
        rapidjson::Document doc;
        doc.Parse(r.body.c_str());
        ASSERT_FALSE(doc.HasParseError()) << r.body;
        EXPECT_EQ(std::string(doc["id"].GetString()), who.id);
        EXPECT_FALSE(doc.HasMember("admin"));
    }
    rapidjson::Document user;
    user.Parse(only("user").body.c_str());
    ASSERT_TRUE(user["friends"].IsArray());
    std::vector<std::uint64_t> friends;
    for (const auto& f : user["friends"].GetArray())
        friends.push_back(f.GetUint64());
    EXPECT_EQ(friends, (std::vector<std::uint64_t>{42, 46}));
}

TEST_F(ProtocolTest, ScoreBodyQuotesItsNumbers) {
    // Calls the builders directly, with no request sent. The digest covers the user, the secret,
    // the level 183, the score 1250 and the game number 2, run together without separators.
    const std::string pass =
        WebServicesUtilities::passDigest(WebServicesUtilities::scorePassText("777", 183, 1250));
    EXPECT_EQ(pass, sha1Hex(std::string("777") + kSecret + "183" + "1250" + "2"));
    // Here the numbers travel as JSON strings, unlike in the user and scores bodies, where they
    // are bare.
    EXPECT_EQ(WebServicesUtilities::scoreBody("777", 183, 1250, pass),
              format("{\"userId\":\"%s\",\"level\":\"%d\",\"score\":\"%d\",\"game\":\"%d\",\"pass\":\"%s\"}",
                     "777", 183, 1250, 2, pass.c_str()));
}

TEST_F(ProtocolTest, ReadRequestsPutTheirValuesInTheirOrder) {
    const std::string base = server->url("api/");
    const long long id = 100004217512345LL;
    // The same id as text, since the URL functions take a number but the paths and digests are
    // built from its digits.
    const std::string idText = "100004217512345";
    // The path has the level before the second argument, but the digest joins them the other way
    // round: 183 and 3 give "3183".
    EXPECT_EQ(WebServicesUtilities::leaderboardUrl(183, 3),
              base + "leaderboard/2/183/3/" + sha1Hex(std::string("3183") + kSecret + "2"));
    EXPECT_EQ(WebServicesUtilities::leaderboardUrl(304, 50),
              base + "leaderboard/2/304/50/" + sha1Hex(std::string("50304") + kSecret + "2"));
    // The friends leaderboard's pass leaves the user out.
    EXPECT_EQ(WebServicesUtilities::friendsLeaderboardUrl(183, 3, id),
              base + "friends_leaderboard/2/183/3/" + idText + "/" +
                  sha1Hex(std::string("3183") + kSecret + "2"));
    // The path puts the id before the level, and the digest wraps the secret between them: "2",
    // id, secret, level. The friends ranking uses the same formula under another path.
    EXPECT_EQ(WebServicesUtilities::rankingUrl(183, id),
              base + "ranking/2/" + idText + "/183/" + sha1Hex("2" + idText + kSecret + "183"));
    EXPECT_EQ(WebServicesUtilities::friendsRankingUrl(122, id),
              base + "friends_ranking/2/" + idText + "/122/" + sha1Hex("2" + idText + kSecret + "122"));
}

TEST_F(ProtocolTest, ReadAnswersKeepWellFormedEntriesOnly) {
    // The parsers take a vector of characters with no terminating zero, so they must rely on its
    // size.
    auto bytes = [](const std::string& s) { return std::vector<char>(s.begin(), s.end()); };
    // The first score is the largest unsigned 64-bit value, which a detour through a double would
    // round. The entry with a quoted id and the bare 5 are dropped, while a missing last name only
    // leaves that field empty.
    const auto entries = WebServicesUtilities::parseLeaderboard(
        bytes(R"([{"idUser":100004217512345,"name":"Ana","lastName":"Lopez","score":18446744073709551615},)"
              R"({"idUser":"7","name":"Bad","score":1},{"idUser":8,"name":"Bo","score":12},5])"));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].idUser, 100004217512345ULL);
    EXPECT_EQ(entries[0].name, "Ana");
    EXPECT_EQ(entries[0].lastName, "Lopez");
    EXPECT_EQ(entries[0].score, 18446744073709551615ULL);
    EXPECT_EQ(entries[1].idUser, 8u);
    EXPECT_EQ(entries[1].lastName, "");
    EXPECT_TRUE(WebServicesUtilities::parseLeaderboard(bytes("{}")).empty());
    EXPECT_TRUE(WebServicesUtilities::parseLeaderboard({}).empty());

    // Rank 0 is a valid answer and must not be confused with no answer; a negative rank is
    // rejected.
    auto rank = WebServicesUtilities::parseRank(bytes(R"({"rank":0,"score":120})"));
    ASSERT_TRUE(rank.has_value());
    EXPECT_EQ(rank->rank, 0u);
    EXPECT_EQ(rank->score, 120u);
    EXPECT_FALSE(WebServicesUtilities::parseRank(bytes(R"({"rank":-1,"score":120})")).has_value());
    EXPECT_FALSE(WebServicesUtilities::parseRank(bytes("oops")).has_value());
}

} // namespace
