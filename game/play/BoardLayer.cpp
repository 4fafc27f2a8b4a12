#include "game/play/BoardLayer.h"

#include "engine/action/Actions.h"
#include "engine/app/Director.h"
#include "engine/scene/Label.h"
#include "engine/scene/Sprite.h"
#include "engine/ui/Menu.h"
#include "engine/ui/MenuItem.h"
#include "game/core/Game.h"
#include "game/core/GameApp.h"
#include "game/core/Random.h"
#include "game/core/StaticMethods.h"
#include "game/play/BoardSupport.h"
#include "game/play/Card.h"
#include "game/play/PauseMenu.h"
#include "game/play/PhotoSet.h"
#include "game/play/PlayerFaces.h"
#include "game/play/WellDoneCard.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

using namespace engine;

namespace {

// One grid: columns times rows must equal twice the pairs, as in 4 x 5 = 2 x 10, or dealing and
// grid no longer match. The step is the distance between card centres, and rowOffset is measured
// down from the window's top edge.
struct FamilyLayout {
    int columns, rows, pairs;
    float scale;
    int step, firstColumnX, rowOffset;
};

// Indexed by family difficulty 1..4.
constexpr FamilyLayout kLayouts[4] = {
    {2, 2, 2, 1.0f, 275, 185, 250},
    {4, 4, 8, 0.5f, 137, 117, 200},
    {4, 5, 10, 0.43f, 118, 147, 175},
    {6, 6, 18, 0.35f, 96, 83, 155},
};

// One star's flight. Rise and both shifts are relative to the card it starts from, and the times
// are in seconds.
struct Star {
    Rgb color;
    float rise, shift, endShift, duration, rotateTo, rotateTime, scaleTo, scaleTime;
};

// The first three stars start at the first card of the pair, the last three at the second.
constexpr Star kStars[6] = {
    {{0, 0, 255}, 400, -100, -200, 1.5f, 1000, 1.5f, 1.5f, 1.5f},
    {{255, 255, 0}, 600, -250, -350, 1.25f, -500, 1.25f, 1.0f, 1.25f},
    {{0, 255, 0}, 200, 200, 200, 1.5f, 800, 1.5f, 2.0f, 1.5f},
    {{255, 0, 0}, 350, 100, 100, 1.5f, 1000, 1.5f, 2.0f, 1.0f},
    {{255, 0, 255}, 600, 400, 400, 1.5f, -800, 1.5f, 2.0f, 1.25f},
    {{255, 127, 0}, 450, -200, -200, 1.5f, -700, 1.5f, 2.0f, 1.5f},
};

// The computer's thinking pauses, in thousandths of a second: a base and a random spread,
// so that its moves come at a child's pace and never quite in rhythm.
constexpr long kThinkBase = 900, kThinkSpread = 600;
constexpr long kLookBase = 700, kLookSpread = 400;
// A miss turns back 0.5 s after it is judged and takes 0.25 s; the turn passes after that.
constexpr float kPassDelay = 0.8f;
// For little ones: how long a miss stays face up, and the card's turn back after it.
constexpr float kLittleOnesLook = 1.5f;
constexpr float kFlipTime = 0.25f;

// The players' strip at the top of the board; a badge is a face with the pairs beside it.
constexpr float kStripHeight = 110;
constexpr float kFaceSize = 88, kHaloSize = 106, kWinnerStarSize = 170;
constexpr float kFaceX = -28, kCountX = 40;
constexpr float kHaloPulse = 1.08f; // the halo's widest, over its size at rest
constexpr float kWaitingScale = 0.8f;
constexpr std::uint8_t kWaitingOpacity = 190;

long randomDraw() {
    return Random::next();
}

// A draw of 1234 with the thinking values gives 900 + 1234 % 600 = 934, so 0.934 s. Thinking lasts
// 0.9 to 1.499 s, looking 0.7 to 1.099 s.
float pause(long base, long spread) {
    return float(base + randomDraw() % spread) / 1000.0f;
}

} // namespace

BoardLayer* BoardLayer::create() {
    return makeAutoreleased(new (std::nothrow) BoardLayer(),
                            [](BoardLayer* b) { return b->initBoardPrivate(); });
}

