// Clients that try to take the service down, against the real program on loopback: each
// case is one way of holding on to the service, and /health from an honest client must
// still be answered while it goes on. Attackers connect from addresses of their own
// (127.0.0.x), as they would from the internet.
#include "ServiceKit.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <zlib.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace servicetest;
using Clock = std::chrono::steady_clock;

namespace {

// A plain TCP client that writes exactly what it is told.
class RawClient {
public:
    RawClient(int port, const std::string& from = "127.0.0.1") {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, from.c_str(), &local.sin_addr);
        bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
        sockaddr_in peer{};
        peer.sin_family = AF_INET;
        peer.sin_port = htons(std::uint16_t(port));
        inet_pton(AF_INET, "127.0.0.1", &peer.sin_addr);
        connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == 0;
        const int one = 1;
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~RawClient() {
        if (fd_ >= 0) ::close(fd_);
    }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return connected_; }
    // False once the service has closed or reset the connection.
    bool send(const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += std::size_t(n);
        }
        return true;
    }
    // Whatever arrives within `wait`, up to the close; empty when nothing came.
    std::string receive(std::chrono::milliseconds wait) {
        std::string got;
        const auto until = Clock::now() + wait;
        while (Clock::now() < until) {
            pollfd p{fd_, POLLIN, 0};
            const int left =
                int(std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count());
            if (poll(&p, 1, std::max(left, 0)) <= 0) break;
            char buffer[65536];
            const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) {
                closed_ = true;
                break;
            }
            got.append(buffer, std::size_t(n));
            if (complete(got)) break;
        }
        return got;
    }
    // Waits (bounded) until the service closes the connection.
    bool closedWithin(std::chrono::milliseconds wait) {
        const auto until = Clock::now() + wait;
        while (!closed_ && Clock::now() < until)
            receive(std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()));
        return closed_;
    }

    // True when `text` holds whole answers only (each with its Content-Length body).
    static bool complete(const std::string& text) {
        std::size_t at = 0;
        while (at < text.size()) {
            const std::size_t end = text.find("\r\n\r\n", at);
            if (end == std::string::npos) return false;
            std::size_t length = 0;
            const std::string head = text.substr(at, end - at);
            if (auto cl = head.find("Content-Length: "); cl != std::string::npos)
                length = std::stoul(head.substr(cl + 16));
            if (text.size() < end + 4 + length) return false;
            at = end + 4 + length;
        }
        return true;
    }

private:
    int fd_ = -1;
    bool connected_ = false, closed_ = false;
};

int statusOf(const std::string& answer) {
    return answer.rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(answer.c_str() + 9) : 0;
}

const char kHealth[] = "GET /health HTTP/1.1\r\nHost: x\r\n\r\n";

// An honest client's /health on a connection of its own: the status, or 0 when the
// answer did not come within a few seconds.
int health(int port) {
    RawClient c(port);
    if (!c.connected() || !c.send(kHealth)) return 0;
    return statusOf(c.receive(std::chrono::seconds(5)));
}

std::string address(int n) {
    return "127.0.0." + std::to_string(10 + n);
}

