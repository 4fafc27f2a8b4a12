#pragma once
// The screen of one family game: a grid of cards sized by the family difficulty, a
// clock counting up and a counter of turned cards. A cleared board celebrates and
// deals itself again.
#include "engine/scene/Layer.h"

class Card;

class BoardLayer : public engine::Layer {
public:
    static BoardLayer* create();
    bool initBoardPrivate();

    void fillCardsArray();
    void setCardTouched(Card* card);
    void setCardTouched01(Card* card) { cardTouched01 = card; }
    Card* getCardTouched01() const { return cardTouched01; }
    Card* getCardTouched02() const { return cardTouched02; }
    void setCardTouched02(Card* card);
    void updateClicks();
    void updateTimer(float dt);
    void generateStars();
    void glitterSound();
    void finishGame();
    void showKids();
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

    int getColumns() const { return columns; }
    int getRows() const { return rows; }
    int getPairsLeft() const { return pairsLeft; }
    int getClicks() const { return clicks; }
    int getElapsedSeconds() const { return elapsedSeconds; }
    // Null outside the dealt grid.
    Card* getCard(int column, int row) const;
    int getDealtType(int k) const { return (k >= 0 && k < 36) ? dealtTypes[k] : 0; }
    float getCardScale() const { return cardScale; }
    int getStep() const { return step; }
    int getFirstColumnX() const { return firstColumnX; }
    int getFirstRowY() const { return firstRowY; }

    const char* typeName() const override { return "BoardLayer"; }

protected:
    BoardLayer() = default;
    ~BoardLayer() override = default;

private:
    Card* cardTouched01 = nullptr;
    Card* cardTouched02 = nullptr;
    Card* cards[8][8] = {};
    int clicks = 0;
    int pairsLeft = 0;
    int columns = 0;
    int rows = 0;
    int dealtTypes[36] = {};
    int elapsedSeconds = 0;
    // Layout of the difficulty.
    float cardScale = 0;
    int step = 0;
    int firstColumnX = 0;
    int firstRowY = 0;
};