bool BoardLayer::initBoardPrivate() {
    if (!Layer::init()) return false;
    Game::instance(); // the stored settings are in force from the first board on
    Game::setFinished(false);
    Game::setGamePaused(false);

    Size win = Game::getWinSize();
    addBoardFrame(StaticMethods::localizedString("FAMILY_GAME_TIME", nullptr, nullptr), "00:00",
                  StaticMethods::localizedString("FAMILY_GAME_CLICKS", nullptr, nullptr));
    elapsedSeconds = 0;
    elapsedTime = 0;
    clicks = 0;

    unsigned difficulty = Game::getDifficulty();
    // The options offer only 1..4; anything else stored falls back to the default.
    if (difficulty < kDifficultyEasy || difficulty > kDifficultyVeryHard) difficulty = kDifficultyNormal;
    const FamilyLayout& layout = kLayouts[difficulty - kDifficultyEasy];
    columns = layout.columns;
    rows = layout.rows;
    pairsLeft = layout.pairs;
    cardScale = layout.scale;
    step = layout.step;
    firstColumnX = layout.firstColumnX;
    firstRowY = int(win.height - float(layout.rowOffset));

    fillCardsArray();
    if (photos::cards::takeFillUpNotice(pairsLeft)) {
        // Each text answer lives in the host's one buffer until the next: copied first.
        const std::string title = StaticMethods::localizedString("MY_PICTURES_TEXT", nullptr, nullptr);
        const std::string message =
            StaticMethods::localizedString("MY_PICTURES_FILLED_TEXT", nullptr, nullptr);
        Game::generateNotificacionInGame(nullptr, title.c_str(), message.c_str());
    }

    placeCards(step, &Card::cardWithFile);

    turns = TurnRules(Game::getPlayers());
    if (turns.computerStrength())
        computer = std::make_unique<ComputerPlayer>(turns.computerStrength(), [] { return randomDraw(); });
    if (turns.takesTurns()) addPlayersStrip();

    createPauseMenu();
    // Every frame, not every second: a one-second timer fires on the first frame after the
    // second and the clock would show the time of that frame, a little late at every tick.
    schedule([this](float dt) { updateTimer(dt); }, 0, "updateTimer");
    return true;
}

void BoardLayer::fillCardsArray() {
    // The family's own photos first; a set smaller than the board leaves the rest to the filler family.
    board::dealPictures(pairsLeft, dealtTypes, photos::cards::inPlay());
}

// Every shown card counts as a click and is reported to the computer player, whoever turned it, so
// the computer learns from its opponents' moves too. The card then opens a move or completes it.
void BoardLayer::setCardTouched(Card* card) {
    updateClicks();
    if (computer) computer->cardShown(positionOf(card), card->getType());
    if (!cardTouched01) {
        setCardTouched01(card);
    } else if (!cardTouched02) {
        setCardTouched02(card);
    }
}

void BoardLayer::setCardTouched02(Card* card) {
    cardTouched02 = card;
    if (cardTouched01->getType() != cardTouched02->getType()) {
        // For little ones a miss stays up long enough to be seen, and no quick third tap can
        // start a new pair meanwhile and turn a just-found partner away.
        const bool little = Game::isForLittleOnes();
        const float look = little ? kLittleOnesLook : 0.5f;
        for (Card* c : {cardTouched01, cardTouched02})
            c->runAction(Sequence::create({Delay::create(look), Call::create(c, &Card::flip)}));
        if (little) {
            missShowing = true;
            runAction(Sequence::create(
                {Delay::create(look + kFlipTime), Call::create([this] { missShowing = false; })}));
        }
        if (turns.takesTurns()) {
            turns.missed();
            runAction(Sequence::create({Delay::create(little ? look + kFlipTime : kPassDelay),
                                        Call::create(this, &BoardLayer::passTurn)}));
        }
    } else {
        cardTouched01->setClear(true);
        cardTouched02->setClear(true);
        if (turns.takesTurns()) {
            turns.pairFound();
            if (computer) computer->pairCleared(positionOf(cardTouched01), positionOf(cardTouched02));
            showTurn();
        }
        pairsLeft -= 1;
        if (pairsLeft == 0) finishGame();
        if (cardTouched01->getNumberOfClicks() == 1 && cardTouched02->getNumberOfClicks() == 1)
            generateStars();
        runAction(Sequence::create({Delay::create(0.25f), Call::create(this, &BoardLayer::glitterSound)}));
    }
    cardTouched01 = nullptr;
    cardTouched02 = nullptr;
    if (computer) {
        computer->moveEnded();
        // After its pair the computer plays on; after a miss passTurn decides.
        if (turns.isComputerTurn() && !turns.isPassing() && !turns.isOver()) scheduleComputerMove();
    }
}

// --- turns ----------------------------------------------------------------------------

bool BoardLayer::acceptsTouch() const {
    if (missShowing) return false;
    return !turns.takesTurns() || turns.acceptsTouch();
}

