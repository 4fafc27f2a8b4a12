// The card's own rules: which touches count, the half-turn, the burst and the tremble.
#include "PlayFixture.h"

#include "engine/app/Director.h"
#include "engine/input/Touch.h"
#include "engine/platform/Files.h"
#include "engine/scene/ParticleSystem.h"
#include "game/core/Game.h"
#include "game/core/Random.h"
#include "game/play/BoardLayer.h"
#include "game/play/Card.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>

using namespace engine;
using playtest::PlayFixture;

namespace {

// Records touches that reach it: it sits behind everything, so it only sees a touch
// that no card claimed.
struct Catcher {
    // Reset by install, so a test that runs SetUp again for each case starts from zero.
    int began = 0;
    Node* node = nullptr;
    void install(Node* parent) {
        began = 0;
        node = Node::create();
        parent->addChild(node, -10);
        TouchListener* l = TouchListener::create();
        // The callback captures this, so the Catcher has to outlive its listener; as a member of
        // the test class it does. Returning true claims the touch, which ends its journey here.
        l->onBegan = [this](const Touch&) {
            ++began;
            return true;
        };
        Director::instance()->touchDispatcher().addListener(l, node);
    }
};

class CardTest : public PlayFixture {
public:
    void SetUp() override {
        PlayFixture::SetUp();
        game = Game::instance();
        // The difficulty comes before create, so that the board is built with it.
        Game::setDifficulty(1); // easy: four full-size cards
        board = BoardLayer::create();
        Game::setGameLayer(board, 0, 21);
        catcher.install(board);
        card = board->getCard(0, 0);
        // Done last, so that sounds made while setting up do not count in a test.
        clearAudio();
    }
    Point centreOf(Card* c) const { return c->getPosition(); }

    Game* game = nullptr;
    BoardLayer* board = nullptr;
    Card* card = nullptr;
    Catcher catcher;
};

TEST_F(CardTest, CountedTouchTurnsTheCardAndTellsTheBoard) {
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->isFaceDown());
    EXPECT_FALSE(card->getFrontFace()->isVisible());
    EXPECT_TRUE(card->getBackFace()->isVisible());

    tap(centreOf(card));
    EXPECT_EQ(card->getNumberOfClicks(), 1);
    EXPECT_TRUE(card->isTurned());
    EXPECT_EQ(board->getClicks(), 1);
    EXPECT_EQ(board->getCardTouched01(), card);
    EXPECT_EQ(catcher.began, 0) << "a counted touch is claimed";
    EXPECT_EQ(countEffect("effects/flip.ogg"), 1);

    // The picture shows from the middle of the 0.25 s turn.
    advance(0.1f);
    // 0.1 s is short of the middle at 0.125 s. The next 0.05 s makes 0.15 s, which is past it, so
    // the faces have changed over.
    EXPECT_TRUE(card->isFaceDown());
    advance(0.05f);
    EXPECT_FALSE(card->isFaceDown());
    EXPECT_TRUE(card->getFrontFace()->isVisible());
    EXPECT_FALSE(card->getBackFace()->isVisible());
    advance(0.15f);
    // The remainder lets a turn end at 0 or at a full 360. A value just under 360 would fail,
    // since its remainder stays near 360.
    EXPECT_NEAR(std::fmod(card->getVerticalRotation(), 360.0f), 0.0f, 0.01f)
        << "face-on again after the turn";
}

