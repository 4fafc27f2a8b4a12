#pragma once
// The screen of one timed tournament game: a random picture family, a countdown,
// points, bonuses and penalties by tournament difficulty, and a fresh deal each time
// the board is cleared. When the time is up the end screen goes on top.
#include "engine/scene/Layer.h"

class Card;

class TournamentBoardLayer : public engine::Layer {
public:
    static TournamentBoardLayer* create();
    bool initTournamentBoardPrivate();

    void setCardTouched(Card* card);
    void setCardTouched01(Card* card) { cardTouched01 = card; }
    Card* getCardTouched01() const { return cardTouched01; }
    Card* getCardTouched02() const { return cardTouched02; }
    void setCardTouched02(Card* card);
    void updateScore(int delta);
    void createCards();
    void fillCardsArray();
    void removeCards();
    void gameCompleted();
    void updateTimer(float dt);
    void glitterSound();
    void restartGame();
    void exit();

    // Pause menu.
    void createPauseMenu();
    void pauseGame();
    void setPauseVisible();
    void resumeGame();
    void setPauseInvisible();
    void setSoundOn();
    void setSoundOff();
    void setMusicOn();
    void setMusicOff();

    int getScore() const { return score; }
    int getPointsPerPair() const { return pointsPerPair; }
    int getPenaltyPerClick() const { return penaltyPerClick; }
    int getPairsLeft() const { return pairsLeft; }
    int getPairsTotal() const { return pairsTotal; }
    int getColumns() const { return columns; }
    int getRows() const { return rows; }
    float getCardScale() const { return cardScale; }
    int getFirstColumnX() const { return firstColumnX; }
    int getFirstRowY() const { return firstRowY; }
    float getTimeLeft() const { return timeLeft; }
    bool isRedealing() const { return redealing; }
    // Null outside the dealt grid.
    Card* getCard(int column, int row) const;
    int getDealtType(int k) const { return (k >= 0 && k < 36) ? dealtTypes[k] : 0; }
    // The family sheet drawn for this board.
    static const char* familySheet(int index);

    const char* typeName() const override { return "TournamentBoardLayer"; }

protected:
    TournamentBoardLayer() = default;
    ~TournamentBoardLayer() override = default;

private:
    Card* cardTouched01 = nullptr;
    Card* cardTouched02 = nullptr;
    Card* cards[8][8] = {};
    float cardScale = 0;
    int firstColumnX = 0;
    int firstRowY = 0;
    int score = 0;
    int pointsPerPair = 0;
    int penaltyPerClick = 0;
    int pairsLeft = 0;
    int pairsTotal = 0;
    int columns = 0;
    int rows = 0;
    int dealtTypes[36] = {};
    float timeLeft = 0;
    double remaining = 0; // timeLeft summed in double, so that 5 minutes of frames add up
    bool redealing = false;
};
