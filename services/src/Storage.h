#pragma once
// Everything the service keeps, behind one interface: the ranking side (players, their
// friend lists as the game sent them, best scores per level, and the counts that make a
// rank cheap) and the social-network stand-in (profiles, friendships, invitation tokens
// and invitations). Implementations keep no state between calls beyond their
// connections (and SQLite's counts of the ranks in memory, which follow every commit to
// the file, another program's too), so any number of service instances may share one
// database.
//
// Every call is one transaction: it either happens whole or not at all, and a call that
// returns has committed. Failures of the database itself throw StorageError.
#include "protocol/Protocol.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace flipnook::service {

struct StorageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The storage would make a write wait too long: too many writes wait already, or this one
// waited its time out (a locked or stalled database). Nothing of it happened.
struct StorageBusy : StorageError {
    using StorageError::StorageError;
};

// How many writes may wait for a stalled database at once, and for how long each; beyond
// that a write fails at once with StorageBusy, so that waiting writes cannot hold every
// request thread while reads could still be answered. The database counts as stalled once
// the writes under way have made no progress for kStallMs; a burst of writes to a database
// that keeps up may queue up to kBurstFactor times as many.
struct WriteLimits {
    std::size_t maxWaiting = 32;
    int maxWaitMs = 2000;
};
inline constexpr int kStallMs = 100;
inline constexpr std::size_t kBurstFactor = 8;

using UserId = std::int64_t; // always > 0

// A player of the ranking service, as the game's "user" record describes it.
struct Player {
    UserId id = 0;
    std::string name, lastName, mail, gender, locale, platform;
};

struct LevelScore {
    unsigned level = 0;
    std::uint32_t score = 0;
};

struct BoardEntry {
    UserId id = 0;
    std::string name, lastName;
    std::uint32_t score = 0;
};

struct RankAnswer {
    std::uint64_t rank = 0; // 0: no score at this level
    std::uint32_t score = 0;
};

// A profile of the social-network stand-in.
struct Profile {
    UserId id = 0;
    std::string name, lastName, email, gender, locale;
    bool joined = false; // has logged in to the game through the stand-in
};

struct Invitable {
    std::string token;
    Profile profile;
};

struct Invitation {
    UserId from = 0, to = 0;
    std::int64_t sentAtMs = 0;
};

class Storage {
public:
    virtual ~Storage() = default;

    // --- ranking ---------------------------------------------------------------------
    // Creates or updates the player; `friends`, when given, replaces the stored friend
    // list. Returns the best scores held for the player.
    virtual std::vector<LevelScore> saveUser(const Player& player,
                                             const std::optional<std::vector<UserId>>& friends) = 0;
    // Raises each level's best score to the given one when it is higher (a score never
    // falls). Returns the levels now stored, or nothing for an unknown player.
    virtual std::optional<std::vector<unsigned>> saveScores(UserId player,
                                                            const std::vector<LevelScore>& scores) = 0;
    // The same for one score; answers the best score now held at that level (0: none).
    virtual std::optional<std::uint32_t> saveScore(UserId player, const LevelScore& score) = 0;
    virtual std::vector<BoardEntry> leaderboard(unsigned level, unsigned count) = 0;
    // Over the player's stored friends and the player.
    virtual std::vector<BoardEntry> friendsLeaderboard(UserId player, unsigned level, unsigned count) = 0;
    // 1 + the number of players with a strictly better score; 0 without a score.
    virtual RankAnswer rank(UserId player, unsigned level) = 0;
    // The same when it can be answered at once, without waiting for the database (SQLite:
    // from memory); nothing otherwise, and the caller asks rank() where waiting is fine.
    virtual std::optional<RankAnswer> rankAtOnce(UserId, unsigned) { return std::nullopt; }
    virtual RankAnswer friendsRank(UserId player, unsigned level) = 0;

    // --- social-network stand-in -----------------------------------------------------
    // Creates the profile or updates its texts; `join` also marks it as a player of the
    // game. Returns the stored profile.
    virtual Profile putProfile(const Profile& profile, bool join) = 0;
    virtual std::optional<Profile> profile(UserId id) = 0;
    virtual std::vector<Profile> profiles() = 0;
    // Both profiles must exist; false otherwise. Friendship goes both ways.
    virtual bool befriend(UserId a, UserId b) = 0;
    // Friends who play the game.
    virtual std::vector<Profile> friendsOf(UserId id) = 0;
    // Friends who do not play yet, each with a token of its own for this profile
    // (`newToken` makes one when a pair has none yet).
    virtual std::vector<Invitable> invitableOf(UserId id, const std::function<std::string()>& newToken) = 0;
    // Records an invitation for each token of `from` (at most `perPair` from one profile to
    // another: more are not recorded); returns how many tokens were known.
    virtual int invite(UserId from, const std::vector<std::string>& tokens, int perPair) = 0;
    virtual std::optional<Profile> profileByToken(const std::string& token) = 0;
    virtual std::vector<Invitation> invitations() = 0;
};

// The nine tournament levels.
using protocol::isLevel;
using protocol::kLevels;

// Counts behind the ranks: for every level, how many best scores fall into each bucket
// of four tiers (bucket = score >> shift, shifts 0, 8, 16, 24). The number of better
// scores is then a sum over at most 4 × 256 small rows, whatever the number of players:
// in each tier, the buckets above the score's own and under the same bucket of the next
// tier (the top tier: all buckets above).
inline constexpr int kTierShifts[] = {0, 8, 16, 24};
// The statements that read them: kRank and kFriendsRank* (StorageSql.h).
struct BucketDelta {
    int shift;
    std::int64_t bucket;
    int delta;
};
// Count changes for a best score moving from `before` (none: a new score) to `after`,
// in a fixed order (by shift, then bucket) so that concurrent writers take row locks
// in the same order. Buckets that do not change are left out.
std::vector<BucketDelta> bucketChanges(std::optional<std::uint32_t> before, std::uint32_t after);

// A new database file is made readable by its owner only (it holds names and e-mail
// addresses).
// How far SQLite's own log may grow (in pages) before a checkpoint copies it into the
// database file beside the writes, and before the writes pause for it to start again.
struct LogLimits {
    int checkpointPages = 10000;
    int restartPages = 80000;
};
std::unique_ptr<Storage> openSqlite(const std::string& path, WriteLimits limits = {}, LogLimits log = {});
// `conninfo`: a libpq connection string or URI. `poolSize` connections at most, of which
// writes hold at most three quarters, so that reads always find one.
std::unique_ptr<Storage> openPostgres(const std::string& conninfo, int poolSize, WriteLimits limits = {});

} // namespace flipnook::service
