#pragma once
// The ranking service's protocol: every request's URL, pass digest and body, and the
// handling of the answers to the login's two requests ("user", then "scores").
//
// Each request carries a pass digest: the SHA-1 of a pass text that mixes the shared
// secret (a build setting) with the request's values (protocol/Protocol.h, shared with
// the service); the secret itself is never sent or logged. Bodies are written with JsonWriter, so a value
// from outside cannot change their structure.
#include "protocol/Protocol.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace engine {
class HttpClient;
class HttpResponse;
} // namespace engine

class WebServicesUtilities {
public:
    static constexpr int kGameId = flipnook::protocol::kGameId;
    static constexpr const char* kPlatform = flipnook::protocol::kPlatform;

    // Registers the logged-in player ("user"); its answer sends the saved progress.
    static void saveUserToServer();
    // Sends every local best score the service does not hold yet ("scores").
    static void saveGameProgress();
    // Merges the scores of a "user" answer into the local best scores; false only when
    // the status is not 200.
    static bool updateLocalDataFromServer(engine::HttpClient* client, engine::HttpResponse* response);

    // Answer handling of the two login requests. `friendsSent` is the number of friends
    // the record listed (-1: no list); it is counted as saved only once the record is taken.
    static void onUserSaved(engine::HttpClient* client, engine::HttpResponse* response, int friendsSent = -1);
    static void onProgressSaved(engine::HttpClient* client, engine::HttpResponse* response);

    // --- request pieces ---------------------------------------------------------------
    // Lower-case hex SHA-1 of the pass text.
    static std::string passDigest(const std::string& passText);
    static std::string endpointUrl(const char* endpoint);

    struct UserRecord {
        std::string id, name, mail, lastName, gender, locale;
        std::vector<std::string> friendIds; // ids that are not decimal numbers are left out
    };
    static std::string userPassText(const std::string& userId, const std::string& email);
    static std::string userBody(const UserRecord& user, const std::string& pass);

    struct LevelScore {
        int score;
        unsigned level;
    };
    static std::string scoresPassText(const std::string& userId);
    static std::string scoresBody(const std::string& userId, const std::string& pass,
                                  const std::vector<LevelScore>& scores);
    // The unsaved best scores above 0, in the service's level order.
    static std::vector<LevelScore> unsavedScores();

    static std::string scorePassText(const std::string& userId, unsigned level, int score);
    static std::string scoreBody(const std::string& userId, unsigned level, int score,
                                 const std::string& pass);

    // Read requests (GET), `count` 3 or 50.
    static std::string leaderboardUrl(unsigned level, int count);
    static std::string friendsLeaderboardUrl(unsigned level, int count, long long userId);
    static std::string rankingUrl(unsigned level, long long userId);
    static std::string friendsRankingUrl(unsigned level, long long userId);
    static std::string leaderboardPassText(unsigned level, int count);
    static std::string rankingPassText(unsigned level, long long userId);

    // --- read answers -----------------------------------------------------------------
    struct LeaderboardEntry {
        std::uint64_t idUser = 0;
        std::string name, lastName;
        std::uint64_t score = 0;
    };
    // Entries of a leaderboard answer in rank order; entries lacking a member or of the
    // wrong type are skipped. Empty when the body is not a JSON array.
    static std::vector<LeaderboardEntry> parseLeaderboard(const std::vector<char>& body);
    // The same, but nothing when the body does not parse or its root is not an array
    // (which a caller shows differently from an empty list).
    static std::optional<std::vector<LeaderboardEntry>> readLeaderboard(const std::vector<char>& body);
    struct RankAnswer {
        std::uint64_t rank = 0; // 0: no rank at this level
        std::uint64_t score = 0;
    };
    static std::optional<RankAnswer> parseRank(const std::vector<char>& body);
};
