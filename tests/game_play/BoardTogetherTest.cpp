// The family board played together: turns, the players' strip, the computer's moves, the
// end of a game with winners or a draw, and the one-player board left as it always was.
#include "PlayFixture.h"

#include "engine/scene/Label.h"
#include "engine/scene/Sprite.h"
#include "game/core/Game.h"
#include "game/play/BoardLayer.h"
#include "game/play/Card.h"

using namespace engine;
using playtest::pairsOf;
using playtest::PlayFixture;

namespace {

class BoardTogetherTest : public PlayFixture {
protected:
    void SetUp() override {
        PlayFixture::SetUp();
        for (const char* frame : {"user-icon-mask.png", "animals.png", "rank-icon.png"})
            gamekit::addFrame(frame, 100, 100);
    }
    BoardLayer* newBoard(unsigned players, unsigned difficulty) {
        Game::setPlayers(players);
        Game::setDifficulty(difficulty);
        BoardLayer* board = BoardLayer::create();
        Game::setGameLayer(board, 0, 21);
        clearAudio();
        return board;
    }
    BoardLayer* current() { return dynamic_cast<BoardLayer*>(currentScreen(21)); }
    Node* badge(BoardLayer* board, int seat) {
        Node* strip = board->getChildByTag(BoardLayer::kPlayersStripTag);
        return strip ? strip->getChildByTag(BoardLayer::kFirstBadgeTag + seat) : nullptr;
    }
    // The seat whose face is lit, -1 for none or more than one.
    int litSeat(BoardLayer* board) {
        int lit = -1, count = 0;
        for (int seat = 0; seat < 4; ++seat)
            if (Node* b = badge(board, seat))
                if (Node* halo = b->getChildByTag(BoardLayer::kBadgeHaloTag); halo && halo->isVisible()) {
                    lit = seat;
                    count += 1;
                }
        return count == 1 ? lit : -1;
    }
    std::vector<std::string> shownScores(BoardLayer* board) {
        std::vector<std::string> out;
        for (int seat = 0; seat < board->getTurns().seats(); ++seat)
            out.push_back(labelText(badge(board, seat), BoardLayer::kBadgeCountTag));
        return out;
    }
    bool hasWinnerStar(Node* b) {
        for (Node* child : b->getChildren())
            if (auto* s = dynamic_cast<Sprite*>(child); s && s->getSourceName() == "star.png") return true;
        return false;
    }
    void playPair(const std::pair<Card*, Card*>& p) {
        tap(p.first->getPosition());
        tap(p.second->getPosition());
    }
    // Two cards of different pictures; the turn passes once they are down again.
    void miss(Card* a, Card* b) {
        tap(a->getPosition());
        tap(b->getPosition());
        advance(0.85f);
    }
    // Game time until the board has counted `clicks` touches (at most 5 s).
    float untilClicks(BoardLayer* board, int clicks) {
        float waited = 0;
        while (board->getClicks() < clicks && waited < 5.0f) {
            advance(0.01f);
            waited += 0.01f;
        }
        return waited;
    }
    int faceUpCount(BoardLayer* board) {
        int n = 0;
        for (int i = 0; i < board->getColumns(); ++i)
            for (int j = 0; j < board->getRows(); ++j)
                n += board->getCard(i, j)->isTurned() ? 1 : 0;
        return n;
    }
};

TEST_F(BoardTogetherTest, OnePlayerIsTheBoardAsBefore) {
    // A store from before the choice existed has no "players": one player.
    storeSettings(true, true, 2, 2, 120);
    EXPECT_EQ(Game::getPlayers(), 1u);
    for (unsigned players : {1u, 0u, 9u}) {
        SCOPED_TRACE(players);
        Game::setPlayers(players);
        Game::setDifficulty(2);
        BoardLayer* board = BoardLayer::create();
        Game::setGameLayer(board, 0, 21);
        EXPECT_FALSE(board->getTurns().takesTurns());
        EXPECT_EQ(board->getChildByTag(BoardLayer::kPlayersStripTag), nullptr) << "no players' strip";
        EXPECT_EQ(board->getComputer(), nullptr);
        // Background, strip and pause button menu, four labels, sixteen cards, pause layer.
        EXPECT_EQ(board->getChildrenCount(), 1u + 2u + 4u + 16u + 1u);
        auto pairs = pairsOf(board);
        tap(pairs[0].first->getPosition());
        tap(pairs[1].first->getPosition());
        tap(pairs[2].first->getPosition()); // the next move starts while the miss is still up
        EXPECT_EQ(board->getCardTouched01(), pairs[2].first);
        EXPECT_TRUE(board->acceptsTouch());
    }
}

TEST_F(BoardTogetherTest, APairKeepsTheTurnAndAMissPassesItWhenTheCardsAreBack) {
    BoardLayer* board = newBoard(kThreePlayers, 2);
    ASSERT_NE(badge(board, 2), nullptr);
    EXPECT_EQ(badge(board, 3), nullptr);
    EXPECT_EQ(shownScores(board), (std::vector<std::string>{"0", "0", "0"}));
    EXPECT_EQ(litSeat(board), 0);

    auto pairs = pairsOf(board);
    playPair(pairs[0]);
    EXPECT_EQ(shownScores(board), (std::vector<std::string>{"1", "0", "0"}));
    EXPECT_EQ(litSeat(board), 0) << "a pair keeps the turn";

    tap(pairs[1].first->getPosition());
    tap(pairs[2].first->getPosition());
    tap(pairs[3].first->getPosition()); // the missed cards are still up: nobody plays
    EXPECT_FALSE(pairs[3].first->isTurned());
    EXPECT_EQ(board->getClicks(), 4);
    advance(0.7f);
    EXPECT_EQ(litSeat(board), 0) << "not before both cards are down";
    tap(pairs[3].first->getPosition());
    EXPECT_FALSE(pairs[3].first->isTurned());
    advance(0.15f);
    EXPECT_TRUE(pairs[1].first->isFaceDown() && pairs[2].first->isFaceDown());
    EXPECT_EQ(litSeat(board), 1);
    EXPECT_FLOAT_EQ(badge(board, 1)->getScale(), 1.0f);
    EXPECT_LT(badge(board, 0)->getScale(), 1.0f);

    playPair(pairs[1]);
    miss(pairs[2].first, pairs[3].first);
    EXPECT_EQ(litSeat(board), 2);
    miss(pairs[2].first, pairs[3].first);
    EXPECT_EQ(litSeat(board), 0) << "round to the first player again";
    EXPECT_EQ(shownScores(board), (std::vector<std::string>{"1", "1", "0"}));
}

TEST_F(BoardTogetherTest, TheWinnerIsCelebratedAndTheScoresStayUntilTheFreshDeal) {
    struct Case {
        unsigned players;
        std::vector<int> pairsBySeat; // played in seat order, each turn ended by a miss
        std::vector<bool> stars;
    };
    const Case cases[] = {
        {kTwoPlayers, {5, 3}, {true, false}},
        {kTwoPlayers, {4, 4}, {true, true}}, // a draw: both celebrated
        {kFourPlayers, {1, 3, 1, 3}, {false, true, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pairsBySeat.size());
        BoardLayer* board = newBoard(c.players, 2);
        board->setName("played");
        auto pairs = pairsOf(board);
        std::size_t next = 0;
        for (std::size_t seat = 0; seat < c.pairsBySeat.size(); ++seat) {
            for (int n = 0; n < c.pairsBySeat[seat]; ++n)
                playPair(pairs[next++]);
            if (next + 1 < pairs.size()) miss(pairs[next].first, pairs[next + 1].first);
        }
        ASSERT_TRUE(Game::isFinished());
        EXPECT_EQ(countEffect("effects/cheers.ogg"), 1) << "the usual celebration";
        std::vector<std::string> expected;
        for (int n : c.pairsBySeat)
            expected.push_back(std::to_string(n));
        EXPECT_EQ(shownScores(board), expected);
        for (std::size_t seat = 0; seat < c.stars.size(); ++seat)
            EXPECT_EQ(hasWinnerStar(badge(board, int(seat))), c.stars[seat]) << "seat " << seat;
        EXPECT_EQ(litSeat(board), -1) << "no turn once the game is over";

        advance(2.7f);
        ASSERT_EQ(current(), board);
        EXPECT_EQ(shownScores(board), expected) << "the scores stay until the fresh deal";
        advance(0.1f);
        BoardLayer* fresh = current();
        ASSERT_NE(fresh, board);
        EXPECT_EQ(shownScores(fresh), std::vector<std::string>(c.pairsBySeat.size(), "0"));
        EXPECT_EQ(litSeat(fresh), 0);
    }
}

TEST_F(BoardTogetherTest, TheComputerPlaysItsTurnWithFlipsAndPausesAndIgnoresTouches) {
    // Easy board against the sharp computer: after the child's miss it knows one card of
    // each pair, so whatever it turns first, it finds both pairs.
    BoardLayer* board = newBoard(kComputerSharp, 1);
    ASSERT_NE(board->getComputer(), nullptr);
    auto pairs = pairsOf(board);
    miss(pairs[0].first, pairs[1].first);
    EXPECT_TRUE(board->getTurns().isComputerTurn());
    EXPECT_EQ(litSeat(board), 1);
    clearAudio();

    advance(0.85f); // it thinks for at least 0.9 s
    EXPECT_EQ(faceUpCount(board), 0);
    tap(pairs[0].second->getPosition()); // a child's touch during the computer's turn
    EXPECT_FALSE(pairs[0].second->isTurned());
    EXPECT_EQ(board->getClicks(), 2);

    // Pausing holds the computer too.
    board->pauseGame();
    advance(5.0f);
    EXPECT_EQ(faceUpCount(board), 0);
    board->resumeGame();
    clearAudio();

    // Its first card comes 0.9 to 1.5 s after its turn began, the second 0.7 to 1.1 s later.
    const float first = untilClicks(board, 3);
    EXPECT_GE(first, 0.05f);
    EXPECT_LE(first, 0.7f);
    EXPECT_EQ(faceUpCount(board), 1);
    EXPECT_EQ(countEffect("effects/flip.ogg"), 1);
    const float second = untilClicks(board, 4);
    EXPECT_GE(second, 0.68f);
    EXPECT_LE(second, 1.12f);
    EXPECT_EQ(shownScores(board), (std::vector<std::string>{"0", "1"}));
    EXPECT_EQ(litSeat(board), 1) << "its pair keeps the turn";
    advance(3.0f);
    ASSERT_TRUE(Game::isFinished());
    EXPECT_EQ(board->getClicks(), 6);
    EXPECT_EQ(shownScores(board), (std::vector<std::string>{"0", "2"}));
    EXPECT_TRUE(hasWinnerStar(badge(board, 1)));
    EXPECT_FALSE(hasWinnerStar(badge(board, 0)));
    EXPECT_EQ(countEffect("effects/flip.ogg"), 4);
    EXPECT_EQ(countEffect("effects/cheers.ogg"), 1);
}

TEST_F(BoardTogetherTest, TheComputerPassesTheTurnBackAfterItsMiss) {
    // Normal board against the gentle computer: it plays until it misses, then the child's
    // touches count again. Its cards come only from what was shown or from chance.
    BoardLayer* board = newBoard(kComputerGentle, 2);
    auto pairs = pairsOf(board);
    miss(pairs[0].first, pairs[1].first);
    for (int step = 0; step < 200 && board->getTurns().isComputerTurn(); ++step)
        advance(0.1f);
    ASSERT_FALSE(board->getTurns().isComputerTurn()) << "the computer missed at last";
    EXPECT_EQ(litSeat(board), 0);
    EXPECT_TRUE(board->acceptsTouch());
    EXPECT_GE(board->getClicks(), 4);
    for (auto& p : pairsOf(board))
        if (!p.first->isClear()) {
            tap(p.first->getPosition());
            EXPECT_TRUE(p.first->isTurned()) << "the child plays again";
            break;
        }
}

} // namespace
