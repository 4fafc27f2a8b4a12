// SQLite storage: one database file in write-ahead-log mode, one connection per
// concurrent reader, and writes of this process committed in groups, each write
// acknowledged only once it is on disk (it then survives a crash of the process and of the
// machine): score raises in the short raise log beside the database, every other write in
// the database's own log.
#include "RaiseLog.h"
#include "RankIndex.h"
#include "Storage.h"
#include "StorageSql.h"
#include "WalWriteVfs.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <thread>
#include <tuple>
#include <type_traits>
#include <unordered_map>

namespace flipnook::service {
namespace {

// Wall-clock microseconds, so values stored by earlier runs compare with new ones. They break ties
// between equal scores in `achieved`; `invite` divides them down to milliseconds.
std::int64_t nowMicros() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

[[noreturn]] void fail(sqlite3* db, const char* what) {
    const std::string message =
        std::string("sqlite: ") + what + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
    // Another process holds the write lock beyond the busy timeout.
    if (db && ((sqlite3_errcode(db) & 0xff) == SQLITE_BUSY || (sqlite3_errcode(db) & 0xff) == SQLITE_LOCKED))
        throw StorageBusy(message);
    throw StorageError(message);
}

class Connection;

// The shared statements number their parameters as $1, $2, ...; SQLite would number `$name`
// parameters by first appearance, `?1` by its number. (No statement has a `$` in a literal.)
std::string sqliteParameters(const char* sql) {
    std::string out(sql);
    for (std::size_t i = 0; i + 1 < out.size(); ++i)
        if (out[i] == '$' && out[i + 1] >= '0' && out[i + 1] <= '9') out[i] = '?';
    return out;
}

// Errors after which a connection is not reused: it may have been opened read-only (the
// file was read-only a moment) or its file may be gone or damaged.
bool connectionSpoilt(int rc) {
    switch (rc & 0xff) {
    case SQLITE_READONLY:
    case SQLITE_IOERR:
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
        return true;
    default:
        return false;
    }
}

// One prepared statement, reset and unbound when the scope ends.
class Query {
public:
    Query(sqlite3* db, sqlite3_stmt* stmt, bool& spoilt) : db_(db), stmt_(stmt), spoilt_(spoilt) {}
    ~Query() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    Query& bind(int i, std::int64_t v) {
        check(sqlite3_bind_int64(stmt_, i, v));
        return *this;
    }
    Query& bind(int i, const std::string& v) {
        check(sqlite3_bind_text(stmt_, i, v.data(), int(v.size()), SQLITE_TRANSIENT));
        return *this;
    }
    // True while there is a row.
    bool step() {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        if (connectionSpoilt(rc)) spoilt_ = true;
        fail(db_, "step");
    }
    void run() {
        while (step()) {
        }
    }
    std::int64_t integer(int col) const { return sqlite3_column_int64(stmt_, col); }
    std::string text(int col) const {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
        return p ? std::string(p, std::size_t(sqlite3_column_bytes(stmt_, col))) : std::string();
    }

private:
    void check(int rc) {
        if (rc != SQLITE_OK) fail(db_, "bind");
    }
    sqlite3* db_;
    sqlite3_stmt* stmt_;
    bool& spoilt_;
};

class Connection {
public:
    Connection(const std::string& path, int busyMs) {
        if (sqlite3_open_v2(path.c_str(), &db_,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                            walWriteVfs()) != SQLITE_OK) {
            std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
            sqlite3_close(db_);
            throw StorageError("sqlite: cannot open " + path + ": " + msg);
        }
        // A write waits this long for another process's write lock, then fails (503).
        sqlite3_busy_timeout(db_, busyMs);
        exec("PRAGMA journal_mode=WAL");
        exec("PRAGMA synchronous=FULL");
        exec("PRAGMA foreign_keys=OFF");
        // Reads straight from the mapped file, shared by every connection, instead of a
        // page cache per connection.
        exec("PRAGMA mmap_size=1073741824");
        // The file grows in steps of 8 MB: each change of its size makes every connection
        // map it again.
        int chunk = 8 << 20;
        sqlite3_file_control(db_, "main", SQLITE_FCNTL_CHUNK_SIZE, &chunk);
    }
    ~Connection() {
        for (auto& [sql, stmt] : statements_)
            sqlite3_finalize(stmt);
        sqlite3_close(db_);
    }
    sqlite3* handle() const { return db_; }
    // Not to be pooled again: opened read-only, or met an error of its file.
    bool spoilt() const { return spoilt_ || sqlite3_db_readonly(db_, "main") == 1; }

