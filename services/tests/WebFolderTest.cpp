// The game's page served by the program (--web DIR): hostile paths find nothing outside
// the folder, files go out with their type, their precompressed twin and cache headers,
// and /config.js names the service by the Host the page was loaded from.
#include "WebFolder.h"
#include "ServiceKit.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>

using namespace servicetest;
using flipnook::service::WebFolder;
namespace fs = std::filesystem;

namespace {

struct Answer {
    int status = 0;
    std::map<std::string, std::string> headers; // names in lower case
    std::string body;
    // Pass the name in lower case, as request() stores it. An absent header reads as an empty
    // string, which lets the table of cases below expect "" for "no Content-Encoding".
    std::string header(const std::string& name) const {
        auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

// One request over a raw socket, so that the target goes out byte for byte.
Answer request(int port, const std::string& method, const std::string& target,
               const std::vector<std::string>& extraHeaders = {}, const std::string& host = "127.0.0.1") {
    Answer a;
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // Port and address go into the structure in network byte order. The connection is made to
    // loopback whatever the host argument says, so a test can claim any Host it likes.
    addr.sin_port = htons(std::uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return a;
    }
    // "Connection: close" makes the server hang up after its answer. The read loop below relies on
    // that to know where the response ends, as it looks at no Content-Length.
    std::string text = method + " " + target + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n";
    // Entries carry no line end of their own, for example "Accept-Encoding: br"; the empty line
    // added after them closes the request head.
    for (const std::string& h : extraHeaders)
        text += h + "\r\n";
    text += "\r\n";
    (void)!::write(fd, text.data(), text.size());
    std::string raw;
    char buffer[65536];
    // One response may arrive in several pieces, so they are gathered until read() gives 0
    // (closed) or a negative number (error). Appending with a length keeps zero bytes, which the
    // wasm bodies contain.
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        raw.append(buffer, std::size_t(n));
    ::close(fd);
    const auto end = raw.find("\r\n\r\n");
    if (raw.rfind("HTTP/1.1 ", 0) != 0 || end == std::string::npos) return a;
    // "HTTP/1.1 " takes positions 0 to 8, so in "HTTP/1.1 404 Not Found" the three characters from
    // 9 are "404".
    a.status = std::stoi(raw.substr(9, 3));
    std::size_t line = raw.find("\r\n") + 2;
    // The last header's line end is the first half of the "\r\n\r\n" at end. After that header,
    // line becomes end + 2 and the loop stops before it can read into the body.
    while (line < end) {
        const std::size_t next = raw.find("\r\n", line);
        const std::string h = raw.substr(line, next - line);
        const auto colon = h.find(':');
        std::string name = h.substr(0, colon);
        // Header names are case-insensitive, so they are folded to one spelling for lookup. The
        // cast matters because std::tolower is undefined for negative values other than EOF.
        for (char& c : name)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        std::string value = h.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        // A repeated header is joined instead of overwritten: two "Content-Encoding: gzip" lines
        // become "gzip, gzip" and fail a comparison with "gzip". Keeping just the last one would
        // hide the double sending.
        a.headers[name] = a.headers.count(name) ? a.headers[name] + ", " + value : value;
        line = next + 2;
    }
    a.body = raw.substr(end + 4);
    return a;
}

// Creates missing parent folders and replaces an existing file. The stream is a temporary that
// closes at the end of its statement, so the text is on disk before the caller sends its next
// request. Binary mode keeps the bytes as given.
void writeFile(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// A web folder beside a folder it must never reveal.
class WebPage : public ::testing::Test {
protected:
    void SetUp() override {
        web = fs::path(dir.path()) / "web";
        const fs::path outside = fs::path(dir.path()) / "private";
        // The same marker text stands in this file and in .hidden, so one search of a response
        // body detects a leak of either.
        writeFile(outside / "outside.txt", kPrivate);
        writeFile(web / "index.html", "<!doctype html><title>Flipnook</title>");
        writeFile(web / "flipnook.js", "var Module = {};");
        // The twins hold readable markers, not real compressed data. The body received therefore
        // tells directly which of the three files was sent.
        writeFile(web / "flipnook.js.br", "BROTLI-BYTES");
        writeFile(web / "flipnook.js.gz", "GZIP-BYTES");
        // The length is given because the bytes begin with a zero: built from the bare literal,
        // the string would be empty. This hashed file has no twin, so it must go out uncompressed
        // even to a client that accepts br.
        writeFile(web / "flipnook.0123abcd.wasm", std::string("\0asm\1\0\0\0", 8));
        writeFile(web / "flipnook.wasm", std::string("\0asm\1\0\0\0", 8));
        // There is a gzip twin but no Brotli one, which makes "br, gzip" fall through to the
        // second choice.
        writeFile(web / "flipnook.wasm.gz", "GZIP-WASM");
        writeFile(web / "manifest.webmanifest", "{}");
        writeFile(web / "icons" / "icon-192.png", "\x89PNG");
        writeFile(web / "resources" / "iphonehd" / "cards.plist", "<plist/>");
        writeFile(web / "resources" / "iphonehd" / "index.html", "<p>inner</p>");
        writeFile(web / "music" / "theme.mp3", "ID3");
        writeFile(web / "blob.xyz", "?");
        writeFile(web / ".hidden", kPrivate);
        fs::create_directories(web / "empty");
        // Two links lead out, one to a file and one to a folder, so that a path can leave at its
        // last step or midway. The third has a relative target, which resolves beside the link and
        // stays inside.
        fs::create_symlink(outside / "outside.txt", web / "link-out.txt");
        fs::create_symlink(outside, web / "linkdir");
        fs::create_symlink("flipnook.js", web / "link-in.js");
        // The host list is deliberately untidy: a space after the comma, capitals and a final dot.
        // The config test later asks for "game-box:8089" and expects it to match "Game-Box.".
        service = std::make_unique<ServiceProcess>(
            std::vector<std::string>{"--data-dir", dir.path() + "data", "--web", web.string(), "--web-host",
                                     "family-pc.local, Game-Box."});
        // A fatal failure in SetUp makes the test framework skip the test body, so no test runs
        // against a service that did not start. The log is printed as the reason.
        ASSERT_TRUE(service->started()) << service->log();
    }

    static constexpr const char* kPrivate = "PRIVATE-CONTENTS";
    // Members are destroyed in reverse order, so the service goes before the folder it serves
    // from. Keep service declared after dir.
    TempDir dir;
    fs::path web;
    std::unique_ptr<ServiceProcess> service;
};

// Each path must give 404, the same answer as a name that does not exist, so the status does not
// tell a forbidden file from a missing one.
TEST_F(WebPage, HostilePathsFindNothingOutsideTheFolder) {
    // The spellings differ in when the step up appears. "/..%2fprivate%2foutside.txt" becomes
    // "/../private/outside.txt" after decoding, so a check made on the raw target would miss it.
    // "%252e" decodes once to the literal text "%2e", and "%00" would end a C string right after
    // "index.html".
    const char* paths[] = {
        "/../private/outside.txt",
        "/..%2fprivate%2foutside.txt",
        "/%2e%2e/private/outside.txt",
        "/%2E%2E%2Fprivate%2Foutside.txt",
        "/icons/../../private/outside.txt",
        "/icons/%2e%2e/%2e%2e/private/outside.txt",
        "/%252e%252e/private/outside.txt", // encoded twice: a name, not a step up
        "/..%5cprivate%5coutside.txt",
        "/icons%5c..%5c..%5cprivate%5coutside.txt",
        "//private/outside.txt",
        "/link-out.txt", // a symbolic link that leads out
        "/linkdir/outside.txt",
        "/.hidden",
        "/%2ehidden",
        "/index.html%00.png",
        "/%zz",
        "/empty/", // a folder without a page: no listing
        "/empty",
        "/icons/",
        "/resources",
        "/nothing-here.js",
    };
    for (const char* path : paths) {
        const Answer a = request(service->port(), "GET", path);
        EXPECT_EQ(404, a.status) << path;
        EXPECT_EQ(std::string::npos, a.body.find(kPrivate)) << path;
        // icon-192 is a file name inside /icons/, so finding it in a body would mean that the
        // folder's contents were listed.
        EXPECT_EQ(std::string::npos, a.body.find("icon-192")) << path << ": a listing";
    }
    // A link that stays inside, and a folder's own page, are fine.
    EXPECT_EQ("var Module = {};", request(service->port(), "GET", "/link-in.js").body);
    // This folder has its own index.html and answers with it, while its parent /resources has none
    // and is among the 404 paths above.
    EXPECT_EQ("<p>inner</p>", request(service->port(), "GET", "/resources/iphonehd/").body);
    // Only reading.
    const Answer post = request(service->port(), "POST", "/index.html", {"Content-Length: 0"});
    // The file exists, so a refused method gives 405 and not 404, and the answer must name the
    // methods that do work.
    EXPECT_EQ(405, post.status);
    EXPECT_EQ("GET, HEAD", post.header("allow"));
}

TEST_F(WebPage, FilesGoOutWithTheirTypeAndTheirPrecompressedTwin) {
    // One request and its expected answer. An empty encoding means that the header must be absent.
    // The body is a std::string because the wasm contents hold zero bytes, at which a C string
    // would stop.
    struct Case {
        const char* path;
        const char* acceptEncoding; // null: no header
        const char* type;
        const char* encoding;
        std::string body;
    } cases[] = {
        {"/", nullptr, "text/html; charset=utf-8", "", "<!doctype html><title>Flipnook</title>"},
        {"/index.html", "identity", "text/html; charset=utf-8", "", "<!doctype html><title>Flipnook</title>"},
        {"/flipnook.js", "gzip, deflate, br", "text/javascript; charset=utf-8", "br", "BROTLI-BYTES"},
        {"/flipnook.js", "gzip", "text/javascript; charset=utf-8", "gzip", "GZIP-BYTES"},
        {"/flipnook.js", "br;q=0, gzip;q=0.5", "text/javascript; charset=utf-8", "gzip", "GZIP-BYTES"},
        {"/flipnook.js", "BR;Q=1.0", "text/javascript; charset=utf-8", "br", "BROTLI-BYTES"},
        {"/flipnook.js", "*", "text/javascript; charset=utf-8", "br", "BROTLI-BYTES"},
        {"/flipnook.js", "br;q=0, *", "text/javascript; charset=utf-8", "gzip", "GZIP-BYTES"},
        {"/flipnook.js", "identity", "text/javascript; charset=utf-8", "", "var Module = {};"},
        {"/flipnook.js", nullptr, "text/javascript; charset=utf-8", "", "var Module = {};"},
        {"/flipnook.wasm", "br, gzip", "application/wasm", "gzip", "GZIP-WASM"},
        {"/flipnook.0123abcd.wasm", "br", "application/wasm", "", std::string("\0asm\1\0\0\0", 8)},
        {"/manifest.webmanifest", nullptr, "application/manifest+json", "", "{}"},
        {"/icons/icon-192.png", nullptr, "image/png", "", "\x89PNG"},
        {"/resources/iphonehd/cards.plist", nullptr, "application/xml", "", "<plist/>"},
        {"/music/theme.mp3", nullptr, "audio/mpeg", "", "ID3"},
        {"/blob.xyz", nullptr, "application/octet-stream", "", "?"},
        {"/flipnook.js?v=3", nullptr, "text/javascript; charset=utf-8", "", "var Module = {};"},
    };
    // Brotli is preferred when both codings are allowed, and q=0 refuses one by name. In "br;q=0,
    // *" the explicit refusal outranks the wildcard, so the star can still bring gzip but not br.
    // "BR;Q=1.0" shows that case is ignored.
    for (const Case& c : cases) {
        std::vector<std::string> headers;
        // A null pointer sends no header at all, which is a different case from "identity". Both
        // must give the plain file.
        if (c.acceptEncoding) headers.push_back(std::string("Accept-Encoding: ") + c.acceptEncoding);
        const Answer a = request(service->port(), "GET", c.path, headers);
        const std::string what = std::string(c.path) + " / " + (c.acceptEncoding ? c.acceptEncoding : "-");
        EXPECT_EQ(200, a.status) << what;
        EXPECT_EQ(c.type, a.header("content-type")) << what;
        EXPECT_EQ(c.encoding, a.header("content-encoding")) << what; // once, never compressed again
        EXPECT_EQ(c.body, a.body) << what;
        EXPECT_EQ("nosniff", a.header("x-content-type-options")) << what;
    }
    // Sent even when the request named no coding: a shared cache that stored this plain answer
    // must know that other clients may get different bytes for the same path.
    EXPECT_EQ("Accept-Encoding", request(service->port(), "GET", "/flipnook.js").header("vary"));

    // A file replaced after its twins were made: the twins are stale and never sent.
    writeFile(web / "flipnook.js", "var Module = {version: 2};");
    // The time is set explicitly because two writes close together can carry nearly equal
    // timestamps. Five seconds past the .br twin also puts the script after the .gz one, written
    // right behind it.
    fs::last_write_time(web / "flipnook.js",
                        fs::last_write_time(web / "flipnook.js.br") + std::chrono::seconds(5));
    const Answer fresh = request(service->port(), "GET", "/flipnook.js", {"Accept-Encoding: br, gzip"});
    EXPECT_EQ(200, fresh.status);
    EXPECT_NE("BROTLI-BYTES", fresh.body); // (the transport may compress the new file itself)
    EXPECT_NE("GZIP-BYTES", fresh.body);
    // Without Accept-Encoding the new text must arrive as it is, which proves that the replaced
    // file is served and not just that the old twins are gone.
    EXPECT_EQ("var Module = {version: 2};", request(service->port(), "GET", "/flipnook.js").body);
}

TEST_F(WebPage, CacheHeadersKeepHashedFilesAndRevalidateTheRest) {
    // "no-cache" lets the browser store the file but makes it ask again before use. That is needed
    // for names that stay the same when their contents change; a hashed name can be kept for a
    // year (31536000 seconds).
    EXPECT_EQ("no-cache", request(service->port(), "GET", "/").header("cache-control"));
    EXPECT_EQ("no-cache", request(service->port(), "GET", "/flipnook.js").header("cache-control"));
    EXPECT_EQ("public, max-age=31536000, immutable",
              request(service->port(), "GET", "/flipnook.0123abcd.wasm").header("cache-control"));

    const Answer first = request(service->port(), "GET", "/flipnook.js", {"Accept-Encoding: br"});
    // Fatal because the tag is sent back below; with an empty one the conditional request would
    // prove nothing.
    ASSERT_FALSE(first.header("etag").empty());
    // Accept-Encoding must match the first request. The tag belongs to the Brotli form, so asking
    // for another coding would be asking about another representation.
    const Answer again = request(service->port(), "GET", "/flipnook.js",
                                 {"Accept-Encoding: br", "If-None-Match: " + first.header("etag")});
    EXPECT_EQ(304, again.status);
    EXPECT_TRUE(again.body.empty());
    // Another coding is another representation: not the same tag.
    EXPECT_NE(first.header("etag"), request(service->port(), "GET", "/flipnook.js").header("etag"));
    // A replaced file has a new tag.
    writeFile(web / "flipnook.js.br", "NEW-BROTLI-BYTES-LONGER");
    // The twin is rewritten after the script, so it is not stale and is still chosen. Its length
    // goes from 12 to 23 bytes, so the file differs in size even if the clock has barely moved.
    const Answer changed = request(service->port(), "GET", "/flipnook.js",
                                   {"Accept-Encoding: br", "If-None-Match: " + first.header("etag")});
    EXPECT_EQ(200, changed.status);
    EXPECT_EQ("NEW-BROTLI-BYTES-LONGER", changed.body);
}

TEST_F(WebPage, ConfigNamesTheServiceByTheRequestsHost) {
    // The Host names an address and port the test is not connected to. Both must come back in the
    // URLs, which shows that they are taken from the request and not from the listening socket.
    const Answer a = request(service->port(), "GET", "/config.js", {}, "192.168.1.20:8089");
    ASSERT_EQ(200, a.status);
    EXPECT_EQ("text/javascript; charset=utf-8", a.header("content-type"));
    EXPECT_EQ("globalThis.flipnookConfig = {\"ranking_url\":\"http://192.168.1.20:8089/api/\","
              "\"picture_url\":\"http://192.168.1.20:8089/social/\",\"ranking_secret\":\"" +
                  std::string(kSecret) + "\"};\n",
              a.body);
    // The script holds the secret and depends on the Host, so no cache may keep it or hand it to
    // someone else.
    EXPECT_EQ("no-store, private", a.header("cache-control"));
    EXPECT_NE(std::string::npos, request(service->port(), "GET", "/config.js", {}, "family-pc.local")
                                     .body.find("http://family-pc.local/api/"));
    EXPECT_NE(std::string::npos, request(service->port(), "GET", "/config.js", {}, "[fe80::1]:8089")
                                     .body.find("http://[fe80::1]:8089/social/"));
    // The secret goes only to a name of this computer: a site whose name was re-pointed at
    // it (the page then runs as that site's) gets nothing.
    char machine[256] = {};
    // The last byte is kept out of the call and stays zero, because a name cut to fit need not be
    // terminated.
    ASSERT_EQ(0, ::gethostname(machine, sizeof machine - 1));
    // Port, letter case and a final dot do not count when names are compared, but the whole name
    // must match. "family-pc.local" is on the list, yet a longer name that merely begins with it
    // gets 403. Numeric addresses pass because no name lookup is involved that could be
    // re-pointed.
    struct HostCase {
        std::string host;
        int status;
    } hosts[] = {
        {"10.0.0.7", 200},
        {"localhost:8089", 200},
        {"LOCALHOST", 200},
        {std::string(machine) + ":8089", 200},
        {std::string(machine) + ".local", 200},
        {"game-box:8089", 200},
        {"GAME-BOX.", 200},
        {"attacker.example", 403},
        {"attacker.example:8089", 403},
        {std::string(machine) + ".attacker.example", 403},
        {"family-pc.local.attacker.example", 403},
        {"localhost.attacker.example", 403},
    };
    for (const HostCase& c : hosts) {
        const Answer a = request(service->port(), "GET", "/config.js", {}, c.host);
        EXPECT_EQ(c.status, a.status) << c.host;
        if (c.status != 200) {
            EXPECT_EQ(std::string::npos, a.body.find(kSecret)) << c.host;
        }
    }

    // A Host that could change the script is refused, not copied.
    for (const char* host : {"evil\";alert(1);//", "a</script>", "a b", "x:y:z", "-bad.example", ""}) {
        // Malformed hosts get 400, whereas well-formed but unknown ones got 403 above. The list
        // has a quote that would close the script's string, a tag, a space, two colons without
        // brackets, a leading hyphen and an empty name.
        const Answer bad = request(service->port(), "GET", "/config.js", {}, host);
        EXPECT_EQ(400, bad.status) << host;
        EXPECT_EQ(std::string::npos, bad.body.find(kSecret)) << host;
    }
    // The service's own paths are unchanged beside the page.
    EXPECT_EQ("{\"ok\":true}", request(service->port(), "GET", "/health").body);
    // An unknown path under /api/ stays a 404 although a web folder is being served.
    EXPECT_EQ(404, request(service->port(), "GET", "/api/nothing").status);
}

TEST(WebPageFlag, WithoutTheFlagNothingIsServedAndAMissingFolderIsAnError) {
    TempDir dir;
    ServiceProcess plain({"--data-dir", dir.path()});
    ASSERT_TRUE(plain.started()) << plain.log();
    // Without --web even /config.js is absent, so a service run for its API alone does not hand
    // out the secret this way.
    EXPECT_EQ(404, request(plain.port(), "GET", "/").status);
    EXPECT_EQ(404, request(plain.port(), "GET", "/config.js").status);

    std::string out;
    // A wrong folder ends the program at start with code 2 and a message, instead of leaving a
    // service that answers 404 to each page request.
    EXPECT_EQ(2, runProgram({"--data-dir", dir.path(), "--port", "0", "--web", dir.path() + "no-such-folder"},
                            out, kSecret));
    EXPECT_NE(std::string::npos, out.find("is not a folder")) << out;
}

// Calls the two static checks directly, without a process, for edge values.
TEST(WebPageRules, AcceptEncodingAndHostChecks) {
    // 0.001 is the smallest weight above zero that three decimals can express, so it still
    // accepts; 0.000 refuses. A parser that rounded to fewer digits would mix the two up.
    EXPECT_TRUE(WebFolder::accepts("gzip;q=0.001", "gzip"));
    EXPECT_FALSE(WebFolder::accepts("gzip;q=0.000", "gzip"));
    // Codings are compared as whole words, so a longer word beginning with "gzip" does not count.
    EXPECT_FALSE(WebFolder::accepts("gzipped", "gzip"));
    EXPECT_FALSE(WebFolder::accepts("", "br"));
    EXPECT_TRUE(WebFolder::validHost("localhost"));
    // 65535 is the highest port; the six-digit one below is out of range. A bracketed address must
    // also be closed.
    EXPECT_TRUE(WebFolder::validHost("10.0.0.7:65535"));
    EXPECT_FALSE(WebFolder::validHost("host:123456"));
    EXPECT_FALSE(WebFolder::validHost("[::1"));
}

} // namespace
