#include "game/menus/MainOptionsLayer.h"

#include "engine/scene/Label.h"
#include "engine/scene/Sprite.h"
#include "engine/ui/Menu.h"
#include "engine/ui/MenuItem.h"
#include "game/core/Game.h"
#include "game/core/GameApp.h"
#include "game/core/MenuItemLabelExtend.h"
#include "game/core/OverlayPanel.h"
#include "game/menus/ParentGate.h"

#include <new>

using namespace engine;

namespace {

constexpr float kFrameWidth = 500;
// The music and sound rows as they were in a 400 high frame; "For little ones" and the
// grown-ups' check above them.
constexpr float kRowsHeight = 400;
constexpr float kRowHeight = 150; // a little closer than the old rows: a 3:4 screen holds the panel
constexpr float kFrameHeight = kRowsHeight + 2 * kRowHeight;
constexpr int kMainMenuTag = 41;
constexpr int kCornerMenuTag = 43;

// A caption of the frame; returns its y so the rows below follow it.
float addCaption(Node* frame, const char* key, Point position) {
    if (Label* label = OverlayPanel::shadowedLabel(key)) {
        label->setAnchorPoint(Point(0, 0.5f));
        label->setPosition(position);
        frame->addChild(label, 0);
    }
    return position.y;
}

} // namespace

MainOptionsLayer* MainOptionsLayer::create() {
    return makeAutoreleased(new (std::nothrow) MainOptionsLayer(),
                            [](MainOptionsLayer* o) { return o->initMainOptionsPrivate(); });
}

bool MainOptionsLayer::initMainOptionsPrivate() {
    if (!Layer::init()) return false;
    setModal(true);   // keys stay in the panel
    Game::instance(); // the markers show the stored settings
    Size win = Game::getWinSize();

    Node* frame = OverlayPanel::addSliding(this, Size(kFrameWidth, kFrameHeight),
                                           Point(-(50 + kFrameWidth / 2), win.height / 2 + 25));
    if (!frame) return false;

    Node* closeNormal = Sprite::createWithSpriteFrameName("close-button.png");
    Node* closePressed = Sprite::createWithSpriteFrameName("close-button.png");
    if (!closeNormal) closeNormal = Sprite::create();
    if (!closePressed) closePressed = Sprite::create();
    MenuItem* close = SpriteMenuItem::create(closeNormal, closePressed, [this](MenuItem*) { exit(); });
    close->setPosition(kFrameWidth - 10, kFrameHeight - 10);
    close->setBackKey(true);

    auto item = [](const char* key, TextHAlignment alignment, Point anchor, Point position, int tag,
                   MenuItem::Callback callback) {
        Label* label = OverlayPanel::shadowedLabel(key, alignment);
        MenuItem* it = MenuItemLabelExtend::create(label ? static_cast<Node*>(label) : Node::create(),
                                                   std::move(callback));
        it->setAnchorPoint(anchor);
        it->setPosition(position);
        it->setTag(tag);
        return it;
    };

    const float gateCaptionY = addCaption(frame, "PARENT_GATE_OPTION_TEXT", Point(50, kFrameHeight - 60));
    const float gateY = gateCaptionY - 75;
    MenuItem* gateOn = item("SOUND_ON_TEXT", TextHAlignment::Left, Point(0, 0.5f), Point(100, gateY),
                            kParentGateOnTag, [this](MenuItem*) { setParentGate(true); });
    MenuItem* gateOff =
        item("SOUND_OFF_TEXT", TextHAlignment::Right, Point(1, 0.5f), Point(kFrameWidth - 100, gateY),
             kParentGateOffTag, [this](MenuItem*) { setParentGate(false); });

    const float littleCaptionY =
        addCaption(frame, "FOR_LITTLE_ONES_TEXT", Point(50, kFrameHeight - kRowHeight - 60));
    const float littleY = littleCaptionY - 75;
    MenuItem* littleOn = item("SOUND_ON_TEXT", TextHAlignment::Left, Point(0, 0.5f), Point(100, littleY),
                              kLittleOnesOnTag, [this](MenuItem*) { setForLittleOnes(true); });
    MenuItem* littleOff =
        item("SOUND_OFF_TEXT", TextHAlignment::Right, Point(1, 0.5f), Point(kFrameWidth - 100, littleY),
             kLittleOnesOffTag, [this](MenuItem*) { setForLittleOnes(false); });

    const float musicCaptionY = addCaption(frame, "MUSIC_TEXT", Point(50, kRowsHeight - 60));
    const float musicY = musicCaptionY - 75;
    MenuItem* musicOn = item("MUSIC_ON_TEXT", TextHAlignment::Left, Point(0, 0.5f), Point(100, musicY),
                             kMusicOnTag, [this](MenuItem*) { setMusicOn(); });
    MenuItem* musicOff =
        item("MUSIC_OFF_TEXT", TextHAlignment::Right, Point(1, 0.5f), Point(kFrameWidth - 100, musicY),
             kMusicOffTag, [this](MenuItem*) { setMusicOff(); });

    const float soundCaptionY = addCaption(frame, "SOUND_TEXT", Point(50, musicOn->getPosition().y - 100));

    const float soundY = soundCaptionY - 75;
    MenuItem* soundOn = item("SOUND_ON_TEXT", TextHAlignment::Left, Point(0, 0.5f), Point(100, soundY),
                             kSoundOnTag, [this](MenuItem*) { setSoundOn(); });
    MenuItem* soundOff =
        item("SOUND_OFF_TEXT", TextHAlignment::Right, Point(1, 0.5f), Point(kFrameWidth - 100, soundY),
             kSoundOffTag, [this](MenuItem*) { setSoundOff(); });

    Menu* menu =
        Menu::create({musicOn, musicOff, soundOn, soundOff, littleOn, littleOff, gateOn, gateOff, close});
    menu->setPosition(0, 0);
    frame->addChild(menu, 0, kMenuTag);
    OverlayPanel::addMarker(Game::isMusicEnabled() ? musicOn : musicOff);
    OverlayPanel::addMarker(Game::isSoundEnabled() ? soundOn : soundOff);
    OverlayPanel::addMarker(Game::isForLittleOnes() ? littleOn : littleOff);
    OverlayPanel::addMarker(Game::isParentGateOn() ? gateOn : gateOff);

    OverlayPanel::slideIn(this);
    return true;
}

