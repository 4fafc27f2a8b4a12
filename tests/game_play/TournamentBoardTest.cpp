// The tournament board: layouts, scoring, re-deals and the countdown.
#include "PlayFixture.h"

#include "engine/app/Director.h"
#include "game/core/Game.h"
#include "game/core/Random.h"
#include "game/play/Card.h"
#include "game/play/TournamentBoardLayer.h"

#include <functional>
#include <map>

using namespace engine;
using playtest::pairsOf;
using playtest::PlayFixture;

namespace {

// Plays a tournament board through simulated touches and stepped time, then reads the outcome from
// the board's getters and from child nodes found by tag: 40 for the score text, 49 for the clock,
// 23 for the end screen. A test starts with newBoard, which fills the shared board and pairs
// members that the tapping helpers and the card shortcuts use. The pairs are raw pointers into the
// current deal, so after a re-deal they have to be collected again with pairsOf. Touches take no
// time by themselves; animations, the re-deal and the countdown move on only when a test advances
// the stage.
class TournamentBoardTest : public PlayFixture {
public:
    // Difficulty and time are set before create() so that the new board is built with them. The
    // pairs are gathered once the board is the game layer, and the recorded audio is cleared last,
    // so that nothing played during set-up is left in the record.
    TournamentBoardLayer* newBoard(unsigned difficulty, float seconds = 120) {
        Game::setTournamentDifficulty(difficulty);
        Game::setTournamentTime(seconds);
        board = TournamentBoardLayer::create();
        Game::setGameLayer(board, 0, 21);
        pairs = pairsOf(board);
        clearAudio();
        return board;
    }
    // A miss, then the wait until both cards are face down again.
    void miss(Card* first, Card* second) {
        // The order of the two taps matters: the penalty depends on how often the partner of the
        // first card has been up, so miss(A1, B1) and miss(B1, A1) can score differently.
        tap(first->getPosition());
        tap(second->getPosition());
        advance(0.8f);
    }
    // Leaves time where it is, so several pairs can be tapped in a row within one instant, as the
    // re-deal tests do to clear a whole board.
    void pair(Card* first, Card* second) {
        tap(first->getPosition());
        tap(second->getPosition());
    }
    // The letter names a pair and the digit a card in it: A1 and A2 show the same picture, while
    // A1 and B1 make a miss. They index pairs on each call, so they follow the latest newBoard.
    Card* A1() { return pairs[0].first; }
    Card* A2() { return pairs[0].second; }
    Card* B1() { return pairs[1].first; }
    Card* B2() { return pairs[1].second; }
    Card* C1() { return pairs[2].first; }

