/*
 * Builds the closing card of a family game and slides it in from the left. The factory stores the
 * two callbacks and then runs the initializer, which fills a fixed-size frame from top to bottom:
 * title, winners' faces, an optional winner line, time, pairs and two buttons. The result is read
 * only while the card is being built; afterwards just the callbacks matter, looked up when a
 * button is pressed. The card does not remove itself, so the callbacks have to deal with it.
 */
#include "game/play/WellDoneCard.h"

#include "engine/action/Actions.h"
#include "engine/scene/Label.h"
#include "engine/scene/Sprite.h"
#include "engine/ui/Menu.h"
#include "engine/ui/MenuItem.h"
#include "game/core/Game.h"
#include "game/core/OverlayPanel.h"
#include "game/core/StaticMethods.h"
#include "game/play/BoardSupport.h"
#include "game/play/PlayerFaces.h"

#include <algorithm>
#include <new>
#include <string>

using namespace engine;

namespace {

constexpr float kFrameWidth = 500;
constexpr float kFrameHeight = 620;
constexpr float kFaceSize = 130;

std::string localized(const char* key) {
    const char* text = StaticMethods::localizedString(key, nullptr, nullptr);
    return text ? text : "";
}

// Centres the text across the frame, given a box of 440 by 80, which leaves 30 free at either
// side.
void line(Node* frame, const std::string& text, float y, float scale, int tag) {
    OverlayPanel::addCentredText(frame, text, Point(kFrameWidth / 2, y), scale, Size(kFrameWidth - 60, 80), 1,
                                 tag);
}

// A missing sprite frame is replaced by an empty sprite, so the item still has both of its states;
// the caller uses the result without a null check.
MenuItem* button(const char* normal, const char* pressed, std::function<void()> action) {
    Node* up = Sprite::createWithSpriteFrameName(normal);
    Node* down = Sprite::createWithSpriteFrameName(pressed);
    return SpriteMenuItem::create(up ? up : Sprite::create(), down ? down : Sprite::create(),
                                  [action = std::move(action)](MenuItem*) {
                                      if (action) action();
                                  });
}

} // namespace

WellDoneCard* WellDoneCard::create(const Result& result, std::function<void()> playAgain,
                                   std::function<void()> home) {
    auto* card = new (std::nothrow) WellDoneCard();
    if (card) {
        card->playAgain_ = std::move(playAgain);
        card->home_ = std::move(home);
    }
    return makeAutoreleased(card, [&result](WellDoneCard* c) { return c->initWellDonePrivate(result); });
}

bool WellDoneCard::initWellDonePrivate(const Result& result) {
    if (!Layer::init()) return false;
    setModal(true); // keys stay in the panel
    const Size win = Game::getWinSize();
    // Starts out of sight: the centre is at x -300, so the right edge of the 500 wide frame is at
    // -50. The slide at the end of this method brings it in.
    Node* frame = OverlayPanel::addSliding(this, Size(kFrameWidth, kFrameHeight),
                                           Point(-(50 + kFrameWidth / 2), win.height / 2));
    if (!frame) return false;

    line(frame, localized("WELL_DONE_TEXT"), kFrameHeight - 60, 1.3f, kTitleTag);

    // The faces of the winners in a row (the child's own when playing alone).
    const std::vector<int>& winners = result.winners;
    const float faceY = kFrameHeight - 190;
    const float spacing = kFaceSize + 20;
    // Centres the row however many winners there are. Faces stand 150 apart: one is at 250, two
    // are at 175 and 325, three at 100, 250 and 400.
    const float firstX = kFrameWidth / 2 - spacing * float(winners.size() - 1) / 2;
    for (std::size_t i = 0; i < winners.size(); ++i) {
        Node* face = playerfaces::create(winners[i], winners[i] == result.computerSeat, kFaceSize);
        if (!face) continue;
        face->setAnchorPoint(Point(0.5f, 0.5f));
        face->setPosition(firstX + spacing * float(i), faceY);
        // The winner's face beats for joy, as on the players' strip.
        face->runAction(
            RepeatForever::create(Sequence::create({EaseOut::create(ScaleTo::create(0.3f, 1.1f), 2),
                                                    EaseIn::create(ScaleTo::create(0.3f, 1.0f), 2)})));
        frame->addChild(face, 1, kFirstFaceTag + int(i));
    }
    // A shared win counts as a draw even if the computer is among the winners; the lion's text
    // needs the computer as sole winner. Someone playing alone gets no such line.
    if (result.together) {
        const bool lion = winners.size() == 1 && winners[0] == result.computerSeat;
        const char* key = winners.size() > 1 ? "DRAW_TEXT" : lion ? "LION_WON_TEXT" : "WINNER_TEXT";
        line(frame, localized(key), faceY - kFaceSize / 2 - 40, 0.9f, kWinnerTextTag);
    }

    // A negative time is shown as zero. 125 seconds are split into 2 minutes and 5 seconds.
    const int seconds = std::max(result.seconds, 0);
    line(frame, localized("FAMILY_GAME_TIME") + " " + board::clockText(seconds / 60, seconds % 60), 250, 0.8f,
         kTimeTag);
    line(frame, localized("PAIRS_TEXT") + " " + std::to_string(result.pairs), 190, 0.8f, kPairsTag);

    MenuItem* again = button("restartGame.png", "restartGamePressed.png", [this] {
        if (playAgain_) playAgain_();
    });
    MenuItem* home = button("backMenu.png", "backMenuPressed.png", [this] {
        if (home_) home_();
    });
    // As the card is modal, the back key reaches this button and leaves for home.
    home->setBackKey(true);
    again->setPosition(again->getContentSize().width / 2 + 20, again->getContentSize().height / 2 + 10);
    home->setPosition(kFrameWidth - home->getContentSize().width / 2 - 20,
                      home->getContentSize().height / 2 + 10);
    again->setTag(kPlayAgainTag);
    home->setTag(kHomeTag);
    Menu* menu = Menu::create({again, home});
    // With the menu at the origin, the button positions above are plain frame coordinates.
    menu->setPosition(0, 0);
    frame->addChild(menu, 2, kMenuTag);

    OverlayPanel::slideIn(this);
    return true;
}
