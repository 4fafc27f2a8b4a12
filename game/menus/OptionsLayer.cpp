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
#include "game/play/PlayerFaces.h"
#include "game/play/TurnRules.h"

#include <algorithm>
#include <new>
#include <vector>

using namespace engine;

namespace {

struct DifficultyChoice {
    unsigned value;
    const char* key;
    void (OptionsLayer::*action)();
};

// The order here is the order of the rows, top to bottom, in initOptionsPrivate.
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

// The picture of a players choice: one face per person in a row, or the person beside the
// computer with one to three stars for its strength.
Node* playersPicture(PlayersChoice choice) {
    Node* picture = Node::create();
    picture->setAnchorPoint(Point(0.5f, 0.5f));
    const TurnRules rules(choice);
    if (!rules.computerStrength()) {
        // Smaller faces, closer together, as the group grows: every group fits 110 x 80.
        const float diameters[4] = {70, 54, 46, 40};
        const float steps[4] = {0, 50, 32, 23};
        const int n = rules.seats();
        const float d = diameters[n - 1], step = steps[n - 1];
        picture->setContentSize(Size(110, 80));
        const float x0 = 55 - step * float(n - 1) / 2;
        for (int seat = 0; seat < n; ++seat) {
            Node* face = playerfaces::create(seat, false, d, false); // overlapping: no room for shapes
            face->setPosition(x0 + step * float(seat), 40);
            picture->addChild(face);
        }
        return picture;
    }
    picture->setContentSize(Size(120, 80));
    for (int seat = 0; seat < 2; ++seat) {
        Node* face = playerfaces::create(seat, rules.isComputer(seat), 54, false);
        face->setPosition(seat == 0 ? 33 : 87, 52);
        picture->addChild(face);
    }
    const int stars = rules.computerStrength();
    for (int n = 0; n < stars; ++n) {
        Sprite* star = Sprite::createWithSpriteFrameName("star.png");
        if (!star) break;
        star->setScale(30.0f / std::max(1.0f, star->getContentSize().width));
        star->setColor(Rgb{255, 206, 38});
        star->setPosition(60 + 28 * (float(n) - float(stars - 1) / 2), 12);
        picture->addChild(star);
    }
    return picture;
}

// The selection marker stretched around a picture item, behind the faces so that they stay
// bright (the difficulty texts keep theirs on top).
void addPictureMarker(Node* item) {
    if (!item) return;
    Sprite* marker = Sprite::createWithSpriteFrameName("selection.png");
    if (!marker) return;
    const Size size = item->getContentSize();
    const Size frame = marker->getContentSize();
    // The frame's size is the divisor below, so an empty one gets no marker.
    if (frame.width <= 0 || frame.height <= 0) return;
    // The marker reaches 4 units past the item on each side: 118 by 88 around an item of 110 by
    // 80.
    marker->setScaleX((size.width + 8) / frame.width);
    marker->setScaleY((size.height + 8) / frame.height);
    marker->setPosition(size.width / 2, size.height / 2);
    item->addChild(marker, -1, OverlayPanel::kMarkerTag);
}

// Under the frame: the start button standing out of its bottom edge, then the players'
// shelf and a small margin; over it, the close button standing out of its top edge.
constexpr float kUnderFrame = 25 + 4, kOverFrame = 36;

// The frame's centre: the middle of the screen while the shelf fits under it at full size;
// higher on a shorter screen, as high as the close button allows, to give the shelf room.
float frameCentreY(Size win) {
    const float middle = win.height / 2;
    const float needed = OptionsLayer::kFrameHeight / 2 + kUnderFrame + OptionsLayer::kShelfHeight;
    const float highest = win.height - OptionsLayer::kFrameHeight / 2 - kOverFrame;
    return std::max(middle, std::min(needed, highest));
}

} // namespace

OptionsLayer::~OptionsLayer() = default;

OptionsLayer* OptionsLayer::create() {
    return makeAutoreleased(new (std::nothrow) OptionsLayer(),
                            [](OptionsLayer* o) { return o->initOptionsPrivate(); });
}

bool OptionsLayer::initOptionsPrivate() {
    if (!Layer::init()) return false;
    setModal(true); // keys stay in the panel
    Game::instance();
    const Size win = Game::getWinSize();

    Node* frame = OverlayPanel::addSliding(this, Size(kFrameWidth, kFrameHeight),
                                           Point(-kFrameWidth / 2, frameCentreY(win)));
    if (!frame) return false;

    MenuItem* close = SpriteMenuItem::create(frameOrEmpty("close-button.png"),
                                             frameOrEmpty("close-button.png"), [this](MenuItem*) { exit(); });
    close->setPosition(kFrameWidth - 10, kFrameHeight - 10);
    close->setBackKey(true);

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

    addPlayersShelf(frame);
    OverlayPanel::slideIn(this);
    return true;
}

