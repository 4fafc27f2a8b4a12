// The turns of a family board with several players and the computer's play: exact rules,
// and the computer's memory measured over many seeded games.
#include "game/play/TurnRules.h"
#include "game/play/ComputerPlayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

namespace {

// Seat 1 is expected to be the computer exactly when the strength is above 0, and the question is
// also put to the one-player rows, where there is no seat 1.
TEST(TurnRulesTest, EachChoiceSeatsItsPlayers) {
    struct Case {
        unsigned stored;
        PlayersChoice choice;
        int seats, strength;
    };
    // The last row is the largest 32-bit unsigned value, which is what a -1 becomes when stored as
    // unsigned.
    const Case cases[] = {
        {1, kOnePlayer, 1, 0},
        {2, kTwoPlayers, 2, 0},
        {3, kThreePlayers, 3, 0},
        {4, kFourPlayers, 4, 0},
        {5, kComputerGentle, 2, 1},
        {6, kComputerClever, 2, 2},
        {7, kComputerSharp, 2, 3},
        // Anything else stored plays alone, as before the choice existed.
        {0, kOnePlayer, 1, 0},
        {8, kOnePlayer, 1, 0},
        {4294967295u, kOnePlayer, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        TurnRules rules(c.stored);
        EXPECT_EQ(rules.choice(), c.choice);
        EXPECT_EQ(rules.seats(), c.seats);
        EXPECT_EQ(rules.takesTurns(), c.seats > 1);
        EXPECT_EQ(rules.computerStrength(), c.strength);
        EXPECT_FALSE(rules.isComputer(0)) << "the person always opens";
        EXPECT_EQ(rules.isComputer(1), c.strength > 0);
        EXPECT_EQ(rules.current(), 0);
        EXPECT_TRUE(rules.acceptsTouch());
    }
}

// The calls trace one round for three seats: seat 0 scores twice and misses, seat 1 scores once
// and misses, seat 2 only misses, which leaves the pairs at 2, 1 and 0.
TEST(TurnRulesTest, APairKeepsTheTurnAndAMissPassesItOnceTheCardsAreBack) {
    TurnRules rules(kThreePlayers);
    rules.pairFound();
    rules.pairFound();
    EXPECT_EQ(rules.current(), 0);
    EXPECT_EQ(rules.pairs(0), 2);

    // A miss only marks the pass as pending; turnedBack() carries it out. A caller that leaves out
    // the second call keeps the board closed to touches.
    rules.missed();
    EXPECT_TRUE(rules.isPassing());
    EXPECT_FALSE(rules.acceptsTouch()) << "nobody plays while the missed cards turn back";
    EXPECT_EQ(rules.current(), 0) << "the turn stays until both cards are down";
    rules.turnedBack();
    EXPECT_EQ(rules.current(), 1);
    EXPECT_TRUE(rules.acceptsTouch());
    rules.turnedBack(); // no miss pending: nothing moves
    EXPECT_EQ(rules.current(), 1);

    // This pair goes to seat 1, the seat now playing, so the count for seat 0 must still be 2 at
    // the end.
    rules.pairFound();
    for (int seat : {1, 2}) {
        EXPECT_EQ(rules.current(), seat);
        rules.missed();
        rules.turnedBack();
    }
    EXPECT_EQ(rules.current(), 0) << "after the last seat the first plays again";
    EXPECT_EQ(rules.pairs(0), 2);
    EXPECT_EQ(rules.pairs(1), 1);
    EXPECT_EQ(rules.pairs(2), 0);
    EXPECT_EQ(rules.pairs(3), 0) << "no fourth seat";
}

// A computer game has two seats, so one miss by the person hands the turn to seat 1 and one miss
// by the computer hands it back.
TEST(TurnRulesTest, TheComputersTurnRefusesTouches) {
    TurnRules rules(kComputerClever);
    rules.missed();
    rules.turnedBack();
    EXPECT_TRUE(rules.isComputerTurn());
    EXPECT_FALSE(rules.acceptsTouch());
    rules.pairFound();
    EXPECT_TRUE(rules.isComputerTurn()) << "the computer plays on after its pair";
    rules.missed();
    rules.turnedBack();
    EXPECT_FALSE(rules.isComputerTurn());
    EXPECT_TRUE(rules.acceptsTouch());
}

TEST(TurnRulesTest, OnePlayerNeverWaits) {
    TurnRules rules(kOnePlayer);
    rules.missed();
    EXPECT_FALSE(rules.isPassing()) << "alone, the next move may start while the cards turn back";
    EXPECT_TRUE(rules.acceptsTouch());
}

TEST(TurnRulesTest, WinnersAndDraws) {
    struct Case {
        unsigned choice;
        // Needs an entry for each seat of the choice, since the loop below indexes it by seat
        // number.
        std::vector<int> pairsBySeat;
        // Listed in rising seat order, because the vectors are compared element by element.
        std::vector<int> leaders;
    };
    const Case cases[] = {
        {kTwoPlayers, {5, 3}, {0}},           {kTwoPlayers, {4, 4}, {0, 1}},   {kComputerSharp, {2, 6}, {1}},
        {kFourPlayers, {1, 3, 3, 1}, {1, 2}}, {kThreePlayers, {0, 0, 2}, {2}},
    };
    for (const Case& c : cases) {
        TurnRules rules(c.choice);
        // Each seat scores its pairs in one run and then misses to pass the turn on. After the
        // last seat the turn is back at seat 0.
        for (int seat = 0; seat < rules.seats(); ++seat) {
            for (int n = 0; n < c.pairsBySeat[std::size_t(seat)]; ++n)
                rules.pairFound();
            rules.missed();
            rules.turnedBack();
        }
        rules.finish();
        EXPECT_EQ(rules.leaders(), c.leaders);
        // A draw means that several seats share the top score, not that all are level: 1, 3, 3, 1
        // is a draw between seats 1 and 2.
        EXPECT_EQ(rules.isDraw(), c.leaders.size() > 1);
        EXPECT_FALSE(rules.acceptsTouch());
        // The 4-4 row makes this part strict: one more pair counted for either seat would break
        // the tie and change the leaders.
        const int before = rules.current();
        rules.missed();
        rules.turnedBack();
        rules.pairFound();
        EXPECT_EQ(rules.current(), before) << "a finished game keeps its scores and turn";
        EXPECT_EQ(rules.leaders(), c.leaders);
    }
}

TEST(ComputerPlayerTest, LearnsOnlyWhatWasShownAndUsesIt) {
    std::mt19937 gen(7);
    // The generator yields 32 bits; shifting one out gives 0 to 2147483647, which stays
    // non-negative even where long has 32 bits.
    ComputerPlayer cpu(3, [&gen] { return long(gen() >> 1); });
    const std::vector<int> all = {0, 1, 2, 3, 4, 5};
    // Before any card is shown the share is defined as 1.0, so there is no division by zero.
    EXPECT_EQ(cpu.rememberedShare(), 1.0);
    cpu.cardShown(4, 9);
    cpu.cardShown(1, 2);
    for (int p : all)
        EXPECT_EQ(cpu.remembers(p), p == 4 || p == 1) << p;
    // No pair known: the first card is one it does not remember.
    for (int n = 0; n < 50; ++n) {
        // Positions 4 and 1 are known but hold 9 and 2, which do not match, so the choice must
        // fall on 0, 2, 3 or 5.
        int first = cpu.chooseFirst(all);
        EXPECT_TRUE(first == 0 || first == 2 || first == 3 || first == 5) << first;
    }
    // Its partner shown later: the pair is taken at once, either card first.
    cpu.cardShown(0, 9);
    for (int n = 0; n < 20; ++n) {
        int first = cpu.chooseFirst(all);
        EXPECT_TRUE(first == 0 || first == 4) << first;
        EXPECT_EQ(cpu.chooseSecond(first, all), first == 0 ? 4 : 0);
    }
    // A first card whose partner it never saw: the second is one it does not know either.
    cpu.cardShown(3, 5);
    // Position 3 holds 5 and its partner is unknown. Positions 0, 1 and 4 are remembered as
    // something else, which leaves 2 and 5.
    for (int n = 0; n < 20; ++n) {
        int second = cpu.chooseSecond(3, all);
        EXPECT_TRUE(second == 2 || second == 5) << second;
    }
    cpu.pairCleared(0, 4);
    EXPECT_FALSE(cpu.remembers(0));
    EXPECT_FALSE(cpu.remembers(4));
    EXPECT_EQ(cpu.chooseSecond(5, {5}), -1) << "nothing left to turn";
    // Cleared cards leave the reckoning and do not count as forgotten: only 1 and 3 are still in
    // play, and both are remembered.
    EXPECT_EQ(cpu.rememberedShare(), 1.0);
}

// One seeded game on a plain model of the board: the computer against an attentive player
// who remembers every card (the sharp strength). Returns the computer's mean share of
// remembered cards at its decisions and whether it won.
struct Outcome {
    // A sum with one term for each first card the computer chooses. The caller divides by the
    // decisions of all games together, so a long game weighs more than a short one.
    double shareSum = 0;
    int decisions = 0;
    int computerPairs = 0, playerPairs = 0;
};

// Dealing, the computer and its opponent all draw from one generator, so an extra draw anywhere
// changes the rest of that game. The numbers std::shuffle takes also differ between standard
// libraries.
Outcome playOut(int strength, int pairs, unsigned seed) {
    std::mt19937 gen(seed);
    auto random = [&gen] { return long(gen() >> 1); };
    std::vector<int> deal(std::size_t(2 * pairs));
    // Gives each motif from 1 to pairs exactly twice: with 8 pairs, positions 3 and 11 both get 4.
    for (int m = 0; m < 2 * pairs; ++m)
        deal[std::size_t(m)] = m % pairs + 1;
    std::shuffle(deal.begin(), deal.end(), gen);
    std::vector<bool> cleared(deal.size(), false);

    // Strengths 1, 2 and 3 land on the gentle, clever and sharp choices, which holds only while
    // those three values are consecutive.
    TurnRules rules(kComputerGentle + unsigned(strength) - 1);
    ComputerPlayer cpu(strength, random), player(3, random);
    Outcome out;
    int left = pairs;
    while (!rules.isOver()) {
        std::vector<int> faceDown;
        for (int p = 0; p < int(deal.size()); ++p)
            if (!cleared[std::size_t(p)]) faceDown.push_back(p);
        ComputerPlayer& mover = rules.isComputerTurn() ? cpu : player;
        const int a = mover.chooseFirst(faceDown);
        if (&mover == &cpu) {
            // Taken before the chosen card is shown, so that card does not yet count as seen in
            // this decision.
            out.shareSum += cpu.rememberedShare();
            out.decisions += 1;
            // A card it does not remember is turned only when memory offers no pair.
            bool knownPair = false;
            // Works as an exact equivalence: with no known pair, at least one face-down card is
            // unremembered, because both cards of every motif left are still in the list.
            for (int p : faceDown)
                for (int q : faceDown)
                    knownPair = knownPair || (p != q && cpu.remembers(p) && cpu.remembers(q) &&
                                              deal[std::size_t(p)] == deal[std::size_t(q)]);
            EXPECT_EQ(knownPair, cpu.remembers(a));
        }
        // Both sides learn every card, whoever turns it. It must happen before chooseSecond(),
        // which is given only the position and has to know the motif from memory.
        for (ComputerPlayer* p : {&cpu, &player})
            p->cardShown(a, deal[std::size_t(a)]);
        const int b = mover.chooseSecond(a, faceDown);
        if (&mover == &cpu) {
            bool partnerKnown = false;
            for (int p : faceDown)
                partnerKnown = partnerKnown ||
                               (p != a && cpu.remembers(p) && deal[std::size_t(p)] == deal[std::size_t(a)]);
            // Checked before the second card is shown. A lucky hit on an unknown card then still
            // has remembers(b) false and agrees with partnerKnown being false.
            EXPECT_EQ(partnerKnown, deal[std::size_t(b)] == deal[std::size_t(a)] && cpu.remembers(b));
        }
        for (ComputerPlayer* p : {&cpu, &player})
            p->cardShown(b, deal[std::size_t(b)]);
        if (deal[std::size_t(a)] == deal[std::size_t(b)]) {
            rules.pairFound();
            cleared[std::size_t(a)] = cleared[std::size_t(b)] = true;
            for (ComputerPlayer* p : {&cpu, &player})
                p->pairCleared(a, b);
            // The rules are never told how many pairs the board has, so the model counts them and
            // ends the game, which also ends the loop.
            if (--left == 0) rules.finish();
        } else {
            rules.missed();
            rules.turnedBack();
        }
        for (ComputerPlayer* p : {&cpu, &player})
            p->moveEnded();
    }
    out.computerPairs = rules.pairs(1);
    out.playerPairs = rules.pairs(0);
    return out;
}

TEST(ComputerPlayerTest, MemoryAtEachStrengthOverManySeededGames) {
    // Expected share of remembered cards (of those shown and still in play) at the
    // computer's decisions, on the normal and the very hard board.
    struct Case {
        int strength, pairs;
        // Inclusive bounds on the mean. The rows with 1.0 twice demand an exact result: every
        // share is 1.0, so their sum equals the number of decisions.
        double low, high;
    };
    const Case cases[] = {
        {1, 8, 0.39, 0.49},  {2, 8, 0.67, 0.77},  {3, 8, 1.0, 1.0},
        {1, 18, 0.25, 0.35}, {2, 18, 0.53, 0.63}, {3, 18, 1.0, 1.0},
    };
    const int games = 1000;
    for (const Case& c : cases) {
        double share = 0;
        int decisions = 0, wins = 0, draws = 0;
        for (int g = 0; g < games; ++g) {
            // Seeds run from 1000 to 1999 for strength 1, 2000 to 2999 for strength 2 and so on.
            // More than 1000 games would make neighbouring strengths share seeds; both board sizes
            // already use the same ones.
            Outcome o = playOut(c.strength, c.pairs, 1000u * unsigned(c.strength) + unsigned(g));
            share += o.shareSum;
            decisions += o.decisions;
            wins += o.computerPairs > o.playerPairs;
            draws += o.computerPairs == o.playerPairs;
            // Every pair must have been credited to one of the two seats.
            ASSERT_EQ(o.computerPairs + o.playerPairs, c.pairs);
        }
        const double mean = share / decisions;
        std::printf("strength %d, %d pairs: remembered share %.3f over %d decisions; computer wins %.1f%%, "
                    "draws %.1f%% of %d games against a player who forgets nothing\n",
                    c.strength, c.pairs, mean, decisions, 100.0 * wins / games, 100.0 * draws / games, games);
        EXPECT_GE(mean, c.low) << "strength " << c.strength << ", " << c.pairs << " pairs";
        EXPECT_LE(mean, c.high) << "strength " << c.strength << ", " << c.pairs << " pairs";
    }
}

} // namespace
