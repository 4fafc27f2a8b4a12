/*
 * Builds the texts from which request passes are made and hashes them. Each builder joins its
 * values in a fixed order, which the service has to repeat exactly to reach the same digest.
 */
#include "protocol/Protocol.h"

#include "protocol/SHA1.h"

#include <algorithm>

namespace flipnook::protocol {

namespace {

// Joins without separators. The views may point into to_string temporaries, which live until the
// end of the calling statement, and the result is a copy.
std::string joined(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (std::string_view p : parts)
        out += p;
    return out;
}

} // namespace

bool isLevel(unsigned level) {
    return std::find(kLevels.begin(), kLevels.end(), level) != kLevels.end();
}

std::string userPassText(std::string_view userId, std::string_view platform, std::string_view secret,
                         std::string_view mail) {
    return joined({userId, platform, secret, mail});
}

std::string scoresPassText(std::string_view userId, std::string_view secret) {
    return joined({userId, secret, std::to_string(kGameId)});
}

std::string scorePassText(std::string_view userId, std::string_view secret, unsigned level, long long score) {
    return joined({userId, secret, std::to_string(level), std::to_string(score), std::to_string(kGameId)});
}

// Count 3, level 182 and secret "S" give "3182S2", the last 2 being kGameId.
std::string leaderboardPassText(long long count, unsigned level, std::string_view secret) {
    return joined({std::to_string(count), std::to_string(level), secret, std::to_string(kGameId)});
}

std::string rankingPassText(std::string_view userId, std::string_view secret, unsigned level) {
    return joined({std::to_string(kGameId), userId, secret, std::to_string(level)});
}

// The result has 40 characters, whatever the length of the text.
std::string passDigest(std::string_view passText) {
    SHA1 sha;
    sha.add(passText.data(), static_cast<unsigned int>(passText.size()));
    return sha.getHash();
}

} // namespace flipnook::protocol
