// Game's overlays: the loading screen, the loading icon and the in-game notification.
// They are children of the running scene, so they outlive a change of screen.
#include "game/core/Game.h"

#include "engine/action/Actions.h"
#include "engine/app/Director.h"
#include "engine/input/Touch.h"
#include "engine/scene/Label.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "game/core/GameApp.h"
#include "game/core/Utilities.h"

#include <algorithm>

using namespace engine;

namespace {

// Showing, hiding and the shown test find the overlay by this tag alone; no pointer to it is kept.
constexpr int kLoadingScreenTag = 52;
// Above the game-layer holder, which the application adds at 0.
constexpr int kOverlayZ = 10;
constexpr const char* kBoxFrame = "notification-box.png";
constexpr const char* kUserIconFrame = "user-icon.png";

// Builds one line of the notification; text and shadow come from separate calls that differ in
// position. The width of 700 applies before scaling, so at scale 0.5 the line takes up to 350 of
// the box. Null text gives an empty label, and a failed creation gives null, which the caller
// checks.
Label* notificationLabel(const char* text, Point anchor, TextHAlignment alignment, Point position,
                         float scale) {
    Label* label = Label::createWithBMFont(gameFont, text ? text : "", alignment);
    if (!label) return nullptr;
    label->setAnchorPoint(anchor);
    label->setWidth(700);
    label->setAlignment(alignment);
    label->setPosition(position);
    label->setScale(scale);
    return label;
}

} // namespace

// A constant initialiser, so it takes effect before the load-time code elsewhere installs a maker
// and cannot wipe it out afterwards.
Game::UserPictureMaker Game::userPictureMaker = nullptr;

void Game::setUserPictureMaker(UserPictureMaker maker) {
    userPictureMaker = maker;
}

// Builds a dimming backdrop with the box, icon and text inside it, so removing the backdrop takes
// everything away. Each call adds a backdrop and hideLoadingScreen removes one, so the calls
// belong in pairs. If the box frame is missing, the backdrop alone still covers the screen and
// holds the touches.
void Game::showLoadingScreen(const char* text, bool showIcon) {
    instance(); // the common sheet holds the box and the icon
    Scene* scene = Director::instance()->getRunningScene();
    if (!scene) return;
    const Size win = getWinSize();

    ColorLayer* backdrop = ColorLayer::create(Rgba(0, 0, 0, 150));
    if (!backdrop) return;

    Node* box = NineSliceSprite::createWithSpriteFrameName(kBoxFrame);
    if (box) {
        box->setContentSize(showIcon ? Size(400, 400) : Size(400, 125));
        // In a window of 640 by 1136 this is (320, 618), a little above the middle.
        box->setPosition(win.width * 0.5f, win.height * 0.5f + 50);
        box->setOpacity(175);
        // The children are placed in the box's own coordinates, so its size is read after it has
        // been set.
        const Size boxSize = box->getContentSize();

        Sprite* icon = showIcon ? generateLoadingIcon() : nullptr;
        if (icon) {
            icon->setScale(1.5f);
            icon->setPosition(boxSize.width / 2, boxSize.height / 2);
            // In the 400 by 400 box the icon ends at (200, 275), 75 above the centre.
            icon->setPosition(icon->getPosition().x, icon->getPosition().y + 75);
            box->addChild(icon);
        }

        if (Label* label = Label::createWithBMFont(gameFont, text ? text : "")) {
            label->enableShadow(Rgba(0, 0, 0, 255), Size(2, -2), 0);
            label->setPosition(boxSize.width / 2, boxSize.height / 2);
            label->setAlignment(TextHAlignment::Center);
            // With the icon at 275 the text goes to 100, below the centre. Without an icon,
            // whether unwanted or not created, it stays in the middle of the box.
            if (icon) label->setPosition(label->getPosition().x, icon->getPosition().y - 175);
            // A width of 350 leaves 25 on either side of the 400 wide box.
            Utilities::fitLabelIntoRect(label, Size(350, 80), false);
            box->addChild(label);
        }
    }

    // Claims every touch, wherever it lands, until the loading screen is gone.
    TouchListener* listener = TouchListener::create();
    listener->setSwallowTouches(true);
    listener->onBegan = [](const Touch&) { return true; };
    if (box) backdrop->addChild(box);
    // Bound to a node inside the overlay, or to the backdrop itself, so the listener belongs to
    // something that leaves the scene with it.
    Director::instance()->touchDispatcher().addListener(listener, box ? box : backdrop);
    scene->addChild(backdrop, kOverlayZ, kLoadingScreenTag);
}

// Does nothing without a director, a running scene or a shown overlay, so callers need not test
// first.
void Game::hideLoadingScreen() {
    Scene* scene = Director::hasInstance() ? Director::instance()->getRunningScene() : nullptr;
    if (!scene) return;
    if (Node* loading = scene->getChildByTag(kLoadingScreenTag)) scene->removeChild(loading, true);
}

