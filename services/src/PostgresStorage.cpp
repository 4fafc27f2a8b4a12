// PostgreSQL storage (libpq): the same tables as SQLite, one pooled connection per
// concurrent caller, every value passed as a parameter of a prepared statement. Writes
// that meet another writer's locks in a deadlock or a serialization failure are retried.
// Several service instances may share one database.
#include "Storage.h"
#include "StorageSql.h"

#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <type_traits>
#include <utility>

namespace flipnook::service {
namespace {

std::int64_t nowMicros() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

// An error that a retry of the whole transaction may cure.
struct RetryableError : StorageError {
    using StorageError::StorageError;
};

// Owns one PGresult. Fields arrive in libpq's text format, and an SQL NULL comes back as an empty
// string, so it reads as 0, "" or false.
class Result {
public:
    explicit Result(PGresult* r) : r_(r) {}
    ~Result() { PQclear(r_); }
    // The moved-from object keeps a null pointer, on which PQclear does nothing, so the rows are
    // freed just once.
    Result(Result&& o) noexcept : r_(std::exchange(o.r_, nullptr)) {}
    Result(const Result&) = delete;
    int rows() const { return PQntuples(r_); }
    std::int64_t integer(int row, int col) const {
        return std::strtoll(PQgetvalue(r_, row, col), nullptr, 10);
    }
    std::string text(int row, int col) const {
        return std::string(PQgetvalue(r_, row, col), std::size_t(PQgetlength(r_, row, col)));
    }
    bool boolean(int row, int col) const { return PQgetvalue(r_, row, col)[0] == 't'; }

private:
    PGresult* r_;
};

// Parameters as texts, the way libpq takes them.
class Params {
public:
    // Integers travel as decimal text. query() passes no type list, so the server infers each
    // parameter's type from the statement.
    Params& operator<<(std::int64_t v) {
        values_.push_back(std::to_string(v));
        return *this;
    }
    Params& operator<<(const std::string& v) {
        values_.push_back(v);
        return *this;
    }
    // The pointers reach into values_, so they hold only while this object lives and gets no
    // further value.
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

// Every statement is sent without blocking and waited for until a deadline, so that a
// server that stopped answering costs a request `timeoutMs`, not a thread for ever; a
// connection that missed its deadline or lost its server is not pooled again.
class Connection {
public:
    // The timeout is rounded up to whole seconds, with a floor of 1: 3500 ms gives (3500 + 999) /
    // 1000 = 4.
    Connection(const std::string& conninfo, int timeoutMs) : timeoutMs_(timeoutMs) {
        // The caller's own connect_timeout, if any, wins (it comes later, in the expanded string).
        const std::string connectSeconds = std::to_string(std::max(1, (timeoutMs + 999) / 1000));
        const char* keys[] = {"connect_timeout", "dbname", nullptr};
        const char* values[] = {connectSeconds.c_str(), conninfo.c_str(), nullptr};
        conn_ = PQconnectdbParams(keys, values, 1);
        if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
            // The message is copied before PQfinish because it lives inside the connection. A
            // constructor that throws gets no destructor call, so the connection is finished by
            // hand.
            std::string msg = conn_ ? PQerrorMessage(conn_) : "out of memory";
            PQfinish(conn_);
            conn_ = nullptr;
            throw StorageError("postgresql: cannot connect: " + msg);
        }
        if (PQsetnonblocking(conn_, 1) != 0) {
            PQfinish(conn_);
            conn_ = nullptr;
            throw StorageError("postgresql: cannot use the connection without blocking");
        }
    }
    ~Connection() { PQfinish(conn_); }
    // Lease asks this to decide whether the connection goes back to the pool. broken_ covers a
    // missed deadline, which libpq's own status does not show.
    bool healthy() const { return !broken_ && PQstatus(conn_) == CONNECTION_OK; }

    void exec(const char* sql) {
        run([&] { return PQsendQuery(conn_, sql); });
    }

