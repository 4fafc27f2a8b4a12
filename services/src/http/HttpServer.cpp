#include "HttpServer.h"

#include <boost/asio.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <array>
#include <cerrno>
#include <map>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unordered_set>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace flipnook::service {
namespace {

// Beyond the headers, what one read may bring in (the parser moves body bytes out of it).
constexpr std::size_t kReadSpace = 64 * 1024;
// After an answer that closes, what the client still sends is read and dropped for a
// moment, so that closing with unread bytes does not reset the answer away.
constexpr std::size_t kLingerBytes = 256 * 1024;
constexpr auto kLingerTime = std::chrono::seconds(1);
constexpr auto kAcceptPause = std::chrono::milliseconds(100);

class Connection;

struct IoLoop {
    asio::io_context context{1};
    // Every open connection of this loop (touched only on its thread): shutdown closes them.
    std::unordered_set<std::shared_ptr<Connection>> open;
};

} // namespace

struct HttpServer::Impl {
    Config config;
    std::atomic<bool> stopping{false};
    std::atomic<std::size_t> connections{0};
    std::mutex addressMutex;
    std::map<asio::ip::address, std::size_t> perAddress;
    std::atomic<bool> cleanStop{true};

    std::unique_ptr<WorkPool> pool;
    std::vector<std::unique_ptr<IoLoop>> loops;
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guards;
    std::optional<tcp::acceptor> acceptor; // on loops[0]
    std::optional<asio::steady_timer> acceptPause;
    std::size_t nextLoop = 0;
    bool loggedAcceptError = false;

    HttpResponse handle(const HttpRequest& request) {
        try {
            return config.handler(request);
        } catch (const std::exception& e) {
            if (config.log) config.log(std::string("request failed: ") + e.what());
            return HttpResponse{500, "application/json", "{\"error\":\"internal error\"}"};
        }
    }
    void accept();
    void admit(IoLoop& loop, tcp::socket socket);
    void release(const asio::ip::address& address);
};

namespace {

std::string errorBody(const char* message) {
    return std::string("{\"error\":\"") + message + "\"}";
}

bool isParseError(const beast::error_code& ec) {
    static const auto& category = bhttp::make_error_code(bhttp::error::bad_method).category();
    return ec.category() == category && ec != bhttp::error::end_of_stream &&
           ec != bhttp::error::partial_message;
}

class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(HttpServer::Impl& server, IoLoop& loop, tcp::socket socket, asio::ip::address address)
        : server_(server), loop_(loop), socket_(std::move(socket)), address_(std::move(address)),
          timer_(loop.context), buffer_(server.config.limits.maxHeaderBytes + kReadSpace) {}
    ~Connection() { server_.release(address_); }

    void start() { readHeader(); }

    // The server is stopping: an answer under way is still sent, then the connection
    // closes; a connection waiting for a request closes now.
    void onStop() {
        keepAlive_ = false;
        if (state_ == State::Header || state_ == State::Body || state_ == State::Lingering) close();
    }

    void close() {
        if (state_ == State::Closed) return;
        // A worker may be writing the answer on this descriptor: it is closed once the
        // worker is done (see resume), never under it.
        if (state_ == State::Working) {
            closeWhenAnswered_ = true;
            return;
        }
        state_ = State::Closed;
        beast::error_code ec;
        socket_.close(ec);
        timer_.cancel();
        auto self = shared_from_this();
        loop_.open.erase(self);
    }

    // A request as the handler takes it, and how its answer is framed.
    struct Prepared {
        std::shared_ptr<HttpRequest> request;
        bool gzip = false, keepAlive = false, http10 = false, head = false;
    };

    // On a worker's thread, with the connection in the Working state: the loop then touches
    // neither the descriptor nor the parser. Answers the request and sends what the socket
    // takes at once. A client that sends its next request at once (and a worker to spare)
    // is served here again, without a round through the loop; anything else goes back to it.
    void work(Prepared p) {
        for (;;) {
            std::string wire = serializeResponse(server_.handle(*p.request), p.head, p.gzip, !p.keepAlive,
                                                 p.http10 && p.keepAlive);
            const bool failed = sendNow(wire);
            if (failed || !wire.empty() || !p.keepAlive || server_.stopping || !server_.pool->hasSpare())
                return backToLoop(Resume::Answered, std::move(wire), failed, p.keepAlive);
            startParser();
            const Resume next = readNow();
            if (next != Resume::Complete || headerProblem().first) return backToLoop(next, {}, false, true);
            p = takeRequest();
        }
    }

private:
    enum class State { Header, Body, Working, Writing, Lingering, Closed };
    const HttpLimits& limits() const { return server_.config.limits; }
    // How a worker hands the connection back: its answer sent (or partly), the next
    // request complete, partly read, refused by the parser, or the client gone.
    enum class Resume { Answered, Complete, Partial, Failed, Gone };
    static constexpr auto kWaitOnWorker = std::chrono::microseconds(1000);

