/*
 * Answers a browser's requests for the files of one folder. serve is the way in: it checks the
 * method, has config build /config.js in memory, and otherwise lets resolve turn the path into a
 * file inside the folder. It then prefers a compressed twin the browser accepts, and replies with
 * the contents or with 304 if the browser's copy is current. The constructor fills root_ and
 * names_, which resolve and ownHost compare against and do not change.
 */
#include "WebFolder.h"

#include "protocol/JsonWriter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace flipnook::service {
namespace fs = std::filesystem;
namespace {

// Not stored by the browser, so a 404 is not remembered once the file exists.
Reply plain(int status, const std::string& text) {
    Reply r{status, "text/plain; charset=utf-8", text + "\n", {}};
    r.headers.emplace_back("Cache-Control", "no-store");
    return r;
}

std::string lower(std::string s) {
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string trim(const std::string& s) {
    const auto a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

// Inside `root` when every component of `root` starts `p` (both canonical).
bool inside(const fs::path& root, const fs::path& p) {
    // Compared by component, not as text: for the root /srv/web, /srv/web2/a fails at "web2",
    // though its text starts the same. The root itself counts as inside.
    auto r = root.begin(), q = p.begin();
    for (; r != root.end(); ++r, ++q)
        if (q == p.end() || *q != *r) return false;
    return true;
}

std::optional<std::string> readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    // Only a read error counts. An empty file makes the insertion set failbit on `out`, which is
    // ignored, and comes back as an empty string.
    if (in.bad()) return std::nullopt;
    return out.str();
}

// A name like "flipnook.3fa9c2d1.wasm" or "page-3fa9c2d1e5.js": its contents never change.
bool hashedName(const std::string& name) {
    static const std::regex hashed(R"([.-][0-9a-f]{8,64}\.[A-Za-z0-9]+$)");
    return std::regex_search(name, hashed);
}

// Size and modification time: changes whenever the file is replaced.
std::string etagOf(const fs::path& p, const char* coding) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return {};
    std::ostringstream tag;
    tag << '"' << std::hex << st.st_size << '-' << st.st_mtim.tv_sec << '-' << st.st_mtim.tv_nsec;
    if (*coding) tag << '-' << coding;
    tag << '"';
    return tag.str();
}

bool etagListed(const std::string& ifNoneMatch, const std::string& etag) {
    std::stringstream list(ifNoneMatch);
    for (std::string item; std::getline(list, item, ',');) {
        item = trim(item);
        // A "W/" tag matches as well, since If-None-Match compares weakly.
        if (item == "*" || item == etag || item == "W/" + etag) return true;
    }
    return false;
}

} // namespace

WebFolder::WebFolder(const fs::path& root, std::vector<std::string> names) {
    char own[256] = {};
    if (::gethostname(own, sizeof own - 1) == 0 && own[0]) {
        const std::string machine = lower(own);
        for (const char* suffix : {"", ".local", ".lan", ".home.arpa"})
            names.push_back(machine + suffix);
    }
    names.push_back("localhost");
    for (std::string& n : names) {
        // Brought to the form ownHost compares with: lower case and no final dot.
        n = lower(trim(n));
        if (!n.empty() && n.back() == '.') n.pop_back(); // "name." is the same name
        if (!n.empty()) names_.push_back(n);
    }
    std::error_code ec;
    // Links are resolved once here, because inside() needs a canonical root to compare canonical
    // files with.
    root_ = fs::canonical(root, ec);
    if (ec || !fs::is_directory(root_, ec))
        throw std::runtime_error("the web folder " + root.string() + " is not a folder");
}

