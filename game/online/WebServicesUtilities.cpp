/*
 * Builds the URLs, pass digests and JSON bodies sent to the ranking service and reads its answers.
 * A login runs as a chain: saveUserToServer posts the player, onUserSaved takes the answer and
 * calls saveGameProgress, and onProgressSaved closes the login. The steps share Game's best scores
 * with their saved flags, plus two keys in the settings store. Scores from the first answer have
 * to be merged before the second request is built, because the merge decides which local scores
 * still count as unsaved. The leaderboard and rank parsers only read a body and change no shared
 * state.
 */
#include "game/online/WebServicesUtilities.h"

#include "engine/base/Log.h"
#include "engine/platform/Http.h"
#include "engine/platform/SettingsStore.h"
#include "game/core/BuildSettings.h"
#include "game/core/Game.h"
#include "game/core/StaticMethods.h"
#include "game/core/Utilities.h"
#include "game/online/JsonAnswer.h"
#include "game/social/Facebook.h"
#include "game/social/GameStaticMethods.h"
#include "protocol/JsonWriter.h"

#include <climits>
#include <cstdio>

namespace {

// False from the start of a login until the "scores" request is answered with 200.
constexpr const char* kSavedUserKey = "isSavedUser";
constexpr const char* kFriendsSavedKey = "numFacebookFriendsSaved";

// Turns null into an empty string, so results of the C-string getters can be stored and joined
// without a check at each call.
std::string text(const char* s) {
    return s ? std::string(s) : std::string();
}

// The host's encoder hands back one buffer per call: copy at once.
std::string encoded(const char* value) {
    return text(StaticMethods::encodeString(value));
}

// The body is a byte vector without a terminating zero, so it is copied by its range, not read as
// a C string.
bool parseJson(rapidjson::Document& doc, const std::vector<char>& body) {
    return parseJsonAnswer(std::string(body.begin(), body.end()), doc);
}

// A member read as an unsigned 32-bit number that also fits an int (levels, scores).
bool readIntMember(const rapidjson::Value& object, const char* name, int& out) {
    auto it = object.FindMember(name);
    if (it == object.MemberEnd() || !it->value.IsUint()) return false;
    const unsigned value = it->value.GetUint();
    // IsUint has already refused -5, 1.5 and "7". A value such as 3000000000 gets past it but
    // would turn negative in the cast, so it is refused here and out keeps its old value.
    if (value > unsigned(INT_MAX)) return false;
    out = int(value);
    return true;
}

// Writes out only on success, so callers can chain several reads with || and drop the entry at the
// first one that fails.
bool readUint64Member(const rapidjson::Value& object, const char* name, std::uint64_t& out) {
    auto it = object.FindMember(name);
    if (it == object.MemberEnd() || !it->value.IsUint64()) return false;
    out = it->value.GetUint64();
    return true;
}

void sendPost(const std::string& url, const std::string& body, engine::HttpRequest::Callback callback) {
    engine::HttpRequest* request = engine::HttpRequest::create();
    request->setUrl(url);
    request->setRequestType(engine::HttpRequest::Type::Post);
    request->setResponseCallback(std::move(callback));
    request->setRequestData(body.data(), body.size());
    // Answers are parsed whole in memory, so their size is capped here for both login requests.
    request->setMaxResponseSize(kMaxJsonAnswerBytes);
    engine::HttpClient::getInstance()->send(request);
}

} // namespace

// ---------------------------------------------------------------------------------------
// Request pieces

std::string WebServicesUtilities::passDigest(const std::string& passText) {
    return flipnook::protocol::passDigest(passText);
}

std::string WebServicesUtilities::endpointUrl(const char* endpoint) {
    // Nothing is put between the two parts, so a slash that belongs there has to be the end of the
    // base URL.
    return Utilities::format("%s%s", BuildSettings::rankingBaseUrl().c_str(), endpoint);
}

std::string WebServicesUtilities::userPassText(const std::string& userId, const std::string& email) {
    return flipnook::protocol::userPassText(userId, kPlatform, BuildSettings::rankingSecret(), email);
}

// Writes the text fields as they are given; saveUserToServer has already passed all of them except
// the id through encoded(). An empty friend list still produces the "friends" array.
std::string WebServicesUtilities::userBody(const UserRecord& user, const std::string& pass) {
    JsonWriter json;
    json.beginObject();
    json.key("idGame").number(kGameId);
    json.key("id").string(user.id);
    json.key("name").string(user.name);
    json.key("mail").string(user.mail);
    json.key("lastName").string(user.lastName);
    json.key("gender").string(user.gender);
    json.key("locale").string(user.locale);
    json.key("platform").string(kPlatform);
    json.key("pass").string(pass);
    json.key("friends").beginArray();
    for (const std::string& id : user.friendIds)
        json.integerText(id);
    json.endArray();
    json.endObject();
    return json.str();
}

