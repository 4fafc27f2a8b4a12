/*
 * Builds a hidden modal layer on a board once, and afterwards only shows or hides it. No state is
 * kept here: later calls find the layer, its frame and its menu again by their tags, so build has
 * to run on a board before the other functions have anything to work on. show and hide tie the
 * visible layer to the director's pause and the game's paused mark. setMusic and setSound change
 * the setting in Game and then move the marker to the matching item.
 */
#include "game/play/PauseMenu.h"

#include "engine/app/Director.h"
#include "engine/scene/Label.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Sprite.h"
#include "engine/ui/Menu.h"
#include "engine/ui/MenuItem.h"
#include "game/core/Game.h"
#include "game/core/GameApp.h"
#include "game/core/MenuItemLabelExtend.h"
#include "game/core/OverlayPanel.h"

using namespace engine;

namespace {

constexpr float kFrameWidth = 500;
constexpr float kFrameHeight = 600;

// A caption of the frame; returns its y so the rows below follow it.
float addCaption(Node* frame, const char* key, Point anchor, Point position) {
    // Without a label the caption is just absent. The returned y is the same either way, so the
    // rows below keep their places.
    if (Label* label = OverlayPanel::shadowedLabel(key)) {
        label->setAnchorPoint(anchor);
        label->setPosition(position);
        frame->addChild(label, 0);
    }
    return position.y;
}

MenuItem* switchItem(const char* key, TextHAlignment alignment, Point anchor, Point position, int tag,
                     const std::function<void()>& action) {
    // If there is no label an empty node stands in, so the item still exists and carries its tag
    // for the marker to find.
    Node* label = OverlayPanel::shadowedLabel(key, alignment);
    // The lambda holds its own copy of the action, so the item does not depend on the caller's
    // Actions once build has returned.
    MenuItem* item =
        MenuItemLabelExtend::create(label ? label : Node::create(), [action](MenuItem*) { action(); });
    item->setAnchorPoint(anchor);
    item->setPosition(position);
    item->setTag(tag);
    return item;
}

MenuItem* buttonItem(const char* normal, const char* pressed, Point position,
                     const std::function<void()>& action) {
    Node* normalImage = Sprite::createWithSpriteFrameName(normal);
    Node* pressedImage = Sprite::createWithSpriteFrameName(pressed);
    MenuItem* item = SpriteMenuItem::create(normalImage ? normalImage : Sprite::create(),
                                            pressedImage ? pressedImage : Sprite::create(),
                                            [action](MenuItem*) { action(); });
    item->setPosition(position);
    return item;
}

} // namespace

