// The storage suite, run on every back end available (SQLite always; PostgreSQL when
// scripts/test has started a server).
#include "ServiceKit.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace flipnook::service;
using servicetest::TestStorage;

namespace {

Player player(UserId id, const std::string& name) {
    Player p;
    p.id = id;
    p.name = name;
    p.lastName = name + "son";
    p.platform = "Android";
    return p;
}

// Each test runs once for every kind that TestStorage::kinds() returns. SetUp makes a new
// TestStorage each time, so player ids and levels can be reused from test to test without meeting
// older rows.
class StorageTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override { storage = std::make_unique<TestStorage>(GetParam()); }
    Storage& s() { return storage->get(); }
    // Saves players named "P1", "P2" and so on. The nullopt means that no friend list is sent,
    // which differs from sending an empty one.
    void addPlayers(std::initializer_list<UserId> ids) {
        for (UserId id : ids)
            s().saveUser(player(id, "P" + std::to_string(id)), std::nullopt);
    }
    std::unique_ptr<TestStorage> storage;
};

TEST_P(StorageTest, BestScoreOnlyRisesAndReplaysChangeNothing) {
    addPlayers({1});
    // The optional returned by saveScores holds a list of level numbers, here the one level just
    // stored. The dereference relies on player 1 having been saved first.
    EXPECT_EQ(std::vector<unsigned>{183}, *s().saveScores(1, {{183, 120}}));
    s().saveScores(1, {{183, 90}});  // lower: kept
    s().saveScores(1, {{183, 120}}); // replay
    // saveUser also returns the scores held for the player, so saving the same player again serves
    // as a way to read them back. One entry with 120 shows that neither the 90 nor the replay left
    // a trace.
    auto held = s().saveUser(player(1, "P1"), std::nullopt);
    ASSERT_EQ(1u, held.size());
    EXPECT_EQ(183u, held[0].level);
    EXPECT_EQ(120u, held[0].score);
    s().saveScores(1, {{183, 150}, {122, 7}});
    EXPECT_EQ((RankAnswer{1, 150}).score, s().rank(1, 183).score);
    EXPECT_EQ(7u, s().rank(1, 122).score);
    const auto board = s().leaderboard(183, 50);
    ASSERT_EQ(1u, board.size());
    EXPECT_EQ(150u, board[0].score);
    EXPECT_EQ("P1son", board[0].lastName);
}

// Player 42 was never passed to saveUser, so saveScores returns no value at all. Nothing may reach
// the leaderboard either, and a rank of 0 stands for having no score.
TEST_P(StorageTest, UnknownPlayerStoresNothing) {
    EXPECT_FALSE(s().saveScores(42, {{183, 10}}).has_value());
    EXPECT_TRUE(s().leaderboard(183, 50).empty());
    EXPECT_EQ(0u, s().rank(42, 183).rank);
}

TEST_P(StorageTest, TiesShareARankAndNoScoreIsRankZero) {
    addPlayers({1, 2, 3, 4});
    s().saveScores(1, {{302, 100}});
    s().saveScores(2, {{302, 100}});
    s().saveScores(3, {{302, 50}});
    EXPECT_EQ(1u, s().rank(1, 302).rank);
    EXPECT_EQ(1u, s().rank(2, 302).rank);
    // Two players at 100 share rank 1, so the next one, at 50, has two better scores above him and
    // gets rank 3, not 2.
    EXPECT_EQ(3u, s().rank(3, 302).rank);
    EXPECT_EQ(0u, s().rank(4, 302).rank);
    EXPECT_EQ(0u, s().rank(4, 302).score);
    // Equal scores: whoever reached it first comes first.
    const auto board = s().leaderboard(302, 2);
    ASSERT_EQ(2u, board.size());
    EXPECT_EQ(1, board[0].id);
    EXPECT_EQ(2, board[1].id);
    EXPECT_TRUE(s().leaderboard(303, 50).empty());
}