bool Game::isLoadingScreenShown() {
    Scene* scene = Director::hasInstance() ? Director::instance()->getRunningScene() : nullptr;
    return scene && scene->getChildByTag(kLoadingScreenTag);
}

Sprite* Game::generateLoadingIcon() {
    Sprite* icon = Sprite::createWithSpriteFrameName("loading.png");
    // 15 degrees every 0.05 seconds makes a full turn in 24 steps, or 1.2 seconds.
    if (icon) icon->runAction(RepeatForever::create(RotateBy::create(0.05f, 15)));
    return icon;
}

// Builds the box above the top edge, fills it, and lets one action sequence slide it in, hold it,
// fade it and remove it. It carries no tag and nothing here keeps a pointer to it, so it ends by
// itself and hideLoadingScreen does not touch it.
void Game::generateNotificacionInGame(const char* userId, const char* title, const char* message) {
    // The silent login's answer can come before any screen has loaded the common sheet.
    instance();
    Scene* scene = Director::instance()->getRunningScene();
    if (!scene) return;
    const Size win = getWinSize();

    Node* box = NineSliceSprite::createWithSpriteFrameName(kBoxFrame);
    if (!box) return;
    // 20 wider than the window, so the box's left and right ends lie outside the screen.
    box->setContentSize(Size(win.width + 20, 100));
    box->setPosition(win.width * 0.5f, win.height + 100);
    box->setOpacity(175);
    const Size boxSize = box->getContentSize();

    Node* picture = nullptr;
    // The maker is called only with a user id and may return null; both cases fall through to the
    // placeholder.
    if (userId && userPictureMaker) picture = userPictureMaker(userId, kUserIconFrame, Size(75, 75));
    if (!picture) {
        picture = Sprite::createWithSpriteFrameName(kUserIconFrame);
        // The default picture takes a player's picture's size, so it stays inside the box
        // whatever size the placeholder frame has.
        const Size size = picture ? picture->getContentSize() : Size();
        // The longer side becomes 75: a frame of 150 by 100 is scaled by 0.5 to 75 by 50. The size
        // test also keeps an empty frame from dividing by zero.
        if (size.width > 0 && size.height > 0) picture->setScale(75 / std::max(size.width, size.height));
    }
    const float pictureX = 80;
    if (picture) {
        picture->setPosition(pictureX, boxSize.height * 0.5f);
        box->addChild(picture, 1);
    }

    const float midY = boxSize.height * 0.5f;
    // The box is 100 high, so the title's lower left corner sits at (155, 50) and it grows
    // upwards. The message hangs by its upper right corner from 35, so the two do not meet.
    Label* titleLabel =
        notificationLabel(title, Point(0, 0), TextHAlignment::Left, Point(pictureX + 75, midY), 0.75f);
    Label* titleShadow = notificationLabel(title, Point(0, 0), TextHAlignment::Left,
                                           Point(pictureX + 75 + 2, midY - 2), 0.75f);
    Label* messageLabel = notificationLabel(message, Point(1, 1), TextHAlignment::Right,
                                            Point(boxSize.width - 40, midY - 15), 0.5f);
    Label* messageShadow = notificationLabel(message, Point(1, 1), TextHAlignment::Right,
                                             Point(boxSize.width - 40 + 2, midY - 15 - 2), 0.5f);
    // Title and shadow get the same fitting, or they would differ in size and drift apart.
    for (Label* label : {titleLabel, titleShadow})
        if (label) Utilities::fitLabelIntoRect(label, Size(700, 40), false);
    for (Label* shadow : {titleShadow, messageShadow})
        if (shadow) shadow->setColor(colors::black);
    // The texts lie at 2 and the shadows at 1, so a shadow shows only where it sticks out by its
    // offset of 2.
    if (titleLabel) box->addChild(titleLabel, 2);
    if (titleShadow) box->addChild(titleShadow, 1);
    if (messageLabel) box->addChild(messageLabel, 2);
    if (messageShadow) box->addChild(messageShadow, 1);

    // The first fade has no target of its own and acts on the box that runs the sequence. The
    // other parts need their own targets; those that could not be created are skipped.
    std::vector<FiniteTimeAction*> fades{FadeOut(1.0f)};
    for (Node* part : {picture, static_cast<Node*>(titleLabel), static_cast<Node*>(messageLabel),
                       static_cast<Node*>(titleShadow), static_cast<Node*>(messageShadow)})
        if (part) fades.push_back(TargetedAction::create(part, FadeOut(1.0f)));

    // Takes 1.25 seconds to slide in, 3 to hold and 1 to fade, so the box is gone after 5.25
    // seconds. Removal must come last because it ends the box's actions; the captured pointer is
    // valid there because the box itself is running the sequence.
    box->runAction(Sequence::create({
        EaseIn::create(MoveTo::create(1.25f, Point(box->getPosition().x, win.height - 175)), 1.0f),
        Delay::create(3.0f),
        Spawn::create(fades),
        Call::create([box] { box->removeFromParent(true); }),
    }));
    scene->addChild(box, kOverlayZ);
}
