/*
 * Builds a modal panel that spells a digit from 1 to 9 as a word and runs a stored callback when
 * the matching tile among four is pressed. show() puts a fresh panel on the running scene, and its
 * initialisation draws the digits, lays out the tiles and the close button and slides the panel
 * in. A tile press goes through choose(), which compares it with answer_, closes the panel and
 * then runs the callback if they match; the close button goes straight to close(). Both share
 * closing_, so the first press decides.
 */
#include "game/menus/ParentGate.h"

#include "engine/app/Director.h"
#include "engine/input/Touch.h"
#include "engine/scene/Label.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "engine/ui/Menu.h"
#include "engine/ui/MenuItem.h"
#include "game/core/Game.h"
#include "game/core/OverlayPanel.h"
#include "game/core/Random.h"
#include "game/core/StaticMethods.h"

#include <algorithm>
#include <new>
#include <string>
#include <vector>

using namespace engine;

namespace {

constexpr float kFrameWidth = 520;
constexpr float kFrameHeight = 480;
constexpr float kTileSize = 100;
constexpr int kDigits = 4;
constexpr int kOverlayZ = 900; // above every screen and overlay of the game
// Read at digit - 1: an answer of 7 takes index 6, NUMBER_7.
constexpr const char* kNumberWords[9] = {"NUMBER_1", "NUMBER_2", "NUMBER_3", "NUMBER_4", "NUMBER_5",
                                         "NUMBER_6", "NUMBER_7", "NUMBER_8", "NUMBER_9"};

// A null text becomes an empty one, since a std::string must not be built from a null pointer.
std::string localized(const std::string& key) {
    const char* text = StaticMethods::localizedString(key.c_str(), nullptr, nullptr);
    return text ? text : "";
}

// A square tile of the rankings' button picture with a digit on it.
Node* tile(int digit) {
    Node* back = NineSliceSprite::createWithSpriteFrameName("button-rankings.png");
    if (!back) back = Node::create();
    back->setContentSize(Size(kTileSize, kTileSize));
    back->setAnchorPoint(Point(0, 0));
    OverlayPanel::addCentredText(back, std::to_string(digit), Point(kTileSize / 2, kTileSize / 2), 1.2f,
                                 Size(kTileSize - 20, kTileSize - 20));
    return back;
}

} // namespace

// Returns null without a running scene or when the panel cannot be built; `passed` is then not
// run.
ParentGate* ParentGate::show(std::function<void()> passed) {
    Scene* scene = Director::hasInstance() ? Director::instance()->getRunningScene() : nullptr;
    if (!scene) return nullptr;
    scene->removeChildByTag(kTag, true); // one question at a time
    ParentGate* gate = create(std::move(passed));
    if (gate) scene->addChild(gate, kOverlayZ, kTag);
    return gate;
}

ParentGate* ParentGate::create(std::function<void()> passed) {
    auto* gate = new (std::nothrow) ParentGate();
    if (gate) gate->passed_ = std::move(passed);
    return makeAutoreleased(gate, [](ParentGate* g) { return g->initParentGatePrivate(); });
}

bool ParentGate::initParentGatePrivate() {
    if (!Layer::init()) return false;
    setModal(true); // keys stay in the panel
    const Size win = Game::getWinSize();

    // The answer and three other digits, in a shuffled row.
    answer_ = int(Random::next() % 9) + 1;
    choices_ = {answer_};
    // A digit already in the row is drawn again, so the four differ and one tile alone is right.
    // With 7 as the answer, draws of 3, 7, 9 and 1 give 7, 3, 9, 1.
    while (int(choices_.size()) < kDigits) {
        const int d = int(Random::next() % 9) + 1;
        if (std::find(choices_.begin(), choices_.end(), d) == choices_.end()) choices_.push_back(d);
    }
    // The answer was put in first, so without this shuffle it would stand leftmost each time. Each
    // place from the last down swaps with a random one at or before it.
    for (int i = kDigits - 1; i > 0; --i)
        std::swap(choices_[std::size_t(i)], choices_[std::size_t(Random::next() % (i + 1))]);

    // A centre at x = -310 puts the right edge of the 520 wide frame at -50, just off the screen's
    // left side.
    Node* frame = OverlayPanel::addSliding(this, Size(kFrameWidth, kFrameHeight),
                                           Point(-(50 + kFrameWidth / 2), win.height / 2));
    if (!frame) return false;
    OverlayPanel::addCentredText(frame, localized("PARENT_GATE_TITLE"),
                                 Point(kFrameWidth / 2, kFrameHeight - 60), 1.0f,
                                 Size(kFrameWidth - 100, 60));
    OverlayPanel::addCentredText(frame, localized("PARENT_GATE_ASK"),
                                 Point(kFrameWidth / 2, kFrameHeight - 140), 0.8f,
                                 Size(kFrameWidth - 60, 50));
    if (Label* word = OverlayPanel::addCentredText(frame, localized(kNumberWords[answer_ - 1]),
                                                   Point(kFrameWidth / 2, kFrameHeight - 215), 1.4f,
                                                   Size(kFrameWidth - 60, 90), 1, kWordTag)) {
        word->setColor(Rgb{255, 214, 74});
    }

    std::vector<MenuItem*> items;
    // Equal gaps between the tiles and at both ends: (520 - 400) / 5 = 24, so the centres fall at
    // 74, 198, 322 and 446.
    const float gap = (kFrameWidth - kDigits * kTileSize) / (kDigits + 1);
    for (int i = 0; i < kDigits; ++i) {
        const int digit = choices_[std::size_t(i)];
        MenuItem* item =
            SpriteMenuItem::create(tile(digit), tile(digit), [this, digit](MenuItem*) { choose(digit); });
        item->setPosition(gap + kTileSize / 2 + float(i) * (kTileSize + gap), 110);
        // The tag comes out as the digit itself, so a tile can be found by its value wherever the
        // shuffle put it.
        item->setTag(kFirstDigitTag - 1 + digit);
        items.push_back(item);
    }
    Node* closeUp = Sprite::createWithSpriteFrameName("close-button.png");
    Node* closeDown = Sprite::createWithSpriteFrameName("close-button.png");
    MenuItem* closeItem =
        SpriteMenuItem::create(closeUp ? closeUp : Sprite::create(), closeDown ? closeDown : Sprite::create(),
                               [this](MenuItem*) { close(); });
    closeItem->setPosition(kFrameWidth - 10, kFrameHeight - 10);
    closeItem->setTag(kCloseTag);
    closeItem->setBackKey(true);
    items.push_back(closeItem);
    Menu* menu = Menu::createWithArray(items);
    menu->setPosition(0, 0);
    frame->addChild(menu, 2, kMenuTag);

    // Nothing behind the question takes a touch while it is up.
    TouchListener* listener = TouchListener::create();
    listener->setSwallowTouches(true);
    listener->onBegan = [](const Touch&) { return true; };
    Director::instance()->touchDispatcher().addListener(listener, this);

    OverlayPanel::slideIn(this);
    return true;
}

void ParentGate::choose(int digit) {
    if (closing_) return;
    const bool right = digit == answer_;
    // Copied to a local before closing, so the call below does not depend on the panel's own
    // member. A wrong digit leaves it empty and the panel just closes.
    std::function<void()> passed = right ? passed_ : nullptr;
    close();
    if (passed) passed();
}

void ParentGate::close() {
    if (closing_) return;
    // Set before the slide begins, so presses during it neither start a second one nor run the
    // callback again.
    closing_ = true;
    OverlayPanel::slideOut(this, Point(-kFrameWidth / 2 - 50, Game::getWinSize().height / 2), {});
}