    // Prepares a statement the first time this connection meets it, then runs it by name.
    // prepared_ is keyed by the pointer, not the text, so sql has to be a constant that keeps its
    // address; a reused buffer could run the wrong statement.
    Result query(const char* sql, const Params& params = Params()) {
        auto it = prepared_.find(sql);
        if (it == prepared_.end()) {
            // The first statement is s0, the next s1. A name enters the map only after the server
            // accepted it, so a failed prepare is tried again under the same name.
            const std::string name = "s" + std::to_string(prepared_.size());
            run([&] { return PQsendPrepare(conn_, name.c_str(), sql, 0, nullptr); });
            it = prepared_.emplace(sql, name).first;
        }
        const auto values = params.pointers();
        return run([&] {
            return PQsendQueryPrepared(conn_, it->second.c_str(), params.size(), values.data(), nullptr,
                                       nullptr, 0);
        });
    }

private:
    // Sends one command and collects results until PQgetResult gives null, which libpq requires
    // before the next command. Returns the last result, or throws for the first fatal error if
    // there was one.
    template <class Send> Result run(Send send) {
        if (!send() || !flushAndWait(true)) lost("cannot send");
        PGresult* last = nullptr;
        for (;;) {
            if (PQisBusy(conn_) && !flushAndWait(false)) {
                PQclear(last);
                lost("no answer in time");
            }
            if (PQisBusy(conn_)) continue;
            PGresult* r = PQgetResult(conn_);
            if (!r) break;
            if (last && PQresultStatus(last) == PGRES_FATAL_ERROR)
                PQclear(r); // the first error is the one that counts
            else {
                PQclear(last);
                last = r;
            }
        }
        return check(last);
    }

    // Sends what is buffered (`sending`) or reads what arrived, waiting until the deadline.
    bool flushAndWait(bool sending) {
        // A fixed point on the steady clock: wake-ups and interrupted polls shorten the remaining
        // wait instead of starting it again.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs_);
        for (;;) {
            int events = POLLIN;
            if (sending) {
                const int f = PQflush(conn_);
                if (f < 0) return false;
                if (f == 0) return true;
                // Input is awaited while sending too: a server blocked on writing its own output
                // may stop reading, and neither side would move until those bytes are consumed.
                events |= POLLOUT;
            } else {
                if (!PQconsumeInput(conn_)) return false;
                if (!PQisBusy(conn_)) return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{PQsocket(conn_), short(events), 0};
            if (poll(&p, 1, int(left.count())) < 0 && errno != EINTR) return false;
            if (sending && (p.revents & POLLIN) && !PQconsumeInput(conn_)) return false;
        }
    }

    // For transport failures, where it is unknown what the server still has to say. broken_ keeps
    // the connection out of the pool, so a late answer cannot be taken for that of a later
    // statement.
    [[noreturn]] void lost(const char* what) {
        broken_ = true;
        throw StorageBusy(std::string("postgresql: ") + what + ": " + PQerrorMessage(conn_));
    }

    // Takes ownership of r: success wraps it in a Result, failure frees it and throws.
    // RetryableError makes transaction() run the work again, StorageBusy stands for a stalled or
    // lost server, StorageError for the rest.
    Result check(PGresult* r) {
        const ExecStatusType status = PQresultStatus(r);
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return Result(r);
        const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
        std::string msg = "postgresql: ";
        msg += r ? PQresultErrorMessage(r) : PQerrorMessage(conn_);
        const auto is = [&](const char* code) { return state && std::strcmp(state, code) == 0; };
        // Deadlock, serialization failure and unique violation: another transaction got in the
        // way, and a new run can see what it committed.
        const bool retry = is("40P01") || is("40001") || is("23505");
        // A lock or statement timeout (the database is stalled) or a server in recovery or
        // read-only: the connection goes, the client may try again.
        const bool busy = is("55P03") || is("57014");
        // Class 08, the connection exceptions, is matched by its prefix. Only gone sets broken_;
        // after a plain busy the session still works and can be pooled again.
        const bool gone = !r || is("25006") || is("57P01") || is("57P02") || is("57P03") ||
                          (state && std::strncmp(state, "08", 2) == 0) || PQstatus(conn_) != CONNECTION_OK;
        PQclear(r);
        if (gone) broken_ = true;
        if (retry) throw RetryableError(msg);
        if (busy || gone) throw StorageBusy(msg);
        throw StorageError(msg);
    }

    PGconn* conn_ = nullptr;
    int timeoutMs_;
    bool broken_ = false;
    std::map<const char*, std::string> prepared_;
};

// Public calls take one of three paths: single() for one statement, read() for several that only
// read, write() for changes. All end in transaction(), which borrows a connection through a Lease.
// mutex_ guards the pool and the counters and is not held while a statement runs.
class PostgresStorage final : public Storage {
public:
    // About a quarter of the pool, at least one connection, is kept from writes: a pool of 8 gives
    // 8 - 2 = 6 writers, a pool of 3 gives 3 - 1 = 2. With a pool of 1, reads and writes share it.
    PostgresStorage(std::string conninfo, int poolSize, WriteLimits limits)
        : conninfo_(std::move(conninfo)), limit_(std::max(1, poolSize)), limits_(limits),
          writers_(std::max(1, limit_ - std::max(1, limit_ / 4))) {
        // Opened here so that a wrong conninfo or an unreachable server shows at construction, not
        // at the first request.
        auto c = newConnection();
        ++open_;
        // Instances that start together take turns creating the tables.
        c->exec("BEGIN");
        // Held until COMMIT. The number has no effect beyond being the same in each instance.
        c->exec("SELECT pg_advisory_xact_lock(7270211)");
        c->exec(sql::kSchemaPostgres);
        c->exec("COMMIT");
        idle_.push_back(std::move(c));
    }

