// The family board: layouts, moves, stars, the clock and the end-of-game celebration.
#include "PlayFixture.h"

#include "engine/app/Director.h"
#include "engine/scene/Sprite.h"
#include "game/core/Game.h"
#include "game/core/Random.h"
#include "game/core/StaticMethods.h"
#include "game/play/BoardLayer.h"
#include "game/play/Card.h"
#include "game/play/WellDoneCard.h"

#include <algorithm>
#include <map>
#include <set>

using namespace engine;
using playtest::pairsOf;
using playtest::PlayFixture;

namespace {

// Each test deals a board through newBoard, taps cards at their own positions and moves game time
// with advance, then reads labels, sprites and played effects. Nothing moves on between taps
// unless a test calls advance, so whole games can be played in an instant and each delay checked
// from both sides.
class BoardLayerTest : public PlayFixture {
protected:
    // The difficulty must be set before create, because the grid is dealt from it. The board goes
    // in under tag 21, which current() looks up later, and the audio record is emptied last so
    // that effect counts start from zero for the game under test.
    BoardLayer* newBoard(unsigned difficulty) {
        Game::setDifficulty(difficulty);
        BoardLayer* board = BoardLayer::create();
        Game::setGameLayer(board, 0, 21);
        clearAudio();
        return board;
    }
    // Null when screen 21 is missing or is not a BoardLayer, so callers assert on it before use.
    BoardLayer* current() { return dynamic_cast<BoardLayer*>(currentScreen(21)); }
    static std::string localized(const char* key) {
        return StaticMethods::localizedString(key, nullptr, nullptr);
    }
    // Looks at direct children only and adds each comparison as 0 or 1. Sprites nested deeper,
    // such as those inside a card, are not counted.
    int countSprites(Node* parent, const std::string& frame) {
        int n = 0;
        for (Node* child : parent->getChildren())
            if (auto* s = dynamic_cast<Sprite*>(child)) n += s->getSourceName() == frame;
        return n;
    }
    // Turns a pair and clears the wait for the next move.
    void playPair(const std::pair<Card*, Card*>& p) {
        // Both taps land with no game time between them, so a caller can clear a whole board while
        // the clock stands at one value.
        tap(p.first->getPosition());
        tap(p.second->getPosition());
    }
};

TEST_F(BoardLayerTest, EachDifficultyDealsItsGrid) {
    struct Layout {
        unsigned difficulty;
        float frameHeight; // window of 640 design units wide
        int columns, rows, pairs;
        float scale;
        int step, x0, y0;
    };
    // The top row follows the window height one for one, while x0 and step stay put: at difficulty
    // 2 the height grows by 144 (1136 to 1280) and y0 goes from 936 to 1080; at difficulty 4 it
    // shrinks by 136 and y0 drops from 981 to 845.
    const std::vector<Layout> layouts = {
        {1, 1136, 2, 2, 2, 1.0f, 275, 185, 886},
        {2, 1136, 4, 4, 8, 0.5f, 137, 117, 936},
        {3, 1136, 4, 5, 10, 0.43f, 118, 147, 961},
        {4, 1136, 6, 6, 18, 0.35f, 96, 83, 981},
        // A taller screen: 640 x 1280 design; rows start lower down from a higher top.
        {2, 1280, 4, 4, 8, 0.5f, 137, 117, 1080},
        {4, 1000, 6, 6, 18, 0.35f, 96, 83, 845},
    };
    for (const Layout& l : layouts) {
        SCOPED_TRACE("difficulty " + std::to_string(l.difficulty) + " height " +
                     std::to_string(l.frameHeight));
        // The window size comes first, then the fixed-width resolution worked out from it, and
        // only then the board, which places its cards by the result. With both widths at 640 the
        // scale is 1, so the design height equals frameHeight.
        Director::instance()->setFrameSize(Size(640, l.frameHeight));
        Director::instance()->setDesignResolutionFixedWidth(Size(640, 1136));
        BoardLayer* board = newBoard(l.difficulty);
        // Columns and rows are asserted, not just expected, because the loops below use them as
        // indexes into getCard.
        ASSERT_EQ(board->getColumns(), l.columns);
        ASSERT_EQ(board->getRows(), l.rows);
        EXPECT_EQ(board->getPairsLeft(), l.pairs);

        std::map<int, int> pictures;
        int cardChildren = 0;
        for (Node* child : board->getChildren())
            cardChildren += dynamic_cast<Card*>(child) != nullptr;
        EXPECT_EQ(cardChildren, l.columns * l.rows);
        // k runs in step with the nested loops, so k = i * rows + j. On the 4 by 5 board, card (2,
        // 3) is dealt card 13.
        int k = 0;
        for (int i = 0; i < l.columns; ++i) {
            for (int j = 0; j < l.rows; ++j, ++k) {
                Card* card = board->getCard(i, j);
                ASSERT_NE(card, nullptr);
                // Row 0 is the top one, since y grows upwards and each row subtracts a step. At
                // difficulty 3 card (3, 4) sits at x = 147 + 3 * 118 = 501 and y = 961 - 4 * 118 =
                // 489.
                EXPECT_EQ(card->getPosition(), Point(float(l.x0 + i * l.step), float(l.y0 - j * l.step)));
                EXPECT_FLOAT_EQ(card->getScale(), l.scale);
                EXPECT_EQ(card->getType(), board->getDealtType(k)) << "dealt column by column";
                EXPECT_FALSE(card->isTournament());
                pictures[card->getType()] += 1;
            }
        }
        // As many different pictures as pairs, with two cards of each, rules out one picture being
        // dealt as two pairs. At difficulty 4 the 18 pairs use up the whole range 1 to 18.
        EXPECT_EQ(int(pictures.size()), l.pairs);
        for (auto [picture, count] : pictures) {
            EXPECT_GE(picture, 1);
            EXPECT_LE(picture, 18);
            EXPECT_EQ(count, 2) << "picture " << picture;
        }
    }
}

TEST_F(BoardLayerTest, StartsAtZeroWithItsLabels) {
    BoardLayer* board = newBoard(2);
    // Label 49 is the clock and label 40 the count of touches; the later tests read both by these
    // tags.
    EXPECT_EQ(labelText(board, 49), "00:00");
    EXPECT_EQ(labelText(board, 40), "0");
    EXPECT_FALSE(Game::isFinished());
    EXPECT_FALSE(Game::isGamePaused());
    ASSERT_NE(board->getChildByTag(26), nullptr);
    ASSERT_NE(board->getChildByTag(50), nullptr);
    EXPECT_FALSE(board->getChildByTag(50)->isVisible());
    EXPECT_EQ(board->getChildByTag(50)->getLocalZOrder(), 3);
    // The pause button sits in the bottom-right corner.
    Node* menu = board->getChildByTag(26);
    // The button's box is in the menu's coordinates, so its corner is converted to world space
    // before it is compared with the screen. With y growing upwards, bottom right is maxX with
    // minY.
    Node* button = menu->getChildren().front();
    Rect box = button->getBoundingBox();
    Point bottomRight = menu->convertToWorldSpace(Point(box.maxX(), box.minY()));
    EXPECT_NEAR(bottomRight.x, 640, 0.01);
    EXPECT_NEAR(bottomRight.y, 0, 0.01);
}

TEST_F(BoardLayerTest, AMissTurnsBothBackHalfASecondLater) {
    BoardLayer* board = newBoard(2);
    auto pairs = pairsOf(board);
    // The first cards of two different pairs are sure to show different pictures, which makes this
    // a miss whatever the deal.
    Card* a = pairs[0].first;
    Card* b = pairs[1].first;
    tap(a->getPosition());
    tap(b->getPosition());
    EXPECT_EQ(board->getClicks(), 2);
    EXPECT_EQ(labelText(board, 40), "2");
    // Both slots are emptied as soon as the second card is judged, while the cards are still face
    // up. That is what leaves the board free to take another move during the wait.
    EXPECT_EQ(board->getCardTouched01(), nullptr);
    EXPECT_EQ(board->getCardTouched02(), nullptr);

    // The checks fall at 0.45, 0.55 and 0.80 s after the miss, on both sides of the half second.
    // isTurned is already false once the cards start to turn back; isFaceDown is checked only
    // after the turn has had time to end.
    advance(0.45f);
    EXPECT_TRUE(a->isTurned());
    EXPECT_TRUE(b->isTurned());
    advance(0.1f);
    EXPECT_FALSE(a->isTurned()) << "turning back";
    advance(0.25f);
    EXPECT_TRUE(a->isFaceDown());
    EXPECT_TRUE(b->isFaceDown());
    EXPECT_FALSE(a->isClear());
    EXPECT_EQ(countSprites(board, "star.png"), 0);
    EXPECT_EQ(countEffect("effects/yeah.ogg"), 0);
    EXPECT_EQ(board->getPairsLeft(), 8);
}

TEST_F(BoardLayerTest, AFirstTimePairSetsOffStarsAndGlitter) {
    BoardLayer* board = newBoard(2);
    auto pairs = pairsOf(board);
    playPair(pairs[0]);
    EXPECT_TRUE(pairs[0].first->isClear());
    EXPECT_TRUE(pairs[0].second->isClear());
    EXPECT_EQ(board->getPairsLeft(), 7);
    EXPECT_EQ(countEffect("effects/yeah.ogg"), 1);
    ASSERT_EQ(countSprites(board, "star.png"), 6);

    // Blue, yellow, green leave from the first card; red, magenta, orange from the second.
    std::vector<Sprite*> stars;
    // The stars are gathered in child order, and the checks below rely on it: indexes 0 to 2
    // belong to the first card touched and 3 to 5 to the second.
    for (Node* child : board->getChildren())
        if (auto* s = dynamic_cast<Sprite*>(child); s && s->getSourceName() == "star.png") stars.push_back(s);
    const Rgb colours[6] = {{0, 0, 255}, {255, 255, 0}, {0, 255, 0},
                            {255, 0, 0}, {255, 0, 255}, {255, 127, 0}};
    for (int s = 0; s < 6; ++s) {
        EXPECT_EQ(stars[s]->getColor(), colours[s]);
        EXPECT_EQ(stars[s]->getPosition(), (s < 3 ? pairs[0].first : pairs[0].second)->getPosition());
        EXPECT_EQ(stars[s]->getScale(), 0.0f);
    }

    // The steps add up to 0.2, 0.3, 1.4 and 1.55 s after the pair. Glitter therefore starts
    // between 0.2 and 0.3 s, one star has landed by 1.4 s, and the other five land before 1.55 s.
    advance(0.2f);
    EXPECT_EQ(countEffect("effects/glitter.ogg"), 0);
    advance(0.1f);
    EXPECT_EQ(countEffect("effects/glitter.ogg"), 1);
    advance(1.1f);
    EXPECT_EQ(countSprites(board, "star.png"), 5) << "only the 1.25 s flight has landed";
    advance(0.15f);
    EXPECT_EQ(countSprites(board, "star.png"), 0) << "every star leaves when it lands";
}

TEST_F(BoardLayerTest, APairWithAnEarlierTurnedCardHasNoStars) {
    BoardLayer* board = newBoard(2);
    auto pairs = pairsOf(board);
    tap(pairs[0].first->getPosition());
    tap(pairs[1].first->getPosition()); // miss
    // A third touch while the missed cards are still up opens the next move at once.
    tap(pairs[0].second->getPosition());
    EXPECT_EQ(board->getCardTouched01(), pairs[0].second);
    // The missed cards need this time to turn back, because pairs[0].first has to be face down
    // before it can be turned again.
    advance(0.8f);
    tap(pairs[0].first->getPosition()); // its second turn
    EXPECT_EQ(pairs[0].first->getNumberOfClicks(), 2);
    EXPECT_TRUE(pairs[0].first->isClear());
    // The pair still counts and clears, but one of its cards has been turned twice, so neither the
    // cheer nor the stars are set off.
    EXPECT_EQ(countEffect("effects/yeah.ogg"), 0);
    EXPECT_EQ(countSprites(board, "star.png"), 0);
    EXPECT_EQ(board->getClicks(), 4);
}

TEST_F(BoardLayerTest, ClockShowsMinutesAndSecondsAndStandsStillWhilePaused) {
    BoardLayer* board = newBoard(2);
    advance(65.0f);
    EXPECT_EQ(board->getElapsedSeconds(), 65);
    EXPECT_EQ(labelText(board, 49), "01:05");

    // The ten paused seconds must not be caught up on resume: 65 s played plus 1 s afterwards
    // gives 01:06, not 01:16.
    board->pauseGame();
    advance(10.0f);
    EXPECT_EQ(labelText(board, 49), "01:05");
    board->resumeGame();
    advance(1.0f);
    EXPECT_EQ(labelText(board, 49), "01:06");
}

// The clock shows the time played at any frame rate: no tick loses the part of a frame
// by which it came after its second.
TEST_F(BoardLayerTest, ClockShowsTheTimePlayedAtEveryFrameRate) {
    struct Case {
        const char* rate;
        float frame;
    };
    // Frames that do not fit evenly into a second show up lost time. With 70 ms frames the first
    // tick comes at 1.05 s; if the extra 0.05 s were dropped each time, 65.5 s would hold only 62
    // ticks and the clock would read 01:02.
    for (Case c : {Case{"60 fps", 1.0f / 60}, Case{"33 fps", 1.0f / 33}, Case{"14 fps", 1.0f / 14},
                   Case{"frames of 30 ms", 0.03f}, Case{"frames of 70 ms", 0.07f}}) {
        SCOPED_TRACE(c.rate);
        BoardLayer* board = newBoard(1);
        // Reading at half seconds (65.5, then 599.5) keeps the check away from the change of a
        // second, so a frame of up to about 71 ms cannot alter the expected text. The last half
        // second then carries the clock to 600 s.
        stage->advance(65.5, c.frame);
        EXPECT_EQ(labelText(board, 49), "01:05");
        stage->advance(599.5 - 65.5, c.frame);
        EXPECT_EQ(labelText(board, 49), "09:59");
        stage->advance(0.5, c.frame);
        EXPECT_EQ(board->getElapsedSeconds(), 600);
        EXPECT_EQ(labelText(board, 49), "10:00");
    }
}

TEST_F(BoardLayerTest, ClearingTheBoardCelebratesAndDealsAFreshOneAfterItsDelay) {
    struct Case {
        unsigned difficulty;
        float delay;
    };
    for (const Case& c : {Case{1, 2.15f}, Case{2, 2.75f}, Case{3, 2.9f}, Case{4, 3.35f}}) {
        SCOPED_TRACE("difficulty " + std::to_string(c.difficulty));
        BoardLayer* board = newBoard(c.difficulty);
        // The name marks this board, so the fresh one can be told apart by its empty name without
        // relying on the pointer.
        board->setName("played");
        advance(3.0f);
        auto pairs = pairsOf(board);
        for (auto& p : pairs)
            playPair(p);
        EXPECT_TRUE(Game::isFinished());
        EXPECT_EQ(board->getPairsLeft(), 0);
        // Cheers, then the last pair's stars.
        auto effects = effectsPlayed();
        // Searching for the pair sound from the cheers onwards skips the sounds of earlier pairs,
        // so only one played after the cheers can satisfy the check.
        auto cheers = std::find(effects.begin(), effects.end(), "effects/cheers.ogg");
        ASSERT_NE(cheers, effects.end());
        EXPECT_NE(std::find(cheers, effects.end(), "effects/yeah.ogg"), effects.end());
        // No time has passed since the first pair, so no star has landed yet: 2 pairs leave 12
        // stars and 18 pairs leave 108.
        EXPECT_EQ(countSprites(board, "star.png"), 6 * int(pairs.size()))
            << "every pair was a first-time pair";

        // Three different kids, the second and third from the same x.
        std::vector<Sprite*> kids;
        std::set<std::string> kidFrames;
        // rfind with position 0 can match only at the start of the name, so this is a prefix test
        // that takes in each kid picture.
        for (Node* child : board->getChildren())
            if (auto* s = dynamic_cast<Sprite*>(child); s && s->getSourceName().rfind("kid0", 0) == 0) {
                kids.push_back(s);
                kidFrames.insert(s->getSourceName());
                EXPECT_EQ(s->getLocalZOrder(), 50);
                EXPECT_EQ(s->getPosition().y, -200);
            }
        ASSERT_EQ(kids.size(), 3u);
        EXPECT_EQ(kidFrames.size(), 3u);
        EXPECT_EQ(kids[1]->getPosition().x, kids[2]->getPosition().x);

        // The swap is pinned to within 0.05 s on either side: at difficulty 1 the old board is
        // still up at 2.10 s and the new one is there at 2.20 s. The played board is read only
        // before the swap, and the checks after it go through fresh.
        advance(c.delay - 0.05f);
        EXPECT_EQ(labelText(board, 49), "00:03") << "the clock stopped with the last pair";
        ASSERT_NE(current(), nullptr);
        EXPECT_EQ(current()->getName(), "played");
        EXPECT_TRUE(board->getCard(0, 0)->isFaceDown()) << "the wave has turned the cards";
        advance(0.1f);
        BoardLayer* fresh = current();
        ASSERT_NE(fresh, nullptr);
        EXPECT_EQ(fresh->getName(), "");
        EXPECT_EQ(holder()->getChildrenCount(), 1u);
        EXPECT_EQ(labelText(fresh, 49), "00:00");
        EXPECT_EQ(labelText(fresh, 40), "0");
        EXPECT_FALSE(Game::isFinished());
        EXPECT_EQ(fresh->getPairsLeft(), fresh->getColumns() * fresh->getRows() / 2);
    }
}

// For little ones a miss stays up 1.5 s and a quick third tap cannot start a new pair:
// the partner just seen is still there to be found.
TEST_F(BoardLayerTest, ForLittleOnesAMissStaysUpAndTouchesWait) {
    Game::setForLittleOnes(true);
    BoardLayer* board = newBoard(2);
    auto pairs = pairsOf(board);
    Card* a = pairs[0].first;
    Card* b = pairs[1].first;
    Card* partner = pairs[0].second;
    tap(a->getPosition());
    tap(b->getPosition());
    // 1.4 s is well past the usual half second but short of the 1.5 s used here, so both cards
    // must still be up and the early tap on the partner must not be counted as a touch.
    advance(1.4f);
    EXPECT_TRUE(a->isTurned());
    EXPECT_TRUE(b->isTurned());
    tap(partner->getPosition()); // too early: ignored
    EXPECT_FALSE(partner->isTurned());
    EXPECT_EQ(board->getClicks(), 2);
    advance(0.4f); // turned back by now
    EXPECT_TRUE(a->isFaceDown());
    // The same partner tap that was ignored now completes the pair, which shows that the wait
    // ended with the cards turning back.
    tap(a->getPosition());
    tap(partner->getPosition());
    EXPECT_TRUE(a->isClear());
    EXPECT_EQ(board->getPairsLeft(), 7);
}

// For little ones the cleared board waits on a card of its own: time, pairs, the face, and
// Play again and Home; nothing deals by itself.
TEST_F(BoardLayerTest, ForLittleOnesTheGameEndsOnAWellDoneCard) {
    // Each button leaves the finished board, so each choice needs a game of its own.
    for (bool playAgain : {true, false}) {
        SCOPED_TRACE(playAgain ? "play again" : "home");
        Game::setForLittleOnes(true);
        BoardLayer* board = newBoard(1);
        board->setName("played");
        advance(2.0f);
        for (auto& p : pairsOf(board))
            playPair(p);
        ASSERT_TRUE(Game::isFinished());
        // At this difficulty an ordinary game deals again after 2.15 s, so a board that is still
        // current after 10 s is really waiting for a button.
        advance(10.0f); // long past the fresh deal of other games
        ASSERT_EQ(current(), board);
        auto* card = dynamic_cast<WellDoneCard*>(board->getChildByTag(WellDoneCard::kTag));
        ASSERT_NE(card, nullptr);
        Node* frame = card->getChildByTag(WellDoneCard::kFrameTag);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(labelText(frame, WellDoneCard::kTitleTag), localized("WELL_DONE_TEXT"));
        // The time is the 2 s advanced before the first tap; the 10 s spent on the card are not
        // added.
        EXPECT_EQ(labelText(frame, WellDoneCard::kTimeTag), localized("FAMILY_GAME_TIME") + " 00:02");
        EXPECT_EQ(labelText(frame, WellDoneCard::kPairsTag), localized("PAIRS_TEXT") + " 2");
        EXPECT_NE(frame->getChildByTag(WellDoneCard::kFirstFaceTag), nullptr) << "the child's own face";
        EXPECT_EQ(frame->getChildByTag(WellDoneCard::kWinnerTextTag), nullptr) << "alone, nobody is beaten";
        Node* button = frame->getChildByTag(WellDoneCard::kMenuTag)
                           ->getChildByTag(playAgain ? WellDoneCard::kPlayAgainTag : WellDoneCard::kHomeTag);
        ASSERT_NE(button, nullptr);
        tapNode(button);
        advance(0.1f);
        if (playAgain) {
            ASSERT_NE(current(), nullptr);
            EXPECT_NE(current(), board);
            EXPECT_FALSE(Game::isFinished());
        } else {
            EXPECT_NE(currentScreen(18), nullptr) << "the main screen";
        }
    }
}

TEST_F(BoardLayerTest, TheWellDoneCardShowsEveryWinnerAndSaysWhoWon) {
    struct Case {
        std::vector<int> winners;
        int computerSeat;
        const char* text;
    };
    // One winner in the computer's seat gives the lion's text and any other single winner the
    // plain one. Two or more winners are a draw, even with the computer among them; seat -1 means
    // no computer plays.
    for (const Case& c : {Case{{1}, 1, "LION_WON_TEXT"}, Case{{0}, 1, "WINNER_TEXT"},
                          Case{{0, 2}, -1, "DRAW_TEXT"}, Case{{0, 1, 2}, 1, "DRAW_TEXT"}}) {
        SCOPED_TRACE(c.text);
        WellDoneCard::Result result;
        result.together = true;
        result.winners = c.winners;
        result.computerSeat = c.computerSeat;
        result.pairs = 4;
        result.seconds = 75;
        // The card is built straight from a Result, so the texts can be checked without playing a
        // game to each ending.
        WellDoneCard* card = WellDoneCard::create(result, nullptr, nullptr);
        ASSERT_NE(card, nullptr);
        Node* frame = card->getChildByTag(WellDoneCard::kFrameTag);
        EXPECT_EQ(labelText(frame, WellDoneCard::kWinnerTextTag), localized(c.text));
        EXPECT_EQ(labelText(frame, WellDoneCard::kTimeTag), localized("FAMILY_GAME_TIME") + " 01:15");
        for (std::size_t i = 0; i < c.winners.size(); ++i)
            EXPECT_NE(frame->getChildByTag(WellDoneCard::kFirstFaceTag + int(i)), nullptr) << i;
        // Faces are tagged by their place in the winners list, not by seat: winners {0, 2} use the
        // first two face tags, and the third must be empty.
        EXPECT_EQ(frame->getChildByTag(WellDoneCard::kFirstFaceTag + int(c.winners.size())), nullptr);
    }
}

TEST_F(BoardLayerTest, KidsAreAlwaysThreeDifferentOnes) {
    BoardLayer* board = newBoard(1);
    // Fixed seeds make the forty random draws repeatable, so a failure comes back with the same
    // seed.
    for (long seed = 1; seed <= 40; ++seed) {
        Random::setFixedSeed(seed);
        board->showKids();
        std::set<std::string> frames;
        std::vector<float> startX;
        for (Node* child : board->getChildren())
            if (auto* s = dynamic_cast<Sprite*>(child); s && s->getSourceName().rfind("kid0", 0) == 0) {
                // The set drops repeated pictures while the vector keeps one entry per sprite, so
                // three of each below means three kids and no two alike.
                frames.insert(s->getSourceName());
                startX.push_back(s->getPosition().x);
                EXPECT_GE(s->getPosition().x, 1);
                EXPECT_LE(s->getPosition().x, 640);
            }
        ASSERT_EQ(startX.size(), 3u);
        EXPECT_EQ(frames.size(), 3u);
        EXPECT_EQ(startX[1], startX[2]);
        // The same board serves every seed, so the kids must be gone before the next round; any
        // left over would push the next count above three.
        advance(2.1f);
        int left = 0;
        for (Node* child : board->getChildren())
            if (auto* s = dynamic_cast<Sprite*>(child)) left += s->getSourceName().rfind("kid0", 0) == 0;
        EXPECT_EQ(left, 0) << "the kids leave after their flight";
    }
}

} // namespace