std::string WebFolder::contentType(const std::string& name) {
    static const std::pair<const char*, const char*> types[] = {
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".wasm", "application/wasm"},
        {".json", "application/json"},
        {".webmanifest", "application/manifest+json"},
        {".css", "text/css; charset=utf-8"},
        {".txt", "text/plain; charset=utf-8"},
        {".fnt", "text/plain; charset=utf-8"},
        {".ini", "text/plain; charset=utf-8"},
        {".plist", "application/xml"},
        {".xml", "application/xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".webp", "image/webp"},
        {".svg", "image/svg+xml"},
        {".ico", "image/x-icon"},
        {".ogg", "audio/ogg"},
        {".mp3", "audio/mpeg"},
        {".wav", "audio/wav"},
        {".ttf", "font/ttf"},
        {".otf", "font/otf"},
        {".woff2", "font/woff2"},
    };
    const std::string ext = lower(fs::path(name).extension().string());
    for (const auto& [e, type] : types)
        if (ext == e) return type;
    return "application/octet-stream";
}

// An entry for the coding itself outweighs "*": "gzip;q=0, *" refuses gzip but accepts br. Weights
// above zero all count the same, as serve has its own order of preference. An empty header accepts
// nothing. `coding` must be given in lower case.
bool WebFolder::accepts(const std::string& acceptEncoding, const std::string& coding) {
    std::stringstream list(acceptEncoding);
    std::optional<bool> named, any;
    for (std::string item; std::getline(list, item, ',');) {
        std::string token = lower(trim(item.substr(0, item.find(';'))));
        bool allowed = true;
        const auto semi = item.find(';');
        if (semi != std::string::npos) {
            std::string param = lower(trim(item.substr(semi + 1)));
            if (param.rfind("q=", 0) == 0) {
                // q=0, 0.0, 0.00, 0.000: refused.
                const std::string q = param.substr(2);
                allowed = q.find_first_not_of("0.") != std::string::npos;
            }
        }
        if (token == coding) named = allowed;
        if (token == "*") any = allowed;
    }
    return named ? *named : any.value_or(false);
}

bool WebFolder::validHost(const std::string& host) {
    static const std::regex name(
        R"(([A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?)(\.[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*\.?(:[0-9]{1,5})?)");
    static const std::regex ipv6(R"(\[[0-9A-Fa-f:.]{2,45}\](:[0-9]{1,5})?)");
    // The length is tested first, so the patterns never run over a longer string. An empty host
    // matches neither.
    return host.size() <= 260 && (std::regex_match(host, name) || std::regex_match(host, ipv6));
}

// Decoding comes before splitting, so "/a/%2e%2e/b" is seen as "/a/../b" and refused. "/docs/"
// becomes docs/index.html, while "/docs" naming a folder finds nothing, since only regular files
// are answered. Doubled slashes count as one.
std::optional<fs::path> WebFolder::resolve(const std::string& path) const {
    auto decoded = percentDecode(path);
    if (!decoded || decoded->empty() || (*decoded)[0] != '/') return std::nullopt;
    fs::path relative;
    std::stringstream segments(decoded->substr(1));
    for (std::string s; std::getline(segments, s, '/');) {
        if (s.empty()) continue;
        // Covers "." and ".." and hidden files; a backslash or NUL is no part of a name here.
        if (s[0] == '.' || s.find('\\') != std::string::npos || s.find('\0') != std::string::npos)
            return std::nullopt;
        relative /= s;
    }
    const bool folder = decoded->back() == '/';
    if (folder) relative /= "index.html";
    std::error_code ec;
    fs::path real = fs::canonical(root_ / relative, ec);
    // Symbolic links are followed, but only to a place inside the folder.
    if (ec || !inside(root_, real) || !fs::is_regular_file(real, ec)) return std::nullopt;
    return real;
}

// Expects a host that validHost has accepted. Any numeric address passes; a name must be in
// names_, so "Desk.local.:8080" is compared as "desk.local". A foreign name that leads to this
// computer still arrives as that name and is refused.
bool WebFolder::ownHost(const std::string& host) const {
    std::string name = host;
    if (!name.empty() && name[0] == '[') return true; // an IPv6 address
    if (const auto colon = name.rfind(':'); colon != std::string::npos) name.resize(colon);
    if (!name.empty() && name.back() == '.') name.pop_back();
    static const std::regex ipv4(R"(\d{1,3}(\.\d{1,3}){3})");
    if (std::regex_match(name, ipv4)) return true;
    name = lower(name);
    for (const std::string& n : names_)
        if (name == n) return true;
    return false;
}

