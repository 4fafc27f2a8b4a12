/*
 * Runs HttpClient against a LoopbackServer in the same process and checks what its callbacks
 * deliver. Tests queue requests with send() or one(), and pumpUntil() steps the Director on the
 * test's thread, which is where the answers arrive. The callback made by recorder() copies each
 * answer into `got`, the list the tests then inspect. Gates and stalls on the server hold answers
 * back, so a test can fix what is in flight at a given moment without relying on timing.
 */
#include "engine/platform/Http.h"
#include "engine/app/Director.h"

#include "LoopbackServer.h"
#include "tests/kit/TestApp.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

using engine::Director;
using engine::HttpClient;
using engine::HttpRequest;
using engine::HttpResponse;
using testkit::LoopbackServer;

namespace {

// A copy of what one callback saw, so that tests can check it after the callback has returned. The
// defaults matter as well: one() hands back an untouched Got on a timeout, and its code 0 and
// empty strings then fail the caller's checks.
struct Got {
    std::string tag;
    long code = 0;
    std::string body;
    std::string error;
    bool succeeded = false;
    HttpClient* client = nullptr;
    HttpRequest* request = nullptr;
    std::thread::id thread;
};

// Callbacks from recorder() write to this fixture through `this`, so the client has to be gone
// before the fixture is; TearDown sees to that. The server is declared first and is therefore
// destroyed last of the members.
class HttpTest : public ::testing::Test {
protected:
    void SetUp() override {
        Director::reset();
        client = HttpClient::getInstance();
    }
    void TearDown() override {
        // Handlers parked in a stall or at a gate are let go first, so that none of them is still
        // waiting when the server is shut down.
        server.releaseStalls();
        HttpClient::destroyInstance();
        Director::reset();
    }