TEST_F(CardTest, IgnoredTouchesChangeNothingAndAreNotClaimed) {
    struct Case {
        const char* name;
        std::function<void(CardTest&)> arrange;
        Point offset; // from the card's centre
    };
    const float half = playtest::kCardSize / 2;
    const std::vector<Case> cases = {
        {"paused", [](CardTest&) { Game::setGamePaused(true); }, {}},
        {"finished", [](CardTest&) { Game::setFinished(true); }, {}},
        {"picture showing", [](CardTest& t) { t.card->changeFace(); }, {}},
        {"already turning", [](CardTest& t) { t.card->flip(); }, {}},
        {"just outside the box", [](CardTest&) {}, {half + 0.5f, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rebuilds the fixture by hand so that no case inherits the pause, the finish or the turn
        // of the one before. The first TearDown ends the SetUp that the framework ran, and the
        // framework's own TearDown ends the last case.
        TearDown();
        SetUp();
        c.arrange(*this);
        // Comes after arrange, so that a sound made by arranging, such as by flip(), is not taken
        // for one made by the tap.
        clearAudio();
        tap(centreOf(card) + c.offset);
        EXPECT_EQ(card->getNumberOfClicks(), 0);
        EXPECT_EQ(board->getClicks(), 0);
        EXPECT_EQ(board->getCardTouched01(), nullptr);
        EXPECT_EQ(countEffect("effects/flip.ogg"), 0);
        EXPECT_EQ(catcher.began, 1) << "the touch goes on to what lies behind";
    }
}

TEST_F(CardTest, TouchOnTheBoxEdgeCounts) {
    // Exactly half a card from the centre still counts, while the table above shows that half a
    // unit further does not. The edge itself belongs to the box.
    tap(centreOf(card) + Point(playtest::kCardSize / 2, 0));
    EXPECT_EQ(card->getNumberOfClicks(), 1);
}

TEST_F(CardTest, SecondQuickTouchIsIgnoredAndATurnedBackCardCountsAgain) {
    tap(centreOf(card));
    // No time passes between the two taps, so the second meets a card that is still turning and
    // falls through to the catcher.
    tap(centreOf(card));
    EXPECT_EQ(card->getNumberOfClicks(), 1);
    EXPECT_EQ(catcher.began, 1);

    advance(0.3f);
    card->flip(); // the board turning a missed card back
    // isTurned() changes as soon as flip() is called, while isFaceDown() waits for the middle of
    // the turn. The tap below falls between the two: the card is no longer turned but still shows
    // its picture, so it does not count.
    EXPECT_FALSE(card->isTurned());
    advance(0.1f);
    tap(centreOf(card));
    EXPECT_EQ(card->getNumberOfClicks(), 1) << "still showing its picture";
    advance(0.2f);
    EXPECT_TRUE(card->isFaceDown());
    tap(centreOf(card));
    EXPECT_EQ(card->getNumberOfClicks(), 2);
}

TEST_F(CardTest, ClearShowsTheBurstAQuarterSecondLaterAboveBothFaces) {
    // A small emitter description in the resource root, so the burst exists.
    std::string dir = writableDir + "resources/iphonehd";
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/cardClear.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>duration</key><real>0.2</real><key>maxParticles</key><integer>10</integer>"
           "<key>particleLifespan</key><real>0.3</real><key>startParticleSize</key><real>8</real>"
           "<key>startColorAlpha</key><real>1</real><key>finishColorAlpha</key><real>1</real>"
           "</dict></plist>\n";
    // Set once the file is written and before setClear, so that the card can find the description
    // when it makes the burst.
    Files::instance().setSearchPaths({"iphonehd"});

    // Searches afresh on each call, because the burst becomes a child only after the delay.
    auto burst = [&]() -> ParticleSystem* {
        for (Node* child : card->getChildren())
            if (auto* p = dynamic_cast<ParticleSystem*>(child)) return p;
        return nullptr;
    };
    card->setClear(true);
    EXPECT_TRUE(card->isClear());
    // 0.2 s is short of the quarter second; the next 0.1 s makes 0.3 s and passes it.
    advance(0.2f);
    EXPECT_EQ(burst(), nullptr);
    advance(0.1f);
    ParticleSystem* p = burst();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->getPosition(), Point(playtest::kCardSize / 2, playtest::kCardSize / 2));
    EXPECT_EQ(p->getLocalZOrder(), 10);
    EXPECT_FALSE(p->isOpacityModifyRGB());
    EXPECT_EQ(card->getChildren().back(), p) << "drawn above both faces";
}

TEST_F(CardTest, TremblingEndsAtTheStartingRotation) {
    // Fixed seeds make each tremble repeatable, so a failure can be run again with the same
    // numbers.
    for (long seed : {1L, 7L, 99L}) {
        Random::setFixedSeed(seed);
        card->setRotation(0);
        card->generateTrembling();
        // 0.3 s falls within the tremble. Another 1.0 s makes 1.3 s, longer than the longest one,
        // so the card must be at rest and the next seed starts with no action left over.
        advance(0.3f);
        EXPECT_NE(card->getRotation(), 0.0f) << "it does move";
        advance(1.0f); // the longest tremble is 1.2 s
        EXPECT_NEAR(card->getRotation(), 0.0f, 1e-3f);
        EXPECT_EQ(card->getNumberOfRunningActions(), 0u);
    }
}

TEST_F(CardTest, LeavingTheSceneRemovesItsTouchListener) {
    TouchDispatcher& touches = Director::instance()->touchDispatcher();
    // Holds a reference, so that the pointer is still valid for the count after the board has let
    // the card go.
    RefPtr<Card> keep = retainRef(card);
    EXPECT_EQ(touches.listenerCountFor(card), 1u);
    board->removeChild(card, true);
    EXPECT_EQ(touches.listenerCountFor(card), 0u);
}

} // namespace
