#pragma once
// What the HTTP transport hands to a handler and takes back: whole requests and whole
// answers, no sockets. Bodies are bytes (JSON, PNG, any file).
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace flipnook::service {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method; // as sent: "GET", "POST", ...
    std::string target; // path and query, as sent
    HeaderList headers; // in the order sent
    std::string body;
    std::string remoteAddress;

    // The first header of that name (ASCII case-insensitive), or null.
    const std::string* header(std::string_view name) const;
};

struct HttpResponse {
    int status = 200;
    std::string contentType = "application/json"; // none sent when empty
    std::string body;
    // More headers (Allow, Cache-Control, ETag, Content-Encoding, ...). A handler that sets
    // Content-Encoding has encoded the body itself: the transport then leaves it as it is.
    HeaderList headers = {};
};

// What one client may cost. Every wait has a deadline and every buffer a size.
struct HttpLimits {
    std::size_t maxHeaderBytes = 16 * 1024; // request line and headers together (431)
    std::size_t maxHeaderFields = 100;      // (431)
    std::size_t maxBodyBytes = 256 * 1024;  // (413, refused from the announced length unread)
    // From the end of the last answer (or the connection) to the end of the next
    // request's headers: idle keep-alive and slow headers alike.
    std::chrono::milliseconds headerDeadline{10000};
    std::chrono::milliseconds bodyDeadline{30000};  // from the end of the headers
    std::chrono::milliseconds writeDeadline{30000}; // to send one answer
    std::size_t maxConnections = 10000;             // more are closed at once
    std::size_t maxPerAddress = 64;                 // open connections of one client address; 0: any
    std::size_t queue = 256;                        // requests waiting for a worker; more: 503
    std::chrono::milliseconds shutdownGrace{1500};  // for answers under way when stopping
};

bool equalsIgnoringCase(std::string_view a, std::string_view b);
// Whether an Accept-Encoding value accepts gzip (not "gzip;q=0").
bool acceptsGzip(std::string_view acceptEncoding);
// The answer as it goes on the wire: status line, headers, body (none for HEAD).
// `gzip`: compress a compressible body of some size; `close`: announce the close.
std::string serializeResponse(const HttpResponse& response, bool head, bool gzip, bool close,
                              bool http10KeepAlive);
std::string gzipCompress(std::string_view data);

} // namespace flipnook::service
