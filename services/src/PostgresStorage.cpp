// PostgreSQL storage (libpq): the same tables as SQLite, one pooled connection per
// concurrent caller, every value passed as a parameter of a prepared statement. Writes
// that meet another writer's locks in a deadlock or a serialization failure are retried.
// Several service instances may share one database.
#include "Storage.h"

#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <type_traits>
#include <utility>

namespace flipnook::service {
namespace {

// Sent as one multi-statement string at every start, so each statement must do nothing when its
// object already exists. Scores are BIGINT because an unsigned 32-bit score can exceed INTEGER.
// The index on scores has the same order as the leaderboard query, ties included. Friendships are
// stored as two rows, one for each direction.
constexpr const char* kSchema = R"SQL(
CREATE TABLE IF NOT EXISTS players(
  id BIGINT PRIMARY KEY, name TEXT NOT NULL, last_name TEXT NOT NULL, mail TEXT NOT NULL,
  gender TEXT NOT NULL, locale TEXT NOT NULL, platform TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS player_friends(
  player BIGINT NOT NULL, friend BIGINT NOT NULL, PRIMARY KEY(player, friend));
CREATE TABLE IF NOT EXISTS scores(
  player BIGINT NOT NULL, level INTEGER NOT NULL, score BIGINT NOT NULL, achieved BIGINT NOT NULL,
  PRIMARY KEY(player, level));
CREATE INDEX IF NOT EXISTS scores_by_level ON scores(level, score DESC, achieved, player);
CREATE TABLE IF NOT EXISTS score_counts(
  level INTEGER NOT NULL, shift INTEGER NOT NULL, bucket BIGINT NOT NULL, n BIGINT NOT NULL,
  PRIMARY KEY(level, shift, bucket));
CREATE TABLE IF NOT EXISTS profiles(
  id BIGINT PRIMARY KEY, name TEXT NOT NULL, last_name TEXT NOT NULL, email TEXT NOT NULL,
  gender TEXT NOT NULL, locale TEXT NOT NULL, joined BOOLEAN NOT NULL DEFAULT FALSE);
CREATE TABLE IF NOT EXISTS friendships(a BIGINT NOT NULL, b BIGINT NOT NULL, PRIMARY KEY(a, b));
CREATE TABLE IF NOT EXISTS invite_tokens(
  owner BIGINT NOT NULL, other BIGINT NOT NULL, token TEXT NOT NULL UNIQUE, PRIMARY KEY(owner, other));
CREATE TABLE IF NOT EXISTS invitations(
  id BIGSERIAL PRIMARY KEY, sender BIGINT NOT NULL, recipient BIGINT NOT NULL, sent_at BIGINT NOT NULL);
)SQL";

// Wall-clock time rather than a steady clock, because the values are stored and compared across
// restarts and between instances.
std::int64_t nowMicros() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

// An error that a retry of the whole transaction may cure.
struct RetryableError : StorageError {
    using StorageError::StorageError;
};

// Owns one libpq result and clears it exactly once. A move leaves null behind, which PQclear
// accepts, and copying is forbidden because two owners would clear the same result. The readers do
// not check the row, so callers test rows() first or rely on a row that must exist.
class Result {
public:
    explicit Result(PGresult* r) : r_(r) {}
    ~Result() { PQclear(r_); }
    Result(Result&& o) noexcept : r_(std::exchange(o.r_, nullptr)) {}
    Result(const Result&) = delete;
    int rows() const { return PQntuples(r_); }
    std::int64_t integer(int row, int col) const {
        return std::strtoll(PQgetvalue(r_, row, col), nullptr, 10);
    }
    std::string text(int row, int col) const {
        return std::string(PQgetvalue(r_, row, col), std::size_t(PQgetlength(r_, row, col)));
    }
    // Booleans arrive in text form, as "t" or "f".
    bool boolean(int row, int col) const { return PQgetvalue(r_, row, col)[0] == 't'; }

private:
    PGresult* r_;
};

// Parameters as texts, the way libpq takes them.
class Params {
public:
    Params& operator<<(std::int64_t v) {
        values_.push_back(std::to_string(v));
        return *this;
    }
    Params& operator<<(const std::string& v) {
        values_.push_back(v);
        return *this;
    }
    // The pointers refer to the strings held here, so this object must outlive the libpq call and
    // take no further values meanwhile. A Params built inside the call to query() lives until that
    // call returns.
    std::vector<const char*> pointers() const {
        std::vector<const char*> p;
        for (const std::string& v : values_)
            p.push_back(v.c_str());
        return p;
    }
    int size() const { return int(values_.size()); }

private:
    std::vector<std::string> values_;
};

// One server session with its prepared statements. The two belong together, since a statement
// prepared in one session is unknown in another. A connection serves one caller at a time, which
// Lease ensures.
class Connection {
public:
    explicit Connection(const std::string& conninfo) : conn_(PQconnectdb(conninfo.c_str())) {
        if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
            // The message is copied first, because its memory belongs to the connection that the
            // next line frees. A failed connection must still be finished, and the destructor does
            // not run when a constructor throws.
            std::string msg = conn_ ? PQerrorMessage(conn_) : "out of memory";
            PQfinish(conn_);
            conn_ = nullptr;
            throw StorageError("postgresql: cannot connect: " + msg);
        }
    }
    ~Connection() { PQfinish(conn_); }
    // Reads the status libpq last recorded, without asking the server. A connection that broke
    // while idle is therefore noticed only when the next statement fails.
    bool healthy() const { return PQstatus(conn_) == CONNECTION_OK; }