    // Steps the engine until `done` holds. The wall-clock cap only ends a hung test.
    bool pumpUntil(const std::function<bool()>& done) {
        auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // The condition is tested before the clock and before a step, so one that already holds
        // returns true without running the engine.
        while (!done()) {
            if (std::chrono::steady_clock::now() > give_up) return false;
            Director::instance()->step(1.0f / 60);
            // The short sleep leaves the processor to the server's threads instead of spinning.
            // Engine time moves 1/60 s a turn whatever the real time, which is why the cap uses
            // the steady clock.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // The flag is raised for the length of the callback, so a second callback entered from inside
    // the first fails the check. It is a plain bool, which is enough while callbacks stay on one
    // thread; the status test compares thread ids to confirm that.
    HttpRequest::Callback recorder() {
        return [this](HttpClient* c, HttpResponse* r) {
            EXPECT_FALSE(inCallback) << "callbacks overlap";
            inCallback = true;
            Got g;
            g.tag = r->getHttpRequest()->getTag();
            g.code = r->getResponseCode();
            g.body.assign(r->getResponseData().begin(), r->getResponseData().end());
            g.error = r->getErrorBuffer();
            g.succeeded = r->isSucceed();
            g.client = c;
            g.request = r->getHttpRequest();
            g.thread = std::this_thread::get_id();
            got.push_back(std::move(g));
            inCallback = false;
        };
    }

    // An autoreleased request: the client's own reference keeps it alive.
    HttpRequest* send(const std::string& url, const std::string& tag,
                      HttpRequest::Type type = HttpRequest::Type::Get, const std::string& body = "",
                      std::size_t maxResponse = 0) {
        // The caller does not own the returned pointer. It may dangle once the client has finished
        // with the request, so a test that uses it later must retain it first.
        HttpRequest* r = HttpRequest::create();
        r->setMaxResponseSize(maxResponse);
        r->setUrl(url);
        r->setRequestType(type);
        // With an empty body no data is set at all, so a Post sent this way covers the case of a
        // request that never had any.
        if (!body.empty()) r->setRequestData(body.data(), body.size());
        r->setTag(tag);
        r->setResponseCallback(recorder());
        client->send(r);
        return r;
    }

    // Sends one request and waits for its answer, with the URL doubling as the tag. It returns the
    // first entry to reach `got`, so no other recorded request should be in flight when it is
    // called.
    Got one(const std::string& url, HttpRequest::Type type = HttpRequest::Type::Get,
            const std::string& body = "") {
        got.clear();
        send(url, url, type, body);
        EXPECT_TRUE(pumpUntil([&] { return !got.empty(); })) << url;
        return got.empty() ? Got{} : got.front();
    }

    LoopbackServer server;
    HttpClient* client = nullptr;
    std::vector<Got> got;
    bool inCallback = false;
};

TEST_F(HttpTest, StatusCodesAndWhereTheAnswerArrives) {
    struct Case {
        int status;
        bool succeeded;
        std::string body;
    };
    const Case cases[] = {
        {200, true, "status 200"},
        {204, true, ""},
        {404, false, "status 404"},
        {500, false, "status 500"},
    };
    // An HTTP error status still counts as an answer: 404 and 500 keep their code and body and
    // leave the error text empty, and only isSucceed() turns false. Failures without an answer
    // report kNoConnection instead.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        Got g = one(server.url("/status/" + std::to_string(c.status)));
        EXPECT_EQ(g.code, c.status);
        EXPECT_EQ(g.succeeded, c.succeeded);
        EXPECT_EQ(g.body, c.body);
        EXPECT_EQ(g.error, "");
        EXPECT_EQ(g.tag, server.url("/status/" + std::to_string(c.status)));
        EXPECT_EQ(g.client, client);
        EXPECT_EQ(g.thread, std::this_thread::get_id());
    }
    EXPECT_EQ(client->pendingCount(), 0u);
}

TEST_F(HttpTest, BodiesArriveByteForByteWithOnlyTheDefaultHeaders) {
    // The 18 bytes include a NUL at each end, so code that treats the body as a C string would
    // lose data in either direction.
    const std::string binary("\0\x01\xff{\"score\":12}\r\n\0", 18);
    const std::string bigPost = LoopbackServer::bigBody(5 * 1024 * 1024 + 7);

    Got g = one(server.url("/echo"), HttpRequest::Type::Post, binary);
    EXPECT_EQ(g.code, 200);
    EXPECT_EQ(g.body, binary);
    g = one(server.url("/echo"), HttpRequest::Type::Post, bigPost);
    EXPECT_EQ(g.code, 200);
    // Compared with == inside EXPECT_TRUE so that a mismatch prints two sizes and not megabytes of
    // binary data.
    EXPECT_TRUE(g.body == bigPost) << "echoed " << g.body.size() << " of " << bigPost.size() << " bytes";
    g = one(server.url("/echo"), HttpRequest::Type::Post, "");
    EXPECT_EQ(g.code, 200);
    EXPECT_EQ(g.body, "");
    g = one(server.url("/echo"));
    EXPECT_EQ(g.body, "hello");
    // 6291459 is 6 MiB plus 3 bytes: large, not a round size, and still below the default limit of
    // 8 MiB.
    g = one(server.url("/big/6291459"));
    EXPECT_EQ(g.code, 200);
    EXPECT_TRUE(g.body == LoopbackServer::bigBody(6291459)) << "got " << g.body.size() << " bytes";

    auto seen = server.seen();
    // one() waits for each answer before the next request goes out, so the records are in sending
    // order. The assertion also guards the indexing below.
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].body, binary);
    EXPECT_TRUE(seen[1].body == bigPost);
    EXPECT_EQ(seen[2].method, "POST");
    EXPECT_EQ(seen[3].method, "GET");
    for (const auto& s : seen) {
        SCOPED_TRACE(s.method + " " + s.path);
        // The server stores header names in lower case, so lookups here must use lower case too.
        auto header = [&](const std::string& name) {
            auto it = s.headers.find(name);
            return it == s.headers.end() ? std::string("<none>") : it->second;
        };
        EXPECT_EQ(header("user-agent"), "Flipnook/" FLIPNOOK_VERSION);
        EXPECT_EQ(header("accept-encoding"), "gzip");
        for (const auto& [name, value] : s.headers) {
            // Headers outside this list fail the test, so a content-type or expect header added on
            // the client's behalf would be noticed.
            static const char* const allowed[] = {
                "host",        "user-agent",  "accept",     "accept-encoding", "content-length",
                "remote_addr", "remote_port", "local_addr", "local_port"}; // the last four: the server's own
            EXPECT_NE(std::find(std::begin(allowed), std::end(allowed), name), std::end(allowed))
                << "unexpected header " << name << ": " << value;
        }
    }
}

TEST_F(HttpTest, FollowsRedirectsAndDecodesGzip) {
    Got g = one(server.url("/redirect/3"));
    EXPECT_EQ(g.code, 200);
    EXPECT_EQ(g.body, LoopbackServer::bigBody(1000));
    // The count shows that the client went through every hop; the body alone would not.
    EXPECT_EQ(server.seen().size(), 5u); // four hops and the picture

    g = one(server.url("/gzip"));
    EXPECT_EQ(g.code, 200);
    EXPECT_EQ(g.body, LoopbackServer::gzipPlain());
}