    void startParser() {
        parser_.emplace();
        parser_->header_limit(std::uint32_t(limits().maxHeaderBytes));
        parser_->body_limit(limits().maxBodyBytes);
        parser_->eager(true);
    }

    // Sends what the socket takes now; `wire` keeps the rest. True when the connection failed.
    bool sendNow(std::string& wire) {
        std::size_t sent = 0;
        bool failed = false;
        while (sent < wire.size()) {
            const ssize_t n = ::send(socket_.native_handle(), wire.data() + sent, wire.size() - sent,
                                     MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0) {
                sent += std::size_t(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                failed = n < 0 && errno != EAGAIN && errno != EWOULDBLOCK;
                break;
            }
        }
        wire.erase(0, sent);
        return failed;
    }

    // On the worker: parses what is buffered and what arrives within a moment.
    Resume readNow() {
        const auto until = Clock::now() + kWaitOnWorker;
        for (;;) {
            if (buffer_.size() > 0) {
                const std::size_t used = parser_->put(buffer_.data(), workerError_);
                buffer_.consume(used);
                if (workerError_ == bhttp::error::need_more)
                    workerError_ = {};
                else if (workerError_)
                    return Resume::Failed;
                if (parser_->is_done()) return Resume::Complete;
                if (used > 0) continue;
            }
            const auto left = std::chrono::duration_cast<std::chrono::microseconds>(until - Clock::now());
            if (left.count() <= 0) return Resume::Partial;
            pollfd p{socket_.native_handle(), POLLIN, 0};
            const timespec wait{0, long(left.count()) * 1000};
            if (ppoll(&p, 1, &wait, nullptr) <= 0) return Resume::Partial;
            const std::size_t room = std::min<std::size_t>(buffer_.max_size() - buffer_.size(), 16 * 1024);
            if (room == 0) return Resume::Partial; // the loop's read reports the overflow
            const auto space = buffer_.prepare(room);
            const ssize_t n = ::recv(socket_.native_handle(), space.data(), space.size(), MSG_DONTWAIT);
            if (n > 0)
                buffer_.commit(std::size_t(n));
            else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                return Resume::Gone;
        }
    }

    void backToLoop(Resume how, std::string rest, bool failed, bool keepAlive) {
        asio::post(loop_.context,
                   [self = shared_from_this(), how, rest = std::move(rest), failed, keepAlive]() mutable {
                       self->resume(how, std::move(rest), failed, keepAlive);
                   });
    }

    // On the loop again, from a worker.
    void resume(Resume how, std::string rest, bool failed, bool keepAlive) {
        state_ = State::Writing;
        if (closeWhenAnswered_ || failed || how == Resume::Gone) return close();
        if (how == Resume::Answered) {
            keepAlive_ = keepAlive && !server_.stopping;
            if (rest.empty()) return onWritten({});
            return send(std::move(rest));
        }
        if (how == Resume::Failed)
            return parser_->is_header_done() ? onBody(workerError_) : onHeader(workerError_);
        if (parser_->is_header_done()) return onHeader({}); // checks, then dispatches or reads the body
        continueHeader();
    }

    void readHeader() {
        startParser();
        continueHeader();
    }

    void continueHeader() {
        state_ = State::Header;
        setDeadline(limits().headerDeadline);
        bhttp::async_read_header(
            socket_, buffer_, *parser_,
            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onHeader(ec); });
    }

