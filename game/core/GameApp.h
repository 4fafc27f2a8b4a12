#pragma once
// The application object and the asset catalogue shared by every screen.
#include "engine/app/Application.h"

#include <string>

extern const std::string gameFont;        // "fonts/disko.fnt"
extern const std::string gameSpriteSheet; // "Flipnook.plist"
// Played by index through Game::playSound: cheers, yeah, button, select, flip, glitter.
extern const std::string soundEffects[6];
// Played by index through Game::playBackGroundMusic: main menu, game 1, game 2.
extern const std::string musicTracks[3];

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

class GameApp : public engine::Application {
public:
    static constexpr int kGameLayerHolderTag = 17;
    static constexpr int kSplashTag = 22;
    static constexpr int kBoardTag = 21;

    GameApp() = default;
    ~GameApp() override = default;

    bool applicationDidFinishLaunching() override;
    void applicationDidEnterBackground() override;
    void applicationWillEnterForeground() override;
};
