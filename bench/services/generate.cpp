// Fills a service database with benchmark data, fast: players spread over the nine
// levels (one best score each), some of them with 200 friends, and the rank counts
// derived from the scores in one pass. Also writes the request lines wrk replays
// (paths and bodies with valid passes).
//
// Usage: service_bench_generate (--sqlite FILE | --postgres CONNINFO) --players N
//        --friends-of N --out DIR        (secret from FLIPNOOK_SERVICE_SECRET)
#include "Service.h"
#include "Storage.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

using namespace flipnook::service;

namespace {

// Builds a reproducible set of players, scores and friendships in memory, loads it into one of two
// databases and writes matching request files. main reads the flags and draws the scores, then one
// loader inserts the rows and derives the counts, and writeRequests signs its lines from the same
// data. A player is known everywhere by an index; adding this base gives the id, and the level and
// friends are computed from the index when needed. Both loaders must therefore write the same
// rows.
constexpr std::int64_t kFirstId = 100000000000000LL;
constexpr int kFriendsEach = 200;

// Shared by the loaders and writeRequests, which only read it; main fills it first. The score
// vector has one entry per player.
struct Data {
    long players = 0;
    long friendsOf = 0;
    std::vector<std::uint32_t> score; // by player index
};

// Deals the levels out in turn, so players 0 and 9 share one and the level sizes differ by at most
// one player.
unsigned levelOf(long i) {
    return kLevels[i % 9];
}

// Does not return; callers carry on as if the failed condition were ruled out.
void fail(const std::string& what) {
    std::fprintf(stderr, "generate: %s\n", what.c_str());
    std::exit(1);
}

// Seeded from the index alone, so a player gets the same friends on each call and in either
// database. The player itself is skipped while drawing, and repeats are removed after sorting, so
// the list can hold fewer than 200 ids: with 10 players, at most 9. At least two players are
// needed for the loop to end.
std::vector<std::int64_t> friendsOf(long i, long players) {
    std::mt19937_64 rng(std::uint64_t(i) * 7919 + 1);
    std::vector<std::int64_t> out;
    while (out.size() < std::size_t(kFriendsEach)) {
        const std::int64_t f = kFirstId + std::int64_t(rng() % std::uint64_t(players));
        if (f != kFirstId + i) out.push_back(f);
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// Groups each score at four widths: 600 counts in bucket 600 at shift 0, in bucket 2 at shift 8
// (600 / 256), and in bucket 0 at shifts 16 and 24. It reads the scores table, so it must run
// after the scores are loaded. Both databases take the same text.
const char* kCountsSql =
    "INSERT INTO score_counts(level, shift, bucket, n) "
    "SELECT level, 0, score, count(*) FROM scores GROUP BY level, score UNION ALL "
    "SELECT level, 8, score >> 8, count(*) FROM scores GROUP BY level, score >> 8 UNION ALL "
    "SELECT level, 16, score >> 16, count(*) FROM scores GROUP BY level, score >> 16 UNION ALL "
    "SELECT level, 24, score >> 24, count(*) FROM scores GROUP BY level, score >> 24";

void loadSqlite(const std::string& path, const Data& d) {
    openSqlite(path); // the service's own tables
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) fail("cannot open " + path);
    auto exec = [&](const char* sql) {
        char* err = nullptr;
        if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) fail(err ? err : "sqlite");
    };
    // A bulk load: no journal, a big cache; the service's own settings come back after.
    exec("PRAGMA journal_mode=DELETE");
    // WAL mode is stored in the database file, so the line above leaves it before journalling is
    // turned off. Without a journal there is no rollback, so a load that stops midway means
    // starting from a new file.
    exec("PRAGMA journal_mode=OFF");
    exec("PRAGMA synchronous=OFF");
    // A negative size is in KiB, so this is 512 MiB.
    exec("PRAGMA cache_size=-524288");
    // One transaction around the whole load; otherwise each insert would be a commit of its own.
    exec("BEGIN");
    sqlite3_stmt *player, *score, *fr;
    sqlite3_prepare_v2(db, "INSERT INTO players VALUES(?, ?, '', '', '', '', 'Android')", -1, &player,
                       nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO scores VALUES(?, ?, ?, ?)", -1, &score, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO player_friends VALUES(?, ?)", -1, &fr, nullptr);
    for (long i = 0; i < d.players; ++i) {
        const std::int64_t id = kFirstId + i;
        const std::string name = "Player " + std::to_string(i);
        sqlite3_bind_int64(player, 1, id);
        // SQLITE_TRANSIENT makes SQLite take its own copy of the name, which goes out of scope at
        // the end of the pass.
        sqlite3_bind_text(player, 2, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(player);
        // A stepped statement has to be reset before new values can be bound to it.
        sqlite3_reset(player);
        sqlite3_bind_int64(score, 1, id);
        sqlite3_bind_int(score, 2, int(levelOf(i)));
        sqlite3_bind_int64(score, 3, d.score[std::size_t(i)]);
        // The last column gets the player's index, so it differs for each player; loadPostgres
        // writes the same value.
        sqlite3_bind_int64(score, 4, i);
        sqlite3_step(score);
        sqlite3_reset(score);
        if (i < d.friendsOf) {
            for (std::int64_t f : friendsOf(i, d.players)) {
                sqlite3_bind_int64(fr, 1, id);
                sqlite3_bind_int64(fr, 2, f);
                sqlite3_step(fr);
                sqlite3_reset(fr);
            }
        }
    }
    // The statements are finalized before the close, since sqlite3_close refuses a connection that
    // still has some.
    sqlite3_finalize(player);
    sqlite3_finalize(score);
    sqlite3_finalize(fr);
    exec(kCountsSql);
    exec("COMMIT");
    exec("ANALYZE");
    // Must follow the COMMIT, as SQLite cannot switch to WAL inside a transaction. The mode stays
    // with the file, while the cache size and synchronous setting end with this connection.
    exec("PRAGMA journal_mode=WAL");
    sqlite3_close(db);
}

// Writes the same rows as loadSqlite, but through COPY, which streams them instead of running one
// INSERT each. The tables are emptied first, so a repeated run replaces the earlier data.
void loadPostgres(const std::string& conninfo, const Data& d) {
    openPostgres(conninfo, 1);
    PGconn* c = PQconnectdb(conninfo.c_str());
    if (PQstatus(c) != CONNECTION_OK) fail(PQerrorMessage(c));
    auto exec = [&](const std::string& sql) {
        PGresult* r = PQexec(c, sql.c_str());
        const auto st = PQresultStatus(r);
        // COPY_IN counts as success because copy() below starts its streams through this helper.
        if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK && st != PGRES_COPY_IN)
            fail(PQresultErrorMessage(r));
        PQclear(r);
    };
    // `rows` is called once with a sink that takes one complete line at a time, newline included.
    // Lines are gathered and sent whenever the buffer passes 1 MiB, which avoids a library call
    // per row; the rest goes out after the last line.
    auto copy = [&](const std::string& sql, auto&& rows) {
        exec(sql);
        std::string chunk;
        rows([&](const std::string& line) {
            chunk += line;
            if (chunk.size() > (1 << 20)) {
                PQputCopyData(c, chunk.data(), int(chunk.size()));
                chunk.clear();
            }
        });
        if (!chunk.empty()) PQputCopyData(c, chunk.data(), int(chunk.size()));
        // The null message ends the stream normally. Whether the server accepted the rows is only
        // known from the result fetched next.
        PQputCopyEnd(c, nullptr);
        PGresult* r = PQgetResult(c);
        if (PQresultStatus(r) != PGRES_COMMAND_OK) fail(PQresultErrorMessage(r));
        PQclear(r);
    };
    exec("TRUNCATE players, scores, player_friends, score_counts");
    // Five tabs between the name and the platform leave four empty fields. COPY's text format
    // reads those as empty strings, not NULL, matching the '' values in loadSqlite.
    copy("COPY players FROM STDIN", [&](auto&& put) {
        for (long i = 0; i < d.players; ++i)
            put(std::to_string(kFirstId + i) + "\tPlayer " + std::to_string(i) + "\t\t\t\t\tAndroid\n");
    });
    copy("COPY scores FROM STDIN", [&](auto&& put) {
        for (long i = 0; i < d.players; ++i)
            put(std::to_string(kFirstId + i) + "\t" + std::to_string(levelOf(i)) + "\t" +
                std::to_string(d.score[std::size_t(i)]) + "\t" + std::to_string(i) + "\n");
    });
    copy("COPY player_friends FROM STDIN", [&](auto&& put) {
        for (long i = 0; i < d.friendsOf; ++i)
            for (std::int64_t f : friendsOf(i, d.players))
                put(std::to_string(kFirstId + i) + "\t" + std::to_string(f) + "\n");
    });
    exec(kCountsSql);
    exec("ANALYZE");
    PQfinish(c);
}

// Builds one JSON body whose pass is computed over the same raised score that it sends; a change
// to one without the other would make them disagree. A stored score of 600 with a raise of 1 gives
// 601 in both places. `raise` must be at least 1 for the line to beat the stored score.
std::string scoreLine(const Data& d, long i, std::uint32_t raise, const std::string& secret) {
    const std::string id = std::to_string(kFirstId + i), own = std::to_string(levelOf(i));
    const std::string s = std::to_string(d.score[std::size_t(i)] + raise);
    const std::string pass = flipnook::protocol::passDigest(flipnook::protocol::scorePassText(
        id, secret, levelOf(i), (long long)(d.score[std::size_t(i)] + raise)));
    return "{\"userId\":\"" + id + "\",\"level\":\"" + own + "\",\"score\":\"" + s +
           "\",\"game\":\"2\",\"pass\":\"" + pass + "\"}\n";
}

// Request lines for wrk: GET paths, or POST bodies of "score". The "score" files name
// each player once (in a random order), so that every line raises a best score: score.txt
// for the write pass, mixed_score.txt (other players) for the writes beside reads.
void writeRequests(const std::string& dir, const Data& d, const std::string& secret) {
    // One fixed-seed generator feeds the loop and then the shuffle, so adding or moving a draw
    // changes everything after it.
    std::mt19937_64 rng(99);
    const int kLines = 20000;
    // File names are appended directly to `dir`, which must end in a slash; main adds one if
    // needed.
    std::ofstream top(dir + "leaderboard.txt"), friendsTop(dir + "friends_leaderboard.txt"),
        rank(dir + "ranking.txt"), score(dir + "score.txt"), mixed(dir + "mixed_score.txt");
    for (int n = 0; n < kLines; ++n) {
        const unsigned level = kLevels[rng() % 9];
        const std::string l = std::to_string(level);
        // This pass covers the limit of 50, the level and the secret but no player, which is why
        // the friends line below can use it too.
        const std::string topPass =
            flipnook::protocol::passDigest(flipnook::protocol::leaderboardPassText(50, level, secret));
        top << "/api/leaderboard/2/" << l << "/50/" << topPass << "\n";
        // Picks among the first players, the ones given friends. The lower bound of 1 avoids a
        // modulo by zero when no one has friends; player 0 is then used.
        const long withFriends = long(rng() % std::uint64_t(std::max(1L, d.friendsOf)));
        friendsTop << "/api/friends_leaderboard/2/" << l << "/50/" << kFirstId + withFriends << "/" << topPass
                   << "\n";
        // A player's rank at its own level (a rank to find among ~111,000 others).
        const long i = long(rng() % std::uint64_t(d.players));
        const std::string id = std::to_string(kFirstId + i), own = std::to_string(levelOf(i));
        rank << "/api/ranking/2/" << id << "/" << own << "/"
             << flipnook::protocol::passDigest(flipnook::protocol::rankingPassText(id, secret, levelOf(i)))
             << "\n";
    }
    // A shuffled list of all indices, cut into two separate ranges, so no player appears twice or
    // in both score files.
    std::vector<long> order(std::size_t(d.players));
    for (long i = 0; i < d.players; ++i)
        order[std::size_t(i)] = i;
    std::shuffle(order.begin(), order.end(), rng);
    // A tenth of the players (60,000 at most) for the mixed pass, others (400,000 at
    // most: more than a run sends) for the write pass.
    const std::size_t split = std::min<std::size_t>(order.size() / 10, 60000);
    const std::size_t end = std::min<std::size_t>(order.size(), split + 400000);
    // The raise runs from 1 to 50 and starts again, so it is never zero.
    for (std::size_t k = 0; k < end; ++k)
        (k < split ? mixed : score) << scoreLine(d, order[k], 1 + std::uint32_t(k % 50), secret);
}

} // namespace