TEST_F(HttpTest, AnswersOverTheirLimitFailWhileArriving) {
    // Counted as the bytes arrive and after decompression: a small compressed answer
    // that grows without end, one with no length announced, and one announced too long.
    struct Case {
        const char* path;
        std::size_t limit;
    } cases[] = {
        {"/gzipbomb/67108864", 1024 * 1024},
        {"/stream/20000000", 1024 * 1024},
        {"/big/300000", 100000},
        {"/gzipbomb/16777216", 0}, // the client's default limit (8 MiB)
    };
    // In each case the size exceeds the limit. The last one unpacks to 16 MiB against the default
    // of 8 MiB. An answer cut off this way is reported like a failed connection, with an error
    // text and no partial body.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        got.clear();
        send(server.url(c.path), c.path, HttpRequest::Type::Get, "", c.limit);
        ASSERT_TRUE(pumpUntil([&] { return !got.empty(); }));
        EXPECT_EQ(got[0].code, HttpResponse::kNoConnection);
        EXPECT_FALSE(got[0].succeeded);
        EXPECT_TRUE(got[0].body.empty());
        EXPECT_FALSE(got[0].error.empty());
    }
    // Within the limit the answer comes whole.
    got.clear();
    // The limit is inclusive: 300000 bytes pass a limit of exactly 300000.
    send(server.url("/stream/300000"), "fits", HttpRequest::Type::Get, "", 300000);
    ASSERT_TRUE(pumpUntil([&] { return !got.empty(); }));
    EXPECT_EQ(got[0].code, 200);
    EXPECT_EQ(got[0].body.size(), 300000u);
}

TEST_F(HttpTest, UnreachableServiceGivesNoConnection) {
    // A bound socket that never listens: connections to it are refused.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    // bind() was given port 0, so the system picked a free one and it has to be read back. Keeping
    // the socket open until the end stops another process from taking that port.
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    const std::string refused = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/echo";

    // Besides the refused port, these are malformed, empty or non-HTTP URLs. The replace() swaps
    // the leading "http" for "gopher" and keeps the live server's port, so that failure cannot be
    // put down to a closed port.
    const std::string urls[] = {refused, "not a url at all", "", "file:///etc/hostname",
                                server.url("/redirect-to-nowhere").replace(0, 4, "gopher")};
    for (const std::string& url : urls) {
        SCOPED_TRACE(url);
        Got g = one(url, HttpRequest::Type::Post, "{}");
        EXPECT_EQ(g.code, HttpResponse::kNoConnection);
        EXPECT_FALSE(g.succeeded);
        EXPECT_FALSE(g.error.empty());
        EXPECT_EQ(g.body, "");
    }
    close(fd);
    EXPECT_TRUE(server.seen().empty());
}

TEST_F(HttpTest, StalledServerTimesOut) {
    EXPECT_EQ(client->getTimeoutForConnect(), 10);
    EXPECT_EQ(client->getTimeoutForRead(), 30);
    // The default of 30 seconds equals the cap in pumpUntil(), so without a shorter timeout the
    // test could give up before the client does.
    client->setTimeoutForRead(1);
    Got g = one(server.url("/stall"));
    EXPECT_EQ(g.code, HttpResponse::kNoConnection);
    EXPECT_NE(g.error.find("timed out"), std::string::npos) << g.error;
    EXPECT_EQ(g.body, "");
}

TEST_F(HttpTest, ManyInFlightCompleteOnceEachInCompletionOrder) {
    constexpr int kGates = 8; // the client's connections per host
    for (int i = 0; i < kGates; ++i)
        send(server.url("/gate/" + std::to_string(i)), std::to_string(i));
    EXPECT_EQ(client->pendingCount(), static_cast<std::size_t>(kGates));
    // Every request waits at the server at once, and one more waits for a connection...
    ASSERT_TRUE(pumpUntil([&] { return server.arrivedAtGates() == kGates; }));
    send(server.url("/gate/100"), "100");
    // With every gate shut nothing can complete, so these steps must deliver nothing.
    for (int i = 0; i < 10; ++i)
        Director::instance()->step(1.0f / 60);
    EXPECT_TRUE(got.empty());
    // ...and each answer is delivered as it completes, whatever the order of sending.
    for (int i = kGates - 1; i >= 0; --i) {
        server.openGate(i);
        // Waiting for each answer before opening the next gate is what fixes the completion order.
        // Gate 7 opens first and brings the size to 1, gate 0 opens last and brings it to 8.
        ASSERT_TRUE(pumpUntil([&] { return got.size() == static_cast<std::size_t>(kGates - i); }));
        EXPECT_EQ(got.back().tag, std::to_string(i));
        EXPECT_EQ(got.back().body, "gate " + std::to_string(i));
    }
    // The arrival count never goes down, so it reaches 9 once a freed connection has carried the
    // waiting request to the server.
    ASSERT_TRUE(pumpUntil([&] { return server.arrivedAtGates() == kGates + 1; }));
    server.openGate(100);
    ASSERT_TRUE(pumpUntil([&] { return client->pendingCount() == 0; }));
    EXPECT_EQ(got.back().tag, "100");

    got.clear();
    constexpr int kBurst = 200;
    for (int i = 0; i < kBurst; ++i)
        send(server.url("/echo"), std::to_string(i), HttpRequest::Type::Post, "body " + std::to_string(i));
    ASSERT_TRUE(pumpUntil([&] { return client->pendingCount() == 0; })) << got.size() << " delivered";
    ASSERT_EQ(got.size(), static_cast<std::size_t>(kBurst));
    std::vector<int> tags;
    for (const Got& g : got) {
        // Each body repeats its tag's number, so an answer handed to the wrong request shows up
        // here.
        EXPECT_EQ(g.body, "body " + g.tag);
        tags.push_back(std::stoi(g.tag));
    }
    // The burst may finish in any order. Once sorted, the tags must be exactly 0 to 199, which
    // rules out both lost and repeated deliveries.
    std::sort(tags.begin(), tags.end());
    for (int i = 0; i < kBurst; ++i)
        EXPECT_EQ(tags[i], i);
}