// The counts behind a rank agree with counting the better scores one by one, across
// bucket edges and the whole range of scores, while scores keep rising.
TEST_P(StorageTest, RankEqualsOnePlusStrictlyBetterScores) {
    std::mt19937 rng(7);
    // Values on both sides of 2^8, 2^16 and 2^24, along with the lowest score used, 1, and the
    // largest signed 32-bit value, 2147483647.
    const std::uint32_t edges[] = {1, 255, 256, 257, 65535, 65536, 16777215, 16777216, 2147483647u};
    std::map<UserId, std::uint32_t> best;
    for (UserId id = 1; id <= 120; ++id) {
        s().saveUser(player(id, "P"), std::nullopt);
        // Players 1 to 9 take the edge values in order. Of the others, ids divisible by 3 get 1 to
        // 70000 and the rest 1 to 600, which crowds the low range. Adding 1 keeps a score from
        // being 0.
        std::uint32_t score =
            id <= 9 ? edges[id - 1] : std::uint32_t(rng() % (id % 3 == 0 ? 70000u : 600u)) + 1;
        s().saveScores(id, {{124, score}});
        best[id] = score;
    }
    for (int round = 0; round < 60; ++round) {
        const UserId id = UserId(rng() % 120) + 1;
        // Each round adds 0 to 2999 to a random player's best, so a rise of 0 replays the same
        // score. The cap keeps the sum within a signed 32-bit value: player 9 starts at 2147483647
        // and stays there.
        const std::uint32_t score = std::min<std::uint64_t>(2147483647u, best[id] + rng() % 3000);
        s().saveScores(id, {{124, score}});
        best[id] = std::max(best[id], score);
    }
    for (const auto& [id, score] : best) {
        std::uint64_t better = 0;
        // Strictly greater, so neither the player's own entry nor a tie is counted. That is what
        // gives equal scores the same rank.
        for (const auto& [other, s2] : best)
            better += s2 > score;
        const RankAnswer r = s().rank(id, 124);
        ASSERT_EQ(better + 1, r.rank) << "player " << id << " score " << score;
        ASSERT_EQ(score, r.score);
    }
}

TEST_P(StorageTest, FriendsRankingsAreOverTheStoredListAndThePlayer) {
    addPlayers({3, 4, 5});
    s().saveUser(player(1, "Me"), std::vector<UserId>{2, 3, 4});
    s().saveUser(player(2, "Two"), std::nullopt);
    for (auto [id, score] :
         std::vector<std::pair<UserId, std::uint32_t>>{{1, 50}, {2, 80}, {3, 50}, {4, 10}, {5, 900}})
        s().saveScores(id, {{183, score}});
    const auto board = s().friendsLeaderboard(1, 183, 50);
    std::vector<UserId> ids;
    for (const auto& e : board)
        ids.push_back(e.id);
    EXPECT_EQ((std::vector<UserId>{2, 1, 3, 4}), ids); // 5 is no friend; 1 reached 50 before 3
    EXPECT_EQ(2u, s().friendsRank(1, 183).rank);
    EXPECT_EQ(3u, s().friendsLeaderboard(1, 183, 3).size());
    // A tie across the cut: the earlier of the two fifties makes the board of two.
    const auto two = s().friendsLeaderboard(1, 183, 2);
    ASSERT_EQ(2u, two.size());
    EXPECT_EQ(2, two[0].id);
    EXPECT_EQ(1, two[1].id);
    EXPECT_EQ("Me", two[1].name);
    EXPECT_EQ(50u, two[1].score);
    EXPECT_EQ(3u, s().rank(1, 183).rank); // over everybody: 5 and 2 are better

    // No list: the stored one stays; a new list replaces it.
    s().saveUser(player(1, "Me"), std::nullopt);
    EXPECT_EQ(4u, s().friendsLeaderboard(1, 183, 50).size());
    s().saveUser(player(1, "Me"), std::vector<UserId>{5});
    EXPECT_EQ(2u, s().friendsLeaderboard(1, 183, 50).size());
    EXPECT_EQ(2u, s().friendsRank(1, 183).rank);
    // Friends' friend lists are their own.
    EXPECT_EQ(1u, s().friendsRank(2, 183).rank);
    EXPECT_EQ(1u, s().friendsLeaderboard(2, 183, 50).size());
}