// On the grid of 4 columns and 5 rows, column 2 and row 3 give 2 * 5 + 3 = 13. A card that is not
// on the board gives -1, which cardAt turns into null.
int BoardLayer::positionOf(const Card* card) const {
    for (int i = 0; i < columns; ++i)
        for (int j = 0; j < rows; ++j)
            if (cards[i][j] == card) return i * rows + j;
    return -1;
}

// The inverse of positionOf: with 5 rows, 13 gives column 13 / 5 = 2 and row 13 % 5 = 3. The test
// on rows also keeps the division from dividing by zero, and getCard rejects positions past the
// last column.
Card* BoardLayer::cardAt(int position) const {
    if (position < 0 || rows <= 0) return nullptr;
    return getCard(position / rows, position % rows);
}

// The computer's possible choices, in ascending order. Cleared and turned cards are left out, so
// the card that opened a move cannot be offered as its own partner.
std::vector<int> BoardLayer::faceDownPositions() const {
    std::vector<int> out;
    for (int k = 0; k < columns * rows; ++k)
        if (Card* card = cardAt(k); card && !card->isClear() && !card->isTurned() && card->isFaceDown())
            out.push_back(k);
    return out;
}

// The rules are updated first, because showTurn and the test for the computer's turn both read the
// result.
void BoardLayer::passTurn() {
    turns.turnedBack();
    showTurn();
    if (turns.isComputerTurn() && !turns.isOver()) scheduleComputerMove();
}

void BoardLayer::scheduleComputerMove() {
    runAction(Sequence::create({Delay::create(pause(kThinkBase, kThinkSpread)),
                                Call::create(this, &BoardLayer::playComputerFirst)}));
}

void BoardLayer::playComputerFirst() {
    // The board may have changed during the thinking pause. A card in the first slot means that a
    // move is already open, and a second opening card would be judged against it.
    if (!computer || !turns.isComputerTurn() || turns.isPassing() || Game::isFinished() || cardTouched01)
        return;
    Card* card = cardAt(computer->chooseFirst(faceDownPositions()));
    if (!card) return;
    card->turnUp();
    runAction(Sequence::create(
        {Delay::create(pause(kLookBase, kLookSpread)), Call::create(this, &BoardLayer::playComputerSecond)}));
}

// Runs only while the first card is still in its slot, since the choice of the partner starts from
// that card's position.
void BoardLayer::playComputerSecond() {
    if (!computer || !turns.isComputerTurn() || Game::isFinished() || !cardTouched01) return;
    if (Card* card = cardAt(computer->chooseSecond(positionOf(cardTouched01), faceDownPositions())))
        card->turnUp();
}

void BoardLayer::addPlayersStrip() {
    const Size win = Game::getWinSize();
    // The same translucent band as the clock's at the bottom, above the highest grid.
    Node* strip = ColorLayer::create(Rgba(0, 0, 0, 100), win.width, kStripHeight);
    strip->setPosition(0, win.height - kStripHeight);
    addChild(strip, 1, kPlayersStripTag);
    // A badge reaches further left (the pulsing halo) than right (the count): each one is
    // centred on its slot by what it shows, so four of them stay on the screen.
    const float margin = 6, reachLeft = kHaloSize * kHaloPulse / 2 - kFaceX, reachRight = kCountX + 30;
    const float slot = (win.width - 2 * margin) / float(turns.seats());
    for (int seat = 0; seat < turns.seats(); ++seat) {
        Node* badge = Node::create();
        badge->setCascadeOpacityEnabled(true);
        badge->setPosition(margin + slot * (float(seat) + 0.5f) + (reachLeft - reachRight) / 2,
                           kStripHeight / 2 - 3); // the halo at its widest stays under the top
        strip->addChild(badge, 0, kFirstBadgeTag + seat);

        // A soft light behind the face of the player in turn.
        if (Sprite* halo = Sprite::createWithSpriteFrameName("user-icon-mask.png")) {
            halo->setScale(kHaloSize / std::max(1.0f, halo->getContentSize().width));
            halo->setOpacity(150);
            halo->setPosition(kFaceX, 0);
            badge->addChild(halo, 0, kBadgeHaloTag);
        }
        Node* face = playerfaces::create(seat, turns.isComputer(seat), kFaceSize);
        face->setPosition(kFaceX, 0);
        badge->addChild(face, 1, kBadgeFaceTag);
        if (Label* count = Label::createWithBMFont(gameFont, "0", TextHAlignment::Center, 0, Point())) {
            count->enableShadow(Rgba(0, 0, 0, 255), Size(2, -2), 0);
            count->setAnchorPoint(Point(0.5f, 0.5f));
            count->setPosition(kCountX, -2);
            badge->addChild(count, 1, kBadgeCountTag);
        }
    }
    showTurn();
}

