#pragma once
// The screen of one family game: a grid of cards sized by the family difficulty, a
// clock counting up and a counter of turned cards. A cleared board celebrates and
// deals itself again. With more than one player (Game::getPlayers) it is also the view of
// the turns (TurnRules): a strip of the players' faces and pairs at the top, and the
// computer's moves when one plays against it.
#include "game/play/BoardBase.h"
#include "game/play/ComputerPlayer.h"
#include "game/play/TurnRules.h"

#include <memory>
#include <vector>

class Card;

class BoardLayer : public BoardBase {
public:
    static BoardLayer* create();
    bool initBoardPrivate();

    void fillCardsArray();
    void setCardTouched(Card* card) override;
    void setCardTouched02(Card* card) override;
    void updateClicks();
    void updateTimer(float dt);
    void generateStars();
    void finishGame();
    void showKids();
    void restartGame() override;
    void exit() override;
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
    bool acceptsTouch() const override;
    // Both cards of a miss are down: the next player's turn.
    void passTurn();
    void playComputerFirst();
    void playComputerSecond();
    const ComputerPlayer* getComputer() const { return computer.get(); }

    int getClicks() const { return clicks; }
    int getElapsedSeconds() const { return elapsedSeconds; }
    int getStep() const { return step; }

    const char* typeName() const override { return "BoardLayer"; }

protected:
    BoardLayer() : BoardBase(175) {}
    ~BoardLayer() override = default;

private:
    bool missShowing = false; // for little ones: touches wait while a miss shows
    int clicks = 0;
    int elapsedSeconds = 0; // whole seconds shown
    double elapsedTime = 0; // seconds of play, with their fraction
    int step = 0;           // between cards, by the difficulty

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
