#pragma once
// The service's HTTP/1.1 transport: a few event-loop threads carry every connection
// (a slow or idle client costs a socket and a small buffer, never a thread), requests go
// to a bounded pool of workers, and the limits of HttpLimits hold for every client.
// Requests of one connection are answered one at a time, in order (pipelined ones too).
#include "HttpMessage.h"
#include "WorkPool.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace flipnook::service {

class HttpServer {
public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;

    struct Config {
        HttpLimits limits;
        int ioThreads = 2;
        int workers = 16;
        Handler handler;
        // Answers given on the event loop itself, never queued (cheap, and nothing that waits
        // for storage: a load balancer's health check still gets through when the workers
        // are busy); nothing: the request goes to a worker.
        std::function<std::optional<HttpResponse>(const HttpRequest&)> answerAtOnce;
        std::function<void(const std::string&)> log;
    };

    explicit HttpServer(Config config);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds and listens; the port bound (for port 0, the one picked). Throws on failure.
    int listen(const std::string& address, int port);
    // Serves until stop() has finished. False when a worker was still busy at the end:
    // the caller then ends the process without waiting for it.
    bool run();
    // From any thread but the loops': stops accepting, gives answers under way the grace
    // time, closes everything else and ends run().
    void stop();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace flipnook::service
