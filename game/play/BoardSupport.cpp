#include "game/play/BoardSupport.h"

#include "engine/scene/Layer.h"
#include "engine/scene/Sprite.h"
#include "engine/ui/Menu.h"
#include "engine/ui/MenuItem.h"
#include "game/core/GameApp.h"
#include "game/core/Random.h"
#include "game/core/Utilities.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace engine;

namespace board {

void addBackground(Node* board, Size) {
    Utilities::addScreenBackground(board, Sprite::createWithSpriteFrameName("backGroundBoard.png"),
                                   Sprite::createWithSpriteFrameName("backGroundBoard.png"));
}

void addPauseButton(Node* board, Size win, std::function<void()> onPause) {
    Node* normal = Sprite::createWithSpriteFrameName("pause.png");
    Node* pressed = Sprite::createWithSpriteFrameName("pausePressed.png");
    if (!normal) normal = Sprite::create();
    if (!pressed) pressed = Sprite::create();
    MenuItem* button = SpriteMenuItem::create(normal, pressed, [onPause](MenuItem*) { onPause(); });
    button->setBackKey(true); // Escape on a board pauses it
    Size size = button->getContentSize();
    button->setPosition(win.width / 2 - size.width / 2, size.height / 2 - win.height / 2);

    board->addChild(ColorLayer::create(Rgba(0, 0, 0, 100), win.width, size.height), 0);

    Menu* menu = Menu::create({button});
    menu->setPosition(win.width / 2, win.height / 2);
    board->addChild(menu, 0, kPauseButtonMenuTag);
}

Label* valueLabel(const std::string& text, TextHAlignment alignment, Point anchor, Point position) {
    Label* label = Label::createWithBMFont(gameFont, text, alignment, 0, Point());
    if (!label) return nullptr; // no font: the board plays without its texts
    label->setWidth(300);
    // A caption and its value stand at the strip's two ends in every language: the side is
    // the layout's, not the language's.
    label->setDirection(TextDirection::Auto);
    label->enableShadow(Rgba(0, 0, 0, 255), Size(2, -2), 0);
    label->setAnchorPoint(anchor);
    label->setPosition(position);
    return label;
}

void dealPictures(int pairs, int* dealt) {
    dealPictures(pairs, dealt, 0);
}

void dealPictures(int pairs, int* dealt, int preferred) {
    // Only 18 pictures exist; more pairs could never be chosen.
    if (pairs > 18) pairs = 18;
    if (pairs < 0) pairs = 0;
    preferred = std::clamp(preferred, 0, 18);
    std::vector<int> chosen;
    chosen.reserve(pairs);
    // Pictures 1..`from` + `among` - 1, drawn without repeats until `upTo` are chosen.
    auto draw = [&chosen](int upTo, int from, int among) {
        while (int(chosen.size()) < upTo) {
            int n = int(Random::next() % among) + from;
            bool seen = false;
            for (int c : chosen)
                seen = seen || c == n;
            if (!seen) chosen.push_back(n);
        }
    };
    if (preferred > 0) {
        draw(std::min(pairs, preferred), 1, preferred);
        if (preferred < 18) draw(pairs, preferred + 1, 18 - preferred);
    } else {
        draw(pairs, 1, 18);
    }
    const int deckSize = 2 * pairs;
    std::vector<int> deck(deckSize);
    for (int m = 0; m < deckSize; ++m)
        deck[m] = chosen[m % pairs];
    // Rejection shuffle: a draw that hits a taken entry is simply repeated.
    int taken = 0;
    while (taken < deckSize) {
        int i = int(Random::next() % deckSize);
        if (deck[i] == -1) continue;
        dealt[taken++] = deck[i];
        deck[i] = -1;
    }
}

std::string clockText(int minutes, int seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2d:%.2d", minutes, seconds);
    return text;
}

} // namespace board