void OptionsLayer::addPlayersShelf(Node* frame) {
    // Below the frame, clear of the start button that stands out of its bottom edge.
    Node* shelf = OverlayPanel::frame(Size(kShelfWidth, kShelfHeight));
    // A screen shorter than the usual 9:16 leaves less room under the frame: the shelf shrinks to fit.
    const float room = frameCentreY(Game::getWinSize()) - kFrameHeight / 2 - kUnderFrame;
    const float scale = std::clamp(room / kShelfHeight, 0.5f, 1.0f);
    shelf->setScale(scale);
    shelf->setPosition(kFrameWidth / 2, -25 - scale * kShelfHeight / 2);
    frame->addChild(shelf, 0, kPlayersShelfTag);

    if (Label* caption = OverlayPanel::shadowedLabel("PLAYERS_TEXT", TextHAlignment::Center)) {
        caption->setScale(0.65f);
        caption->setPosition(kShelfWidth / 2, kShelfHeight - 30);
        shelf->addChild(caption);
    }

    std::vector<MenuItem*> items;
    for (unsigned choice = kOnePlayer; choice <= kComputerSharp; ++choice) {
        MenuItem* item = LabelMenuItem::create(playersPicture(static_cast<PlayersChoice>(choice)),
                                               [this, choice](MenuItem*) { setPlayers(choice); });
        item->setTag(static_cast<int>(kPlayersMenuTag + choice));
        // People on the upper row (four places), the computer's strengths on the lower (three).
        const bool people = choice <= kFourPlayers;
        const int column = static_cast<int>(people ? choice - kOnePlayer : choice - kComputerGentle);
        const float slot = (kShelfWidth - 2 * kShelfMargin) / (people ? 4.0f : 3.0f);
        item->setPosition(kShelfMargin + slot * (float(column) + 0.5f), people ? 140 : 50);
        items.push_back(item);
    }
    Menu* menu = Menu::createWithArray(items);
    menu->setPosition(0, 0);
    shelf->addChild(menu, 0, kPlayersMenuTag);
    addPictureMarker(
        menu->getChildByTag(static_cast<int>(kPlayersMenuTag + TurnRules::normalized(Game::getPlayers()))));
}

// Walks from frame to shelf to menu by tag and gives null as soon as one of them is absent.
Node* OptionsLayer::playersMenu() const {
    Node* frame = getChildByTag(kFrameTag);
    Node* shelf = frame ? frame->getChildByTag(kPlayersShelfTag) : nullptr;
    return shelf ? shelf->getChildByTag(kPlayersMenuTag) : nullptr;
}

void OptionsLayer::setPlayers(unsigned choice) {
    const PlayersChoice chosen = TurnRules::normalized(choice);
    Game::setPlayers(chosen);
    if (Node* menu = playersMenu()) {
        // The previous choice is not remembered, so every item is cleared before one is marked.
        // The removal changes each item's own children, not the list being walked.
        for (Node* item : menu->getChildren())
            item->removeChildByTag(kMarkerTag, true);
        addPictureMarker(menu->getChildByTag(static_cast<int>(kPlayersMenuTag + chosen)));
    }
    Game::playSound(kSoundButton);
}

// Saves the difficulty, then strips the marker from all four rows before adding the new one, so
// tapping the current row again still leaves a single marker. The value must be one of the four,
// since it also forms the tag of the row to mark.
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

// Works only while the parent is a MainScreenLayer; under any other parent the button does
// nothing.
void OptionsLayer::loadGame() {
    if (auto* screen = dynamic_cast<MainScreenLayer*>(getParent())) screen->loadGame();
}

// The cast yields null for a null node or one that is not a menu, so a failed tag lookup can be
// passed in directly.
void OptionsLayer::enableMenu(Node* menu) {
    if (auto* m = dynamic_cast<Menu*>(menu)) m->setEnabled(true);
}

void OptionsLayer::exit() {
    OverlayPanel::slideOut(this, Point(-kFrameWidth / 2 - 50, frameCentreY(Game::getWinSize()) - 25),
                           {[this] {
                               if (getParent())
                                   enableMenu(getParent()->getChildByTag(MainScreenLayer::kFamilyMenuTag));
                           }});
}
