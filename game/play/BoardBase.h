#pragma once
// What the family board (BoardLayer) and the tournament board (TournamentBoardLayer) share:
// the grid of dealt cards and the open move, the clock and counter frame, and the pause
// menu, whose restart and exit each board answers. Each board adds its own rules.
#include "engine/scene/Layer.h"

#include <cstdint>
#include <string>

class Card;

class BoardBase : public engine::Layer {
public:
    // The clock's and the counter's (clicks or score) value labels.
    static constexpr int kTimeValueTag = 49;
    static constexpr int kCounterValueTag = 40;

    // A counted touch of one of this board's cards (Card::turnUp).
    virtual void setCardTouched(Card* card) = 0;
    void setCardTouched01(Card* card) { cardTouched01 = card; }
    Card* getCardTouched01() const { return cardTouched01; }
    Card* getCardTouched02() const { return cardTouched02; }
    virtual void setCardTouched02(Card* card) = 0;
    // False while the board holds touches back; the card then does not turn.
    virtual bool acceptsTouch() const { return true; }
    void glitterSound();
    // A fresh board of the same kind, and back to the main screen.
    virtual void restartGame() = 0;
    virtual void exit() = 0;

    // Pause menu.
    void createPauseMenu();
    virtual void pauseGame();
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
    float getCardScale() const { return cardScale; }
    int getFirstColumnX() const { return firstColumnX; }
    int getFirstRowY() const { return firstRowY; }
    // Null outside the dealt grid.
    Card* getCard(int column, int row) const;
    int getDealtType(int k) const { return (k >= 0 && k < 36) ? dealtTypes[k] : 0; }

protected:
    // The pause menu dims the board by `pauseDim` of 255.
    explicit BoardBase(std::uint8_t pauseDim) : pauseDim(pauseDim) {}
    ~BoardBase() override = default;

    // The background, the pause button and the bottom strip's two captioned values.
    void addBoardFrame(const std::string& timeCaption, const std::string& timeValue,
                       const std::string& counterCaption);
    void setCounterValue(int value);
    // Lays the dealt types out column by column, `step` apart, with the board's kind of card.
    void placeCards(int step, Card* (*makeCard)(const char* front, const char* back, int type));
    // Every card trembles and turns face down, column by column; returns the seconds until
    // the last has turned.
    float trembleAndTurnCards();

    Card* cardTouched01 = nullptr;
    Card* cardTouched02 = nullptr;
    Card* cards[8][8] = {};
    int pairsLeft = 0;
    int columns = 0;
    int rows = 0;
    int dealtTypes[36] = {};
    float cardScale = 0;
    int firstColumnX = 0;
    int firstRowY = 0;

private:
    std::uint8_t pauseDim;
};
