/*
 * Builds the studio panel with its logo, three social buttons and a store button, and hands the
 * link of the pressed button to the platform. The link buttons go through open(), which drops an
 * empty link and, when the parent gate is on, puts the gate before openNow(). The layer counts on
 * being a child of the main screen: exit() slides it out with callbacks that find the parent's
 * main and corner menus by tag and switch them back on.
 */
#include "game/menus/Pelmarsh.h"

#include "engine/app/Application.h"
#include "engine/scene/Label.h"
#include "engine/scene/Sprite.h"
#include "engine/ui/Menu.h"
#include "engine/ui/MenuItem.h"
#include "game/core/BuildSettings.h"
#include "game/core/Game.h"
#include "game/core/OverlayPanel.h"
#include "game/core/StaticMethods.h"
#include "game/menus/MainScreenLayer.h"
#include "game/menus/ParentGate.h"

#include <new>

using namespace engine;

namespace {

constexpr float kFrameWidth = 500;
constexpr float kFrameHeight = 700;

// A missing frame gives an empty sprite, so the logo and the buttons can be set up without a null
// test.
Node* frameSprite(const char* name) {
    Node* sprite = Sprite::createWithSpriteFrameName(name);
    return sprite ? sprite : Sprite::create();
}

// The position is in the frame's coordinates, because the menu that holds the items sits at the
// frame's origin.
MenuItem* button(const char* normal, const char* pressed, Point position, MenuItem::Callback callback) {
    MenuItem* item = SpriteMenuItem::create(frameSprite(normal), frameSprite(pressed), std::move(callback));
    item->setPosition(position);
    return item;
}

// A caption of the frame; returns its y so the row below follows it.
float addCaption(Node* frame, const char* key, Point position) {
    Label* label = OverlayPanel::shadowedLabel(key);
    if (!label) return position.y; // no font: the buttons still work
    label->setScale(0.75f);
    // Anchored at its lower left corner, so the y returned is the caption's bottom edge. Both
    // return paths give the same value, and the buttons keep their place without a caption.
    label->setAnchorPoint(Point(0, 0));
    label->setPosition(position);
    frame->addChild(label, 0);
    return position.y;
}

// Tries the platform first; without an application, or when it refuses the link, a notice in the
// game tells the player.
void openNow(const std::string& link) {
    Application* app = Application::instance();
    if (app && app->openURL(link)) return;
    const std::string title = StaticMethods::localizedString("NO_BROWSER_TITLE", nullptr, nullptr);
    const std::string text = StaticMethods::localizedString("NO_BROWSER_TEXT", nullptr, nullptr);
    Game::generateNotificacionInGame(nullptr, title.c_str(), text.c_str());
}

// Nothing leaves the game before a grown-up has answered, when the check is on.
void open(const std::string& link) {
    // Tested before the gate, so that nobody has to answer a question that leads to no page.
    if (link.empty()) return;
    // The lambda holds its own copy of the link: the answer comes frames later, when the caller's
    // string may be gone.
    if (Game::isParentGateOn())
        ParentGate::show([link] { openNow(link); });
    else
        openNow(link);
}

} // namespace

Pelmarsh* Pelmarsh::create() {
    return makeAutoreleased(new (std::nothrow) Pelmarsh(),
                            [](Pelmarsh* p) { return p->initPelmarshPrivate(); });
}

bool Pelmarsh::initPelmarshPrivate() {
    if (!Layer::init()) return false;
    setModal(true); // keys stay in the panel
    Size win = Game::getWinSize();

    // Starts off the left side: the centre at x = -300 leaves the right edge of the 500 wide frame
    // at -50.
    Node* frame = OverlayPanel::addSliding(this, Size(kFrameWidth, kFrameHeight),
                                           Point(-(50 + kFrameWidth / 2), win.height / 2));
    if (!frame) return false;

    MenuItem* close = button("close-button.png", "close-button.png",
                             Point(kFrameWidth - 10, kFrameHeight - 10), [this](MenuItem*) { exit(); });
    close->setBackKey(true);

    Node* logo = frameSprite("Pelmarsh.png");
    logo->setScale(0.85f);
    logo->setPosition(kFrameWidth / 2, kFrameHeight - 150);
    frame->addChild(logo, 0);

    // Both rows are measured from the logo, so moving it moves them too. With the logo at y = 550
    // this caption stands at 350 and its buttons at 300; the store's caption stands at 150 and its
    // button at 100.
    const float socialY = addCaption(frame, "FOLLOW_US", Point(40, logo->getPosition().y - 200)) - 50;
    MenuItem* facebook =
        button("facebookIcon.png", "facebookIconPressed.png", Point(kFrameWidth / 2 - 150, socialY),
               [this](MenuItem*) { openFacebookPage(); });
    MenuItem* twitter = button("twitterIcon.png", "twitterIconPressed.png", Point(kFrameWidth / 2, socialY),
                               [this](MenuItem*) { openTwitterPage(); });
    MenuItem* googlePlus =
        button("googlePlusIcon.png", "googlePlusIconPressed.png", Point(kFrameWidth / 2 + 150, socialY),
               [this](MenuItem*) { openGooglePlusPage(); });

    const float storeY = addCaption(frame, "MORE_GAMES", Point(40, logo->getPosition().y - 400)) - 50;
    MenuItem* store = button("MoreApps.png", "MoreAppsPressed.png", Point(kFrameWidth / 2 + 150, storeY),
                             [this](MenuItem*) { openGooglePlayPage(); });

    Menu* menu = Menu::create({facebook, twitter, googlePlus, store, close});
    menu->setPosition(0, 0);
    frame->addChild(menu, 0);

    OverlayPanel::slideIn(this);
    return true;
}

// The four page methods differ only in the link they take from the build settings; the checks are
// shared in open().
void Pelmarsh::openFacebookPage() {
    open(BuildSettings::linkSocial());
}
void Pelmarsh::openTwitterPage() {
    open(BuildSettings::linkMicroblog());
}
void Pelmarsh::openGooglePlusPage() {
    open(BuildSettings::linkCommunity());
}
void Pelmarsh::openGooglePlayPage() {
    open(BuildSettings::linkStore());
}

// The cast gives null for a null node and for one that is not a menu, so a failed search by tag is
// passed over.
void Pelmarsh::enableMenu(Node* menu) {
    if (auto* m = dynamic_cast<Menu*>(menu)) m->setEnabled(true);
}

// Slides back to the x it came from, -300.
void Pelmarsh::exit() {
    OverlayPanel::slideOut(this, Point(-kFrameWidth / 2 - 50, Game::getWinSize().height / 2),
                           {[this] {
                                // The parent is looked up when the callback runs, not when the
                                // button is pressed, since the panel may have been taken off the
                                // screen in between.
                                if (getParent())
                                    enableMenu(getParent()->getChildByTag(MainScreenLayer::kMainMenuTag));
                            },
                            [this] {
                                if (getParent())
                                    enableMenu(getParent()->getChildByTag(MainScreenLayer::kCornerMenuTag));
                            }});
}
