#pragma once
// The statements of both storage back ends, in one place. They are written with
// PostgreSQL's numbered parameters ($1, $2, ...); the SQLite back end prepares them with
// SQLite's own numbered form (?1, ?2, ...), so a parameter binds by its number in both.
// Where the two databases need different words, both forms stand here side by side.
namespace flipnook::service::sql {

// The tables, in either database's types (SQLite: an INTEGER PRIMARY KEY is the row id,
// key-only tables need no row id, the invitations keep their insertion order in the row id).
#define FLIPNOOK_SCHEMA(big, flag, no, keyOnly, invitationId)                                                \
    "CREATE TABLE IF NOT EXISTS players("                                                                    \
    "id " big " PRIMARY KEY, name TEXT NOT NULL, last_name TEXT NOT NULL, mail TEXT NOT NULL, "              \
    "gender TEXT NOT NULL, locale TEXT NOT NULL, platform TEXT NOT NULL);\n"                                 \
    "CREATE TABLE IF NOT EXISTS player_friends("                                                             \
    "player " big " NOT NULL, friend " big " NOT NULL, PRIMARY KEY(player, friend))" keyOnly ";\n"           \
    "CREATE TABLE IF NOT EXISTS scores("                                                                     \
    "player " big " NOT NULL, level INTEGER NOT NULL, score " big " NOT NULL, achieved " big                 \
    " NOT NULL, PRIMARY KEY(player, level))" keyOnly ";\n"                                                   \
    "CREATE INDEX IF NOT EXISTS scores_by_level ON scores(level, score DESC, achieved, player);\n"           \
    "CREATE TABLE IF NOT EXISTS score_counts("                                                               \
    "level INTEGER NOT NULL, shift INTEGER NOT NULL, bucket " big " NOT NULL, n " big " NOT NULL, "          \
    "PRIMARY KEY(level, shift, bucket))" keyOnly ";\n"                                                       \
    "CREATE TABLE IF NOT EXISTS profiles("                                                                   \
    "id " big " PRIMARY KEY, name TEXT NOT NULL, last_name TEXT NOT NULL, email TEXT NOT NULL, "             \
    "gender TEXT NOT NULL, locale TEXT NOT NULL, joined " flag " NOT NULL DEFAULT " no ");\n"                \
    "CREATE TABLE IF NOT EXISTS friendships("                                                                \
    "a " big " NOT NULL, b " big " NOT NULL, PRIMARY KEY(a, b))" keyOnly ";\n"                               \
    "CREATE TABLE IF NOT EXISTS invite_tokens("                                                              \
    "owner " big " NOT NULL, other " big " NOT NULL, token TEXT NOT NULL UNIQUE, "                           \
    "PRIMARY KEY(owner, other))" keyOnly ";\n"                                                               \
    "CREATE TABLE IF NOT EXISTS invitations(" invitationId "sender " big " NOT NULL, recipient " big         \
    " NOT NULL, sent_at " big " NOT NULL);\n"                                                                \
    "CREATE INDEX IF NOT EXISTS invitations_by_pair ON invitations(sender, recipient);\n"
inline constexpr const char* kSchemaSqlite = FLIPNOOK_SCHEMA("INTEGER", "INTEGER", "0", " WITHOUT ROWID", "");
inline constexpr const char* kSchemaPostgres =
    FLIPNOOK_SCHEMA("BIGINT", "BOOLEAN", "FALSE", "", "id BIGSERIAL PRIMARY KEY, ");
#undef FLIPNOOK_SCHEMA

// --- players and scores ------------------------------------------------------------------
inline constexpr const char* kSavePlayer =
    "INSERT INTO players(id, name, last_name, mail, gender, locale, platform) VALUES($1,$2,$3,$4,$5,$6,$7) "
    "ON CONFLICT(id) DO UPDATE SET name=excluded.name, last_name=excluded.last_name, mail=excluded.mail, "
    "gender=excluded.gender, locale=excluded.locale, platform=excluded.platform";
inline constexpr const char* kPlayerExists = "SELECT 1 FROM players WHERE id=$1";
inline constexpr const char* kDeleteFriends = "DELETE FROM player_friends WHERE player=$1";
// SQLite: one row a call; PostgreSQL: the whole list as an array.
inline constexpr const char* kInsertFriendSqlite =
    "INSERT OR IGNORE INTO player_friends(player, friend) VALUES($1,$2)";
inline constexpr const char* kInsertFriendsPostgres =
    "INSERT INTO player_friends(player, friend) SELECT $1, unnest($2::bigint[]) ON CONFLICT DO NOTHING";
inline constexpr const char* kScoresOf = "SELECT level, score FROM scores WHERE player=$1 ORDER BY level";
inline constexpr const char* kBestScore = "SELECT score FROM scores WHERE player=$1 AND level=$2";
inline constexpr const char* kBestScoreForUpdate =
    "SELECT score FROM scores WHERE player=$1 AND level=$2 FOR UPDATE";
// SQLite (one writer): insert or raise at once.
inline constexpr const char* kUpsertScoreSqlite =
    "INSERT INTO scores(player, level, score, achieved) VALUES($1,$2,$3,$4) "
    "ON CONFLICT(player, level) DO UPDATE SET score=excluded.score, achieved=excluded.achieved";
// PostgreSQL (writers side by side): a first score is inserted only if no one was faster
// (a row answers that it was), a held one raised under its row lock.
inline constexpr const char* kInsertFirstScore = "INSERT INTO scores(player, level, score, achieved) "
                                                 "VALUES($1,$2,$3,$4) ON CONFLICT DO NOTHING RETURNING 1";
inline constexpr const char* kUpdateScore =
    "UPDATE scores SET score=$3, achieved=$4 WHERE player=$1 AND level=$2";
inline constexpr const char* kAddToCount =
    "INSERT INTO score_counts(level, shift, bucket, n) VALUES($1,$2,$3,$4) "
    "ON CONFLICT(level, shift, bucket) DO UPDATE SET n=score_counts.n+excluded.n";

// --- boards and ranks --------------------------------------------------------------------
inline constexpr const char* kLeaderboard =
    "SELECT p.id, p.name, p.last_name, s.score FROM scores s JOIN players p ON p.id=s.player "
    "WHERE s.level=$1 ORDER BY s.score DESC, s.achieved, s.player LIMIT $2";
// SQLite: CROSS JOIN keeps the friend list outside, and names only for the rows that make
// the list.
inline constexpr const char* kFriendsLeaderboardSqlite =
    "SELECT p.id, p.name, p.last_name, t.score FROM "
    "(SELECT s.player, s.score, s.achieved FROM "
    "(SELECT friend AS id FROM player_friends WHERE player=$1 AND friend<>$1 UNION ALL SELECT $1) f "
    "CROSS JOIN scores s ON s.player=f.id AND s.level=$2 "
    "ORDER BY s.score DESC, s.achieved, s.player LIMIT $3) t "
    "CROSS JOIN players p ON p.id=t.player ORDER BY t.score DESC, t.achieved, t.player";
// SQLite, with the best scores in memory: the friends, then each chosen one's row.
inline constexpr const char* kFriendsOf = "SELECT friend FROM player_friends WHERE player=$1 AND friend<>$1";
inline constexpr const char* kPlayerNames = "SELECT name, last_name FROM players WHERE id=$1";
inline constexpr const char* kAchieved = "SELECT achieved FROM scores WHERE player=$1 AND level=$2";
inline constexpr const char* kFriendsLeaderboardPostgres =
    "SELECT p.id, p.name, p.last_name, s.score FROM "
    "(SELECT friend AS id FROM player_friends WHERE player=$1 AND friend<>$1 UNION ALL SELECT $1) f "
    "JOIN scores s ON s.player=f.id AND s.level=$2 JOIN players p ON p.id=s.player "
    "ORDER BY s.score DESC, s.achieved, s.player LIMIT $3";
// The player's best score and the number of better ones, from the counts (Storage.h);
// parameters: 1 player, 2 level. No row: no score.
inline constexpr const char* kRank =
    "WITH own AS (SELECT score AS s FROM scores WHERE player=$1 AND level=$2) SELECT own.s, "
    "(SELECT COALESCE(SUM(n), 0) FROM score_counts WHERE level=$2 AND shift=0 AND bucket>own.s "
    "AND bucket<((own.s>>8)+1)<<8) + "
    "(SELECT COALESCE(SUM(n), 0) FROM score_counts WHERE level=$2 AND shift=8 AND bucket>(own.s>>8) "
    "AND bucket<((own.s>>16)+1)<<8) + "
    "(SELECT COALESCE(SUM(n), 0) FROM score_counts WHERE level=$2 AND shift=16 AND bucket>(own.s>>16) "
    "AND bucket<((own.s>>24)+1)<<8) + "
    "(SELECT COALESCE(SUM(n), 0) FROM score_counts WHERE level=$2 AND shift=24 AND bucket>(own.s>>24)) "
    "FROM own";
// The same over the player's friends (SQLite: CROSS JOIN keeps the friend list outside).
#define FLIPNOOK_FRIENDS_RANK_SQL(join)                                                                      \
    "WITH own AS (SELECT score AS s FROM scores WHERE player=$1 AND level=$2) SELECT own.s, "                \
    "(SELECT count(*) FROM player_friends f " join " scores x ON x.player=f.friend AND x.level=$2 "          \
    "WHERE f.player=$1 AND f.friend<>f.player AND x.score>own.s) FROM own"
inline constexpr const char* kFriendsRankSqlite = FLIPNOOK_FRIENDS_RANK_SQL("CROSS JOIN");
inline constexpr const char* kFriendsRankPostgres = FLIPNOOK_FRIENDS_RANK_SQL("JOIN");
#undef FLIPNOOK_FRIENDS_RANK_SQL
// Every best score (SQLite: what its ranks in memory are counted from).
inline constexpr const char* kAllBestScores = "SELECT player, level, score FROM scores";

// --- social-network stand-in -------------------------------------------------------------
// `joined` is 0/1 in SQLite and a boolean in PostgreSQL: OR keeps it either way, and once
// set it stays.
inline constexpr const char* kPutProfile =
    "INSERT INTO profiles(id, name, last_name, email, gender, locale, joined) VALUES($1,$2,$3,$4,$5,$6,$7) "
    "ON CONFLICT(id) DO UPDATE SET name=excluded.name, last_name=excluded.last_name, email=excluded.email, "
    "gender=excluded.gender, locale=excluded.locale, joined=profiles.joined OR excluded.joined";
#define FLIPNOOK_PROFILE_COLUMNS "id, name, last_name, email, gender, locale, joined"
inline constexpr const char* kProfile = "SELECT " FLIPNOOK_PROFILE_COLUMNS " FROM profiles WHERE id=$1";
inline constexpr const char* kProfiles = "SELECT " FLIPNOOK_PROFILE_COLUMNS " FROM profiles ORDER BY id";
#undef FLIPNOOK_PROFILE_COLUMNS
inline constexpr const char* kBefriend =
    "INSERT INTO friendships(a, b) VALUES($1,$2),($2,$1) ON CONFLICT DO NOTHING";
#define FLIPNOOK_FRIEND_PROFILES(joined)                                                                     \
    "SELECT p.id, p.name, p.last_name, p.email, p.gender, p.locale, p.joined "                               \
    "FROM friendships f JOIN profiles p ON p.id=f.b WHERE f.a=$1 AND " joined " ORDER BY p.id"
inline constexpr const char* kFriendsWhoPlay = FLIPNOOK_FRIEND_PROFILES("p.joined");
inline constexpr const char* kFriendsWhoDoNotPlay = FLIPNOOK_FRIEND_PROFILES("NOT p.joined");
#undef FLIPNOOK_FRIEND_PROFILES
inline constexpr const char* kAddInviteToken =
    "INSERT INTO invite_tokens(owner, other, token) VALUES($1,$2,$3) ON CONFLICT(owner, other) DO NOTHING";
inline constexpr const char* kInviteToken = "SELECT token FROM invite_tokens WHERE owner=$1 AND other=$2";
inline constexpr const char* kTokenOther = "SELECT other FROM invite_tokens WHERE owner=$1 AND token=$2";
inline constexpr const char* kTokenProfileId = "SELECT other FROM invite_tokens WHERE token=$1";
// Parameters: 1 sender, 2 recipient, 3 time (ms), 4 invitations one sender may send one
// recipient; beyond that nothing is recorded.
inline constexpr const char* kInvite =
    "INSERT INTO invitations(sender, recipient, sent_at) SELECT $1, $2, $3 "
    "WHERE (SELECT count(*) FROM invitations WHERE sender=$1 AND recipient=$2) < $4";
// PostgreSQL: the sender's row lock keeps two requests at once under the cap too.
inline constexpr const char* kLockSender = "SELECT 1 FROM profiles WHERE id=$1 FOR UPDATE";
// In the order sent (SQLite's row id, PostgreSQL's serial).
inline constexpr const char* kInvitationsSqlite =
    "SELECT sender, recipient, sent_at FROM invitations ORDER BY rowid";
inline constexpr const char* kInvitationsPostgres =
    "SELECT sender, recipient, sent_at FROM invitations ORDER BY id";

} // namespace flipnook::service::sql