TEST_P(StorageTest, SocialProfilesFriendsTokensAndInvitations) {
    Profile a{11, "Ana", "Lopez", "ana@example.org", "female", "es_ES", false};
    Profile b{12, "Ben", "", "", "", "", false};
    Profile c{13, "Cleo", "", "", "", "", false};
    s().putProfile(a, true);
    s().putProfile(b, false);
    EXPECT_FALSE(s().befriend(11, 13)); // no such profile yet
    s().putProfile(c, false);
    EXPECT_TRUE(s().befriend(11, 12));
    EXPECT_TRUE(s().befriend(11, 13));
    EXPECT_FALSE(s().befriend(11, 11));
    EXPECT_TRUE(s().friendsOf(11).empty()); // friends who do not play are invitable
    int made = 0;
    auto tokens = [&] { return "tok" + std::to_string(++made) + std::string(45, 'a'); };
    auto invitable = s().invitableOf(11, tokens);
    ASSERT_EQ(2u, invitable.size());
    EXPECT_EQ("Ben", invitable[0].profile.name);
    // Tokens stay the same once made.
    auto again = s().invitableOf(11, tokens);
    EXPECT_EQ(invitable[0].token, again[0].token);
    EXPECT_EQ(12, s().profileByToken(invitable[0].token)->id);
    EXPECT_FALSE(s().profileByToken("unknown").has_value());

    EXPECT_EQ(1, s().invite(11, {invitable[1].token, "unknown"}, 10));
    EXPECT_EQ(0, s().invite(12, {invitable[1].token}, 10)); // another profile's token
    const auto sent = s().invitations();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(11, sent[0].from);
    EXPECT_EQ(13, sent[0].to);

    // Ben starts playing: a friend now, no longer invitable; friendship goes both ways.
    s().putProfile(b, true);
    ASSERT_EQ(1u, s().friendsOf(11).size());
    EXPECT_EQ(12, s().friendsOf(11)[0].id);
    EXPECT_EQ(1u, s().invitableOf(11, tokens).size());
    EXPECT_EQ(11, s().friendsOf(12)[0].id);
    // An update keeps "plays".
    s().putProfile(Profile{12, "Benjamin", "", "", "", "", false}, false);
    EXPECT_TRUE(s().profile(12)->joined);
    EXPECT_EQ("Benjamin", s().profile(12)->name);
}

// Writers on several connections at once (as several service instances would be): the
// counts stay exact and nothing is lost.
TEST_P(StorageTest, ConcurrentWritersKeepRanksExact) {
    constexpr int kThreads = 6, kPlayers = 30, kRounds = 40;
    for (UserId id = 1; id <= kPlayers; ++id)
        s().saveUser(player(id, "P"), std::nullopt);
    std::vector<std::thread> threads;
    std::vector<std::unique_ptr<Storage>> connections;
    for (int t = 0; t < kThreads; ++t)
        connections.push_back(storage->reopen());
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 rng(unsigned(t) + 1);
            for (int i = 0; i < kRounds; ++i) {
                const UserId id = UserId(rng() % kPlayers) + 1;
                const std::vector<LevelScore> scores{{183, std::uint32_t(rng() % 1000)},
                                                     {122, std::uint32_t(rng() % 300 + 1)}};
                // A write that waited its time out for the others (busy) is sent again.
                for (int attempt = 0;; ++attempt) {
                    try {
                        connections[std::size_t(t)]->saveScores(id, scores);
                        break;
                    } catch (const StorageBusy&) {
                        if (attempt >= 20) throw;
                    }
                }
            }
        });
    }
    for (auto& th : threads)
        th.join();
    std::map<UserId, std::uint32_t> best;
    for (UserId id = 1; id <= kPlayers; ++id)
        if (auto r = s().rank(id, 183); r.rank) best[id] = r.score;
    for (const auto& [id, score] : best) {
        std::uint64_t better = 0;
        for (const auto& [other, s2] : best)
            better += s2 > score;
        EXPECT_EQ(better + 1, s().rank(id, 183).rank);
    }
    EXPECT_EQ(std::min<std::size_t>(50, best.size()), s().leaderboard(183, 50).size());
}