    void onHeader(beast::error_code ec) {
        if (state_ == State::Closed) return;
        if (ec) {
            if (ec == bhttp::error::header_limit || ec == bhttp::error::buffer_overflow)
                return refuse(431, "request headers too large");
            // The parser compares the announced length with the limit before any body byte.
            if (ec == bhttp::error::body_limit) return refuse(413, "request too large");
            if (isParseError(ec)) return refuse(400, "bad request");
            return close(); // the client went away, or its time ran out
        }
        if (auto [status, why] = headerProblem(); status) return refuse(status, why);
        const auto& message = parser_->get();
        if (parser_->is_done()) return dispatch();

        state_ = State::Body;
        setDeadline(limits().bodyDeadline);
        auto expect = message.find(bhttp::field::expect);
        if (message.version() == 11 && expect != message.end() &&
            equalsIgnoringCase(std::string_view(expect->value().data(), expect->value().size()),
                               "100-continue")) {
            static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
            asio::async_write(socket_, asio::buffer(kContinue, sizeof kContinue - 1),
                              [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                  if (self->state_ == State::Closed) return;
                                  if (ec) return self->close();
                                  self->readBody();
                              });
            return;
        }
        readBody();
    }

    // What is wrong with a request's complete header, if anything: a status and a reason.
    std::pair<int, const char*> headerProblem() const {
        const auto& message = parser_->get();
        std::size_t fields = 0, lengths = 0;
        for (const auto& field : message) {
            ++fields;
            if (field.name() == bhttp::field::content_length) {
                ++lengths;
                if (field.value().find(',') != beast::string_view::npos) ++lengths;
            }
        }
        if (fields > limits().maxHeaderFields) return {431, "too many request headers"};
        // One framing only: a second length (even an equal one) or a transfer coding that is
        // not chunked could be read otherwise by a proxy in front.
        if (lengths > 1) return {400, "more than one Content-Length"};
        if (message.count(bhttp::field::transfer_encoding) && !parser_->chunked())
            return {400, "unsupported Transfer-Encoding"};
        if (message.version() != 10 && message.version() != 11) return {505, "HTTP version not supported"};
        if (auto length = parser_->content_length(); length && *length > limits().maxBodyBytes)
            return {413, "request too large"};
        return {0, nullptr};
    }

    Prepared takeRequest() {
        auto message = parser_->release();
        parser_.reset();
        Prepared p;
        p.keepAlive = message.keep_alive() && !server_.stopping;
        p.http10 = message.version() == 10;
        p.head = message.method() == bhttp::verb::head;
        p.request = std::make_shared<HttpRequest>();
        HttpRequest& r = *p.request;
        r.method = std::string(message.method_string());
        r.target = std::string(message.target());
        for (const auto& field : message)
            r.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
        r.body = std::move(message.body());
        r.remoteAddress = address_.to_string();
        const std::string* accept = r.header("Accept-Encoding");
        p.gzip = accept && acceptsGzip(*accept);
        return p;
    }