std::string WebServicesUtilities::scoresPassText(const std::string& userId) {
    return flipnook::protocol::scoresPassText(userId, BuildSettings::rankingSecret());
}

// One score of 120 at level 3 gives the list [{"score":120,"level":3}], with both values as JSON
// numbers. No scores give an empty array, not a missing key.
std::string WebServicesUtilities::scoresBody(const std::string& userId, const std::string& pass,
                                             const std::vector<LevelScore>& scores) {
    JsonWriter json;
    json.beginObject();
    json.key("idGame").number(kGameId);
    json.key("id").string(userId);
    json.key("pass").string(pass);
    json.key("scores").beginArray();
    for (const LevelScore& s : scores) {
        json.beginObject();
        json.key("score").number(s.score);
        json.key("level").number(s.level);
        json.endObject();
    }
    json.endArray();
    json.endObject();
    return json.str();
}

std::vector<WebServicesUtilities::LevelScore> WebServicesUtilities::unsavedScores() {
    std::vector<LevelScore> scores;
    // Playing time is the outer loop, so all difficulties of one time are listed before the next
    // time starts.
    for (unsigned seconds : flipnook::protocol::kTournamentSeconds) {
        for (unsigned difficulty : flipnook::protocol::kTournamentDifficulties) {
            const unsigned level = Game::getLevel(difficulty, seconds);
            const int best = Game::getBestScore(int(level));
            if (!Game::isScoreSaved(int(level)) && best > 0) scores.push_back({best, level});
        }
    }
    return scores;
}

std::string WebServicesUtilities::scorePassText(const std::string& userId, unsigned level, int score) {
    return flipnook::protocol::scorePassText(userId, BuildSettings::rankingSecret(), level, score);
}

std::string WebServicesUtilities::scoreBody(const std::string& userId, unsigned level, int score,
                                            const std::string& pass) {
    // This endpoint takes its numbers as JSON strings.
    JsonWriter json;
    // The key names differ from the "scores" body too: "userId" and "game" here, "id" and "idGame"
    // there.
    json.beginObject();
    json.key("userId").string(userId);
    json.key("level").string(std::to_string(int(level)));
    json.key("score").string(std::to_string(score));
    json.key("game").string(std::to_string(kGameId));
    json.key("pass").string(pass);
    json.endObject();
    return json.str();
}

// The protocol function takes the count before the level, the reverse of this method's order. The
// user id is not part of the text, so both leaderboard URLs carry the same digest for the same
// level and count.
std::string WebServicesUtilities::leaderboardPassText(unsigned level, int count) {
    return flipnook::protocol::leaderboardPassText(count, level, BuildSettings::rankingSecret());
}

std::string WebServicesUtilities::rankingPassText(unsigned level, long long userId) {
    return flipnook::protocol::rankingPassText(std::to_string(userId), BuildSettings::rankingSecret(), level);
}

// The values are told apart by position alone: level 3 and count 50 put /3/50/ between the game id
// and the digest. The digest must be made from the same level and count as the path.
std::string WebServicesUtilities::leaderboardUrl(unsigned level, int count) {
    return Utilities::format("%s%s/%d/%d/%d/%s", BuildSettings::rankingBaseUrl().c_str(), "leaderboard",
                             kGameId, int(level), count,
                             passDigest(leaderboardPassText(level, count)).c_str());
}

// Adds the user id between the count and the digest; the rest follows leaderboardUrl.
std::string WebServicesUtilities::friendsLeaderboardUrl(unsigned level, int count, long long userId) {
    return Utilities::format("%s%s/%d/%d/%d/%lld/%s", BuildSettings::rankingBaseUrl().c_str(),
                             "friends_leaderboard", kGameId, int(level), count, userId,
                             passDigest(leaderboardPassText(level, count)).c_str());
}

// Here the user id comes before the level, so the order of the leaderboard paths cannot be reused.
std::string WebServicesUtilities::rankingUrl(unsigned level, long long userId) {
    return Utilities::format("%s%s/%d/%lld/%d/%s", BuildSettings::rankingBaseUrl().c_str(), "ranking",
                             kGameId, userId, int(level), passDigest(rankingPassText(level, userId)).c_str());
}