// The kind becomes the end of the test's name, as in
// Backends/StorageTest.UnknownPlayerStoresNothing/sqlite. GoogleTest accepts only letters, digits
// and underscores there, so a new kind must keep to them.
INSTANTIATE_TEST_SUITE_P(Backends, StorageTest, ::testing::ValuesIn(TestStorage::kinds()),
                         [](const auto& info) { return info.param; });

} // namespace

namespace {

// Writers that meet a database they cannot write (`stalled`) while a reader goes on:
// every write fails (busy) instead of waiting without end, and every read answers.
void writeWhileStalled(Storage& s, int writers, const std::function<void()>& release) {
    std::atomic<int> busy{0}, written{0}, reads{0}, readErrors{0};
    std::atomic<bool> writing{true};
    std::thread reader([&] {
        while (writing) {
            try {
                if (s.rank(100000000000001, 183).score == 50 && s.leaderboard(183, 10).size() == 1)
                    ++reads;
                else
                    ++readErrors;
            } catch (const StorageError&) {
                ++readErrors;
            }
        }
    });
    std::vector<std::thread> threads;
    for (int i = 0; i < writers; ++i)
        threads.emplace_back([&, i] {
            try {
                s.saveScore(100000000000001, {183, std::uint32_t(100 + i)});
                ++written;
            } catch (const StorageBusy&) {
                ++busy;
            }
        });
    for (auto& t : threads)
        t.join();
    writing = false;
    reader.join();
    EXPECT_EQ(writers, busy.load());
    EXPECT_EQ(0, written.load());
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(0, readErrors.load());
    release();
    // A statement the stall left waiting in the database server may hold the row a moment
    // after the lock is gone (its client gave up, the server has not noticed yet): writes
    // work again within a few seconds.
    std::optional<std::uint32_t> best;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        try {
            best = s.saveScore(100000000000001, {183, 120});
            break;
        } catch (const StorageError&) {
            if (std::chrono::steady_clock::now() > until) throw;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    EXPECT_EQ(120u, *best);
    EXPECT_EQ(120u, s.rank(100000000000001, 183).score);
}

Player firstPlayer() {
    Player p;
    p.id = 100000000000001;
    p.name = "Ana";
    p.platform = "Android";
    return p;
}

TEST(StorageStall, SqliteWritesGiveUpOnALockedFileWhileReadsGoOn) {
    servicetest::TempDir dir;
    const std::string path = dir.path() + "service.sqlite";
    auto s = openSqlite(path, WriteLimits{8, 300});
    s->saveUser(firstPlayer(), std::nullopt);
    s->saveScores(100000000000001, {{183, 50}});
    // Another program holds the file's write lock.
    sqlite3* other = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(path.c_str(), &other));
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr));
    writeWhileStalled(*s, 40, [&] {
        EXPECT_EQ(SQLITE_OK, sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr));
        sqlite3_close(other);
    });
}

