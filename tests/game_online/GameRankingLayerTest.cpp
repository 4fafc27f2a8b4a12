// The rankings screen over the main screen, against a loopback ranking service: opening
// and closing, the table of 50 with reused rows, the empty and failed lists, the own
// rank, the screen without a session and the login from it.
#include "OnlineFixture.h"

#include "engine/platform/SettingsStore.h"
#include "engine/scene/Label.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "engine/ui/Button.h"
#include "engine/ui/Menu.h"
#include "engine/ui/TableView.h"
#include "game/core/Game.h"
#include "game/core/GameApp.h"
#include "game/core/StaticMethods.h"
#include "game/menus/MainScreenLayer.h"
#include "game/online/SpriteFromURL.h"
#include "game/rankings/GameRankingLayer.h"
#include "game/social/Facebook.h"
#include "game/social/GameStaticMethods.h"

using namespace engine;
using flipnook::test::ScriptedFacebook;
using onlinetest::kSecret;

namespace {

// Builds the service's JSON answer for a list already in ranking order: entry i has id firstId +
// i, name "Ni", last name "Li" and score 5000 - i. entries(50) thus runs from id 1000 with 5000
// points to id 1049 with 4951, and a count of 0 gives "[]".
std::string entries(int count, int firstId = 1000) {
    std::string out = "[";
    for (int i = 0; i < count; ++i) {
        if (i) out += ",";
        out += "{\"idUser\":" + std::to_string(firstId + i) + ",\"name\":\"N" + std::to_string(i) +
               "\",\"lastName\":\"L" + std::to_string(i) + "\",\"score\":" + std::to_string(5000 - i) + "}";
    }
    return out + "]";
}

// Puts the main screen up with no rankings over it, so that a test can script the server's replies
// and the session first. panel() and table() go through `screen` without a null check, so they
// need a successful open() before them.
class GameRankingLayerTest : public onlinetest::OnlineFixture {
protected:
    void SetUp() override {
        OnlineFixture::SetUp();
        Game::instance();
        // The level is the time plus the difficulty: 300 + 2 = 302. The request paths and the best
        // score in the tests below depend on it.
        Game::setTournamentDifficulty(2);
        Game::setTournamentTime(300); // level 302
        mainScreen = MainScreenLayer::create(MainScreenLayer::kFromTournament);
        ASSERT_NE(mainScreen, nullptr);
        Game::setGameLayer(mainScreen, 0, 18);
    }
    // Opens the rankings as the main screen does and finds the layer by its tag. The result is
    // null when the child is missing or of another type, so tests assert on it before they touch
    // the panel.
    GameRankingLayer* open() {
        mainScreen->showRankingLayer();
        screen = dynamic_cast<GameRankingLayer*>(mainScreen->getChildByTag(24));
        return screen;
    }
    Node* panel() const { return screen->getPanel(); }
    TableView* table() const { return screen->getTableView(); }
    Label* labelAt(Node* parent, int tag) const { return dynamic_cast<Label*>(parent->getChildByTag(tag)); }
    std::string text(Node* parent, int tag) const {
        Label* l = labelAt(parent, tag);
        return l ? l->getString() : "<none>";
    }
    // Taps the middle of the tab in world coordinates, so the touch takes the same way as a finger
    // and the screen may still ignore it. A failed assertion here leaves this helper alone; the
    // calling test runs on.
    void touchTab(int tag) {
        Node* tab = panel()->getChildByTag(tag);
        ASSERT_NE(tab, nullptr);
        const Size s = tab->getContentSize();
        tap(tab->convertToWorldSpace(Point(s.width / 2, s.height / 2)));
    }
    // Counts direct children, since getChildByTag() would hide a second label or row added under
    // the same tag.
    std::size_t childrenTagged(Node* parent, int tag) const {
        std::size_t n = 0;
        for (Node* child : parent->getChildren())
            n += child->getTag() == tag;
        return n;
    }
    // The failure picture is recognised by its image name, and counted so that a doubled one
    // shows.
    std::size_t offlinePictures() const {
        std::size_t n = 0;
        for (Node* child : panel()->getChildren())
            if (auto* s = dynamic_cast<Sprite*>(child); s && s->getSourceName() == "no-connection.png") ++n;
        return n;
    }
    static std::string localized(const char* key) {
        return StaticMethods::localizedString(key, nullptr, nullptr);
    }
    Menu* menu(int tag) const { return dynamic_cast<Menu*>(mainScreen->getChildByTag(tag)); }

