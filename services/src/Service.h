#pragma once
// The service's requests and answers, without any socket: `Service::handle` takes a
// request's method, target (path and query, as sent) and body and returns the status
// and body of the answer. The HTTP server only carries bytes to and from it, so it can
// be called on any bytes (tests, fuzzing).
//
// Paths:
//   /api/user, /api/scores, /api/score                                 (POST, ranking)
//   /api/leaderboard/..., /api/friends_leaderboard/..., /api/ranking/...,
//   /api/friends_ranking/...                                           (GET, ranking)
//   /social/login, /social/<id>/friends, /social/<id>/invitable,
//   /social/<id>/invitations                                           (social stand-in, signed)
//   /social/<id or token>/picture?width=W&height=H                     (PNG avatar, public)
//   /health                                                            (trivial answer)
//   anything else, with a web folder: the game's page (WebFolder.h)
#include "Storage.h"

#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace flipnook::service {

struct Request {
    std::string method; // "GET", "POST", ...
    std::string target; // "/api/ranking/2/17/183/<pass>", query included
    std::string body;
    std::string signature; // the X-Flipnook-Signature header ("SECONDS:HEX"), social requests only
    // Headers the web page's files need.
    std::string host = {};           // Host
    std::string acceptEncoding = {}; // Accept-Encoding
    std::string ifNoneMatch = {};    // If-None-Match
};

struct Reply {
    int status = 200;
    std::string contentType = "application/json";
    std::string body;
    std::string allow;                                             // the Allow header of a 405
    std::vector<std::pair<std::string, std::string>> headers = {}; // more headers (the web page's files)
};

// Limits of what a request may carry.
inline constexpr std::size_t kMaxTextBytes = 200; // a decoded name, e-mail, ...
inline constexpr std::size_t kMaxFriends = 5000;  // friend ids in one "user" record
inline constexpr std::size_t kMaxScores = 64;     // entries of one "scores" list
inline constexpr unsigned kMaxCount = 100;        // leaderboard entries asked for
inline constexpr int kGameId = protocol::kGameId;
// The one platform the game sends, and the shortest player id it sends (the social
// network's ids have 15 digits or more). Both keep every pass text apart from every other
// request's: see Service::passMatches.
inline constexpr const char* kPlatform = protocol::kPlatform;
inline constexpr std::size_t kMinPlayerIdDigits = 15;
// How far the time of a signed stand-in request may be from the service's clock.
inline constexpr std::int64_t kSignatureWindowSeconds = 120;
// Invitations recorded from one profile to another, at most.
inline constexpr int kMaxInvitationsPerPair = 10;

class WebFolder;

class Service {
public:
    // `clock`: seconds since the epoch (the system clock when empty).
    Service(Storage& storage, std::string secret, std::function<std::int64_t()> clock = {});
    // Serves the game's page from `folder` (kept by the caller) for every other path.
    void serveWeb(const WebFolder* folder) { web_ = folder; }
    // Where the cause of a fault of the service's own goes (its client sees only a 500).
    void logFaults(std::function<void(const std::string&)> log) { logFault_ = std::move(log); }
    // Bad requests are answered 4xx; a failure of the storage is thrown on (StorageError,
    // for the caller's 503); anything else that goes wrong is the service's own fault: 500.
    Reply handle(const Request& request);
    // What can be answered without waiting (no storage, or ranks the storage has at once):
    // /health and `ranking`; nothing for every other request, which goes to handle().
    std::optional<Reply> handleAtOnce(const Request& request);

    // The social stand-in's signature header: "SECONDS:HEX", HEX the lower-case hex
    // HMAC-SHA256 of METHOD "\n" PATH "\n" SECONDS "\n" BODY with the shared secret as key.
    static std::string signature(const std::string& secret, std::int64_t seconds, const std::string& method,
                                 const std::string& path, const std::string& body);

private:
    Reply route(const Request& request);
    Reply user(const std::string& body);
    Reply scores(const std::string& body);
    Reply score(const std::string& body);
    Reply leaderboard(const std::vector<std::string>& parts, bool friends);
    Reply ranking(const std::vector<std::string>& parts, bool friends);
    // Nothing when `rank` gives nothing.
    std::optional<Reply> rankingWith(const std::vector<std::string>& parts,
                                     const std::function<std::optional<RankAnswer>(UserId, unsigned)>& rank);
    Reply social(const Request& request, const std::string& path, const std::vector<std::string>& parts,
                 const std::map<std::string, std::string>& query);

    bool passMatches(const std::string& passText, const std::string& pass) const;
    bool signatureMatches(const Request& request, const std::string& path) const;
    std::string picture(const std::string& key, const std::string& initials, int width, int height);

    Storage& storage_;
    std::string secret_;
    const WebFolder* web_ = nullptr;
    std::function<std::int64_t()> clock_;
    std::function<void(const std::string&)> logFault_;

    // Generated avatars, most recently used first, up to kAvatarCacheBytes.
    static constexpr std::size_t kAvatarCacheBytes = 16 << 20;
    std::mutex avatarMutex_;
    std::list<std::pair<std::string, std::string>> avatars_; // key, PNG
    std::unordered_map<std::string, std::list<std::pair<std::string, std::string>>::iterator> avatarIndex_;
    std::size_t avatarBytes_ = 0;
};

// Helpers shared with the tests and the admin tool.
std::string sha1Hex(const std::string& text);
bool constantTimeEquals(const std::string& a, const std::string& b);
// RFC 3986 percent-decoding ("+" stays "+"); nothing for a broken escape.
std::optional<std::string> percentDecode(const std::string& text);
bool validUtf8(const std::string& text);
// A positive user id in canonical decimal (no sign, no leading zero, fits 64 bits).
std::optional<UserId> parseUserId(const std::string& text);
// A player id of the ranking requests: a user id of kMinPlayerIdDigits digits or more.
std::optional<UserId> parsePlayerId(const std::string& text);
std::string randomToken();

} // namespace flipnook::service
