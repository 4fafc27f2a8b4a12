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
#include "game/menus/MainScreenLayer.h"
#include "game/play/BoardSupport.h"
#include "game/play/Card.h"
#include "game/play/PauseMenu.h"

#include <cstdio>
#include <cstdlib>
#include <new>

using namespace engine;

namespace {

constexpr int kTimeValueTag = 49;
constexpr int kClicksValueTag = 40;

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

struct Star {
    Rgb color;
    float rise, shift, endShift, duration, rotateTo, rotateTime, scaleTo, scaleTime;
};

constexpr Star kStars[6] = {
    {{0, 0, 255}, 400, -100, -200, 1.5f, 1000, 1.5f, 1.5f, 1.5f},
    {{255, 255, 0}, 600, -250, -350, 1.25f, -500, 1.25f, 1.0f, 1.25f},
    {{0, 255, 0}, 200, 200, 200, 1.5f, 800, 1.5f, 2.0f, 1.5f},
    {{255, 0, 0}, 350, 100, 100, 1.5f, 1000, 1.5f, 2.0f, 1.0f},
    {{255, 0, 255}, 600, 400, 400, 1.5f, -800, 1.5f, 2.0f, 1.25f},
    {{255, 127, 0}, 450, -200, -200, 1.5f, -700, 1.5f, 2.0f, 1.5f},
};

} // namespace

BoardLayer* BoardLayer::create() {
    return makeAutoreleased(new (std::nothrow) BoardLayer(),
                            [](BoardLayer* b) { return b->initBoardPrivate(); });
}

Card* BoardLayer::getCard(int column, int row) const {
    if (column < 0 || row < 0 || column >= columns || row >= rows) return nullptr;
    return cards[column][row];
}

bool BoardLayer::initBoardPrivate() {
    if (!Layer::init()) return false;
    Game::instance(); // the stored settings are in force from the first board on
    Game::setFinished(false);
    Game::setGamePaused(false);

    Size win = Game::getWinSize();
    board::addBackground(this, win);
    board::addPauseButton(this, win, [this] { pauseGame(); });

    addChild(board::valueLabel(StaticMethods::localizedString("FAMILY_GAME_TIME", nullptr, nullptr),
                               TextHAlignment::Left, Point(0, 1), Point(25, 125)),
             1);
    addChild(board::valueLabel("00:00", TextHAlignment::Right, Point(1, 1), Point(500, 125)), 1,
             kTimeValueTag);
    elapsedSeconds = 0;
    clicks = 0;
    addChild(board::valueLabel(StaticMethods::localizedString("FAMILY_GAME_CLICKS", nullptr, nullptr),
                               TextHAlignment::Left, Point(0, 1), Point(25, 65)),
             1);
    addChild(board::valueLabel("0", TextHAlignment::Right, Point(1, 1), Point(500, 65)), 1, kClicksValueTag);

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

    int k = 0;
    for (int i = 0; i < columns; ++i) {
        for (int j = 0; j < rows; ++j) {
            char name[32];
            std::snprintf(name, sizeof name, "card%d.png", dealtTypes[k]);
            Card* card = Card::cardWithFile(name, "backCard.png", dealtTypes[k]);
            card->setPosition(float(firstColumnX + i * step), float(firstRowY - j * step));
            card->setScale(cardScale);
            addChild(card, 0);
            cards[i][j] = card;
            ++k;
        }
    }

    createPauseMenu();
    schedule([this](float dt) { updateTimer(dt); }, 1.0f, "updateTimer");
    return true;
}

void BoardLayer::fillCardsArray() {
    board::dealPictures(pairsLeft, dealtTypes);
}

void BoardLayer::setCardTouched(Card* card) {
    updateClicks();
    if (!cardTouched01) {
        setCardTouched01(card);
    } else if (!cardTouched02) {
        setCardTouched02(card);
    }
}

