// The pause menu of both boards: markers, the switch table, pausing and the buttons.
#include "PlayFixture.h"

#include "engine/app/Director.h"
#include "engine/scene/Layer.h"
#include "engine/ui/FocusManager.h"
#include "game/core/Game.h"
#include "game/play/BoardLayer.h"
#include "game/play/Card.h"
#include "game/play/PauseMenu.h"
#include "game/play/TournamentBoardLayer.h"

#include <functional>

using namespace engine;
using playtest::PlayFixture;

namespace {

// The family board's part in the typed tests: its class, how it is made and the values that differ
// from the tournament board. The difficulty must be set before create, so that the board is built
// with it.
struct FamilyBoard {
    using Board = BoardLayer;
    static constexpr std::uint8_t kDimAlpha = 175;
    static constexpr int kExitCode = 14;
    static Board* make() {
        Game::setDifficulty(2);
        return BoardLayer::create();
    }
};

// The same set of names for the tournament board, so one test body fits both. This board needs a
// time limit as well as a difficulty, and both are set before it is created.
struct TournamentBoard {
    using Board = TournamentBoardLayer;
    static constexpr std::uint8_t kDimAlpha = 100;
    static constexpr int kExitCode = 16;
    static Board* make() {
        Game::setTournamentDifficulty(2);
        Game::setTournamentTime(120);
        return TournamentBoardLayer::create();
    }
};

template <class Kind> class PauseMenuTest : public PlayFixture {
protected:
    using Board = typename Kind::Board;
    // The settings and the track come before the board, and the audio record is cleared last. The
    // track is requested even when music is off, because the test that switches music on expects
    // this very track to start.
    Board* install(bool music, bool sound) {
        storeSettings(music, sound, 2, 2, 120);
        Game::playBackGroundMusic(2, true); // the board's track
        Board* board = Kind::make();
        Game::setGameLayer(board, 0, 21);
        clearAudio();
        return board;
    }
    Node* item(Board* board, int tag) {
        Node* menu = PauseMenu::optionsMenu(board);
        return menu ? menu->getChildByTag(tag) : nullptr;
    }
    // A missing menu or item counts as not marked, so a broken layout fails a check instead of
    // crashing the test.
    bool marked(Board* board, int tag) {
        Node* it = item(board, tag);
        return it && it->getChildByTag(PauseMenu::kMarkerTag) != nullptr;
    }
    // Two on/off pairs, so a correct menu has exactly 2 markers; 3 would mean that an old one
    // stayed behind after a switch.
    int markers(Board* board) {
        int n = 0;
        for (int tag : {2002, 2003, 2004, 2005})
            n += marked(board, tag);
        return n;
    }
};

using Kinds = ::testing::Types<FamilyBoard, TournamentBoard>;
TYPED_TEST_SUITE(PauseMenuTest, Kinds);

TYPED_TEST(PauseMenuTest, BuiltHiddenWithItsLayout) {
    // The base class depends on the type parameter, so inherited members have to be reached
    // through this-> throughout the typed tests.
    auto* board = this->install(true, true);
    Node* layer = board->getChildByTag(PauseMenu::kLayerTag);
    ASSERT_NE(layer, nullptr);
    EXPECT_FALSE(layer->isVisible());
    EXPECT_EQ(layer->getLocalZOrder(), 3);
    // The first child is drawn first, so the dimming layer lies beneath the frame.
    auto* dim = dynamic_cast<ColorLayer*>(layer->getChildren().front());
    ASSERT_NE(dim, nullptr);
    EXPECT_EQ(dim->getOpacity(), TypeParam::kDimAlpha);
    Node* frame = layer->getChildByTag(PauseMenu::kFrameTag);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->getContentSize(), Size(500, 600));
    EXPECT_EQ(frame->getPosition(), Point(320, 568));