void BoardLayer::showTurn() {
    Node* strip = getChildByTag(kPlayersStripTag);
    if (!strip) return;
    for (int seat = 0; seat < turns.seats(); ++seat) {
        Node* badge = strip->getChildByTag(kFirstBadgeTag + seat);
        if (!badge) continue;
        const bool current = seat == turns.current() && !turns.isOver();
        if (auto* count = dynamic_cast<Label*>(badge->getChildByTag(kBadgeCountTag))) {
            char text[16];
            std::snprintf(text, sizeof text, "%d", turns.pairs(seat));
            count->setString(text);
        }
        if (turns.isOver()) continue; // the celebration sets the faces
        if (Node* halo = badge->getChildByTag(kBadgeHaloTag)) {
            halo->setVisible(current);
            halo->stopAllActions();
            halo->setScale(kHaloSize / std::max(1.0f, halo->getContentSize().width));
            if (current) {
                const float rest = halo->getScale();
                halo->runAction(RepeatForever::create(
                    Sequence::create({EaseOut::create(ScaleTo::create(0.5f, rest * kHaloPulse), 2),
                                      EaseIn::create(ScaleTo::create(0.5f, rest), 2)})));
            }
        }
        badge->setScale(current ? 1.0f : kWaitingScale);
        badge->setOpacity(current ? 255 : kWaitingOpacity);
    }
}

// Follows showTurn in finishGame, which has already written the final counts. Players who do not
// lead keep the dimmed, smaller look of a waiting badge.
void BoardLayer::celebrateLeaders() {
    Node* strip = getChildByTag(kPlayersStripTag);
    if (!strip) return;
    const std::vector<int> leaders = turns.leaders();
    for (int seat = 0; seat < turns.seats(); ++seat) {
        Node* badge = strip->getChildByTag(kFirstBadgeTag + seat);
        if (!badge) continue;
        const bool leader = std::find(leaders.begin(), leaders.end(), seat) != leaders.end();
        if (Node* halo = badge->getChildByTag(kBadgeHaloTag)) {
            halo->stopAllActions();
            halo->setVisible(false);
        }
        badge->setOpacity(leader ? 255 : kWaitingOpacity);
        badge->setScale(leader ? 1.0f : kWaitingScale);
        if (!leader) continue;
        // A golden star turns behind every winner's face (all of them in a draw), a cup
        // pops up on its shoulder, and the faces beat for joy until the fresh deal.
        if (Sprite* star = Sprite::createWithSpriteFrameName("star.png")) {
            star->setScale(kWinnerStarSize / std::max(1.0f, star->getContentSize().width));
            star->setColor(Rgb{255, 206, 38});
            star->setPosition(kFaceX, 0);
            star->runAction(RepeatForever::create(RotateBy::create(3.0f, 360)));
            badge->addChild(star, 0);
        }
        if (Sprite* cup = Sprite::createWithSpriteFrameName("rank-icon.png")) {
            // On the face's shoulder, so that four badges still keep to their places.
            const float size = 54.0f / std::max(1.0f, cup->getContentSize().width);
            cup->setPosition(kFaceX + 38, 24);
            // Starts invisible at scale 0, waits 0.3 s and then grows to a width of 54.
            cup->setScale(0);
            cup->runAction(
                Sequence::create({Delay::create(0.3f), EaseOut::create(ScaleTo::create(0.3f, size), 2)}));
            badge->addChild(cup, 2);
        }
        if (Node* face = badge->getChildByTag(kBadgeFaceTag))
            face->runAction(
                RepeatForever::create(Sequence::create({EaseOut::create(ScaleTo::create(0.25f, 1.12f), 2),
                                                        EaseIn::create(ScaleTo::create(0.25f, 1.0f), 2)})));
    }
}

void BoardLayer::updateClicks() {
    clicks += 1;
    setCounterValue(clicks);
}

void BoardLayer::updateTimer(float dt) {
    if (Game::isFinished()) return;
    elapsedTime += dt;
    const int shown = int(elapsedTime + board::kClockSlack);
    if (shown == elapsedSeconds) return;
    elapsedSeconds = shown;
    if (auto* label = dynamic_cast<Label*>(getChildByTag(kTimeValueTag)))
        label->setString(board::clockText(elapsedSeconds / 60, elapsedSeconds % 60));
}

