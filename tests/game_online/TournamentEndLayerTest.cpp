// The tournament end screen: layout and entrance, the best-score decision, the score
// upload against a loopback service, late answers, and the wait after a login.
#include "OnlineFixture.h"

#include "engine/app/Director.h"
#include "engine/platform/SettingsStore.h"
#include "engine/scene/Label.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "engine/ui/Menu.h"
#include "engine/ui/MenuItem.h"
#include "game/core/Game.h"
#include "game/core/GameApp.h"
#include "game/core/StaticMethods.h"
#include "game/menus/MainScreenLayer.h"
#include "game/online/SpriteFromURL.h"
#include "game/play/TournamentBoardLayer.h"
#include "game/play/TournamentEndLayer.h"
#include "game/social/Facebook.h"
#include "game/social/GameStaticMethods.h"
#include "game/social/LoginSession.h"
#include "tests/kit/Stage.h"

using namespace engine;
using flipnook::test::ScriptedFacebook;
using onlinetest::kSecret;

namespace {

// showEndScreen() puts the screen under test on a plain layer in place of the board. The tests
// then read its panel by tags, the notifications from the scene and the uploads from the loopback
// server. The best score and the saved flag live in the settings, which link one end screen to the
// next inside a test.
class TournamentEndLayerTest : public onlinetest::OnlineFixture {
protected:
    void SetUp() override {
        OnlineFixture::SetUp();
        Game::instance();
        // The level number is the time plus the difficulty: 180 + 3 = 183 here, and 120 + 2 = 122
        // in the last test.
        Game::setTournamentDifficulty(3);
        Game::setTournamentTime(180); // level 183
    }
    // The end screen on a stand-in board (holder → 21 → 23), as the board adds it.
    TournamentEndLayer* showEndScreen(int score) {
        Layer* board = Layer::create();
        // This replaces the current game layer, so a second call in one test takes down the
        // earlier board together with its end screen; pointers to that screen must not be used
        // afterwards.
        Game::setGameLayer(board, 0, 21);
        TournamentEndLayer* end = TournamentEndLayer::create(score);
        if (end) board->addChild(end, 10, 23);
        return end;
    }
    // Only direct children of the scene are looked at. The end screen's panel is a NineSliceSprite
    // too, but it sits deeper in the tree and is not counted.
    std::vector<Node*> notifications() const {
        std::vector<Node*> out;
        for (Node* child : scene()->getChildren())
            if (dynamic_cast<NineSliceSprite*>(child)) out.push_back(child);
        return out;
    }
    // Returns the first Sprite child, which may also be a SpriteFromURL; the tests tell the two
    // apart with a second cast.
    static Node* pictureOf(Node* notification) {
        for (Node* child : notification->getChildren())
            if (dynamic_cast<Sprite*>(child)) return child;
        return nullptr;
    }
    static std::string localized(const char* key) {
        return StaticMethods::localizedString(key, nullptr, nullptr);
    }
    // Requests to "score" itself, not to "scores".
    std::vector<onlinetest::LoopbackServer::Request> scoreRequests() const {
        std::vector<onlinetest::LoopbackServer::Request> out;
        for (auto& r : server->requests())
            if (r.target == "/api/score") out.push_back(r);
        return out;
    }
    std::string expectedScoreBody(const std::string& id, int level, int score) {
        // The digest covers id, secret, level, score and "2" in this order without separators: for
        // level 183 and score 1200 the text after the secret is "18312002".
        const std::string pass = sha1Hex(id + kSecret + std::to_string(level) + std::to_string(score) + "2");
        // The body is compared as one string, so the order of the fields and the quotes around the
        // numbers count as well.
        return "{\"userId\":\"" + id + "\",\"level\":\"" + std::to_string(level) + "\",\"score\":\"" +
               std::to_string(score) + "\",\"game\":\"2\",\"pass\":\"" + pass + "\"}";
    }
};

TEST_F(TournamentEndLayerTest, PanelSlidesInWithItsTitleAndButtons) {
    // The counter may already stand above zero, so the test compares against its value before the
    // screen is created.
    const int adsBefore = flipnook::test::hostInterstitialRequests();
    const Size win = stage->winSize();
    TournamentEndLayer* end = showEndScreen(0);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(flipnook::test::hostInterstitialRequests(), adsBefore + 1);

    auto* dim = dynamic_cast<ColorLayer*>(end->getChildByTag(1001));
    ASSERT_NE(dim, nullptr);
    EXPECT_EQ(dim->getOpacity(), 0);
    Node* panel = end->getChildByTag(1000);
    ASSERT_NE(dynamic_cast<NineSliceSprite*>(panel), nullptr);
    EXPECT_EQ(panel, end->getPanel());
    EXPECT_EQ(panel->getContentSize(), Size(600, 700));
    // -300 is minus half the panel's width of 600, so the slide begins beyond the left edge,
    // already at the final height.
    EXPECT_EQ(panel->getPosition(), Point(-300, win.height / 2));
    EXPECT_FLOAT_EQ(panel->getScale(), 0.75f);

    Label* title = nullptr;
    for (Node* child : panel->getChildren())
        if (auto* l = dynamic_cast<Label*>(child); l && !title) title = l; // the first label
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->getString(), localized("TOURNAMENT_END_TEXT"));
    EXPECT_EQ(title->getPosition(), Point(300, 650));
    EXPECT_TRUE(title->isShadowEnabled());

