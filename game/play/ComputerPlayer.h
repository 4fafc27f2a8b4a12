#pragma once
// The computer's side of a family board against one player. It learns a picture only from
// a face that has been turned up in front of everybody (cardShown) and never sees the
// deal; at the lower strengths each remembered card may slip from its memory at the end
// of every move. No nodes: the board asks it for positions and turns the cards itself.
#include <functional>
#include <map>
#include <set>
#include <vector>

class ComputerPlayer {
public:
    // Non-negative draws, as lrand48 gives them.
    using Random = std::function<long()>;

    // Strength 1 (gentle) to 3 (sharp); other values are clamped.
    ComputerPlayer(int strength, Random random);

    // The chance that a remembered card is forgotten when a move ends.
    static double forgetRate(int strength);
    int strength() const { return strength_; }

    // A face turned up, by anybody: the only way the computer learns a picture.
    void cardShown(int position, int picture);
    // The two cards of a found pair leave the board.
    void pairCleared(int first, int second);
    // A move is over: every remembered card may be forgotten, by the strength's rate.
    void moveEnded();

    // Where to turn the first card, among the face-down positions still in play: one of a
    // remembered pair when it knows one, else a card it does not remember.
    int chooseFirst(const std::vector<int>& faceDown);
    // Where to turn the second card once `first` is up: its remembered partner, else a
    // card it does not remember. -1 when nothing is left to turn.
    int chooseSecond(int first, const std::vector<int>& faceDown);

    bool remembers(int position) const { return memory_.count(position) != 0; }
    // Of the cards that have been shown and are still in play, the share it remembers;
    // 1 when none has been shown yet.
    double rememberedShare() const;

private:
    int pick(const std::vector<int>& from);
    // The remembered position other than `position` with the same picture among `faceDown`.
    int partnerOf(int position, const std::vector<int>& faceDown) const;

    int strength_;
    Random random_;
    std::map<int, int> memory_; // position -> picture
    std::set<int> shown_;       // shown and still in play
};
