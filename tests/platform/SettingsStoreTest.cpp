/*
 * Exercises the settings store against real SQLite files in temporary directories, checking both
 * its getters and the bytes it leaves on disk. The tests move from plain use and type conversion
 * to files that are damaged or refuse writes, then to locked and unreachable locations, and
 * finally to processes killed in mid-write. Most follow one pattern: prepare a file, open a store
 * on it under a log capture, write and flush, then reopen to see what is really on disk. The kill
 * tests run this same binary again as a child, which reports over a pipe how far it got, so the
 * parent knows which state the reopened file must show.
 */
#include "engine/platform/SettingsStore.h"
#include "engine/platform/Files.h"

#include "TestKit.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>

using engine::SettingsStore;
using testkit::LogCapture;
using testkit::ScopedEnv;
using testkit::TempDir;

namespace {

// Reads the whole file as raw bytes. A path that can't be opened gives an empty string and no
// error, so callers that go on to index the result check its size or compare it with something
// first.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Lists what the store has set aside in the directory, leaving out SQLite's side files so that one
// damaged database counts once. A directory that was moved aside counts too, since just the name
// is examined. The order is whatever the directory iterator gives.
std::vector<std::string> damagedCopies(const TempDir& tmp) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(tmp.path()))
        if (const std::string name = e.path().filename().string();
            name.starts_with("settings.sqlite.damaged-") && !name.ends_with("-journal") &&
            !name.ends_with("-wal") && !name.ends_with("-shm"))
            out.push_back(e.path().string());
    return out;
}

// The first scope covers defaults and values still held by the open store, the second reads the
// same values through a new store, so whatever passes there came from the file.
TEST(SettingsStoreTest, ValuesDefaultsAndPersistence) {
    TempDir tmp;
    const std::string path = tmp.file("settings.sqlite");
    // The explicit length is needed because the text holds a NUL byte: built from the bare
    // literal, the string would end right there and the test would miss a store that cuts values
    // at NUL.
    const std::string odd("caf\xc3\xa9 \0 'quote\" \xe2\x9c\x93", 18);
    // Quotes and a statement separator in the key: if keys were pasted into the SQL text rather
    // than bound, this one would end the literal early and change the statement.
    const std::string sqlKey = "x'); DROP TABLE settings; --";
    {
        SettingsStore s(path);
        EXPECT_TRUE(s.isPersistent());
        EXPECT_EQ(s.path(), path);
        EXPECT_TRUE(s.getBool("music", true));
        EXPECT_EQ(s.getInt("difficulty", 2), 2);
        EXPECT_FLOAT_EQ(s.getFloat("tournamentTime", 0.5f), 0.5f);
        EXPECT_EQ(s.getString("name", "dflt"), "dflt");
        // The getters above were given defaults for missing keys; reading with a default must not
        // create the key.
        EXPECT_FALSE(s.hasKey("music"));

        s.setBool("music", false);
        s.setInt("difficulty", 4);
        // The lowest int checks that the full negative range survives the round trip through the
        // file.
        s.setInt("BestScore183", INT_MIN);
        s.setFloat("tournamentTime", 180.25f);
        s.setString("name", odd);
        s.setString(sqlKey, "safe");
        // An empty key is an ordinary key here and must come back after reopening like the others.
        s.setString("", "empty key");
        s.setInt("gone", 1);
        s.remove("gone");
        // Removing a key that was never set has to be harmless, and the flush below must still
        // succeed.
        s.remove("never-there");
        EXPECT_TRUE(s.flush());
        s.setInt("difficulty", 3); // overwritten after the flush
        s.setString("unflushed", "kept by a normal close");
        EXPECT_EQ(s.getInt("difficulty"), 3);
        EXPECT_FALSE(s.hasKey("gone"));
    }
    {
        SettingsStore s(path);
        EXPECT_FALSE(s.getBool("music", true));
        EXPECT_EQ(s.getInt("difficulty"), 3);
        EXPECT_EQ(s.getInt("BestScore183"), INT_MIN);
        EXPECT_FLOAT_EQ(s.getFloat("tournamentTime"), 180.25f);
        EXPECT_EQ(s.getString("name"), odd);
        EXPECT_EQ(s.getString(sqlKey), "safe");
        EXPECT_EQ(s.getString(""), "empty key");
        EXPECT_EQ(s.getString("unflushed"), "kept by a normal close");
        EXPECT_FALSE(s.hasKey("gone"));
        EXPECT_TRUE(s.hasKey("music"));
    }
    // One file at rest: no journal or log left behind.
    for (const char* suffix : {"-journal", "-wal", "-shm"})
        EXPECT_FALSE(std::filesystem::exists(path + suffix)) << suffix;
}

