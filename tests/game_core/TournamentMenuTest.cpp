// The tournament menu's two levels on the main screen.
#include "CoreFixture.h"

#include "engine/ui/Menu.h"
#include "game/core/Game.h"
#include "game/menus/MainScreenLayer.h"
#include "game/play/TournamentBoardLayer.h"

#include <functional>

using namespace engine;
using coretest::CoreFixture;

namespace {

// Walks the tournament part of the main screen, where a difficulty menu (45, back button in 47)
// leads to a time menu (46, ranking icons and back button in 48). Tests open the screen at a
// chosen origin, touch items or call handlers, and advance the stage to check when menus fade and
// become enabled. The two choices combine into one level number, the time in seconds plus the
// difficulty, so both must be stored before the level is read.
class TournamentMenuTest : public CoreFixture {
protected:
    // It returns void because ASSERT_NE needs that, and a failed assertion ends only this helper,
    // not the calling test.
    void open(int origin) {
        ms = MainScreenLayer::create(origin);
        ASSERT_NE(ms, nullptr);
        Game::setGameLayer(ms, 0, 18);
    }
    Menu* menu(int tag) const { return dynamic_cast<Menu*>(ms->getChildByTag(tag)); }
    Node* item(int menuTag, int index) const { return menu(menuTag)->getChildren().at(std::size_t(index)); }
    float h() const { return Game::getWinSize().height; }