// Ranks of one SQLite service come from memory; another program writing the same file
// shows in them at once, whether this one is idle or writes itself afterwards.
TEST(StorageStall, SqliteRanksSeeAnotherProgramsScoresAtOnce) {
    servicetest::TempDir dir;
    const std::string path = dir.path() + "service.sqlite";
    auto mine = openSqlite(path);
    auto other = openSqlite(path);
    for (UserId id = 1; id <= 4; ++id) {
        mine->saveUser(player(id, "P"), std::nullopt);
        mine->saveScores(id, {{183, std::uint32_t(100 * id)}, {122, 5}});
    }
    EXPECT_EQ(1u, mine->rank(4, 183).rank);
    EXPECT_EQ(4u, mine->rank(1, 183).rank);
    other->saveScores(1, {{183, 1000}});
    other->saveUser(player(9, "New"), std::nullopt);
    other->saveScores(9, {{183, 350}});
    const auto expectRanks = [&](const char* when) {
        EXPECT_EQ(1u, mine->rank(1, 183).rank) << when;
        EXPECT_EQ(1000u, mine->rank(1, 183).score) << when;
        EXPECT_EQ(2u, mine->rank(4, 183).rank) << when;
        EXPECT_EQ(3u, mine->rank(9, 183).rank) << when;
        EXPECT_EQ(350u, mine->rank(9, 183).score) << when;
        EXPECT_EQ(4u, mine->rank(3, 183).rank) << when;
    };
    expectRanks("at once");
    mine->saveUser(player(3, "P"), std::vector<UserId>{1, 9});
    const auto board = mine->friendsLeaderboard(3, 183, 2);
    ASSERT_EQ(2u, board.size()) << "another program's scores on a friends board at once";
    EXPECT_EQ(1, board[0].id);
    EXPECT_EQ(1000u, board[0].score);
    EXPECT_EQ(9, board[1].id);
    // A friend list the other program replaced, though this one has read the old one.
    other->saveUser(player(3, "P"), std::vector<UserId>{2});
    const auto changed = mine->friendsLeaderboard(3, 183, 5);
    ASSERT_EQ(2u, changed.size()) << "another program's friend list";
    EXPECT_EQ(3, changed[0].id);
    EXPECT_EQ(2, changed[1].id);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    expectRanks("after a pause");
    other->saveScores(2, {{183, 390}});
    mine->saveScores(3, {{183, 360}}); // its own write comes after the other's
    EXPECT_EQ(3u, mine->rank(2, 183).rank);
    EXPECT_EQ(4u, mine->rank(3, 183).rank);
    EXPECT_EQ(5u, mine->rank(9, 183).rank);
    EXPECT_EQ(1u, mine->rank(2, 122).rank); // ties at the other level
}

// More writes at once than may wait for a stalled database: a database that keeps up
// takes them all.
TEST(StorageStall, ABurstOfWritesToAHealthyDatabaseIsNotRefused) {
    for (const std::string& kind : TestStorage::kinds()) {
        TestStorage storage(kind);
        auto s = kind == "sqlite"
                     ? openSqlite(storage.serviceFlags()[1] + "service.sqlite", WriteLimits{4, 5000})
                     : openPostgres(storage.conninfo(), 4, WriteLimits{4, 5000});
        s->saveUser(firstPlayer(), std::nullopt);
        std::atomic<int> refused{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < 24; ++i)
            threads.emplace_back([&, i] {
                try {
                    s->saveScore(100000000000001, {183, std::uint32_t(1 + i)});
                } catch (const StorageBusy&) {
                    ++refused;
                }
            });
        for (auto& t : threads)
            t.join();
        EXPECT_EQ(0, refused.load()) << kind;
        EXPECT_EQ(24u, s->rank(100000000000001, 183).score) << kind;
    }
}

// Under writes that never pause, a checkpoint beside them never copies the newest part
// of SQLite's log, which would then grow without end (2.8 GB in 9 s at full speed): it
// starts again once it passes its limit.
TEST(StorageStall, SqliteLogStaysBoundedUnderSteadyWrites) {
    servicetest::TempDir dir;
    const std::string path = dir.path() + "service.sqlite";
    constexpr int kRestartPages = 800;
    auto s = openSqlite(path, WriteLimits{}, LogLimits{200, kRestartPages});
    constexpr UserId kPlayers = 2000;
    for (UserId id = 1; id <= kPlayers; ++id)
        s->saveUser(player(id, "P"), std::nullopt);
    std::vector<std::thread> writers;
    std::atomic<std::uint32_t> next{1};
    for (int t = 0; t < 8; ++t)
        writers.emplace_back([&, t] {
            std::mt19937 rng(static_cast<unsigned>(t));
            for (int i = 0; i < 2000; ++i)
                s->saveScore(UserId(1 + rng() % kPlayers), {flipnook::protocol::kLevels[rng() % 9], next++});
        });
    for (auto& w : writers)
        w.join();
    struct stat st {};
    ASSERT_EQ(0, ::stat((path + "-wal").c_str(), &st));
    // Its limit, and what the writes add while the checkpoint thread ends its copy: 3.6 to
    // 4.4 MB measured (2 busy cores too), against 250 MB with no start.
    EXPECT_LT(st.st_size, 16 * kRestartPages * 4096) << "the log grew on";
    // Every raise answered and held: the last (highest) one tops its level.
    std::uint32_t top = 0;
    for (unsigned level : flipnook::protocol::kLevels)
        for (const BoardEntry& e : s->leaderboard(level, 1))
            top = std::max(top, e.score);
    EXPECT_EQ(next - 1, top);
}