    MainScreenLayer* mainScreen = nullptr;
    // Set by open() or by the test itself. It points to a child of the main screen and is not
    // reset when the layer closes, so don't use it after that.
    GameRankingLayer* screen = nullptr;
};

TEST_F(GameRankingLayerTest, OpensFromTheTimeMenuAndClosesAfterItsSlide) {
    server->setReply("/api/leaderboard/", {200, "[]"});
    audio->calls.clear();
    // Goes in through the three-minute entry instead of open(), because that choice also changes
    // the level: 180 + 2 = 182 replaces the 302 from SetUp().
    mainScreen->selectedTournament3MinutesRank();
    EXPECT_EQ(Game::getLevel(), 182u);
    screen = dynamic_cast<GameRankingLayer*>(mainScreen->getChildByTag(24));
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->getLocalZOrder(), 1);
    EXPECT_EQ(effectsPlayed(), std::vector<std::string>{soundEffects[3]});
    // The main screen's menus behind the panel must not take touches while the rankings are up.
    EXPECT_FALSE(menu(46)->isEnabled());
    EXPECT_FALSE(menu(48)->isEnabled());

    const Size view = stage->winSize();
    const float W = view.width - 100;
    EXPECT_EQ(panel()->getContentSize(), Size(W, 700));
    // As W is the view width less 100, this x equals minus half the view width. In a view 1000
    // wide the panel starts at -500 and ends at 500, a slide of exactly one view width.
    EXPECT_EQ(panel()->getPosition(), Point(-W / 2 - 50, view.height / 2 - 25));
    EXPECT_FLOAT_EQ(panel()->getScale(), 0.75f);
    EXPECT_EQ(panel()->getChildByTag(34535)->getPosition(), Point(0, 120));
    EXPECT_EQ(panel()->getChildByTag(44535)->getPosition(), Point(W, 120));
    EXPECT_EQ(table()->getViewSize(), Size(W, 480));
    EXPECT_EQ(table()->getPosition(), Point(0, 145));
    advance(0.2);
    EXPECT_EQ(panel()->getPosition(), Point(view.width / 2, view.height / 2 - 25));
    EXPECT_FLOAT_EQ(panel()->getScale(), 1.0f);
    ASSERT_TRUE(settle());

    // The leaderboard of level 182, count 50.
    ASSERT_EQ(server->requestsTo("/api/leaderboard/").size(), 1u);
    // The hashed text has another order than the path: count and level run together as "50182",
    // then the secret, then the 2 that leads the path.
    EXPECT_EQ(server->requestsTo("/api/leaderboard/")[0].target,
              "/api/leaderboard/2/182/50/" + sha1Hex(std::string("50182") + kSecret + "2"));

    // Cleared so that the single effect expected below covers both presses: a second press that
    // was accepted would add a second sound.
    audio->calls.clear();
    screen->closeLayer();
    screen->closeLayer(); // a second press while it leaves changes nothing
    EXPECT_EQ(effectsPlayed(), std::vector<std::string>{soundEffects[3]});
    // After 0.1 s the panel is still leaving, so the layer exists and the menus stay off. After
    // 0.25 s in all, the layer is gone and the menus work again.
    advance(0.1);
    EXPECT_FALSE(menu(46)->isEnabled());
    EXPECT_NE(mainScreen->getChildByTag(24), nullptr);
    advance(0.15);
    EXPECT_TRUE(menu(46)->isEnabled());
    EXPECT_TRUE(menu(48)->isEnabled());
    EXPECT_EQ(mainScreen->getChildByTag(24), nullptr);
}

