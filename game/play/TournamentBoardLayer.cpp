/*
 * Runs a timed pairs game on one board. Init picks a random picture sheet, copies the difficulty's
 * layout into the board's fields, deals the cards and starts the countdown. Touched cards arrive
 * through setCardTouched: the second of a move is compared with the first, and the score changes
 * at once. Clearing the last pair locks input through the redealing flag until a new deal is down,
 * while the clock runs on. When the time is used up, updateTimer marks the game finished and puts
 * the end screen on top with the score reached.
 */
#include "game/play/TournamentBoardLayer.h"

#include "engine/action/Actions.h"
#include "engine/app/Director.h"
#include "engine/scene/Label.h"
#include "engine/scene/SpriteFrame.h"
#include "game/core/Game.h"
#include "game/core/GameApp.h"
#include "game/core/Random.h"
#include "game/core/StaticMethods.h"
#include "game/play/BoardSupport.h"
#include "game/play/Card.h"
#include "game/play/PauseMenu.h"
#include "game/play/TournamentEndLayer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>

using namespace engine;

namespace {

constexpr int kEndScreenTag = 23;

// One difficulty's rules and grid. The pairs must fill the grid exactly, two cards each: 4 columns
// by 5 rows are 20 cards, so 10 pairs.
struct TournamentLayout {
    int pointsPerPair, penaltyPerClick, columns, rows, pairs;
    float scale;
    int firstColumnX, rowOffset;
};

// Indexed by tournament difficulty 2..4.
constexpr TournamentLayout kLayouts[3] = {
    {30, 1, 4, 4, 8, 0.5f, 117, 200},
    {60, 3, 4, 5, 10, 0.43f, 147, 175},
    {100, 5, 6, 6, 18, 0.35f, 83, 155},
};

// Difficulty 3 gives index 1, the row with 60 points a pair; 0 or 9 falls back to the first row.
const TournamentLayout& layoutFor(unsigned difficulty) {
    // The tournament menu offers only 2..4; anything else plays as normal.
    if (difficulty < kTournamentNormal || difficulty > kTournamentInsane) difficulty = kTournamentNormal;
    return kLayouts[difficulty - kTournamentNormal];
}

// The count of six is repeated in familySheet and in the random draw of the board's init, so a new
// sheet needs all three changed.
const char* const kFamilySheets[6] = {"Animals.plist", "Letters.plist", "Transports.plist",
                                      "Jobs.plist",    "Flags.plist",   "FlyingObjects.plist"};

} // namespace

const char* TournamentBoardLayer::familySheet(int index) {
    return (index >= 0 && index < 6) ? kFamilySheets[index] : nullptr;
}

TournamentBoardLayer* TournamentBoardLayer::create() {
    return makeAutoreleased(new (std::nothrow) TournamentBoardLayer(),
                            [](TournamentBoardLayer* b) { return b->initTournamentBoardPrivate(); });
}

bool TournamentBoardLayer::initTournamentBoardPrivate() {
    if (!Layer::init()) return false;
    Game::instance(); // the stored settings are in force from the first board on

    SpriteFrameCache::instance().addSpriteFramesWithFile(kFamilySheets[Random::next() % 6]);

    const TournamentLayout& layout = layoutFor(Game::getTournamentDifficulty());
    pointsPerPair = layout.pointsPerPair;
    penaltyPerClick = layout.penaltyPerClick;

    // Both flags outlive a board. Left set from the last game, the finished flag would make
    // updateTimer return at once and the clock would stand still.
    Game::setFinished(false);
    Game::setGamePaused(false);

    Size win = Game::getWinSize();
    timeLeft = Game::getTournamentTime();
    remaining = timeLeft;
    score = 0;
    addBoardFrame(StaticMethods::localizedString("TOURNAMENT_TIME", nullptr, nullptr),
                  board::clockText(int(timeLeft / 60), int(timeLeft) % 60),
                  StaticMethods::localizedString("TOURNAMENT_SCORE", nullptr, nullptr));

    firstColumnX = layout.firstColumnX;
    cardScale = layout.scale;
    columns = layout.columns;
    rows = layout.rows;
    pairsTotal = layout.pairs;
    firstRowY = int(win.height - float(layout.rowOffset));

    createCards();
    createPauseMenu();
    schedule([this](float dt) { updateTimer(dt); }, 0, "updateTimer");
    return true;
}