    void exec(const char* sql) {
        char* err = nullptr;
        if (const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &err); rc != SQLITE_OK) {
            if (connectionSpoilt(rc)) spoilt_ = true;
            std::string msg = err ? err : sqlite3_errmsg(db_);
            sqlite3_free(err);
            throw StorageError(std::string("sqlite: ") + msg);
        }
    }
    Query query(const char* sql) {
        auto it = statements_.find(sql);
        if (it == statements_.end()) {
            sqlite3_stmt* stmt = nullptr;
            const std::string numbered = sqliteParameters(sql);
            if (sqlite3_prepare_v3(db_, numbered.c_str(), int(numbered.size()), SQLITE_PREPARE_PERSISTENT,
                                   &stmt, nullptr) != SQLITE_OK)
                fail(db_, "prepare");
            it = statements_.emplace(sql, stmt).first;
        }
        return Query(db_, it->second, spoilt_);
    }

private:
    sqlite3* db_ = nullptr;
    bool spoilt_ = false;
    std::map<const char*, sqlite3_stmt*> statements_; // keyed by the literal's address
};

// A transaction on a borrowed connection: rolled back unless committed.
class Transaction {
public:
    // IMMEDIATE takes the write lock at the start, where the busy timeout applies. A plain BEGIN
    // that read first and wrote later could fail as busy without waiting, if another connection
    // had committed in between.
    Transaction(Connection& c, bool write) : c_(c) { c_.query(write ? "BEGIN IMMEDIATE" : "BEGIN").run(); }
    ~Transaction() {
        if (!done_) {
            try {
                // A destructor must not throw, and SQLite may already have rolled back by itself
                // after a serious error, in which case ROLLBACK fails harmlessly.
                c_.exec("ROLLBACK");
            } catch (const StorageError&) {
            }
        }
    }
    void commit() {
        c_.query("COMMIT").run();
        // Set only after COMMIT succeeded, so a failed commit is still rolled back by the
        // destructor.
        done_ = true;
    }

private:
    Connection& c_;
    bool done_ = false;
};

class SqliteStorage final : public Storage {
public:
    SqliteStorage(std::string path, WriteLimits limits, LogLimits log)
        : path_(std::move(path)), limits_(limits), logLimits_(log) {
        auto c = std::make_unique<Connection>(path_, limits_.maxWaitMs);
        c->exec(sql::kSchemaSqlite);
        if (!c->spoilt()) idle_.push_back(std::move(c));
        // Ranks come from memory from the first request on.
        openWriter();
        // Open (with a read) for as long as the header is mapped: while any connection of
        // this process is open, no one truncates or removes the shared index file.
        holder_ = std::make_unique<Connection>(path_, limits_.maxWaitMs);
        holder_->exec("SELECT count(*) FROM sqlite_master");
        mapLogHeader();
        raiseLog_ = RaiseLog::open(path_ + "-raises");
        if (raiseLog_) applyLoggedRaises();
        {
            Transaction t(*writer_, false);
            refreshIndex(*writer_);
            t.commit();
        }
        // The thread takes no signals: they stay for the program's own handling.
        sigset_t all, before;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &before);
        writerThread_ = std::thread([this] { writeLoop(); });
        syncThread_ = std::thread([this] { syncLoop(); });
        checkpointThread_ = std::thread([this] { checkpointLoop(); });
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
    }
    ~SqliteStorage() override {
        {
            std::lock_guard lock(queueMutex_);
            stopping_ = true;
        }
        work_.notify_all();
        writerThread_.join(); // it leaves the last commits to the sync thread, which ends after them
        syncThread_.join();
        // Everything is in the database's log once that is synced: the raise log's records
        // are not needed at the next start.
        if (raiseLog_) {
            try {
                syncDatabaseLog(logFd_);
                raiseLog_->close();
            } catch (const StorageError&) {
                // They are applied again at the next start: that changes nothing.
            }
        }
        if (logFd_ >= 0) ::close(logFd_);
        if (checkpointLogFd_ >= 0) ::close(checkpointLogFd_);
        { std::lock_guard lock(checkpointMutex_); }
        checkpointWanted_.notify_all();
        checkpointThread_.join();
        // Every connection first: closing any descriptor of the shared index file drops all
        // of this process's locks on it, and a program that then finds it unlocked rebuilds
        // (truncates) the file under the connections still mapping it.
        writer_.reset();
        holder_.reset();
        idle_.clear();
        if (logShared_) ::munmap(const_cast<std::uint32_t*>(logShared_), kLogHeaderBytes);
        if (shmFd_ >= 0) ::close(shmFd_);
    }

    std::vector<LevelScore> saveUser(const Player& p,
                                     const std::optional<std::vector<UserId>>& friends) override {
        return write([&](Connection& c) {
            c.query(sql::kSavePlayer)
                .bind(1, p.id)
                .bind(2, p.name)
                .bind(3, p.lastName)
                .bind(4, p.mail)
                .bind(5, p.gender)
                .bind(6, p.locale)
                .bind(7, p.platform)
                .run();
            if (friends) {
                c.query(sql::kDeleteFriends).bind(1, p.id).run();
                for (UserId f : *friends)
                    c.query(sql::kInsertFriendSqlite).bind(1, p.id).bind(2, f).run();
                friendsReplaced_.push_back(p.id);
            }
            return scoresOf(c, p.id);
        });
    }

    std::optional<std::vector<unsigned>> saveScores(UserId player,
                                                    const std::vector<LevelScore>& scores) override {
        return write(RaisesOnly{}, [&](Connection& c) -> std::optional<std::vector<unsigned>> {
            if (!playerExists(c, player)) return std::nullopt;
            std::vector<unsigned> levels;
            for (const LevelScore& s : scores) {
                raise(c, player, s, bestScore(c, player, s.level), nowMicros());
                if (std::find(levels.begin(), levels.end(), s.level) == levels.end())
                    levels.push_back(s.level);
            }
            return levels;
        });
    }

    std::optional<std::uint32_t> saveScore(UserId player, const LevelScore& score) override {
        return write(RaisesOnly{}, [&](Connection& c) -> std::optional<std::uint32_t> {
            // A score held means a known player: one lookup less on the busiest path.
            const auto before = bestScore(c, player, score.level);
            if (!before && !playerExists(c, player)) return std::nullopt;
            return raise(c, player, score, before, nowMicros());
        });
    }

    std::vector<BoardEntry> leaderboard(unsigned level, unsigned count) override {
        return single([&](Connection& c) {
            auto q = c.query(sql::kLeaderboard);
            q.bind(1, level).bind(2, count);
            return entries(q);
        });
    }

    std::vector<BoardEntry> friendsLeaderboard(UserId player, unsigned level, unsigned count) override {
        if (auto board = friendsLeaderboardFromMemory(player, level, count)) return std::move(*board);
        return single([&](Connection& c) {
            auto q = c.query(sql::kFriendsLeaderboardSqlite);
            q.bind(1, player).bind(2, level).bind(3, count);
            return entries(q);
        });
    }

    RankAnswer rank(UserId player, unsigned level) override {
        if (auto r = rankAtOnce(player, level)) return *r;
        // A commit the counts in memory do not hold yet (another program's, or this
        // writer's of a moment ago): the database answers.
        return rankWith(sql::kRank, player, level);
    }