std::string post(const std::string& path, const std::string& body) {
    return "POST " + path + " HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

std::string userBody(const std::string& id) {
    return "{\"idGame\":2,\"id\":\"" + id +
           "\",\"name\":\"N\",\"mail\":\"\",\"lastName\":\"\",\"gender\":\"\",\"locale\":\"\","
           "\"platform\":\"Android\",\"pass\":\"" +
           opensslSha1(id + "Android" + kSecret) + "\",\"friends\":[]}";
}

std::string scoreBody(const std::string& id, int level, int score) {
    const std::string pass = opensslSha1(id + kSecret + std::to_string(level) + std::to_string(score) + "2");
    return "{\"userId\":\"" + id + "\",\"level\":\"" + std::to_string(level) + "\",\"score\":\"" +
           std::to_string(score) + "\",\"game\":\"2\",\"pass\":\"" + pass + "\"}";
}

std::string gunzip(const std::string& data) {
    z_stream z{};
    inflateInit2(&z, 15 + 16);
    std::string out(1 << 20, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    const int result = inflate(&z, Z_FINISH);
    out.resize(z.total_out);
    inflateEnd(&z);
    return result == Z_STREAM_END ? out : std::string("(not gzip)");
}

class HostileClients : public ::testing::Test {
protected:
    TempDir dir;
    std::unique_ptr<ServiceProcess> service;

    void start(std::vector<std::string> flags = {}) {
        flags.insert(flags.begin(), {"--data-dir", dir.path(), "--max-body", "65536"});
        service = std::make_unique<ServiceProcess>(flags);
        ASSERT_TRUE(service->started()) << service->log();
    }
    int port() const { return service->port(); }
};

// The transport's settings: a bad value ends the program with status 2 and a reason.
TEST(HostileClientSettings, BadValuesAreRefused) {
    struct Bad {
        std::vector<std::string> args;
        const char* says;
    } bad[] = {
        {{"--header-timeout", "0"}, "header-timeout must be"},
        {{"--body-timeout", "soon"}, "body-timeout must be"},
        {{"--max-per-address", "-1"}, "max-per-address must be"},
        {{"--queue", "0"}, "queue must be"},
        {{"--io-threads", "65"}, "io-threads must be"},
    };
    for (const Bad& b : bad) {
        std::string out;
        EXPECT_EQ(2, runProgram(b.args, out, kSecret)) << b.args[0];
        EXPECT_NE(std::string::npos, out.find(b.says)) << out;
    }
}

// Headers that never end, many small ones, a body announced far too large, two lengths:
// each is refused with its status and the connection closed, having read only a little.
TEST_F(HostileClients, OversizedOrAmbiguousRequestsAreRefusedAndClosed) {
    start();
    std::string manyFields = "GET /health HTTP/1.1\r\nHost: x\r\n";
    for (int i = 0; i < 150; ++i)
        manyFields += "X-" + std::to_string(i) + ": 1\r\n";
    struct Case {
        const char* what;
        std::string head;
        int status;
    } cases[] = {
        {"too many header fields", manyFields + "\r\n", 431},
        {"a body announced as 1 GB",
         "POST /api/score HTTP/1.1\r\nHost: x\r\nContent-Length: 1000000000\r\n\r\n", 413},
        {"two equal Content-Length",
         "POST /api/score HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\nContent-Length: 2\r\n\r\n{}", 400},
        {"two different Content-Length",
         "POST /api/score HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\nContent-Length: 5\r\n\r\n{}", 400},
        {"a list as Content-Length", "POST /api/score HTTP/1.1\r\nHost: x\r\nContent-Length: 2, 2\r\n\r\n{}",
         400},
        {"Content-Length and chunked",
         "POST /api/score HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\nTransfer-Encoding: "
         "chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n",
         400},
        {"a transfer coding other than chunked",
         "POST /api/score HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\n\r\n{}", 400},
        {"not HTTP", "HELLO\r\n\r\n", 400},
    };
    for (const Case& c : cases) {
        RawClient client(port());
        ASSERT_TRUE(client.send(c.head)) << c.what;
        const std::string answer = client.receive(std::chrono::seconds(5));
        EXPECT_EQ(c.status, statusOf(answer)) << c.what << ": " << answer;
        EXPECT_NE(std::string::npos, answer.find("Connection: close")) << c.what;
        EXPECT_TRUE(client.closedWithin(std::chrono::seconds(5))) << c.what;
    }

    // Endless header lines: refused once the cap is passed. The client sends 64 kB at a
    // time and waits a moment for an answer, so what sits in socket buffers stays small.
    RawClient endless(port(), address(1));
    ASSERT_TRUE(endless.send("GET /health HTTP/1.1\r\nHost: x\r\n"));
    std::size_t sent = 0;
    std::string answer;
    const std::string lines = [] {
        std::string l;
        for (int i = 0; i < 64; ++i)
            l += "X-Padding: " + std::string(1000, 'a') + "\r\n";
        return l;
    }();
    while (sent < (8u << 20) && answer.empty() && endless.send(lines)) {
        sent += lines.size();
        answer = endless.receive(std::chrono::milliseconds(50));
    }
    if (answer.empty()) answer = endless.receive(std::chrono::seconds(2));
    EXPECT_EQ(431, statusOf(answer)) << "after " << sent << " bytes of headers: " << answer;
    EXPECT_LT(sent, 2u << 20) << "the service read endless headers";
    EXPECT_EQ(200, health(port()));
}

// A body announced larger than the limit is refused from its header: the client, still
// holding the body back, reads the 413 at once.
TEST_F(HostileClients, HugeBodyIsRefusedBeforeItIsSent) {
    start();
    RawClient client(port());
    ASSERT_TRUE(client.send("POST /api/user HTTP/1.1\r\nHost: x\r\nContent-Length: 1000000000\r\n"
                            "Expect: 100-continue\r\n\r\n"));
    const std::string answer = client.receive(std::chrono::seconds(5));
    EXPECT_EQ(413, statusOf(answer)) << answer;
    EXPECT_EQ(std::string::npos, answer.find("100 Continue"));
    EXPECT_TRUE(client.closedWithin(std::chrono::seconds(5)));
}

// Connections that trickle their headers a byte at a time, and connections opened and
// left idle: the event loops carry them all, honest clients are answered meanwhile, and
// the header deadline closes each one.
TEST_F(HostileClients, TricklingAndIdleConnectionsNeitherBlockNorStay) {
    start({"--header-timeout", "2"});
    std::vector<std::unique_ptr<RawClient>> trickling, idle;
    for (int i = 0; i < 300; ++i) {
        trickling.push_back(std::make_unique<RawClient>(port(), address(i % 8)));
        ASSERT_TRUE(trickling.back()->connected());
    }
    for (int i = 0; i < 300; ++i) {
        idle.push_back(std::make_unique<RawClient>(port(), address(8 + i % 8)));
        ASSERT_TRUE(idle.back()->connected());
    }
    const std::string request = kHealth;
    for (std::size_t byte = 0; byte < 6; ++byte) {
        for (auto& t : trickling)
            t->send(request.substr(byte, 1));
        EXPECT_EQ(200, health(port())) << "after " << byte + 1 << " trickled bytes";
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Past the deadline every one of them has been closed, the idle ones included.
    std::size_t open = 0;
    for (auto& c : trickling)
        open += !c->closedWithin(std::chrono::seconds(6));
    for (auto& c : idle)
        open += !c->closedWithin(std::chrono::seconds(1));
    EXPECT_EQ(0u, open);
    EXPECT_EQ(200, health(port()));
}

// One address may hold only so many connections; other addresses are still served.
TEST_F(HostileClients, OneAddressHoldsAtMostItsShareOfConnections) {
    start({"--max-per-address", "20"});
    std::vector<std::unique_ptr<RawClient>> held;
    for (int i = 0; i < 20; ++i)
        held.push_back(std::make_unique<RawClient>(port(), address(1)));
    // Each has been admitted once its request is answered.
    for (auto& c : held) {
        ASSERT_TRUE(c->send(kHealth));
        ASSERT_EQ(200, statusOf(c->receive(std::chrono::seconds(5))));
    }
    RawClient extra(port(), address(1));
    extra.send(kHealth);
    const std::string refused = extra.receive(std::chrono::seconds(5));
    EXPECT_TRUE(refused.empty() || statusOf(refused) == 503) << refused;
    EXPECT_TRUE(extra.closedWithin(std::chrono::seconds(5)));
    EXPECT_EQ(200, health(port()));
    held.pop_back();
    // A freed place is given again (the close is seen by the service shortly after).
    bool admitted = false;
    for (int i = 0; i < 50 && !admitted; ++i) {
        RawClient again(port(), address(1));
        again.send(kHealth);
        admitted = statusOf(again.receive(std::chrono::seconds(5))) == 200;
        if (!admitted) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(admitted);
}

// Requests sent back to back on one connection are answered in order, and the
// connection stays open for more.
TEST_F(HostileClients, PipelinedRequestsAreAnsweredInOrder) {
    start();
    RawClient client(port());
    const std::string id = "100000000000001"; // as long as the game's ids
    const std::string pass = opensslSha1("2" + id + kSecret + "183");
    ASSERT_TRUE(client.send(std::string(kHealth) + "GET /api/ranking/2/" + id + "/183/" + pass +
                            " HTTP/1.1\r\nHost: x\r\n\r\nGET /nothing HTTP/1.1\r\nHost: x\r\n\r\n"
                            "POST /api/score HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\n{}" +
                            kHealth));
    std::string all;
    for (int i = 0; i < 50 && !(RawClient::complete(all) && std::count(all.begin(), all.end(), 'H') >= 5);
         ++i)
        all += client.receive(std::chrono::milliseconds(200));
    std::vector<int> statuses;
    for (std::size_t at = all.find("HTTP/1.1 "); at != std::string::npos; at = all.find("HTTP/1.1 ", at + 1))
        statuses.push_back(std::atoi(all.c_str() + at + 9));
    EXPECT_EQ((std::vector<int>{200, 200, 404, 400, 200}), statuses) << all;
    EXPECT_NE(std::string::npos, all.find("{\"rank\":0,\"score\":0}"));
    ASSERT_TRUE(client.send(kHealth));
    EXPECT_EQ(200, statusOf(client.receive(std::chrono::seconds(5))));
}

// When every worker is busy and the queue is full, a request is answered 503 at once,
// and /health still 200; the waiting ones are answered once the storage moves again.
TEST_F(HostileClients, FullQueueAnswers503AtOnceAndHealthStillAnswers) {
    start({"--threads", "1", "--queue", "1"});
    // Another program holds the database's write lock.
    sqlite3* db = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open((dir.path() + "service.sqlite").c_str(), &db));
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr));
    const std::string request = post("/api/user", userBody("100000000000007"));
    RawClient first(port(), address(1)), second(port(), address(2)), third(port(), address(3));
    ASSERT_TRUE(first.send(request));
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the worker is in the storage
    ASSERT_TRUE(second.send(request));                           // waits in the queue
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(third.send(request));
    const std::string refused = third.receive(std::chrono::seconds(3));
    EXPECT_EQ(503, statusOf(refused)) << refused;
    EXPECT_NE(std::string::npos, refused.find("Retry-After: 1"));
    EXPECT_EQ(200, health(port()));
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    // Both waiting requests get an answer (which one depends on the storage's own waits).
    EXPECT_NE(0, statusOf(first.receive(std::chrono::seconds(60))));
    EXPECT_NE(0, statusOf(second.receive(std::chrono::seconds(60))));
}

// SIGTERM while slow clients hold connections, one does not read its answers and one
// waits for a locked storage: the program ends at once, with status 0, whatever they do.
TEST_F(HostileClients, SigtermEndsPromptlyWithSlowClients) {
    start({"--header-timeout", "120", "--body-timeout", "120"});
    std::vector<std::unique_ptr<RawClient>> slow;
    for (int i = 0; i < 100; ++i) {
        slow.push_back(std::make_unique<RawClient>(port(), address(i % 4)));
        slow.back()->send(i % 2 ? "GET /heal" : "POST /api/user HTTP/1.1\r\nContent-Length: 100\r\n\r\n{");
    }
    // And one that never reads a large answer.
    RawClient greedy(port(), address(5));
    std::string many;
    for (int i = 0; i < 200; ++i)
        many += "GET /social/7/picture?width=512&height=512 HTTP/1.1\r\nHost: x\r\n\r\n";
    greedy.send(many);
    // And one whose request waits inside the storage: another program holds the write lock.
    sqlite3* db = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open((dir.path() + "service.sqlite").c_str(), &db));
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr));
    RawClient waiting(port(), address(6));
    waiting.send(post("/api/user", userBody("100000000000008")));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto before = Clock::now();
    service->kill(SIGTERM);
    const int status = service->wait();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - before);
    EXPECT_EQ(0, status) << service->log();
    // Generous for a loaded machine; the old transport waited for every client (30 s and more).
    EXPECT_LT(took.count(), 10000) << service->log();
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// Another program opening the database (a backup, an operator's sqlite3) must find the
// shared index file in use: had the service dropped its locks on it, that program would
// rebuild the file under the service's mappings (a SIGBUS, or a log index lost).
TEST_F(HostileClients, AnotherProgramOnTheDatabaseFindsTheServiceHoldingItsIndex) {
    start();
    const std::string db = dir.path() + "service.sqlite";
    const int fd = ::open((db + "-shm").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = 120; // the log index's lock bytes, "dead man's switch" included
    probe.l_len = 16;
    ASSERT_EQ(0, ::fcntl(fd, F_GETLK, &probe));
    ::close(fd);
    EXPECT_NE(F_UNLCK, probe.l_type) << "the service holds no lock on its log index";

    sqlite3* other = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(db.c_str(), &other));
    EXPECT_EQ(SQLITE_OK,
              sqlite3_exec(other,
                           "CREATE TABLE IF NOT EXISTS operator_note(x); INSERT INTO operator_note "
                           "VALUES (1)",
                           nullptr, nullptr, nullptr));
    sqlite3_close(other);
    RawClient client(port());
    for (int i = 0; i < 20; ++i) {
        const std::string id = std::to_string(100000000000200 + i);
        ASSERT_TRUE(client.send(post("/api/user", userBody(id))));
        ASSERT_EQ(204, statusOf(client.receive(std::chrono::seconds(10)))) << i << service->log();
    }
}