    MainScreenLayer* ms = nullptr;
};

TEST_F(TournamentMenuTest, LayoutOfBothLevels) {
    // Origin 16 opens directly on the time level, yet the menus of both levels already exist and
    // can be measured.
    open(16);
    for (int tag : {45, 46}) {
        EXPECT_EQ(menu(tag)->getPosition(), Point(320, h() / 2 - 100));
        ASSERT_EQ(menu(tag)->getChildrenCount(), 3u);
        // 3 x 100 - 20 = 280 high, centred.
        EXPECT_FLOAT_EQ(item(tag, 0)->getPosition().y, 90);
        EXPECT_FLOAT_EQ(item(tag, 2)->getPosition().y, -90);
    }
    // One ranking icon for each of the three times, then the back button at index 3.
    ASSERT_EQ(menu(48)->getChildrenCount(), 4u);
    for (int k = 0; k < 3; ++k) {
        const float buttonY = item(46, k)->getPosition().y;
        // Each icon hangs 100 / 1.35, about 74.07, below its time button: for the first one 90 -
        // 74.07 = 15.93.
        EXPECT_EQ(item(48, k)->getPosition(), Point(320 - 75, float(buttonY - 100 / 1.35)));
    }
    EXPECT_EQ(item(48, 3)->getPosition(), Point(320 - 50, 40 - h() / 2));
    EXPECT_EQ(item(47, 0)->getPosition(), Point(320 - 50, 40 - h() / 2));
    EXPECT_EQ(ms->getChildByTag(27)->getPosition(), Point(320, h() / 2 + 150));
}

TEST_F(TournamentMenuTest, HardThenThreeMinutesStartsLevel183) {
    open(13);
    touchNode(item(41, 1));
    // The two steps, 0.85 s and then 0.1 s, bracket the moment of enabling, so a menu that opens
    // too early fails as well as one that opens too late.
    stage->advance(0.85);
    EXPECT_FALSE(menu(45)->isEnabled());
    stage->advance(0.1); // 0.95 s: enabled from 0.9 s
    EXPECT_TRUE(menu(45)->isEnabled());
    EXPECT_TRUE(menu(47)->isEnabled());
    EXPECT_EQ(ms->getChildByTag(27)->getPosition(), Point(320, h() / 2 + 150)); // the title stays

    touchNode(item(45, 1));
    // Normal, Hard and Insane are stored as 2, 3 and 4, so the middle button gives 3.
    EXPECT_EQ(Game::getTournamentDifficulty(), 3u);
    EXPECT_FALSE(menu(45)->isEnabled());
    stage->advance(1.05);
    EXPECT_FALSE(menu(46)->isEnabled());
    stage->advance(0.1); // 1.15 s: enabled from 1.1 s
    EXPECT_TRUE(menu(46)->isEnabled());
    EXPECT_TRUE(menu(48)->isEnabled());

    clearAudio();
    touchNode(item(46, 1));
    EXPECT_TRUE(effectsPlayed().empty()); // the time buttons play nothing
    EXPECT_EQ(Game::getTournamentTime(), 180.0f);
    // 180 seconds plus difficulty 3 gives 183.
    EXPECT_EQ(Game::getLevel(), 183u);
    // The touch itself only brings up the loading screen; the board replaces the main screen
    // during the next 0.1 s.
    ASSERT_NE(loadingScreen(), nullptr);
    EXPECT_EQ(screen(21), nullptr);
    stage->advance(0.1);
    EXPECT_NE(dynamic_cast<TournamentBoardLayer*>(screen(21)), nullptr);
    EXPECT_EQ(screen(18), nullptr);
    EXPECT_EQ(loadingScreen(), nullptr);
    const std::vector<std::string> music = musicCalls();
    ASSERT_FALSE(music.empty());
    // Either of two tracks may be picked, and only the last music call counts, so earlier calls do
    // not matter.
    EXPECT_TRUE(music.back() == "playMusic music/game-01.mp3 loop=1" ||
                music.back() == "playMusic music/game-02.mp3 loop=1")
        << music.back();
}

TEST_F(TournamentMenuTest, EachButtonStoresItsChoice) {
    struct Case {
        void (MainScreenLayer::*difficulty)();
        void (MainScreenLayer::*time)();
        unsigned level;
    };
    // Each of the six time handlers appears once. The Rank handlers must store the same times as
    // the plain ones: Insane with 5 minutes is 300 + 4 = 304 through the icon.
    const Case cases[] = {
        {&MainScreenLayer::selectedTournamentNormal, &MainScreenLayer::selectedTournament2Minutes, 122},
        {&MainScreenLayer::selectedTournamentHard, &MainScreenLayer::selectedTournament5Minutes, 303},
        {&MainScreenLayer::selectedTournamentInsane, &MainScreenLayer::selectedTournament3Minutes, 184},
        {&MainScreenLayer::selectedTournamentInsane, &MainScreenLayer::selectedTournament5MinutesRank, 304},
        {&MainScreenLayer::selectedTournamentNormal, &MainScreenLayer::selectedTournament3MinutesRank, 182},
        {&MainScreenLayer::selectedTournamentHard, &MainScreenLayer::selectedTournament2MinutesRank, 123},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        TearDown();
        SetUp();
        open(13);
        // The handlers are called directly, so no time has to pass for menus to become enabled
        // between the two choices.
        std::invoke(c.difficulty, ms);
        std::invoke(c.time, ms);
        EXPECT_EQ(Game::getLevel(), c.level);
    }
}

TEST_F(TournamentMenuTest, BackButtonsLeadFromTheTimeLevelToTheMainMenu) {
    open(16);
    EXPECT_EQ(menu(41)->getOpacity(), 0);
    clearAudio();
    touchNode(item(48, 3));
    EXPECT_EQ(effectsPlayed(), std::vector<std::string>{"effects/select.ogg"});
    EXPECT_FALSE(menu(46)->isEnabled());
    EXPECT_FALSE(menu(48)->isEnabled());

    // Time items fade out first (2, 3, 5 minutes, icons, back), then the difficulty items fade in.
    stage->advance(0.15);
    // The fades are staggered: at 0.15 s the first time item is already fading while the second is
    // still fully opaque.
    EXPECT_LT(item(46, 0)->getOpacity(), 255);
    EXPECT_EQ(item(46, 1)->getOpacity(), 255);
    stage->advance(0.6); // 0.75 s: the last time item has begun, no difficulty item yet
    EXPECT_LT(item(48, 3)->getOpacity(), 255);
    EXPECT_EQ(item(45, 0)->getOpacity(), 0);
    stage->advance(0.1); // 0.85 s
    EXPECT_GT(item(45, 0)->getOpacity(), 0);
    EXPECT_EQ(item(47, 0)->getOpacity(), 0);
    stage->advance(0.2); // 1.05 s
    // 1.05 s and 1.15 s bracket the enabling of the difficulty level at 1.1 s, counted from the
    // touch.
    EXPECT_FALSE(menu(45)->isEnabled());
    stage->advance(0.1); // 1.15 s
    EXPECT_TRUE(menu(45)->isEnabled());
    EXPECT_TRUE(menu(47)->isEnabled());
    // At 1.65 s in total both fades are over: the time items are gone and the back button is fully
    // visible.
    stage->advance(0.5);
    EXPECT_EQ(item(46, 0)->getOpacity(), 0);
    EXPECT_EQ(item(47, 0)->getOpacity(), 255);

    touchNode(item(47, 0));
    EXPECT_FALSE(menu(45)->isEnabled());
    // The count starts again with the touch on the second back button, and again 1.1 s lies
    // between the two checks.
    stage->advance(1.05);
    EXPECT_FALSE(menu(41)->isEnabled());
    stage->advance(0.1); // enabled from 1.1 s
    EXPECT_TRUE(menu(41)->isEnabled());
    EXPECT_TRUE(menu(43)->isEnabled());
    EXPECT_EQ(menu(41)->getOpacity(), 255);
    EXPECT_EQ(item(45, 2)->getOpacity(), 0);
}

TEST_F(TournamentMenuTest, RankingIconStoresTheTime) {
    open(16);
    // The difficulty is set after the screen was opened, so the level must follow the current
    // value: 300 + 4 = 304 for the third icon.
    Game::setTournamentDifficulty(4);
    clearAudio();
    touchNode(item(48, 2));
    EXPECT_EQ(Game::getLevel(), 304u);
    EXPECT_EQ(effectsPlayed(), std::vector<std::string>{"effects/select.ogg"});
    // Unlike a time button, an icon plays a sound and starts no game.
    EXPECT_EQ(loadingScreen(), nullptr);
}

} // namespace
