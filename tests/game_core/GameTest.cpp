// Game's settings, best scores, sound and music, and screen switching.
#include "CoreFixture.h"

#include "engine/platform/SettingsStore.h"
#include "engine/scene/Layer.h"
#include "game/core/Game.h"

using namespace engine;
using coretest::CoreFixture;

namespace {

// Checks Game's static interface against the settings store, the recording audio back end and the
// holder node. Settings are loaded into static members on the first access, changed there by the
// setters and written back by DestroyGame, while best scores and their saved flags reach the file
// at once. Because the members are static they outlive the game object, so a test that imitates a
// restart has to put them back by hand.
class GameTest : public CoreFixture {};

TEST_F(GameTest, FirstRunGivesTheDefaultsAndPreloadsTheEffects) {
    Game::instance();
    EXPECT_TRUE(Game::isMusicEnabled());
    EXPECT_TRUE(Game::isSoundEnabled());
    EXPECT_EQ(Game::getDifficulty(), 2u);
    EXPECT_EQ(Game::getTournamentDifficulty(), 2u);
    EXPECT_EQ(Game::getTournamentTime(), 0.0f);
    // The level is the tournament time plus the tournament difficulty, here 0 + 2.
    EXPECT_EQ(Game::getLevel(), 2u);
    EXPECT_EQ(Game::getSelectedTournamentRanking(), 0u);
    EXPECT_EQ(audio->callsStartingWith("preloadEffect").size(), 6u);
    EXPECT_EQ(Game::instance(), Game::instance());
}

TEST_F(GameTest, StoredSettingsAreLoadedOnTheFirstAccess) {
    storeSettings(false, false, 4, 3, 180, 1.0f);
    // An accessor is enough: the singleton loads before it answers.
    EXPECT_FALSE(Game::isMusicEnabled());
    EXPECT_FALSE(Game::isSoundEnabled());
    EXPECT_EQ(Game::getDifficulty(), 4u);
    EXPECT_EQ(Game::getTournamentDifficulty(), 3u);
    EXPECT_EQ(Game::getTournamentTime(), 180.0f);
    // 180 + 3: the level is built from the tournament values, and the family difficulty of 4 plays
    // no part.
    EXPECT_EQ(Game::getLevel(), 183u);
    EXPECT_EQ(Game::getSelectedTournamentRanking(), 1u);
}

TEST_F(GameTest, SettingsAreWrittenOnlyAtDestroyAndSurviveARestart) {
    Game::setIsSoundEnabled(false);
    Game::setIsMusicEnabled(0, false, true);
    Game::setDifficulty(1);
    Game::setTournamentDifficulty(4);
    Game::setTournamentTime(300);
    Game::setSelectedTournamentRanking(1);
    EXPECT_FALSE(SettingsStore::instance().hasKey("sound")); // setters change memory only

    Game::DestroyGame();
    EXPECT_EQ(Game::inst, nullptr);
    SettingsStore& store = SettingsStore::instance();
    // The fallbacks for both switches are true, so a missing key cannot pass for a stored false.
    EXPECT_FALSE(store.getBool("music", true));
    EXPECT_FALSE(store.getBool("sound", true));
    EXPECT_EQ(store.getInt("difficulty"), 1);
    EXPECT_EQ(store.getInt("tournamentDifficulty"), 4);
    EXPECT_EQ(store.getFloat("tournamentTime"), 300.0f);
    EXPECT_EQ(store.getFloat("selectedRanking"), 1.0f);

    // A fresh process: memory back at the defaults, then loaded from the store.
    Game::musicEnabled = Game::soundEnabled = true;
    // DestroyGame leaves these static members as they were. Unless they go back to the defaults,
    // the checks below would pass on leftovers without any load.
    Game::difficulty = Game::difficultyTournament = 2;
    Game::timerTournament = 0;
    Game::selectedRanking = 0;
    SettingsStore::resetInstance();
    // This is the first access after the reset, so it also triggers the load: 300 + 4 = 304.
    EXPECT_EQ(Game::getLevel(), 304u);
    EXPECT_FALSE(Game::isMusicEnabled());
    EXPECT_EQ(Game::getDifficulty(), 1u);
    EXPECT_EQ(Game::getSelectedTournamentRanking(), 1u);
}

TEST_F(GameTest, ThePlayersChoiceIsStoredWithTheOtherSettings) {
    // A store written before the choice existed: one player.
    storeSettings(true, true, 3, 2, 120);
    EXPECT_FALSE(SettingsStore::instance().hasKey("players"));
    // With no key in the store the count falls back to one player.
    EXPECT_EQ(Game::getPlayers(), 1u);

    Game::setPlayers(6);
    EXPECT_FALSE(SettingsStore::instance().hasKey("players")) << "memory only until exit";
    Game::DestroyGame();
    EXPECT_EQ(SettingsStore::instance().getInt("players"), 6);
    // Overwrites the 6 left in memory, so that the 6 read below can only come from the store.
    Game::players = 1;
    SettingsStore::resetInstance();
    EXPECT_EQ(Game::getPlayers(), 6u) << "and back after a restart";
    EXPECT_EQ(Game::getDifficulty(), 3u);
}

TEST_F(GameTest, OddStoredValuesReadSafely) {
    SettingsStore::instance().setFloat("selectedRanking", -3.5f);
    SettingsStore::instance().setFloat("tournamentTime", -500.0f);
    SettingsStore::instance().flush();
    // Converting -3.5 or -500 straight to an unsigned number is undefined in C++, so the getters
    // have to settle on 0 before any such conversion.
    EXPECT_EQ(Game::getSelectedTournamentRanking(), 0u);
    EXPECT_EQ(Game::getLevel(), 0u);
}

TEST_F(GameTest, LevelsOfEveryTournament) {
    for (float time : {120.0f, 180.0f, 300.0f})
        for (unsigned difficulty : {2u, 3u, 4u}) {
            Game::setTournamentTime(time);
            Game::setTournamentDifficulty(difficulty);
            // The sums run over 122 to 124, 182 to 184 and 302 to 304. These ranges do not
            // overlap, so each pair of time and difficulty has its own level number.
            EXPECT_EQ(Game::getLevel(), unsigned(time) + difficulty);
            // This overload takes the difficulty first and the time second, and must agree with
            // the level computed from the current settings.
            EXPECT_EQ(Game::getLevel(difficulty, unsigned(time)), unsigned(time) + difficulty);
        }
}

TEST_F(GameTest, BestScoreIsNeverLowered) {
    struct Case {
        int stored; // -1: absent
        int offered;
        int after;
        bool written;
    };
    // A score is written only when it beats the stored one, with an absent score counting as 0. So
    // 0 over nothing and 500 over 500 write nothing, while 500 over 499 does.
    for (const Case& c : {Case{-1, 0, 0, false}, Case{-1, 10, 10, true}, Case{500, 500, 500, false},
                          Case{499, 500, 500, true}, Case{500, 20, 500, false}}) {
        SCOPED_TRACE(::testing::Message() << c.stored << " <- " << c.offered);
        // Each case needs an empty store, or the best score of the case before would still be
        // there.
        TearDown();
        SetUp();
        SettingsStore& store = SettingsStore::instance();
        if (c.stored >= 0) {
            store.setInt("BestScore182", c.stored);
            // The flag starts out true so that clearing it can be seen: 500 over 499 must turn it
            // false, and 20 over 500 must leave it true.
            store.setBool("ScoreSaved_182", true);
            store.flush();
        }
        // The result is true even when nothing needed writing, so it does not tell whether the
        // score was a new best.
        EXPECT_TRUE(Game::setBestScore(182, c.offered)) << "durable";
        EXPECT_EQ(Game::getBestScore(182), c.after);
        // A new best is one the ranking service does not hold yet, also one set while
        // logged out: it goes up with the next progress upload.
        EXPECT_EQ(Game::isScoreSaved(182), c.stored >= 0 && !c.written);
        EXPECT_EQ(store.hasKey("BestScore182"), c.stored >= 0 || c.written);
        // Written scores are flushed at once: a second connection sees them.
        SettingsStore other(store.path());
        EXPECT_EQ(other.getInt("BestScore182", 0), c.after);
        // The level is part of the key, so a score for 182 must not appear under 183.
        EXPECT_EQ(Game::getBestScore(183), 0);
    }
}

TEST_F(GameTest, ScoreSavedFlagsPerLevelAreFlushed) {
    EXPECT_FALSE(Game::isScoreSaved(304));
    Game::setScoreSaved(304, true);
    EXPECT_TRUE(Game::isScoreSaved(304));
    EXPECT_FALSE(Game::isScoreSaved(303));
    SettingsStore other(SettingsStore::instance().path());
    EXPECT_TRUE(other.getBool("ScoreSaved_304", false));
    Game::setScoreSaved(304, false);
    EXPECT_FALSE(Game::isScoreSaved(304));
}

TEST_F(GameTest, SoundEffectsPlayOnlyWhenSoundIsOn) {
    Game::instance();
    clearAudio();
    Game::playSound(4);
    EXPECT_EQ(audio->callsStartingWith("playEffect"),
              std::vector<std::string>{"playEffect effects/flip.ogg loop=0"});
    Game::setIsSoundEnabled(false);
    Game::playSound(4);
    Game::playSound(7); // out of the table: nothing, never out of bounds
    // The list was not cleared after the first effect, so a count of one means that neither later
    // call reached the back end.
    EXPECT_EQ(audio->callsStartingWith("playEffect").size(), 1u);
}

TEST_F(GameTest, MusicIsRememberedEvenWhenOff) {
    Game::instance();
    Game::setIsMusicEnabled(0, false, true);
    clearAudio();
    Game::playBackGroundMusic(2, true);
    // With music off the track is still started and then stopped without release, in that order,
    // and its index is kept.
    EXPECT_EQ(audio->calls, (std::vector<std::string>{"playMusic music/game-02.mp3 loop=1",
                                                      "setMusicVolume 0.5", "stopMusic release=0"}));
    EXPECT_EQ(Game::getIndexMusic(), 2);
    EXPECT_FALSE(audio->isMusicPlaying());

    // Switching on plays the given track without touching the volume or the index.
    clearAudio();
    // The first argument names the track to start, 1 here, but the remembered index stays at 2.
    Game::setIsMusicEnabled(1, true, true);
    EXPECT_EQ(audio->calls, std::vector<std::string>{"playMusic music/game-01.mp3 loop=1"});
    EXPECT_EQ(Game::getIndexMusic(), 2);

    clearAudio();
    Game::playBackGroundMusic(0, false);
    // With music on, no stopMusic follows the start.
    EXPECT_EQ(audio->calls,
              (std::vector<std::string>{"playMusic music/main-menu.mp3 loop=0", "setMusicVolume 0.5"}));
    EXPECT_TRUE(audio->isMusicPlaying());
}

TEST_F(GameTest, SetGameLayerReplacesEveryChildOfTheHolder) {
    Node* h = holder();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(Game::getGameLayer(), h);
    Layer* first = Layer::create();
    // A child with an unrelated tag shows that the whole holder is emptied, not just the child
    // whose tag is being replaced.
    h->addChild(Layer::create(), 3, 99);
    Game::setGameLayer(first, 0, 18);
    EXPECT_EQ(h->getChildrenCount(), 1u);
    EXPECT_EQ(h->getChildByTag(18), first);

    // Holds a reference across the switch. Without it the removed layer could be destroyed, and
    // the checks on its parent and running state would read freed memory.
    RefPtr<Layer> watched = retainRef(first);
    Layer* board = Layer::create();
    Game::setGameLayer(board, 0, 21);
    EXPECT_EQ(h->getChildrenCount(), 1u);
    EXPECT_EQ(h->getChildByTag(21), board);
    EXPECT_EQ(board->getLocalZOrder(), 0);
    EXPECT_EQ(watched->getParent(), nullptr);
    EXPECT_FALSE(watched->isRunning());
    EXPECT_EQ(Game::getGameLayer(), h);

    // Installing the current screen again keeps it.
    Game::setGameLayer(board, 0, 21);
    // Emptying the holder can drop the last reference to the very layer being installed, so
    // setGameLayer must keep it alive until it is added again.
    EXPECT_EQ(h->getChildByTag(21), board);
    EXPECT_TRUE(board->isRunning());
}

TEST_F(GameTest, WinSizeFollowsTheFixedWidthDesign) {
    EXPECT_EQ(Game::getWinSize(), Size(640, 1136));
}

} // namespace