    std::optional<RankAnswer> rankAtOnce(UserId player, unsigned level) override {
        std::shared_lock lock(indexMutex_);
        if (indexCurrent()) return index_.rank(player, level);
        return std::nullopt;
    }

    // Under indexMutex_: the scores in memory hold every commit to the file.
    bool indexCurrent() const { return logShared_ && (committing_ || stamp() == seen_); }

    // A friends leaderboard probes every friend's best score: from memory, and only the
    // rows of those that can make the board are read (about a ninth of the friends play a
    // given level). Nothing when memory is behind the file.
    std::optional<std::vector<BoardEntry>> friendsLeaderboardFromMemory(UserId player, unsigned level,
                                                                        unsigned count) {
        if (count == 0) return std::vector<BoardEntry>{};
        return read([&](Connection& c) -> std::optional<std::vector<BoardEntry>> {
            const auto friends = friendsOf(c, player);
            std::vector<std::pair<std::uint32_t, UserId>> scored;
            {
                std::shared_lock lock(indexMutex_);
                if (!indexCurrent()) return std::nullopt;
                index_.bestOf(*friends, level, scored);
                if (const std::uint32_t own = index_.best(player, level)) scored.push_back({own, player});
            }
            // The best `count`, and every one tied with the last of them: the time each was
            // reached decides among those.
            std::sort(scored.begin(), scored.end(),
                      [](const auto& a, const auto& b) { return a.first > b.first; });
            std::size_t keep = std::min<std::size_t>(count, scored.size());
            while (keep > 0 && keep < scored.size() && scored[keep].first == scored[keep - 1].first)
                ++keep;
            struct Row {
                BoardEntry entry;
                std::int64_t achieved;
            };
            std::vector<Row> rows;
            for (std::size_t i = 0; i < keep; ++i) {
                const auto [score, id] = scored[i];
                auto q = c.query(sql::kPlayerNames);
                q.bind(1, id);
                if (!q.step()) continue; // a score is a player's: not reached
                std::int64_t achieved = 0;
                // Only a tie needs the time.
                if ((i > 0 && scored[i - 1].first == score) ||
                    (i + 1 < keep && scored[i + 1].first == score)) {
                    auto a = c.query(sql::kAchieved);
                    a.bind(1, id).bind(2, level);
                    if (a.step()) achieved = a.integer(0);
                }
                rows.push_back({{id, q.text(0), q.text(1), score}, achieved});
            }
            std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
                if (a.entry.score != b.entry.score) return a.entry.score > b.entry.score;
                if (a.achieved != b.achieved) return a.achieved < b.achieved;
                return a.entry.id < b.entry.id;
            });
            std::vector<BoardEntry> out;
            for (std::size_t i = 0; i < rows.size() && i < count; ++i)
                out.push_back(std::move(rows[i].entry));
            return out;
        });
    }

    RankAnswer friendsRank(UserId player, unsigned level) override {
        return rankWith(sql::kFriendsRankSqlite, player, level);
    }

    Profile putProfile(const Profile& p, bool join) override {
        return write([&](Connection& c) {
            c.query(sql::kPutProfile)
                .bind(1, p.id)
                .bind(2, p.name)
                .bind(3, p.lastName)
                .bind(4, p.email)
                .bind(5, p.gender)
                .bind(6, p.locale)
                .bind(7, join ? 1 : 0)
                .run();
            return *loadProfile(c, p.id);
        });
    }

    std::optional<Profile> profile(UserId id) override {
        return single([&](Connection& c) { return loadProfile(c, id); });
    }

    std::vector<Profile> profiles() override {
        return single([&](Connection& c) {
            auto q = c.query(sql::kProfiles);
            return profileRows(q);
        });
    }

    bool befriend(UserId a, UserId b) override {
        return write([&](Connection& c) {
            if (a == b || !loadProfile(c, a) || !loadProfile(c, b)) return false;
            c.query(sql::kBefriend).bind(1, a).bind(2, b).run();
            return true;
        });
    }

    std::vector<Profile> friendsOf(UserId id) override {
        return single([&](Connection& c) {
            auto q = c.query(sql::kFriendsWhoPlay);
            q.bind(1, id);
            return profileRows(q);
        });
    }

    std::vector<Invitable> invitableOf(UserId id, const std::function<std::string()>& newToken) override {
        return write([&](Connection& c) {
            std::vector<Profile> others;
            {
                auto q = c.query(sql::kFriendsWhoDoNotPlay);
                q.bind(1, id);
                others = profileRows(q);
            }
            std::vector<Invitable> out;
            for (Profile& other : others) {
                c.query(sql::kAddInviteToken).bind(1, id).bind(2, other.id).bind(3, newToken()).run();
                auto q = c.query(sql::kInviteToken);
                q.bind(1, id).bind(2, other.id);
                q.step();
                out.push_back({q.text(0), std::move(other)});
            }
            return out;
        });
    }

    int invite(UserId from, const std::vector<std::string>& tokens, int perPair) override {
        return write([&](Connection& c) {
            int sent = 0;
            for (const std::string& token : tokens) {
                auto q = c.query(sql::kTokenOther);
                q.bind(1, from).bind(2, token);
                if (!q.step()) continue;
                ++sent;
                c.query(sql::kInvite)
                    .bind(1, from)
                    .bind(2, q.integer(0))
                    .bind(3, nowMicros() / 1000)
                    .bind(4, perPair)
                    .run();
            }
            return sent;
        });
    }

    std::optional<Profile> profileByToken(const std::string& token) override {
        return read([&](Connection& c) -> std::optional<Profile> {
            auto q = c.query(sql::kTokenProfileId);
            q.bind(1, token);
            if (!q.step()) return std::nullopt;
            return loadProfile(c, q.integer(0));
        });
    }

    std::vector<Invitation> invitations() override {
        return single([&](Connection& c) {
            auto q = c.query(sql::kInvitationsSqlite);
            std::vector<Invitation> out;
            while (q.step())
                out.push_back({q.integer(0), q.integer(1), q.integer(2)});
            return out;
        });
    }