void MainOptionsLayer::moveMarker(int fromTag, int toTag) {
    Node* frame = getChildByTag(kFrameTag);
    OverlayPanel::moveMarker(frame ? frame->getChildByTag(kMenuTag) : nullptr, fromTag, toTag);
}

void MainOptionsLayer::setMusicOn() {
    if (Game::isMusicEnabled()) return;
    Game::setIsMusicEnabled(kMusicMainMenu, true, true);
    Game::playSound(kSoundButton);
    moveMarker(kMusicOffTag, kMusicOnTag);
}

void MainOptionsLayer::setMusicOff() {
    if (!Game::isMusicEnabled()) return;
    Game::setIsMusicEnabled(kMusicMainMenu, false, true);
    Game::playSound(kSoundButton);
    moveMarker(kMusicOnTag, kMusicOffTag);
}

void MainOptionsLayer::setSoundOn() {
    if (Game::isSoundEnabled()) return;
    Game::setIsSoundEnabled(true);
    Game::playSound(kSoundButton);
    moveMarker(kSoundOffTag, kSoundOnTag);
}

void MainOptionsLayer::setSoundOff() {
    if (!Game::isSoundEnabled()) return;
    Game::setIsSoundEnabled(false);
    moveMarker(kSoundOnTag, kSoundOffTag);
}

void MainOptionsLayer::setForLittleOnes(bool on) {
    if (Game::isForLittleOnes() == on) return;
    Game::setForLittleOnes(on);
    Game::playSound(kSoundButton);
    moveMarker(on ? kLittleOnesOffTag : kLittleOnesOnTag, on ? kLittleOnesOnTag : kLittleOnesOffTag);
}

void MainOptionsLayer::setParentGate(bool on) {
    if (Game::isParentGateOn() == on) return;
    Game::playSound(kSoundButton);
    auto apply = [this, on] {
        Game::setParentGateOn(on);
        moveMarker(on ? kParentGateOffTag : kParentGateOnTag, on ? kParentGateOnTag : kParentGateOffTag);
    };
    // Turning the check off is itself behind the check, or a child could simply do it.
    if (on)
        apply();
    else
        ParentGate::show(apply);
}

void MainOptionsLayer::enableMenu(Node* menu) {
    if (auto* m = dynamic_cast<Menu*>(menu)) m->setEnabled(true);
}

void MainOptionsLayer::exit() {
    OverlayPanel::slideOut(this, Point(-kFrameWidth / 2 - 50, Game::getWinSize().height / 2 - 25),
                           {[this] {
                                if (getParent()) enableMenu(getParent()->getChildByTag(kMainMenuTag));
                            },
                            [this] {
                                if (getParent()) enableMenu(getParent()->getChildByTag(kCornerMenuTag));
                            }});
}
