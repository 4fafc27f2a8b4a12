#include "engine/platform/Http.h"

#include "engine/base/AppInfo.h"

#include "engine/app/Director.h"

#include <curl/curl.h>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <unordered_map>

namespace engine {
namespace {

constexpr int kDefaultConnectTimeout = 10;
constexpr int kDefaultTotalTimeout = 30;
// Per host; more requests wait inside curl (their total time-out runs meanwhile).
constexpr long kConnectionsPerHost = 8;

void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// What the worker needs of a request, copied on the sending thread: the worker never
// touches the (not thread-safe) ref-counted request itself.
struct Transfer {
    // Taken by send and moved on to the completion, or kept among the abandoned until the
    // client goes: the worker never drops it, so the request only ever dies on the main
    // thread.
    RefPtr<HttpRequest> request;
    std::string url;
    bool post = false;
    std::vector<char> body;
    long connectTimeout = kDefaultConnectTimeout;
    long totalTimeout = kDefaultTotalTimeout;
    std::size_t maxBody = HttpRequest::kDefaultMaxResponseBytes;

    CURL* easy = nullptr;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    std::vector<char> received;
    long code = HttpResponse::kNoConnection;
    std::string error;
};

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    // Counted after decompression, so a small compressed answer cannot grow without end.
    if (n > t->maxBody - t->received.size()) {
        t->error = "answer larger than " + std::to_string(t->maxBody) + " bytes";
        return 0; // curl ends the transfer with a write error
    }
    try {
        t->received.insert(t->received.end(), data, data + n);
    } catch (const std::bad_alloc&) {
        t->error = "out of memory for the answer";
        return 0;
    }
    return n;
}

// What the worker hands back and the main thread delivers.
struct Completion {
    RefPtr<HttpRequest> request; // the reference taken by send
    long code = HttpResponse::kNoConnection;
    std::vector<char> body;
    std::string error;
};

// Shared with the pump queued in the director, which may outlive the client.
struct HttpShared {
    std::atomic<std::size_t> pending{0};
    std::mutex mutex;
    std::deque<Completion> done; // guarded by mutex, in completion order
    // Main thread only from here on.
    HttpClient* client = nullptr; // null once destroyed
    bool pumpQueued = false;

    void schedulePump(const std::shared_ptr<HttpShared>& self);
    void pump(const std::shared_ptr<HttpShared>& self);
};

// The pump runs inside the director's main-thread queue; a director torn down with
// the pump still queued destroys it unrun, and the ticket notes that so the next send
// queues a new one.
struct PumpTicket {
    std::weak_ptr<HttpShared> shared;
    bool ran = false;
    ~PumpTicket() {
        if (ran) return;
        if (auto s = shared.lock()) s->pumpQueued = false;
    }
};

void HttpShared::schedulePump(const std::shared_ptr<HttpShared>& self) {
    if (pumpQueued) return;
    pumpQueued = true;
    auto ticket = std::make_shared<PumpTicket>();
    ticket->shared = self;
    Director::instance()->runOnMainThread([ticket] {
        ticket->ran = true;
        std::shared_ptr<HttpShared> s = ticket->shared.lock();
        if (!s) return;
        s->pumpQueued = false;
        s->pump(s);
    });
}

void HttpShared::pump(const std::shared_ptr<HttpShared>& self) {
    // One at a time: a callback may send more, or even destroy the client.
    while (client) {
        Completion c;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (done.empty()) break;
            c = std::move(done.front());
            done.pop_front();
        }
        pending.fetch_sub(1);
        const RefPtr<HttpRequest> held = std::move(c.request);
        HttpRequest* request = held.get();
        // Copied: the callback may replace or clear itself while it runs.
        HttpRequest::Callback callback = request->getResponseCallback();
        if (callback) {
            RefPtr<HttpResponse> response = adoptRef(new HttpResponse(request));
            response->code_ = c.code;
            response->body_ = std::move(c.body);
            response->error_ = std::move(c.error);
            callback(client, response.get());
        }
    }
    if (client && pending.load() > 0) schedulePump(self);
}

} // namespace

struct HttpClient::Impl {
    std::shared_ptr<HttpShared> shared = std::make_shared<HttpShared>();
    std::atomic<int> connectTimeout{kDefaultConnectTimeout};
    std::atomic<int> totalTimeout{kDefaultTotalTimeout};

    std::mutex mutex;
    std::deque<std::unique_ptr<Transfer>> incoming; // guarded by mutex
    bool stopping = false;                          // guarded by mutex
    CURLM* multi = nullptr;
    curl_slist* headers = nullptr;
    std::thread worker;
    // Left over when the worker stopped; released on the main thread.
    std::vector<std::unique_ptr<Transfer>> abandoned;

    void run();
    void start(std::unique_ptr<Transfer> t, std::unordered_map<CURL*, std::unique_ptr<Transfer>>& active);
    void finish(std::unique_ptr<Transfer> t, CURLcode result);
};