    // The "on" items (2004 and 2002) hang from their left edge and the "off" items (2005 and 2003)
    // from their right edge, so the width of a text does not move the outer sides.
    struct Expect {
        int tag;
        Point position;
        Point anchor;
    };
    for (const Expect& e : {Expect{2004, {100, 375}, {0, 0.5f}}, Expect{2005, {400, 375}, {1, 0.5f}},
                            Expect{2002, {100, 225}, {0, 0.5f}}, Expect{2003, {400, 225}, {1, 0.5f}}}) {
        SCOPED_TRACE(e.tag);
        Node* it = this->item(board, e.tag);
        ASSERT_NE(it, nullptr);
        EXPECT_EQ(it->getPosition(), e.position);
        EXPECT_EQ(it->getAnchorPoint(), e.anchor);
    }
    // Four switches and three buttons. The tests below reach the buttons by position: 4 is resume,
    // 5 is restart and 6 is back. A new item put in before them would shift those numbers.
    EXPECT_EQ(PauseMenu::optionsMenu(board)->getChildrenCount(), 7u);
}

TYPED_TEST(PauseMenuTest, MarkersShowTheSettingsInForce) {
    struct Case {
        bool music, sound;
        int musicItem, soundItem;
    };
    for (const Case& c : {Case{true, true, 2004, 2002}, Case{false, true, 2005, 2002},
                          Case{true, false, 2004, 2003}, Case{false, false, 2005, 2003}}) {
        SCOPED_TRACE(::testing::Message() << "music " << c.music << " sound " << c.sound);
        // A board marks the settings in force when it is built, so each case starts again from a
        // fresh fixture.
        this->TearDown();
        this->SetUp();
        auto* board = this->install(c.music, c.sound);
        EXPECT_TRUE(this->marked(board, c.musicItem));
        EXPECT_TRUE(this->marked(board, c.soundItem));
        EXPECT_EQ(this->markers(board), 2);
        Node* marker = this->item(board, c.musicItem)->getChildByTag(PauseMenu::kMarkerTag);
        ASSERT_NE(marker, nullptr);
        Size itemSize = this->item(board, c.musicItem)->getContentSize();
        // The marker's position is in the item's own coordinates, so half the item's size is its
        // centre.
        EXPECT_EQ(marker->getPosition(), Point(itemSize.width / 2, itemSize.height / 2));
        EXPECT_FLOAT_EQ(marker->getScale(), 0.75f);
    }
}

