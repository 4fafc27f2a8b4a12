#pragma once
// The screen of one family game: a grid of cards sized by the family difficulty, a
// clock counting up and a counter of turned cards. A cleared board celebrates and
// deals itself again. With more than one player (Game::getPlayers) it is also the view of
// the turns (TurnRules): a strip of the players' faces and pairs at the top, and the
// computer's moves when one plays against it.
#include "engine/scene/Layer.h"
#include "game/play/ComputerPlayer.h"
#include "game/play/TurnRules.h"

#include <memory>
#include <vector>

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
    // For little ones: the end card instead of the fresh deal.
    void showWellDone();

    // Turns, with more than one player.
    static constexpr int kPlayersStripTag = 60;
    static constexpr int kFirstBadgeTag = 61; // + seat
    static constexpr int kBadgeFaceTag = 1;
    static constexpr int kBadgeCountTag = 2;
    static constexpr int kBadgeHaloTag = 3;
    const TurnRules& getTurns() const { return turns; }
    // False while a miss turns back or the computer plays; always true for one player.
    bool acceptsTouch() const;
    // Both cards of a miss are down: the next player's turn.
    void passTurn();
    void playComputerFirst();
    void playComputerSecond();
    const ComputerPlayer* getComputer() const { return computer.get(); }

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
    bool missShowing = false; // for little ones: touches wait while a miss shows
    Card* cardTouched01 = nullptr;
    Card* cardTouched02 = nullptr;
    Card* cards[8][8] = {};
    int clicks = 0;
    int pairsLeft = 0;
    int columns = 0;
    int rows = 0;
    int dealtTypes[36] = {};
    int elapsedSeconds = 0; // whole seconds shown
    double elapsedTime = 0; // seconds of play, with their fraction
    // Layout of the difficulty.
    float cardScale = 0;
    int step = 0;
    int firstColumnX = 0;
    int firstRowY = 0;

    void addPlayersStrip();
    void showTurn();
    void celebrateLeaders();
    void scheduleComputerMove();
    // Dealing order k = column × rows + row, the computer's names for the cards.
    int positionOf(const Card* card) const;
    Card* cardAt(int position) const;
    std::vector<int> faceDownPositions() const;

    TurnRules turns{kOnePlayer};
    std::unique_ptr<ComputerPlayer> computer;
};
