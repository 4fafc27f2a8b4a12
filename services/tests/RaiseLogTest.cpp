// The SQLite back end's raise log and its gathering of log writes: what a crash leaves
// must come back whole, and nothing a commit wrote may be missing when another
// connection reads it.
#include "RaiseLog.h"
#include "ServiceKit.h"
#include "WalWriteVfs.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

using namespace flipnook::service;

namespace {

LoggedRaise raise(UserId player, unsigned level, std::uint32_t score) {
    return LoggedRaise{player, level, score, 1700000000000000 + std::int64_t(player)};
}

std::vector<std::string> described(const std::vector<LoggedRaise>& raises) {
    std::vector<std::string> out;
    for (const LoggedRaise& r : raises)
        out.push_back(std::to_string(r.player) + "@" + std::to_string(r.level) + "=" +
                      std::to_string(r.score) + "/" + std::to_string(r.achievedMicros - 1700000000000000));
    std::sort(out.begin(), out.end());
    return out;
}

TEST(RaiseLog, ACrashLeavesTheLastTwoRoundsToApplyAgain) {
    servicetest::TempDir dir;
    const std::string path = dir.path() + "raises";
    {
        auto log = RaiseLog::open(path, 8); // four records a round
        ASSERT_TRUE(log);
        EXPECT_TRUE(log->found().empty());
        ASSERT_TRUE(log->append({raise(1, 183, 10), raise(2, 183, 20), raise(3, 122, 30)}));
        log->startRound(); // the other half
        ASSERT_TRUE(log->append({raise(4, 183, 40), raise(4, 183, 45)}));
        EXPECT_FALSE(log->append({raise(5, 1, 1), raise(5, 2, 1), raise(5, 3, 1)}))
            << "more than the half holds";
        log->startRound(); // the first half again, over the oldest round
        ASSERT_TRUE(log->append({raise(6, 183, 60)}));
        log->sync();
        // No close: as a crash leaves it.
    }
    auto again = RaiseLog::open(path, 8);
    ASSERT_TRUE(again);
    // The third round wrote over the first's first record; the first's other two are older
    // than the last two rounds and already in the database's own log.
    EXPECT_EQ((std::vector<std::string>{"4@183=45/4", "6@183=60/6"}), described(again->found()));
}

TEST(RaiseLog, TornRecordsAreSkippedACleanStopLeavesNothingAndOneProcessHoldsIt) {
    servicetest::TempDir dir;
    const std::string path = dir.path() + "raises";
    {
        auto log = RaiseLog::open(path, 16);
        ASSERT_TRUE(log->append({raise(1, 183, 10), raise(2, 183, 20), raise(3, 183, 30)}));
        log->sync();
        EXPECT_FALSE(RaiseLog::open(path, 16)) << "a second writer of the same file";
    }
    // A record half written: one byte of the second changed (in whichever half the round
    // took).
    const int fd = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    const unsigned char junk = 0x5a;
    for (std::size_t slot : {1, 9})
        ASSERT_EQ(1, ::pwrite(fd, &junk, 1, off_t(slot * RaiseLog::kRecordBytes + 17)));
    ::close(fd);
    {
        auto log = RaiseLog::open(path, 16);
        EXPECT_EQ((std::vector<std::string>{"1@183=10/1", "3@183=30/3"}), described(log->found()));
        ASSERT_TRUE(log->append({raise(7, 183, 70)}));
        log->close();
    }
    EXPECT_TRUE(RaiseLog::open(path, 16)->found().empty());
    EXPECT_EQ(16u * RaiseLog::kRecordBytes, std::filesystem::file_size(path)) << "made once at full size";
}

// Raises answered but missing from the database's log (the machine died before that log
// reached the disk) come back from the raise log at the next start, with their times.
TEST(RaiseLog, AnsweredRaisesSurviveTheLossOfTheDatabaseLog) {
    servicetest::TempDir dir, disk;
    const std::string path = dir.path() + "service.sqlite";
    const std::string copy = disk.path() + "service.sqlite";
    auto s = openSqlite(path);
    for (UserId id = 1; id <= 3; ++id) {
        Player p;
        p.id = id;
        p.name = "P" + std::to_string(id);
        p.platform = "Android";
        s->saveUser(p, std::nullopt);
    }
    s->saveScores(1, {{183, 300}});
    // What the disk holds of the database: the players and the first score, nothing later.
    // (Two raises after it at most: a third could start a round over the first's records,
    // which the database's log then holds on the real disk but not in this copy.)
    for (const char* suffix : {"", "-wal"})
        std::filesystem::copy_file(path + suffix, copy + suffix);
    EXPECT_EQ(700u, *s->saveScore(2, {183, 700}));
    s->saveScores(3, {{183, 600}, {122, 40}});
    EXPECT_EQ(700u, *s->saveScore(2, {183, 650})) << "lower: changes nothing";
    EXPECT_FALSE(s->saveScore(9, {183, 900})) << "unknown player";
    std::filesystem::copy_file(path + "-raises", copy + "-raises");
    const auto before = s->leaderboard(183, 10);

    auto recovered = openSqlite(copy);
    EXPECT_EQ(1u, recovered->rank(2, 183).rank);
    EXPECT_EQ(700u, recovered->rank(2, 183).score);
    EXPECT_EQ(2u, recovered->rank(3, 183).rank);
    EXPECT_EQ(3u, recovered->rank(1, 183).rank);
    EXPECT_EQ(300u, recovered->rank(1, 183).score);
    EXPECT_EQ(40u, recovered->rank(3, 122).score);
    EXPECT_EQ(0u, recovered->rank(9, 183).rank);
    const auto after = recovered->leaderboard(183, 10);
    ASSERT_EQ(before.size(), after.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(before[i].id, after[i].id);
        EXPECT_EQ(before[i].score, after[i].score);
    }
    // Another start applies them again and changes nothing.
    recovered.reset();
    recovered = openSqlite(copy);
    EXPECT_EQ(1u, recovered->rank(2, 183).rank);
    EXPECT_EQ(3u, recovered->rank(1, 183).rank);
}

std::string blob(std::mt19937& rng, std::size_t n) {
    std::string out(n, '\0');
    for (char& c : out)
        c = char('a' + rng() % 26);
    return out;
}

sqlite3* openWith(const std::string& path, const char* vfs) {
    sqlite3* db = nullptr;
    EXPECT_EQ(SQLITE_OK, sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, vfs));
    return db;
}