    Node* menu = panel->getChildByTag(2000);
    ASSERT_NE(dynamic_cast<Menu*>(menu), nullptr);
    ASSERT_EQ(menu->getChildrenCount(), 2u); // no invite button without a session
    // Positions are half of each button's own size away from the panel's edges, so restart sits in
    // the lower left corner and back in the lower right one.
    EXPECT_EQ(menu->getChildren()[0]->getPosition(),
              Point(onlinetest::kRestartWidth / 2, onlinetest::kRestartHeight / 2));
    EXPECT_EQ(menu->getChildren()[1]->getPosition(),
              Point(600 - onlinetest::kBackWidth / 2, onlinetest::kBackHeight / 2));

    // 0.2 seconds are enough for the whole entrance: slide, growth to full size and dimming.
    advance(0.2);
    EXPECT_EQ(panel->getPosition(), Point(win.width / 2, win.height / 2));
    EXPECT_FLOAT_EQ(panel->getScale(), 1.0f);
    // The dimming stops at 175 of 255, so the board stays visible behind the panel.
    EXPECT_EQ(dim->getOpacity(), 175);
}

TEST_F(TournamentEndLayerTest, InviteButtonOnlyWithASession) {
    // The login comes before the screen is created, so the session is there when the menu is
    // built.
    logInHost(profile());
    TournamentEndLayer* end = showEndScreen(0);
    ASSERT_NE(end, nullptr);
    Node* menu = end->getPanel()->getChildByTag(2000);
    auto* invite = dynamic_cast<MenuItem*>(menu->getChildByTag(42));
    ASSERT_NE(invite, nullptr);
    EXPECT_EQ(invite->getPosition(), Point(300, onlinetest::kRestartHeight / 2));
    EXPECT_FLOAT_EQ(invite->getScale(), 0.8f);
    auto* caption = dynamic_cast<Label*>(invite->getChildByTag(45837));
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->getString(), localized("FACEBOOK_INVITE"));
    EXPECT_EQ(caption->getFontFile(), "rager.otf");
    EXPECT_EQ(caption->getPosition(),
              Point(20 + onlinetest::kFacebookButtonWidth / 2, onlinetest::kFacebookButtonHeight / 2));
    // The caption may take 80 percent of 225, which is 180, and the factor 1.05 leaves 5 percent
    // of slack, up to 189. The scale is included because a long translation may be shrunk to fit.
    EXPECT_LE(caption->getContentSize().width * caption->getScale(), 0.8f * 225 * 1.05f);
}