TEST_F(GameRankingLayerTest, FiftyEntriesGiveFiftyRowsAndReusedRowsShowTheirNewPlayer) {
    // The session must exist before the screen opens, or it would show the login offer in place of
    // the player's own rank.
    logInHost(profile());
    server->setReply("/api/leaderboard/", {200, entries(50)});
    server->setReply("/api/ranking/", {200, R"({"rank":12,"score":4988})"});
    // Players 1040 to 1049 have cached pictures of a size of their own.
    for (int i = 40; i < 50; ++i)
        writeFile(std::to_string(1000 + i) + ".png", onlinetest::pngBytes(20 + i, 20 + i), 60);
    ASSERT_NE(open(), nullptr);
    ASSERT_TRUE(settle());
    EXPECT_EQ(screen->entryCount(), 50u);
    EXPECT_EQ(screen->numberOfCellsInTableView(table()), 50);

    TableViewCell* first = table()->cellAtIndex(0);
    ASSERT_NE(first, nullptr);
    // Ranks count from 1 while cell indexes count from 0, so cell 0 shows "1" and cell 49 shows
    // "50".
    EXPECT_EQ(text(first, 1005), "1");
    EXPECT_EQ(text(first, 1001), "N0\nL0");
    EXPECT_EQ(text(first, 1002), "5000");
    EXPECT_EQ(labelAt(first, 1002)->getPosition(), Point(panel()->getContentSize().width - 20, 45));
    auto* picture = dynamic_cast<SpriteFromURL*>(first->getChildByTag(1000));
    ASSERT_NE(picture, nullptr);
    // The cache file is named after the player's id, which is how the pictures written above are
    // found without a download.
    EXPECT_EQ(picture->getCachePath(), writableDir + "1000.png");
    // Half the scaled width is taken off the position to get the left edge, which has to be at 75
    // whatever the size of the picture.
    EXPECT_FLOAT_EQ(picture->getPosition().x - picture->getContentSize().width * picture->getScale() / 2, 75);
    // Number of cells alive at the top of the list, kept to compare with the number after the jump
    // to its end.
    const std::size_t built = table()->visibleCellCount();

    table()->setScrollOffset(table()->getMaxScrollOffset());
    TableViewCell* last = table()->cellAtIndex(49);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(text(last, 1005), "50");
    EXPECT_EQ(text(last, 1001), "N49\nL49");
    EXPECT_EQ(text(last, 1002), "4951");
    auto* lastPicture = dynamic_cast<SpriteFromURL*>(last->getChildByTag(1000));
    ASSERT_NE(lastPicture, nullptr);
    // Picture i has sides of 20 + i, so player 1049 gets 20 + 49 = 69. As the sizes differ, a
    // picture left over from a row's former player would be noticed.
    EXPECT_EQ(lastPicture->getContentSize(), Size(69, 69)); // 1049's cached picture
    EXPECT_LE(table()->visibleCellCount(), built + 1);      // rows were reused, not rebuilt

    // The own rank below the table.
    EXPECT_EQ(text(panel(), 1005), "Rank: 12");
    // The own row uses the same tags as a table row, but its parts are direct children of the
    // panel, so these lookups do not reach into the table's cells.
    EXPECT_EQ(text(panel(), 1002), localized("TOURNAMENT_SCORE") + " 4988");
    EXPECT_EQ(text(panel(), 1001), "Ana");
    EXPECT_EQ(panel()->getChildByTag(1000)->getPosition(), Point(50, 50));
    ASSERT_TRUE(settle());
    // A reused row's late picture never lands on it: row 49 still shows 1049.
    EXPECT_EQ(lastPicture->getContentSize(), Size(69, 69));
}

TEST_F(GameRankingLayerTest, AnEmptyListShowsItsTextOnceAndTheStoredFriendsTabOpensFirst) {
    logInHost(profile());
    // Has to be stored before open(), which reads it to choose the first tab and so the first list
    // to request.
    Game::setSelectedTournamentRanking(1);
    server->setReply("/api/friends_leaderboard/", {200, "[]"});
    server->setReply("/api/friends_ranking/", {200, R"({"rank":0,"score":0})"});
    ASSERT_NE(open(), nullptr);
    Node* globalTab = panel()->getChildByTag(34535);
    // The tab's inner node carries the same tag as the tab itself. Grey marks the tab that is not
    // selected, white the one that is.
    EXPECT_EQ(globalTab->getChildByTag(34535)->getColor(), (Rgb{166, 166, 166}));
    EXPECT_EQ(panel()->getChildByTag(44535)->getChildByTag(44535)->getColor(), (Rgb{255, 255, 255}));
    ASSERT_TRUE(settle());
    const std::string id = profile().id;
    // The friends path has the player's id between the count and the hash, while the hashed text
    // is put together as for the world list, here with level 302.
    EXPECT_EQ(server->requestsTo("/api/friends_leaderboard/").at(0).target,
              "/api/friends_leaderboard/2/302/50/" + id + "/" +
                  sha1Hex(std::string("50302") + kSecret + "2"));
    // Asking for the row count is also what puts up the empty-list text. A table may ask
    // repeatedly, so five calls must still leave one label.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(screen->numberOfCellsInTableView(table()), 0);
    EXPECT_EQ(childrenTagged(panel(), 1003), 1u);
    EXPECT_EQ(text(panel(), 1003), localized("NO_RANKS_FRIENDS_IN_THIS_LEVEL"));
    // Rank and score of 0.
    EXPECT_EQ(text(panel(), 1005), "Rank: --");
    EXPECT_EQ(text(panel(), 1002), localized("TOURNAMENT_SCORE") + " --");
}