    std::vector<LevelScore> saveUser(const Player& p,
                                     const std::optional<std::vector<UserId>>& friends) override {
        // Without a friends value the stored list stays as it is; an empty vector clears it, as
        // the delete runs and the array is {}.
        return write([&](Connection& c) {
            c.query(sql::kSavePlayer,
                    Params() << p.id << p.name << p.lastName << p.mail << p.gender << p.locale << p.platform);
            if (friends) {
                c.query(sql::kDeleteFriends, Params() << p.id);
                // A PostgreSQL array literal lets one parameter carry the whole list: ids 5 and 7
                // become {5,7}.
                std::string list = "{";
                for (std::size_t i = 0; i < friends->size(); ++i)
                    list += (i ? "," : "") + std::to_string((*friends)[i]);
                list += "}";
                c.query(sql::kInsertFriendsPostgres, Params() << p.id << list);
            }
            return scoresOf(c, p.id);
        });
    }

    std::optional<std::vector<unsigned>> saveScores(UserId player,
                                                    const std::vector<LevelScore>& scores) override {
        // Levels in one order for every writer, so two writers never wait on each other in turn.
        std::vector<LevelScore> sorted = scores;
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const LevelScore& a, const LevelScore& b) { return a.level < b.level; });
        return write([&](Connection& c) -> std::optional<std::vector<unsigned>> {
            // For an unknown player nothing is written, and the transaction commits without
            // changes.
            if (c.query(sql::kPlayerExists, Params() << player).rows() == 0) return std::nullopt;
            for (const LevelScore& s : sorted)
                raise(c, player, s);
            // Names each level once, in the caller's order: levels 3, 1, 3 are raised as 1, 3, 3
            // but returned as 3, 1.
            std::vector<unsigned> levels;
            for (const LevelScore& s : scores)
                if (std::find(levels.begin(), levels.end(), s.level) == levels.end())
                    levels.push_back(s.level);
            return levels;
        });
    }

    // The value is the best score held afterwards, which can be higher than the one sent; no value
    // means an unknown player.
    std::optional<std::uint32_t> saveScore(UserId player, const LevelScore& score) override {
        return write([&](Connection& c) -> std::optional<std::uint32_t> {
            if (c.query(sql::kPlayerExists, Params() << player).rows() == 0) return std::nullopt;
            return raise(c, player, score);
        });
    }

    std::vector<BoardEntry> leaderboard(unsigned level, unsigned count) override {
        return single(
            [&](Connection& c) { return entries(c.query(sql::kLeaderboard, Params() << level << count)); });
    }

    std::vector<BoardEntry> friendsLeaderboard(UserId player, unsigned level, unsigned count) override {
        return single([&](Connection& c) {
            return entries(c.query(sql::kFriendsLeaderboardPostgres, Params() << player << level << count));
        });
    }

    RankAnswer rank(UserId player, unsigned level) override { return rankWith(sql::kRank, player, level); }

    RankAnswer friendsRank(UserId player, unsigned level) override {
        return rankWith(sql::kFriendsRankPostgres, player, level);
    }

    Profile putProfile(const Profile& p, bool join) override {
        return write([&](Connection& c) {
            c.query(sql::kPutProfile, Params() << p.id << p.name << p.lastName << p.email << p.gender
                                               << p.locale << std::string(join ? "true" : "false"));
            // Read back in the same transaction, so the caller gets the row as stored. The
            // dereference relies on kPutProfile having left a row for p.id.
            return *loadProfile(c, p.id);
        });
    }

    std::optional<Profile> profile(UserId id) override {
        return single([&](Connection& c) { return loadProfile(c, id); });
    }