int main(int argc, char** argv) {
    std::string sqlite, postgres, out = "./";
    Data d;
    d.players = 1000000;
    d.friendsOf = 2000;
    // Flags and values are read in pairs, and a later flag overrides an earlier one of the same
    // name.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i], v = argv[i + 1];
        if (a == "--sqlite")
            sqlite = v;
        else if (a == "--postgres")
            postgres = v;
        else if (a == "--players")
            d.players = std::atol(v.c_str());
        else if (a == "--friends-of")
            d.friendsOf = std::atol(v.c_str());
        else if (a == "--out")
            out = v.back() == '/' ? v : v + "/";
        else
            fail("unknown flag " + a);
    }
    const char* secret = std::getenv("FLIPNOOK_SERVICE_SECRET");
    // The two emptiness tests are equal when neither database or both were given, so exactly one
    // is accepted. Text that is not a number becomes 0 players and is refused here as well.
    if (!secret || (sqlite.empty() == postgres.empty()) || d.players < 10)
        fail("needs FLIPNOOK_SERVICE_SECRET, one of --sqlite/--postgres, --players >= 10");
    // Scores around 600, like a few minutes of play, none below 1.
    std::mt19937_64 rng(1);
    std::normal_distribution<double> normal(600, 250);
    d.score.resize(std::size_t(d.players));
    // The lower bound is applied before the cast, so a negative draw such as -3.2 becomes 1 rather
    // than being converted to unsigned.
    for (auto& s : d.score)
        s = std::uint32_t(std::max(1.0, std::round(normal(rng))));
    const auto start = std::chrono::steady_clock::now();
    if (!sqlite.empty())
        loadSqlite(sqlite, d);
    else
        loadPostgres(postgres, d);
    // Uses the scores just loaded, so the raised values are above the stored ones until the
    // requests are replayed. The time printed below covers the load and these files, but not the
    // drawing of the scores.
    writeRequests(out, d, secret);
    std::printf("generate: %ld players, %ld with %d friends, in %.1f s\n", d.players, d.friendsOf,
                kFriendsEach,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return 0;
}
