#include "LoopbackServer.h"

#include "tests/kit/ServerLoop.h"

#include <httplib.h>
#include <zlib.h>

#include <stdexcept>

namespace testkit {
namespace {

// Compresses the whole input in a single deflate() call. This works because the output buffer is
// sized from deflateBound(), so Z_FINISH can run to the end of the stream.
std::string gzipped(const std::string& plain) {
    z_stream z{};
    // 15 is the largest window size, and adding 16 makes zlib write a gzip wrapper in place of its
    // own.
    if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    std::string out(deflateBound(&z, plain.size()) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
    z.avail_in = static_cast<uInt>(plain.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    // The buffer was sized for the worst case; it is trimmed to the bytes really written.
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

} // namespace

// `mutex` guards everything declared below it. `loop` uses `server` and is declared after it, so
// it is destroyed first.
struct LoopbackServer::Impl {
    httplib::Server server;
    std::unique_ptr<ServerLoop> loop;
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<Seen> seen;
    std::set<int> openGates;
    int arrived = 0;
    bool stallsReleased = false;

    void record(const httplib::Request& req) {
        Seen s{req.method, req.path, req.body, {}};
        for (const auto& [name, value] : req.headers) {
            std::string lower = name;
            // tolower() is undefined for negative values, which a plain char can hold, hence the
            // cast to unsigned char.
            for (char& c : lower)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            s.headers.emplace(lower, value);
        }
        std::lock_guard<std::mutex> lock(mutex);
        seen.push_back(std::move(s));
    }
};

LoopbackServer::LoopbackServer() : impl_(std::make_unique<Impl>()) {
    // The handlers keep this reference. That holds because Impl stays at one heap address and the
    // destructor stops the loop before Impl goes away.
    Impl& d = *impl_;
    httplib::Server& s = d.server;
    // Enough threads for every request a test keeps waiting at once.
    s.new_task_queue = [] { return new httplib::ThreadPool(64); };
    s.set_tcp_nodelay(true); // no 40 ms stalls between header and body writes

    s.Get(R"(/status/(\d+))", [&d](const httplib::Request& req, httplib::Response& res) {
        d.record(req);
        res.status = std::stoi(req.matches[1]);
        // A 204 answer has no body by definition.
        if (res.status != 204)
            res.set_content("status " + std::string(req.matches[1]), "application/octet-stream");
    });
    auto echo = [&d](const httplib::Request& req, httplib::Response& res) {
        d.record(req);
        res.set_content(req.method == "GET" ? std::string("hello") : req.body, "application/octet-stream");
    };
    s.Get("/echo", echo);
    s.Post("/echo", echo);
    s.Get(R"(/big/(\d+))", [&d](const httplib::Request& req, httplib::Response& res) {
        d.record(req);
        res.set_content(bigBody(std::stoul(req.matches[1])), "application/octet-stream");
    });
    s.Get(R"(/redirect/(\d+))", [&d](const httplib::Request& req, httplib::Response& res) {
        d.record(req);
        int n = std::stoi(req.matches[1]);
        // The number counts down: /redirect/3 leads to 2, 1 and 0, and then to /big/1000, which
        // makes five requests.
        res.set_redirect(n > 0 ? "/redirect/" + std::to_string(n - 1) : std::string("/big/1000"), 302);
    });
    s.Get("/gzip", [&d](const httplib::Request& req, httplib::Response& res) {
        d.record(req);
        // A client that does not offer gzip gets a 406, so the test fails on the status and not on
        // unreadable bytes.
        if (req.get_header_value("Accept-Encoding").find("gzip") == std::string::npos) {
            res.status = 406;
            return;
        }
        res.set_header("Content-Encoding", "gzip");
        res.set_content(gzipped(gzipPlain()), "application/octet-stream");
    });
    // Small on the wire, N zero bytes once decompressed.
    s.Get(R"(/gzipbomb/(\d+))", [&d](const httplib::Request& req, httplib::Response& res) {
        d.record(req);
        res.set_header("Content-Encoding", "gzip");
        res.set_content(gzipped(std::string(std::stoul(req.matches[1]), '\0')), "application/octet-stream");
    });
    // N bytes in chunks, no length announced.
    s.Get(R"(/stream/(\d+))", [&d](const httplib::Request& req, httplib::Response& res) {
        d.record(req);
        const std::size_t total = std::stoul(req.matches[1]);
        res.set_chunked_content_provider(
            "application/octet-stream", [total](std::size_t offset, httplib::DataSink& sink) {
                // The provider is called again and again with the bytes sent so far. For 300000 it
                // writes four chunks of 65536, then 37856, and the next call ends the stream.
                if (offset >= total) {
                    sink.done();
                    return true;
                }
                const std::string chunk(std::min<std::size_t>(65536, total - offset), 'x');
                return sink.write(chunk.data(), chunk.size());
            });
    });
    s.Get("/stall", [&d](const httplib::Request& req, httplib::Response& res) {
        d.record(req);
        std::unique_lock<std::mutex> lock(d.mutex);
        // Opening a gate wakes this wait too, but only releaseStalls() satisfies it.
        d.changed.wait(lock, [&] { return d.stallsReleased; });
        res.set_content("late", "text/plain");
    });
    s.Get(R"(/gate/(\d+))", [&d](const httplib::Request& req, httplib::Response& res) {
        d.record(req);
        int id = std::stoi(req.matches[1]);
        std::unique_lock<std::mutex> lock(d.mutex);
        ++d.arrived;
        d.changed.notify_all();
        // The predicate looks in the set, so a gate opened before its request arrives does not
        // block it.
        d.changed.wait(lock, [&] { return d.openGates.count(id) > 0 || d.stallsReleased; });
        res.set_content("gate " + std::to_string(id), "application/octet-stream");
    });

    port_ = s.bind_to_any_port("127.0.0.1"); // listening from here on
    if (port_ <= 0) throw std::runtime_error("cannot bind a loopback port");
    // Started last, when all routes are in place and the port is known.
    d.loop = std::make_unique<ServerLoop>(s);
}

LoopbackServer::~LoopbackServer() {
    // Waiting handlers must return first, because stopping the server means waiting for its pool
    // threads.
    releaseStalls();
    impl_->loop->stop();
}

std::string LoopbackServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<LoopbackServer::Seen> LoopbackServer::seen() const {
    // Returns a copy made under the lock, so callers can loop over it while handlers add more.
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->seen;
}

void LoopbackServer::openGate(int id) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->openGates.insert(id);
    // Handlers for different gates share one condition variable, so all are woken and each checks
    // its own id.
    impl_->changed.notify_all();
}

int LoopbackServer::arrivedAtGates() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->arrived;
}

void LoopbackServer::releaseStalls() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // Never set back: from now on gates and stalls answer at once.
    impl_->stallsReleased = true;
    impl_->changed.notify_all();
}

// Fills the body from a xorshift generator with a fixed start, so a test can rebuild the expected
// bytes from the size alone. The start must not be zero, or every byte would be zero.
std::string LoopbackServer::bigBody(std::size_t size) {
    std::string out(size, '\0');
    std::uint32_t x = 2463534242u;
    for (std::size_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out[i] = static_cast<char>(x);
    }
    return out;
}

const std::string& LoopbackServer::gzipPlain() {
    // Built once, on first use. Such initialisation is thread-safe, which matters as handlers and
    // tests both call this. The text comes to 102890 bytes.
    static const std::string text = [] {
        std::string t;
        for (int i = 0; i < 4000; ++i)
            t += "card " + std::to_string(i) + " turned face up; ";
        return t;
    }();
    return text;
}

} // namespace testkit