    std::vector<Profile> profiles() override {
        return single([&](Connection& c) { return profileRows(c.query(sql::kProfiles)); });
    }

    bool befriend(UserId a, UserId b) override {
        return write([&](Connection& c) {
            if (a == b || !loadProfile(c, a) || !loadProfile(c, b)) return false;
            c.query(sql::kBefriend, Params() << a << b);
            return true;
        });
    }

    std::vector<Profile> friendsOf(UserId id) override {
        return single(
            [&](Connection& c) { return profileRows(c.query(sql::kFriendsWhoPlay, Params() << id)); });
    }

    std::vector<Invitable> invitableOf(UserId id, const std::function<std::string()>& newToken) override {
        return write([&](Connection& c) {
            std::vector<Profile> others = profileRows(c.query(sql::kFriendsWhoDoNotPlay, Params() << id));
            std::vector<Invitable> out;
            for (Profile& other : others) {
                // newToken() only offers a candidate. The token is read back afterwards, so the
                // answer carries what the table holds for the pair.
                c.query(sql::kAddInviteToken, Params() << id << other.id << newToken());
                Result t = c.query(sql::kInviteToken, Params() << id << other.id);
                out.push_back({t.text(0, 0), std::move(other)});
            }
            return out;
        });
    }

    int invite(UserId from, const std::vector<std::string>& tokens, int perPair) override {
        return write([&](Connection& c) {
            int sent = 0;
            for (const std::string& token : tokens) {
                Result other = c.query(sql::kTokenOther, Params() << from << token);
                if (other.rows() == 0) continue;
                // Counts tokens that resolved, whatever kInvite did with the pair, as its result
                // is not looked at. Three tokens, one of them unknown, give 2.
                ++sent;
                c.query(sql::kLockSender, Params() << from);
                c.query(sql::kInvite, Params()
                                          << from << other.integer(0, 0) << nowMicros() / 1000 << perPair);
            }
            return sent;
        });
    }

    std::optional<Profile> profileByToken(const std::string& token) override {
        // Two statements, the second fed by the id the first one found, hence read() and not
        // single().
        return read([&](Connection& c) -> std::optional<Profile> {
            Result r = c.query(sql::kTokenProfileId, Params() << token);
            if (r.rows() == 0) return std::nullopt;
            return loadProfile(c, r.integer(0, 0));
        });
    }

    std::vector<Invitation> invitations() override {
        return single([&](Connection& c) {
            Result r = c.query(sql::kInvitationsPostgres);
            std::vector<Invitation> out;
            for (int i = 0; i < r.rows(); ++i)
                out.push_back({r.integer(i, 0), r.integer(i, 1), r.integer(i, 2)});
            return out;
        });
    }

private:
    RankAnswer rankWith(const char* sql, UserId player, unsigned level) {
        return single([&](Connection& c) {
            Result r = c.query(sql, Params() << player << level);
            if (r.rows() == 0) return RankAnswer{};
            // Column 1 counts from zero and becomes a rank from one: a row of 500 and 3 gives rank
            // 4 with score 500.
            return RankAnswer{std::uint64_t(r.integer(0, 1)) + 1, std::uint32_t(r.integer(0, 0))};
        });
    }

    std::unique_ptr<Connection> newConnection() {
        // The client waits 3 seconds longer than the server's lock_timeout, so a blocked lock
        // normally ends in a server error that leaves the connection usable. With maxWaitMs 2000,
        // the server gives up at 2000 ms and the client at 5000.
        auto c = std::make_unique<Connection>(conninfo_, limits_.maxWaitMs + 3000);
        // A write waits for another's row lock this long, then fails (503).
        const std::string lockTimeout = "SET lock_timeout = " + std::to_string(limits_.maxWaitMs);
        c->exec(lockTimeout.c_str());
        return c;
    }