void BoardLayer::setCardTouched02(Card* card) {
    cardTouched02 = card;
    if (cardTouched01->getType() != cardTouched02->getType()) {
        for (Card* c : {cardTouched01, cardTouched02})
            c->runAction(Sequence::create({Delay::create(0.5f), Call::create(c, &Card::flip)}));
    } else {
        cardTouched01->setClear(true);
        cardTouched02->setClear(true);
        pairsLeft -= 1;
        if (pairsLeft == 0) finishGame();
        if (cardTouched01->getNumberOfClicks() == 1 && cardTouched02->getNumberOfClicks() == 1)
            generateStars();
        runAction(Sequence::create({Delay::create(0.25f), Call::create(this, &BoardLayer::glitterSound)}));
    }
    cardTouched01 = nullptr;
    cardTouched02 = nullptr;
}

void BoardLayer::updateClicks() {
    clicks += 1;
    if (auto* label = dynamic_cast<Label*>(getChildByTag(kClicksValueTag))) {
        char text[16];
        std::snprintf(text, sizeof text, "%d", clicks);
        label->setString(text);
    }
}

void BoardLayer::updateTimer(float dt) {
    if (Game::isFinished()) return;
    elapsedSeconds = int(float(elapsedSeconds) + dt);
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
        if (!star) star = Sprite::create();
        star->setColor(flight.color);
        star->setScale(0);
        Point from = s < 3 ? first : second;
        star->setPosition(from);
        addChild(star);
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

void BoardLayer::glitterSound() {
    Game::playSound(kSoundGlitter);
}

void BoardLayer::finishGame() {
    Game::setFinished(true);
    showKids();
    for (int i = 0; i < columns; ++i) {
        for (int j = 0; j < rows; ++j) {
            Card* card = cards[i][j];
            if (!card) continue;
            card->runAction(Sequence::create({
                Delay::create(0.5f),
                Call::create(card, &Card::generateTrembling),
                Delay::create(float(1 + (i + j) * 0.15)),
                Call::create(card, &Card::flip),
            }));
        }
    }
    runAction(Sequence::create({Delay::create(float(1.55 + (columns + rows) * 0.15)),
                                Call::create(this, &BoardLayer::restartGame)}));
    Game::playSound(kSoundCheers);
}

void BoardLayer::showKids() {
    int kid[3];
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
        if (n < 2) startX = width > 0 ? (Random::next() % width) + 1 : 1;
        long endX = startX >= 396 ? (Random::next() % 395) + 1 : (Random::next() % 395) + 395;
        sprite->setPosition(float(startX), -200);
        long peak = (Random::next() % 1050) + 301;
        addChild(sprite, 50);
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

void BoardLayer::restartGame() {
    Director::instance()->resume();
    Game::setGameLayer(BoardLayer::create(), 0, GameApp::kBoardTag);
}

void BoardLayer::exit() {
    Director::instance()->resume();
    Game::playSound(kSoundSelect);
    Game::setGameLayer(MainScreenLayer::create(MainScreenLayer::kFromFamilyBoard), 0, MainScreenLayer::kTag);
}

// --- pause menu -----------------------------------------------------------------------

void BoardLayer::createPauseMenu() {
    PauseMenu::Actions actions;
    actions.musicOn = [this] { setMusicOn(); };
    actions.musicOff = [this] { setMusicOff(); };
    actions.soundOn = [this] { setSoundOn(); };
    actions.soundOff = [this] { setSoundOff(); };
    actions.resume = [this] { resumeGame(); };
    actions.restart = [this] { restartGame(); };
    actions.exit = [this] { exit(); };
    PauseMenu::build(this, 175, actions);
}

void BoardLayer::pauseGame() {
    Game::playSound(kSoundSelect);
    setPauseVisible();
}

void BoardLayer::setPauseVisible() {
    PauseMenu::show(this);
}

void BoardLayer::resumeGame() {
    Game::playSound(kSoundSelect);
    setPauseInvisible();
}

void BoardLayer::setPauseInvisible() {
    PauseMenu::hide(this);
}
void BoardLayer::setMusicOn() {
    PauseMenu::setMusic(this, true);
}
void BoardLayer::setMusicOff() {
    PauseMenu::setMusic(this, false);
}
void BoardLayer::setSoundOn() {
    PauseMenu::setSound(this, true);
}
void BoardLayer::setSoundOff() {
    PauseMenu::setSound(this, false);
}