TEST_F(TournamentEndLayerTest, OnlyAHigherScoreIsANewBest) {
    struct Case {
        int stored; // -1: nothing stored yet
        int score;
        bool best;
    };
    // A tie is no new best, and neither is 0 on a level without a stored score, since a missing
    // best reads as 0.
    for (Case c : {Case{-1, 0, false}, Case{-1, 10, true}, Case{500, 500, false}, Case{500, 499, false},
                   Case{500, 501, true}}) {
        SCOPED_TRACE(testing::Message() << "stored " << c.stored << ", score " << c.score);
        // A case with a new best leaves it in the settings, so the key is removed before each
        // round; otherwise "nothing stored" would hold only for the first one.
        SettingsStore::instance().remove("BestScore183");
        if (c.stored >= 0) Game::setBestScore(183, c.stored);
        // Notifications of earlier rounds may still be on the scene, so only the increase is
        // checked.
        const std::size_t before = notifications().size();
        TournamentEndLayer* end = showEndScreen(c.score);
        ASSERT_NE(end, nullptr);
        EXPECT_EQ(end->getLevel(), 183u);
        EXPECT_EQ(end->getScore(), c.score);
        EXPECT_EQ(Game::getBestScore(183), c.best ? c.score : std::max(c.stored, 0));
        EXPECT_EQ(notifications().size(), before + (c.best ? 1 : 0));
    }
    ASSERT_TRUE(settle());
    EXPECT_TRUE(scoreRequests().empty()); // never logged in: no score sent
}

// The score just earned, large, beside the level's best score (golden when it is this one).
TEST_F(TournamentEndLayerTest, ThePanelShowsThisGamesScoreBesideTheBest) {
    struct Case {
        int best; // stored before the game; -1: none
        int score;
        std::string shownBest;
        bool golden;
    };
    // The case without a stored best has to stay first, because nothing clears the settings
    // between rounds. A tie of 500 with 500 is golden although it is no new best, and 731 shows
    // that the best is updated before the panel displays it.
    for (const Case& c : {Case{-1, 0, "0", false}, Case{500, 320, "500", false}, Case{500, 500, "500", true},
                          Case{500, 731, "731", true}}) {
        SCOPED_TRACE(c.score);
        if (c.best >= 0) Game::setBestScore(183, c.best);
        TournamentEndLayer* end = showEndScreen(c.score);
        ASSERT_NE(end, nullptr);
        auto* score =
            dynamic_cast<Label*>(end->getPanel()->getChildByTag(TournamentEndLayer::kScoreValueTag));
        auto* best = dynamic_cast<Label*>(end->getPanel()->getChildByTag(TournamentEndLayer::kBestValueTag));
        ASSERT_NE(score, nullptr);
        ASSERT_NE(best, nullptr);
        EXPECT_EQ(score->getString(), std::to_string(c.score));
        EXPECT_EQ(best->getString(), c.shownBest);
        EXPECT_GT(score->getScale(), 1.0f) << "larger than the captions";
        // Only "not white" is checked, so the exact shade of gold can change without breaking the
        // test.
        EXPECT_EQ(best->getColor() != (Rgb{255, 255, 255}), c.golden);
        auto* caption =
            dynamic_cast<Label*>(end->getPanel()->getChildByTag(TournamentEndLayer::kBestCaptionTag));
        ASSERT_NE(caption, nullptr);
        EXPECT_EQ(caption->getString(), localized("TOURNAMENT_BEST"));
    }
}