TEST(StorageStall, SqliteFileCreatedForItsOwnerOnly) {
    servicetest::TempDir dir;
    const std::string path = dir.path() + "service.sqlite";
    auto s = openSqlite(path);
    s->saveUser(firstPlayer(), std::nullopt);
    struct stat st {};
    ASSERT_EQ(0, ::stat(path.c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);
    for (const char* beside : {"-wal", "-raises"}) {
        ASSERT_EQ(0, ::stat((path + beside).c_str(), &st)) << beside;
        EXPECT_EQ(0600u, st.st_mode & 0777) << beside;
    }
}

PGconn* adminConnection(const std::string& conninfo) {
    PGconn* c = PQconnectdb(conninfo.c_str());
    EXPECT_EQ(CONNECTION_OK, PQstatus(c)) << PQerrorMessage(c);
    return c;
}

void adminExec(PGconn* c, const std::string& sql) {
    PGresult* r = PQexec(c, sql.c_str());
    EXPECT_TRUE(PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK)
        << sql << ": " << PQresultErrorMessage(r);
    PQclear(r);
}

TEST(StorageStall, PostgresWritesGiveUpOnALockedTableWhileReadsGoOn) {
    if (!TestStorage::postgresAvailable()) GTEST_SKIP() << "no PostgreSQL test server";
    TestStorage storage("postgres");
    auto s = openPostgres(storage.conninfo(), 8, WriteLimits{16, 300});
    s->saveUser(firstPlayer(), std::nullopt);
    s->saveScores(100000000000001, {{183, 50}});
    PGconn* admin = adminConnection(storage.conninfo());
    adminExec(admin, "BEGIN");
    adminExec(admin, "LOCK TABLE scores IN EXCLUSIVE MODE"); // reads still pass, writes wait
    writeWhileStalled(*s, 40, [&] {
        adminExec(admin, "COMMIT");
        PQfinish(admin);
    });
}

// The server stops answering a connection of the service (its server process is
// stopped): the call on it fails at its deadline, and the connection is not used again.
TEST(StorageStall, PostgresThatStopsAnsweringCostsADeadlineNotAThread) {
    if (!TestStorage::postgresAvailable()) GTEST_SKIP() << "no PostgreSQL test server";
    if (geteuid() != 0) GTEST_SKIP() << "stopping the server's processes needs root";
    TestStorage storage("postgres");
    const std::string app = "stall_" + std::to_string(getpid());
    auto s = openPostgres(storage.conninfo() + " application_name=" + app, 4, WriteLimits{16, 300});
    s->saveUser(firstPlayer(), std::nullopt);
    s->saveScores(100000000000001, {{183, 50}});
    PGconn* admin = adminConnection(storage.conninfo());
    std::vector<int> stopped;
    PGresult* r =
        PQexec(admin, ("SELECT pid FROM pg_stat_activity WHERE application_name='" + app + "'").c_str());
    for (int i = 0; i < PQntuples(r); ++i)
        stopped.push_back(std::atoi(PQgetvalue(r, i, 0)));
    PQclear(r);
    PQfinish(admin);
    ASSERT_FALSE(stopped.empty());
    for (int pid : stopped)
        ::kill(pid, SIGSTOP);
    EXPECT_THROW(s->rank(100000000000001, 183), StorageBusy);
    // The stalled connection is gone: the next calls open another.
    EXPECT_EQ(70u, *s->saveScore(100000000000001, {183, 70}));
    EXPECT_EQ(70u, s->rank(100000000000001, 183).score);
    for (int pid : stopped)
        ::kill(pid, SIGCONT);
}

} // namespace
