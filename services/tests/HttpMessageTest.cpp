// How the transport writes an answer: what a route sets (type, binary body, its own
// encoding, cache headers, 304) arrives as it was set, and gzip only where it helps.
#include "http/HttpMessage.h"

#include <gtest/gtest.h>
#include <zlib.h>

using namespace flipnook::service;

namespace {

// Builds responses by hand, runs them through serializeResponse and checks the string it returns,
// with no socket involved. headOf and bodyOf cut that string at its first blank line, and has
// looks for header lines in the head alone, so body bytes can't satisfy a header check. The first
// test covers headers and bodies that must arrive untouched or be left out; the second inflates a
// gzip body to compare it with its input, then tries acceptsGzip on single header values.
std::string headOf(const std::string& wire) {
    return wire.substr(0, wire.find("\r\n\r\n") + 4);
}
// Needs a blank line in the string: without one, npos + 4 wraps round to 3 and the cut falls after
// the third byte.
std::string bodyOf(const std::string& wire) {
    return wire.substr(wire.find("\r\n\r\n") + 4);
}
// Matches a whole line, case included, so "Content-Length: 16" doesn't match "Content-Length:
// 160". The last header matches too, because headOf keeps the blank line's CRLFs.
bool has(const std::string& wire, const std::string& line) {
    return headOf(wire).find("\r\n" + line + "\r\n") != std::string::npos;
}

TEST(HttpMessage, FilesGoOutAsTheRouteSetThem) {
    // The explicit length keeps the NUL bytes; built from the bare literal, the string would stop
    // after 8 bytes.
    std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    HttpResponse file{200,
                      "image/png",
                      png,
                      {{"Cache-Control", "public, max-age=31536000, immutable"}, {"ETag", "\"abc\""}}};
    // The third argument says that the client accepts gzip, yet the image must stay as it is.
    std::string wire = serializeResponse(file, false, true, false, false);
    EXPECT_EQ(0u, wire.find("HTTP/1.1 200 OK\r\n"));
    EXPECT_TRUE(has(wire, "Content-Type: image/png"));
    EXPECT_TRUE(has(wire, "Content-Length: 16"));
    EXPECT_TRUE(has(wire, "Cache-Control: public, max-age=31536000, immutable"));
    EXPECT_TRUE(has(wire, "ETag: \"abc\""));
    EXPECT_FALSE(has(wire, "Content-Encoding: gzip"));
    EXPECT_EQ(png, bodyOf(wire));

    // A body the route encoded itself (a precompressed file) is never encoded again.
    HttpResponse encoded{200,
                         "application/javascript",
                         std::string(4000, 'x'),
                         {{"Content-Encoding", "br"}, {"Vary", "Accept-Encoding"}}};
    wire = serializeResponse(encoded, false, true, false, false);
    EXPECT_TRUE(has(wire, "Content-Encoding: br"));
    EXPECT_EQ(std::string::npos, headOf(wire).find("gzip"));
    EXPECT_EQ(headOf(wire).find("Vary:"), headOf(wire).rfind("Vary:")) << "one Vary";
    EXPECT_EQ(std::string(4000, 'x'), bodyOf(wire));

    // Not modified: the validator, no body and no length.
    wire = serializeResponse(HttpResponse{304, "text/html", "", {{"ETag", "\"abc\""}}}, false, true, false,
                             false);
    EXPECT_EQ(0u, wire.find("HTTP/1.1 304 Not Modified\r\n"));
    EXPECT_TRUE(has(wire, "ETag: \"abc\""));
    EXPECT_EQ(std::string::npos, wire.find("Content-Length"));
    EXPECT_EQ("", bodyOf(wire));
    wire = serializeResponse(HttpResponse{204, "application/json", "", {}}, false, false, false, false);
    EXPECT_EQ(std::string::npos, wire.find("Content-Length"));

    // HEAD: the length of the body that GET would send, no body.
    wire = serializeResponse(file, true, false, true, false);
    // 16 is the size of the same file's body in the GET case above.
    EXPECT_TRUE(has(wire, "Content-Length: 16"));
    EXPECT_TRUE(has(wire, "Connection: close"));
    EXPECT_EQ("", bodyOf(wire));

    // A header that would end the header block early is left out.
    wire = serializeResponse(
        HttpResponse{200, "text/plain", "hi", {{"X-A", "1\r\nSet-Cookie: x"}, {"X-B", "2"}}}, false, false,
        false, false);
    // The CRLF inside X-A's value would give Set-Cookie a line of its own. X-B comes after it and
    // must still be sent.
    EXPECT_EQ(std::string::npos, wire.find("Set-Cookie"));
    EXPECT_TRUE(has(wire, "X-B: 2"));
}

TEST(HttpMessage, GzipForLargeCompressibleAnswersThatTheClientAccepts) {
    std::string json = "[";
    for (int i = 0; i < 200; ++i)
        json += "{\"idUser\":" + std::to_string(1000 + i) + ",\"name\":\"N\",\"score\":5},";
    // Overwrites the last item's trailing comma, which closes the array: 7401 bytes in all.
    json.back() = ']';
    const std::string wire =
        serializeResponse(HttpResponse{200, "application/json", json, {}}, false, true, false, false);
    ASSERT_TRUE(has(wire, "Content-Encoding: gzip"));
    EXPECT_TRUE(has(wire, "Vary: Accept-Encoding"));
    const std::string zipped = bodyOf(wire);
    // The length counts the compressed bytes, not those of the JSON.
    EXPECT_TRUE(has(wire, "Content-Length: " + std::to_string(zipped.size())));
    // inflate gets a single call, so the whole output must fit; the 16 spare bytes let a slightly
    // longer result show up as a mismatch.
    std::string plain(json.size() + 16, '\0');
    // Zeroed allocator fields make zlib use its default allocator.
    z_stream z{};
    // 15 is the largest window, and adding 16 accepts only the gzip wrapper, so a zlib or raw
    // deflate stream fails.
    inflateInit2(&z, 15 + 16);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zipped.data()));
    z.avail_in = uInt(zipped.size());
    z.next_out = reinterpret_cast<Bytef*>(plain.data());
    z.avail_out = uInt(plain.size());
    // Z_STREAM_END also means that the gzip trailer's checksum and length matched.
    EXPECT_EQ(Z_STREAM_END, inflate(&z, Z_FINISH));
    plain.resize(z.total_out);
    inflateEnd(&z);
    EXPECT_EQ(json, plain);

    // Not asked, too small, or not compressible: as it is.
    EXPECT_FALSE(
        has(serializeResponse(HttpResponse{200, "application/json", json, {}}, false, false, false, false),
            "Content-Encoding: gzip"));
    EXPECT_FALSE(has(serializeResponse(HttpResponse{200, "application/json", "{\"ok\":true}", {}}, false,
                                       true, false, false),
                     "Content-Encoding: gzip"));
    // The same JSON was zipped above, so here the content type alone decides.
    EXPECT_FALSE(has(serializeResponse(HttpResponse{200, "image/png", json, {}}, false, true, false, false),
                     "Content-Encoding: gzip"));

    // Names match in any case, spaces around the semicolon are allowed, a zero q refuses however
    // it is written, and "*" includes gzip.
    struct Case {
        const char* header;
        bool gzip;
    } cases[] = {{"gzip", true},
                 {"GZIP", true},
                 {"deflate, gzip;q=0.5", true},
                 {"gzip;q=0", false},
                 {"gzip; q=0.000", false},
                 {"br", false},
                 {"*", true},
                 {"", false},
                 {"identity, gzip ; q=1", true}};
    for (const Case& c : cases)
        EXPECT_EQ(c.gzip, acceptsGzip(c.header)) << c.header;
}

} // namespace