TEST_F(TournamentEndLayerTest, ANewBestWhileLoggedOutShowsTheDefaultPictureAndSendsNothing) {
    ASSERT_NE(showEndScreen(1200), nullptr);
    ASSERT_EQ(notifications().size(), 1u);
    Node* picture = pictureOf(notifications()[0]);
    ASSERT_NE(picture, nullptr);
    // Without a session there is no player picture to fetch, so a plain sprite is used and no
    // picture request may appear below.
    EXPECT_EQ(dynamic_cast<SpriteFromURL*>(picture), nullptr);
    std::vector<std::string> texts;
    for (Node* child : notifications()[0]->getChildren())
        if (auto* l = dynamic_cast<Label*>(child)) texts.push_back(l->getString());
    // Each of the two texts is on two labels of the notification, hence the count of 2.
    EXPECT_EQ(std::count(texts.begin(), texts.end(), localized("BEST_SCORE_TITLE")), 2);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), localized("BEST_SCORE_TEXT")), 2);
    ASSERT_TRUE(settle());
    // Only the global top three is asked for.
    const auto sent = server->requests();
    ASSERT_EQ(sent.size(), 1u);
    // rfind() with position 0 tests for a prefix: the path has to begin with level 183 and a
    // length of 3, and whatever follows is left open.
    EXPECT_EQ(sent[0].target.rfind("/api/leaderboard/2/183/3/", 0), 0u);
    EXPECT_EQ(Game::getBestScore(183), 1200);
    EXPECT_FALSE(Game::isScoreSaved(183));
}

TEST_F(TournamentEndLayerTest, ANewBestWhileLoggedInIsSentAndItsAnswerMarksTheLevel) {
    struct Case {
        int status;
        int score; // each above the last
        bool saved;
    };
    // Only status 200 marks the level as saved; 204 is a success in HTTP but does not count here.
    for (Case c : {Case{200, 1200, true}, Case{500, 1300, false}, Case{204, 1400, false}}) {
        SCOPED_TRACE(c.status);
        server->clearRequests();
        server->setReply("/api/score", {c.status, ""});
        // The flag starts as the opposite of the expected result. For the failing answers it
        // starts as true, so ending at false proves that a new best clears it and that the answer
        // does not set it again.
        Game::setScoreSaved(183, !c.saved);
        const auto who = profile();
        logInHost(who);
        const int score = c.score;
        ASSERT_NE(showEndScreen(score), nullptr);
        ASSERT_FALSE(notifications().empty());
        // The newest notification is the last child, as those from earlier rounds can still be
        // there.
        auto* picture = dynamic_cast<SpriteFromURL*>(pictureOf(notifications().back()));
        ASSERT_NE(picture, nullptr); // the player's own picture (cached by the fixture)
        ASSERT_TRUE(settle());

        const auto sent = scoreRequests();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].method, "POST");
        EXPECT_EQ(sent[0].target, "/api/score");
        EXPECT_EQ(sent[0].body, expectedScoreBody(who.id, 183, score));
        EXPECT_EQ(Game::isScoreSaved(183), c.saved);
        // The best score is kept locally whatever the service answers, so a failed upload loses
        // nothing.
        EXPECT_EQ(Game::getBestScore(183), score);
    }
}

// The rankings area is never left blank: a loading icon while the new best is on its way,
// then the lists (or their no-connection text) whatever the upload's answer, with the tabs
// working.
TEST_F(TournamentEndLayerTest, TheRankingsAreaWaitsVisiblyForTheUploadAndLoadsWhateverItsAnswer) {
    // Raised before each use, giving 2001, 2002 and 2003, so every round is a new best; a score
    // that is no new best would start no upload to wait for.
    int score = 2000;
    for (int status : {200, 500, 204}) {
        SCOPED_TRACE(status);
        server->clearRequests();
        server->setReply("/api/score", {status, ""});
        server->setReply("/api/leaderboard/",
                         {200, R"([{"idUser":7,"name":"Ana","lastName":"B","score":9}])"});
        server->setReply("/api/ranking/", {200, R"({"rank":1,"score":9})"});
        logInHost(profile());
        // The hold has to be set before the screen exists, because creating the screen starts the
        // upload.
        server->holdNext("/api/score");
        TournamentEndLayer* end = showEndScreen(++score);
        ASSERT_NE(end, nullptr);
        ASSERT_TRUE(stepUntil([&] { return server->heldCount() == 1; }));
        EXPECT_NE(end->getPanel()->getChildByTag(103), nullptr) << "no loading icon while uploading";
        server->releaseHeld();
        ASSERT_TRUE(settle());
        EXPECT_TRUE(end->isRankingLoaded());
        EXPECT_EQ(end->getPanel()->getChildByTag(103), nullptr);
        // Exactly one request: the lists are loaded after the upload's answer, and not a first
        // time while it is under way.
        EXPECT_EQ(server->requestsTo("/api/leaderboard/").size(), 1u);
        EXPECT_EQ(Game::isScoreSaved(183), status == 200);
    }
}