// A level the child has played, though nobody is on the service's list: it says so.
TEST_F(GameRankingLayerTest, AnEmptyWorldListNamesTheChildsOwnBestScore) {
    // Stored under 302, the level set in SetUp(). With no best score for the level, the plain "no
    // ranks" text is shown instead, as a later test checks.
    Game::setBestScore(302, 357);
    server->setReply("/api/leaderboard/", {200, "[]"});
    ASSERT_NE(open(), nullptr);
    ASSERT_TRUE(settle());
    EXPECT_EQ(screen->numberOfCellsInTableView(table()), 0);
    EXPECT_EQ(text(panel(), 1003), localized("NO_RANKS_YOUR_BEST") + " 357");
}

TEST_F(GameRankingLayerTest, AFailedListLeavesItsPictureThroughATabSwitch) {
    logInHost(profile());
    server->setReply("/api/leaderboard/", {500, ""});
    server->setReply("/api/ranking/", {404, ""});
    server->setReply("/api/friends_leaderboard/", {200, entries(3, 2000)});
    server->setReply("/api/friends_ranking/", {200, R"({"rank":1,"score":4})"});
    ASSERT_NE(open(), nullptr);
    advance(0.2);
    ASSERT_TRUE(settle());
    // "Loaded" means that the request has ended, not that it succeeded. If a failure left it
    // false, the tabs would stay locked and the switch below could not happen.
    EXPECT_TRUE(screen->isRankingLoaded());
    EXPECT_EQ(offlinePictures(), 1u);
    EXPECT_EQ(table()->visibleCellCount(), 0u);
    EXPECT_EQ(panel()->getChildByTag(1003), nullptr); // not "no ranks": the table was not reloaded
    // The placeholder own row.
    EXPECT_EQ(text(panel(), 1005), "--");
    EXPECT_EQ(labelAt(panel(), 1005)->getPosition(), Point(25, 58));
    EXPECT_EQ(text(panel(), 1001), "Ana");
    EXPECT_EQ(labelAt(panel(), 1001)->getColor(), (Rgb{199, 153, 58}));
    EXPECT_EQ(text(panel(), 1002), "--");

    touchTab(44535);
    EXPECT_EQ(Game::getSelectedTournamentRanking(), 1u);
    ASSERT_TRUE(settle());
    // The picture from the failed world list is still there, and still single, although the
    // friends list came back with three players.
    EXPECT_EQ(offlinePictures(), 1u);
    EXPECT_EQ(screen->entryCount(), 3u);
    EXPECT_EQ(text(panel(), 1005), "Rank: 1");
    EXPECT_EQ(childrenTagged(panel(), 1005), 1u); // never two own rows
}

TEST_F(GameRankingLayerTest, TabsWaitForTheListAndNeverActOnTheSelectedOne) {
    logInHost(profile());
    server->setReply("/api/leaderboard/", {200, entries(2)});
    server->setReply("/api/ranking/", {200, R"({"rank":1,"score":1})"});
    // Must come before open(), which sends the request. Holding the answer keeps the screen in its
    // loading state for as long as the test needs.
    server->holdNext("/api/leaderboard/");
    ASSERT_NE(open(), nullptr);
    advance(0.2);
    // Waits until the server really has the request, so that the tap below falls while the list is
    // outstanding.
    ASSERT_TRUE(stepUntil([&] { return server->heldCount() == 1; }));
    touchTab(44535);
    EXPECT_EQ(Game::getSelectedTournamentRanking(), 0u);
    // The node with tag 3466 is on the panel while a list is loading and goes when the answer is
    // in.
    EXPECT_NE(panel()->getChildByTag(3466), nullptr);
    server->releaseHeld();
    ASSERT_TRUE(settle());
    EXPECT_EQ(panel()->getChildByTag(3466), nullptr);
    // From here on, a request could only come from tapping the tab that is already selected.
    // settle() gives one the time to arrive before the log is checked.
    server->clearRequests();
    touchTab(34535);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(server->requests().empty());
    EXPECT_EQ(screen->entryCount(), 2u);
}