    void readBody() {
        bhttp::async_read(
            socket_, buffer_, *parser_,
            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onBody(ec); });
    }

    void onBody(beast::error_code ec) {
        if (state_ == State::Closed) return;
        if (ec) {
            if (ec == bhttp::error::body_limit || ec == bhttp::error::buffer_overflow)
                return refuse(413, "request too large");
            if (isParseError(ec)) return refuse(400, "bad request");
            return close();
        }
        dispatch();
    }

    void dispatch() {
        Prepared p = takeRequest();
        keepAlive_ = p.keepAlive;
        http10_ = p.http10;
        head_ = p.head;
        if (server_.config.answerAtOnce)
            if (std::optional<HttpResponse> r = server_.config.answerAtOnce(*p.request))
                return send(serializeResponse(*r, p.head, p.gzip, !p.keepAlive, p.http10 && p.keepAlive));

        state_ = State::Working;
        deadline_ = Clock::time_point::max(); // the pool bounds the wait; stopping ends it
        if (!server_.pool->tryPost([self = shared_from_this(), p]() mutable { self->work(std::move(p)); })) {
            state_ = State::Writing;
            HttpResponse busy{503, "application/json", errorBody("busy, try again"), {{"Retry-After", "1"}}};
            send(serializeResponse(busy, head_, false, !keepAlive_, http10_ && keepAlive_));
        }
    }

    // Answers a request that cannot be read on, then closes.
    void refuse(int status, const char* message) {
        keepAlive_ = false;
        parser_.reset();
        send(serializeResponse(HttpResponse{status, "application/json", errorBody(message)}, false, false,
                               true, false));
    }

    void send(std::string wire) {
        if (state_ == State::Closed) return;
        state_ = State::Writing;
        wire_ = std::move(wire);
        setDeadline(limits().writeDeadline);
        asio::async_write(
            socket_, asio::buffer(wire_),
            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onWritten(ec); });
    }

    void onWritten(beast::error_code ec) {
        if (state_ == State::Closed) return;
        if (ec) return close();
        wire_.clear();
        if (!keepAlive_ || server_.stopping) return linger();
        readHeader();
    }

    void linger() {
        state_ = State::Lingering;
        beast::error_code ec;
        socket_.shutdown(tcp::socket::shutdown_send, ec);
        setDeadline(kLingerTime);
        drain();
    }

    void drain() {
        socket_.async_read_some(asio::buffer(scratch_),
                                [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                                    if (self->state_ == State::Closed) return;
                                    self->lingered_ += n;
                                    if (ec || self->lingered_ > kLingerBytes) return self->close();
                                    self->drain();
                                });
    }

    // One timer per connection, re-armed only when a deadline comes earlier than it.
    void setDeadline(Clock::duration after) {
        deadline_ = Clock::now() + after;
        if (timerArmed_ && timerAt_ <= deadline_) return;
        armTimer();
    }

    void armTimer() {
        timerArmed_ = true;
        timerAt_ = deadline_;
        timer_.expires_at(deadline_);
        timer_.async_wait([self = shared_from_this(), generation = ++generation_](beast::error_code) {
            self->onTimer(generation);
        });
    }

    void onTimer(unsigned generation) {
        if (generation != generation_) return; // re-armed since
        timerArmed_ = false;
        if (state_ == State::Closed || deadline_ == Clock::time_point::max()) return;
        if (Clock::now() >= deadline_) return close();
        armTimer();
    }

    HttpServer::Impl& server_;
    IoLoop& loop_;
    tcp::socket socket_;
    asio::ip::address address_;
    asio::steady_timer timer_;
    Clock::time_point deadline_ = Clock::time_point::max(), timerAt_ = Clock::time_point::max();
    unsigned generation_ = 0;
    bool timerArmed_ = false;
    beast::flat_buffer buffer_;
    std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
    std::string wire_;
    std::array<char, 4096> scratch_{};
    std::size_t lingered_ = 0;
    State state_ = State::Header;
    bool keepAlive_ = false, head_ = false, http10_ = false, closeWhenAnswered_ = false;
    beast::error_code workerError_; // a parse error met on a worker, for the loop to answer
};

// Answers a connection refused before it is served, best effort, without waiting.
void refuseAtOnce(tcp::socket& socket, const char* why) {
    const std::string body = errorBody(why);
    const std::string wire = "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\n"
                             "Retry-After: 1\r\nConnection: close\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\n\r\n" + body;
    [[maybe_unused]] ssize_t sent =
        ::send(socket.native_handle(), wire.data(), wire.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    beast::error_code ec;
    socket.shutdown(tcp::socket::shutdown_both, ec);
    socket.close(ec);
}

} // namespace

void HttpServer::Impl::accept() {
    IoLoop& target = *loops[nextLoop++ % loops.size()];
    acceptor->async_accept(target.context, [this, &target](beast::error_code ec, tcp::socket socket) {
        if (stopping) return;
        if (ec) {
            if (ec == asio::error::operation_aborted) return;
            // Out of descriptors or memory: pause instead of spinning on the same error.
            if (!loggedAcceptError && config.log) config.log("accept failed: " + ec.message());
            loggedAcceptError = true;
            acceptPause->expires_after(kAcceptPause);
            acceptPause->async_wait([this](beast::error_code e) {
                if (!e && !stopping) accept();
            });
            return;
        }
        admit(target, std::move(socket));
        accept();
    });
}

void HttpServer::Impl::admit(IoLoop& loop, tcp::socket socket) {
    beast::error_code ec;
    const tcp::endpoint peer = socket.remote_endpoint(ec);
    if (ec) return; // gone already
    asio::ip::address address = peer.address();
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    if (connections >= config.limits.maxConnections) return refuseAtOnce(socket, "too many connections");
    {
        std::lock_guard lock(addressMutex);
        std::size_t& count = perAddress[address];
        if (config.limits.maxPerAddress && count >= config.limits.maxPerAddress) {
            if (count == 0) perAddress.erase(address);
            return refuseAtOnce(socket, "too many connections from this address");
        }
        ++count;
    }
    ++connections;
    socket.set_option(tcp::no_delay(true), ec);
    asio::post(loop.context, [this, &loop, socket = std::move(socket), address]() mutable {
        auto connection = std::make_shared<Connection>(*this, loop, std::move(socket), address);
        loop.open.insert(connection);
        connection->start();
    });
}