    // Borrows one connection for its own lifetime. The constructor reserves a place in the pool,
    // get() connects if none was idle, and the destructor returns the connection or gives up the
    // place.
    class Lease {
    public:
        explicit Lease(PostgresStorage& s) : s_(s) {
            std::unique_lock lock(s_.mutex_);
            if (!s_.available_.wait_for(lock, std::chrono::milliseconds(s_.limits_.maxWaitMs),
                                        [&] { return !s_.idle_.empty() || s_.open_ < s_.limit_; }))
                throw StorageBusy("postgresql: no database connection free");
            if (!s_.idle_.empty()) {
                c_ = std::move(s_.idle_.back());
                s_.idle_.pop_back();
            } else {
                // Only the place is counted here. Connecting happens in get(), outside the mutex,
                // so a slow server does not hold up callers that need the pool.
                ++s_.open_;
            }
        }
        ~Lease() {
            std::lock_guard lock(s_.mutex_);
            // After a failed connect c_ is null and just the place is given back. A broken
            // connection is closed when c_ is destroyed, after this body has released the lock.
            if (c_ && c_->healthy())
                s_.idle_.push_back(std::move(c_));
            else
                --s_.open_;
            s_.available_.notify_one();
        }
        Connection& get() {
            if (!c_) c_ = s_.newConnection();
            return *c_;
        }

    private:
        PostgresStorage& s_;
        std::unique_ptr<Connection> c_;
    };

    // One of the connections writes may hold (writers_ of limit_): waited for a bounded time,
    // by a bounded number of writes.
    class WriteSlot {
    public:
        explicit WriteSlot(PostgresStorage& s) : s_(s) {
            std::unique_lock lock(s_.mutex_);
            // Stalled means that all write slots are taken and none was given back for kStallMs. A
            // long queue alone may be a burst that drains quickly.
            const bool stalled =
                s_.activeWriters_ >= s_.writers_ &&
                std::chrono::steady_clock::now() - s_.lastWriteDone_ > std::chrono::milliseconds(kStallMs);
            // From maxWaiting writes on, newcomers are refused only during a stall; at
            // kBurstFactor times that number they are refused in any case, which bounds the queue.
            if ((s_.writing_ >= s_.limits_.maxWaiting && stalled) ||
                s_.writing_ >= s_.limits_.maxWaiting * kBurstFactor)
                throw StorageBusy("postgresql: too many writes waiting for the database");
            ++s_.writing_;
            if (!s_.writerFree_.wait_for(lock, std::chrono::milliseconds(s_.limits_.maxWaitMs),
                                         [&] { return s_.activeWriters_ < s_.writers_; })) {
                // No destructor runs when the constructor throws, so the count taken above is
                // given back by hand.
                --s_.writing_;
                throw StorageBusy("postgresql: a write waited too long for the database");
            }
            ++s_.activeWriters_;
        }
        ~WriteSlot() {
            std::lock_guard lock(s_.mutex_);
            --s_.writing_;
            --s_.activeWriters_;
            s_.lastWriteDone_ = std::chrono::steady_clock::now();
            s_.writerFree_.notify_one();
        }
        WriteSlot(const WriteSlot&) = delete;
        WriteSlot& operator=(const WriteSlot&) = delete;

    private:
        PostgresStorage& s_;
    };

    // Runs f between begin and COMMIT, or bare when begin is null. A retryable error starts it
    // again from the top, at most five runs in all, so f has to build its results anew each time.
    template <class F> std::invoke_result_t<F&, Connection&> transaction(F&& f, const char* begin) {
        for (int attempt = 1;; ++attempt) {
            // One lease per attempt: a rerun may get another connection. get() stands outside the
            // try, so a failed connect goes straight to the caller.
            Lease lease(*this);
            Connection& c = lease.get();
            try {
                if (!begin) return f(c);
                c.exec(begin);
                auto result = f(c);
                // Inside the try, because a serialization failure may surface only at COMMIT.
                c.exec("COMMIT");
                return result;
            } catch (const StorageError& e) {
                try {
                    // A connection that lost its server or missed a deadline is dropped instead.
                    if (begin && c.healthy()) c.exec("ROLLBACK");
                } catch (const StorageError&) {
                }
                // Rethrows the original error with its own type; a failed ROLLBACK does not
                // replace it.
                if (!dynamic_cast<const RetryableError*>(&e) || attempt >= 5) throw;
            }
        }
    }
    template <class F> std::invoke_result_t<F&, Connection&> read(F&& f) {
        return transaction(f, "BEGIN READ ONLY");
    }
    // One statement reads a consistent snapshot by itself: no transaction around it.
    template <class F> std::invoke_result_t<F&, Connection&> single(F&& f) { return transaction(f, nullptr); }
    template <class F> std::invoke_result_t<F&, Connection&> write(F&& f) {
        // Taken before the connection and kept over all retries: a write waiting for its slot
        // holds no pooled connection, and a rerun does not queue for a slot again.
        WriteSlot slot(*this);
        return transaction(f, "BEGIN");
    }