private:
    // Expects SQL with the player as parameter 1 and the level as parameter 2, returning the score
    // in column 0 and a count in column 1. The count plus one becomes the rank, so 0 gives 1 and
    // 41 gives 42. No row gives a default `RankAnswer`.
    RankAnswer rankWith(const char* sql, UserId player, unsigned level) {
        return single([&](Connection& c) {
            auto q = c.query(sql);
            q.bind(1, player).bind(2, level);
            if (!q.step()) return RankAnswer{};
            return RankAnswer{std::uint64_t(q.integer(1)) + 1, std::uint32_t(q.integer(0))};
        });
    }

    // A pooled connection for the length of one call.
    class Lease {
    public:
        explicit Lease(SqliteStorage& s) : s_(s) {
            std::lock_guard lock(s_.poolMutex_);
            if (!s_.idle_.empty()) {
                c_ = std::move(s_.idle_.back());
                s_.idle_.pop_back();
            }
        }
        ~Lease() {
            if (!c_ || c_->spoilt()) return; // closed, not pooled
            std::lock_guard lock(s_.poolMutex_);
            s_.idle_.push_back(std::move(c_));
        }
        Connection& get() {
            if (!c_) c_ = std::make_unique<Connection>(s_.path_, s_.limits_.maxWaitMs);
            return *c_;
        }

    private:
        SqliteStorage& s_;
        std::unique_ptr<Connection> c_;
    };

    template <class F> std::invoke_result_t<F&, Connection&> read(F&& f) {
        // Declared before the transaction so that it is destroyed after it: a connection returns
        // to the pool only once its transaction has ended.
        Lease lease(*this);
        Transaction t(lease.get(), false);
        auto result = f(lease.get());
        t.commit();
        return result;
    }

    // One statement reads a consistent snapshot by itself: no transaction around it.
    template <class F> std::invoke_result_t<F&, Connection&> single(F&& f) {
        Lease lease(*this);
        return f(lease.get());
    }

    // Group commit: writers queue their work; the writer thread runs the queued pieces (at
    // most kMaxBatch) in one transaction (each in a savepoint of its own, so one failure
    // undoes only itself) and commits it without waiting for the disk. The sync thread then
    // makes every commit made meanwhile durable with one sync, and only then are their
    // callers answered: nothing is acknowledged before it is on disk, and the next batch is
    // applied while the last one's sync runs. Commits of score raises alone are made
    // durable by writing the raises to the raise log and syncing that; any other write
    // syncs the database's log.
    //
    // At most limits_.maxWaiting writes wait (queued or in a batch not yet synced); one that
    // finds no room, or is still queued after limits_.maxWaitMs, fails with StorageBusy at
    // once. A batch itself waits for the file's write lock at most as long (the busy timeout).
    struct WriteJob {
        std::function<void(Connection&)> run;
        std::exception_ptr error;
        bool raisesOnly = false; // changes nothing but best scores, through raise()
        bool taken = false;      // in a batch: its caller waits for that batch's end
        bool done = false;
        // Told when done: a batch's end wakes its own writers and no others.
        std::condition_variable answered;
    };
    struct Batch {
        std::vector<WriteJob*> jobs;
        std::chrono::steady_clock::time_point started;
        std::uint64_t commit = 0;        // committed_ once it committed
        bool raisesOnly = true;          // every job's
        std::vector<LoggedRaise> raised; // by its jobs that succeeded
    };
    struct RaisesOnly {};

    template <class F> std::invoke_result_t<F&, Connection&> write(F&& f) {
        return write(std::forward<F>(f), false);
    }
    template <class F> std::invoke_result_t<F&, Connection&> write(RaisesOnly, F&& f) {
        return write(std::forward<F>(f), true);
    }
    template <class F> std::invoke_result_t<F&, Connection&> write(F&& f, bool raisesOnly) {
        std::optional<std::invoke_result_t<F&, Connection&>> result;
        WriteJob job;
        job.run = [&](Connection& c) { result.emplace(f(c)); };
        job.raisesOnly = raisesOnly;
        std::unique_lock lock(queueMutex_);
        const std::size_t waiting = queue_.size() + running_;
        if ((waiting >= limits_.maxWaiting && stalled()) || waiting >= limits_.maxWaiting * kBurstFactor)
            throw StorageBusy("sqlite: too many writes waiting for the database");
        queue_.push_back(&job);
        work_.notify_one();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limits_.maxWaitMs);
        while (!job.done) {
            if (job.taken) {
                job.answered.wait(lock);
            } else if (job.answered.wait_until(lock, deadline) == std::cv_status::timeout && !job.taken) {
                queue_.erase(std::find(queue_.begin(), queue_.end(), &job));
                throw StorageBusy("sqlite: a write waited too long for the database");
            }
        }
        if (job.error) std::rethrow_exception(job.error);
        return std::move(*result);
    }

    // Under queueMutex_: the oldest batch not yet answered has run longer than kStallMs.
    bool stalled() const {
        const auto limit = std::chrono::steady_clock::now() - std::chrono::milliseconds(kStallMs);
        if (!unsynced_.empty()) return unsynced_.front().started < limit;
        return applying_ && applyStarted_ < limit;
    }

    // Under queueMutex_ (a caller's job, with its signal, lives until it sees `done`): the
    // batch's callers are answered.
    void finish(Batch& batch) {
        for (WriteJob* j : batch.jobs) {
            j->done = true;
            j->answered.notify_one();
        }
        running_ -= batch.jobs.size();
    }

    // The writer thread: takes the queued writes as one batch, runs and commits it, hands it
    // to the sync thread and goes on with what queued meanwhile.
    void writeLoop() {
        std::unique_lock lock(queueMutex_);
        for (;;) {
            // One batch applied while the last one syncs: the next gathers meanwhile, so that
            // pages that many writes change are written to the log once per sync.
            const auto ready = [&] {
                return stopping_ || (!queue_.empty() && unsynced_.size() < kMaxUnsynced);
            };
            if (!work_.wait_for(lock, std::chrono::milliseconds(kForeignCheckMs), ready)) {
                if (queue_.empty() && unsynced_.empty()) {
                    lock.unlock();
                    refreshIndexIdle();
                    lock.lock();
                }
                continue;
            }
            if (queue_.empty()) break; // stopping, nothing left
            Batch batch;
            const std::size_t n = std::min(queue_.size(), kMaxBatch);
            batch.jobs.assign(queue_.begin(), queue_.begin() + std::ptrdiff_t(n));
            queue_.erase(queue_.begin(), queue_.begin() + std::ptrdiff_t(n));
            for (WriteJob* j : batch.jobs) {
                j->taken = true;
                batch.raisesOnly = batch.raisesOnly && j->raisesOnly;
            }
            running_ += n;
            batch.started = applyStarted_ = std::chrono::steady_clock::now();
            applying_ = true;
            lock.unlock();
            const bool committed = runBatch(batch);
            lock.lock();
            applying_ = false;
            if (committed) {
                batch.commit = ++committed_;
                committedCount_ = committed_;
                unsynced_.push_back(std::move(batch));
                syncWanted_.notify_one();
            } else {
                finish(batch);
            }
        }
        writerDone_ = true;
        syncWanted_.notify_one();
    }

    // The sync thread: one sync for every commit made before it started.
    void syncLoop() {
        std::unique_lock lock(queueMutex_);
        std::vector<LoggedRaise> raised;
        for (;;) {
            syncWanted_.wait(lock, [&] { return writerDone_ || !unsynced_.empty(); });
            if (unsynced_.empty()) return; // the writer has ended and everything is answered
            const std::uint64_t upTo = committed_;
            bool raisesOnly = raiseLog_ != nullptr;
            raised.clear();
            for (const Batch& b : unsynced_) {
                if (b.commit > upTo) break;
                raisesOnly = raisesOnly && b.raisesOnly;
                if (raisesOnly) raised.insert(raised.end(), b.raised.begin(), b.raised.end());
            }
            lock.unlock();
            std::exception_ptr failed;
            try {
                makeDurable(upTo, raisesOnly ? &raised : nullptr);
            } catch (...) {
                failed = std::current_exception();
            }
            lock.lock();
            while (!unsynced_.empty() && unsynced_.front().commit <= upTo) {
                Batch& b = unsynced_.front();
                // Committed but perhaps not on disk: not acknowledged (a retry changes nothing).
                if (failed)
                    for (WriteJob* j : b.jobs)
                        if (!j->error) j->error = failed;
                finish(b);
                unsynced_.pop_front();
            }
            work_.notify_one();
        }
    }

    // The sync thread: commits up to `upTo` on disk. `raised`: they are raises alone, and
    // these are all of them; the raise log then takes them, unless it is full.
    void makeDurable(std::uint64_t upTo, const std::vector<LoggedRaise>* raised) {
        if (raised) {
            if (raised->empty()) return; // nothing changed
            // The round before this one is in the database's synced log: its half is free.
            if (raiseLog_->used() > 0 && previousRoundUpTo_ <= walSynced_) {
                raiseLog_->startRound();
                previousRoundUpTo_ = roundUpTo_;
                roundUpTo_ = 0;
            }
            if (raiseLog_->append(*raised)) {
                raiseLog_->sync();
                roundUpTo_ = upTo;
                return;
            }
        }
        syncDatabaseLog(logFd_);
        noteWalSynced(upTo);
        // Then nothing in the raise log is needed any longer.
        if (raiseLog_ && raiseLog_->used() > 0) {
            raiseLog_->startRound();
            previousRoundUpTo_ = roundUpTo_ = 0;
        }
    }

    void noteWalSynced(std::uint64_t upTo) {
        std::uint64_t was = walSynced_;
        while (was < upTo && !walSynced_.compare_exchange_weak(was, upTo)) {
        }
    }

    // Syncs the write-ahead log, where every commit goes. The log is the file SQLite keeps
    // beside the database; another descriptor of the same file syncs the same data. It is
    // opened again if SQLite has made a new one. Each thread that syncs keeps a descriptor.
    void syncDatabaseLog(int& fd) {
        const std::string log = path_ + "-wal";
        struct stat now {};
        if (::stat(log.c_str(), &now) != 0)
            throw StorageError("sqlite: cannot find the log " + log + ": " + std::strerror(errno));
        struct stat held {};
        if (fd >= 0 && (::fstat(fd, &held) != 0 || held.st_ino != now.st_ino || held.st_dev != now.st_dev)) {
            ::close(fd);
            fd = -1;
        }
        if (fd < 0) fd = ::open(log.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) throw StorageError("sqlite: cannot open the log " + log + ": " + std::strerror(errno));
        if (::fdatasync(fd) != 0) {
            const int e = errno;
            // The error is reported once; what it covered must not be taken as saved later.
            ::close(fd);
            fd = -1;
            throw StorageError(std::string("sqlite: cannot sync the log: ") + std::strerror(e));
        }
    }

    // After each commit of the writer: past logLimits_.checkpointPages in the log, a
    // checkpoint is due; past its restartPages the log is to start again (catchUpCheckpoint).
    static int walGrew(void* self, sqlite3*, const char*, int pages) {
        auto* s = static_cast<SqliteStorage*>(self);
        if (pages >= s->logLimits_.checkpointPages) {
            std::lock_guard lock(s->checkpointMutex_);
            s->checkpointDue_ = true;
            s->restartWanted_ = s->restartWanted_ || pages >= s->logLimits_.restartPages;
            s->checkpointWanted_.notify_one();
        }
        return SQLITE_OK;
    }

    // Copies the log into the database file while writes go on (a passive checkpoint
    // waits for no one), so that a write never waits for that copy. Between copies it
    // syncs the log now and then, so that the raise log can start a new round.
    void checkpointLoop() {
        std::unique_ptr<Connection> c;
        std::unique_lock lock(checkpointMutex_);
        for (;;) {
            checkpointWanted_.wait_for(lock, std::chrono::milliseconds(kLogSyncMs),
                                       [&] { return checkpointDue_ || restartWanted_ || stopping_; });
            if (stopping_) return;
            if (restartWanted_) {
                // This copy has ended: the writer copies the rest itself and starts the log
                // again, and no copy of this thread may hold the checkpoint lock meanwhile.
                checkpointsHeld_ = true;
                checkpointWanted_.wait(lock, [&] { return !restartWanted_ || stopping_; });
                checkpointsHeld_ = false;
                continue;
            }
            const bool due = checkpointDue_;
            checkpointDue_ = false;
            lock.unlock();
            try {
                const std::uint64_t upTo = committedCount_;
                if (raiseLog_ && upTo > walSynced_) {
                    syncDatabaseLog(checkpointLogFd_);
                    noteWalSynced(upTo);
                }
                if (due) {
                    if (!c || c->spoilt()) c = std::make_unique<Connection>(path_, limits_.maxWaitMs);
                    sqlite3_wal_checkpoint_v2(c->handle(), "main", SQLITE_CHECKPOINT_PASSIVE, nullptr,
                                              nullptr);
                }
            } catch (const StorageError&) {
                // Tried again at the next commit.
            }
            lock.lock();
        }
    }

    // The writer, between batches, once the log has grown past its restart size and the
    // checkpoint thread has ended its copy: while writes go on, a passive checkpoint never
    // copies the newest frames, and SQLite starts the log again only once all of them are
    // copied. This copy, with no commit beside it, copies what came after the checkpoint
    // thread's last one (the writes stop only for that); the next commit starts the log.
    bool restartReady() {
        std::lock_guard lock(checkpointMutex_);
        return checkpointsHeld_;
    }
    void catchUpCheckpoint(Connection& c) {
        for (int tries = 0; tries < 100; ++tries) {
            const int rc =
                sqlite3_wal_checkpoint_v2(c.handle(), "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
            if (rc != SQLITE_BUSY) break;
            // Another program's checkpoint.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        {
            std::lock_guard lock(checkpointMutex_);
            restartWanted_ = false;
        }
        checkpointWanted_.notify_all();
    }

    // Batches run one at a time, on a connection of their own: its page cache stays valid
    // from one batch to the next (no other connection of this process writes). True when
    // the batch committed (its sync still to come).
    bool runBatch(Batch& b) {
        try {
            if (!writer_) openWriter();
            Connection& c = *writer_;
            if (restartReady()) catchUpCheckpoint(c);
            // Raises alone fail only with the database itself: they run without a savepoint
            // each, and should one fail, the batch runs again, each in a savepoint.
            if (!b.raisesOnly || !applyAndCommit(c, b, false)) applyAndCommit(c, b, true);
        } catch (...) {
            // No commit: none of the batch happened.
            b.raised.clear();
            for (WriteJob* job : b.jobs)
                if (!job->error) job->error = std::current_exception();
            if (writer_ && writer_->spoilt()) writer_.reset();
            return false;
        }
        if (writer_->spoilt()) writer_.reset();
        return true;
    }

    // Runs the batch's jobs in one transaction and commits it. `guarded`: each job in a
    // savepoint of its own, so that one that fails undoes only itself; unguarded, a job that
    // fails undoes them all (false: nothing committed).
    bool applyAndCommit(Connection& c, Batch& b, bool guarded) {
        b.raised.clear();
        counts_.clear();
        std::vector<UserId> replaced; // players whose friend lists the batch replaced
        Transaction t(c, true);
        refreshIndex(c);
        for (WriteJob* job : b.jobs) {
            job->error = nullptr;
            raised_.clear();
            jobCounts_.clear();
            friendsReplaced_.clear();
            if (guarded) c.query("SAVEPOINT job").run();
            try {
                job->run(c);
                if (guarded) c.query("RELEASE job").run();
            } catch (...) {
                if (!guarded) return false;
                job->error = std::current_exception();
                c.query("ROLLBACK TO job").run();
                c.query("RELEASE job").run();
                continue;
            }
            b.raised.insert(b.raised.end(), raised_.begin(), raised_.end());
            replaced.insert(replaced.end(), friendsReplaced_.begin(), friendsReplaced_.end());
            keepJobCounts();
        }
        writeCounts(c);
        {
            // From here until the counts hold this commit, a reader that finds the log's
            // header moved knows why (this writer holds the write lock: nobody else can
            // commit) and still counts in memory, as of a moment before this unanswered commit.
            struct Committing {
                std::atomic<bool>& flag;
                ~Committing() { flag = false; }
            } committing{committing_};
            committing_ = true;
            t.commit();
            std::unique_lock lock(indexMutex_);
            for (const LoggedRaise& r : b.raised)
                index_.set(r.player, r.level, r.score);
            seen_ = stamp();
        }
        if (!replaced.empty()) forgetFriends(&replaced);
        return true;
    }

    // At start: the raises of the raise log's last rounds, applied again (those the
    // database's log kept change nothing; those of a player it lost are dropped, as that
    // player's raises were never answered), and on disk before anything new is logged.
    void applyLoggedRaises() {
        if (raiseLog_->found().empty()) return;
        {
            Transaction t(*writer_, true);
            for (const LoggedRaise& r : raiseLog_->found()) {
                if (!playerExists(*writer_, r.player)) continue;
                raise(*writer_, r.player, {r.level, r.score}, bestScore(*writer_, r.player, r.level),
                      r.achievedMicros);
                keepJobCounts();
            }
            writeCounts(*writer_);
            t.commit();
        }
        raised_.clear();
        syncDatabaseLog(logFd_);
    }

    // A player's stored friends (without the player), from memory when asked before. Read
    // from the database, a list is kept only if no list changed meanwhile: one read before
    // a change committed must not outlive it.
    std::shared_ptr<const std::vector<UserId>> friendsOf(Connection& c, UserId player) {
        std::uint64_t generation;
        {
            std::lock_guard lock(friendsMutex_);
            if (auto it = friendLists_.find(player); it != friendLists_.end()) return it->second;
            generation = friendsGeneration_;
        }
        auto list = std::make_shared<std::vector<UserId>>();
        auto q = c.query(sql::kFriendsOf);
        q.bind(1, player);
        while (q.step())
            list->push_back(q.integer(0));
        std::lock_guard lock(friendsMutex_);
        if (generation == friendsGeneration_) {
            if (friendIds_ + list->size() > kMaxFriendIds) {
                friendLists_.clear();
                friendIds_ = 0;
            }
            friendIds_ += list->size();
            friendLists_[player] = list;
        }
        return list;
    }

    // After a commit that replaced these lists, or one of another program's (none: all).
    void forgetFriends(const std::vector<UserId>* players) {
        std::lock_guard lock(friendsMutex_);
        ++friendsGeneration_;
        if (!players) {
            friendLists_.clear();
            friendIds_ = 0;
            return;
        }
        for (UserId p : *players)
            if (auto it = friendLists_.find(p); it != friendLists_.end()) {
                friendIds_ -= it->second->size();
                friendLists_.erase(it);
            }
    }

    // The writer's connection; a new one counts every score again (refreshIndex).
    void openWriter() {
        writer_ = std::make_unique<Connection>(path_, limits_.maxWaitMs);
        // A commit writes the log without syncing it; the sync thread does (syncLog) before
        // anyone is told. Checkpoints still sync the log before they copy it.
        writer_->exec("PRAGMA synchronous=NORMAL");
        writer_->exec("PRAGMA cache_size=-65536");
        writer_->exec("PRAGMA temp_store=MEMORY");
        // Checkpoints run on a thread of their own (checkpointLoop), beside the writes.
        writer_->exec("PRAGMA wal_autocheckpoint=0");
        sqlite3_wal_hook(writer_->handle(), &SqliteStorage::walGrew, this);
        dataVersion_ = -1;
    }

    // In a transaction on the writer's connection: if another connection (another program)
    // has committed since this one last looked, the ranks in memory are counted again from
    // the scores, so that they never go on from a state that is no longer the file's.
    void refreshIndex(Connection& c) {
        // Before the statement that fixes this transaction's view: a commit in between makes
        // readers ask the database until the next look.
        const Stamp now = stamp();
        std::int64_t version;
        {
            auto q = c.query("PRAGMA data_version");
            q.step();
            version = q.integer(0);
        }
        if (version == dataVersion_ && now == seen_) return;
        // Another program's commit: its friend lists too may have changed.
        forgetFriends(nullptr);
        RankIndex fresh;
        auto q = c.query(sql::kAllBestScores);
        while (q.step())
            fresh.set(q.integer(0), unsigned(q.integer(1)), std::uint32_t(q.integer(2)));
        {
            std::unique_lock lock(indexMutex_);
            std::swap(index_, fresh);
            seen_ = now;
        }
        dataVersion_ = version;
    }

    // Where the log's shared index file (beside the database, "-shm") keeps the header of
    // the last commit: iChange (counts commits) and mxFrame (the log's last frame) of its
    // first copy, and the log's salt. Any commit changes them.
    using Stamp = std::array<std::uint32_t, 3>;
    Stamp stamp() const {
        if (!logShared_) return {};
        return {__atomic_load_n(logShared_ + 2, __ATOMIC_ACQUIRE),
                __atomic_load_n(logShared_ + 4, __ATOMIC_ACQUIRE),
                __atomic_load_n(logShared_ + 8, __ATOMIC_ACQUIRE)};
    }

    // Maps that header read-only. Without it (no such file: another locking mode) every
    // rank is the database's.
    // The descriptor stays open until the last connection has closed: closing it would
    // release the locks SQLite holds on the file for every connection of this process.
    void mapLogHeader() {
        shmFd_ = ::open((path_ + "-shm").c_str(), O_RDONLY | O_CLOEXEC);
        if (shmFd_ < 0) return;
        struct stat st {};
        if (::fstat(shmFd_, &st) == 0 && st.st_size >= kLogHeaderBytes) {
            void* p = ::mmap(nullptr, kLogHeaderBytes, PROT_READ, MAP_SHARED, shmFd_, 0);
            if (p != MAP_FAILED) logShared_ = static_cast<const std::uint32_t*>(p);
        }
    }

    // The writer thread, idle: another program's commits show in the ranks soon.
    void refreshIndexIdle() {
        try {
            if (!writer_) openWriter();
            if (restartReady()) catchUpCheckpoint(*writer_);
            Transaction t(*writer_, false);
            refreshIndex(*writer_);
            t.commit();
        } catch (const StorageError&) {
            // Tried again at the next write or pause.
        }
        if (writer_ && writer_->spoilt()) writer_.reset();
    }

    static std::optional<std::uint32_t> bestScore(Connection& c, UserId player, unsigned level) {
        auto q = c.query(sql::kBestScore);
        q.bind(1, player).bind(2, level);
        if (!q.step()) return std::nullopt;
        return std::uint32_t(q.integer(0));
    }

    static bool playerExists(Connection& c, UserId player) {
        auto q = c.query(sql::kPlayerExists);
        q.bind(1, player);
        return q.step();
    }

    // The best score held afterwards (0: none). `before`: the one held now.
    std::uint32_t raise(Connection& c, UserId player, const LevelScore& s,
                        std::optional<std::uint32_t> before, std::int64_t achieved) {
        if (before && *before >= s.score) return *before;
        if (s.score == 0) return 0; // a zero is acknowledged, never ranked
        c.query(sql::kUpsertScoreSqlite)
            .bind(1, player)
            .bind(2, s.level)
            .bind(3, s.score)
            .bind(4, achieved)
            .run();
        raised_.push_back({player, s.level, s.score, achieved});
        for (const BucketDelta& d : bucketChanges(before, s.score))
            jobCounts_.push_back({s.level, d});
        return s.score;
    }

    // The running job's count changes join the transaction's (it succeeded).
    void keepJobCounts() {
        for (const auto& [level, d] : jobCounts_)
            counts_[{level, d.shift, d.bucket}] += d.delta;
        jobCounts_.clear();
    }

    // Before a commit: each count the transaction changed, written once.
    void writeCounts(Connection& c) {
        for (const auto& [key, delta] : counts_) {
            if (delta == 0) continue;
            c.query(sql::kAddToCount)
                .bind(1, std::get<0>(key))
                .bind(2, std::get<1>(key))
                .bind(3, std::get<2>(key))
                .bind(4, delta)
                .run();
        }
        counts_.clear();
    }

    static std::vector<LevelScore> scoresOf(Connection& c, UserId player) {
        auto q = c.query(sql::kScoresOf);
        q.bind(1, player);
        std::vector<LevelScore> out;
        while (q.step())
            out.push_back({unsigned(q.integer(0)), std::uint32_t(q.integer(1))});
        return out;
    }

    // Relies on the column order id, name, last name, score in both leaderboard queries.
    static std::vector<BoardEntry> entries(Query& q) {
        std::vector<BoardEntry> out;
        while (q.step())
            out.push_back({q.integer(0), q.text(1), q.text(2), std::uint32_t(q.integer(3))});
        return out;
    }

    // Every query passed here must select id, name, last name, e-mail, gender, locale and joined
    // in this order; a new profile column has to be added to each of them.
    static std::vector<Profile> profileRows(Query& q) {
        std::vector<Profile> out;
        while (q.step())
            out.push_back(
                {q.integer(0), q.text(1), q.text(2), q.text(3), q.text(4), q.text(5), q.integer(6) != 0});
        return out;
    }

    static std::optional<Profile> loadProfile(Connection& c, UserId id) {
        auto q = c.query(sql::kProfile);
        q.bind(1, id);
        auto rows = profileRows(q);
        if (rows.empty()) return std::nullopt;
        return rows.front();
    }

    std::string path_;
    WriteLimits limits_;
    LogLimits logLimits_;
    std::mutex poolMutex_;
    std::vector<std::unique_ptr<Connection>> idle_;
    std::mutex queueMutex_;
    std::condition_variable work_;
    std::vector<WriteJob*> queue_;
    std::unique_ptr<Connection> writer_; // the writer thread's
    // Ranks: the scores committed, as of the writer's last transaction (or pause).
    std::vector<LoggedRaise> raised_;     // by the running write
    std::vector<UserId> friendsReplaced_; // by the running write
    std::mutex friendsMutex_;
    std::unordered_map<UserId, std::shared_ptr<const std::vector<UserId>>> friendLists_;
    std::size_t friendIds_ = 0; // in friendLists_, at most kMaxFriendIds (32 MB)
    static constexpr std::size_t kMaxFriendIds = std::size_t(1) << 22;
    std::uint64_t friendsGeneration_ = 0; // one more with every change
    // Count changes: of the running write, and of the transaction's writes that succeeded
    // (by level, shift, bucket), written once each before the commit.
    std::vector<std::pair<unsigned, BucketDelta>> jobCounts_;
    std::map<std::tuple<unsigned, int, std::int64_t>, std::int64_t> counts_;
    std::shared_mutex indexMutex_;
    RankIndex index_;
    std::int64_t dataVersion_ = -1;      // the writer connection's, when the index was counted
    std::unique_ptr<Connection> holder_; // keeps the shared index file as it is mapped
    const std::uint32_t* logShared_ = nullptr;
    static constexpr int kLogHeaderBytes = 48;
    std::array<std::uint32_t, 3> seen_{}; // stamp() of the last commit the index holds
    std::atomic<bool> committing_{false}; // the writer commits and counts a batch
    static constexpr int kForeignCheckMs = 200;
    std::size_t running_ = 0; // writes taken into batches and not yet answered
    bool applying_ = false;   // the writer thread runs a batch, started then:
    std::chrono::steady_clock::time_point applyStarted_;
    std::deque<Batch> unsynced_;  // committed, waiting for the sync of the log
    std::uint64_t committed_ = 0; // batches committed so far
    bool writerDone_ = false;
    std::condition_variable syncWanted_;
    int logFd_ = -1;                               // the sync thread's
    int checkpointLogFd_ = -1;                     // the checkpoint thread's
    std::unique_ptr<RaiseLog> raiseLog_;           // nothing: another storage holds it
    std::atomic<std::uint64_t> committedCount_{0}; // committed_, for the checkpoint thread
    // Every commit up to this one is on disk in the database's log.
    std::atomic<std::uint64_t> walSynced_{0};
    // The newest commit with records in the raise log's current and previous round (sync thread).
    std::uint64_t roundUpTo_ = 0, previousRoundUpTo_ = 0;
    static constexpr int kLogSyncMs = 250;

    int shmFd_ = -1; // the shared index file's, held open (mapLogHeader)
    static constexpr std::size_t kMaxBatch = 256, kMaxUnsynced = 4;
    std::atomic<bool> stopping_{false}; // set under queueMutex_
    std::thread writerThread_, syncThread_;
    std::mutex checkpointMutex_;
    std::condition_variable checkpointWanted_;
    bool checkpointDue_ = false;
    bool restartWanted_ = false;   // the log has grown past logLimits_.restartPages
    bool checkpointsHeld_ = false; // the checkpoint thread waits for the writer's copy
    std::thread checkpointThread_;
};

} // namespace

std::unique_ptr<Storage> openSqlite(const std::string& path, WriteLimits limits, LogLimits log) {
    // The global memory statistics take a mutex on every allocation; nothing reads them.
    // (Only before SQLite starts: otherwise the call fails and changes nothing.)
    static std::once_flag once;
    std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
    // A new file is the owner's alone (the log and shared-memory files take its mode).
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
    return std::make_unique<SqliteStorage>(path, limits, log);
}

} // namespace flipnook::service