void BoardLayer::generateStars() {
    Game::playSound(kSoundYeah);
    Point first = cardTouched01->getPosition();
    Point second = cardTouched02->getPosition();
    for (int s = 0; s < 6; ++s) {
        const Star& flight = kStars[s];
        Sprite* star = Sprite::createWithSpriteFrameName("star.png");
        // An empty sprite stands in for a missing frame, so the steps below need no null test.
        if (!star) star = Sprite::create();
        star->setColor(flight.color);
        star->setScale(0);
        Point from = s < 3 ? first : second;
        star->setPosition(from);
        addChild(star);
        // Two control points and the end. From a card at (300, 400) the first star heads for (300,
        // 800) and (200, 800) and lands at (100, -100); the end height is absolute and lies below
        // the screen.
        BezierPath path{Point(from.x, from.y + flight.rise),
                        Point(from.x + flight.shift, from.y + flight.rise),
                        Point(from.x + flight.endShift, -100)};
        // Every rotation and scale ends no later than its flight, so the spawn lasts
        // exactly the flight and the star leaves when it lands.
        star->runAction(Sequence::create({
            Spawn::create({BezierTo::create(flight.duration, path),
                           RotateTo::create(flight.rotateTime, flight.rotateTo),
                           ScaleTo::create(flight.scaleTime, flight.scaleTo)}),
            Call::create([star] { star->removeFromParent(true); }),
        }));
    }
}

void BoardLayer::finishGame() {
    Game::setFinished(true);
    if (turns.takesTurns()) {
        turns.finish();
        showTurn();
        celebrateLeaders();
    }
    showKids();
    const float celebration = trembleAndTurnCards();
    // After the celebration: a fresh deal, or for little ones the end card that waits for them.
    runAction(Sequence::create({Delay::create(celebration),
                                Game::isForLittleOnes() ? Call::create(this, &BoardLayer::showWellDone)
                                                        : Call::create(this, &BoardLayer::restartGame)}));
    Game::playSound(kSoundCheers);
}

void BoardLayer::showKids() {
    int kid[3];
    // Draws three numbers from 1 to 5 again until all differ, so no kid appears twice.
    do {
        for (int& k : kid)
            k = int(Random::next() % 5) + 1;
    } while (kid[0] == kid[1] || kid[0] == kid[2] || kid[1] == kid[2]);

    const long width = long(Game::getWinSize().width);
    long startX = 0;
    for (int n = 0; n < 3; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "kid0%d.png", kid[n]);
        Sprite* sprite = Sprite::createWithSpriteFrameName(name);
        if (!sprite) sprite = Sprite::create();
        // The third kid starts from the second one's place. The width test avoids a remainder by
        // zero.
        if (n < 2) startX = width > 0 ? (Random::next() % width) + 1 : 1;
        // Sends the kid towards the other side: a start at 396 or beyond ends between 1 and 395,
        // any other between 395 and 789.
        long endX = startX >= 396 ? (Random::next() % 395) + 1 : (Random::next() % 395) + 395;
        sprite->setPosition(float(startX), -200);
        long peak = (Random::next() % 1050) + 301;
        addChild(sprite, 50);
        // A random delay of up to a second, taken off the flight time, so all three land 2 s after
        // the start. The shortest wait for a fresh deal, on the 2 x 2 grid, is 2.15 s.
        float d = float(double(Random::next()) / 2147483648.0);
        BezierPath path{Point(float(startX), float(peak)), Point(float(endX), float(peak)),
                        Point(float(endX), -200)};
        sprite->runAction(Sequence::create({
            Delay::create(d),
            BezierTo::create(2 - d, path),
            Call::create([sprite] { sprite->removeFromParent(true); }),
        }));
    }
}

void BoardLayer::showWellDone() {
    WellDoneCard::Result result;
    result.seconds = elapsedSeconds;
    result.together = turns.takesTurns();
    if (result.together) {
        result.winners = turns.leaders();
        result.pairs = result.winners.empty() ? 0 : turns.pairs(result.winners.front());
        for (int seat = 0; seat < turns.seats(); ++seat)
            if (turns.isComputer(seat)) result.computerSeat = seat;
    } else {
        result.winners = {0};
        result.pairs = columns * rows / 2;
    }
    if (WellDoneCard* card = WellDoneCard::create(
            result, [this] { restartGame(); }, [this] { exit(); }))
        addChild(card, 60, WellDoneCard::kTag);
}

// Reached from the pause menu as well as after a finished game, so the director is resumed before
// the new board takes over. Nothing is reset here: a newly created layer replaces this one.
void BoardLayer::restartGame() {
    Director::instance()->resume();
    Game::setGameLayer(BoardLayer::create(), 0, GameApp::kBoardTag);
}

void BoardLayer::exit() {
    Director::instance()->resume();
    Game::playSound(kSoundSelect);
    GameApp::showMainScreen(GameApp::HomeFrom::FamilyBoard);
}
