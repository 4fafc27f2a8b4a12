/*
 * Answers the HTTP requests of a game's ranking service and of a small social network, with JSON
 * or PNG bodies. handle() wraps route(), which cuts the target into path parts and picks the
 * handler. A ranking handler first checks the shape of the request, then its pass, and only then
 * calls storage_; the social requests, pictures aside, need a timed signature instead.
 * handleAtOnce() is a shortcut for health and rank reads: when it returns nothing, the request has
 * to go through handle(). Finished pictures are shared between requests in a cache under
 * avatarMutex_.
 */
#include "Service.h"

#include "Avatar.h"
#include "WebFolder.h"
#include "protocol/JsonWriter.h"
#include "protocol/Protocol.h"
#include "protocol/Utf8.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstdio>
#include <set>

namespace flipnook::service {
namespace {

// The iterative parser keeps its state on the heap, so a deeply nested body cannot exhaust the
// call stack. Encoding validation turns invalid UTF-8 inside a JSON string into a parse error.
constexpr unsigned kParseFlags = rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag;

Reply error(int status, const std::string& message) {
    JsonWriter json;
    json.beginObject().key("error").string(message).endObject();
    return Reply{status, "application/json", json.str(), {}};
}

Reply json(int status, const std::string& body) {
    return Reply{status, "application/json", body, {}};
}

Reply notAllowed(const char* allow) {
    Reply r = error(405, "method not allowed");
    r.allow = allow;
    return r;
}

// Two lowercase digits for each byte, high half first: 0x4f gives "4f". The case matters, because
// signatures are compared as text and picture addresses accept tokens in lowercase only.
std::string hex(const unsigned char* bytes, std::size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (std::size_t i = 0; i < n; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

std::vector<std::string> split(const std::string& path) {
    std::vector<std::string> parts;
    // The path must start with "/", which route() checks beforehand. "/api/user" gives "api" and
    // "user"; a trailing slash adds an empty last part, so "/api/user/" has three parts and no
    // longer fits the endpoint.
    std::size_t start = 1; // after the leading "/"
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// A non-negative number in canonical decimal that fits `limit`.
std::optional<std::uint64_t> parseNumber(const std::string& text, std::uint64_t limit) {
    // Twenty digits are the most a 64-bit number can have. Refusing leading zeros leaves one
    // spelling for each number, so a text and its value can stand for each other in passes and
    // signatures: "0" and "70" are taken, "070" is not.
    if (text.empty() || text.size() > 20 || (text.size() > 1 && text[0] == '0')) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check refuses trailing characters, as in "12a", and ec covers both overflow and a
    // text that does not start with a digit, such as "-1".
    if (ec != std::errc() || end != text.data() + text.size() || value > limit) return std::nullopt;
    return value;
}

// The value must be a JSON object, as FindMember requires. The pointer returned leads into the
// parsed document and is good only while that document lives.
const rapidjson::Value* member(const rapidjson::Value& object, const char* name) {
    auto it = object.FindMember(name);
    return it == object.MemberEnd() ? nullptr : &it->value;
}

std::optional<std::string> stringMember(const rapidjson::Value& object, const char* name) {
    const rapidjson::Value* v = member(object, name);
    if (!v || !v->IsString()) return std::nullopt;
    // Built with the explicit length, so that a zero character inside the JSON string does not cut
    // the text short.
    return std::string(v->GetString(), v->GetStringLength());
}

// A number member given as a JSON number or as its decimal text (the "score" request
// sends its numbers as texts).
std::optional<std::uint64_t> numberMember(const rapidjson::Value& object, const char* name,
                                          std::uint64_t limit) {
    const rapidjson::Value* v = member(object, name);
    if (!v) return std::nullopt;
    // A negative number or one with a fraction is not a Uint64 and is not a string either, so it
    // falls through to the refusal at the end.
    if (v->IsUint64()) {
        if (v->GetUint64() > limit) return std::nullopt;
        return v->GetUint64();
    }
    if (v->IsString()) return parseNumber(std::string(v->GetString(), v->GetStringLength()), limit);
    return std::nullopt;
}

// A member that must be a JSON number.
std::optional<std::uint64_t> strictNumber(const rapidjson::Value& object, const char* name,
                                          std::uint64_t limit) {
    // Unlike numberMember(), this refuses a number sent as text: 5 passes, "5" does not.
    const rapidjson::Value* v = member(object, name);
    if (!v || !v->IsUint64() || v->GetUint64() > limit) return std::nullopt;
    return v->GetUint64();
}

// A text as shown to players: valid UTF-8, no control characters, not too long.
bool acceptableText(const std::string& text) {
    if (text.size() > kMaxTextBytes || !validUtf8(text)) return false;
    // The cast matters where char is signed: the bytes of a multi-byte UTF-8 character would be
    // negative there, hence below 0x20, and any accented letter would be refused.
    return std::none_of(text.begin(), text.end(),
                        [](char c) { return (unsigned char)c < 0x20 || c == 0x7f; });
}

// Control characters (C0, DEL, C1, the line and paragraph separators) and the
// bidirectional embeddings, overrides and isolates of a valid UTF-8 text, each made one
// space: a name holding one is still the player's name, but nothing in it may break a
// line or turn the text around where it is shown.
std::string spacedControls(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        // Walks by whole characters, not bytes, so a three-byte U+202E becomes a single space and
        // the text never gets longer. The text must already be valid UTF-8; nameText() checks that
        // first.
        const utf8::Step step = utf8::step(text, i);
        const char32_t cp = step.codePoint;
        const std::size_t length = step.size;
        const bool control = cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029 ||
                             (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
        if (control)
            out += ' ';
        else
            out.append(text, i, length);
        i += length;
    }
    return out;
}

// A name as shown to players: valid UTF-8 and not too long as sent, its controls spaced.
std::optional<std::string> nameText(const std::string& text) {
    if (text.size() > kMaxTextBytes || !validUtf8(text)) return std::nullopt;
    return spacedControls(text);
}

// A percent-encoded text member of the "user" record, decoded; a name has its controls
// spaced, any other text with a control is refused.
std::optional<std::string> encodedText(const rapidjson::Value& object, const char* name, bool isName) {
    auto raw = stringMember(object, name);
    // Percent-encoding takes up to three characters for a byte ("%41" for "A"), so a longer text
    // than this cannot be a fully encoded value within the limit. The exact limit is applied to
    // the decoded text below.
    if (!raw || raw->size() > kMaxTextBytes * 3) return std::nullopt;
    auto decoded = percentDecode(*raw);
    if (!decoded) return std::nullopt;
    if (isName) return nameText(*decoded);
    if (!acceptableText(*decoded)) return std::nullopt;
    return decoded;
}

// Owns the parsed document. The values that member() returns point into doc, so a handler keeps
// its Parsed alive until it has read them.
struct Parsed {
    rapidjson::Document doc;
    bool ok = false;
};

bool parseObject(Parsed& p, const std::string& body) {
    p.doc.Parse<kParseFlags>(body.data(), body.size());
    // An empty body is a parse error, and an array or a bare number parses but is no object; both
    // give false. ok keeps the result for a caller that looks at it later, as the invitations do.
    p.ok = !p.doc.HasParseError() && p.doc.IsObject();
    return p.ok;
}

Reply notAnObject() {
    return error(400, "the body is not a JSON object");
}

void writeEntries(JsonWriter& out, const std::vector<BoardEntry>& entries) {
    out.beginArray();
    for (const BoardEntry& e : entries) {
        out.beginObject();
        // The id goes out as a JSON number here, while writeProfile() sends it as text.
        out.key("idUser").number(e.id);
        out.key("name").string(e.name);
        out.key("lastName").string(e.lastName);
        out.key("score").number(e.score);
        out.endObject();
    }
    out.endArray();
}

void writeProfile(JsonWriter& out, const Profile& p) {
    out.beginObject();
    out.key("id").string(std::to_string(p.id));
    out.key("name").string(p.name);
    out.key("lastName").string(p.lastName);
    out.key("email").string(p.email);
    out.key("gender").string(p.gender);
    out.key("locale").string(p.locale);
    out.endObject();
}

std::map<std::string, std::string> parseQuery(const std::string& query) {
    std::map<std::string, std::string> out;
    std::size_t start = 0;
    while (start < query.size()) {
        std::size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        const std::string pair = query.substr(start, end - start);
        const std::size_t eq = pair.find('=');
        // Without "=", substr(0, npos) takes the whole pair as the name and the value stays empty.
        // "width=64&height" gives width "64" and height "". A repeated name keeps its last value,
        // and nothing is percent-decoded.
        out[pair.substr(0, eq)] = eq == std::string::npos ? std::string() : pair.substr(eq + 1);
        start = end + 1;
    }
    return out;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Helpers

std::string sha1Hex(const std::string& text) {
    return protocol::passDigest(text);
}

bool constantTimeEquals(const std::string& a, const std::string& b) {
    // Only the length may show in the time taken; every byte is compared.
    if (a.size() != b.size()) return false;
    // Collects the differing bits of every pair of bytes without leaving early; it is still zero
    // at the end only if all of them were equal.
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// Turns each "%" and its two hex digits of either case into one byte; other characters, "+"
// included, stay as they are. "%C3%A9" gives the two bytes C3 A9. The result may be any bytes, so
// callers check it for UTF-8 afterwards.
std::optional<std::string> percentDecode(const std::string& text) {
    auto value = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must be there: "%4" at the end of the text is refused rather than kept or
        // read past.
        if (i + 2 >= text.size()) return std::nullopt;
        const int hi = value(text[i + 1]), lo = value(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += char(hi * 16 + lo);
        i += 2;
    }
    return out;
}

bool validUtf8(const std::string& text) {
    return utf8::valid(text);
}

std::optional<UserId> parseUserId(const std::string& text) {
    // The limit keeps the value within a signed 64-bit id. Zero is refused because it is no
    // player: RankIndex uses it to mark a free slot.
    auto n = parseNumber(text, std::uint64_t(INT64_MAX));
    if (!n || *n == 0) return std::nullopt;
    return UserId(*n);
}

std::optional<UserId> parsePlayerId(const std::string& text) {
    // Counting characters is enough to count digits, since parseNumber() refuses leading zeros and
    // a short id cannot be padded. The way passes tell requests apart, described at passMatches(),
    // rests on this minimum.
    if (text.size() < kMinPlayerIdDigits) return std::nullopt;
    return parseUserId(text);
}

std::string randomToken() {
    unsigned char bytes[24];
    // 24 bytes become 48 hex characters, the exact length that the picture address tests for, so
    // the two must change together. If the generator fails, no token is made, and the StorageError
    // passes through handle() to the caller.
    if (RAND_bytes(bytes, sizeof bytes) != 1) throw StorageError("no random bytes for a token");
    return hex(bytes, sizeof bytes);
}

std::string Service::signature(const std::string& secret, std::int64_t seconds, const std::string& method,
                               const std::string& path, const std::string& body) {
    // The time is part of the signed message and also stands in front of the result, so that
    // signatureMatches() can read it back and compute the same text. Changing the time in front
    // therefore no longer fits the digest. SHA-256 gives 32 bytes, so 64 hex characters follow the
    // colon.
    const std::string time = std::to_string(seconds);
    const std::string message = method + "\n" + path + "\n" + time + "\n" + body;
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), secret.data(), int(secret.size()),
         reinterpret_cast<const unsigned char*>(message.data()), message.size(), mac, &length);
    return time + ":" + hex(mac, length);
}

// ---------------------------------------------------------------------------------------
// Dispatch

Service::Service(Storage& storage, std::string secret, std::function<std::int64_t()> clock)
    : storage_(storage), secret_(std::move(secret)), clock_(std::move(clock)) {
    // Without a clock from the caller, wall time is used. It has to count seconds since the epoch,
    // because signatureMatches() compares it with a time written by another machine.
    if (!clock_)
        clock_ = [] {
            using namespace std::chrono;
            return std::int64_t(duration_cast<seconds>(system_clock::now().time_since_epoch()).count());
        };
}

// The passes are SHA-1 of PREFIX SECRET SUFFIX, and anyone may see them (the game sends
// them in the clear), so a pass must never fit a request other than its own. With only the
// game's shapes accepted, PREFIX and SUFFIX tell the request apart:
//   user         id "Android"            | mail
//   scores       id                      | "2"
//   score        id                      | level(3 digits) score "2"
//   leaderboard  count(1-3) level(3)     | "2"     (friends_leaderboard: the same pass)
//   ranking      "2" id                  | level(3) (friends_ranking: the same pass)
// Only "user" has letters before the secret; an id of 15 digits or more is longer than any
// count and level; a suffix of 1, 3 or 5+ characters names its kind, and a level of three
// digits fixes where the score starts.
bool Service::passMatches(const std::string& passText, const std::string& pass) const {
    return constantTimeEquals(sha1Hex(passText), pass);
}

bool Service::signatureMatches(const Request& request, const std::string& path) const {
    const std::size_t colon = request.signature.find(':');
    if (colon == std::string::npos) return false;
    const std::string time = request.signature.substr(0, colon);
    auto seconds = parseNumber(time, std::uint64_t(INT64_MAX));
    if (!seconds) return false;
    const std::int64_t now = clock_();
    // The window reaches both ways, ends included, since the sender's clock may run behind or
    // ahead of this one.
    if (std::int64_t(*seconds) < now - kSignatureWindowSeconds ||
        std::int64_t(*seconds) > now + kSignatureWindowSeconds)
        return false;
    // Computes the whole "time:digest" text again and compares it at once. This works because
    // parseNumber() takes only the canonical spelling, which is what signature() writes for the
    // same number.
    return constantTimeEquals(signature(secret_, std::int64_t(*seconds), request.method, path, request.body),
                              request.signature);
}

std::string Service::picture(const std::string& key, const std::string& initials, int width, int height) {
    // Whatever changes the image has to be in the key: a person who changes name gets new initials
    // and so a new entry, while the old one ages out.
    const std::string cacheKey =
        key + "\n" + initials + "\n" + std::to_string(width) + "x" + std::to_string(height);
    {
        std::lock_guard lock(avatarMutex_);
        auto it = avatarIndex_.find(cacheKey);
        if (it != avatarIndex_.end()) {
            // Moves the entry to the front, which makes the back of the list the least recently
            // used. splice() relinks the node without copying, so the iterators held in
            // avatarIndex_ stay valid.
            avatars_.splice(avatars_.begin(), avatars_, it->second);
            return it->second->second;
        }
    }
    // Made outside the lock: two requests for one new picture may both make it.
    std::string png = avatarPng(key, initials, width, height);
    std::lock_guard lock(avatarMutex_);
    // Looks again, because another request may have stored the same picture while the lock was
    // free; a second list entry would leave the index pointing at only one of them. A picture
    // larger than the whole cache is returned but not kept, as it would push out everything else.
    if (avatarIndex_.count(cacheKey) || png.size() > kAvatarCacheBytes) return png;
    avatars_.emplace_front(cacheKey, png);
    avatarIndex_[cacheKey] = avatars_.begin();
    avatarBytes_ += cacheKey.size() + png.size();
    // Drops entries from the back until the total fits. The size and the index entry go first,
    // because last refers into the node that pop_back() destroys. avatarBytes_ counts key and
    // picture on both ways, or the total would drift.
    while (avatarBytes_ > kAvatarCacheBytes) {
        auto& last = avatars_.back();
        avatarBytes_ -= last.first.size() + last.second.size();
        avatarIndex_.erase(last.first);
        avatars_.pop_back();
    }
    return png;
}

Reply Service::handle(const Request& request) {
    try {
        return route(request);
    } catch (const StorageError&) {
        // The caller logs the cause; the client learns only that it may try again.
        throw;
    } catch (const std::exception& e) {
        // Every bad request is answered where it is found; what arrives here is a fault of
        // the service's own, and the client could not have avoided it.
        if (logFault_) logFault_(std::string("internal error: ") + e.what());
        return error(500, "internal error");
    }
}

Reply Service::route(const Request& request) {
    const std::string& target = request.target;
    // split() skips the first character unseen, so it has to be a slash.
    if (target.empty() || target[0] != '/') return error(400, "bad request target");
    const std::size_t q = target.find('?');
    // The path without its query is what the handlers match and what a social signature is
    // computed over. With no "?", q is npos and substr() takes the whole target.
    const std::string path = target.substr(0, q);
    const auto query = parseQuery(q == std::string::npos ? std::string() : target.substr(q + 1));
    const std::vector<std::string> parts = split(path);
    // HEAD runs the same handlers as GET and gets the same Reply.
    const bool get = request.method == "GET" || request.method == "HEAD";
    const bool post = request.method == "POST";

    if (path == "/health") return get ? json(200, "{\"ok\":true}") : notAllowed("GET");
    if (parts.size() >= 2 && parts[0] == "api") {
        const std::string& endpoint = parts[1];
        if (endpoint == "user" || endpoint == "scores" || endpoint == "score") {
            // Here the shape is checked before the method, so a GET of "/api/user/x" is answered
            // 404, not 405. For the reading endpoints below it is the reverse: the method comes
            // first, and the handlers count the parts.
            if (parts.size() != 2) return error(404, "no such endpoint");
            if (!post) return notAllowed("POST");
            if (endpoint == "user") return user(request.body);
            if (endpoint == "scores") return scores(request.body);
            return score(request.body);
        }
        if (endpoint == "leaderboard" || endpoint == "friends_leaderboard" || endpoint == "ranking" ||
            endpoint == "friends_ranking") {
            if (!get) return notAllowed("GET");
            if (endpoint == "leaderboard") return leaderboard(parts, false);
            if (endpoint == "friends_leaderboard") return leaderboard(parts, true);
            if (endpoint == "ranking") return ranking(parts, false);
            return ranking(parts, true);
        }
        return error(404, "no such endpoint");
    }
    if (parts.size() >= 2 && parts[0] == "social") return social(request, path, parts, query);
    if (web_) return web_->serve(request, path, secret_);
    return error(404, "no such endpoint");
}

// ---------------------------------------------------------------------------------------
// Ranking: writes

Reply Service::user(const std::string& body) {
    // Saves a player with an optional friend list and answers with the scores that storage returns
    // for the player, or 204 if there are none. Everything is checked before the pass, and the
    // pass before the one call that writes, so a refused request changes nothing.
    Parsed p;
    if (!parseObject(p, body)) return notAnObject();
    const rapidjson::Value& o = p.doc;
    auto game = strictNumber(o, "idGame", INT_MAX);
    auto idText = stringMember(o, "id");
    auto pass = stringMember(o, "pass");
    auto platform = stringMember(o, "platform");
    if (!game || !idText || !pass || !platform)
        return error(400, "idGame, id, platform and pass are required");
    if (*game != kGameId) return error(404, "unknown game");
    auto id = parsePlayerId(*idText);
    if (!id) return error(400, "id is not a player id");
    if (*platform != kPlatform) return error(400, "unknown platform");
    Player player;
    player.id = *id;
    player.platform = *platform;
    // Each row ties a JSON member to the field of player that it fills, so player must be declared
    // before the table. All five members have to be present, though an empty text is accepted.
    struct Field {
        const char* name;
        std::string* target;
        bool isName;
    } fields[] = {{"name", &player.name, true},
                  {"mail", &player.mail, false},
                  {"lastName", &player.lastName, true},
                  {"gender", &player.gender, false},
                  {"locale", &player.locale, false}};
    for (const Field& f : fields) {
        auto value = encodedText(o, f.name, f.isName);
        if (!value)
            return error(400, std::string(f.name) + " is missing, not percent-encoded UTF-8, or too long");
        *f.target = *value;
    }
    std::optional<std::vector<UserId>> friends;
    if (const rapidjson::Value* list = member(o, "friends")) {
        if (!list->IsArray()) return error(400, "friends is not an array");
        // Counted as sent, before duplicates go, which also bounds the linear search for each id
        // below.
        if (list->Size() > kMaxFriends) return error(413, "too many friends");
        std::vector<UserId> ids;
        for (const rapidjson::Value& f : list->GetArray()) {
            std::optional<UserId> fid;
            // A friend id may come as a number or as text, so 7 and "7" are the same friend and
            // are kept once. The player's own id is dropped without an error. Friends may have ids
            // shorter than a player id, hence parseUserId().
            if (f.IsInt64() && f.GetInt64() > 0)
                fid = f.GetInt64();
            else if (f.IsString())
                fid = parseUserId(std::string(f.GetString(), f.GetStringLength()));
            if (!fid) return error(400, "a friend id is not a user id");
            if (*fid != *id && std::find(ids.begin(), ids.end(), *fid) == ids.end()) ids.push_back(*fid);
        }
        // An empty list means "no change": the game sends its friends only when it has more.
        if (!ids.empty()) friends = std::move(ids);
    }
    // The pass is computed over the mail after decoding, so this has to come after the loop that
    // fills player. idText is used as sent, which is the same as the number's own spelling.
    if (!passMatches(protocol::userPassText(*idText, *platform, secret_, player.mail), *pass))
        return error(401, "wrong pass");

    const std::vector<LevelScore> held = storage_.saveUser(player, friends);
    if (held.empty()) return Reply{204, "application/json", {}, {}};
    JsonWriter out;
    out.beginObject().key("scores").beginArray();
    for (const LevelScore& s : held) {
        out.beginObject();
        out.key("level").number(s.level);
        out.key("score").number(s.score);
        out.endObject();
    }
    out.endArray().endObject();
    return json(200, out.str());
}

// Saves several scores in one request. One bad entry refuses the whole list before storage is
// reached, so the client never has to find out which part of it was saved.
Reply Service::scores(const std::string& body) {
    Parsed p;
    if (!parseObject(p, body)) return notAnObject();
    const rapidjson::Value& o = p.doc;
    auto game = strictNumber(o, "idGame", INT_MAX);
    auto idText = stringMember(o, "id");
    auto pass = stringMember(o, "pass");
    const rapidjson::Value* list = member(o, "scores");
    if (!game || !idText || !pass || !list || !list->IsArray())
        return error(400, "idGame, id, pass and scores are required");
    if (*game != kGameId) return error(404, "unknown game");
    auto id = parsePlayerId(*idText);
    if (!id) return error(400, "id is not a player id");
    if (list->Size() > kMaxScores) return error(413, "too many scores");
    std::vector<LevelScore> entries;
    for (const rapidjson::Value& e : list->GetArray()) {
        if (!e.IsObject()) return error(400, "a score entry is not an object");
        const rapidjson::Value* level = member(e, "level");
        const rapidjson::Value* score = member(e, "score");
        // IsUint() already refuses negative numbers and fractions; the last test keeps the score
        // within a signed int, the same limit that score() applies.
        if (!level || !level->IsUint() || !score || !score->IsUint() || score->GetUint() > unsigned(INT_MAX))
            return error(400, "a score entry needs level and score as numbers");
        if (!isLevel(level->GetUint())) return error(404, "unknown level");
        entries.push_back({level->GetUint(), score->GetUint()});
    }
    if (!passMatches(protocol::scoresPassText(*idText, secret_), *pass)) return error(401, "wrong pass");

    std::vector<LevelScore> ranked;
    for (const LevelScore& s : entries)
        if (s.score > 0) ranked.push_back(s);
    // Called even when zeros were all that was sent and ranked is empty, so that an unknown player
    // is still answered 404.
    auto stored = storage_.saveScores(*id, ranked);
    if (!stored) return error(404, "unknown user");
    // A zero is acknowledged but never ranked.
    for (const LevelScore& s : entries)
        if (std::find(stored->begin(), stored->end(), s.level) == stored->end()) stored->push_back(s.level);
    JsonWriter out;
    out.beginObject().key("scoresSaved").beginArray();
    for (unsigned level : *stored)
        out.beginObject().key("level").number(level).endObject();
    out.endArray().endObject();
    return json(200, out.str());
}

// Saves a single score, whose numbers may come as texts. The pass covers the id, the level and the
// score, so it fits no other score of the same player.
Reply Service::score(const std::string& body) {
    Parsed p;
    if (!parseObject(p, body)) return notAnObject();
    const rapidjson::Value& o = p.doc;
    auto idText = stringMember(o, "userId");
    // The limit makes the later casts to unsigned exact. Without it 4294967297 would turn into 1
    // before isLevel() looks at it.
    auto level = numberMember(o, "level", UINT_MAX);
    auto value = numberMember(o, "score", INT_MAX);
    auto game = numberMember(o, "game", INT_MAX);
    auto pass = stringMember(o, "pass");
    if (!idText || !level || !value || !game || !pass)
        return error(400, "userId, level, score, game and pass are required");
    if (*game != kGameId) return error(404, "unknown game");
    auto id = parsePlayerId(*idText);
    if (!id) return error(400, "userId is not a player id");
    if (!isLevel(unsigned(*level))) return error(404, "unknown level");
    if (!passMatches(protocol::scorePassText(*idText, secret_, unsigned(*level), (long long)*value), *pass))
        return error(401, "wrong pass");

    // The score answered below is the one that storage returns, not the one in the request.
    const auto best = storage_.saveScore(*id, {unsigned(*level), std::uint32_t(*value)});
    if (!best) return error(404, "unknown user");
    JsonWriter out;
    out.beginObject()
        .key("level")
        .number(static_cast<long long>(*level))
        .key("score")
        .number(*best)
        .endObject();
    return json(200, out.str());
}

// ---------------------------------------------------------------------------------------
// Ranking: reads (values in the path, the pass last)

Reply Service::leaderboard(const std::vector<std::string>& parts, bool friends) {
    // leaderboard/<game>/<level>/<count>/<pass>, friends_leaderboard/<game>/<level>/<count>/<user>/<pass>
    if (parts.size() != (friends ? 7u : 6u)) return error(404, "no such endpoint");
    auto game = parseNumber(parts[2], INT_MAX);
    auto level = parseNumber(parts[3], UINT_MAX);
    auto count = parseNumber(parts[4], INT_MAX);
    if (!game || !level || !count) return error(400, "game, level and count must be numbers");
    std::optional<UserId> player;
    if (friends) {
        player = parsePlayerId(parts[5]);
        if (!player) return error(400, "not a player id");
    }
    if (*game != kGameId) return error(404, "unknown game");
    if (!isLevel(unsigned(*level))) return error(404, "unknown level");
    if (*count < 1 || *count > kMaxCount) return error(400, "count must be 1 to 100");
    // The pass is the last part in both forms, hence back(), and covers the count and the level.
    if (!passMatches(protocol::leaderboardPassText((long long)*count, unsigned(*level), secret_),
                     parts.back()))
        return error(401, "wrong pass");

    // player is set only for the friends form, and only that branch reads it.
    const auto entries = friends ? storage_.friendsLeaderboard(*player, unsigned(*level), unsigned(*count))
                                 : storage_.leaderboard(unsigned(*level), unsigned(*count));
    JsonWriter out;
    writeEntries(out, entries);
    return json(200, out.str());
}

// Answers what needs no waiting and returns nothing for the rest, which tells the caller to use
// handle(). Errors such as a wrong pass or an unknown level are answered here too, because they
// are found before storage is asked.
std::optional<Reply> Service::handleAtOnce(const Request& request) {
    if (request.method != "GET" && request.method != "HEAD") return std::nullopt;
    const std::string path = request.target.substr(0, request.target.find('?'));
    if (path == "/health") return route(request);
    // rfind() from position 0 tests only the start of the path. "/api/friends_ranking/" does not
    // match, so friends' ranks go through handle().
    if (path.rfind("/api/ranking/", 0) != 0) return std::nullopt;
    try {
        return rankingWith(split(path), [this](UserId player, unsigned level) {
            return storage_.rankAtOnce(player, level);
        });
    } catch (const std::exception&) {
        return std::nullopt; // handle() meets it again and answers it
    }
}

Reply Service::ranking(const std::vector<std::string>& parts, bool friends) {
    // The dereference relies on the lambda giving an answer: rankingWith() is empty only when its
    // rank function is.
    return *rankingWith(parts, [&](UserId player, unsigned level) -> std::optional<RankAnswer> {
        return friends ? storage_.friendsRank(player, level) : storage_.rank(player, level);
    });
}

// The checks and the answer shared by ranking() and handleAtOnce(), which differ only in where the
// rank comes from. An empty result means that the rank function had no answer ready; every refused
// request is a Reply with its own status.
std::optional<Reply>
Service::rankingWith(const std::vector<std::string>& parts,
                     const std::function<std::optional<RankAnswer>(UserId, unsigned)>& rank) {
    // ranking/<game>/<user>/<level>/<pass>
    if (parts.size() != 6) return error(404, "no such endpoint");
    auto game = parseNumber(parts[2], INT_MAX);
    auto player = parsePlayerId(parts[3]);
    auto level = parseNumber(parts[4], UINT_MAX);
    if (!game || !level) return error(400, "game and level must be numbers");
    if (!player) return error(400, "not a player id");
    if (*game != kGameId) return error(404, "unknown game");
    if (!isLevel(unsigned(*level))) return error(404, "unknown level");
    // The pass is computed over the id as it stands in the path. It is reached only after
    // parsePlayerId() has accepted that text.
    if (!passMatches(protocol::rankingPassText(parts[3], secret_, unsigned(*level)), parts[5]))
        return error(401, "wrong pass");

    const std::optional<RankAnswer> r = rank(*player, unsigned(*level));
    if (!r) return std::nullopt;
    JsonWriter out;
    out.beginObject().key("rank").number((long long)r->rank).key("score").number(r->score).endObject();
    return json(200, out.str());
}

// ---------------------------------------------------------------------------------------
// The social-network stand-in

Reply Service::social(const Request& request, const std::string& path, const std::vector<std::string>& parts,
                      const std::map<std::string, std::string>& query) {
    const bool get = request.method == "GET" || request.method == "HEAD";
    const bool post = request.method == "POST";

    if (parts.size() == 3 && parts[2] == "picture") {
        if (!get) return notAllowed("GET");
        const std::string& key = parts[1];
        // A missing size is 100, and -1 marks one that is not allowed: "64" gives 64, while "8",
        // "600" and an empty value give -1. The upper limit also bounds the work and memory of a
        // single picture.
        auto size = [&](const char* name) {
            auto it = query.find(name);
            if (it == query.end()) return 100;
            auto n = parseNumber(it->second, 512);
            return n && *n >= 16 ? int(*n) : -1;
        };
        const int width = size("width"), height = size("height");
        if (width < 0 || height < 0) return error(400, "width and height must be 16 to 512");
        std::optional<Profile> who;
        // The key is a user id or an invitation token. A token made of digits alone is not
        // mistaken for an id, since its 48 characters are too many for parseNumber().
        if (auto id = parseUserId(key)) {
            who = storage_.profile(*id);
        } else if (key.size() == 48 && std::all_of(key.begin(), key.end(), [](char c) {
                       return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                   })) {
            who = storage_.profileByToken(key);
        } else {
            return error(404, "no such picture");
        }
        Reply r;
        r.contentType = "image/png";
        // Keyed by the person, not the address: an invitation token shows the profile's picture.
        const std::string person = who ? std::to_string(who->id) : key;
        // An id or token without a profile still gets a picture, with "?" for initials and colored
        // or drawn by the key itself, so the client needs no special case for it.
        r.body = picture(person, who ? initials(who->name, who->lastName) : std::string("?"), width, height);
        return r;
    }

    // Everything else is signed with the shared secret.
    // Signed with a time: a copy of the request is refused once the window has passed.
    if (!signatureMatches(request, path)) return error(401, "wrong or expired signature");

    if (parts.size() == 2 && parts[1] == "login") {
        if (!post) return notAllowed("POST");
        Parsed p;
        if (!parseObject(p, request.body)) return notAnObject();
        auto idText = stringMember(p.doc, "id");
        auto id = idText ? parseUserId(*idText) : std::nullopt;
        if (!id) return error(400, "id is not a user id");
        Profile profile;
        profile.id = *id;
        // The members arrive as plain JSON strings, not percent-encoded as in user(). One that is
        // absent or not a string counts as empty; one that is present but unacceptable refuses the
        // login.
        struct Field {
            const char* name;
            std::string* target;
            bool isName;
        } fields[] = {{"name", &profile.name, true},
                      {"lastName", &profile.lastName, true},
                      {"email", &profile.email, false},
                      {"gender", &profile.gender, false},
                      {"locale", &profile.locale, false}};
        for (const Field& f : fields) {
            auto value = stringMember(p.doc, f.name);
            if (!value) value = std::string();
            if (f.isName) value = nameText(*value);
            if (!value || (!f.isName && !acceptableText(*value)))
                return error(400, std::string(f.name) + " is not a short UTF-8 text");
            *f.target = *value;
        }
        // The answer is written from the profile that storage returns, not from the one sent.
        const Profile stored = storage_.putProfile(profile, true);
        JsonWriter out;
        out.beginObject().key("profile");
        writeProfile(out, stored);
        out.key("friends").beginArray();
        for (const Profile& f : storage_.friendsOf(*id))
            writeProfile(out, f);
        out.endArray().endObject();
        return json(200, out.str());
    }

    if (parts.size() != 3) return error(404, "no such endpoint");
    auto id = parseUserId(parts[1]);
    if (!id) return error(404, "no such profile");
    const std::string& what = parts[2];
    // Unknown words are refused before the profile is looked up, which saves a storage read. The
    // method is checked only after that lookup, so a wrong method on an unknown profile gives 404.
    if (what != "friends" && what != "invitable" && what != "invitations")
        return error(404, "no such endpoint");
    if (!storage_.profile(*id)) return error(404, "no such profile");

    if (what == "friends") {
        if (!get) return notAllowed("GET");
        JsonWriter out;
        out.beginObject().key("friends").beginArray();
        for (const Profile& f : storage_.friendsOf(*id))
            writeProfile(out, f);
        out.endArray().endObject();
        return json(200, out.str());
    }
    if (what == "invitable") {
        if (!get) return notAllowed("GET");
        JsonWriter out;
        out.beginObject().key("invitable").beginArray();
        // randomToken is handed over as a function, for storage to call when it needs a token. The
        // answer names each person by token and leaves the user id out.
        for (const Invitable& i : storage_.invitableOf(*id, randomToken)) {
            out.beginObject();
            out.key("token").string(i.token);
            out.key("name").string(i.profile.name);
            out.key("lastName").string(i.profile.lastName);
            // Relative to "/social/": with the token as its first part, the address leads to the
            // picture branch above, which finds the profile by token and needs no signature.
            out.key("picture").string(i.token + "/picture?width=100&height=100");
            out.endObject();
        }
        out.endArray().endObject();
        return json(200, out.str());
    }
    if (!post) return notAllowed("POST");
    Parsed p;
    parseObject(p, request.body);
    // The result of parseObject() is looked at here through ok, so a body that is no object and an
    // object without tokens get the same answer.
    const rapidjson::Value* tokens = p.ok ? member(p.doc, "tokens") : nullptr;
    if (!tokens || !tokens->IsArray()) return error(400, "tokens is required");
    if (tokens->Size() > kMaxFriends) return error(413, "too many invitations");
    std::vector<std::string> list;
    std::set<std::string> seen;
    for (const rapidjson::Value& t : tokens->GetArray()) {
        if (!t.IsString() || t.GetStringLength() > kMaxTextBytes) return error(400, "a token is not a text");
        std::string token(t.GetString(), t.GetStringLength());
        // One invitation per friend and request, however often the token is listed.
        if (seen.insert(token).second) list.push_back(std::move(token));
    }
    // The number answered is the count that storage returns, not the length of the list, and the
    // limit for each pair is passed along for storage to apply.
    const int sent = storage_.invite(*id, list, kMaxInvitationsPerPair);
    JsonWriter out;
    out.beginObject().key("sent").number(sent).endObject();
    return json(200, out.str());
}

} // namespace flipnook::service