TYPED_TEST(PauseMenuTest, SwitchTable) {
    using Board = typename TypeParam::Board;
    struct Case {
        const char* name;
        // Points to a member of whichever board class is under test, so both must offer the four
        // switches under the same names.
        void (Board::*op)();
        bool music, sound; // before
        // False for the "again" rows, where the setting already has the wanted value and nothing
        // may sound or restart.
        bool acts;
        bool musicAfter, soundAfter;
        int buttonSounds;
        int markedMusic, markedSound;
        const char* musicCall; // expected first music call, or "" for none
    };
    const std::vector<Case> cases = {
        {"music off", &Board::setMusicOff, true, true, true, false, true, 1, 2005, 2002, "stopMusic"},
        {"music off again", &Board::setMusicOff, false, true, false, false, true, 0, 2005, 2002, ""},
        {"music on", &Board::setMusicOn, false, true, true, true, true, 1, 2004, 2002, "playMusic"},
        {"music on again", &Board::setMusicOn, true, true, false, true, true, 0, 2004, 2002, ""},
        {"sound off", &Board::setSoundOff, true, true, true, true, false, 0, 2004, 2003, ""},
        {"sound off again", &Board::setSoundOff, true, false, false, true, false, 0, 2004, 2003, ""},
        {"sound on", &Board::setSoundOn, true, false, true, true, true, 1, 2004, 2002, ""},
        {"sound on again", &Board::setSoundOn, true, true, false, true, true, 0, 2004, 2002, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        this->TearDown();
        this->SetUp();
        auto* board = this->install(c.music, c.sound);
        // The switches are used from the pause menu, so the game is paused first. Pausing plays
        // the select sound, which is why the record is cleared afterwards.
        board->pauseGame();
        this->clearAudio();
        (board->*c.op)();
        EXPECT_EQ(Game::isMusicEnabled(), c.musicAfter);
        EXPECT_EQ(Game::isSoundEnabled(), c.soundAfter);
        EXPECT_EQ(this->countEffect("effects/button.ogg"), c.buttonSounds);
        // Along with the count above, this rules out any effect besides the button sound.
        EXPECT_EQ(int(this->effectsPlayed().size()), c.buttonSounds) << "no other sound";
        EXPECT_TRUE(this->marked(board, c.markedMusic));
        EXPECT_TRUE(this->marked(board, c.markedSound));
        EXPECT_EQ(this->markers(board), 2);
        auto music = this->musicCalls();
        if (std::string(c.musicCall).empty()) {
            EXPECT_TRUE(music.empty()) << music.front();
        } else {
            ASSERT_FALSE(music.empty());
            // True only when the recorded call starts with the expected name; the arguments after
            // it do not matter here.
            EXPECT_EQ(music.front().rfind(c.musicCall, 0), 0u) << music.front();
        }
        // Only the row that switches music on from off starts a track, so only there is the call
        // examined further.
        if (c.op == &Board::setMusicOn && c.acts) {
            // The remembered track starts again at once, looping, though the game stays paused.
            EXPECT_NE(music.front().find("music/game-02.mp3"), std::string::npos) << music.front();
            EXPECT_NE(music.front().find("loop=1"), std::string::npos) << music.front();
            EXPECT_TRUE(Game::isGamePaused());
        }
    }
}

TYPED_TEST(PauseMenuTest, PausingStopsTheClockAndTheCardsUntilResume) {
    auto* board = this->install(true, true);
    this->advance(1.5f);
    // Label 49 shows the clock. Its text is kept so that it can be compared during the pause and
    // after it.
    const std::string before = this->labelText(board, 49);

    // The real pause button, bottom right.
    Node* pauseMenu = board->getChildByTag(26);
    this->tapNode(pauseMenu->getChildren().front());
    EXPECT_EQ(this->countEffect("effects/select.ogg"), 1);
    EXPECT_TRUE(Director::instance()->isPaused());
    EXPECT_TRUE(Game::isGamePaused());
    EXPECT_TRUE(board->getChildByTag(PauseMenu::kLayerTag)->isVisible());

    // Five seconds would change the clock several times over if it were still running.
    this->advance(5.0f);
    EXPECT_EQ(this->labelText(board, 49), before);
    Card* card = board->getCard(0, 0);
    this->tap(card->getPosition());
    EXPECT_EQ(card->getNumberOfClicks(), 0) << "cards ignore touches while paused";

    // The resume button of the menu.
    Node* resume = PauseMenu::optionsMenu(board)->getChildren()[4];
    this->tapNode(resume);
    // The record has not been cleared since the pause button was tapped, so the two sounds are one
    // for pausing and one for resuming.
    EXPECT_EQ(this->countEffect("effects/select.ogg"), 2);
    EXPECT_FALSE(Director::instance()->isPaused());
    EXPECT_FALSE(Game::isGamePaused());
    EXPECT_FALSE(board->getChildByTag(PauseMenu::kLayerTag)->isVisible());
    this->advance(1.0f);
    EXPECT_NE(this->labelText(board, 49), before) << "the clock goes on";
    this->tap(card->getPosition());
    EXPECT_EQ(card->getNumberOfClicks(), 1);
}

TYPED_TEST(PauseMenuTest, KeysTurnCardsAndBackPausesAndResumes) {
    auto* board = this->install(true, true);
    this->advance(1.5f);
    FocusManager& focus = Director::instance()->focus();
    // One frame passes after each key, so that the board and the focus ring have caught up before
    // the next check.
    auto key = [&](NavKey k) {
        focus.handleKey(k);
        this->advance(1.0f / 60);
    };
    // With nothing chosen yet, the first arrow key only brings the ring up; it does not move on
    // from a card.
    key(NavKey::Down);
    auto* first = dynamic_cast<Card*>(focus.getFocused());
    ASSERT_NE(first, nullptr) << "the ring starts on a card";
    Point topLeft = first->getPosition();
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            if (Card* other = board->getCard(c, r)) {
                const Point p = other->getPosition();
                EXPECT_TRUE(p.y < topLeft.y || (p.y == topLeft.y && p.x >= topLeft.x)) << "on the first card";
            }
    key(NavKey::Right);
    Card* second = dynamic_cast<Card*>(focus.getFocused());
    ASSERT_NE(second, nullptr);
    EXPECT_GT(second->getPosition().x, topLeft.x);
    key(NavKey::Press);
    EXPECT_EQ(second->getNumberOfClicks(), 1) << "Enter turns the card under the ring";
    EXPECT_EQ(first->getNumberOfClicks(), 0);

    key(NavKey::Back);
    EXPECT_TRUE(Game::isGamePaused()) << "Back on a board pauses it";
    EXPECT_TRUE(board->getChildByTag(PauseMenu::kLayerTag)->isVisible());
    // Checked over the whole list of targets, since a card left in it could be reached with a
    // later arrow key even if the ring is elsewhere now.
    for (const FocusManager::Target& t : focus.targets())
        EXPECT_EQ(dynamic_cast<Card*>(t.node), nullptr) << "no card behind the pause menu is a target";
    Node* ring = focus.getFocused();
    bool inPause = false;
    // Climbs from the focused node to the root, because the ring sits on an item deep inside the
    // pause layer and not on the layer itself.
    for (Node* n = ring; n; n = n->getParent())
        inPause = inPause || n == board->getChildByTag(PauseMenu::kLayerTag);
    EXPECT_TRUE(inPause) << "the ring went into the pause menu";
    key(NavKey::Back);
    EXPECT_FALSE(Game::isGamePaused()) << "Back in the pause menu resumes";
    EXPECT_EQ(focus.getFocused(), second) << "the ring is back on its card";
}

TYPED_TEST(PauseMenuTest, RestartDealsAFreshBoardOfTheSameKindWithoutASound) {
    auto* board = this->install(true, true);
    // The name tells the old board from the new one. Comparing pointers would not do, since a new
    // board could be given the old one's address.
    board->setName("old");
    board->pauseGame();
    this->clearAudio();
    Node* restart = PauseMenu::optionsMenu(board)->getChildren()[5];
    this->tapNode(restart);
    auto* fresh = dynamic_cast<typename TypeParam::Board*>(this->currentScreen(21));
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->getName(), "");
    EXPECT_EQ(this->holder()->getChildrenCount(), 1u);
    // The pause must be lifted along with the restart, or the fresh board would stand still from
    // the start.
    EXPECT_FALSE(Director::instance()->isPaused());
    EXPECT_FALSE(Game::isGamePaused());
    EXPECT_TRUE(this->effectsPlayed().empty());
}

