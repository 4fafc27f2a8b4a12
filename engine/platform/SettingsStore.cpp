#include "engine/platform/SettingsStore.h"

#include "engine/base/Log.h"
#include "engine/platform/Files.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace engine {
namespace {

const char* kTag = "SettingsStore";

// Saturates instead of wrapping: a stored 5000000000 reads as INT_MAX.
int clampToInt(long long v) {
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

std::optional<int> intFromDouble(double d) {
    if (std::isnan(d)) return std::nullopt;
    if (d >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (d <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(std::trunc(d));
}

std::string_view skipSpaces(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r'))
        s.remove_prefix(1);
    return s;
}

// Reads the number at the start of the text and ignores what follows: " 12px" gives 12, "px" gives
// nothing.
std::optional<int> leadingInt(std::string_view s) {
    s = skipSpaces(s);
    // from_chars accepts a minus sign but no plus sign.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    long long v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (end == s.data()) return std::nullopt;
    // On overflow from_chars leaves v unchanged, so the sign in the text decides which limit is
    // returned.
    if (ec == std::errc::result_out_of_range) return (!s.empty() && s.front() == '-') ? INT_MIN : INT_MAX;
    return clampToInt(v);
}

// Locale-independent, unlike strtod.
std::optional<float> leadingFloat(std::string_view s) {
    s = skipSpaces(s);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    float v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (end == s.data()) return std::nullopt;
    // Unlike leadingInt, a number outside float's range counts as no number, and getFloat then
    // returns its default.
    if (ec == std::errc::result_out_of_range) return std::nullopt;
    return v;
}

// Narrowed to float first to get the shortest text that reads back as the same float: 0.1f, held
// as 0.10000000149..., prints as "0.1".
std::string floatText(double d) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, static_cast<float>(d));
    return ec == std::errc() ? std::string(buf, end) : std::string();
}

// Whether the file itself is at fault, so that moving it aside helps.
bool isDamage(int rc, const std::string& path) {
    // Extended codes hold the primary code in the low byte: SQLITE_CORRUPT_INDEX, 779, becomes 11,
    // SQLITE_CORRUPT. Without the mask the comparisons below would miss it.
    rc &= 0xff;
    if (rc == SQLITE_CANTOPEN) {
        // Only a thing in the way (a folder, a file we may not use); a missing folder or
        // a shortage of file handles is no fault of the file.
        struct stat st;
        if (::stat(path.c_str(), &st) != 0) return false;
        return !S_ISREG(st.st_mode) || ::access(path.c_str(), R_OK | W_OK) != 0;
    }
    // SQLITE_ERROR: a file of some other program whose tables do not fit.
    // SQLITE_READONLY: a header or a file that refuses every write, although it reads.
    return rc == SQLITE_CORRUPT || rc == SQLITE_NOTADB || rc == SQLITE_ERROR || rc == SQLITE_IOERR ||
           rc == SQLITE_READONLY;
}

// Compared character for character with the SQL text SQLite keeps for the table. SQLite drops IF
// NOT EXISTS from that text, so the rest of the statement in tryOpen must match this one exactly,
// or hasOurSchemaOnly refuses the store's own files.
constexpr const char* kCreateTable = "CREATE TABLE settings(key TEXT PRIMARY KEY NOT NULL, value)";
constexpr const char* kProbeKey = "\x01probe";

// A stored value as SQLite typed it.
struct StoredValue {
    // Selects which of the fields below is meaningful; the others keep their defaults. SQLITE_NULL
    // means no usable value.
    int type = SQLITE_NULL;
    long long i = 0;
    double d = 0;
    std::string text;
};

using Values = std::unordered_map<std::string, StoredValue>;

std::string columnText(sqlite3_stmt* q, int col) {
    const unsigned char* t = sqlite3_column_text(q, col);
    return t ? std::string(reinterpret_cast<const char*>(t),
                           static_cast<std::size_t>(sqlite3_column_bytes(q, col)))
             : std::string();
}

StoredValue columnValue(sqlite3_stmt* q, int col) {
    StoredValue v;
    v.type = sqlite3_column_type(q, col);
    switch (v.type) {
    case SQLITE_INTEGER:
        v.i = sqlite3_column_int64(q, col);
        break;
    case SQLITE_FLOAT:
        v.d = sqlite3_column_double(q, col);
        break;
    case SQLITE_TEXT:
        v.text = columnText(q, col);
        break;
    default:
        v.type = SQLITE_NULL;
        break; // read as absent by every getter
    }
    return v;
}

// Only the one table (and the index of its key) as this store creates it.
bool hasOurSchemaOnly(sqlite3* db) {
    sqlite3_stmt* q = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT type, name, sql FROM sqlite_master", -1, &q, nullptr) != SQLITE_OK)
        return false;
    bool ours = true, table = false;
    int rc;
    while ((rc = sqlite3_step(q)) == SQLITE_ROW) {
        const std::string type = columnText(q, 0), name = columnText(q, 1), sql = columnText(q, 2);
        if (type == "table" && name == "settings" && sql == kCreateTable)
            table = true;
        else if (!(type == "index" && name == "sqlite_autoindex_settings_1" && sql.empty()))
            ours = false;
    }
    sqlite3_finalize(q);
    return rc == SQLITE_DONE && ours && table;
}

// What a damaged file still gave up.
struct Salvage {
    bool tableRead = false; // false: not a store of ours, or its table cannot be reached
    Values values;
    int unreadable = 0;    // stretches of the table that could not be read
    long long lost = 0;    // rows its key index lists that could not be read
    bool lostExact = true; // false when the index could not be read to its end either
};

// The first rowid after `failed` from which the table reads again: the step doubles
// until a read succeeds, then halves back to the first that does. A page that cannot be
// read fails every seek into its own range of rowids, and only those.
template <class Readable> std::optional<long long> nextReadable(long long failed, Readable&& readable) {
    using U = unsigned long long;
    auto plus = [](long long a, U d) {
        const U room = U(LLONG_MAX) - U(a);
        return d >= room ? LLONG_MAX : static_cast<long long>(U(a) + d);
    };
    long long good = LLONG_MAX;
    for (U step = 1;; step *= 2) {
        const long long probe = plus(failed, step);
        if (readable(probe)) {
            good = probe;
            break;
        }
        if (probe == LLONG_MAX) return std::nullopt;
        failed = probe;
    }
    while (U(good) - U(failed) > 1) {
        const long long mid = static_cast<long long>(U(failed) + (U(good) - U(failed)) / 2);
        (readable(mid) ? good : failed) = mid;
    }
    return good;
}

// Counts the rows that the key index lists and the table could not give.
void countLost(sqlite3* src, const std::unordered_set<long long>& read, Salvage& out) {
    sqlite3_stmt* q = nullptr;
    if (sqlite3_prepare_v2(src,
                           "SELECT rowid FROM settings INDEXED BY sqlite_autoindex_settings_1 ORDER BY key",
                           -1, &q, nullptr) != SQLITE_OK) {
        out.lostExact = false;
        return;
    }
    int rc;
    while ((rc = sqlite3_step(q)) == SQLITE_ROW)
        if (!read.count(sqlite3_column_int64(q, 0))) ++out.lost;
    out.lostExact = rc == SQLITE_DONE;
    sqlite3_finalize(q);
}

// Every row that the table of a damaged file still gives, read from the table itself in
// rowid order and never through its index, which may be the damaged part. A stretch that
// cannot be read is stepped over: its rows are lost, the ones after it are not. The file
// is opened read-only and left as it was.
Salvage salvageRows(const std::string& path) {
    Salvage out;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return out;
    sqlite3* src = nullptr;
    sqlite3_stmt* q = nullptr;
    if (sqlite3_open_v2(path.c_str(), &src, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) !=
            SQLITE_OK ||
        sqlite3_exec(src, "PRAGMA cell_size_check=ON", nullptr, nullptr, nullptr) != SQLITE_OK ||
        !hasOurSchemaOnly(src) ||
        sqlite3_prepare_v2(src, "SELECT rowid, key, value FROM settings NOT INDEXED WHERE rowid >= ?1", -1,
                           &q, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(src);
        return out;
    }
    out.tableRead = true;
    std::unordered_set<long long> read;
    auto readable = [&](long long from) {
        sqlite3_reset(q);
        sqlite3_bind_int64(q, 1, from);
        const int rc = sqlite3_step(q);
        return rc == SQLITE_ROW || rc == SQLITE_DONE;
    };
    // A table in pieces stops after this many stretches; a store has a few pages.
    constexpr int kMaxUnreadable = 1000;
    long long from = LLONG_MIN;
    for (bool end = false; !end;) {
        sqlite3_reset(q);
        sqlite3_bind_int64(q, 1, from);
        int rc;
        while ((rc = sqlite3_step(q)) == SQLITE_ROW) {
            const long long rowid = sqlite3_column_int64(q, 0);
            read.insert(rowid);
            // In rowid order: a later row of a key is its later write.
            if (sqlite3_column_type(q, 1) != SQLITE_NULL) out.values[columnText(q, 1)] = columnValue(q, 2);
            if (rowid == LLONG_MAX) break;
            if (rowid >= from) from = rowid + 1;
        }
        if (rc != SQLITE_ROW && rc != SQLITE_DONE && ++out.unreadable < kMaxUnreadable) {
            const std::optional<long long> next = nextReadable(from, readable);
            end = !next;
            if (next) from = *next;
        } else {
            end = true;
        }
    }
    sqlite3_finalize(q);
    out.values.erase(kProbeKey);
    if (out.unreadable > 0) countLost(src, read, out);
    sqlite3_close_v2(src);
    return out;
}

// What a salvage kept and lost, for the log: counts only, never a key or a value.
std::string describe(const Salvage& s) {
    if (!s.tableRead || (s.values.empty() && s.unreadable == 0)) return "starting empty";
    std::string text = std::to_string(s.values.size()) + " values carried over, ";
    if (s.unreadable == 0) return text + "none lost";
    if (s.lostExact)
        text += std::to_string(s.lost) + " lost";
    else
        text += s.lost > 0 ? "at least " + std::to_string(s.lost) + " lost" : "some lost";
    return text + " (" + std::to_string(s.unreadable) + (s.unreadable == 1 ? " part" : " parts") +
           " of the table unreadable)";
}

// Makes the renames of a folder durable.
void syncFolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

void removeWithJournals(const std::string& file) {
    ::unlink(file.c_str());
    for (const char* suffix : {"-journal", "-wal", "-shm"})
        ::unlink((file + suffix).c_str());
}

} // namespace

struct SettingsStore::Impl {
    std::string path;
    std::mutex mutex;
    sqlite3* db = nullptr;
    bool persistent = false;
    bool inTransaction = false;
    bool loggedFailure = false;
    // Written since the last flush that made them durable (nullopt: removed). A failed
    // flush keeps them here and writes them again at the next one.
    std::unordered_map<std::string, std::optional<StoredValue>> pending;
    bool writeFailed = false;
    sqlite3_stmt* upsertStmt = nullptr;
    sqlite3_stmt* deleteStmt = nullptr;
    // Every value, loaded at open and kept in step with each write: reads never wait
    // for the file.
    Values values;

    ~Impl() { close(); }

    void finalizeStatements() {
        sqlite3_finalize(upsertStmt);
        sqlite3_finalize(deleteStmt);
        upsertStmt = deleteStmt = nullptr;
    }

    void close() {
        if (!db) return;
        if (inTransaction || !pending.empty()) flushLocked();
        closeDb();
    }

    void closeDb() {
        finalizeStatements();
        sqlite3_close_v2(db);
        db = nullptr;
    }

    int exec(const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

    int loadAll() {
        sqlite3_stmt* all = nullptr;
        int rc = sqlite3_prepare_v2(db, "SELECT key, value FROM settings", -1, &all, nullptr);
        if (rc != SQLITE_OK) return rc;
        values.clear();
        while ((rc = sqlite3_step(all)) == SQLITE_ROW)
            if (sqlite3_column_type(all, 0) != SQLITE_NULL) values[columnText(all, 0)] = columnValue(all, 1);
        sqlite3_finalize(all);
        return rc == SQLITE_DONE ? SQLITE_OK : rc;
    }

    // Opens `file`, checks it fully and loads it; on failure leaves db closed and
    // returns the code.
    int tryOpen(const char* file, std::string& why) {
        int rc = sqlite3_open_v2(file, &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                 nullptr);
        auto fail = [&](int code) {
            why = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
            finalizeStatements();
            sqlite3_close_v2(db);
            db = nullptr;
            values.clear();
            return code == SQLITE_OK ? SQLITE_ERROR : code;
        };
        if (rc != SQLITE_OK) return fail(rc);
        sqlite3_extended_result_codes(db, 1);
        sqlite3_busy_timeout(db, 2000);
        // The full check: the quick one passes a file whose index no longer matches its
        // table, and every later write to such a file fails.
        sqlite3_stmt* check = nullptr;
        rc = sqlite3_prepare_v2(db, "PRAGMA integrity_check(1)", -1, &check, nullptr);
        if (rc != SQLITE_OK) return fail(rc);
        rc = sqlite3_step(check);
        bool ok = rc == SQLITE_ROW &&
                  std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(check, 0))) == "ok";
        std::string problem =
            rc == SQLITE_ROW && !ok ? reinterpret_cast<const char*>(sqlite3_column_text(check, 0)) : "";
        sqlite3_finalize(check);
        if (!ok) {
            rc = fail(rc == SQLITE_ROW ? SQLITE_CORRUPT : rc);
            if (!problem.empty()) why = problem;
            for (char& ch : why) // one log line
                if (ch == '\n') ch = ' ';
            return rc;
        }
        if ((rc = exec("CREATE TABLE IF NOT EXISTS settings(key TEXT PRIMARY KEY NOT NULL, value)")) !=
            SQLITE_OK)
            return fail(rc);
        if (!hasOurSchemaOnly(db)) {
            rc = fail(SQLITE_ERROR);
            why = "tables of another program";
            return rc;
        }
        if ((rc = sqlite3_prepare_v3(db, "INSERT OR REPLACE INTO settings(key, value) VALUES(?1, ?2)", -1,
                                     SQLITE_PREPARE_PERSISTENT, &upsertStmt, nullptr)) != SQLITE_OK ||
            (rc = sqlite3_prepare_v3(db, "DELETE FROM settings WHERE key=?1", -1, SQLITE_PREPARE_PERSISTENT,
                                     &deleteStmt, nullptr)) != SQLITE_OK)
            return fail(rc);
        if ((rc = loadAll()) != SQLITE_OK) return fail(rc);
        // Only now that the file is known to be ours may its header change. With a
        // write-ahead log a flush is one append and one sync; what a killed process left
        // in the log was recovered (or dropped, if never committed) by the reads above,
        // and closing folds the log back into the one file. A file we may only read
        // keeps its mode: its values are loaded already.
        exec("PRAGMA journal_mode=WAL");
        if ((rc = exec("PRAGMA synchronous=FULL")) != SQLITE_OK) return fail(rc);
        // A file can read well and refuse every write (a read-only header, a file we may
        // not write): found now, not at the first best score.
        if ((rc = probeWrite()) != SQLITE_OK) return fail(rc);
        return SQLITE_OK;
    }

    // Inserts a row inside a savepoint and undoes it, so a file that refuses writes shows up
    // without any setting changing. Needs upsertStmt prepared, and must run with no setter
    // transaction open.
    int probeWrite() {
        int rc = exec("SAVEPOINT probe");
        if (rc != SQLITE_OK) return rc;
        sqlite3_reset(upsertStmt);
        sqlite3_bind_text(upsertStmt, 1, kProbeKey, -1, SQLITE_STATIC);
        sqlite3_bind_int(upsertStmt, 2, 0);
        rc = sqlite3_step(upsertStmt);
        sqlite3_reset(upsertStmt);
        sqlite3_clear_bindings(upsertStmt);
        // ROLLBACK TO undoes the row but leaves the savepoint open; RELEASE then ends it, and with
        // it the transaction it started. The result of the insert is the one reported.
        exec("ROLLBACK TO probe");
        exec("RELEASE probe");
        return rc == SQLITE_DONE ? SQLITE_OK : rc;
    }

    // Sets the file and its journals aside so that nothing of it is applied to the fresh
    // database put in its place. The file itself gets a second name and stays where it is
    // until rebuild() replaces it; where a folder takes no links it moves at once.
    bool moveAside(std::string& movedTo) {
        char stamp[32];
        std::time_t now = std::time(nullptr);
        std::tm tm{};
        gmtime_r(&now, &tm);
        std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
        std::string base = path + ".damaged-" + stamp;
        movedTo = base;
        for (int n = 1; std::FILE* f = std::fopen(movedTo.c_str(), "rb"); ++n) {
            std::fclose(f);
            movedTo = base + "-" + std::to_string(n);
        }
        if (::link(path.c_str(), movedTo.c_str()) != 0 && std::rename(path.c_str(), movedTo.c_str()) != 0 &&
            errno != ENOENT)
            return false;
        for (const char* suffix : {"-journal", "-wal", "-shm"})
            std::rename((path + suffix).c_str(), (movedTo + suffix).c_str());
        return true;
    }

    // Replaces the damaged file with a fresh one holding `rows` and opens that. The fresh
    // file is written and synced beside the damaged one and takes its place in one
    // rename, so a process killed at any moment finds either the damaged file (and
    // repairs it again) or the whole fresh one. On failure db is closed.
    bool rebuild(const Values& rows, std::string& movedTo, std::string& why) {
        const std::string fresh = path + ".rebuilding";
        removeWithJournals(fresh); // what a killed repair left
        if (tryOpen(fresh.c_str(), why) != SQLITE_OK) return false;
        bool ok = rows.empty() || writeAll(rows);
        // One file with no log beside it, so that the rename moves all of it.
        ok = ok && journalModeDelete();
        if (!ok) why = sqlite3_errmsg(db);
        closeDb();
        if (ok && !moveAside(movedTo)) {
            why = std::string("setting it aside: ") + std::strerror(errno);
            ok = false;
        }
        if (ok && std::rename(fresh.c_str(), path.c_str()) != 0) {
            why = std::string("replacing it: ") + std::strerror(errno);
            ok = false;
        }
        if (!ok) {
            removeWithJournals(fresh);
            return false;
        }
        syncFolderOf(path);
        return tryOpen(path.c_str(), why) == SQLITE_OK;
    }

    bool journalModeDelete() {
        sqlite3_stmt* q = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA journal_mode=DELETE", -1, &q, nullptr) != SQLITE_OK) return false;
        const bool ok = sqlite3_step(q) == SQLITE_ROW && columnText(q, 0) == "delete";
        sqlite3_finalize(q);
        return ok;
    }

    void open() {
        std::string why;
        int rc = tryOpen(path.c_str(), why);
        if (rc == SQLITE_OK) {
            persistent = true;
            return;
        }
        std::string movedTo, whyAgain;
        if (isDamage(rc, path)) {
            // Before the file goes aside, the rows it still holds go into the fresh one.
            Salvage saved = salvageRows(path);
            if (rebuild(saved.values, movedTo, whyAgain)) {
                logPrint(LogPriority::Error, kTag, "settings file %s is unusable (%s): moved to %s, %s",
                         path.c_str(), why.c_str(), movedTo.c_str(), describe(saved).c_str());
                persistent = true;
                return;
            }
            values = std::move(saved.values); // this session still has them
        }
        logPrint(LogPriority::Error, kTag,
                 "settings file %s is unusable (%s): keeping settings in memory only", path.c_str(),
                 (whyAgain.empty() ? why : whyAgain).c_str());
        persistent = false;
    }

    void logFailure(const char* what, int rc) {
        // The flag is never reset, so one store logs its first failure and stays quiet about later
        // ones, even if each setter call fails.
        if (loggedFailure) return;
        loggedFailure = true;
        logPrint(LogPriority::Error, kTag, "%s failed on %s: %s", what, path.c_str(),
                 db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    }

    bool begin() {
        if (inTransaction) return true;
        // IMMEDIATE takes the write lock at once, so a lock held elsewhere shows up here and not
        // halfway through the writes. The lock is then held until the transaction ends.
        int rc = exec("BEGIN IMMEDIATE");
        if (rc != SQLITE_OK) {
            logFailure("starting a write", rc);
            return false;
        }
        inTransaction = true;
        return true;
    }

    bool commit() {
        // With no transaction open there is nothing to make durable, so a flush without changes
        // succeeds.
        if (!inTransaction) return true;
        int rc = exec("COMMIT");
        if (rc == SQLITE_OK) {
            inTransaction = false;
            return true;
        }
        // A failed COMMIT may have rolled the transaction back already.
        inTransaction = sqlite3_get_autocommit(db) == 0;
        logFailure("flush", rc);
        return false;
    }

    // Runs body with the lock held and passes null for an absent key or a NULL value, so the
    // getters' default case sees text alone. The pointer is valid only inside body, and body must
    // not call back into the store, as the mutex is not recursive.
    template <class F> auto withValue(const std::string& key, F&& body) -> decltype(body(nullptr)) {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = values.find(key);
        return body(it == values.end() || it->second.type == SQLITE_NULL ? nullptr : &it->second);
    }

    // Memory takes the new value whether or not SQLite did; a failure just sets writeFailed, and
    // the caller learns of it from the next flush.
    void write(const std::string& key, StoredValue v) {
        std::lock_guard<std::mutex> lock(mutex);
        if (db && begin()) {
            if (!stepUpsert(key, v)) {
                writeFailed = true;
                logFailure("writing", sqlite3_errcode(db));
            }
        } else if (db) {
            writeFailed = true;
        }
        // NaN is stored by SQLite as NULL; keep memory and file telling the same story.
        if (v.type == SQLITE_FLOAT && std::isnan(v.d)) v.type = SQLITE_NULL;
        // A later write to the same key replaces the earlier entry, so a replay sends the final
        // value once.
        if (db) pending[key] = v;
        values[key] = std::move(v);
    }

    // SQLITE_STATIC makes SQLite use the caller's bytes without copying them. They must therefore
    // live until the step is done, and the bindings are cleared before returning.
    bool stepUpsert(const std::string& key, const StoredValue& v) {
        sqlite3_reset(upsertStmt);
        sqlite3_bind_text(upsertStmt, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
        switch (v.type) {
        case SQLITE_INTEGER:
            sqlite3_bind_int64(upsertStmt, 2, v.i);
            break;
        case SQLITE_FLOAT:
            sqlite3_bind_double(upsertStmt, 2, v.d);
            break;
        case SQLITE_NULL:
            sqlite3_bind_null(upsertStmt, 2);
            break;
        default:
            sqlite3_bind_text(upsertStmt, 2, v.text.data(), static_cast<int>(v.text.size()), SQLITE_STATIC);
            break;
        }
        const int rc = sqlite3_step(upsertStmt);
        // Reset right after the step, so the statement is not left active when the transaction is
        // committed or rolled back.
        sqlite3_reset(upsertStmt);
        sqlite3_clear_bindings(upsertStmt);
        return rc == SQLITE_DONE;
    }

    bool stepDelete(const std::string& key) {
        sqlite3_reset(deleteStmt);
        sqlite3_bind_text(deleteStmt, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
        const int rc = sqlite3_step(deleteStmt);
        sqlite3_reset(deleteStmt);
        sqlite3_clear_bindings(deleteStmt);
        return rc == SQLITE_DONE;
    }

    void rollback() {
        // After some errors SQLite has already ended the transaction, and a ROLLBACK would then
        // fail. Its autocommit state is asked because inTransaction may be out of date.
        if (sqlite3_get_autocommit(db) == 0) exec("ROLLBACK");
        inTransaction = false;
    }

    // Writes `entries` in one fresh transaction and commits it.
    template <class Entries> bool writeAll(const Entries& entries) {
        // Drops the partial transaction first; what it held is still in the entries being written.
        rollback();
        if (!begin()) return false;
        for (const auto& [key, value] : entries) {
            const bool ok = valueOf(value) ? stepUpsert(key, *valueOf(value)) : stepDelete(key);
            if (!ok) {
                logFailure("writing", sqlite3_errcode(db));
                rollback();
                return false;
            }
        }
        if (commit()) return true;
        rollback();
        return false;
    }
    static const StoredValue* valueOf(const std::optional<StoredValue>& v) { return v ? &*v : nullptr; }
    static const StoredValue* valueOf(const StoredValue& v) { return &v; }

    // Expects the mutex to be held, or no other user left as in close. The usual path is a plain
    // commit; the replay below runs only if that is not enough. True means the changes are in the
    // file.
    bool flushLocked() {
        if (!db) return false;
        if (!writeFailed && commit()) {
            pending.clear();
            return persistent;
        }
        // Some write of this transaction did not reach the file, or the commit failed:
        // everything since the last durable flush goes again in a transaction of its own.
        if (writeAll(pending)) {
            pending.clear();
            writeFailed = false;
            return persistent;
        }
        // A file that went bad while open is moved aside and rebuilt from memory.
        const int rc = sqlite3_extended_errcode(db);
        if (isDamage(rc, path) && rebuildFromMemory(sqlite3_errmsg(db))) return persistent;
        writeFailed = true;
        return false;
    }

    bool rebuildFromMemory(const std::string& why) {
        Values kept = values;
        rollback();
        closeDb();
        std::string movedTo, whyAgain;
        if (!rebuild(kept, movedTo, whyAgain)) {
            values = std::move(kept);
            logPrint(LogPriority::Error, kTag,
                     "settings file %s became unusable (%s): keeping settings in memory only", path.c_str(),
                     why.c_str());
            persistent = false;
            return false;
        }
        logPrint(LogPriority::Error, kTag, "settings file %s became unusable (%s): moved to %s, values kept",
                 path.c_str(), why.c_str(), movedTo.c_str());
        pending.clear();
        writeFailed = false;
        return true;
    }

    void erase(const std::string& key) {
        std::lock_guard<std::mutex> lock(mutex);
        if (db && begin()) {
            if (!stepDelete(key)) {
                writeFailed = true;
                logFailure("removing", sqlite3_errcode(db));
            }
        } else if (db) {
            writeFailed = true;
        }
        // The empty entry records the removal; without it a replay would leave the old row in the
        // file, and the value would return at the next start.
        if (db) pending[key] = std::nullopt;
        values.erase(key);
    }
};

namespace {
std::mutex g_instanceMutex;
std::unique_ptr<SettingsStore> g_instance;
} // namespace

// Opens the store on first use, under the lock so that two threads cannot both create it. The file
// name is appended to the writable path without a separator. The reference is valid until
// resetInstance.
SettingsStore& SettingsStore::instance() {
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    if (!g_instance)
        g_instance = std::make_unique<SettingsStore>(Files::instance().getWritablePath() + "settings.sqlite");
    return *g_instance;
}

// Destroying the store flushes and closes its file, and the next instance() opens it anew.
// References obtained earlier dangle from here on.
void SettingsStore::resetInstance() {
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    g_instance.reset();
}

// Reports no failure: if the file cannot be used, the store still works, and isPersistent tells
// the difference.
SettingsStore::SettingsStore(const std::string& dbPath) : impl_(std::make_unique<Impl>()) {
    impl_->path = dbPath;
    impl_->open();
}

// Defined where Impl is a complete type, as unique_ptr needs in order to delete it; ~Impl then
// flushes and closes.
SettingsStore::~SettingsStore() = default;

const std::string& SettingsStore::path() const {
    return impl_->path;
}
bool SettingsStore::isPersistent() const {
    return impl_->persistent;
}

// Any nonzero number is true, even 0.5, which getInt would read as 0. Text must be exactly "true"
// or "false" or start with a number: "2x" is true, "yes" gives the default.
bool SettingsStore::getBool(const std::string& key, bool defaultValue) {
    return impl_->withValue(key, [&](const StoredValue* v) -> bool {
        if (!v) return defaultValue;
        switch (v->type) {
        case SQLITE_INTEGER:
            return v->i != 0;
        case SQLITE_FLOAT:
            return v->d != 0;
        default: {
            if (v->text == "true") return true;
            if (v->text == "false") return false;
            std::optional<int> n = leadingInt(v->text);
            return n ? *n != 0 : defaultValue;
        }
        }
    });
}

// Text is read up to the first character that does not fit an integer, so "3.9" gives 3 and "abc"
// the default.
int SettingsStore::getInt(const std::string& key, int defaultValue) {
    return impl_->withValue(key, [&](const StoredValue* v) -> int {
        if (!v) return defaultValue;
        switch (v->type) {
        case SQLITE_INTEGER:
            return clampToInt(v->i);
        case SQLITE_FLOAT:
            return intFromDouble(v->d).value_or(defaultValue);
        default:
            return leadingInt(v->text).value_or(defaultValue);
        }
    });
}

// Large integers are rounded to float precision: 16777217 reads as 16777216.
float SettingsStore::getFloat(const std::string& key, float defaultValue) {
    return impl_->withValue(key, [&](const StoredValue* v) -> float {
        if (!v) return defaultValue;
        switch (v->type) {
        case SQLITE_INTEGER:
            return static_cast<float>(v->i);
        case SQLITE_FLOAT:
            return static_cast<float>(v->d);
        default:
            return leadingFloat(v->text).value_or(defaultValue);
        }
    });
}

// Numbers come back as text, so a value stored by setBool(true) reads as "1", not "true".
std::string SettingsStore::getString(const std::string& key, const std::string& defaultValue) {
    return impl_->withValue(key, [&](const StoredValue* v) -> std::string {
        if (!v) return defaultValue;
        switch (v->type) {
        case SQLITE_INTEGER:
            return std::to_string(v->i);
        case SQLITE_FLOAT:
            return floatText(v->d);
        default:
            return v->text;
        }
    });
}

// Looks for the key alone, so an entry whose value is NULL counts as present although the getters
// return their default for it.
bool SettingsStore::hasKey(const std::string& key) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->values.count(key) > 0;
}

// Stored as the integer 1 or 0, so getInt reads the same entry without parsing.
void SettingsStore::setBool(const std::string& key, bool value) {
    StoredValue v;
    v.type = SQLITE_INTEGER;
    v.i = value ? 1 : 0;
    impl_->write(key, std::move(v));
}

void SettingsStore::setInt(const std::string& key, int value) {
    StoredValue v;
    v.type = SQLITE_INTEGER;
    v.i = value;
    impl_->write(key, std::move(v));
}

// Widening to double is exact, so getFloat returns the very float that was stored; NaN ends up as
// NULL.
void SettingsStore::setFloat(const std::string& key, float value) {
    StoredValue v;
    v.type = SQLITE_FLOAT;
    v.d = static_cast<double>(value);
    impl_->write(key, std::move(v));
}

void SettingsStore::setString(const std::string& key, const std::string& value) {
    StoredValue v;
    v.type = SQLITE_TEXT;
    v.text = value;
    impl_->write(key, std::move(v));
}

// Removing an absent key is no error: the DELETE matches no row and still completes.
void SettingsStore::remove(const std::string& key) {
    impl_->erase(key);
}

// Setters alone make nothing durable; a change survives a killed process only once this has
// returned true.
bool SettingsStore::flush() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->flushLocked();
}

} // namespace engine
