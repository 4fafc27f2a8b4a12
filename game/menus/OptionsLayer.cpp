#include "game/menus/OptionsLayer.h"

#include "engine/scene/Label.h"
#include "engine/scene/Sprite.h"
#include "engine/ui/Menu.h"
#include "engine/ui/MenuItem.h"
#include "game/core/Game.h"
#include "game/core/GameApp.h"
#include "game/core/MenuItemLabelExtend.h"
#include "game/core/OverlayPanel.h"
#include "game/menus/MainScreenLayer.h"

#include <new>
#include <vector>

using namespace engine;

namespace {

struct DifficultyChoice {
    unsigned value;
    const char* key;
    void (OptionsLayer::*action)();
};

const DifficultyChoice kChoices[] = {
    {kDifficultyEasy, "DIFFICULTY_EASY_TEXT", &OptionsLayer::setDifficultyEasy},
    {kDifficultyNormal, "DIFFICULTY_NORMAL_TEXT", &OptionsLayer::setDifficultyNormal},
    {kDifficultyHard, "DIFFICULTY_HARD_TEXT", &OptionsLayer::setDifficultyHard},
    {kDifficultyVeryHard, "DIFFICULTY_VERY_HARD_TEXT", &OptionsLayer::setDifficultyVeryHard},
};

// An item needs an image; a missing frame leaves an empty sprite of the same role.
Node* frameOrEmpty(const char* frame) {
    Node* sprite = Sprite::createWithSpriteFrameName(frame);
    return sprite ? sprite : Sprite::create();
}

} // namespace

OptionsLayer::~OptionsLayer() = default;

OptionsLayer* OptionsLayer::create() {
    return makeAutoreleased(new (std::nothrow) OptionsLayer(),
                            [](OptionsLayer* o) { return o->initOptionsPrivate(); });
}

bool OptionsLayer::initOptionsPrivate() {
    if (!Layer::init()) return false;
    Game::instance();
    const Size win = Game::getWinSize();

    Node* frame = OverlayPanel::addSliding(this, Size(kFrameWidth, kFrameHeight),
                                           Point(-kFrameWidth / 2, win.height / 2));
    if (!frame) return false;

    MenuItem* close = SpriteMenuItem::create(frameOrEmpty("close-button.png"),
                                             frameOrEmpty("close-button.png"), [this](MenuItem*) { exit(); });
    close->setPosition(kFrameWidth - 10, kFrameHeight - 10);

    MenuItem* start = SpriteMenuItem::create(frameOrEmpty("back.png"), frameOrEmpty("backPressed.png"),
                                             [this](MenuItem*) { loadGame(); });
    start->setRotation(180);
    const Size startSize = start->getContentSize();
    start->setPosition(kFrameWidth - startSize.width / 2, startSize.height / 2);

    std::vector<MenuItem*> items;
    float y = kFrameHeight - 100;
    for (const DifficultyChoice& choice : kChoices) {
        Node* label = OverlayPanel::shadowedLabel(choice.key);
        if (!label) label = Node::create(); // no font: an empty item keeps the menu's layout
        void (OptionsLayer::*action)() = choice.action;
        MenuItem* item = MenuItemLabelExtend::create(label, [this, action](MenuItem*) { (this->*action)(); });
        item->setTag(static_cast<int>(kMenuTag + choice.value));
        item->setPosition(kFrameWidth / 2, y);
        items.push_back(item);
        y -= 100;
    }
    items.push_back(close);
    items.push_back(start);

    Menu* menu = Menu::createWithArray(items);
    menu->setPosition(0, 0);
    menu->setTag(kMenuTag);
    frame->addChild(menu, 0, kMenuTag);

    const unsigned difficulty = Game::getDifficulty();
    if (difficulty >= kDifficultyEasy && difficulty <= kDifficultyVeryHard)
        OverlayPanel::addMarker(menu->getChildByTag(static_cast<int>(kMenuTag + difficulty)));

    OverlayPanel::slideIn(this);
    return true;
}

void OptionsLayer::chooseDifficulty(unsigned difficulty) {
    Game::setDifficulty(difficulty);
    Node* frame = getChildByTag(kFrameTag);
    Node* menu = frame ? frame->getChildByTag(kMenuTag) : nullptr;
    if (menu) {
        for (int tag = kEasyTag; tag <= kEasyTag + 3; ++tag)
            if (Node* item = menu->getChildByTag(tag))
                if (Node* marker = item->getChildByTag(kMarkerTag)) marker->removeFromParent(true);
        OverlayPanel::addMarker(menu->getChildByTag(static_cast<int>(kMenuTag + difficulty)));
    }
    Game::playSound(kSoundButton);
}

void OptionsLayer::setDifficultyEasy() {
    chooseDifficulty(kDifficultyEasy);
}
void OptionsLayer::setDifficultyNormal() {
    chooseDifficulty(kDifficultyNormal);
}
void OptionsLayer::setDifficultyHard() {
    chooseDifficulty(kDifficultyHard);
}
void OptionsLayer::setDifficultyVeryHard() {
    chooseDifficulty(kDifficultyVeryHard);
}

void OptionsLayer::loadGame() {
    if (auto* screen = dynamic_cast<MainScreenLayer*>(getParent())) screen->loadGame();
}

void OptionsLayer::enableMenu(Node* menu) {
    if (auto* m = dynamic_cast<Menu*>(menu)) m->setEnabled(true);
}

void OptionsLayer::exit() {
    OverlayPanel::slideOut(this, Point(-kFrameWidth / 2 - 50, Game::getWinSize().height / 2 - 25), {[this] {
                               if (getParent())
                                   enableMenu(getParent()->getChildByTag(MainScreenLayer::kFamilyMenuTag));
                           }});
}