    // For statements without parameters or wanted rows. Unlike a prepared statement, the text may
    // hold several commands, which the schema needs.
    void exec(const char* sql) { check(PQexec(conn_, sql), sql); }

    // Prepares a statement the first time this connection meets it and then runs it by name. The
    // lookup uses the address of the text, not its content, so sql must be a string literal or
    // constant; a reused buffer would run whatever was prepared from it before. Names count up as
    // "s0", "s1" and stay unique because entries are never removed.
    Result query(const char* sql, const Params& params = Params()) {
        auto it = prepared_.find(sql);
        if (it == prepared_.end()) {
            const std::string name = "s" + std::to_string(prepared_.size());
            // No parameter types are given, so the server infers each from its place in the SQL.
            // Where it cannot, the SQL needs a cast.
            check(PQprepare(conn_, name.c_str(), sql, 0, nullptr), sql);
            it = prepared_.emplace(sql, name).first;
        }
        const auto values = params.pointers();
        return check(
            PQexecPrepared(conn_, it->second.c_str(), params.size(), values.data(), nullptr, nullptr, 0),
            sql);
    }

private:
    // Takes over the result: it is either returned inside a Result or cleared before the throw. A
    // null result, which libpq gives when it is out of memory, counts as an error, and the text
    // then comes from the connection.
    Result check(PGresult* r, const char*) {
        const ExecStatusType status = PQresultStatus(r);
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return Result(r);
        const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
        std::string msg = "postgresql: ";
        msg += r ? PQresultErrorMessage(r) : PQerrorMessage(conn_);
        // Deadlock, serialization failure and unique violation. The last is included because a
        // second attempt sees the row that got in first, and because a token that clashes with
        // another one is replaced by a new call of newToken.
        const bool retry = state && (std::strcmp(state, "40P01") == 0 || std::strcmp(state, "40001") == 0 ||
                                     std::strcmp(state, "23505") == 0);
        // Comes after the message is copied and the state compared, since both pointers lead into
        // this result.
        PQclear(r);
        if (retry) throw RetryableError(msg);
        throw StorageError(msg);
    }

    PGconn* conn_;
    std::map<const char*, std::string> prepared_;
};

// Runs each operation on a connection borrowed from a pool shared by all threads. Public methods
// pass a function to single(), read() or write(), which differ only in the transaction opened
// around it. That function can run more than once, so it must build its result from scratch and
// change nothing outside the database.
class PostgresStorage final : public Storage {
public:
    PostgresStorage(std::string conninfo, int poolSize)
        : conninfo_(std::move(conninfo)), limit_(std::max(1, poolSize)) {
        // Connecting here makes a wrong connection string fail at start instead of at the first
        // request. The connection then becomes the first idle one in the pool.
        auto c = std::make_unique<Connection>(conninfo_);
        ++open_;
        // Instances that start together take turns creating the tables.
        c->exec("BEGIN");
        // The lock belongs to the transaction and is released by COMMIT, or by the server if this
        // connection closes on an error. Every instance must use the same number, or they would
        // not wait for each other.
        c->exec("SELECT pg_advisory_xact_lock(7270211)");
        c->exec(kSchema);
        c->exec("COMMIT");
        idle_.push_back(std::move(c));
    }