TEST_F(TournamentEndLayerTest, AnAnswerAfterTheScreenIsGoneCallsNothing) {
    server->setReply("/api/score", {200, ""});
    logInHost(profile());
    ASSERT_NE(showEndScreen(700), nullptr);
    // Replacing the layer before any frame has run leaves the upload without its screen when the
    // answer comes.
    Game::setGameLayer(Layer::create(), 0, 18); // the board and its end screen go
    ASSERT_TRUE(settle());
    EXPECT_EQ(scoreRequests().size(), 1u);
    // The new best stays marked unsent: the answer reached no one.
    EXPECT_FALSE(Game::isScoreSaved(183));
}

TEST_F(TournamentEndLayerTest, ALoginFromTheEndScreenWaitsForTheSavedUser) {
    server->setReply("/api/user", {204, ""});
    server->setReply("/api/scores", {200, "{}"});
    ScriptedFacebook::setProfile(profile());
    // Hold keeps the login unanswered until fire(), so the state between the tap and the answer
    // can be examined.
    ScriptedFacebook::setAnswer("logIn", ScriptedFacebook::Answer::Hold);
    TournamentEndLayer* end = showEndScreen(0);
    ASSERT_NE(end, nullptr);
    // Sounds from creating the screen are dropped, so that the check below sees the button's sound
    // alone.
    audio->calls.clear();

    end->loginFacebook();
    EXPECT_EQ(effectsPlayed(), std::vector<std::string>{soundEffects[3]});
    Node* loading = scene()->getChildByTag(52);
    ASSERT_NE(loading, nullptr);
    ASSERT_FALSE(loading->getChildren().empty());
    EXPECT_EQ(loading->getChildren()[0]->getContentSize(), Size(400, 400)); // with its icon
    bool asked = false;
    for (const std::string& call : ScriptedFacebook::takeCalls())
        asked = asked || call.rfind("logIn ", 0) == 0;
    EXPECT_TRUE(asked);
    // Polling must not start before the login is answered, as until then there is no user whose
    // saving could be awaited.
    EXPECT_FALSE(end->isScheduled("schedulerToRanking"));

    // The service is slow: the screen keeps polling with the loading screen up.
    server->setReply("/api/user", {204, ""});
    // The flag is forced to false so that the poll cannot end at once on an earlier value; it
    // turns true only with the service's answers.
    SettingsStore::instance().setBool("isSavedUser", false);
    ASSERT_TRUE(ScriptedFacebook::fire("logIn", true));
    ScriptedFacebook::deliver(); // afterFacebookLogin: registers, then the screen waits
    EXPECT_TRUE(end->isScheduled("schedulerToRanking"));
    EXPECT_NE(scene()->getChildByTag(52), nullptr);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(SettingsStore::instance().getBool("isSavedUser", false));
    // The answers set the flag, but the loading screen goes away only when the poll next runs and
    // sees it.
    advance(0.1);
    EXPECT_EQ(scene()->getChildByTag(52), nullptr);
    EXPECT_FALSE(end->isScheduled("schedulerToRanking"));
    // Waiting repeats only the local check; the registration itself is sent once.
    EXPECT_EQ(server->requestsTo("/api/user").size(), 1u);
    EXPECT_TRUE(scoreRequests().empty()); // this game's score goes with the progress
}