TEST_F(HttpTest, ClearedCallbackAndReleasedOrReusedRequests) {
    // Cleared while in flight, and released by its owner: never called.
    auto* cleared = new HttpRequest();
    cleared->setUrl(server.url("/gate/1"));
    bool clearedCalled = false;
    cleared->setResponseCallback([&](HttpClient*, HttpResponse*) { clearedCalled = true; });
    client->send(cleared);
    cleared->setResponseCallback(nullptr);
    // `new` gave the test one reference and send() added the client's. After this release only the
    // client's is left, so the pointer must not be used again.
    cleared->release();

    // Released by its owner but still wanting the answer: the client keeps it alive.
    auto* orphan = new HttpRequest();
    orphan->setUrl(server.url("/gate/2"));
    orphan->setTag("orphan");
    orphan->setResponseCallback(recorder());
    client->send(orphan);
    orphan->release();

    // Changed and sent again while its first transfer runs.
    HttpRequest* reused = send(server.url("/gate/3"), "reused");
    reused->retain();
    // Three arrivals mean the first transfer has already gone out to /gate/3. Changing the URL
    // before that could redirect the first transfer and not just the second.
    ASSERT_TRUE(pumpUntil([&] { return server.arrivedAtGates() == 3; }));
    reused->setUrl(server.url("/echo"));
    client->send(reused);
    // The gates are still shut, so the only answer that can arrive is the second send's, from
    // /echo.
    ASSERT_TRUE(pumpUntil([&] { return got.size() == 1; }));
    EXPECT_EQ(got[0].body, "hello");

    for (int gate : {1, 2, 3})
        server.openGate(gate);
    ASSERT_TRUE(pumpUntil([&] { return client->pendingCount() == 0; }));
    EXPECT_FALSE(clearedCalled);
    ASSERT_EQ(got.size(), 3u);
    // Looks answers up by body, since gates 2 and 3 may finish in either order and both answers to
    // the reused request carry the same tag.
    auto find = [&](const std::string& body) {
        return std::find_if(got.begin(), got.end(), [&](const Got& g) { return g.body == body; }) !=
               got.end();
    };
    EXPECT_TRUE(find("gate 2"));
    EXPECT_TRUE(find("gate 3"));
    EXPECT_EQ(reused->refCount(), 1u); // only ours is left
    reused->release();
}

TEST_F(HttpTest, DestroyingTheClientAbandonsTransfersInFlight) {
    auto* stalled = new HttpRequest();
    stalled->setUrl(server.url("/stall"));
    bool called = false;
    stalled->setResponseCallback([&](HttpClient*, HttpResponse*) { called = true; });
    client->send(stalled);
    // The request must have reached the server, or the client would be destroyed with nothing in
    // flight.
    ASSERT_TRUE(pumpUntil([&] { return server.seen().size() == 1; }));
    EXPECT_EQ(stalled->refCount(), 2u);
    HttpClient::destroyInstance(); // must not wait for the stalled answer
    // The client gives back its reference while being destroyed, leaving the test's own.
    EXPECT_EQ(stalled->refCount(), 1u);
    for (int i = 0; i < 5; ++i)
        Director::instance()->step(1.0f / 60);
    EXPECT_FALSE(called);
    stalled->release();

    // A fresh client works after a director reset dropped its queued work.
    client = HttpClient::getInstance();
    send(server.url("/gate/9"), "after");
    Director::reset();
    server.openGate(9);
    got.clear();
    send(server.url("/echo"), "next");
    // Both answers are expected: "next", and also "after", whose transfer was started before the
    // reset and held at its gate across it.
    ASSERT_TRUE(pumpUntil([&] { return got.size() == 2; }));
}

} // namespace
