#include "game/menus/MainOptionsLayer.h"

#include "engine/action/Actions.h"
#include "engine/scene/Label.h"
#include "engine/scene/Sprite.h"
#include "engine/ui/Menu.h"
#include "engine/ui/MenuItem.h"
#include "game/core/Game.h"
#include "game/core/GameApp.h"
#include "game/core/MenuItemLabelExtend.h"
#include "game/core/StaticMethods.h"

#include <new>

using namespace engine;

namespace {

constexpr float kFrameWidth = 500;
constexpr float kFrameHeight = 400;
constexpr int kMainMenuTag = 41;
constexpr int kCornerMenuTag = 43;

// Null when the font is missing.
Label* shadowedLabel(const char* key) {
    Label* label = Label::createWithBMFont(gameFont, StaticMethods::localizedString(key, nullptr, nullptr),
                                           TextHAlignment::Left, 0, Point());
    if (label) label->enableShadow(Rgba(0, 0, 0, 255), Size(2, -2), 0);
    return label;
}

// A caption of the frame; returns its y so the rows below follow it.
float addCaption(Node* frame, const char* key, Point position) {
    if (Label* label = shadowedLabel(key)) {
        label->setAnchorPoint(Point(0, 0.5f));
        label->setPosition(position);
        frame->addChild(label, 0);
    }
    return position.y;
}

void addMarker(Node* item) {
    if (!item) return;
    Sprite* marker = Sprite::createWithSpriteFrameName("selection.png");
    if (!marker) return;
    marker->setScale(0.75f);
    Size size = item->getContentSize();
    marker->setPosition(size.width / 2, size.height / 2);
    item->addChild(marker, 0, MainOptionsLayer::kMarkerTag);
}

} // namespace

MainOptionsLayer* MainOptionsLayer::create() {
    return makeAutoreleased(new (std::nothrow) MainOptionsLayer(),
                            [](MainOptionsLayer* o) { return o->initMainOptionsPrivate(); });
}

bool MainOptionsLayer::initMainOptionsPrivate() {
    if (!Layer::init()) return false;
    Game::instance(); // the markers show the stored settings
    Size win = Game::getWinSize();

    ColorLayer* dim = ColorLayer::create(Rgba(0, 0, 0, 100));
    dim->setOpacity(0);
    addChild(dim, 0, kDimTag);

    Node* frame = NineSliceSprite::createWithSpriteFrameName("pause-frame.png");
    if (!frame) { // no picture, same layout
        frame = Node::create();
        frame->setAnchorPoint(Point(0.5f, 0.5f));
    }
    frame->setContentSize(Size(kFrameWidth, kFrameHeight));
    frame->setPosition(-(50 + kFrameWidth / 2), win.height / 2 + 25);
    frame->setScale(0.75f);
    addChild(frame, 0, kFrameTag);

    Node* closeNormal = Sprite::createWithSpriteFrameName("close-button.png");
    Node* closePressed = Sprite::createWithSpriteFrameName("close-button.png");
    if (!closeNormal) closeNormal = Sprite::create();
    if (!closePressed) closePressed = Sprite::create();
    MenuItem* close = SpriteMenuItem::create(closeNormal, closePressed, [this](MenuItem*) { exit(); });
    close->setPosition(kFrameWidth - 10, kFrameHeight - 10);

    const float musicCaptionY = addCaption(frame, "MUSIC_TEXT", Point(50, kFrameHeight - 60));

    auto item = [](const char* key, TextHAlignment alignment, Point anchor, Point position, int tag,
                   MenuItem::Callback callback) {
        Label* label = shadowedLabel(key);
        if (label) label->setAlignment(alignment);
        MenuItem* it = MenuItemLabelExtend::create(label ? static_cast<Node*>(label) : Node::create(),
                                                   std::move(callback));
        it->setAnchorPoint(anchor);
        it->setPosition(position);
        it->setTag(tag);
        return it;
    };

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

    Menu* menu = Menu::create({musicOn, musicOff, soundOn, soundOff, close});
    menu->setPosition(0, 0);
    frame->addChild(menu, 0, kMenuTag);
    addMarker(Game::isMusicEnabled() ? musicOn : musicOff);
    addMarker(Game::isSoundEnabled() ? soundOn : soundOff);

    frame->runAction(Sequence::create({Spawn::create({
        MoveTo::create(0.2f, Point(win.width / 2, frame->getPosition().y)),
        ScaleTo::create(0.2f, 1.0f),
        TargetedAction::create(dim, FadeTo::create(0.2f, 175)),
    })}));
    return true;
}

void MainOptionsLayer::moveMarker(int fromTag, int toTag) {
    Node* frame = getChildByTag(kFrameTag);
    Node* menu = frame ? frame->getChildByTag(kMenuTag) : nullptr;
    if (!menu) return;
    if (Node* from = menu->getChildByTag(fromTag)) from->removeChildByTag(kMarkerTag, true);
    addMarker(menu->getChildByTag(toTag));
}

void MainOptionsLayer::setMusicOn() {
    if (Game::isMusicEnabled()) return;
    Game::setIsMusicEnabled(0, true, true);
    Game::playSound(2);
    moveMarker(kMusicOffTag, kMusicOnTag);
}

void MainOptionsLayer::setMusicOff() {
    if (!Game::isMusicEnabled()) return;
    Game::setIsMusicEnabled(0, false, true);
    Game::playSound(2);
    moveMarker(kMusicOnTag, kMusicOffTag);
}

void MainOptionsLayer::setSoundOn() {
    if (Game::isSoundEnabled()) return;
    Game::setIsSoundEnabled(true);
    Game::playSound(2);
    moveMarker(kSoundOffTag, kSoundOnTag);
}

void MainOptionsLayer::setSoundOff() {
    if (!Game::isSoundEnabled()) return;
    Game::setIsSoundEnabled(false);
    moveMarker(kSoundOnTag, kSoundOffTag);
}

void MainOptionsLayer::enableMenu(Node* menu) {
    if (auto* m = dynamic_cast<Menu*>(menu)) m->setEnabled(true);
}

void MainOptionsLayer::exit() {
    Game::playSound(3);
    Node* frame = getChildByTag(kFrameTag);
    Node* dim = getChildByTag(kDimTag);
    if (!frame) return;
    Size win = Game::getWinSize();
    std::vector<FiniteTimeAction*> out{
        MoveTo::create(0.2f, Point(-kFrameWidth / 2 - 50, win.height / 2 - 25)),
        ScaleTo::create(0.2f, 0.75f),
    };
    if (dim) out.push_back(TargetedAction::create(dim, FadeTo::create(0.2f, 0)));
    frame->runAction(Sequence::create({
        Spawn::create(out),
        Call::create([this] {
            if (getParent()) enableMenu(getParent()->getChildByTag(kMainMenuTag));
        }),
        Call::create([this] {
            if (getParent()) enableMenu(getParent()->getChildByTag(kCornerMenuTag));
        }),
        Call::create([this] { removeFromParent(true); }),
    }));
}
