#pragma once
// A real HTTP server on 127.0.0.1 and an ephemeral port, for the ranking service and
// the picture service in tests. It records every request and answers each with the
// reply set for the longest matching path prefix (404 when none matches).
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace onlinetest {

class LoopbackServer {
public:
    struct Request {
        std::string method;
        std::string target; // path and query, as sent
        std::string body;
    };
    struct Reply {
        int status = 200;
        std::string body;
        std::string contentType = "application/json";
    };

    LoopbackServer();
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:PORT/" followed by `path`.
    std::string url(const std::string& path = "") const;

    void setReply(const std::string& pathPrefix, Reply reply);
    std::vector<Request> requests() const;
    std::vector<Request> requestsTo(const std::string& pathPrefix) const;
    void clearRequests();
    // The next request to `pathPrefix` gets the reply set now, but only once
    // releaseHeld() is called (or after 30 s): an answer kept on its way.
    void holdNext(const std::string& pathPrefix);
    void releaseHeld();
    // Requests received and waiting to be released.
    std::size_t heldCount() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    int port_ = 0;
};

} // namespace onlinetest
