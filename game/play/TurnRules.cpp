/*
 * Keeps seats, pair counts and the turn as plain state. pairFound() scores for the current seat;
 * missed() holds play until turnedBack() moves to the next seat, so they come in that order.
 * finish() stops scoring and turns.
 */
#include "game/play/TurnRules.h"

PlayersChoice TurnRules::normalized(unsigned choice) {
    if (choice >= kOnePlayer && choice <= kComputerSharp) return static_cast<PlayersChoice>(choice);
    return kOnePlayer;
}

TurnRules::TurnRules(unsigned choice) : choice_(normalized(choice)) {
    // Choices 1 to 4 are the seat count itself; 5 to 7 seat one person and the computer.
    seats_ = choice_ <= kFourPlayers ? static_cast<int>(choice_) : 2;
}

int TurnRules::computerStrength() const {
    return choice_ >= kComputerGentle ? static_cast<int>(choice_ - kComputerGentle) + 1 : 0;
}

// The person always has the first seat, so a child opens every game against the computer.
bool TurnRules::isComputer(int seat) const {
    return computerStrength() > 0 && seat == 1;
}

int TurnRules::pairs(int seat) const {
    return seat >= 0 && seat < seats_ ? pairs_[seat] : 0;
}

void TurnRules::pairFound() {
    if (over_) return;
    pairs_[current_] += 1;
}

void TurnRules::missed() {
    if (over_ || seats_ == 1) return;
    passing_ = true;
}

void TurnRules::turnedBack() {
    if (!passing_) return;
    passing_ = false;
    if (!over_) current_ = (current_ + 1) % seats_;
}

void TurnRules::finish() {
    over_ = true;
    passing_ = false;
}

std::vector<int> TurnRules::leaders() const {
    // Before the first pair best stays 0, so all seats in play are returned.
    int best = 0;
    for (int seat = 0; seat < seats_; ++seat)
        if (pairs_[seat] > best) best = pairs_[seat];
    std::vector<int> out;
    for (int seat = 0; seat < seats_; ++seat)
        if (pairs_[seat] == best) out.push_back(seat);
    return out;
}