    // Inserts or overwrites the player and returns all their stored scores, ordered by level.
    // Without a friend list the stored one stays as it is; an empty list clears it.
    std::vector<LevelScore> saveUser(const Player& p,
                                     const std::optional<std::vector<UserId>>& friends) override {
        return write([&](Connection& c) {
            c.query("INSERT INTO players(id, name, last_name, mail, gender, locale, platform) "
                    "VALUES($1,$2,$3,$4,$5,$6,$7) ON CONFLICT(id) DO UPDATE SET name=excluded.name, "
                    "last_name=excluded.last_name, mail=excluded.mail, gender=excluded.gender, "
                    "locale=excluded.locale, platform=excluded.platform",
                    Params() << p.id << p.name << p.lastName << p.mail << p.gender << p.locale << p.platform);
            if (friends) {
                c.query("DELETE FROM player_friends WHERE player=$1", Params() << p.id);
                // Writes the ids as a PostgreSQL array text, such as "{7,12}", so one prepared
                // statement covers lists of any length. An empty list gives "{}", which inserts no
                // rows.
                std::string list = "{";
                for (std::size_t i = 0; i < friends->size(); ++i)
                    list += (i ? "," : "") + std::to_string((*friends)[i]);
                list += "}";
                // The cast is needed because unnest accepts arrays of many types and the server
                // could not tell which one $2 is. Repeated ids in the list are dropped by the
                // conflict rule.
                c.query("INSERT INTO player_friends(player, friend) SELECT $1, unnest($2::bigint[]) "
                        "ON CONFLICT DO NOTHING",
                        Params() << p.id << list);
            }
            return scoresOf(c, p.id);
        });
    }

