#pragma once
// Every best score by level and player in memory, with the counts that answer "how many
// scores are better" in a few steps: the SQLite back end's ranks without a database read.
// Not thread-safe by itself: the owner holds a shared lock to read and an exclusive one to
// change it.
#include "Storage.h"

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace flipnook::service {

class RankIndex {
public:
    RankIndex();

    // The best score of `player` at `level` becomes `score` (a new best: higher than any
    // before). Levels that are not the game's are ignored.
    void set(UserId player, unsigned level, std::uint32_t score);
    // No score: rank 0.
    RankAnswer rank(UserId player, unsigned level) const;
    // The best score alone (0: none).
    std::uint32_t best(UserId player, unsigned level) const;
    // The same for many players at once (their slots fetched from memory side by side):
    // (score, player) for each that has a score.
    void bestOf(const std::vector<UserId>& players, unsigned level,
                std::vector<std::pair<std::uint32_t, UserId>>& out) const;
    std::size_t size() const;

private:
    // Scores below kDense are counted in a Fenwick tree; higher ones (rare) in one tree
    // over their high 16 bits and, within such a bucket, an ordered map.
    static constexpr std::uint32_t kDense = 1u << 16;
    static constexpr std::uint32_t kHighBuckets = 1u << 16;

    struct Fenwick {
        explicit Fenwick(std::uint32_t n) : sums(n + 1, 0) {}
        void add(std::uint32_t i, std::int64_t d);
        std::uint64_t below(std::uint32_t i) const; // entries at 0 .. i-1
        std::vector<std::uint32_t> sums;
    };

    struct Level {
        Level() : dense(kDense), high(kHighBuckets) {}
        // Open addressing, linear probing: player ids (0: free slot) and their best scores.
        std::vector<UserId> players;
        std::vector<std::uint32_t> scores;
        std::size_t used = 0;
        Fenwick dense, high;
        std::map<std::uint32_t, std::uint32_t> exactHigh; // score >= kDense -> players there
        std::uint64_t total = 0;

        std::size_t home(UserId player) const; // where its probe starts
        std::size_t slot(UserId player) const;
        // The player's slot, or nothing without a score here.
        std::optional<std::size_t> held(UserId player) const;
        void grow();
        void count(std::uint32_t score, int delta);
        std::uint64_t better(std::uint32_t score) const;
    };

    // Nothing for a level that is not the game's or holds no score.
    const Level* levelOf(unsigned level) const;

    std::vector<Level> levels_; // in the order of kLevels
};

} // namespace flipnook::service