Reply WebFolder::config(const Request& request, const std::string& secret) const {
    if (!validHost(request.host)) return plain(400, "bad Host header");
    if (!ownHost(request.host))
        return plain(403,
                     "the page's settings go only to an address or a name of this computer (see --web-host)");
    const std::string base = "http://" + request.host + "/";
    JsonWriter json;
    json.beginObject()
        .key("ranking_url")
        .string(base + "api/")
        .key("picture_url")
        .string(base + "social/")
        .key("ranking_secret")
        .string(secret)
        .endObject();
    std::string body = json.str();
    // "<" would let a value end the script element if the file were ever inlined.
    std::string safe;
    // Inside a JSON string the escape reads back as "<", so the values stay the same.
    for (char c : body)
        safe += c == '<' ? std::string("\\u003c") : std::string(1, c);
    Reply r{200, "text/javascript; charset=utf-8", "globalThis.flipnookConfig = " + safe + ";\n", {}};
    // Made for this host and holds the secret: kept by no shared cache.
    r.headers.emplace_back("Cache-Control", "no-store, private");
    r.headers.emplace_back("X-Content-Type-Options", "nosniff");
    return r;
}

Reply WebFolder::serve(const Request& request, const std::string& path, const std::string& secret) const {
    if (request.method != "GET" && request.method != "HEAD") {
        Reply r = plain(405, "method not allowed");
        r.allow = "GET, HEAD";
        return r;
    }
    // Tested before the folder is searched, so a file of that name there does not answer this
    // path.
    if (path == "/config.js") return config(request, secret);
    auto file = resolve(path);
    if (!file) return plain(404, "not found");

    struct Twin {
        const char* coding;
        const char* suffix;
    };
    // In order of preference; the empty entry ends the loop.
    static const Twin twins[] = {{"br", ".br"}, {"gzip", ".gz"}, {"", ""}};
    fs::path chosen = *file;
    const char* coding = "";
    bool hasTwin = false;
    for (const Twin& t : twins) {
        if (!*t.coding) break;
        std::error_code ec;
        fs::path twin = file->string() + t.suffix;
        fs::path real = fs::canonical(twin, ec);
        if (ec || !inside(root_, real) || !fs::is_regular_file(real, ec)) continue;
        // A twin older than its file was made from an earlier version: never sent.
        if (fs::last_write_time(real, ec) < fs::last_write_time(*file, ec) || ec) continue;
        // Set before the browser's wishes are looked at: the plain reply needs Vary too, or a
        // cache could hand it to browsers that accept the twin. The loop goes on after a choice,
        // but `*coding` keeps the first one.
        hasTwin = true;
        if (*coding || !accepts(request.acceptEncoding, t.coding)) continue;
        chosen = real;
        coding = t.coding;
    }

    const std::string name = file->filename().string();
    const std::string etag = etagOf(chosen, coding);
    Reply r{200, contentType(name), {}, {}};
    // "no-cache" lets the browser keep a copy but ask before each use, which is where the tag and
    // the 304 below save the transfer.
    if (hashedName(name))
        r.headers.emplace_back("Cache-Control", "public, max-age=31536000, immutable");
    else
        r.headers.emplace_back("Cache-Control", "no-cache");
    if (hasTwin) r.headers.emplace_back("Vary", "Accept-Encoding");
    if (!etag.empty()) r.headers.emplace_back("ETag", etag);
    r.headers.emplace_back("X-Content-Type-Options", "nosniff");
    if (!etag.empty() && etagListed(request.ifNoneMatch, etag)) {
        r.status = 304;
        return r;
    }
    auto body = readFile(chosen);
    // A fresh reply, so the failure does not carry the year-long caching already set in `r`.
    if (!body) return plain(500, "cannot read the file");
    if (*coding) r.headers.emplace_back("Content-Encoding", coding);
    r.body = std::move(*body);
    return r;
}

} // namespace flipnook::service