    TournamentBoardLayer* board = nullptr;
    std::vector<std::pair<Card*, Card*>> pairs;
};

TEST_F(TournamentBoardTest, EachDifficultyHasItsScoringAndGrid) {
    // x0 and y0 are the centre of the first card, and step is the distance between neighbours in
    // both directions. With difficulty 2, card (3, 3) lies at 137 + 3 x 137 = 548 across and 936 -
    // 3 x 137 = 525 up.
    struct Layout {
        unsigned difficulty;
        int points, penalty, columns, rows, pairs;
        float scale;
        int step, x0, y0;
    };
    for (const Layout& l :
         {Layout{2, 30, 1, 4, 4, 8, 0.5f, 137, 117, 936}, Layout{3, 60, 3, 4, 5, 10, 0.43f, 118, 147, 961},
          Layout{4, 100, 5, 6, 6, 18, 0.35f, 96, 83, 981}}) {
        SCOPED_TRACE("difficulty " + std::to_string(l.difficulty));
        newBoard(l.difficulty);
        EXPECT_EQ(board->getPointsPerPair(), l.points);
        EXPECT_EQ(board->getPenaltyPerClick(), l.penalty);
        // The grid size is asserted, not just expected, because the loops below use it to fetch
        // cards.
        ASSERT_EQ(board->getColumns(), l.columns);
        ASSERT_EQ(board->getRows(), l.rows);
        EXPECT_EQ(board->getPairsTotal(), l.pairs);
        EXPECT_EQ(board->getPairsLeft(), l.pairs);
        EXPECT_EQ(board->getFirstRowY(), l.y0);
        // k counts down one column before it goes on to the next, which is the order of the dealt
        // types: in the 4 x 5 grid, card (2, 3) is number 2 x 5 + 3 = 13.
        int k = 0;
        for (int i = 0; i < l.columns; ++i)
            for (int j = 0; j < l.rows; ++j, ++k) {
                Card* card = board->getCard(i, j);
                EXPECT_EQ(card->getPosition(), Point(float(l.x0 + i * l.step), float(l.y0 - j * l.step)));
                EXPECT_FLOAT_EQ(card->getScale(), l.scale);
                EXPECT_TRUE(card->isTournament());
                EXPECT_EQ(card->getType(), board->getDealtType(k));
            }
        EXPECT_EQ(labelText(board, 40), "0");
        EXPECT_FALSE(board->isRedealing());
    }
}

TEST_F(TournamentBoardTest, InsaneDealHoldsAllEighteenPicturesTwice) {
    // Several fixed seeds give repeatable but different shuffles, so the rule is not checked on
    // one lucky deal alone.
    for (long seed : {1L, 2L, 3L, 4L, 5L}) {
        Random::setFixedSeed(seed);
        newBoard(4);
        std::map<int, int> count;
        for (int k = 0; k < 36; ++k)
            count[board->getDealtType(k)] += 1;
        // Checked before the loop below, since count[picture] would add a zero entry for a missing
        // picture and change the size. Eighteen kinds, each found twice among pictures 1 to 18,
        // account for all 36 cards.
        ASSERT_EQ(count.size(), 18u);
        for (int picture = 1; picture <= 18; ++picture)
            EXPECT_EQ(count[picture], 2) << picture;
    }
}

TEST_F(TournamentBoardTest, ScoringTable) {
    using Script = std::function<void(TournamentBoardTest&)>;
    // The script gets the fixture as an argument, so one table can hold different sequences of
    // taps. Expected scores follow from the points per pair (30, 60, 100) and the penalty per
    // click (1, 3, 5); a pair whose cards were both unseen counts double, as in 2 x 30 = 60.
    struct Case {
        const char* name;
        unsigned difficulty;
        Script play;
        int score;
    };
    const std::vector<Case> cases = {
        {"first-time pair, normal", 2, [](auto& t) { t.pair(t.A1(), t.A2()); }, 60},
        {"first-time pair, hard", 3, [](auto& t) { t.pair(t.A1(), t.A2()); }, 120},
        {"first-time pair, insane", 4, [](auto& t) { t.pair(t.A1(), t.A2()); }, 200},
        {"pair with an earlier-seen card", 3,
         [](auto& t) {
             // A1 has now been up once, so the pair that follows earns the plain 60 instead of
             // 120.
             t.miss(t.A1(), t.B1()); // at 0: free
             t.pair(t.A2(), t.A1());
         },
         60},
        {"miss at score 0 costs nothing even with a seen partner", 2,
         [](auto& t) {
             t.miss(t.A2(), t.C1());
             t.miss(t.A1(), t.B1()); // A2 was up once
         },
         0},
        {"penalty larger than the score stops at 0", 4,
         [](auto& t) {
             for (int n = 0; n < 21; ++n)
                 t.miss(t.A2(), t.B1()); // free while the score is 0
             // The score is 100 when the next miss costs 21 x 5 = 105, because A2, the partner of
             // A1, was up 21 times. The result is held at 0 and does not become -5.
             t.pair(t.B2(), t.B1());     // +100 (B1 seen before)
             t.miss(t.A1(), t.C1());     // -(21 x 5)
         },
         0},
        {"partner never turned costs nothing, whatever the second card", 3,
         [](auto& t) {
             t.pair(t.pairs[3].first, t.pairs[3].second); // 120
             t.miss(t.B2(), t.C1());                      // B2 up once, costs nothing (B1 unseen)
             t.miss(t.A1(), t.B1());                      // A2 never up: 0, though B1's partner was up
         },
         120},
        {"penalty follows the first card's partner", 3,
         [](auto& t) {
             t.pair(t.pairs[3].first, t.pairs[3].second); // 120
             t.miss(t.A2(), t.C1());                      // A1 unseen: free
             t.miss(t.A2(), t.C1());                      // free again; A2 now up twice
             // From 120 the score drops by 2 x 3 to 114. B1 has an unseen partner, which makes no
             // difference because it is turned second.
             t.miss(t.A1(), t.B1());                      // partner A2: -(2 x 3)
         },
         114},
        {"the second card's partner does not count", 3,
         [](auto& t) {
             t.pair(t.pairs[3].first, t.pairs[3].second); // 120
             t.miss(t.A2(), t.C1());
             t.miss(t.A2(), t.C1()); // A2 up twice
             t.miss(t.B1(), t.A1()); // partner B2 never up: free
         },
         120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The framework has already run SetUp once, so each round tears that stage down first and
        // builds a new one. The last one is left for the framework's own TearDown, which keeps the
        // calls balanced.
        TearDown();
        SetUp();
        newBoard(c.difficulty, 300);
        c.play(*this);
        EXPECT_EQ(board->getScore(), c.score);
        EXPECT_EQ(labelText(board, 40), std::to_string(c.score));
        EXPECT_EQ(board->getCardTouched01(), nullptr);
        EXPECT_EQ(board->getCardTouched02(), nullptr);
    }
}

TEST_F(TournamentBoardTest, ClearedBoardIsDealtAgainWithTimeAndScoreCarriedOver) {
    newBoard(2, 120);
    advance(2.0f);
    // The name marks the cards of the first deal, so that any of them still on the board after the
    // re-deal can be recognised.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            board->getCard(i, j)->setName("first deal");
    std::vector<int> firstDeal;
    for (int k = 0; k < 16; ++k)
        firstDeal.push_back(board->getDealtType(k));
    // No time passes between the taps, so the 2.75 s until the new deal start at one known moment.
    // Eight first-time pairs give 8 x 60 = 480.
    for (auto& p : pairs)
        pair(p.first, p.second);
    EXPECT_EQ(board->getScore(), 8 * 60);
    EXPECT_TRUE(board->isRedealing());
    EXPECT_EQ(board->getPairsLeft(), 0);
    EXPECT_FALSE(Game::isFinished());

    // Cards turned back by the wave still refuse to start a move while re-dealing.
    advance(2.0f);
    Card* early = board->getCard(0, 0);
    ASSERT_TRUE(early->isFaceDown());
    tap(early->getPosition());
    EXPECT_EQ(board->getCardTouched01(), nullptr);

    // Taken during the re-deal, 2.0 s after the last pair. The next step reaches 2.8 s, just past
    // the 2.75 s at which the new cards are in place.
    const float timeBefore = board->getTimeLeft();
    advance(0.8f); // the new deal is in place 2.75 s after the last pair
    EXPECT_FALSE(board->isRedealing());
    EXPECT_EQ(board->getPairsLeft(), 8);
    EXPECT_EQ(board->getScore(), 480);
    EXPECT_EQ(labelText(board, 40), "480");
    EXPECT_NEAR(board->getTimeLeft(), timeBefore - 0.8f, 1e-3f) << "the countdown ran on";
    int cards = 0;
    for (Node* child : board->getChildren())
        if (auto* card = dynamic_cast<Card*>(child)) {
            ++cards;
            EXPECT_EQ(card->getName(), "") << "only cards of the new deal";
            EXPECT_TRUE(card->isFaceDown());
            EXPECT_EQ(card->getNumberOfClicks(), 0);
        }
    EXPECT_EQ(cards, 16);
    std::vector<int> secondDeal;
    for (int k = 0; k < 16; ++k)
        secondDeal.push_back(board->getDealtType(k));
    EXPECT_NE(secondDeal, firstDeal) << "a new draw of pictures";
    // The pairs member still points to cards of the first deal, so the new ones are collected
    // here. One first-time pair raises 480 to 540, which shows that the click counts started
    // afresh.
    auto fresh = pairsOf(board);
    ASSERT_EQ(fresh.size(), 8u);
    pair(fresh[0].first, fresh[0].second);
    EXPECT_EQ(board->getScore(), 540) << "the new deal scores";
}

TEST_F(TournamentBoardTest, TimeRunningOutDuringARedealStillEndsTheGame) {
    // With 4 s on the clock and 2 s used before the board is cleared, time runs out 2 s into the
    // re-deal, before its 2.75 s are over.
    newBoard(2, 4);
    advance(2.0f);
    for (auto& p : pairs)
        pair(p.first, p.second);
    ASSERT_TRUE(board->isRedealing());
    // The clock stands at about 0.05 s here, so the end screen must not be there yet; the next 0.1
    // s carries it past zero.
    advance(1.95f);
    EXPECT_EQ(board->getChildByTag(23), nullptr);
    advance(0.1f);
    EXPECT_TRUE(Game::isFinished());
    Node* end = board->getChildByTag(23);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end->getLocalZOrder(), 10);
    EXPECT_EQ(labelText(board, 49), "00:00");
    EXPECT_EQ(currentScreen(21), board) << "the board stays underneath";

    advance(1.0f); // the re-deal finishes underneath
    EXPECT_FALSE(board->isRedealing());
    EXPECT_EQ(board->getPairsLeft(), 8);
    EXPECT_EQ(board->getChildByTag(23), end);
    tap(board->getCard(0, 0)->getPosition());
    EXPECT_EQ(board->getCard(0, 0)->getNumberOfClicks(), 0) << "cards refuse touches after the end";
}

// Five minutes of frames end the game on the frame that reaches them, at any frame rate.
TEST_F(TournamentBoardTest, CountdownEndsAfterTheTimePlayedAtEveryFrameRate) {
    struct Case {
        const char* rate;
        float frame;
    };
    for (Case c : {Case{"60 fps", 1.0f / 60}, Case{"33 fps", 1.0f / 33}, Case{"14 fps", 1.0f / 14},
                   Case{"frames of 30 ms", 0.03f}, Case{"frames of 70 ms", 0.07f}}) {
        SCOPED_TRACE(c.rate);
        newBoard(2, 300);
        // Calls the stage directly because the fixture's own advance uses frames of 1/60 s. Of 300
        // s, 149.5 s are left, and the clock drops the fraction: 149 s reads 02:29.
        stage->advance(150.5, c.frame);
        EXPECT_EQ(labelText(board, 49), "02:29");
        stage->advance(149, c.frame);
        EXPECT_FALSE(Game::isFinished());
        // The tight tolerance catches rounding that builds up over many small steps; at 60 frames
        // a second this point comes after 17970 of them.
        EXPECT_NEAR(board->getTimeLeft(), 0.5f, 1e-4f);
        stage->advance(0.5, c.frame);
        EXPECT_TRUE(Game::isFinished()) << board->getTimeLeft() << " s left";
        EXPECT_EQ(labelText(board, 49), "00:00");
    }
}

TEST_F(TournamentBoardTest, CountdownShowsMinutesAndSecondsFromTwoMinutesToZero) {
    newBoard(2, 120);
    EXPECT_EQ(labelText(board, 49), "02:00");
    advance(0.5f);
    EXPECT_EQ(labelText(board, 49), "01:59");
    advance(60.0f);
    EXPECT_EQ(labelText(board, 49), "00:59");
    // 119.5 s have been played, so half a second is left: the clock has no whole second to show,
    // yet the game must still be running.
    advance(59.0f);
    EXPECT_EQ(board->getChildByTag(23), nullptr);
    EXPECT_FALSE(Game::isFinished());
    advance(0.6f);
    EXPECT_TRUE(Game::isFinished());
    EXPECT_EQ(labelText(board, 49), "00:00");
    ASSERT_NE(board->getChildByTag(23), nullptr);
    advance(2.0f);
    EXPECT_EQ(labelText(board, 49), "00:00") << "the countdown stops at the end";
    // The extra 2 s after the end would reveal a countdown that goes on firing, as it would add a
    // second end screen.
    int endScreens = 0;
    for (Node* child : board->getChildren())
        endScreens += child->getTag() == 23;
    EXPECT_EQ(endScreens, 1);
}

} // namespace
