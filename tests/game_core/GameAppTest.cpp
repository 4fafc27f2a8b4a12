// Launch, background and foreground handlers, and the splash screen.
#include "CoreFixture.h"

#include "engine/app/Director.h"
#include "engine/platform/Files.h"
#include "engine/platform/SettingsStore.h"
#include "engine/scene/Label.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Scene.h"
#include "game/core/Game.h"
#include "game/core/GameApp.h"
#include "game/menus/MainScreenLayer.h"
#include "game/menus/SplashLayer.h"
#include "game/play/BoardLayer.h"
#include "game/play/TournamentBoardLayer.h"

#include <functional>

using namespace engine;
using coretest::CoreFixture;

namespace {

// Calls the launch, background, foreground and terminate handlers of GameApp directly and checks
// what they leave behind in the Director, the running scene, the recorded audio calls and the
// settings store. CoreFixture supplies the stage, and a test installs the screen it needs with
// Game::setGameLayer before it fires a handler. Game and Director hold shared state, so a value
// set through Game is what the handlers see and write. Tests that wait for a screen change or a
// pause menu step the stage themselves.
class GameAppTest : public CoreFixture {
protected:
    // A null board, a board with no child tagged 50 and a hidden menu all count as not showing, so
    // the check also works before any menu has been built.
    bool pauseMenuShowing(Node* board) {
        Node* layer = board ? board->getChildByTag(50) : nullptr;
        return layer && layer->isVisible();
    }
    GameApp app;
};

TEST_F(GameAppTest, LaunchBuildsTheHolderWithTheSplash) {
    EXPECT_TRUE(app.applicationDidFinishLaunching());
    stage->stepFrames(1); // the new first scene takes over
    Director* d = Director::instance();
    EXPECT_DOUBLE_EQ(d->getFrameInterval(), 1.0 / 60);
    EXPECT_EQ(d->getContentScaleFactor(), 1.0f);
    EXPECT_EQ(Files::instance().getSearchPaths(), std::vector<std::string>{"iphonehd"});
    Scene* scene = d->getRunningScene();
    ASSERT_NE(scene, nullptr);
    // The scene holds just the holder, and the holder just the splash. The counts are asserted
    // because a stray extra child would not show up in the lookups by tag.
    ASSERT_EQ(scene->getChildrenCount(), 1u);
    Node* h = scene->getChildByTag(17);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->getLocalZOrder(), 0);
    ASSERT_EQ(h->getChildrenCount(), 1u);
    EXPECT_NE(dynamic_cast<SplashLayer*>(h->getChildByTag(22)), nullptr);
}

TEST_F(GameAppTest, DesignWidthStaysAtAnyAspectRatio) {
    // The reset has to come first. A plain assignment would build the new stage before destroying
    // the old one, and the old one's end would then reset the director under the new stage.
    stage.reset(); // the old stage's end resets the director
    stage = std::make_unique<testkit::Stage>(testkit::Stage::Options{Size(750, 1334), true});
    app.applicationDidFinishLaunching();
    const Size win = Game::getWinSize();
    EXPECT_EQ(win.width, 640);
    // The width is pinned at 640, so the scale is 750 / 640 = 1.171875 and the height becomes 1334
    // / 1.171875, about 1138.35.
    EXPECT_NEAR(win.height, 1334 / (750.0 / 640), 0.01);
}

TEST_F(GameAppTest, SplashShowsVersionThenTheMainScreenAfterThreeSeconds) {
    Game::setGameLayer(SplashLayer::create(), 0, 22);
    Node* splash = screen(22);
    ASSERT_NE(splash, nullptr);
    Label* version = nullptr;
    for (Node* child : splash->getChildren())
        if (auto* l = dynamic_cast<Label*>(child)) version = l;
    ASSERT_NE(version, nullptr);
    // Without a host both bridge texts are empty.
    EXPECT_EQ(version->getString(), " ()");
    EXPECT_EQ(version->getAnchorPoint(), Point(1, 0));
    // With the anchor at the lower right corner, x = 630 ends the text 10 units before the right
    // edge of the 640 wide design.
    EXPECT_EQ(version->getPosition(), Point(630, 0));
    EXPECT_FLOAT_EQ(version->getScale(), 0.5f);
    EXPECT_EQ(version->getHorizontalAlignment(), TextHAlignment::Right);
    EXPECT_TRUE(version->isShadowEnabled());

    // The two steps bracket the three seconds, at 2.95 and 3.05, so the test does not depend on
    // which exact frame makes the switch.
    stage->advance(2.95);
    EXPECT_NE(screen(22), nullptr);
    EXPECT_EQ(screen(18), nullptr);
    stage->advance(0.1);
    EXPECT_EQ(screen(22), nullptr);
    EXPECT_NE(dynamic_cast<MainScreenLayer*>(screen(18)), nullptr);
    EXPECT_EQ(holder()->getChildrenCount(), 1u);
}

