/*
 * Runs an HTTP server on a loop of its own and lets a test script its answers and read back what
 * was sent. Each GET or POST goes to Impl::handle, which records the request, picks the reply and
 * then, if a hold matches, waits before returning. The server's threads and the test share the
 * replies, the record and the holds, all under one mutex. Set replies and holds before the request
 * they are meant for is sent.
 */
#include "LoopbackServer.h"

#include "tests/kit/ServerLoop.h"

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <thread>
#include <utility>

namespace onlinetest {

struct LoopbackServer::Impl {
    httplib::Server server;
    std::unique_ptr<testkit::ServerLoop> loop;
    mutable std::mutex mutex;
    std::vector<std::pair<std::string, Reply>> replies;
    std::vector<Request> received;
    std::vector<std::string> holds; // prefixes whose next request waits
    std::size_t waiting = 0;
    unsigned releases = 0;
    std::condition_variable released;

    void handle(const httplib::Request& req, httplib::Response& res) {
        std::unique_lock<std::mutex> lock(mutex);
        // Recorded before the reply is chosen and before any wait, so a test can see requests that
        // got a 404 or are still held.
        received.push_back({req.method, req.target, req.body});
        // Filled in before the wait, so a setReply() made while the request is held does not
        // change its answer.
        reply(req, res);
        for (auto it = holds.begin(); it != holds.end(); ++it) {
            if (req.target.compare(0, it->size(), *it) != 0) continue;
            // A hold serves one request. Erasing invalidates the iterator, which is why the loop
            // has to end with the break below.
            holds.erase(it);
            ++waiting;
            // Waiting for the count to change ignores spurious wake-ups, and a releaseHeld() made
            // before this request arrived does not let it through. The wait gives up the mutex, so
            // the test can go on calling the server meanwhile.
            const unsigned seen = releases;
            released.wait_for(lock, std::chrono::seconds(30), [&] { return releases != seen; });
            --waiting;
            break;
        }
    }

    void reply(const httplib::Request& req, httplib::Response& res) {
        const Reply* best = nullptr;
        std::size_t bestLength = 0;
        for (const auto& [prefix, reply] : replies) {
            // For "/api/user" the prefix "/api/user" with 9 characters beats "/api/" with 5, in
            // whatever order they were set.
            if (req.target.compare(0, prefix.size(), prefix) == 0 && (!best || prefix.size() >= bestLength)) {
                best = &reply;
                bestLength = prefix.size();
            }
        }
        if (!best) {
            res.status = 404;
            return;
        }
        res.status = best->status;
        if (!best->body.empty()) res.set_content(best->body, best->contentType.c_str());
    }
};

LoopbackServer::LoopbackServer() : impl_(std::make_unique<Impl>()) {
    auto handler = [this](const httplib::Request& req, httplib::Response& res) { impl_->handle(req, res); };
    impl_->server.Get(".*", handler);
    impl_->server.Post(".*", handler);
    port_ = impl_->server.bind_to_any_port("127.0.0.1");
    // Leaves loop empty, which is why the destructor checks it before stopping.
    if (port_ <= 0) return; // every request then fails to connect, and the test says so
    // Bound already, so connections queue until the loop runs.
    impl_->loop = std::make_unique<testkit::ServerLoop>(impl_->server);
}

LoopbackServer::~LoopbackServer() {
    // Must come before the stop: a handler still held would otherwise keep its thread for up to 30
    // seconds.
    releaseHeld();
    if (impl_->loop) impl_->loop->stop();
}

std::string LoopbackServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + path;
}

void LoopbackServer::setReply(const std::string& pathPrefix, Reply reply) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // A prefix set before gets its reply replaced, so a test can change an answer midway and no
    // prefix is listed twice.
    for (auto& [prefix, existing] : impl_->replies)
        if (prefix == pathPrefix) {
            existing = std::move(reply);
            return;
        }
    impl_->replies.emplace_back(pathPrefix, std::move(reply));
}

std::vector<LoopbackServer::Request> LoopbackServer::requests() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->received;
}

std::vector<LoopbackServer::Request> LoopbackServer::requestsTo(const std::string& pathPrefix) const {
    std::vector<Request> out;
    // requests() returns a copy made under the lock, so its elements can be moved out without
    // touching the record.
    for (Request& r : requests())
        if (r.target.compare(0, pathPrefix.size(), pathPrefix) == 0) out.push_back(std::move(r));
    return out;
}

void LoopbackServer::holdNext(const std::string& pathPrefix) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->holds.push_back(pathPrefix);
}

void LoopbackServer::releaseHeld() {
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        // One increment frees every request waiting now, since each compares the count with the
        // value it saw on arrival. Holds that no request has met yet stay in place.
        ++impl_->releases;
    }
    impl_->released.notify_all();
}

std::size_t LoopbackServer::heldCount() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->waiting;
}

void LoopbackServer::clearRequests() {
    // Only the record is emptied; replies and holds stay in force.
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->received.clear();
}

} // namespace onlinetest