    // Stores the scores that beat the old ones, all in one transaction, and answers with the
    // levels that were sent, whether or not they improved. An unknown player gives no value and
    // writes nothing. Scores for levels 5, 2, 5 are written in the order 2, 5, 5, while the answer
    // is 5, 2: the caller's order, each level once.
    std::optional<std::vector<unsigned>> saveScores(UserId player,
                                                    const std::vector<LevelScore>& scores) override {
        // Levels in one order for every writer, so two writers never wait on each other in turn.
        std::vector<LevelScore> sorted = scores;
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const LevelScore& a, const LevelScore& b) { return a.level < b.level; });
        return write([&](Connection& c) -> std::optional<std::vector<unsigned>> {
            if (c.query("SELECT 1 FROM players WHERE id=$1", Params() << player).rows() == 0)
                return std::nullopt;
            for (const LevelScore& s : sorted)
                raise(c, player, s);
            std::vector<unsigned> levels;
            for (const LevelScore& s : scores)
                if (std::find(levels.begin(), levels.end(), s.level) == levels.end())
                    levels.push_back(s.level);
            return levels;
        });
    }

    // Equal scores are ranked by who reached them first, then by the lower id, so the order is the
    // same on every call.
    std::vector<BoardEntry> leaderboard(unsigned level, unsigned count) override {
        return single([&](Connection& c) {
            return entries(
                c.query("SELECT p.id, p.name, p.last_name, s.score FROM scores s JOIN players p "
                        "ON p.id=s.player WHERE s.level=$1 ORDER BY s.score DESC, s.achieved, s.player "
                        "LIMIT $2",
                        Params() << level << count));
        });
    }

    // The player's own id is added to the friends so that they appear on their own board. Leaving
    // it out of the friend rows first keeps a player who is listed as their own friend from
    // showing up twice.
    std::vector<BoardEntry> friendsLeaderboard(UserId player, unsigned level, unsigned count) override {
        return single([&](Connection& c) {
            return entries(
                c.query("SELECT p.id, p.name, p.last_name, s.score FROM "
                        "(SELECT friend AS id FROM player_friends WHERE player=$1 AND friend<>$1 UNION ALL "
                        "SELECT $1) f "
                        "JOIN scores s ON s.player=f.id AND s.level=$2 JOIN players p ON p.id=s.player "
                        "ORDER BY s.score DESC, s.achieved, s.player LIMIT $3",
                        Params() << player << level << count));
        });
    }

    RankAnswer rank(UserId player, unsigned level) override { return rankWith(kRankSql, player, level); }

    RankAnswer friendsRank(UserId player, unsigned level) override {
        return rankWith(kFriendsRankPostgres, player, level);
    }

    // Once a profile has joined it stays so: the old and new flags are combined with OR, so a
    // later call with join false updates the texts but keeps the flag. The reload finds the row
    // because the same transaction has just written it.
    Profile putProfile(const Profile& p, bool join) override {
        return write([&](Connection& c) {
            c.query("INSERT INTO profiles(id, name, last_name, email, gender, locale, joined) "
                    "VALUES($1,$2,$3,$4,$5,$6,$7) ON CONFLICT(id) DO UPDATE SET name=excluded.name, "
                    "last_name=excluded.last_name, email=excluded.email, gender=excluded.gender, "
                    "locale=excluded.locale, joined=profiles.joined OR excluded.joined",
                    Params() << p.id << p.name << p.lastName << p.email << p.gender << p.locale
                             << std::string(join ? "true" : "false"));
            return *loadProfile(c, p.id);
        });
    }

    std::optional<Profile> profile(UserId id) override {
        return single([&](Connection& c) { return loadProfile(c, id); });
    }

    std::vector<Profile> profiles() override {
        return single([&](Connection& c) {
            return profileRows(c.query(
                "SELECT id, name, last_name, email, gender, locale, joined FROM profiles ORDER BY id"));
        });
    }

    // Refuses a profile paired with itself or an id without a profile. Both directions go in with
    // one statement, so lookups need to search column a only. Repeating the call changes nothing
    // and still returns true.
    bool befriend(UserId a, UserId b) override {
        return write([&](Connection& c) {
            if (a == b || !loadProfile(c, a) || !loadProfile(c, b)) return false;
            c.query("INSERT INTO friendships(a, b) VALUES($1,$2),($2,$1) ON CONFLICT DO NOTHING",
                    Params() << a << b);
            return true;
        });
    }

    // Lists only friends who have joined; invitableOf lists the rest, so a friend is in one list
    // or the other.
    std::vector<Profile> friendsOf(UserId id) override {
        return single([&](Connection& c) {
            return profileRows(
                c.query("SELECT p.id, p.name, p.last_name, p.email, p.gender, p.locale, p.joined "
                        "FROM friendships f JOIN profiles p ON p.id=f.b WHERE f.a=$1 AND p.joined "
                        "ORDER BY p.id",
                        Params() << id));
        });
    }

    // Gives each friend who has not joined a token that stays the same from call to call. It needs
    // a write transaction because a first call stores the tokens.
    std::vector<Invitable> invitableOf(UserId id, const std::function<std::string()>& newToken) override {
        return write([&](Connection& c) {
            std::vector<Profile> others = profileRows(
                c.query("SELECT p.id, p.name, p.last_name, p.email, p.gender, p.locale, p.joined "
                        "FROM friendships f JOIN profiles p ON p.id=f.b WHERE f.a=$1 AND NOT p.joined "
                        "ORDER BY p.id",
                        Params() << id));
            std::vector<Invitable> out;
            for (Profile& other : others) {
                // An existing token wins over the new one. newToken runs for each friend even so,
                // and its result is then thrown away.
                c.query("INSERT INTO invite_tokens(owner, other, token) VALUES($1,$2,$3) ON CONFLICT(owner, "
                        "other) "
                        "DO NOTHING",
                        Params() << id << other.id << newToken());
                // Read back instead of using the value just offered, because the insert may have
                // kept an older token or one stored by another caller.
                Result t = c.query("SELECT token FROM invite_tokens WHERE owner=$1 AND other=$2",
                                   Params() << id << other.id);
                out.push_back({t.text(0, 0), std::move(other)});
            }
            return out;
        });
    }

    // Records one invitation for each token this sender owns and returns how many were written.
    // Unknown tokens and those of another owner are skipped without an error, while a token given
    // twice counts twice. The counter lives inside the function so that a retry starts again from
    // 0.
    int invite(UserId from, const std::vector<std::string>& tokens) override {
        return write([&](Connection& c) {
            int sent = 0;
            for (const std::string& token : tokens) {
                Result other = c.query("SELECT other FROM invite_tokens WHERE owner=$1 AND token=$2",
                                       Params() << from << token);
                if (other.rows() == 0) continue;
                // The time is stored in milliseconds here, while the achieved times of scores are
                // in microseconds.
                c.query("INSERT INTO invitations(sender, recipient, sent_at) VALUES($1,$2,$3)",
                        Params() << from << other.integer(0, 0) << nowMicros() / 1000);
                ++sent;
            }
            return sent;
        });
    }

    // Gives no value for an unknown token, and also when the token's profile does not exist. It
    // takes two statements, hence a transaction instead of single().
    std::optional<Profile> profileByToken(const std::string& token) override {
        return read([&](Connection& c) -> std::optional<Profile> {
            Result r = c.query("SELECT other FROM invite_tokens WHERE token=$1", Params() << token);
            if (r.rows() == 0) return std::nullopt;
            return loadProfile(c, r.integer(0, 0));
        });
    }

    std::vector<Invitation> invitations() override {
        return single([&](Connection& c) {
            Result r = c.query("SELECT sender, recipient, sent_at FROM invitations ORDER BY id");
            std::vector<Invitation> out;
            for (int i = 0; i < r.rows(); ++i)
                out.push_back({r.integer(i, 0), r.integer(i, 1), r.integer(i, 2)});
            return out;
        });
    }