void HttpClient::Impl::start(std::unique_ptr<Transfer> t,
                             std::unordered_map<CURL*, std::unique_ptr<Transfer>>& active) {
    CURL* e = curl_easy_init();
    if (!e) {
        t->error = "cannot start a transfer";
        finish(std::move(t), CURLE_FAILED_INIT);
        return;
    }
    t->easy = e;
    curl_easy_setopt(e, CURLOPT_URL, t->url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, t->connectTimeout);
    curl_easy_setopt(e, CURLOPT_TIMEOUT, t->totalTimeout);
    curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "gzip");
    curl_easy_setopt(e, CURLOPT_USERAGENT, appUserAgent().c_str()); // curl keeps a copy
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
    // Refused at once when the announced length is already too much.
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(t->maxBody));
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->errorBuffer);
    curl_easy_setopt(e, CURLOPT_PRIVATE, t.get());
    if (t->post) {
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        // Never null: curl would read the body from stdin.
        static const char kEmpty[] = "";
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, t->body.empty() ? kEmpty : t->body.data());
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t->body.size()));
    }
    if (curl_multi_add_handle(multi, e) != CURLM_OK) {
        t->error = "cannot queue the transfer";
        finish(std::move(t), CURLE_FAILED_INIT);
        return;
    }
    active.emplace(e, std::move(t));
}

void HttpClient::Impl::finish(std::unique_ptr<Transfer> t, CURLcode result) {
    if (t->easy) {
        if (result == CURLE_OK) curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &t->code);
        curl_multi_remove_handle(multi, t->easy);
        curl_easy_cleanup(t->easy);
        t->easy = nullptr;
    }
    if (result != CURLE_OK || t->code <= 0) {
        // A transfer cut short is no answer, even when a status line had arrived.
        t->code = HttpResponse::kNoConnection;
        t->received.clear();
        if (t->error.empty()) t->error = t->errorBuffer[0] ? t->errorBuffer : curl_easy_strerror(result);
    }
    std::lock_guard<std::mutex> lock(shared->mutex);
    shared->done.push_back({std::move(t->request), t->code, std::move(t->received), std::move(t->error)});
}

void HttpClient::Impl::run() {
    std::unordered_map<CURL*, std::unique_ptr<Transfer>> active;
    for (;;) {
        std::deque<std::unique_ptr<Transfer>> fresh;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (stopping) break;
            fresh.swap(incoming);
        }
        for (auto& t : fresh)
            start(std::move(t), active);

        int running = 0;
        curl_multi_perform(multi, &running);
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
            if (msg->msg != CURLMSG_DONE) continue;
            auto it = active.find(msg->easy_handle);
            if (it == active.end()) continue;
            std::unique_ptr<Transfer> t = std::move(it->second);
            active.erase(it);
            finish(std::move(t), msg->data.result);
        }
        curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    for (auto& [easy, t] : active) {
        curl_multi_remove_handle(multi, easy);
        curl_easy_cleanup(easy);
        t->easy = nullptr;
        abandoned.push_back(std::move(t));
    }
    std::lock_guard<std::mutex> lock(mutex);
    for (auto& t : incoming)
        abandoned.push_back(std::move(t));
    incoming.clear();
}

namespace {
std::mutex g_instanceMutex;
HttpClient* g_instance = nullptr;
} // namespace

HttpRequest* HttpRequest::create() {
    return makeAutoreleased(new (std::nothrow) HttpRequest(), [](HttpRequest*) { return true; });
}

HttpClient* HttpClient::getInstance() {
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    if (!g_instance) g_instance = new HttpClient();
    return g_instance;
}

void HttpClient::destroyInstance() {
    HttpClient* client;
    {
        std::lock_guard<std::mutex> lock(g_instanceMutex);
        client = g_instance;
        g_instance = nullptr;
    }
    delete client;
}

HttpClient::HttpClient() : impl_(std::make_unique<Impl>()) {
    initCurlOnce();
    impl_->shared->client = this;
    impl_->multi = curl_multi_init();
    curl_multi_setopt(impl_->multi, CURLMOPT_MAX_HOST_CONNECTIONS, kConnectionsPerHost);
    // Only the headers curl needs for the transfer itself: no form type, no 100-continue.
    impl_->headers = curl_slist_append(nullptr, "Expect:");
    impl_->headers = curl_slist_append(impl_->headers, "Content-Type:");
    impl_->worker = std::thread([this] { impl_->run(); });
}

HttpClient::~HttpClient() {
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->stopping = true;
    }
    curl_multi_wakeup(impl_->multi);
    impl_->worker.join();
    // A pump still queued in the director finds no client and does nothing.
    impl_->shared->client = nullptr;
    impl_->abandoned.clear();
    impl_->shared->done.clear();
    curl_multi_cleanup(impl_->multi);
    curl_slist_free_all(impl_->headers);
    impl_.reset();
}

void HttpClient::send(HttpRequest* request) {
    if (!request) return;
    auto t = std::make_unique<Transfer>();
    t->request = retainRef(request);
    t->url = request->getUrl();
    t->post = request->getRequestType() == HttpRequest::Type::Post;
    t->body = request->getRequestData();
    t->maxBody = request->getMaxResponseSize();
    t->connectTimeout = impl_->connectTimeout.load();
    t->totalTimeout = impl_->totalTimeout.load();
    impl_->shared->pending.fetch_add(1);
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->incoming.push_back(std::move(t));
    }
    curl_multi_wakeup(impl_->multi);
    impl_->shared->schedulePump(impl_->shared);
}

void HttpClient::setTimeoutForConnect(int seconds) {
    impl_->connectTimeout = seconds;
}
void HttpClient::setTimeoutForRead(int seconds) {
    impl_->totalTimeout = seconds;
}
int HttpClient::getTimeoutForConnect() const {
    return impl_->connectTimeout;
}
int HttpClient::getTimeoutForRead() const {
    return impl_->totalTimeout;
}
std::size_t HttpClient::pendingCount() const {
    return impl_->shared->pending.load();
}

} // namespace engine
