#pragma once
// What the game and the ranking service must agree on: the game's id and platform, the
// tournament levels, and the pass texts. A request's pass is the SHA-1 (lower-case hex)
// of its pass text, which mixes the shared secret with the request's values; the secret
// itself is never sent. The values go in as the request shows them (decimal, no leading
// zero), so the game and the service build the same text.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace flipnook::protocol {

inline constexpr int kGameId = 2;
// The one platform the game sends.
inline constexpr const char* kPlatform = "Android";

// A tournament level is its board's difficulty value plus its time in seconds.
inline constexpr unsigned kTournamentDifficulties[] = {2, 3, 4};
// In the order the game sends a player's best scores.
inline constexpr unsigned kTournamentSeconds[] = {180, 300, 120};
constexpr unsigned tournamentLevel(unsigned difficulty, unsigned seconds) {
    return difficulty + seconds;
}
// The nine levels, in ascending order (122, 123, 124, 182, ... 304).
inline constexpr std::array<unsigned, 9> kLevels = [] {
    std::array<unsigned, 9> levels{};
    std::size_t n = 0;
    for (unsigned seconds : {120u, 180u, 300u})
        for (unsigned difficulty : kTournamentDifficulties)
            levels[n++] = tournamentLevel(difficulty, seconds);
    return levels;
}();
bool isLevel(unsigned level);

// The pass texts, one for each kind of request (friends_leaderboard and friends_ranking
// take the pass of leaderboard and ranking).
std::string userPassText(std::string_view userId, std::string_view platform, std::string_view secret,
                         std::string_view mail);
std::string scoresPassText(std::string_view userId, std::string_view secret);
std::string scorePassText(std::string_view userId, std::string_view secret, unsigned level, long long score);
std::string leaderboardPassText(long long count, unsigned level, std::string_view secret);
std::string rankingPassText(std::string_view userId, std::string_view secret, unsigned level);
// Lower-case hex SHA-1 of a pass text.
std::string passDigest(std::string_view passText);

} // namespace flipnook::protocol
