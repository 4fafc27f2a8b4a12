#pragma once
// A real HTTP server on 127.0.0.1 (ephemeral port) for the client tests.
//   GET  /status/N        answers status N ("status N", none for 204)
//   GET|POST /echo        answers the request body (GET: "hello")
//   GET  /big/N           N deterministic bytes (bigBody(N))
//   GET  /redirect/N      302 to /redirect/N-1, and /redirect/0 to /big/1000
//   GET  /gzip            a gzip-encoded text (gzipPlain()), when gzip is accepted
//   GET  /gzipbomb/N      N zero bytes, gzip-encoded
//   GET  /stream/N        N bytes in chunks, with no length announced
//   GET  /stall           answers nothing until releaseStalls()
//   GET  /gate/N          waits until openGate(N)
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace testkit {

class LoopbackServer {
public:
    struct Seen {
        std::string method;
        std::string path;
        std::string body;
        std::multimap<std::string, std::string> headers; // names in lower case
    };

    LoopbackServer();
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const { return port_; }
    std::string url(const std::string& path) const;
    std::vector<Seen> seen() const;

    void openGate(int id);
    int arrivedAtGates() const;
    void releaseStalls();

    static std::string bigBody(std::size_t size);
    static const std::string& gzipPlain();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    int port_ = 0;
};

} // namespace testkit
