#pragma once
// The process-wide game state: the player's settings, the flags of the board in play,
// best scores per tournament level, sound and music by catalogue index, and the switching
// of the current screen inside the game-layer holder.
#include "engine/base/Geometry.h"

#include <string>

namespace engine {
class Node;
class Sprite;
} // namespace engine

// Family board difficulties (Game::getDifficulty).
enum Difficulty : unsigned {
    kDifficultyEasy = 1,
    kDifficultyNormal = 2,
    kDifficultyHard = 3,
    kDifficultyVeryHard = 4
};
// Tournament difficulties (Game::getTournamentDifficulty).
enum TournamentDifficulty : unsigned { kTournamentNormal = 2, kTournamentHard = 3, kTournamentInsane = 4 };

class Game {
public:
    // The first call loads the stored settings, preloads the shared assets and registers
    // DestroyGame to run at normal process exit.
    static Game* instance();
    // Saves the settings and frees the singleton; the next instance() loads them again.
    static void DestroyGame();

    static void loadCommonData();
    // Writes the settings and flushes the store once.
    static void saveCommonData();
    static void preloadGraphics();
    static void preloadSounds();
    static void preloadFonts();

    // Settings: memory only; saveCommonData persists them.
    static void setDifficulty(unsigned difficulty);
    static unsigned getDifficulty();
    static void setTournamentDifficulty(unsigned difficulty);
    static unsigned getTournamentDifficulty();
    static void setTournamentTime(float seconds);
    static float getTournamentTime();
    // Who plays a family board (PlayersChoice, game/play/TurnRules.h): 1 alone by default.
    static void setPlayers(unsigned choice);
    static unsigned getPlayers();
    static void setSelectedTournamentRanking(unsigned tab);
    static unsigned getSelectedTournamentRanking();
    static bool isMusicEnabled();
    static bool isSoundEnabled();
    static int getIndexMusic();
    static void setIsSoundEnabled(bool enabled);
    // "For little ones" (main options, off by default, kept in the settings store): a miss
    // stays face up longer with touches held, and a family game ends on a card of its own.
    static bool isForLittleOnes();
    static void setForLittleOnes(bool on);
    // The grown-ups' check before an outside link opens (main options, off by default).
    static bool isParentGateOn();
    static void setParentGateOn(bool on);
    // The texts' language (game/core/Languages.h): the host's, which follows --lang, else
    // the one saved here ("language", handed to the host when the settings load), else
    // the system's. Choosing one saves it and puts it in force for every text read after.
    static std::string getLanguage();
    static void setLanguage(const std::string& code);
    // On: starts track `index` (volume and remembered index unchanged); off: stops music.
    static void setIsMusicEnabled(int index, bool enabled, bool loop);

    static void setFinished(bool finished);
    static bool isFinished();
    static void setGamePaused(bool paused);
    static bool isGamePaused();

    // Sound effect 0..5 of the catalogue, once, when sound is on.
    static void playSound(int index);
    // Starts track `index` at volume 0.5 and remembers it; stops it at once when music is
    // off, so switching music on later restarts the remembered track.
    static void playBackGroundMusic(int index, bool loop);

    // Tournament time + tournament difficulty, truncated.
    static unsigned getLevel();
    static unsigned getLevel(unsigned difficulty, unsigned time);
    // One of the nine levels a tournament can have (122 ... 304).
    static bool isTournamentLevel(int level);
    static int getBestScore(int level);
    // Writes and flushes only a strictly higher score, and marks the level not saved at
    // the ranking service. False when that flush did not make it durable: the score
    // stays in memory and goes with the next flush.
    static bool setBestScore(int level, int score);
    static bool isScoreSaved(int level);
    static bool setScoreSaved(int level, bool saved);
    // While one is alive the two setters above leave flushing to it: its end flushes
    // once, so a merge of many levels is one transaction.
    class StoreBatch {
    public:
        StoreBatch();
        ~StoreBatch();
        StoreBatch(const StoreBatch&) = delete;
        StoreBatch& operator=(const StoreBatch&) = delete;
    };

    // Replaces every child of the game-layer holder (with cleanup) by `layer`.
    static void setGameLayer(engine::Node* layer, int zOrder, int tag);
    // The game-layer holder (tag 17 of the running scene), not the screen inside it.
    static engine::Node* getGameLayer();
    static engine::Size getWinSize();

    // Overlays of the running scene (GameOverlays.cpp).
    static void showLoadingScreen(const char* text, bool showIcon);
    static void hideLoadingScreen();
    static bool isLoadingScreenShown();
    static engine::Sprite* generateLoadingIcon();
    static void generateNotificacionInGame(const char* userId, const char* title, const char* message);
    // Makes a player's picture for a notification (`placeholderFrame` until it has come);
    // installed by GameApp, so that core needs neither the remote pictures nor the social
    // network. Without one, or when it makes none, the notification shows the placeholder.
    using UserPictureMaker = engine::Node* (*)(const char* userId, const char* placeholderFrame,
                                               engine::Size size);
    static void setUserPictureMaker(UserPictureMaker maker);

    static UserPictureMaker userPictureMaker;
    static Game* inst;
    static bool musicEnabled;
    static bool soundEnabled;
    static unsigned difficulty;
    static unsigned difficultyTournament;
    static float timerTournament;
    static int indexMusicSound;
    static unsigned selectedRanking;
    static unsigned players;
    static bool paused;
    static bool finished;

    Game(const Game&) = delete;
    Game& operator=(const Game&) = delete;

private:
    Game() = default;
    ~Game() = default;
};