std::string WebServicesUtilities::friendsRankingUrl(unsigned level, long long userId) {
    return Utilities::format("%s%s/%d/%lld/%d/%s", BuildSettings::rankingBaseUrl().c_str(), "friends_ranking",
                             kGameId, userId, int(level), passDigest(rankingPassText(level, userId)).c_str());
}

// ---------------------------------------------------------------------------------------
// The login's requests

void WebServicesUtilities::saveUserToServer() {
    auto& store = engine::SettingsStore::instance();
    // Cleared and flushed before the request is sent, so a login that breaks off halfway leaves
    // the flag false.
    store.setBool(kSavedUserKey, false);
    store.flush();

    UserRecord user;
    user.id = text(Facebook::getUserIDString());
    const std::string email = text(Facebook::getUserEmail());
    // The digest is taken over the plain address, while the body below carries the encoded one.
    const std::string pass = passDigest(userPassText(user.id, email));

    // Friends go only when there are more of them than at the last accepted upload.
    const int friendCount = Facebook::getFriendsCount();
    int friendsSent = -1; // no list in this record
    // With 40 stored and 42 friends now, all 42 ids are sent, not just the two new ones. With 40
    // or fewer now, the list stays empty and friendsSent stays -1, so the stored count is left
    // alone.
    if (store.getInt(kFriendsSavedKey, 0) < friendCount) {
        for (int i = 0; i < friendCount; ++i)
            user.friendIds.push_back(text(Facebook::getFriendIdAt(i)));
        friendsSent = friendCount;
    }

    user.name = encoded(Facebook::getUserName());
    user.mail = encoded(email.c_str());
    user.lastName = encoded(Facebook::getUserLastName());
    user.gender = encoded(Facebook::getUserGender());
    user.locale = encoded(Facebook::getUserLocale());

    // The callback holds its own copy of friendsSent, so the number stored later is the one this
    // body listed even if the friend count has changed by then.
    sendPost(endpointUrl("user"), userBody(user, pass),
             [friendsSent](engine::HttpClient* client, engine::HttpResponse* response) {
                 onUserSaved(client, response, friendsSent);
             });
}

void WebServicesUtilities::onUserSaved(engine::HttpClient* client, engine::HttpResponse* response,
                                       int friendsSent) {
    const long status = response ? response->getResponseCode() : engine::HttpResponse::kNoConnection;
    // Both codes mean the record was taken, but only 200 leads to a merge of scores. A null
    // response was mapped to kNoConnection above and so fails here.
    if (status != 204 && status != 200) {
        // The player stays logged in only once the service has taken the user record.
        engine::logPrint(engine::LogPriority::Warn, "WebServicesUtilities",
                         "login: the ranking service did not take the player (status %ld%s%s)", status,
                         response && !response->getErrorBuffer().empty() ? ", " : "",
                         response ? response->getErrorBuffer().c_str() : "");
        // Read before the two logout calls, so the decision rests on the screen as it was when the
        // answer came in.
        const bool playerWaits = Game::isLoadingScreenShown();
        Facebook::logOut();
        GameStaticMethods::logout();
        if (playerWaits) GameStaticMethods::loginFailed();
        return;
    }
    // Counted only now: a list that did not get through goes again with the next upload.
    if (friendsSent >= 0) {
        auto& store = engine::SettingsStore::instance();
        store.setInt(kFriendsSavedKey, friendsSent);
        store.flush();
    }
    // Has to run before saveGameProgress below, which picks its scores by the flags this merge
    // sets.
    if (status == 200) updateLocalDataFromServer(client, response);
    const std::string userId = text(Facebook::getUserIDString());
    const std::string name = text(Facebook::getUserName());
    const std::string welcome = text(StaticMethods::localizedString("WELCOME", nullptr, nullptr));
    Game::generateNotificacionInGame(userId.c_str(), name.c_str(), welcome.c_str());
    saveGameProgress();
}

bool WebServicesUtilities::updateLocalDataFromServer(engine::HttpClient*, engine::HttpResponse* response) {
    if (!response || response->getResponseCode() != 200) return false;
    rapidjson::Document doc;
    // The result reports the status alone: a 200 with an unusable body returns true and leaves the
    // local scores untouched.
    if (!parseJson(doc, response->getResponseData()) || !doc.IsObject()) return true;
    auto scores = doc.FindMember("scores");
    if (scores == doc.MemberEnd() || !scores->value.IsArray()) return true;
    // Only the nine levels exist; anything else in the answer is ignored, and the whole
    // merge is one transaction however long the answer is.
    Game::StoreBatch batch;
    for (const rapidjson::Value& entry : scores->value.GetArray()) {
        int level = 0, score = 0;
        if (!entry.IsObject() || !readIntMember(entry, "level", level) ||
            !readIntMember(entry, "score", score) || !Game::isTournamentLevel(level))
            continue;
        // With a local best of 80, an answer of 100 replaces it and counts as saved. With a local
        // best of 120, the same answer leaves it in place and marks it unsaved. Levels the answer
        // does not mention keep their flag.
        if (score > Game::getBestScore(level)) {
            Game::setBestScore(level, score);
            Game::setScoreSaved(level, true);
        } else {
            // The local best (even an equal one) goes up with the next progress upload.
            Game::setScoreSaved(level, false);
        }
    }
    return true;
}