private:
    // Expects SQL that takes the player as $1 and the level as $2, and returns the score in column
    // 0 and a count in column 1. The rank is that count plus one: a row of (500, 3) gives rank 4
    // with score 500. No row gives a default RankAnswer.
    RankAnswer rankWith(const char* sql, UserId player, unsigned level) {
        return single([&](Connection& c) {
            Result r = c.query(sql, Params() << player << level);
            if (r.rows() == 0) return RankAnswer{};
            return RankAnswer{std::uint64_t(r.integer(0, 1)) + 1, std::uint32_t(r.integer(0, 0))};
        });
    }

    // Holds one place in the pool for as long as it lives. The place is reserved under the mutex,
    // but a new connection is opened later, in get(), so that a slow connect does not hold up
    // other threads.
    class Lease {
    public:
        explicit Lease(PostgresStorage& s) : s_(s) {
            std::unique_lock lock(s_.mutex_);
            // Goes on when a connection is idle or when the limit allows another one; otherwise it
            // sleeps until a lease ends.
            s_.available_.wait(lock, [&] { return !s_.idle_.empty() || s_.open_ < s_.limit_; });
            if (!s_.idle_.empty()) {
                c_ = std::move(s_.idle_.back());
                s_.idle_.pop_back();
            } else {
                ++s_.open_;
            }
        }
        ~Lease() {
            std::lock_guard lock(s_.mutex_);
            // A broken connection, or one that never opened, gives up its place, so a later lease
            // can connect afresh. The connection itself is closed after this body ends, when the
            // mutex is already free.
            if (c_ && c_->healthy())
                s_.idle_.push_back(std::move(c_));
            else
                --s_.open_;
            s_.available_.notify_one();
        }
        Connection& get() {
            if (!c_) c_ = std::make_unique<Connection>(s_.conninfo_);
            return *c_;
        }

    private:
        PostgresStorage& s_;
        std::unique_ptr<Connection> c_;
    };

    // Runs f up to five times, each time with a new lease, so a failed attempt returns its
    // connection before the next begins. A null begin runs f without a transaction. A failure to
    // connect happens outside the try and goes straight to the caller.
    template <class F> std::invoke_result_t<F&, Connection&> transaction(F&& f, const char* begin) {
        for (int attempt = 1;; ++attempt) {
            Lease lease(*this);
            Connection& c = lease.get();
            try {
                if (!begin) return f(c);
                c.exec(begin);
                auto result = f(c);
                c.exec("COMMIT");
                return result;
            } catch (const StorageError& e) {
                try {
                    // A failing rollback is ignored so that the first error is the one reported.
                    // If the connection is broken, the lease drops it and the server ends the
                    // transaction.
                    if (begin) c.exec("ROLLBACK");
                } catch (const StorageError&) {
                }
                // Only errors marked as retryable start another round, and the fifth failure is
                // passed on as it was thrown.
                if (!dynamic_cast<const RetryableError*>(&e) || attempt >= 5) throw;
            }
        }
    }
    template <class F> std::invoke_result_t<F&, Connection&> read(F&& f) {
        return transaction(f, "BEGIN READ ONLY");
    }
    // One statement reads a consistent snapshot by itself: no transaction around it.
    template <class F> std::invoke_result_t<F&, Connection&> single(F&& f) { return transaction(f, nullptr); }
    template <class F> std::invoke_result_t<F&, Connection&> write(F&& f) { return transaction(f, "BEGIN"); }

    // With lock set, the row stays locked until the transaction ends, so no other writer can
    // change the score between this read and the update. A missing row cannot be locked, which is
    // why raise() treats a first score separately.
    static std::optional<std::uint32_t> bestScore(Connection& c, UserId player, unsigned level, bool lock) {
        Result r = c.query(lock ? "SELECT score FROM scores WHERE player=$1 AND level=$2 FOR UPDATE"
                                : "SELECT score FROM scores WHERE player=$1 AND level=$2",
                           Params() << player << level);
        if (r.rows() == 0) return std::nullopt;
        return std::uint32_t(r.integer(0, 0));
    }

    // Stores a score only if it beats the old one, and changes the bucket counts in the same
    // transaction so that the two tables stay in step. With 500 stored, 700 replaces it, while 300
    // returns at once. An equal score returns too and so keeps its earlier time.
    static void raise(Connection& c, UserId player, const LevelScore& s) {
        auto before = bestScore(c, player, s.level, true);
        if (before && *before >= s.score) return;
        if (!before) {
            // A first score: whoever inserts the row first wins; the other sees it and goes on.
            Result inserted =
                c.query("INSERT INTO scores(player, level, score, achieved) VALUES($1,$2,$3,$4) "
                        "ON CONFLICT DO NOTHING RETURNING 1",
                        Params() << player << s.level << std::int64_t(s.score) << nowMicros());
            // No returned row means another writer inserted first. If first scores of 400 and 600
            // meet and 400 gets in, the writer of 600 waits for that commit, reads 400 here under
            // a lock, and goes on as an ordinary improvement.
            if (inserted.rows() == 0) {
                before = bestScore(c, player, s.level, true);
                if (!before || *before >= s.score) return;
            }
        }
        // Skipped when the insert above stored the score, since before is still empty then.
        if (before)
            c.query("UPDATE scores SET score=$3, achieved=$4 WHERE player=$1 AND level=$2",
                    Params() << player << s.level << std::int64_t(s.score) << nowMicros());
        // The changes are added to the stored counts inside the SQL rather than read and written
        // back, so writers for different players who share a bucket do not overwrite each other.
        for (const BucketDelta& d : bucketChanges(before, s.score))
            c.query("INSERT INTO score_counts(level, shift, bucket, n) VALUES($1,$2,$3,$4) "
                    "ON CONFLICT(level, shift, bucket) DO UPDATE SET n=score_counts.n+excluded.n",
                    Params() << s.level << d.shift << d.bucket << d.delta);
    }

    static std::vector<LevelScore> scoresOf(Connection& c, UserId player) {
        Result r =
            c.query("SELECT level, score FROM scores WHERE player=$1 ORDER BY level", Params() << player);
        std::vector<LevelScore> out;
        for (int i = 0; i < r.rows(); ++i)
            out.push_back({unsigned(r.integer(i, 0)), std::uint32_t(r.integer(i, 1))});
        return out;
    }

    // Reads columns by position, so each query passed in must select id, name, last name and score
    // in that order.
    static std::vector<BoardEntry> entries(const Result& r) {
        std::vector<BoardEntry> out;
        for (int i = 0; i < r.rows(); ++i)
            out.push_back({r.integer(i, 0), r.text(i, 1), r.text(i, 2), std::uint32_t(r.integer(i, 3))});
        return out;
    }

    // Depends on the seven columns in the order id, name, last name, email, gender, locale,
    // joined. Every SELECT that feeds it must keep that order.
    static std::vector<Profile> profileRows(const Result& r) {
        std::vector<Profile> out;
        for (int i = 0; i < r.rows(); ++i)
            out.push_back({r.integer(i, 0), r.text(i, 1), r.text(i, 2), r.text(i, 3), r.text(i, 4),
                           r.text(i, 5), r.boolean(i, 6)});
        return out;
    }

    static std::optional<Profile> loadProfile(Connection& c, UserId id) {
        auto rows = profileRows(
            c.query("SELECT id, name, last_name, email, gender, locale, joined FROM profiles WHERE id=$1",
                    Params() << id));
        if (rows.empty()) return std::nullopt;
        return rows.front();
    }

    std::string conninfo_;
    int limit_;
    // Counts idle and leased connections together, including places whose connection is still
    // being opened. After construction it is read and changed only under mutex_, like idle_.
    int open_ = 0;
    std::mutex mutex_;
    std::condition_variable available_;
    // Used from the back, so the connection returned last, with its statements already prepared,
    // is taken first.
    std::vector<std::unique_ptr<Connection>> idle_;
};

} // namespace

// Throws StorageError when the server cannot be reached or the tables cannot be created. A pool
// size below 1 is treated as 1.
std::unique_ptr<Storage> openPostgres(const std::string& conninfo, int poolSize) {
    return std::make_unique<PostgresStorage>(conninfo, poolSize);
}

} // namespace flipnook::service