TYPED_TEST(PauseMenuTest, BackGoesToTheMainScreenWithTheSelectSound) {
    auto* board = this->install(true, true);
    board->pauseGame();
    this->clearAudio();
    Node* back = PauseMenu::optionsMenu(board)->getChildren()[6];
    this->tapNode(back);
    EXPECT_FALSE(Director::instance()->isPaused());
    EXPECT_EQ(this->currentScreen(21), nullptr);
    EXPECT_NE(this->currentScreen(18), nullptr);
    // One child left means that the board has really gone and is not lying beneath the main
    // screen.
    EXPECT_EQ(this->holder()->getChildrenCount(), 1u);
    ASSERT_FALSE(this->effectsPlayed().empty());
    // Only the first effect is checked, so the main screen may add sounds of its own after it.
    EXPECT_EQ(this->effectsPlayed().front(), "effects/select.ogg");
}

TEST_F(PlayFixture, PauseAfterTheEndOnlyWorksOnTheFamilyBoard) {
    Game::setDifficulty(1);
    BoardLayer* family = BoardLayer::create();
    Game::setGameLayer(family, 0, 21);
    // Set once the board is in place, so that nothing done while building it can change the flag.
    // The tournament half does the same.
    Game::setFinished(true);
    family->pauseGame();
    EXPECT_TRUE(Game::isGamePaused());
    EXPECT_TRUE(family->getChildByTag(PauseMenu::kLayerTag)->isVisible());
    // Ends the pause before the second half, which must start unpaused for its checks to mean
    // anything.
    family->resumeGame();

    Game::setTournamentDifficulty(2);
    Game::setTournamentTime(120);
    TournamentBoardLayer* tournament = TournamentBoardLayer::create();
    Game::setGameLayer(tournament, 0, 21);
    Game::setFinished(true);
    clearAudio();
    tournament->pauseGame();
    EXPECT_FALSE(Game::isGamePaused());
    EXPECT_FALSE(Director::instance()->isPaused());
    // The flag, the director and the menu are checked separately, since a half-done pause could
    // leave the clock stopped with no menu to resume from.
    EXPECT_FALSE(tournament->getChildByTag(PauseMenu::kLayerTag)->isVisible());
    EXPECT_TRUE(effectsPlayed().empty()) << "not even the select sound";
}

} // namespace