TEST_F(TournamentEndLayerTest, PollingGoesOnUntilTheUserIsSaved) {
    TournamentEndLayer* end = showEndScreen(0);
    ASSERT_NE(end, nullptr);
    Game::showLoadingScreen("Connecting", true);
    end->loadMyRankingFromLogin();
    // After two seconds without a saved user the poll is still running, so it does not give up in
    // that time or hide the loading screen early.
    advance(2.0);
    EXPECT_TRUE(end->isScheduled("schedulerToRanking"));
    EXPECT_NE(scene()->getChildByTag(52), nullptr);
    LoginSession::instance().progressSaved(); // the service's accepted answer
    advance(0.05);
    EXPECT_FALSE(end->isScheduled("schedulerToRanking"));
    EXPECT_EQ(scene()->getChildByTag(52), nullptr);
}

TEST_F(TournamentEndLayerTest, BackGoesToTheTournamentMenusAndRestartDealsAgain) {
    TournamentEndLayer* end = showEndScreen(0);
    ASSERT_NE(end, nullptr);
    // The game is paused by hand, because both ways off this screen have to resume it; a director
    // left paused would freeze the next screen.
    Director::instance()->pause();
    end->restartGame();
    EXPECT_FALSE(Director::instance()->isPaused());
    EXPECT_NE(dynamic_cast<TournamentBoardLayer*>(holder()->getChildByTag(21)), nullptr);
    // A single child shows that the old board was replaced and not covered by the new one.
    EXPECT_EQ(holder()->getChildrenCount(), 1u);

    // The restart destroyed the first end screen along with its board, so the pointer is renewed
    // before exit() is tried.
    end = showEndScreen(0);
    ASSERT_NE(end, nullptr);
    audio->calls.clear();
    Director::instance()->pause();
    end->exit();
    EXPECT_FALSE(Director::instance()->isPaused());
    EXPECT_EQ(effectsPlayed(), std::vector<std::string>{soundEffects[3]});
    EXPECT_NE(dynamic_cast<MainScreenLayer*>(holder()->getChildByTag(18)), nullptr);
    EXPECT_EQ(holder()->getChildrenCount(), 1u);
}

// The whole way: the real board's time runs out, its end screen comes, and the back
// button leads to the tournament's time menu.
TEST_F(TournamentEndLayerTest, ATournamentThatRunsOutEndsOnThisScreenAndGoesBackToTheTimeMenu) {
    Game::setTournamentDifficulty(2);
    Game::setTournamentTime(120);
    Game::setGameLayer(TournamentBoardLayer::create(), 0, 21);
    // Half a second before the 120 seconds are over there must be no end screen; the next step
    // brings the total to 120.1 and the screen has to be there.
    advance(119.5);
    EXPECT_EQ(stage->find({17, 21, 23}), nullptr);
    advance(0.6);
    auto* end = stage->findAs<TournamentEndLayer>({17, 21, 23});
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end->getLevel(), 122u);
    EXPECT_EQ(end->getScore(), 0);
    // Lets the entrance finish, since the button moves with the panel and would otherwise be
    // tapped on its way in.
    advance(0.2);

    // Index 1 is the back button, restart being added before it. The tap goes through the menu,
    // unlike the direct call of exit() in the test above.
    Node* back = end->getPanel()->getChildByTag(2000)->getChildren()[1];
    tapNode(back);
    EXPECT_NE(stage->findAs<MainScreenLayer>({17, 18}), nullptr);
    auto* timeMenu = stage->findAs<Menu>({17, 18, 46});
    ASSERT_NE(timeMenu, nullptr);
    EXPECT_TRUE(timeMenu->isEnabled());
}

} // namespace