// Posts even when there are no unsaved scores, because the answer's handler is what sets the
// saved-user flag and takes down the loading screen.
void WebServicesUtilities::saveGameProgress() {
    const std::string userId = text(Facebook::getUserIDString());
    const std::string pass = passDigest(scoresPassText(userId));
    sendPost(endpointUrl("scores"), scoresBody(userId, pass, unsavedScores()),
             &WebServicesUtilities::onProgressSaved);
}

void WebServicesUtilities::onProgressSaved(engine::HttpClient*, engine::HttpResponse* response) {
    if (response && response->getResponseCode() == 200) {
        auto& store = engine::SettingsStore::instance();
        // Depends on the status alone; the body is looked at afterwards and only affects the flags
        // of single levels.
        store.setBool(kSavedUserKey, true);
        store.flush();
        rapidjson::Document doc;
        if (parseJson(doc, response->getResponseData()) && doc.IsObject()) {
            // Only levels the service lists here become saved. One it leaves out stays unsaved and
            // is picked up again by unsavedScores at the next upload.
            auto saved = doc.FindMember("scoresSaved");
            if (saved != doc.MemberEnd() && saved->value.IsArray()) {
                Game::StoreBatch batch;
                for (const rapidjson::Value& entry : saved->value.GetArray()) {
                    int level = 0;
                    if (entry.IsObject() && readIntMember(entry, "level", level) &&
                        Game::isTournamentLevel(level))
                        Game::setScoreSaved(level, true);
                }
            }
        }
    }
    // Stands outside the status check, so a failed upload does not keep the player behind the
    // loading screen; the scores stay unsaved for a later try.
    Game::hideLoadingScreen();
}

// ---------------------------------------------------------------------------------------
// Read answers

std::vector<WebServicesUtilities::LeaderboardEntry>
WebServicesUtilities::parseLeaderboard(const std::vector<char>& body) {
    return readLeaderboard(body).value_or(std::vector<LeaderboardEntry>());
}

std::optional<std::vector<WebServicesUtilities::LeaderboardEntry>>
WebServicesUtilities::readLeaderboard(const std::vector<char>& body) {
    std::vector<LeaderboardEntry> entries;
    rapidjson::Document doc;
    // An empty array passes this test and gives an empty list, which stays distinct from no value.
    if (!parseJson(doc, body) || !doc.IsArray()) return std::nullopt;
    for (const rapidjson::Value& item : doc.GetArray()) {
        if (!item.IsObject()) continue;
        LeaderboardEntry e;
        auto name = item.FindMember("name");
        if (!readUint64Member(item, "idUser", e.idUser) || !readUint64Member(item, "score", e.score) ||
            name == item.MemberEnd() || !name->value.IsString())
            continue;
        // The length is passed along, so a name containing a zero character is not cut short.
        e.name.assign(name->value.GetString(), name->value.GetStringLength());
        // An absent last name is empty; one of another kind makes the entry unreadable.
        auto lastName = item.FindMember("lastName");
        if (lastName != item.MemberEnd()) {
            if (!lastName->value.IsString()) continue;
            e.lastName.assign(lastName->value.GetString(), lastName->value.GetStringLength());
        }
        // Entries keep the order of the body and nothing is sorted here; a skipped entry leaves no
        // gap, so an index need not equal the rank.
        entries.push_back(std::move(e));
    }
    return entries;
}

std::optional<WebServicesUtilities::RankAnswer>
WebServicesUtilities::parseRank(const std::vector<char>& body) {
    rapidjson::Document doc;
    if (!parseJson(doc, body) || !doc.IsObject()) return std::nullopt;
    RankAnswer answer;
    // One unreadable member loses the whole answer, unlike a leaderboard, where only the affected
    // entry is dropped.
    if (!readUint64Member(doc, "rank", answer.rank) || !readUint64Member(doc, "score", answer.score))
        return std::nullopt;
    return answer;
}
