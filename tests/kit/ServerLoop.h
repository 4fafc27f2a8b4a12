#pragma once
// Runs a bound test HTTP server's accept loop on a thread of its own, and stops it.
// The server library's stop() does nothing while the loop has not begun yet, and the
// join would then wait for ever; a loaded machine can start that thread late, after a
// short test has already finished. stop() therefore waits for the loop to begin (or to
// have ended) before stopping it, with a bound that turns a loop which never starts
// into a loud abort instead of a hang.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace testkit {

class ServerLoop {
public:
    explicit ServerLoop(httplib::Server& server)
        : server_(server), thread_([this] {
              server_.listen_after_bind();
              ended_ = true;
          }) {}
    ~ServerLoop() { stop(); }
    ServerLoop(const ServerLoop&) = delete;
    ServerLoop& operator=(const ServerLoop&) = delete;

    void stop() {
        if (!thread_.joinable()) return;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!server_.is_running() && !ended_) {
            if (std::chrono::steady_clock::now() > deadline) {
                std::fputs("test server: its accept loop never started\n", stderr);
                std::abort();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        server_.stop();
        thread_.join();
    }

private:
    httplib::Server& server_;
    std::atomic<bool> ended_{false};
    std::thread thread_;
};

} // namespace testkit