    static std::optional<std::uint32_t> bestScore(Connection& c, UserId player, unsigned level, bool lock) {
        Result r = c.query(lock ? sql::kBestScoreForUpdate : sql::kBestScore, Params() << player << level);
        if (r.rows() == 0) return std::nullopt;
        return std::uint32_t(r.integer(0, 0));
    }

    // The best score held afterwards (0: none).
    static std::uint32_t raise(Connection& c, UserId player, const LevelScore& s) {
        // The row stays locked until the transaction ends, so the score compared here is the one
        // replaced below. Without a row there is nothing to lock, which is why the insert needs
        // its own check.
        auto before = bestScore(c, player, s.level, true);
        // An equal or lower score writes nothing: 400 against a stored 500 answers 500.
        if (before && *before >= s.score) return *before;
        if (s.score == 0) return 0; // a zero is acknowledged, never ranked
        if (!before) {
            // A first score: whoever inserts the row first wins; the other sees it and goes on.
            Result inserted = c.query(sql::kInsertFirstScore,
                                      Params() << player << s.level << std::int64_t(s.score) << nowMicros());
            // No row came back, so another writer inserted first. Its score is read and locked: an
            // equal or higher one stands, a lower one is replaced by the update below.
            if (inserted.rows() == 0) {
                before = bestScore(c, player, s.level, true);
                if (!before) return 0;
                if (*before >= s.score) return *before;
            }
        }
        // before is still empty after an insert made here, so the update runs only over an
        // existing row. With 500 stored and 700 sent, 700 is written and returned.
        if (before)
            c.query(sql::kUpdateScore, Params() << player << s.level << std::int64_t(s.score) << nowMicros());
        // The counts change in the same transaction as the score. before has to be the score just
        // replaced, or they would drift from the rows.
        for (const BucketDelta& d : bucketChanges(before, s.score))
            c.query(sql::kAddToCount, Params() << s.level << d.shift << d.bucket << d.delta);
        return s.score;
    }

    static std::vector<LevelScore> scoresOf(Connection& c, UserId player) {
        Result r = c.query(sql::kScoresOf, Params() << player);
        std::vector<LevelScore> out;
        for (int i = 0; i < r.rows(); ++i)
            out.push_back({unsigned(r.integer(i, 0)), std::uint32_t(r.integer(i, 1))});
        return out;
    }

    // Columns are read by position, so the statements of both leaderboards must select them in
    // this order.
    static std::vector<BoardEntry> entries(const Result& r) {
        std::vector<BoardEntry> out;
        for (int i = 0; i < r.rows(); ++i)
            out.push_back({r.integer(i, 0), r.text(i, 1), r.text(i, 2), std::uint32_t(r.integer(i, 3))});
        return out;
    }

    // Each profile statement read through here has to select these seven columns in this order,
    // the boolean last.
    static std::vector<Profile> profileRows(const Result& r) {
        std::vector<Profile> out;
        for (int i = 0; i < r.rows(); ++i)
            out.push_back({r.integer(i, 0), r.text(i, 1), r.text(i, 2), r.text(i, 3), r.text(i, 4),
                           r.text(i, 5), r.boolean(i, 6)});
        return out;
    }

    // Runs on the caller's connection, so within a write it sees that transaction's own changes.
    static std::optional<Profile> loadProfile(Connection& c, UserId id) {
        auto rows = profileRows(c.query(sql::kProfile, Params() << id));
        if (rows.empty()) return std::nullopt;
        return rows.front();
    }

    std::string conninfo_;
    int limit_;
    WriteLimits limits_;
    int writers_; // connections writes may hold at once; the others are kept for reads
    // Connections idle, leased or being opened. A place is counted before connecting, which keeps
    // the total within limit_.
    int open_ = 0;
    std::size_t writing_ = 0; // writes waiting for a slot or holding one
    int activeWriters_ = 0;
    std::chrono::steady_clock::time_point lastWriteDone_ =
        std::chrono::steady_clock::now(); // a slot's last release
    std::mutex mutex_;
    std::condition_variable available_, writerFree_;
    // Used as a stack: the connection returned last goes out first.
    std::vector<std::unique_ptr<Connection>> idle_;
};

} // namespace

std::unique_ptr<Storage> openPostgres(const std::string& conninfo, int poolSize, WriteLimits limits) {
    return std::make_unique<PostgresStorage>(conninfo, poolSize, limits);
}

} // namespace flipnook::service