TEST_F(GameRankingLayerTest, WithoutASessionItOffersALoginAndTheFriendsTabAsksNothing) {
    server->setReply("/api/leaderboard/", {200, entries(2)});
    ASSERT_NE(open(), nullptr);
    // Without a session, this message and the login menu beside it take the place of the own row.
    EXPECT_EQ(text(panel(), 1100), localized("RANKING_NO_FACEBOOK"));
    EXPECT_EQ(labelAt(panel(), 1100)->getPosition(), Point(30, 50));
    EXPECT_FLOAT_EQ(labelAt(panel(), 1100)->getScale(), 0.45f);
    Node* loginMenu = panel()->getChildByTag(1101);
    ASSERT_NE(dynamic_cast<Menu*>(loginMenu), nullptr);
    EXPECT_EQ(loginMenu->getPosition(), Point(panel()->getContentSize().width - 55, 50));
    EXPECT_FLOAT_EQ(loginMenu->getChildren().at(0)->getScale(), 0.65f);
    advance(0.2);
    ASSERT_TRUE(settle());
    // One request, the list itself: without a player there is no own rank to ask for.
    EXPECT_EQ(server->requestsTo("/api/").size(), 1u);
    EXPECT_EQ(screen->entryCount(), 2u);

    server->clearRequests();
    touchTab(44535);
    // Checked before settle() on purpose: the friends tab is finished at once, as it has nothing
    // to request.
    EXPECT_TRUE(screen->isRankingLoaded());
    // This message shares tag 1003 with the empty-list text, and switching back to the world tab
    // has to remove it.
    EXPECT_EQ(text(panel(), 1003), localized("NO_CONNECTED_TO_FACEBOOK"));
    EXPECT_EQ(childrenTagged(panel(), 1100), 1u);
    EXPECT_EQ(childrenTagged(panel(), 1101), 1u);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(server->requests().empty());
    touchTab(34535); // at once: nothing to wait for
    EXPECT_EQ(Game::getSelectedTournamentRanking(), 0u);
    EXPECT_EQ(panel()->getChildByTag(1003), nullptr);
}

TEST_F(GameRankingLayerTest, ALoginFromHereWaitsForTheSavedUserThenReloadsOnce) {
    server->setReply("/api/leaderboard/", {200, entries(2)});
    server->setReply("/api/ranking/", {200, R"({"rank":2,"score":4999})"});
    server->setReply("/api/user", {204, ""});
    server->setReply("/api/scores", {200, "{}"});
    ScriptedFacebook::setProfile(profile());
    // Keeps the login unanswered until fire(), so that the loading screen can be seen in between.
    ScriptedFacebook::setAnswer("logIn", ScriptedFacebook::Answer::Hold);
    server->holdNext("/api/leaderboard/"); // the first list is still on its way at the reload
    ASSERT_NE(open(), nullptr);
    advance(0.2);
    ASSERT_TRUE(stepUntil([&] { return server->heldCount() == 1; }));

    audio->calls.clear();
    tapNode(panel()->getChildByTag(1101)->getChildren().at(0));
    EXPECT_EQ(effectsPlayed(), std::vector<std::string>{soundEffects[3]});
    EXPECT_NE(scene()->getChildByTag(52), nullptr);
    ASSERT_TRUE(ScriptedFacebook::fire("logIn", true));
    ScriptedFacebook::deliver();
    // The login alone does not reload the list. The screen first polls for the "isSavedUser"
    // setting, which shows that the service has taken the player.
    EXPECT_TRUE(screen->isScheduled("schedulerToRankings"));
    // The main menu's login button behind the screen now reads "log out".
    Node* login = stage->find({17, 18, 41, 42});
    ASSERT_NE(login, nullptr);
    ASSERT_NE(dynamic_cast<Label*>(login->getChildByTag(45837)), nullptr);
    EXPECT_EQ(dynamic_cast<Label*>(login->getChildByTag(45837))->getString(), localized("FACEBOOK_LOGOUT"));
    ASSERT_TRUE(stepUntil([] { return SettingsStore::instance().getBool("isSavedUser", false); }));
    // The setting is noticed at the scheduler's next turn, so a few frames must pass before the
    // wait is over and the loading screen gone.
    advance(0.05);
    EXPECT_FALSE(screen->isScheduled("schedulerToRankings"));
    EXPECT_EQ(scene()->getChildByTag(52), nullptr);
    // The reload is answered; then the first list comes back late.
    ASSERT_TRUE(stepUntil([&] { return screen->entryCount() == 2 && panel()->getChildByTag(1005); }));
    // Released only after the reload has filled the list, to make the older answer arrive last.
    // Were it appended, there would be 2 + 2 = 4 entries.
    server->releaseHeld();
    ASSERT_TRUE(settle());
    EXPECT_EQ(screen->entryCount(), 2u); // never two answers in one list
    EXPECT_EQ(text(panel(), 1005), "Rank: 2");
    EXPECT_EQ(panel()->getChildByTag(1100), nullptr);
    EXPECT_EQ(panel()->getChildByTag(1101), nullptr);
}