void HttpServer::Impl::release(const asio::ip::address& address) {
    {
        std::lock_guard lock(addressMutex);
        auto it = perAddress.find(address);
        if (it != perAddress.end() && --it->second == 0) perAddress.erase(it);
    }
    --connections;
}

HttpServer::HttpServer(Config config) : impl_(std::make_unique<Impl>()) {
    Impl& s = *impl_;
    s.config = std::move(config);
    // Every connection is a descriptor: take what the system allows, and keep a margin
    // for storage files and database connections.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
        if (files.rlim_cur < files.rlim_max) {
            files.rlim_cur = files.rlim_max;
            setrlimit(RLIMIT_NOFILE, &files);
            getrlimit(RLIMIT_NOFILE, &files);
        }
        if (files.rlim_cur != RLIM_INFINITY && files.rlim_cur > 256)
            s.config.limits.maxConnections =
                std::min<std::size_t>(s.config.limits.maxConnections, files.rlim_cur - 256);
    }
    const int loops = std::max(1, s.config.ioThreads);
    for (int i = 0; i < loops; ++i) {
        s.loops.push_back(std::make_unique<IoLoop>());
        s.guards.push_back(asio::make_work_guard(s.loops.back()->context));
    }
    s.acceptPause.emplace(s.loops[0]->context);
    s.pool = std::make_unique<WorkPool>(std::max(1, s.config.workers), s.config.limits.queue);
}

HttpServer::~HttpServer() {
    // Workers first: their last answers are posted to the loops, which must still exist.
    impl_->pool.reset();
    impl_->acceptor.reset();
    impl_->acceptPause.reset();
}

int HttpServer::listen(const std::string& address, int port) {
    Impl& s = *impl_;
    tcp::resolver resolver(s.loops[0]->context);
    const auto results = resolver.resolve(address, std::to_string(port),
                                          tcp::resolver::passive | tcp::resolver::numeric_service);
    const tcp::endpoint endpoint = results.begin()->endpoint();
    tcp::acceptor acceptor(s.loops[0]->context);
    acceptor.open(endpoint.protocol());
    acceptor.set_option(tcp::acceptor::reuse_address(true));
    acceptor.bind(endpoint);
    acceptor.listen(asio::socket_base::max_listen_connections);
    s.acceptor.emplace(std::move(acceptor));
    return s.acceptor->local_endpoint().port();
}

bool HttpServer::run() {
    Impl& s = *impl_;
    std::vector<std::thread> threads;
    for (std::size_t i = 1; i < s.loops.size(); ++i)
        threads.emplace_back([loop = s.loops[i].get()] { loop->context.run(); });
    if (s.acceptor) s.accept();
    s.loops[0]->context.run();
    for (std::thread& t : threads)
        t.join();
    return s.cleanStop;
}

void HttpServer::stop() {
    Impl& s = *impl_;
    const auto deadline = Clock::now() + s.config.limits.shutdownGrace;
    s.stopping = true;
    asio::post(s.loops[0]->context, [&s] {
        beast::error_code ec;
        if (s.acceptor) s.acceptor->close(ec);
        s.acceptPause->cancel();
    });
    for (auto& loop : s.loops)
        asio::post(loop->context, [l = loop.get()] {
            const auto open = l->open;
            for (const auto& connection : open)
                connection->onStop();
        });
    while (s.connections > 0 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Whatever is still open (a client that does not read its answer) goes now.
    for (auto& loop : s.loops)
        asio::post(loop->context, [l = loop.get()] {
            const auto open = l->open;
            for (const auto& connection : open)
                connection->close();
        });
    s.cleanStop = s.pool->stop(deadline + std::chrono::milliseconds(300));
    // The first loop last: once it stops, run() returns and the server may be destroyed.
    for (std::size_t i = s.loops.size(); i-- > 0;)
        s.loops[i]->context.stop();
}

} // namespace flipnook::service