void exec(sqlite3* db, const std::string& sql) {
    char* err = nullptr;
    EXPECT_EQ(SQLITE_OK, sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err))
        << sql << ": " << (err ? err : "");
    sqlite3_free(err);
}

std::string answer(sqlite3* db, const char* sql) {
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(SQLITE_OK, sqlite3_prepare_v2(db, sql, -1, &st, nullptr)) << sqlite3_errmsg(db);
    std::string out;
    if (sqlite3_step(st) == SQLITE_ROW) out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    return out;
}

// Commits small and large (beyond one system call, beyond what is held at most, and with
// pages written out before the commit and again after), each read at once by a connection
// of the system's own layer.
TEST(WalWriteVfs, EveryCommitIsWholeForAnotherConnectionAtOnce) {
    servicetest::TempDir dir;
    const std::string path = dir.path() + "log.sqlite";
    sqlite3* writer = openWith(path, walWriteVfs());
    exec(writer, "PRAGMA journal_mode=WAL");
    exec(writer, "PRAGMA synchronous=NORMAL");
    exec(writer, "PRAGMA cache_size=20"); // large transactions spill pages before their commit
    exec(writer, "CREATE TABLE t(k INTEGER PRIMARY KEY, v TEXT)");
    sqlite3* reader = openWith(path, nullptr);
    std::mt19937 rng(7);
    std::size_t rows = 0, bytes = 0;
    const std::size_t sizes[] = {10, 3000, 200000, 6000000, 50, 140000};
    for (int round = 0; round < 30; ++round) {
        const std::size_t total = sizes[std::size_t(round) % std::size(sizes)];
        exec(writer, "BEGIN");
        for (std::size_t done = 0; done < total;) {
            const std::size_t n = std::min<std::size_t>(total - done, 1 + rng() % 9000);
            exec(writer, "INSERT INTO t(v) VALUES('" + blob(rng, n) + "')");
            ++rows;
            done += n;
            bytes += n;
        }
        // A row written in this transaction grows again: its pages change after they went out.
        exec(writer, "UPDATE t SET v = v || 'zz' WHERE k = " + std::to_string(rows));
        bytes += 2;
        exec(writer, "COMMIT");
        ASSERT_EQ(std::to_string(rows) + " " + std::to_string(bytes),
                  answer(reader, "SELECT count(*) || ' ' || sum(length(v)) FROM t"))
            << "after commit " << round;
    }
    EXPECT_EQ("ok", answer(reader, "PRAGMA integrity_check"));
    sqlite3_close(reader);
    sqlite3_close(writer);
    sqlite3* plain = openWith(path, nullptr);
    EXPECT_EQ(std::to_string(rows), answer(plain, "SELECT count(*) FROM t"));
    EXPECT_EQ("ok", answer(plain, "PRAGMA integrity_check"));
    sqlite3_close(plain);
}

} // namespace