TEST_F(GameRankingLayerTest, TheEmptyListTextGoesWhenTheListAfterALoginHasPlayers) {
    server->setReply("/api/leaderboard/", {200, "[]"});
    server->setReply("/api/user", {204, ""});
    server->setReply("/api/scores", {200, "{}"});
    server->setReply("/api/ranking/", {200, R"({"rank":1,"score":5000})"});
    ScriptedFacebook::setProfile(profile());
    ASSERT_NE(open(), nullptr);
    ASSERT_TRUE(settle());
    // Called directly so that the empty-list text is certain to be up before the login; otherwise
    // its absence at the end would prove nothing.
    screen->numberOfCellsInTableView(table());
    ASSERT_EQ(text(panel(), 1003), localized("NO_RANKS_IN_THIS_LEVEL"));

    // Changed after the first list has settled, so the new player can only come from the reload
    // that follows the login.
    server->setReply("/api/leaderboard/", {200, entries(1)});
    screen->loginFacebook();
    ASSERT_TRUE(stepUntil([] { return SettingsStore::instance().getBool("isSavedUser", false); }));
    advance(0.05);
    ASSERT_TRUE(stepUntil([&] { return screen->entryCount() == 1; }));
    ASSERT_TRUE(settle());
    EXPECT_EQ(screen->numberOfCellsInTableView(table()), 1);
    EXPECT_EQ(childrenTagged(panel(), 1003), 0u);
}

TEST_F(GameRankingLayerTest, ARefusedLoginLeavesTheNoSessionMessageAndKeepsWaiting) {
    server->setReply("/api/leaderboard/", {200, entries(2)});
    // The host accepts the login but the service refuses the player, so "isSavedUser" is not set
    // and the wait has nothing to end it.
    server->setReply("/api/user", {500, ""});
    ScriptedFacebook::setProfile(profile());
    ASSERT_NE(open(), nullptr);
    ASSERT_TRUE(settle());
    screen->loginFacebook();
    ASSERT_TRUE(settle());
    EXPECT_TRUE(screen->isScheduled("schedulerToRankings"));
    // A further second shows that the wait does not run out soon after the failure.
    advance(1.0);
    EXPECT_TRUE(screen->isScheduled("schedulerToRankings"));
    EXPECT_EQ(childrenTagged(panel(), 1100), 1u);
    EXPECT_EQ(childrenTagged(panel(), 1101), 1u);
    // The loading screen has to go although the wait goes on, or the player would be stuck behind
    // it.
    EXPECT_EQ(scene()->getChildByTag(52), nullptr);
    // No own rank is requested, since the reload that would ask for it has not happened.
    EXPECT_TRUE(server->requestsTo("/api/ranking/").empty());
}

// The host's list of invitable friends reaching the main screen starts the same wait.
TEST_F(GameRankingLayerTest, TheInvitableFriendsCallbackOnTheMainScreenStartsTheWait) {
    server->setReply("/api/leaderboard/", {200, "[]"});
    ASSERT_NE(open(), nullptr);
    // Makes sure that opening the screen does not start the wait, so the check after the callback
    // shows what the callback did.
    EXPECT_FALSE(screen->isScheduled("schedulerToRankings"));
    GameStaticMethods::updateInvitableFriendsTable();
    EXPECT_TRUE(screen->isScheduled("schedulerToRankings"));
}

} // namespace