// What the game relies on: many requests on one kept-alive connection, a body after
// "100 Continue", gzip for a large answer when asked, HEAD, and HTTP/1.0.
TEST_F(HostileClients, KeepAliveGzipHeadAndContinueStillWork) {
    start();
    RawClient client(port());
    for (int i = 0; i < 40; ++i) {
        const std::string id = std::to_string(100000000000100 + i);
        ASSERT_TRUE(client.send(post("/api/user", userBody(id))));
        ASSERT_EQ(204, statusOf(client.receive(std::chrono::seconds(10)))) << i;
        if (i == 0) {
            // Sent the way a client that waits for "100 Continue" sends it.
            const std::string body = scoreBody(id, 183, 1000 + i);
            ASSERT_TRUE(client.send("POST /api/score HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\n"
                                    "Content-Length: " +
                                    std::to_string(body.size()) + "\r\n\r\n"));
            EXPECT_EQ(100, statusOf(client.receive(std::chrono::seconds(5))));
            ASSERT_TRUE(client.send(body));
        } else {
            ASSERT_TRUE(client.send(post("/api/score", scoreBody(id, 183, 1000 + i))));
        }
        ASSERT_EQ(200, statusOf(client.receive(std::chrono::seconds(10)))) << i;
    }
    const std::string board =
        "/api/leaderboard/2/183/50/" + opensslSha1(std::string("50183") + kSecret + "2");
    ASSERT_TRUE(client.send("GET " + board + " HTTP/1.1\r\nHost: x\r\nAccept-Encoding: gzip\r\n\r\n"));
    const std::string zipped = client.receive(std::chrono::seconds(10));
    ASSERT_EQ(200, statusOf(zipped)) << zipped;
    EXPECT_NE(std::string::npos, zipped.find("Content-Encoding: gzip\r\n"));
    const std::string plain = gunzip(zipped.substr(zipped.find("\r\n\r\n") + 4));
    EXPECT_EQ(0u, plain.find("[{\"idUser\":100000000000139,\"name\":\"N\",\"lastName\":\"\",\"score\":1039}"))
        << plain;
    EXPECT_EQ(40, std::count(plain.begin(), plain.end(), '{'));

    // HEAD: the length of the body, no body.
    ASSERT_TRUE(client.send("HEAD /health HTTP/1.1\r\nHost: x\r\n\r\n"));
    const std::string head = client.receive(std::chrono::milliseconds(500));
    EXPECT_EQ(200, statusOf(head));
    EXPECT_NE(std::string::npos, head.find("Content-Length: 11\r\n"));
    EXPECT_EQ(head.size(), head.find("\r\n\r\n") + 4) << head;

    // HTTP/1.0 without keep-alive: answered, then closed.
    RawClient old(port());
    old.send("GET /health HTTP/1.0\r\n\r\n");
    EXPECT_EQ(200, statusOf(old.receive(std::chrono::seconds(5))));
    EXPECT_TRUE(old.closedWithin(std::chrono::seconds(5)));
}

} // namespace