TEST_F(GameAppTest, BackgroundOnANonBoardScreenOnlyPausesSound) {
    Game::setGameLayer(MainScreenLayer::create(13), 0, 18);
    // Drops what installing the screen recorded, because the handler's calls are compared below as
    // a complete list, in order.
    clearAudio();
    app.applicationDidEnterBackground();
    EXPECT_FALSE(Director::instance()->isPaused());
    // Stopped animation and a paused director are separate states: here the loop stops while
    // neither the director nor the game counts as paused.
    EXPECT_FALSE(Director::instance()->isAnimating());
    EXPECT_FALSE(Game::isGamePaused());
    EXPECT_EQ(audio->calls, (std::vector<std::string>{"pauseAllEffects", "pauseMusic"}));

    clearAudio();
    app.applicationWillEnterForeground();
    EXPECT_TRUE(Director::instance()->isAnimating());
    EXPECT_FALSE(Director::instance()->isPaused());
    EXPECT_EQ(audio->calls, (std::vector<std::string>{"resumeAllEffects", "resumeMusic"}));
}

TEST_F(GameAppTest, BackgroundWritesTheSixSettings) {
    // Creates the game first, so that loading from the store is over before the setters run and
    // cannot replace their values.
    Game::instance();
    Game::setIsSoundEnabled(false);
    Game::setIsMusicEnabled(0, false, true);
    Game::setDifficulty(4);
    Game::setTournamentDifficulty(3);
    Game::setTournamentTime(180);
    Game::setSelectedTournamentRanking(1);
    app.applicationDidEnterBackground();
    // Durable at once: a second connection to the file sees them.
    SettingsStore other(SettingsStore::instance().path());
    // The fallback is the opposite of the expected value, so a key that was never written reads as
    // true and fails the check.
    EXPECT_FALSE(other.getBool("music", true));
    EXPECT_FALSE(other.getBool("sound", true));
    EXPECT_EQ(other.getInt("difficulty"), 4);
    EXPECT_EQ(other.getInt("tournamentDifficulty"), 3);
    EXPECT_EQ(other.getFloat("tournamentTime"), 180.0f);
    EXPECT_EQ(other.getFloat("selectedRanking"), 1.0f);
}

TEST_F(GameAppTest, TerminateWritesTheSettingsAndKeepsTheGame) {
    Game::instance();
    Game::setIsMusicEnabled(0, false, true);
    Game::setDifficulty(3);
    app.applicationWillTerminate();
    SettingsStore other(SettingsStore::instance().path());
    EXPECT_FALSE(other.getBool("music", true));
    EXPECT_EQ(other.getInt("difficulty"), 3);
    EXPECT_NE(Game::inst, nullptr); // a page's loop may still draw its last frame
}

TEST_F(GameAppTest, BackgroundOnABoardPausesItUntilResume) {
    struct Case {
        const char* name;
        std::function<Node*()> make;
    };
    const Case cases[] = {
        {"family board", [] { return static_cast<Node*>(BoardLayer::create()); }},
        {"tournament board", [] { return static_cast<Node*>(TournamentBoardLayer::create()); }}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The test framework runs SetUp and TearDown once per test, not once per case. Without
        // this the second board would start with the director still paused by the first.
        TearDown();
        SetUp();
        Game::setTournamentTime(120);
        Node* board = c.make();
        ASSERT_NE(board, nullptr);
        Game::setGameLayer(board, 0, 21);
        stage->advance(0.5);
        // Shows that the menu is closed during play, so the later check can credit the background
        // handler with opening it.
        EXPECT_FALSE(pauseMenuShowing(board));

        app.applicationDidEnterBackground();
        EXPECT_TRUE(Director::instance()->isPaused());
        EXPECT_TRUE(Game::isGamePaused());
        EXPECT_TRUE(pauseMenuShowing(board));
        EXPECT_FALSE(Director::instance()->isAnimating());

        // Again while the pause menu shows: no change.
        app.applicationDidEnterBackground();
        // A second background event must not act as a toggle that closes the menu or resumes the
        // game.
        EXPECT_TRUE(pauseMenuShowing(board));
        EXPECT_TRUE(Game::isGamePaused());

        app.applicationWillEnterForeground();
        stage->advance(1);
        // Coming back restarts the frame loop only. The pause and its menu outlast a full second
        // of frames, so play does not go on by itself.
        EXPECT_TRUE(Director::instance()->isAnimating());
        EXPECT_TRUE(Director::instance()->isPaused());
        EXPECT_TRUE(Game::isGamePaused());
        EXPECT_TRUE(pauseMenuShowing(board));
    }
}

TEST_F(GameAppTest, BackgroundAfterTheEndShowsNoPauseMenu) {
    Node* board = BoardLayer::create();
    ASSERT_NE(board, nullptr);
    Game::setGameLayer(board, 0, 21);
    // The finished flag is what keeps the handler from pausing this board; the frame loop is
    // stopped all the same.
    Game::setFinished(true);
    app.applicationDidEnterBackground();
    EXPECT_FALSE(Director::instance()->isPaused());
    EXPECT_FALSE(Game::isGamePaused());
    EXPECT_FALSE(pauseMenuShowing(board));
    EXPECT_FALSE(Director::instance()->isAnimating());
}

} // namespace
