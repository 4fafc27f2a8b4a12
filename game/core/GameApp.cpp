#include "game/core/GameApp.h"

#include "engine/app/Director.h"
#include "engine/audio/Audio.h"
#include "engine/base/AppInfo.h"
#include "engine/platform/Files.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Scene.h"
#include "game/BuildConfig.h"
#include "game/core/Game.h"
#include "game/menus/MainScreenLayer.h"
#include "game/menus/SplashLayer.h"
#include "game/online/SpriteFromURL.h"
#include "game/online/WebServicesUtilities.h"
#include "game/play/BoardLayer.h"
#include "game/play/TournamentBoardLayer.h"
#include "game/social/Facebook.h"
#include "game/social/LoginSession.h"

using namespace engine;

// The engine learns whose it is when the game's code is loaded, before any of it runs:
// the window title, the user agent "Flipnook/<version>", the data folder "flipnook" and
// the variables FLIPNOOK_RESOURCES and FLIPNOOK_WRITABLE_DIR all come from this name.
const bool GameApp::identified = [] {
    setAppInfo({"Flipnook", FLIPNOOK_CFG_VERSION});
    return true;
}();

// The layers meet here, when the game's code is loaded: core's notifications get the
// players' remote pictures, and the ranking protocol its social side (the login session).
// Nothing below the screens includes the layers above it.
const bool GameApp::wired = [] {
    Game::setUserPictureMaker([](const char* userId, const char* placeholderFrame, Size size) -> Node* {
        return SpriteFromURL::spriteFromURL(Facebook::getUserImageURL(userId), userId, placeholderFrame, size,
                                            true);
    });
    WebServicesUtilities::setSession(&LoginSession::instance());
    return true;
}();

const std::string gameFont = "fonts/disko.fnt";
const std::string gameSpriteSheet = "Flipnook.plist";
const std::string soundEffects[6] = {
    "effects/cheers.ogg", "effects/yeah.ogg", "effects/button.ogg",
    "effects/select.ogg", "effects/flip.ogg", "effects/glitter.ogg",
};
const std::string musicTracks[3] = {"music/main-menu.mp3", "music/game-01.mp3", "music/game-02.mp3"};
const ResourceSet resourceSet = {640, 1136, "iphonehd"};

bool GameApp::applicationDidFinishLaunching() {
    // The platform loop owns the window (titled "Flipnook") before launch runs.
    Director* director = Director::instance();
    director->setFrameInterval(1.0 / 60);
    director->setDesignResolutionFixedWidth(Size(kDesignWidth, kDesignHeight));
    // From a squat tablet (3:4) to a tall phone (9:21); wider windows show the 3:4 game.
    director->setDesignAspectLimits(kShortestAspect, kTallestAspect);
    Files::instance().setSearchPaths({resourceSet.directory});
    director->setContentScaleFactor(resourceSet.width / kDesignWidth);

    Scene* scene = Scene::create();
    Layer* holder = Layer::create();
    if (SplashLayer* splash = SplashLayer::create()) holder->addChild(splash, 0, kSplashTag);
    scene->addChild(holder, 0, kGameLayerHolderTag);
    director->runWithScene(scene);
    return true;
}

void GameApp::showMainScreen(HomeFrom from) {
    const int origin =
        from == HomeFrom::Tournament ? MainScreenLayer::kFromTournament : MainScreenLayer::kFromFamilyBoard;
    Game::setGameLayer(MainScreenLayer::create(origin), 0, MainScreenLayer::kTag);
}

void GameApp::applicationWillTerminate() {
    if (Game::inst) Game::saveCommonData();
}

void GameApp::applicationDidEnterBackground() {
    Game::instance();
    Node* holder = Game::getGameLayer();
    Node* board = holder ? holder->getChildByTag(kBoardTag) : nullptr;
    if (!Game::isFinished() && board) {
        Director::instance()->pause();
        if (auto* playing = dynamic_cast<BoardBase*>(board)) playing->setPauseVisible();
    }
    Audio& audio = Audio::instance();
    audio.pauseAllEffects();
    audio.pauseBackgroundMusic();
    Director::instance()->stopAnimation();
    // A phone kills a backgrounded app without a normal exit, so the player's choices are
    // made durable now rather than only at exit.
    Game::saveCommonData();
}

void GameApp::applicationWillEnterForeground() {
    Director::instance()->startAnimation();
    Audio& audio = Audio::instance();
    audio.resumeAllEffects();
    audio.resumeBackgroundMusic();
}
