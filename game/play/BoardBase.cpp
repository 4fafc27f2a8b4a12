/*
 * Holds the part of a card board that does not depend on its rules: laying out and turning the
 * dealt cards, the frame with its two values, and the pause menu. The grid size, start position,
 * scale and dealt types must be set before placeCards, which fills the cards array that getCard
 * and trembleAndTurnCards read. The menu's buttons call back into the board, where the derived
 * class answers restart and exit.
 */
#include "game/play/BoardBase.h"

#include "engine/action/Actions.h"
#include "engine/scene/Label.h"
#include "game/core/Game.h"
#include "game/core/GameApp.h"
#include "game/play/BoardSupport.h"
#include "game/play/Card.h"
#include "game/play/PauseMenu.h"

#include <cstdio>

using namespace engine;

Card* BoardBase::getCard(int column, int row) const {
    // Before a deal both sizes are 0, so every position gives null.
    if (column < 0 || row < 0 || column >= columns || row >= rows) return nullptr;
    return cards[column][row];
}

void BoardBase::glitterSound() {
    Game::playSound(kSoundGlitter);
}

void BoardBase::addBoardFrame(const std::string& timeCaption, const std::string& timeValue,
                              const std::string& counterCaption) {
    const Size win = Game::getWinSize();
    board::addBackground(this, win);
    // pauseGame is virtual, so the button runs a derived board's version if it has one.
    board::addPauseButton(this, win, [this] { pauseGame(); });
    addChild(board::valueLabel(timeCaption, TextHAlignment::Left, Point(0, 1), Point(25, 125)), 1);
    addChild(board::valueLabel(timeValue, TextHAlignment::Right, Point(1, 1), Point(500, 125)), 1,
             kTimeValueTag);
    addChild(board::valueLabel(counterCaption, TextHAlignment::Left, Point(0, 1), Point(25, 65)), 1);
    addChild(board::valueLabel("0", TextHAlignment::Right, Point(1, 1), Point(500, 65)), 1, kCounterValueTag);
}

void BoardBase::setCounterValue(int value) {
    // If the tag leads to no Label, the cast gives null and the call does nothing.
    if (auto* label = dynamic_cast<Label*>(getChildByTag(kCounterValueTag))) {
        char text[16];
        std::snprintf(text, sizeof text, "%d", value);
        label->setString(text);
    }
}

void BoardBase::placeCards(int step, Card* (*makeCard)(const char* front, const char* back, int type)) {
    int k = 0;
    for (int i = 0; i < columns; ++i) {
        for (int j = 0; j < rows; ++j) {
            char face[32];
            // k runs down each column: with 4 rows, column 2, row 1 takes dealtTypes[9]. The grid
            // may hold at most 36 cards, with no side above 8.
            std::snprintf(face, sizeof face, "card%d.png", dealtTypes[k]);
            Card* card = makeCard(face, "backCard.png", dealtTypes[k]);
            card->setPosition(float(firstColumnX + i * step), float(firstRowY - j * step));
            card->setScale(cardScale);
            addChild(card, 0);
            cards[i][j] = card;
            ++k;
        }
    }
}

float BoardBase::trembleAndTurnCards() {
    for (int i = 0; i < columns; ++i) {
        for (int j = 0; j < rows; ++j) {
            Card* card = cards[i][j];
            if (!card) continue;
            // The wait grows with i + j, so a diagonal flips together: (0,0) after 1.5 s, (1,0)
            // and (0,1) after 1.65 s.
            card->runAction(Sequence::create({
                Delay::create(0.5f),
                Call::create(card, &Card::generateTrembling),
                Delay::create(float(1 + (i + j) * 0.15)),
                Call::create(card, &Card::flip),
            }));
        }
    }
    // On a 4 by 4 board the last flip starts at 2.4 s and this returns 2.75, leaving 0.35 s for
    // the turn at any size.
    return float(1.55 + (columns + rows) * 0.15);
}

// --- pause menu -----------------------------------------------------------------------

void BoardBase::createPauseMenu() {
    PauseMenu::Actions actions;
    actions.musicOn = [this] { setMusicOn(); };
    actions.musicOff = [this] { setMusicOff(); };
    actions.soundOn = [this] { setSoundOn(); };
    actions.soundOff = [this] { setSoundOff(); };
    actions.resume = [this] { resumeGame(); };
    actions.restart = [this] { restartGame(); };
    actions.exit = [this] { exit(); };
    PauseMenu::build(this, pauseDim, actions);
}

void BoardBase::pauseGame() {
    Game::playSound(kSoundSelect);
    setPauseVisible();
}

// Shows the menu without the select sound that pauseGame plays.
void BoardBase::setPauseVisible() {
    PauseMenu::show(this);
}

void BoardBase::resumeGame() {
    Game::playSound(kSoundSelect);
    setPauseInvisible();
}

void BoardBase::setPauseInvisible() {
    PauseMenu::hide(this);
}
// The four switches only pass the new state on; this class keeps no copy of it.
void BoardBase::setMusicOn() {
    PauseMenu::setMusic(this, true);
}
void BoardBase::setMusicOff() {
    PauseMenu::setMusic(this, false);
}
void BoardBase::setSoundOn() {
    PauseMenu::setSound(this, true);
}
void BoardBase::setSoundOff() {
    PauseMenu::setSound(this, false);
}
