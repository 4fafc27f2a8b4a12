/*
 * Builds one static screen, then hands over to two one-shot timers set at the end of
 * initSplashPrivate(). The login timer passes a GameStaticMethods callback rather than one of this
 * layer's own methods, so the login's result does not come back to this object. The second timer
 * puts the main screen in this layer's place without asking how the login went.
 */
#include "game/menus/SplashLayer.h"

#include "engine/app/Director.h"
#include "engine/scene/Label.h"
#include "engine/scene/Sprite.h"
#include "game/core/Game.h"
#include "game/core/GameApp.h"
#include "game/core/StaticMethods.h"
#include "game/core/Utilities.h"
#include "game/menus/MainScreenLayer.h"
#include "game/social/Facebook.h"
#include "game/social/GameStaticMethods.h"

#include <new>
#include <string>

using namespace engine;

SplashLayer::~SplashLayer() = default;

SplashLayer* SplashLayer::create() {
    return makeAutoreleased(new (std::nothrow) SplashLayer(),
                            [](SplashLayer* l) { return l->initSplashPrivate(); });
}

bool SplashLayer::initSplashPrivate() {
    if (!Layer::init()) return false;
    const Size win = Director::instance()->getWinSize();

    Utilities::addScreenBackground(this, Sprite::create("Default.png"), Sprite::create("Default.png"));

    // Each bridge call hands back its own buffer, so the two texts are copied apart.
    const std::string version = StaticMethods::appVersion();
    const std::string build = StaticMethods::appBuild();
    const std::string text = version + " (" + build + ")";
    // Version 1.2 with build 34 reads "1.2 (34)". The anchor (1, 0) pins the lower right corner 10
    // from the screen's right edge, so a longer text grows to the left.
    if (Label* label = Label::createWithBMFont(gameFont, text, TextHAlignment::Right, 0, Point())) {
        label->enableShadow(Rgba(0, 0, 0, 255), Size(2, -2), 0);
        label->setAnchorPoint(Point(1, 0));
        label->setPosition(win.width - 10, 0);
        label->setScale(0.5f);
        addChild(label, 0);
    }

    // Both delays count from here, so the login starts 2.5 s before the main screen is made.
    scheduleOnce([this](float dt) { startFacebook(dt); }, kLoginDelay, "startFacebook");
    scheduleOnce([this](float dt) { startGame(dt); }, kMainScreenDelay, "startGame");
    return true;
}

void SplashLayer::startFacebook(float) {
    Facebook::logInShadow(GameStaticMethods::loginShadow);
}

void SplashLayer::startGame(float) {
    // Installing the main screen removes this layer; it must stay alive until we return.
    RefPtr<SplashLayer> keep = retainRef(this);
    Game::setGameLayer(MainScreenLayer::create(MainScreenLayer::kFromSplash), 0, MainScreenLayer::kTag);
}
