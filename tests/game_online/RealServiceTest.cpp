// The game's own requests and answer handling against the real flipnook-service (a child
// process on loopback, SQLite): the login's two requests, a score of the end screen, and
// the four read requests parsed as the screens parse them.
#include "OnlineFixture.h"

#include "engine/platform/Http.h"
#include "engine/platform/SettingsStore.h"
#include "game/core/BuildSettings.h"
#include "game/core/Game.h"
#include "game/online/WebServicesUtilities.h"
#include "game/social/Facebook.h"
#include "services/tests/ServiceKit.h"

#include <fstream>

using namespace engine;

namespace {

class RealServiceTest : public onlinetest::OnlineFixture {
protected:
    void SetUp() override {
        OnlineFixture::SetUp();
        ASSERT_TRUE(service.started()) << service.log();
        const std::string base = "http://127.0.0.1:" + std::to_string(service.port());
        std::ofstream(writableDir + "config.ini")
            << "ranking_url=" << base << "/api/\nranking_secret=" << onlinetest::kSecret
            << "\npicture_url=" << base << "/social/\n";
        BuildSettings::reload();
    }

    // A GET of the game's own URL; the body once answered.
    std::vector<char> get(const std::string& url, long& status) {
        std::vector<char> body;
        status = 0;
        HttpRequest* request = HttpRequest::create();
        request->setUrl(url);
        request->setRequestType(HttpRequest::Type::Get);
        request->setResponseCallback([&](HttpClient*, HttpResponse* r) {
            status = r->getResponseCode();
            body = r->getResponseData();
        });
        HttpClient::getInstance()->send(request);
        EXPECT_TRUE(settle());
        return body;
    }

    void post(const std::string& url, const std::string& data, long& status) {
        status = 0;
        HttpRequest* request = HttpRequest::create();
        request->setUrl(url);
        request->setRequestType(HttpRequest::Type::Post);
        request->setRequestData(data.data(), data.size());
        request->setResponseCallback([&](HttpClient*, HttpResponse* r) { status = r->getResponseCode(); });
        HttpClient::getInstance()->send(request);
        EXPECT_TRUE(settle());
    }

    servicetest::TempDir data;
    servicetest::ServiceProcess service{{"--data-dir", data.path()}, onlinetest::kSecret};
};

TEST_F(RealServiceTest, LoginUploadsScoresAndTheReadsShowThem) {
    const auto who = profile();
    const long long id = std::stoll(who.id);
    // Another player, registered with the game's own requests, with a better score.
    long status = 0;
    WebServicesUtilities::UserRecord other{"100000000000777", "Max", "", "Moe", "", "", {}};
    post(WebServicesUtilities::endpointUrl("user"),
         WebServicesUtilities::userBody(
             other,
             WebServicesUtilities::passDigest(WebServicesUtilities::userPassText("100000000000777", ""))),
         status);
    ASSERT_EQ(204, status);
    post(WebServicesUtilities::endpointUrl("score"),
         WebServicesUtilities::scoreBody("100000000000777", 183, 500,
                                         WebServicesUtilities::passDigest(WebServicesUtilities::scorePassText(
                                             "100000000000777", 183, 500))),
         status);
    ASSERT_EQ(200, status);

    Game::setBestScore(183, 300);
    Game::setBestScore(122, 40);
    logInHost(who, {"100000000000777"});
    WebServicesUtilities::saveUserToServer();
    ASSERT_TRUE(settle());
    EXPECT_TRUE(SettingsStore::instance().getBool("isSavedUser", false));
    EXPECT_TRUE(Game::isScoreSaved(183));
    EXPECT_TRUE(Game::isScoreSaved(122));
    // The texts arrived percent-encoded and are kept as the player wrote them.
    auto board = WebServicesUtilities::parseLeaderboard([&] {
        long s;
        auto b = get(WebServicesUtilities::leaderboardUrl(183, 3), s);
        EXPECT_EQ(200, s);
        return b;
    }());
    ASSERT_EQ(2u, board.size());
    EXPECT_EQ(100000000000777u, board[0].idUser);
    EXPECT_EQ("Ana", board[1].name);
    EXPECT_EQ("Lopez", board[1].lastName);
    EXPECT_EQ(300u, board[1].score);

    auto rank = WebServicesUtilities::parseRank(get(WebServicesUtilities::rankingUrl(183, id), status));
    ASSERT_TRUE(rank.has_value());
    EXPECT_EQ(2u, rank->rank);
    auto friendsRank =
        WebServicesUtilities::parseRank(get(WebServicesUtilities::friendsRankingUrl(183, id), status));
    ASSERT_TRUE(friendsRank.has_value());
    EXPECT_EQ(2u, friendsRank->rank); // 100000000000777 is a friend
    EXPECT_EQ(2u, WebServicesUtilities::parseLeaderboard(
                      get(WebServicesUtilities::friendsLeaderboardUrl(183, 50, id), status))
                      .size());

    // A new best of the end screen goes up, and the rank follows.
    const std::string pass =
        WebServicesUtilities::passDigest(WebServicesUtilities::scorePassText(who.id, 183, 650));
    post(WebServicesUtilities::endpointUrl("score"), WebServicesUtilities::scoreBody(who.id, 183, 650, pass),
         status);
    EXPECT_EQ(200, status);
    rank = WebServicesUtilities::parseRank(get(WebServicesUtilities::rankingUrl(183, id), status));
    ASSERT_TRUE(rank.has_value());
    EXPECT_EQ(1u, rank->rank);
    EXPECT_EQ(650u, rank->score);

    // On another machine (nothing kept locally) the next login brings the scores back.
    Game::setScoreSaved(183, false);
    SettingsStore::instance().setInt("BestScore183", 0);
    WebServicesUtilities::saveUserToServer();
    ASSERT_TRUE(settle());
    EXPECT_EQ(650, Game::getBestScore(183));
    EXPECT_TRUE(Game::isScoreSaved(183));
}

} // namespace
