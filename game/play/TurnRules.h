#pragma once
// Who plays a family board and whose turn it is: one player alone (the classic game), two
// to four players taking turns, or one player against the computer. A found pair scores
// for the player in turn and keeps the turn; a miss passes it once both cards are face
// down again. No nodes: the board is the view of this.
#include <vector>

// The choice of players in the difficulty options, as stored under "players".
enum PlayersChoice : unsigned {
    kOnePlayer = 1,
    kTwoPlayers = 2,
    kThreePlayers = 3,
    kFourPlayers = 4,
    kComputerGentle = 5, // one player against the computer, three strengths
    kComputerClever = 6,
    kComputerSharp = 7,
};

class TurnRules {
public:
    static constexpr int kMaxSeats = 4;

    // Anything but the seven choices plays alone, as before the choice existed.
    static PlayersChoice normalized(unsigned choice);

    explicit TurnRules(unsigned choice);

    PlayersChoice choice() const { return choice_; }
    int seats() const { return seats_; }
    // More than one seat: turns, scores and the players' strip on the board.
    bool takesTurns() const { return seats_ > 1; }
    // 0 when nobody plays against the computer, else 1 (gentle) to 3 (sharp).
    int computerStrength() const;
    bool isComputer(int seat) const;

    int current() const { return current_; }
    bool isComputerTurn() const { return isComputer(current_); }
    int pairs(int seat) const;
    // A miss has been judged and its cards are still turning back.
    bool isPassing() const { return passing_; }
    bool isOver() const { return over_; }
    // A person may turn a card now.
    bool acceptsTouch() const { return !over_ && !passing_ && !isComputerTurn(); }

    // The player in turn found a pair: it scores and plays again.
    void pairFound();
    // The player in turn missed: nobody plays until turnedBack().
    void missed();
    // Both cards of the miss are face down: the next seat plays.
    void turnedBack();
    // The last pair is gone; the turn no longer moves.
    void finish();

    // The seats with the most pairs, in seat order: one winner, or several in a draw.
    std::vector<int> leaders() const;
    bool isDraw() const { return leaders().size() > 1; }

private:
    PlayersChoice choice_;
    int seats_;
    int current_ = 0;
    int pairs_[kMaxSeats] = {};
    bool passing_ = false;
    bool over_ = false;
};
