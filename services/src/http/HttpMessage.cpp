/*
 * Turns a finished HttpResponse into one string of wire bytes and holds the header helpers that
 * the connection code needs before that. The verdict of acceptsGzip on a request comes back later
 * as the gzip flag of serializeResponse, which weighs it against status, type and size before
 * calling gzipCompress. Worker and loop threads both run this code; the only state kept between
 * calls is the date text, and each thread has its own.
 */
#include "HttpMessage.h"

#include <boost/beast/http/status.hpp>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <stdexcept>

namespace flipnook::service {
namespace {

// Small answers grow when compressed, and the compressor's set-up costs more than they do.
constexpr std::size_t kGzipMinBytes = 1024;

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Parameters are cut off first, so "text/html; charset=utf-8" is judged as "text/html". The
// comparison is case-sensitive and expects lower case.
bool compressible(std::string_view type) {
    const std::string_view base = type.substr(0, type.find(';'));
    return base.substr(0, 5) == "text/" || base == "application/json" || base == "application/javascript" ||
           base == "application/xml" || base == "image/svg+xml" || base == "application/wasm";
}

// A CR or LF inside a value would start a new header line on the wire.
bool safeHeaderText(std::string_view text) {
    for (char c : text)
        if (c == '\r' || c == '\n' || c == '\0') return false;
    return true;
}

bool hasHeader(const HeaderList& headers, std::string_view name) {
    for (const auto& [n, v] : headers)
        if (equalsIgnoringCase(n, name)) return true;
    return false;
}

// The Date header's text, made once a second per thread.
const std::string& dateText() {
    // Being per thread, the cache needs no lock. The returned reference is rewritten by a later
    // call on the same thread, so copy the text at once.
    thread_local std::time_t made = 0;
    thread_local std::string text;
    const std::time_t now = std::time(nullptr);
    if (now != made) {
        std::tm tm{};
        gmtime_r(&now, &tm);
        char buffer[64];
        std::strftime(buffer, sizeof buffer, "%a, %d %b %Y %H:%M:%S GMT", &tm);
        text = buffer;
        made = now;
    }
    return text;
}

} // namespace

// The pointer leads into the headers list and is valid only while that list stays unchanged.
const std::string* HttpRequest::header(std::string_view name) const {
    for (const auto& [n, v] : headers)
        if (equalsIgnoringCase(n, name)) return &v;
    return nullptr;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

bool acceptsGzip(std::string_view value) {
    // Comma-separated codings, each with optional parameters; "q=0" refuses.
    std::size_t start = 0;
    while (start <= value.size()) {
        std::size_t end = value.find(',', start);
        if (end == std::string_view::npos) end = value.size();
        std::string_view item = value.substr(start, end - start);
        const std::size_t semi = item.find(';');
        std::string_view coding = item.substr(0, semi);
        while (!coding.empty() && (coding.front() == ' ' || coding.front() == '\t'))
            coding.remove_prefix(1);
        while (!coding.empty() && (coding.back() == ' ' || coding.back() == '\t'))
            coding.remove_suffix(1);
        // The first item that names gzip or "*" decides: "gzip;q=0, *" is refused at its first
        // item.
        if (equalsIgnoringCase(coding, "gzip") || coding == "*") {
            if (semi == std::string_view::npos) return true;
            std::string params;
            for (char c : item.substr(semi + 1))
                if (c != ' ' && c != '\t') params += lower(c);
            // Blanks are gone and letters lowered by now, so "gzip; Q=0.5" leaves "q=0.5" and is
            // accepted, while "q=0.000" parses to 0 and is refused.
            const std::size_t q = params.find("q=");
            return q == std::string::npos || std::strtod(params.c_str() + q + 2, nullptr) > 0;
        }
        // For the last item end equals the size, so start passes it and the loop ends.
        start = end + 1;
    }
    return false;
}

std::string gzipCompress(std::string_view data) {
    z_stream z{};
    // 15 is the largest window; adding 16 makes zlib write a gzip wrapper instead of its own.
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("gzip: deflateInit2 failed");
    // The bound covers the worst case, so a single deflate call with Z_FINISH can complete.
    std::string out(deflateBound(&z, uLong(data.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    const int result = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    // Freed before the result is checked, so the throw below does not leak the stream's state.
    deflateEnd(&z);
    if (result != Z_STREAM_END) throw std::runtime_error("gzip: deflate did not finish");
    return out;
}

std::string serializeResponse(const HttpResponse& response, bool head, bool gzip, bool close,
                              bool http10KeepAlive) {
    namespace bhttp = boost::beast::http;
    const int status = response.status;
    // Statuses that never carry a body or its length.
    const bool bodiless = status == 204 || status == 304 || (status >= 100 && status < 200);
    const bool encodedByHandler = hasHeader(response.headers, "Content-Encoding");
    const bool mayCompress = !bodiless && !encodedByHandler && compressible(response.contentType);
    std::string compressed;
    const bool compress = gzip && mayCompress && response.body.size() >= kGzipMinBytes;
    // Done for HEAD too, so that its Content-Length matches what GET would send.
    if (compress) compressed = gzipCompress(response.body);
    // For a bodiless status, compressed is still empty. The reference avoids copying a large body.
    const std::string& body = bodiless ? compressed : compress ? compressed : response.body;

    const auto reason = bhttp::obsolete_reason(bhttp::int_to_status(unsigned(status)));
    std::string out;
    out.reserve(256 + (head ? 0 : body.size()));
    out += "HTTP/1.1 ";
    out += std::to_string(status);
    out += ' ';
    out.append(reason.data(), reason.size());
    out += "\r\nDate: ";
    out += dateText();
    out += "\r\n";
    if (!bodiless) {
        if (!response.contentType.empty() && safeHeaderText(response.contentType)) {
            out += "Content-Type: ";
            out += response.contentType;
            out += "\r\n";
        }
        out += "Content-Length: ";
        out += std::to_string(body.size());
        out += "\r\n";
        if (compress) out += "Content-Encoding: gzip\r\n";
        // Sent even when this answer went out plain, because a cache must not give one client's
        // encoding to another.
        if (mayCompress && !hasHeader(response.headers, "Vary")) out += "Vary: Accept-Encoding\r\n";
    }
    for (const auto& [name, value] : response.headers) {
        // A header that could end the header block early is left out.
        if (name.empty() || !safeHeaderText(name) || !safeHeaderText(value) ||
            name.find(':') != std::string::npos)
            continue;
        out += name;
        out += ": ";
        out += value;
        out += "\r\n";
    }
    // Only HTTP/1.0 needs keep-alive spelled out; in 1.1 connections persist by default.
    if (close)
        out += "Connection: close\r\n";
    else if (http10KeepAlive)
        out += "Connection: keep-alive\r\n";
    out += "\r\n";
    if (!head && !bodiless) out += body;
    return out;
}

} // namespace flipnook::service
