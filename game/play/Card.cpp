/*
 * A memory card that shows one of two faces, decides whether a touch may turn it, and reports the
 * turn to the board that is its parent. A touch passes acceptsTouchAt, then turnUp flips the card,
 * counts the click and calls the board, which compares types and answers with a later flip back or
 * with setClear. The computer's moves enter at turnUp directly, so they skip the touch checks. Two
 * states track a turn: `turned` changes as soon as a flip starts, `faceDown` only halfway through
 * it.
 */
#include "game/play/Card.h"

#include "engine/action/Actions.h"
#include "engine/app/Director.h"
#include "engine/input/Touch.h"
#include "engine/render/Texture.h"
#include "engine/scene/ParticleSystem.h"
#include "engine/scene/SpriteFrame.h"
#include "game/core/Game.h"
#include "game/core/GameApp.h"
#include "game/core/Random.h"
#include "game/play/BoardLayer.h"

#include <cstdlib>
#include <new>

using namespace engine;

Card::~Card() = default;

Card* Card::make(const char* front, const char* back, int type, bool tournament) {
    return makeAutoreleased(new (std::nothrow) Card(), [&](Card* card) {
        if (!card->initWithFiles(front, back)) return false;
        card->numberOfClicks = 0;
        card->clear = false;
        card->turned = false;
        card->tournament = tournament;
        card->type = type;
        // Last, so the card has its type and board kind before a touch can reach it.
        card->addEvents();
        return true;
    });
}

Card* Card::cardWithFile(const char* front, const char* back, int type) {
    return make(front, back, type, false);
}

Card* Card::cardTournamentWithFile(const char* front, const char* back, int type) {
    return make(front, back, type, true);
}

bool Card::initWithFiles(const char* front, const char* back) {
    // A missing frame leaves an empty sprite of the same role: drawing nothing is the
    // engine's way of showing a missing asset, and the card still plays.
    if (!initWithSpriteFrameName("blank.png") && !init()) return false;
    frontFace = Sprite::createWithSpriteFrameName(front ? front : "");
    if (!frontFace) frontFace = Sprite::create();
    backFace = Sprite::createWithSpriteFrameName(back ? back : "");
    if (!backFace) backFace = Sprite::create();

    Size size = getContentSize();
    Point centre(size.width / 2, size.height / 2);
    frontFace->setPosition(centre);
    frontFace->setVisible(false);
    backFace->setPosition(centre);
    backFace->setVisible(true);
    addChild(frontFace);
    addChild(backFace);
    // Has to agree with the visibilities set above, since changeFace toggles both faces and
    // derives this value from the front one.
    faceDown = 1;
    return true;
}

void Card::addEvents() {
    TouchListener* listener = TouchListener::create();
    listener->setSwallowTouches(true);
    listener->onBegan = [this](const Touch& touch) { return onTouchBegan(touch.location); };
    addFocus(listener);
    Director::instance()->touchDispatcher().addListener(listener, this);
}

// Keys and game controllers reach the cards a touch could turn.
void Card::addFocus(TouchListener* listener) {
    listener->wouldClaim = [this](Point worldLocation) { return acceptsTouchAt(worldLocation); };
    listener->focusTargets = [this](std::vector<Node*>& out) { out.push_back(this); };
}

bool Card::onTouchBegan(Point worldLocation) {
    if (!acceptsTouchAt(worldLocation)) return false;
    turnUp();
    return true;
}

// Also asked through wouldClaim without a touch, so it must change nothing.
bool Card::acceptsTouchAt(Point worldLocation) const {
    if (Game::isGamePaused()) return false;
    if (Game::isFinished()) return false;
    // Both tests are needed: `turned` blocks a second tap in the first half of the turn up, and
    // `faceDown` blocks one in the first half of the turn back, when `turned` is already false.
    if (faceDown != 1) return false;
    if (turned) return false;
    Node* parent = getParent();
    // The bounding box is in the parent's coordinates, so the touch is converted to the parent's
    // space, not the card's.
    Point local = parent ? parent->convertToNodeSpace(worldLocation) : worldLocation;
    if (!getBoundingBox().containsPoint(local)) return false;
    // Turns on the family board: nobody's touch counts while a miss turns back or the
    // computer plays.
    if (!tournament)
        if (auto* board = dynamic_cast<BoardLayer*>(parent); board && !board->acceptsTouch()) return false;
    return true;
}

// The click is counted before the board is told, because the board gives stars for a pair only if
// both counts are 1 at that moment. Turning back uses flip alone and adds no click.
void Card::turnUp() {
    flip();
    numberOfClicks += 1;
    Node* parent = getParent();
    if (auto* board = dynamic_cast<BoardBase*>(parent)) board->setCardTouched(this);
}

void Card::flip() {
    Game::playSound(kSoundFlip);
    turned = !turned;
    // The faces swap at 90 degrees, when the card is edge-on; resuming at 270 and ending at 360
    // keeps the new face from appearing mirrored. Both halves take 0.25 s together.
    runAction(Sequence::create({
        OrbitCamera::create(0.125f, 1, 0, 0, 90, 0, 0),
        Call::create(this, &Card::changeFace),
        OrbitCamera::create(0.125f, 1, 0, 270, 90, 0, 0),
    }));
}

void Card::changeFace() {
    frontFace->setVisible(!frontFace->isVisible());
    backFace->setVisible(!backFace->isVisible());
    faceDown = frontFace->isVisible() ? 0 : 1;
}

void Card::setClear(bool value) {
    clear = value;
    // The wait equals a full flip, so the burst starts once the second card of the pair has
    // finished turning up.
    runAction(Sequence::create({Delay::create(0.25f), Call::create(this, &Card::modifyCard)}));
}

void Card::modifyCard() {
    ParticleSystem* burst = ParticleSystem::create("cardClear.plist");
    if (!burst) return;
    Size size = getContentSize();
    burst->setPosition(size.width / 2, size.height / 2);
    burst->setOpacityModifyRGB(false);
    addChild(burst, 10);
}

void Card::generateTrembling() {
    float angle = float(Random::next() % 10 + 11);
    float t = float(Random::next() % 4 + 3) / 100.0f;
    std::vector<FiniteTimeAction*> steps;
    // Each round sums to zero, so the card ends at the angle it began with: angle 15 and t 0.05
    // give +15, -30, +15 in 0.2 s, or 1 s for five rounds.
    for (int i = 0; i < 5; ++i) {
        steps.push_back(RotateBy::create(t, angle));
        steps.push_back(RotateBy::create(2 * t, -2 * angle));
        steps.push_back(RotateBy::create(t, angle));
    }
    runAction(Sequence::create(steps));
}

void Card::onExit() {
    // The listener's callbacks hold a raw `this`, so they must not outlast the card's time in the
    // scene.
    Director::instance()->touchDispatcher().removeListenersFor(this);
    Sprite::onExit();
}
