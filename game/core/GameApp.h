#pragma once
// The application object and the asset catalogue shared by every screen.
#include "engine/app/Application.h"

#include <string>

extern const std::string gameFont;        // "fonts/disko.fnt"
extern const std::string gameSpriteSheet; // "Flipnook.plist"
// Played by index through Game::playSound.
extern const std::string soundEffects[6];
enum SoundEffect : int {
    kSoundCheers = 0, // the last pair of a family board
    kSoundYeah = 1,   // a pair found at first sight
    kSoundButton = 2, // a switch or a difficulty chosen
    kSoundSelect = 3, // menu navigation
    kSoundFlip = 4,   // a card turns
    kSoundGlitter = 5 // shortly after a pair is cleared
};
// Played by index through Game::playBackGroundMusic.
extern const std::string musicTracks[3];
enum MusicTrack : int { kMusicMainMenu = 0, kMusicGame1 = 1, kMusicGame2 = 2 };

// The one resource set: its size in points fixes the content scale, its directory is the
// asset search path.
struct ResourceSet {
    float width;
    float height;
    char directory[100];
};
extern const ResourceSet resourceSet;
inline constexpr float kDesignWidth = 640;
inline constexpr float kDesignHeight = 1136;
// The design area's shapes (height / width) the layouts are made for.
inline constexpr float kShortestAspect = 4.0f / 3.0f;
inline constexpr float kTallestAspect = 21.0f / 9.0f;

class GameApp : public engine::Application {
public:
    static constexpr int kGameLayerHolderTag = 17;
    static constexpr int kSplashTag = 22;
    static constexpr int kBoardTag = 21;
    // The boards' way home, which play/ takes without including menus/: the main screen
    // becomes the game layer, entered as from that board.
    enum class HomeFrom { FamilyBoard, Tournament };
    static void showMainScreen(HomeFrom from);

    // Set once the engine knows the game's name and version (at load time).
    static const bool identified;
    // Set once the layers above core are plugged into it (at load time).
    static const bool wired;

    GameApp() = default;
    ~GameApp() override = default;

    bool applicationDidFinishLaunching() override;
    void applicationDidEnterBackground() override;
    void applicationWillEnterForeground() override;
    // The player's settings, which are otherwise written only at normal process exit.
    void applicationWillTerminate() override;
    // The application's icon at 64 pixels (assets/recipes/icons.py).
    std::string windowIconFile() const override { return "icons/64.png"; }
};
