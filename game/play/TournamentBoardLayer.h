#pragma once
// The screen of one timed tournament game: a random picture family, a countdown,
// points, bonuses and penalties by tournament difficulty, and a fresh deal each time
// the board is cleared. When the time is up the end screen goes on top.
#include "game/play/BoardBase.h"

class Card;

class TournamentBoardLayer : public BoardBase {
public:
    static TournamentBoardLayer* create();
    bool initTournamentBoardPrivate();

    void setCardTouched(Card* card) override;
    void setCardTouched02(Card* card) override;
    void updateScore(int delta);
    void createCards();
    void fillCardsArray();
    void removeCards();
    void gameCompleted();
    void updateTimer(float dt);
    void restartGame() override;
    void exit() override;
    // No pause once the time is up.
    void pauseGame() override;

    int getScore() const { return score; }
    int getPointsPerPair() const { return pointsPerPair; }
    int getPenaltyPerClick() const { return penaltyPerClick; }
    int getPairsTotal() const { return pairsTotal; }
    float getTimeLeft() const { return timeLeft; }
    bool isRedealing() const { return redealing; }
    // The family sheet drawn for this board.
    static const char* familySheet(int index);

    const char* typeName() const override { return "TournamentBoardLayer"; }

protected:
    TournamentBoardLayer() : BoardBase(100) {}
    ~TournamentBoardLayer() override = default;

private:
    int score = 0;
    int pointsPerPair = 0;
    int penaltyPerClick = 0;
    int pairsTotal = 0;
    float timeLeft = 0;
    double remaining = 0; // timeLeft summed in double, so that 5 minutes of frames add up
    bool redealing = false;
};