// Each case stores one value and reads it through all four getters. The defaults passed below
// differ from most expected results, so a converted value can be told from a fallback: "abc" gives
// 77 and 0.5 because it has no number, while "0" gives a real 0.
TEST(SettingsStoreTest, ReadingAnotherTypeFollowsTheRule) {
    TempDir tmp;
    SettingsStore s(tmp.file("settings.sqlite"));
    using Set = std::function<void(SettingsStore&, const std::string&)>;
    struct Case {
        const char* what;
        Set set;
        // Fractions are cut toward zero, so 2.9 reads as 2 and -2.9 as -2, not -3. Values beyond
        // the int range stop at its ends, as 1e20 does at INT_MAX.
        int asInt;            // default 77
        float asFloat;        // default 0.5
        // Numbers are true unless zero. Text without a leading number gives the default, except
        // the word "false", which reads as false even though the default is true.
        bool asBool;          // default true
        // Floats are expected in short form, "2.9" and not the longer digits the nearest binary
        // value would show. Stored text comes back untouched, leading spaces included.
        std::string asString; // default "dflt"
    };
    // The returned setter holds its own copy of the text, so it stays valid after this call ends
    // and for as long as the case table lives.
    auto text = [](std::string v) {
        return [v](SettingsStore& st, const std::string& k) { st.setString(k, v); };
    };
    const Case cases[] = {
        {"bool true", [](SettingsStore& st, const std::string& k) { st.setBool(k, true); }, 1, 1, true, "1"},
        {"bool false", [](SettingsStore& st, const std::string& k) { st.setBool(k, false); }, 0, 0, false,
         "0"},
        {"int", [](SettingsStore& st, const std::string& k) { st.setInt(k, -42); }, -42, -42, true, "-42"},
        {"int zero", [](SettingsStore& st, const std::string& k) { st.setInt(k, 0); }, 0, 0, false, "0"},
        {"float", [](SettingsStore& st, const std::string& k) { st.setFloat(k, 2.9f); }, 2, 2.9f, true,
         "2.9"},
        {"negative float", [](SettingsStore& st, const std::string& k) { st.setFloat(k, -2.9f); }, -2, -2.9f,
         true, "-2.9"},
        {"huge float", [](SettingsStore& st, const std::string& k) { st.setFloat(k, 1e20f); }, INT_MAX, 1e20f,
         true, "1e+20"},
        {"float zero", [](SettingsStore& st, const std::string& k) { st.setFloat(k, 0.f); }, 0, 0, false,
         "0"},
        {"digits", text("183"), 183, 183, true, "183"},
        {"leading digits", text("  12abc"), 12, 12, true, "  12abc"},
        {"signed decimal text", text("-3.75x"), -3, -3.75f, true, "-3.75x"},
        {"plus sign", text("+8"), 8, 8, true, "+8"},
        {"no digits", text("abc"), 77, 0.5f, true, "abc"},
        {"empty text", text(""), 77, 0.5f, true, ""},
        {"text true", text("true"), 77, 0.5f, true, "true"},
        {"text false", text("false"), 77, 0.5f, false, "false"},
        {"text zero", text("0"), 0, 0, false, "0"},
        {"overflowing digits", text("99999999999999999999"), INT_MAX, 1e20f, true, "99999999999999999999"},
        {"underflowing digits", text("-99999999999999999999"), INT_MIN, -1e20f, true,
         "-99999999999999999999"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case reuses the same key in the same store, so each one also checks that a new
        // value replaces the old one along with its type.
        c.set(s, "k");
        EXPECT_EQ(s.getInt("k", 77), c.asInt);
        EXPECT_FLOAT_EQ(s.getFloat("k", 0.5f), c.asFloat);
        EXPECT_EQ(s.getBool("k", true), c.asBool);
        EXPECT_EQ(s.getString("k", "dflt"), c.asString);
    }
}

// Whatever stands at the path, the store must move it aside, log one problem, and go on with a
// fresh file that takes writes and reopens without complaint.
TEST(SettingsStoreTest, DamagedFileIsMovedAsideAndStoreStartsEmpty) {
    // A real database to cut short.
    TempDir src;
    {
        SettingsStore s(src.file("good.sqlite"));
        // 400 values of 200 bytes come to at least 80,000 bytes, so the database spans many pages
        // and both the cut at half its size and the overwriting from byte 4096 on destroy real
        // content.
        for (int i = 0; i < 400; ++i)
            s.setString("key" + std::to_string(i), std::string(200, 'v'));
        s.flush();
    }
    const std::string good = slurp(src.file("good.sqlite"));
    ASSERT_GT(good.size(), 8192u);
    // The first 4096 bytes stay as they were, so the file still begins with a valid SQLite header
    // and the damage shows up only further in. The pattern is fixed, not random: byte 4096 becomes
    // 0xA5 and byte 4097 becomes 0xBA, so each run sees the same file.
    std::string badPage = good;
    for (std::size_t i = 4096; i < badPage.size(); ++i)
        badPage[i] = static_cast<char>(0xA5 ^ (i * 31));

    struct Case {
        const char* what;
        std::function<void(const std::string& path)> make;
    };
    auto bytes = [](std::string content) {
        return [content](const std::string& p) { std::ofstream(p, std::ios::binary) << content; };
    };
    const Case cases[] = {
        {"garbage", bytes("this is not a database at all, just some text that is long enough")},
        {"truncated", bytes(good.substr(0, good.size() / 2))},
        {"scrambled pages", bytes(badPage)},
        {"foreign table",
         [](const std::string& p) {
             // A sound database whose "settings" table has other columns.
             sqlite3* db = nullptr;
             // A failed ASSERT in this lambda returns from the lambda alone; the test records the
             // failure but carries on with the case.
             ASSERT_EQ(sqlite3_open(p.c_str(), &db), SQLITE_OK);
             ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE settings(a, b, c)", nullptr, nullptr, nullptr),
                       SQLITE_OK);
             sqlite3_close(db);
         }},
        {"directory in the way",
         [](const std::string& p) { std::filesystem::create_directories(p + "/inner"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir tmp;
        const std::string path = tmp.file("settings.sqlite");
        c.make(path);
        const bool wasDir = std::filesystem::is_directory(path);
        // A directory has no bytes to compare, so for that case the check of the set-aside copy is
        // left out below.
        const std::string before = wasDir ? "" : slurp(path);
        {
            // Declared before the store so that it is destroyed after it, and lines logged while
            // the store closes are still captured.
            LogCapture log;
            SettingsStore s(path);
            // ASSERT rather than EXPECT, because the next line indexes the first entry.
            ASSERT_EQ(log.problems("SettingsStore").size(), 1u);
            EXPECT_NE(log.problems("SettingsStore")[0].message.find("moved to"), std::string::npos);
            EXPECT_TRUE(s.isPersistent());
            // "key1" exists in the sound source database, so finding it here would mean that rows
            // of the damaged file had shown through.
            EXPECT_FALSE(s.hasKey("key1"));
            EXPECT_EQ(s.getInt("key1", 5), 5);
            s.setInt("fresh", 9);
            EXPECT_TRUE(s.flush());
            // Still one line after the write and flush: the replacement file must work without
            // further problems.
            EXPECT_EQ(log.problems("SettingsStore").size(), 1u);
        }
        auto copies = damagedCopies(tmp);
        ASSERT_EQ(copies.size(), 1u);
        if (!wasDir) {
            // Comparing inside EXPECT_TRUE keeps a failure readable, since EXPECT_EQ would print
            // both binary files in full.
            EXPECT_TRUE(slurp(copies[0]) == before) << "changed when moved aside"; // kept for inspection
        }
        LogCapture log;
        // Opens the replacement file from disk. A silent log shows that the store accepts its own
        // new file and does not move it aside again.
        SettingsStore again(path);
        EXPECT_TRUE(log.problems("SettingsStore").empty());
        EXPECT_EQ(again.getInt("fresh"), 9);
    }
}

// Files that open and read well but take no write: an index that no longer matches its
// table (the quick check passes it), a header that makes the file read-only, and tables
// of another program that refuse our rows. Each is found when opening and moved aside;
// a value written and flushed afterwards is there after reopening.
TEST(SettingsStoreTest, FilesThatReadButRefuseWritesAreFoundWhenOpening) {
    TempDir src;
    const std::string goodPath = src.file("good.sqlite");
    {
        SettingsStore s(goodPath);
        for (int level : {122, 123, 124, 182, 183, 184, 302, 303, 304}) {
            s.setInt("BestScore" + std::to_string(level), level * 10);
            s.setBool("ScoreSaved_" + std::to_string(level), true);
        }
        ASSERT_TRUE(s.flush());
    }
    const std::string good = slurp(goodPath);
    // Builds a case from SQL run on a new database. The callable keeps just the pointer, which is
    // fine for the string literals passed below because they live as long as the program.
    auto sql = [](const char* statements) {
        return [statements](const std::string& p) {
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open(p.c_str(), &db), SQLITE_OK);
            ASSERT_EQ(sqlite3_exec(db, statements, nullptr, nullptr, nullptr), SQLITE_OK)
                << sqlite3_errmsg(db);
            sqlite3_close(db);
        };
    };
    struct Case {
        const char* what;
        std::function<void(const std::string& path)> make;
    };
    const Case cases[] = {
        {"index damage",
         [&](const std::string& p) {
             // One key renamed inside the index page only.
             std::string bytes = good;
             // The key text occurs once in the table and once in the index that backs the primary
             // key. The table page comes first in the file, so the second match is the one in the
             // index.
             const std::size_t table = bytes.find("BestScore183");
             const std::size_t index = bytes.find("BestScore183", table + 1);
             ASSERT_NE(index, std::string::npos);
             // Offset 11 is the last character of the 12-character key, so the index now says
             // "BestScore189" while the table row still says "BestScore183". The length is
             // unchanged, which keeps the page well formed.
             bytes[index + 11] = '9';
             std::ofstream(p, std::ios::binary) << bytes;
             sqlite3* db = nullptr;
             sqlite3_open(p.c_str(), &db);
             char** rows = nullptr;
             int n = 0, m = 0;
             sqlite3_get_table(db, "PRAGMA quick_check", &rows, &n, &m, nullptr);
             // sqlite3_get_table puts the column name in entry 0, so entry 1 is the first result.
             EXPECT_STREQ(rows[1], "ok"); // what the store used to rely on
             sqlite3_free_table(rows);
             sqlite3_close(db);
         }},
        {"read-only header",
         [&](const std::string& p) {
             std::string bytes = good;
             bytes[18] = 3; // write version the library does not know: reads only
             std::ofstream(p, std::ios::binary) << bytes;
         }},
        {"refusing trigger",
         sql("CREATE TABLE settings(key TEXT PRIMARY KEY NOT NULL, value);"
             "CREATE TRIGGER no BEFORE INSERT ON settings BEGIN SELECT RAISE(ABORT, 'no'); END;")},
        {"checked column",
         sql("CREATE TABLE settings(key TEXT PRIMARY KEY NOT NULL, value CHECK(value < 5))")},
        {"a view", sql("CREATE TABLE t(key, value); CREATE VIEW settings AS SELECT * FROM t")},
        {"strict table", sql("CREATE TABLE settings(key TEXT PRIMARY KEY NOT NULL, value TEXT) STRICT")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir tmp;
        const std::string path = tmp.file("settings.sqlite");
        c.make(path);
        {
            LogCapture log;
            SettingsStore s(path);
            ASSERT_EQ(log.problems("SettingsStore").size(), 1u);
            EXPECT_NE(log.problems("SettingsStore")[0].message.find("moved to"), std::string::npos);
            EXPECT_TRUE(s.isPersistent());
            // An integer above 4 written to the same table name: the checked column, the trigger
            // and the view would each turn it down, so a successful flush shows the store is no
            // longer using the old file.
            s.setInt("BestScore183", 4321);
            EXPECT_TRUE(s.flush());
        }
        EXPECT_EQ(damagedCopies(tmp).size(), 1u);
        LogCapture log;
        SettingsStore again(path);
        EXPECT_TRUE(log.problems("SettingsStore").empty());
        EXPECT_EQ(again.getInt("BestScore183"), 4321);
    }
}

// A store as the game leaves it (best scores, their flags, a name) and enough other rows
// to fill several table pages, with the pages SQLite laid it out in.
struct SampleStore {
    // Stored as the player name and then searched for in the log, where no stored value may
    // appear.
    static constexpr const char* kSecret = "Ada-xyzzy";
    std::string bytes;
    // Everything is kept as text, so one getString comparison covers ints, bools and strings
    // alike: level 183 is stored as the int 1837 and expected as "1837", its flag as "0".
    std::map<std::string, std::string> written; // key: the value as getString reads it
    std::size_t pageSize = 0;
    // Page numbers here and in tableLeaves count from 1, as SQLite does.
    int indexRoot = 0;
    std::vector<int> tableLeaves;

    // Page n starts at (n - 1) * pageSize: with 4096-byte pages, page 3 is bytes 8192 to 12287.
    // Passing 0 is not allowed, as the offset would wrap around.
    std::string page(int n) const { return bytes.substr((n - 1) * pageSize, pageSize); }
    // Works on a copy, so one sample can supply several differently damaged files. The file length
    // and all other pages stay the same.
    std::string withPageOverwritten(int n) const {
        std::string out = bytes;
        for (std::size_t i = (n - 1) * pageSize; i < n * pageSize; ++i)
            out[i] = static_cast<char>(0xA5 ^ (i * 31));
        return out;
    }
};

// Fills its argument instead of returning a value because gtest's ASSERT macros need a function
// returning void. Callers wrap the call in ASSERT_NO_FATAL_FAILURE, without which they would
// continue with a half-filled sample.
void makeSampleStore(SampleStore& out) {
    TempDir src;
    const std::string path = src.file("good.sqlite");
    {
        SettingsStore s(path);
        for (int level : {122, 123, 124, 182, 183, 184, 302, 303, 304}) {
            s.setInt("BestScore" + std::to_string(level), level * 10 + 7);
            out.written["BestScore" + std::to_string(level)] = std::to_string(level * 10 + 7);
            s.setBool("ScoreSaved_" + std::to_string(level), level % 2 == 0);
            out.written["ScoreSaved_" + std::to_string(level)] = level % 2 == 0 ? "1" : "0";
        }
        for (int i = 0; i < 150; ++i) {
            char key[16];
            // Zero padding gives every key the same length, so no row key is the beginning of
            // another. The test that searches a page's bytes for keys depends on this: unpadded,
            // "row1" would also be found inside "row10".
            std::snprintf(key, sizeof key, "row%03d", i);
            out.written[key] = "value " + std::to_string(i) + std::string(100, '.');
            s.setString(key, out.written[key]);
        }
        s.setString("playerName", SampleStore::kSecret);
        out.written["playerName"] = SampleStore::kSecret;
        ASSERT_TRUE(s.flush());
    }
    // Read after the store has closed, so the file is complete and its bytes match the page
    // numbers queried below.
    out.bytes = slurp(path);
    // SQLite keeps the page size in header bytes 16 and 17, high byte first: 0x10 and 0x00 give
    // 4096. The casts stop bytes above 127 from turning negative where char is signed.
    out.pageSize =
        (static_cast<unsigned char>(out.bytes[16]) << 8) | static_cast<unsigned char>(out.bytes[17]);
    ASSERT_EQ(out.bytes.size() % out.pageSize, 0u);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* q = nullptr;
    // SQLite gives this name to the index it creates by itself for the table's primary key.
    ASSERT_EQ(
        sqlite3_prepare_v2(db, "SELECT rootpage FROM sqlite_master WHERE name='sqlite_autoindex_settings_1'",
                           -1, &q, nullptr),
        SQLITE_OK);
    ASSERT_EQ(sqlite3_step(q), SQLITE_ROW);
    out.indexRoot = sqlite3_column_int(q, 0);
    sqlite3_finalize(q);
    // dbstat is an optional part of SQLite. If the library was built without it, this prepare
    // fails and the message says why.
    ASSERT_EQ(sqlite3_prepare_v2(
                  db, "SELECT pageno FROM dbstat WHERE name='settings' AND pagetype='leaf' ORDER BY pageno",
                  -1, &q, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(db);
    while (sqlite3_step(q) == SQLITE_ROW)
        out.tableLeaves.push_back(sqlite3_column_int(q, 0));
    sqlite3_finalize(q);
    sqlite3_close(db);
    // Page 1 holds the schema, so overwriting it would ruin the whole database and not just the
    // index.
    ASSERT_GT(out.indexRoot, 1);
    // Enough leaves that the middle one is neither the first nor the last, and that losing it
    // leaves most rows readable.
    ASSERT_GE(out.tableLeaves.size(), 4u);
}

// A file whose index or one of whose table pages is overwritten still holds rows: every
// row the table gives goes into the rebuilt store, the log counts what was kept and lost
// (never a value), and the damaged file is kept aside as it was.
TEST(SettingsStoreTest, DamagedFileGivesItsReadableRowsToTheRebuiltStore) {
    SampleStore sample;
    ASSERT_NO_FATAL_FAILURE(makeSampleStore(sample));
    const auto& written = sample.written;
    const std::string secret = SampleStore::kSecret;
    // A table page in the middle that holds rows but no best score: the keys in its bytes
    // are the rows it loses.
    const int tablePage = sample.tableLeaves[sample.tableLeaves.size() / 2];
    std::set<std::string> onTablePage;
    for (const auto& [key, value] : written)
        if (sample.page(tablePage).find(key) != std::string::npos) onTablePage.insert(key);
    ASSERT_FALSE(onTablePage.empty());
    // The checks after reopening expect the value of BestScore183 to have survived, and the player
    // name must be among the carried rows for the search of the log to mean anything.
    ASSERT_FALSE(onTablePage.count("BestScore183") || onTablePage.count("playerName"));

    struct Case {
        const char* what;
        std::string bytes;
        // Empty for the index case: the table itself is whole, so all 169 rows can be read without
        // the index.
        std::set<std::string> lost; // every other written key comes back
        bool startsEmpty;
        std::string logSays;
    };
    const Case cases[] = {
        {"index root page overwritten",
         sample.withPageOverwritten(sample.indexRoot),
         {},
         false,
         std::to_string(written.size()) + " values carried over, none lost"},
        {"table page overwritten", sample.withPageOverwritten(tablePage), onTablePage, false,
         std::to_string(written.size() - onTablePage.size()) + " values carried over, " +
             std::to_string(onTablePage.size()) + " lost (1 part of the table unreadable)"},
        {"not a database",
         "this is not a database at all, just some text that is long enough",
         {},
         true,
         "starting empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir tmp;
        const std::string path = tmp.file("settings.sqlite");
        std::ofstream(path, std::ios::binary) << c.bytes;
        {
            LogCapture log;
            SettingsStore s(path);
            ASSERT_EQ(log.problems("SettingsStore").size(), 1u);
            const std::string said = log.problems("SettingsStore")[0].message;
            EXPECT_NE(said.find("moved to"), std::string::npos) << said;
            EXPECT_NE(said.find(c.logSays), std::string::npos) << said;
            // The log may give counts, but not the contents of the rows it counts.
            EXPECT_EQ(said.find(secret), std::string::npos) << said;
            EXPECT_TRUE(s.isPersistent());
            for (const auto& [key, value] : written) {
                if (c.startsEmpty || c.lost.count(key))
                    EXPECT_FALSE(s.hasKey(key)) << key;
                else
                    EXPECT_EQ(s.getString(key, "absent"), value) << key;
            }
            s.setInt("BestScore122", 9999);
            EXPECT_TRUE(s.flush());
            EXPECT_EQ(log.problems("SettingsStore").size(), 1u);
        }
        const auto copies = damagedCopies(tmp);
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_TRUE(slurp(copies[0]) == c.bytes) << "changed when set aside";
        // The working file of the rebuild must be gone once the store is open.
        EXPECT_FALSE(std::filesystem::exists(path + ".rebuilding"));
        // The carried rows are in the file now, not only in memory.
        LogCapture log;
        SettingsStore again(path);
        EXPECT_TRUE(log.problems("SettingsStore").empty());
        EXPECT_EQ(again.getInt("BestScore122"), 9999);
        // Called without a default, getInt gives 0 for a missing key, which is what the case that
        // starts empty expects.
        EXPECT_EQ(again.getInt("BestScore183"), c.startsEmpty ? 0 : 1837);
        EXPECT_EQ(again.hasKey("row000"), !c.startsEmpty && !c.lost.count("row000"));
    }
}

// A flush whose writes did not reach the file says so, keeps the values and writes them
// with the next flush. Here another program holds the file locked for a while.
TEST(SettingsStoreTest, FailedFlushSaysSoAndTheNextOneWritesEverything) {
    TempDir tmp;
    const std::string path = tmp.file("settings.sqlite");
    LogCapture log;
    SettingsStore s(path);
    s.setInt("BestScore122", 10);
    ASSERT_TRUE(s.flush());

    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    // The file holds 10 for this key at this point, so reading 20 at the end proves that the
    // failed write was kept and repeated, not dropped.
    s.setInt("BestScore122", 20);
    s.setInt("BestScore123", 30);
    s.remove("gone");
    EXPECT_FALSE(s.flush()) << "a flush that wrote nothing must not answer durable";
    EXPECT_EQ(s.getInt("BestScore122"), 20); // kept in memory meanwhile
    EXPECT_FALSE(log.problems("SettingsStore").empty());
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    // One new value on top of the pending ones: a single flush has to write the two that failed
    // earlier as well as this one.
    s.setInt("BestScore124", 40);
    EXPECT_TRUE(s.flush());
    SettingsStore again(path + ""); // a second connection sees the file as it is now
    EXPECT_EQ(again.getInt("BestScore122"), 20);
    EXPECT_EQ(again.getInt("BestScore123"), 30);
    EXPECT_EQ(again.getInt("BestScore124"), 40);
}

// No database can be created below a regular file. The store then works from memory, reports the
// trouble once, and answers false to a flush, since nothing became durable.
TEST(SettingsStoreTest, UnusableLocationKeepsValuesInMemory) {
    TempDir tmp;
    tmp.write("afile", "x");
    LogCapture log;
    SettingsStore s(tmp.file("afile/settings.sqlite")); // a file where a folder should be
    EXPECT_EQ(log.problems("SettingsStore").size(), 1u);
    EXPECT_FALSE(s.isPersistent());
    s.setInt("BestScore122", 40);
    EXPECT_EQ(s.getInt("BestScore122"), 40);
    EXPECT_FALSE(s.flush());
    EXPECT_EQ(log.problems("SettingsStore").size(), 1u);
}

TEST(SettingsStoreTest, InstanceLivesInTheWritableDirectory) {
    TempDir tmp;
    ScopedEnv env("FLIPNOOK_WRITABLE_DIR", tmp.path() + "w");
    // An earlier test may have left an instance open on another path; the variable has an effect
    // only on an instance created after this.
    SettingsStore::resetInstance();
    SettingsStore& s = SettingsStore::instance();
    EXPECT_EQ(s.path(), tmp.path() + "w/settings.sqlite");
    EXPECT_EQ(&s, &SettingsStore::instance());
    s.setBool("isSavedUser", true);
    s.flush();
    // Dropping the instance makes the next call open the file again, so the flag read below comes
    // from disk. This also shows that the directory was created, as the test itself never makes
    // it.
    SettingsStore::resetInstance();
    EXPECT_TRUE(SettingsStore::instance().getBool("isSavedUser"));
    // Leaves no instance tied to a directory that is about to be deleted. The environment variable
    // is restored before that deletion, because it was declared later.
    SettingsStore::resetInstance();
}

// Children that tests kill: this test binary started again to run one disabled test,
// given a store's path and a pipe to report on in its environment.
constexpr int kChildStarted = -1; // sent before the store is opened
// Both codes are negative while rounds count up from 1, so the two kinds of message can't be
// confused on the same pipe.
constexpr int kChildOpened = -2;  // sent once it is open
constexpr const char* kChildPathVar = "FLIPNOOK_TEST_CHILD_PATH";
constexpr const char* kChildFdVar = "FLIPNOOK_TEST_CHILD_FD";

// An int is far below the size up to which pipe writes are atomic, so the reader gets whole
// values. On failure the child leaves by _exit, without running destructors that could still touch
// the store.
void report(int fd, int what) {
    if (write(fd, &what, sizeof what) != sizeof what) _exit(4);
}

// Starts the disabled test `name` in a child, its reports going to `confirmFd` and its own
// output to /dev/null. The test process has threads, so the child of fork only moves
// descriptors and execs: everything else is made before.
pid_t spawnChildTest(const char* name, const std::string& path, int confirmFd) {
    // dup2 onto the same number does nothing and would leave close-on-exec set, so the pipe would
    // be closed by the exec. With descriptor 7 the copy goes to 100; with descriptor 100 it goes
    // to 101.
    const int childFd = confirmFd == 100 ? 101 : 100; // a number dup2 really copies to
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string_view var(*e);
        // Not the parent's sharding or report file; not an older child's settings.
        if (!var.starts_with("GTEST_") && !var.starts_with(kChildPathVar) && !var.starts_with(kChildFdVar))
            env.emplace_back(var);
    }
    env.push_back(std::string(kChildPathVar) + "=" + path);
    env.push_back(std::string(kChildFdVar) + "=" + std::to_string(childFd));
    // Filled once env is complete, because these pointers lead into its strings, and growing that
    // vector could move them.
    std::vector<char*> envp;
    for (std::string& var : env)
        envp.push_back(var.data());
    envp.push_back(nullptr);
    // The link leads to the running test binary, whatever directory it was started from. The
    // filter alone would not be enough, as gtest skips tests named DISABLED_ unless told
    // otherwise.
    std::string exe = "/proc/self/exe", filter = std::string("--gtest_filter=SettingsStoreTest.") + name,
                disabled = "--gtest_also_run_disabled_tests";
    char* argv[] = {exe.data(), filter.data(), disabled.data(), nullptr};
    const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (devNull < 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        // These copies lose the close-on-exec flag and survive the exec, while the originals close
        // with it. The child therefore keeps no read end, and its death closes its last write end.
        if (dup2(devNull, STDOUT_FILENO) < 0 || dup2(confirmFd, childFd) < 0) _exit(126);
        execve(argv[0], argv, envp.data());
        _exit(127);
    }
    close(devNull);
    return child;
}

// The child's store path and report descriptor, or false when run by hand.
bool childSettings(std::string& path, int& fd) {
    const char* p = std::getenv(kChildPathVar);
    const char* f = std::getenv(kChildFdVar);
    if (!p || !f) return false;
    path = p;
    fd = std::atoi(f);
    return true;
}

// A child writes and flushes round after round; it is killed at random moments. Each
// reopened store must hold the last confirmed round or the one being committed, for
// every key alike, and open cleanly.
[[noreturn]] void writeRoundsForever(const std::string& path, int confirmFd) {
    report(confirmFd, kChildStarted);
    SettingsStore s(path);
    int round = s.getInt("round");
    for (;;) {
        ++round;
        for (int k = 0; k < 8; ++k) {
            s.setInt("int" + std::to_string(k), round);
            s.setString("text" + std::to_string(k),
                        "round " + std::to_string(round) + std::string(k * 40, '.'));
        }
        s.setFloat("float", round + 0.5f);
        s.setInt("round", round);
        // A round is reported only after its flush succeeded, so each number the parent reads must
        // be on disk. Leaving with 3 shows up there as an exit instead of a kill and fails the
        // test.
        if (!s.flush()) _exit(3);
        if (write(confirmFd, &round, sizeof round) != sizeof round) _exit(4);
    }
}

TEST(SettingsStoreTest, DISABLED_WriterProcess) {
    std::string path;
    int fd = -1;
    if (!childSettings(path, fd)) GTEST_SKIP() << "started by SurvivesSigkillWhileWritingAndFlushing";
    writeRoundsForever(path, fd);
}

// Sixty children in turn work on the same file, so each must cope with whatever the kill before it
// left behind.
TEST(SettingsStoreTest, SurvivesSigkillWhileWritingAndFlushing) {
    TempDir tmp;
    const std::string path = tmp.file("settings.sqlite");
    // A new seed each run varies the moments of the kills; the trace prints it with any failure.
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    int durable = 0;
    for (int attempt = 0; attempt < 60; ++attempt) {
        int fds[2];
        ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
        const pid_t child = spawnChildTest("DISABLED_WriterProcess", path, fds[1]);
        ASSERT_GT(child, 0);
        // The parent must give up its own write end, or its reads would wait forever after the
        // child's death instead of reporting the end of the pipe.
        close(fds[1]);
        int started = 0;
        ASSERT_EQ(read(fds[0], &started, sizeof started), static_cast<ssize_t>(sizeof started))
            << "child died";
        ASSERT_EQ(started, kChildStarted);
        // With no confirmation from this child yet, the state left by the previous attempt is the
        // least the file may hold.
        int confirmed = durable;
        const int waitFor = static_cast<int>(rng() % 5); // 0: kill while opening or creating
        for (int n = 0; n < waitFor; ++n) {
            int r;
            ASSERT_EQ(read(fds[0], &r, sizeof r), static_cast<ssize_t>(sizeof r)) << "child died";
            confirmed = r;
        }
        usleep(rng() % 3000);
        kill(child, SIGKILL);
        int status = 0;
        // Waiting for the child to end also ensures that its file locks are released before the
        // store is opened here.
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "child exited with " << WEXITSTATUS(status);
        // Confirmations sent just before the kill are still in the pipe. Without reading them the
        // expected round would be too low and the check below would fail wrongly.
        for (int r; read(fds[0], &r, sizeof r) == static_cast<ssize_t>(sizeof r);)
            confirmed = r;
        close(fds[0]);

        LogCapture log;
        SettingsStore s(path);
        ASSERT_TRUE(log.problems("SettingsStore").empty()) << log.problems("SettingsStore")[0].message;
        // If 7 was the last confirmed round, the file may say 7, or 8 when the kill fell between
        // the commit and the report. A 6 would be a lost flush, and 9 is impossible because round
        // 8 would have been reported first.
        const int round = s.getInt("round");
        ASSERT_TRUE(round == confirmed || round == confirmed + 1)
            << "attempt " << attempt << ": round " << round << ", confirmed " << confirmed;
        // Round 0 means that no round was ever committed, so there are no values to compare.
        if (round > 0) {
            for (int k = 0; k < 8; ++k) {
                ASSERT_EQ(s.getInt("int" + std::to_string(k)), round) << k;
                ASSERT_EQ(s.getString("text" + std::to_string(k)),
                          "round " + std::to_string(round) + std::string(k * 40, '.'));
            }
            ASSERT_FLOAT_EQ(s.getFloat("float"), round + 0.5f);
        }
        // The round found in the file counts, not the one confirmed, since the next child
        // continues from it.
        durable = round;
    }
    EXPECT_GT(durable, 0);
    // No kill may leave a file that the store takes for damaged.
    EXPECT_TRUE(damagedCopies(tmp).empty());
}

TEST(SettingsStoreTest, DISABLED_RepairProcess) {
    std::string path;
    int fd = -1;
    if (!childSettings(path, fd)) GTEST_SKIP() << "started by RepairOfADamagedFileSurvivesSigkill";
    LogCapture quiet; // the repair's one line, expected
    report(fd, kChildStarted);
    SettingsStore s(path);
    // Sent after the constructor has returned, so receiving it tells the parent that the repair
    // was complete before the kill.
    report(fd, kChildOpened);
    pause(); // until killed
}

// A child opens a file whose index is damaged and is killed at random moments of the
// repair. Whatever moment it was, the next open has every row the damaged file held, and
// every copy set aside is the damaged file unchanged.
TEST(SettingsStoreTest, RepairOfADamagedFileSurvivesSigkill) {
    SampleStore sample;
    ASSERT_NO_FATAL_FAILURE(makeSampleStore(sample));
    // Only the index is overwritten, so every row remains readable in the table and none may be
    // missing after the repair.
    const std::string damaged = sample.withPageOverwritten(sample.indexRoot);
    // How long one repair takes here, to spread the kills over it.
    TempDir probe;
    std::ofstream(probe.file("settings.sqlite"), std::ios::binary) << damaged;
    const auto before = std::chrono::steady_clock::now();
    {
        LogCapture quiet;
        SettingsStore s(probe.file("settings.sqlite"));
    }
    const auto repairUs =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - before)
            .count();
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed) + ", repair " + std::to_string(repairUs) + " us");
    std::mt19937 rng(seed);
    int killedBeforeOpen = 0;
    for (int attempt = 0; attempt < 40; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        TempDir tmp;
        const std::string path = tmp.file("settings.sqlite");
        std::ofstream(path, std::ios::binary) << damaged;
        int fds[2];
        ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
        const pid_t child = spawnChildTest("DISABLED_RepairProcess", path, fds[1]);
        ASSERT_GT(child, 0);
        close(fds[1]);
        int said = 0;
        ASSERT_EQ(read(fds[0], &said, sizeof said), static_cast<ssize_t>(sizeof said)) << "child died";
        ASSERT_EQ(said, kChildStarted);
        // The wait ranges from 0 to twice the measured time: a repair of 5000 us gives kills from
        // 0 to 10000 us, some during the repair and some after it.
        usleep(static_cast<useconds_t>(rng() % (2 * repairUs + 1)));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "child exited with " << WEXITSTATUS(status);
        // Can't block: the child is dead and the parent's write end is closed, so this yields
        // either the waiting message or the end of the pipe.
        const bool opened = read(fds[0], &said, sizeof said) == static_cast<ssize_t>(sizeof said);
        close(fds[0]);
        killedBeforeOpen += !opened;

        LogCapture log;
        SettingsStore s(path);
        // If the child had finished opening, the file is already repaired and must open silently.
        // Otherwise one line is allowed for a repair done now, but not required, as the child may
        // have finished just before it could report.
        EXPECT_LE(log.problems("SettingsStore").size(), opened ? 0u : 1u);
        for (const auto& [key, value] : sample.written)
            ASSERT_EQ(s.getString(key, "absent"), value) << key;
        const auto copies = damagedCopies(tmp);
        // The number is left open upward, because a repair that was cut short and then repeated
        // may set the file aside more than once.
        EXPECT_GE(copies.size(), 1u);
        for (const std::string& copy : copies)
            EXPECT_TRUE(slurp(copy) == damaged) << copy << " changed when set aside";
    }
    // Some kills must have met the repair, or this proved nothing.
    EXPECT_GT(killedBeforeOpen, 0);
}

} // namespace