void TournamentBoardLayer::createCards() {
    // The distance between card centres follows the card scale, cut to a whole number: 0.43 * 275
    // = 118.25 becomes 118.
    const int step = int(cardScale * 275.0f);
    // Set before fillCardsArray, which deals as many pictures as pairsLeft says.
    pairsLeft = pairsTotal;
    fillCardsArray();
    placeCards(step, &Card::cardTournamentWithFile);
    redealing = false;
}

void TournamentBoardLayer::fillCardsArray() {
    board::dealPictures(pairsLeft, dealtTypes);
}

void TournamentBoardLayer::removeCards() {
    for (int i = 0; i < columns; ++i) {
        for (int j = 0; j < rows; ++j) {
            if (cards[i][j]) removeChild(cards[i][j], true);
            cards[i][j] = nullptr;
        }
    }
    // A card of the old deal may still be the open move's first card.
    cardTouched01 = nullptr;
    cardTouched02 = nullptr;
}

void TournamentBoardLayer::setCardTouched(Card* card) {
    // Touches during the celebration are dropped, since those cards are about to be removed.
    if (redealing) return;
    if (!cardTouched01) {
        setCardTouched01(card);
    } else {
        setCardTouched02(card);
    }
}

void TournamentBoardLayer::setCardTouched02(Card* card) {
    cardTouched02 = card;
    if (cardTouched01->getType() == cardTouched02->getType()) {
        cardTouched01->setClear(true);
        cardTouched02->setClear(true);
        pairsLeft -= 1;
        if (pairsLeft == 0) gameCompleted();
        // Both cards turned only once earns double: 60 points at the easiest layout instead of 30.
        if (cardTouched01->getNumberOfClicks() == 1 && cardTouched02->getNumberOfClicks() == 1)
            updateScore(2 * pointsPerPair);
        else
            updateScore(pointsPerPair);
        runAction(Sequence::create(
            {Delay::create(0.25f), Call::create(this, &TournamentBoardLayer::glitterSound)}));
    } else {
        for (Card* c : {cardTouched01, cardTouched02})
            c->runAction(Sequence::create({Delay::create(0.5f), Call::create(c, &Card::flip)}));
        // Looks for the card that would have matched the first one. The penalty grows with how
        // often that card was already turned: 2 clicks at 3 points each cost 6, and a partner
        // never turned costs nothing.
        Card* partner = nullptr;
        for (int i = 0; i < columns && !partner; ++i) {
            for (int j = 0; j < rows; ++j) {
                Card* c = cards[i][j];
                if (c && c != cardTouched01 && c->getType() == cardTouched01->getType()) {
                    partner = c;
                    break;
                }
            }
        }
        if (partner && score >= 1) updateScore(-(partner->getNumberOfClicks() * penaltyPerClick));
    }
    // Cleared right away, not after the cards flip back, so the next touch opens a new move.
    cardTouched01 = nullptr;
    cardTouched02 = nullptr;
}

void TournamentBoardLayer::updateScore(int delta) {
    score += delta;
    // A penalty larger than the score stops at zero: 10 points less 15 leaves 0.
    if (score < 0) score = 0;
    setCounterValue(score);
}

void TournamentBoardLayer::gameCompleted() {
    // Set before the delay starts, and cleared by createCards once the new cards are placed.
    redealing = true;
    const float celebration = trembleAndTurnCards();
    runAction(Sequence::create({
        Delay::create(celebration),
        Call::create(this, &TournamentBoardLayer::removeCards),
        Call::create(this, &TournamentBoardLayer::createCards),
    }));
}

void TournamentBoardLayer::updateTimer(float dt) {
    if (Game::isFinished()) return;
    remaining -= dt;
    timeLeft = float(remaining);
    const float shown = std::max(timeLeft, 0.0f); // a long last frame must not show "00:-1"
    if (auto* label = dynamic_cast<Label*>(getChildByTag(kTimeValueTag)))
        label->setString(board::clockText(int(shown / 60), int(shown) % 60));
    // The finished flag makes later calls return at the top, so the end screen is created only
    // once.
    if (remaining <= board::kClockSlack) {
        Game::setFinished(true);
        if (TournamentEndLayer* end = TournamentEndLayer::create(score)) addChild(end, 10, kEndScreenTag);
    }
}

void TournamentBoardLayer::restartGame() {
    Director::instance()->resume();
    Game::setGameLayer(TournamentBoardLayer::create(), 0, GameApp::kBoardTag);
}

void TournamentBoardLayer::exit() {
    Director::instance()->resume();
    Game::playSound(kSoundSelect);
    GameApp::showMainScreen(GameApp::HomeFrom::Tournament);
}

void TournamentBoardLayer::pauseGame() {
    if (Game::isFinished()) return;
    BoardBase::pauseGame();
}
