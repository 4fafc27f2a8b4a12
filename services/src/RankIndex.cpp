/*
 * Keeps one score per player and level in a hash table, beside counts of those scores, so that a
 * rank comes from a few sums instead of a sort. A change goes through set(), which takes the old
 * score out of the counts before the new one goes in, so table and counts agree. Reads find the
 * level, then the player's slot, then count what is higher.
 */
#include "RankIndex.h"

#include <algorithm>
#include <iterator>

namespace flipnook::service {
namespace {

int levelIndex(unsigned level) {
    const auto* it = std::find(std::begin(kLevels), std::end(kLevels), level);
    return it == std::end(kLevels) ? -1 : int(it - std::begin(kLevels));
}

std::uint64_t mix(std::uint64_t x) {
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

} // namespace

RankIndex::RankIndex() : levels_(std::size(kLevels)) {}

void RankIndex::Fenwick::add(std::uint32_t i, std::int64_t d) {
    // k & (~k + 1) is the lowest set bit of k. Tree positions start at 1, so entry 4 updates sums
    // 5, 6, 8, 16 and so on.
    for (std::size_t k = std::size_t(i) + 1; k < sums.size(); k += k & (~k + 1))
        sums[k] = std::uint32_t(std::int64_t(sums[k]) + d);
}

std::uint64_t RankIndex::Fenwick::below(std::uint32_t i) const {
    std::uint64_t sum = 0;
    // Clearing the lowest set bit walks ranges that do not overlap: below(6) adds sums[6] (entries
    // 4 and 5) and sums[4] (entries 0 to 3).
    for (std::size_t k = std::min<std::size_t>(i, sums.size() - 1); k > 0; k &= k - 1)
        sum += sums[k];
    return sum;
}

std::size_t RankIndex::Level::home(UserId player) const {
    return std::size_t(mix(std::uint64_t(player))) & (players.size() - 1);
}

std::size_t RankIndex::Level::slot(UserId player) const {
    const std::size_t mask = players.size() - 1;
    std::size_t i = home(player);
    while (players[i] != 0 && players[i] != player)
        i = (i + 1) & mask;
    return i;
}

void RankIndex::Level::grow() {
    // The size stays a power of two, as the masks in home() and slot() need. A wider mask moves
    // the starting slots, so each player is probed anew.
    std::vector<UserId> oldPlayers(std::max<std::size_t>(1024, players.size() * 2), 0);
    std::vector<std::uint32_t> oldScores(oldPlayers.size(), 0);
    oldPlayers.swap(players);
    oldScores.swap(scores);
    for (std::size_t i = 0; i < oldPlayers.size(); ++i) {
        if (oldPlayers[i] == 0) continue;
        const std::size_t j = slot(oldPlayers[i]);
        players[j] = oldPlayers[i];
        scores[j] = oldScores[i];
    }
}

void RankIndex::Level::count(std::uint32_t score, int delta) {
    total = std::uint64_t(std::int64_t(total) + delta);
    if (score < kDense) {
        dense.add(score, delta);
        return;
    }
    high.add(score >> 16, delta);
    auto& n = exactHigh[score];
    n = std::uint32_t(std::int64_t(n) + delta);
    if (n == 0) exactHigh.erase(score);
}

std::uint64_t RankIndex::Level::better(std::uint32_t score) const {
    if (score < kDense) return total - dense.below(score + 1);
    const std::uint32_t bucket = score >> 16;
    const std::uint64_t highTotal = total - dense.below(kDense);
    // For 70000 the bucket is 1: taking off high.below(2) leaves buckets 2 and up, and the loop
    // adds the scores of bucket 1 above 70000.
    std::uint64_t n = highTotal - high.below(bucket + 1);
    for (auto it = exactHigh.upper_bound(score); it != exactHigh.end() && (it->first >> 16) == bucket; ++it)
        n += it->second;
    return n;
}

void RankIndex::set(UserId player, unsigned level, std::uint32_t score) {
    const int li = levelIndex(level);
    if (li < 0 || player <= 0) return;
    Level& l = levels_[std::size_t(li)];
    // At most 7/10 full, so that probes stay short.
    if ((l.used + 1) * 10 > l.players.size() * 7) l.grow();
    const std::size_t i = l.slot(player);
    if (l.players[i] == player) {
        l.count(l.scores[i], -1);
    } else {
        l.players[i] = player;
        ++l.used;
    }
    l.scores[i] = score;
    l.count(score, +1);
}

std::optional<std::size_t> RankIndex::Level::held(UserId player) const {
    // Id 0 marks a free slot, so a search for it would match a slot that holds nobody.
    if (player <= 0) return std::nullopt;
    const std::size_t i = slot(player);
    if (players[i] != player) return std::nullopt;
    return i;
}

const RankIndex::Level* RankIndex::levelOf(unsigned level) const {
    const int li = levelIndex(level);
    if (li < 0 || levels_[std::size_t(li)].players.empty()) return nullptr;
    return &levels_[std::size_t(li)];
}

RankAnswer RankIndex::rank(UserId player, unsigned level) const {
    const Level* l = levelOf(level);
    const auto i = l ? l->held(player) : std::nullopt;
    if (!i) return {};
    // Only strictly higher scores count, so equals share a rank: 90, 80, 80, 70 rank 1, 2, 2, 4.
    return {l->better(l->scores[*i]) + 1, l->scores[*i]};
}

std::uint32_t RankIndex::best(UserId player, unsigned level) const {
    const Level* l = levelOf(level);
    const auto i = l ? l->held(player) : std::nullopt;
    return i ? l->scores[*i] : 0;
}

void RankIndex::bestOf(const std::vector<UserId>& ids, unsigned level,
                       std::vector<std::pair<std::uint32_t, UserId>>& out) const {
    const Level* l = levelOf(level);
    if (!l) return;
    // A slot is a cache miss each in a table of a million players: asked for ahead of
    // their turn, the misses overlap.
    constexpr std::size_t kAhead = 16;
    const auto prefetch = [&](std::size_t k) {
        const std::size_t at = l->home(ids[k]);
        __builtin_prefetch(&l->players[at]);
        __builtin_prefetch(&l->scores[at]);
    };
    for (std::size_t k = 0; k < ids.size() && k < kAhead; ++k)
        prefetch(k);
    for (std::size_t k = 0; k < ids.size(); ++k) {
        if (k + kAhead < ids.size()) prefetch(k + kAhead);
        if (const auto i = l->held(ids[k])) out.push_back({l->scores[*i], ids[k]});
    }
}

std::size_t RankIndex::size() const {
    std::size_t n = 0;
    for (const Level& l : levels_)
        n += l.used;
    return n;
}

} // namespace flipnook::service
