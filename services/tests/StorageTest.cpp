// The storage suite, run on every back end available (SQLite always; PostgreSQL when
// scripts/test has started a server).
#include "ServiceKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <thread>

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

class StorageTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override { storage = std::make_unique<TestStorage>(GetParam()); }
    Storage& s() { return storage->get(); }
    void addPlayers(std::initializer_list<UserId> ids) {
        for (UserId id : ids)
            s().saveUser(player(id, "P" + std::to_string(id)), std::nullopt);
    }
    std::unique_ptr<TestStorage> storage;
};

TEST_P(StorageTest, BestScoreOnlyRisesAndReplaysChangeNothing) {
    addPlayers({1});
    EXPECT_EQ(std::vector<unsigned>{183}, *s().saveScores(1, {{183, 120}}));
    s().saveScores(1, {{183, 90}});  // lower: kept
    s().saveScores(1, {{183, 120}}); // replay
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
    const std::uint32_t edges[] = {1, 255, 256, 257, 65535, 65536, 16777215, 16777216, 2147483647u};
    std::map<UserId, std::uint32_t> best;
    for (UserId id = 1; id <= 120; ++id) {
        s().saveUser(player(id, "P"), std::nullopt);
        std::uint32_t score =
            id <= 9 ? edges[id - 1] : std::uint32_t(rng() % (id % 3 == 0 ? 70000u : 600u)) + 1;
        s().saveScores(id, {{124, score}});
        best[id] = score;
    }
    for (int round = 0; round < 60; ++round) {
        const UserId id = UserId(rng() % 120) + 1;
        const std::uint32_t score = std::min<std::uint64_t>(2147483647u, best[id] + rng() % 3000);
        s().saveScores(id, {{124, score}});
        best[id] = std::max(best[id], score);
    }
    for (const auto& [id, score] : best) {
        std::uint64_t better = 0;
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
                connections[std::size_t(t)]->saveScores(
                    id, {{183, std::uint32_t(rng() % 1000)}, {122, std::uint32_t(rng() % 300 + 1)}});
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

INSTANTIATE_TEST_SUITE_P(Backends, StorageTest, ::testing::ValuesIn(TestStorage::kinds()),
                         [](const auto& info) { return info.param; });

} // namespace