// The rows hang from one another, each y derived from the one above. In the 600 high frame the
// title is at 525, the music caption at 435, its switches at 375, the sound caption at 285 and its
// switches at 225. The buttons stand apart at a fixed 75, so moving the title shifts the rows but
// not them.
void PauseMenu::build(Node* board, std::uint8_t dimAlpha, const Actions& actions) {
    Size win = Game::getWinSize();

    Layer* pauseLayer = Layer::create();
    pauseLayer->setModal(true);
    pauseLayer->setPosition(0, 0);
    pauseLayer->addChild(ColorLayer::create(Rgba(0, 0, 0, dimAlpha)), 0);

    Node* frame = OverlayPanel::frame(Size(kFrameWidth, kFrameHeight));
    frame->setPosition(win.width / 2, win.height / 2);
    pauseLayer->addChild(frame, 0, kFrameTag);

    const float titleY =
        addCaption(frame, "PAUSE_TEXT", Point(0.5f, 0.5f), Point(kFrameWidth / 2, kFrameHeight - 75));
    const float musicCaptionY = addCaption(frame, "MUSIC_TEXT", Point(0, 0.5f), Point(50, titleY - 90));

    const float musicY = musicCaptionY - 60;
    MenuItem* musicOn = switchItem("MUSIC_ON_TEXT", TextHAlignment::Left, Point(0, 0.5f), Point(100, musicY),
                                   kMusicOnTag, actions.musicOn);
    MenuItem* musicOff = switchItem("MUSIC_OFF_TEXT", TextHAlignment::Right, Point(1, 0.5f),
                                    Point(kFrameWidth - 100, musicY), kMusicOffTag, actions.musicOff);

    const float soundCaptionY =
        addCaption(frame, "SOUND_TEXT", Point(0, 0.5f), Point(50, musicOn->getPosition().y - 90));

    const float soundY = soundCaptionY - 60;
    MenuItem* soundOn = switchItem("SOUND_ON_TEXT", TextHAlignment::Left, Point(0, 0.5f), Point(100, soundY),
                                   kSoundOnTag, actions.soundOn);
    MenuItem* soundOff = switchItem("SOUND_OFF_TEXT", TextHAlignment::Right, Point(1, 0.5f),
                                    Point(kFrameWidth - 100, soundY), kSoundOffTag, actions.soundOff);

    MenuItem* resume =
        buttonItem("resumeGame.png", "resumeGamePressed.png", Point(kFrameWidth - 75, 75), actions.resume);
    resume->setBackKey(true);
    MenuItem* restart =
        buttonItem("restartGame.png", "restartGamePressed.png", Point(75, 75), actions.restart);
    MenuItem* back = buttonItem("backMenu.png", "backMenuPressed.png", Point(250, 75), actions.exit);

    Menu* menu = Menu::create({musicOn, musicOff, soundOn, soundOff, resume, restart, back});
    menu->setPosition(0, 0);
    frame->addChild(menu, 0, kMenuTag);
    // The settings are read once, here. Later the marker moves only through setMusic and setSound,
    // so a setting changed by another way would leave it on the old item.
    OverlayPanel::addMarker(Game::isMusicEnabled() ? musicOn : musicOff);
    OverlayPanel::addMarker(Game::isSoundEnabled() ? soundOn : soundOff);

    pauseLayer->setVisible(false);
    board->addChild(pauseLayer, 3, kLayerTag);
}

// The pause and the paused mark take effect even if the board has no pause layer.
void PauseMenu::show(Node* board) {
    Director::instance()->pause();
    Game::setGamePaused(true);
    if (Node* layer = board->getChildByTag(kLayerTag)) layer->setVisible(true);
}

// The director resumes last, when the paused mark is cleared and the layer is already hidden.
void PauseMenu::hide(Node* board) {
    Game::setGamePaused(false);
    if (Node* layer = board->getChildByTag(kLayerTag)) layer->setVisible(false);
    Director::instance()->resume();
}

Node* PauseMenu::optionsMenu(Node* board) {
    Node* layer = board->getChildByTag(kLayerTag);
    Node* frame = layer ? layer->getChildByTag(kFrameTag) : nullptr;
    return frame ? frame->getChildByTag(kMenuTag) : nullptr;
}

void PauseMenu::moveMarker(Node* menu, int fromTag, int toTag) {
    OverlayPanel::moveMarker(menu, fromTag, toTag);
}

void PauseMenu::setMusic(Node* board, bool on) {
    Node* menu = optionsMenu(board);
    // Leaving early also keeps the marker from being moved off an item that does not carry it.
    if (Game::isMusicEnabled() == on) return;
    Game::setIsMusicEnabled(Game::getIndexMusic(), on, true);
    Game::playSound(kSoundButton);
    // The marker leaves the opposite item: switching on moves it from tag 2005 to 2004.
    moveMarker(menu, on ? kMusicOffTag : kMusicOnTag, on ? kMusicOnTag : kMusicOffTag);
}

void PauseMenu::setSound(Node* board, bool on) {
    Node* menu = optionsMenu(board);
    if (Game::isSoundEnabled() == on) return;
    Game::setIsSoundEnabled(on);
    // Switched on first, so the switch itself is heard; switching off is silent.
    if (on) Game::playSound(kSoundButton);
    moveMarker(menu, on ? kSoundOffTag : kSoundOnTag, on ? kSoundOnTag : kSoundOffTag);
}
