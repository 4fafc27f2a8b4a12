/*
 * Chooses the computer's cards from what it has been shown. A shown card enters both the memory
 * and the record of shown cards; forgetting shrinks only the memory, while a found pair leaves
 * both. A move asks for a first card, needs that card reported as shown, asks for the second, and
 * ends with the chance to forget.
 */
#include "game/play/ComputerPlayer.h"

#include <algorithm>
#include <utility>

namespace {

// Indexed by strength 1..3. The sharp computer remembers everything it has seen.
constexpr double kForgetRates[3] = {0.35, 0.12, 0.0};

bool contains(const std::vector<int>& positions, int position) {
    return std::find(positions.begin(), positions.end(), position) != positions.end();
}

} // namespace

ComputerPlayer::ComputerPlayer(int strength, Random random)
    : strength_(std::clamp(strength, 1, 3)), random_(std::move(random)) {}

double ComputerPlayer::forgetRate(int strength) {
    return kForgetRates[std::clamp(strength, 1, 3) - 1];
}

void ComputerPlayer::cardShown(int position, int picture) {
    memory_[position] = picture;
    shown_.insert(position);
}

void ComputerPlayer::pairCleared(int first, int second) {
    for (int position : {first, second}) {
        memory_.erase(position);
        shown_.erase(position);
    }
}

void ComputerPlayer::moveEnded() {
    const double rate = forgetRate(strength_);
    // At rate zero no random numbers are drawn at all.
    if (rate <= 0) return;
    // A draw in thousandths keeps the sequence of draws independent of the float maths.
    const long threshold = static_cast<long>(rate * 1000 + 0.5);
    // One draw is made per remembered card: at rate 0.35 the threshold is 350, so draws 0 to 349
    // forget it.
    for (auto it = memory_.begin(); it != memory_.end();)
        it = random_() % 1000 < threshold ? memory_.erase(it) : std::next(it);
}

int ComputerPlayer::pick(const std::vector<int>& from) {
    if (from.empty()) return -1;
    return from[static_cast<std::size_t>(random_() % static_cast<long>(from.size()))];
}

int ComputerPlayer::partnerOf(int position, const std::vector<int>& faceDown) const {
    auto known = memory_.find(position);
    if (known == memory_.end()) return -1;
    for (const auto& [other, picture] : memory_)
        if (other != position && picture == known->second && contains(faceDown, other)) return other;
    return -1;
}

int ComputerPlayer::chooseFirst(const std::vector<int>& faceDown) {
    std::vector<int> pairStarts, unknown;
    // A remembered pair is listed once, from its lower position: with partners 2 and 7, 2 is added
    // and 7 is not. A card without a known partner gets -1, which fails the same test.
    for (int position : faceDown) {
        if (!remembers(position))
            unknown.push_back(position);
        else if (int partner = partnerOf(position, faceDown); partner > position)
            pairStarts.push_back(position);
    }
    if (!pairStarts.empty()) return pick(pairStarts);
    if (!unknown.empty()) return pick(unknown);
    // Everything left is remembered but no pair is: cannot happen with whole pairs in play,
    // but any card is a move.
    return pick(faceDown);
}

int ComputerPlayer::chooseSecond(int first, const std::vector<int>& faceDown) {
    // The partner is looked up through the picture remembered for the first card, so cardShown
    // must have been called for it before.
    if (int partner = partnerOf(first, faceDown); partner >= 0) return partner;
    std::vector<int> unknown, others;
    for (int position : faceDown) {
        if (position == first) continue;
        others.push_back(position);
        if (!remembers(position)) unknown.push_back(position);
    }
    return pick(unknown.empty() ? others : unknown);
}

double ComputerPlayer::rememberedShare() const {
    // With nothing shown this avoids dividing zero by zero; otherwise 4 remembered of 6 shown
    // gives about 0.67.
    if (shown_.empty()) return 1.0;
    int remembered = 0;
    for (int position : shown_)
        remembered += remembers(position) ? 1 : 0;
    return double(remembered) / double(shown_.size());
}
