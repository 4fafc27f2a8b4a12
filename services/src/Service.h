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

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace flipnook::service {

struct Request {
    std::string method; // "GET", "POST", ...
    std::string target; // "/api/ranking/2/17/183/<pass>", query included
    std::string body;
    std::string signature; // the X-Flipnook-Signature header, social requests only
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
inline constexpr int kGameId = 2;

class WebFolder;

class Service {
public:
    Service(Storage& storage, std::string secret);
    // Serves the game's page from `folder` (kept by the caller) for every other path.
    void serveWeb(const WebFolder* folder) { web_ = folder; }
    Reply handle(const Request& request);

    // The social stand-in's request signature: lower-case hex HMAC-SHA256 of
    // METHOD "\n" PATH "\n" BODY with the shared secret as key.
    static std::string signature(const std::string& secret, const std::string& method,
                                 const std::string& path, const std::string& body);

private:
    Reply route(const Request& request);
    Reply user(const std::string& body);
    Reply scores(const std::string& body);
    Reply score(const std::string& body);
    Reply leaderboard(const std::vector<std::string>& parts, bool friends);
    Reply ranking(const std::vector<std::string>& parts, bool friends);
    Reply social(const Request& request, const std::string& path, const std::vector<std::string>& parts,
                 const std::map<std::string, std::string>& query);

    bool passMatches(const std::string& passText, const std::string& pass) const;

    Storage& storage_;
    std::string secret_;
    const WebFolder* web_ = nullptr;
};

// Helpers shared with the tests and the admin tool.
std::string sha1Hex(const std::string& text);
bool constantTimeEquals(const std::string& a, const std::string& b);
// RFC 3986 percent-decoding ("+" stays "+"); nothing for a broken escape.
std::optional<std::string> percentDecode(const std::string& text);
bool validUtf8(const std::string& text);
// A positive user id in canonical decimal (no sign, no leading zero, fits 64 bits).
std::optional<UserId> parseUserId(const std::string& text);
std::string randomToken();

} // namespace flipnook::service
