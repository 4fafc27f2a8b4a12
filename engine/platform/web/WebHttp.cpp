// HTTP in the browser: each request is one fetch of the page's own; its completion
// arrives in the page's event loop and is delivered, as on the desktop, through the
// director's main-thread work during a frame, one at a time, in completion order.
// The browser adds what it must (its own user agent, which a page may not replace,
// and the cross-origin rules): an address of another origin answers only when its
// server allows the page's origin.
#include "engine/platform/Http.h"

#include "engine/app/Director.h"
#include "engine/base/Log.h"

#include <emscripten.h>

#include <cctype>
#include <deque>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>

EM_JS(void, flipnook_js_fetch,
      (unsigned id, const char* url, int post, const char* body, int bodySize, int connectSeconds,
       int totalSeconds, double maxBytes),
      {
          const address = UTF8ToString(url);
          const data = post ? HEAPU8.slice(body, body + bodySize) : undefined;
          const abort = new AbortController();
          let why = "";
          // The browser has no time-out of its own for connecting: both limits end the fetch.
          const connectTimer = setTimeout(
              function() {
                  why = "connection timed out";
                  abort.abort();
              },
              connectSeconds * 1000);
          const totalTimer = setTimeout(
              function() {
                  why = "timed out";
                  abort.abort();
              },
              totalSeconds * 1000);
          const finish = function(status, bytes, error) {
              clearTimeout(connectTimer);
              clearTimeout(totalTimer);
              const n = bytes ? bytes.length : 0;
              const ptr = n ? _malloc(n) : 0;
              if (n) HEAPU8.set(bytes, ptr);
              const errLen = lengthBytesUTF8(error) + 1;
              const errPtr = _malloc(errLen);
              stringToUTF8(error, errPtr, errLen);
              _flipnook_web_http_done(id, status, ptr, n, errPtr);
              if (ptr) _free(ptr);
              _free(errPtr);
          };
          fetch(address, {
              method : post ? "POST" : "GET",
              body : data,
              redirect : "follow",
              cache : "no-store",
              credentials : "same-origin",
              signal : abort.signal
          })
              .then(function(response) {
                  clearTimeout(connectTimer);
                  const reader = response.body ? response.body.getReader() : null;
                  const parts = [];
                  let size = 0;
                  const more = function() {
                      if (!reader) return Promise.resolve();
                      return reader.read().then(function(step) {
                          if (step.done) return;
                          size += step.value.length;
                          // Counted as it arrives (after the browser's decompression).
                          if (size > maxBytes) {
                              why = "answer larger than " + maxBytes + " bytes";
                              abort.abort();
                              throw new Error(why);
                          }
                          parts.push(step.value);
                          return more();
                      });
                  };
                  return more().then(function() {
                      const all = new Uint8Array(size);
                      let at = 0;
                      for (const p of parts) {
                          all.set(p, at);
                          at += p.length;
                      }
                      finish(response.status, all, "");
                  });
              })
              .catch(function(e) { finish(-1, null, why || String(e && e.message || e)); });
      });

namespace engine {

namespace {

constexpr int kDefaultConnectTimeout = 10;
constexpr int kDefaultTotalTimeout = 30;

struct Completion {
    RefPtr<HttpRequest> request; // the reference taken by send
    long code = HttpResponse::kNoConnection;
    std::vector<char> body;
    std::string error;
};

// Shared with the pump queued in the director, which may outlive the client.
struct HttpShared {
    std::size_t pending = 0;
    std::unordered_map<unsigned, RefPtr<HttpRequest>> inFlight; // by fetch id
    std::deque<Completion> done;                                // in completion order
    HttpClient* client = nullptr;                               // null once destroyed
    bool pumpQueued = false;

    void schedulePump(const std::shared_ptr<HttpShared>& self);
    void pump(const std::shared_ptr<HttpShared>& self);
};

std::weak_ptr<HttpShared> g_shared; // where the page's completions go
HttpClient* g_instance = nullptr;
// Fetch ids never repeat, not even across clients: an abandoned fetch's answer can never
// be taken for a later request's.
unsigned g_nextFetchId = 0;

struct PumpTicket {
    std::weak_ptr<HttpShared> shared;
    bool ran = false;
    ~PumpTicket() {
        if (ran) return;
        if (auto s = shared.lock()) s->pumpQueued = false;
    }
};

void HttpShared::schedulePump(const std::shared_ptr<HttpShared>& self) {
    if (pumpQueued || done.empty()) return;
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
    while (client && !done.empty()) {
        Completion c = std::move(done.front());
        done.pop_front();
        --pending;
        const RefPtr<HttpRequest> held = std::move(c.request);
        HttpRequest* request = held.get();
        HttpRequest::Callback callback = request->getResponseCallback();
        if (callback) {
            RefPtr<HttpResponse> response = adoptRef(new HttpResponse(request));
            response->code_ = c.code;
            response->body_ = std::move(c.body);
            response->error_ = std::move(c.error);
            callback(client, response.get());
        }
    }
}

bool isWebAddress(const std::string& url) {
    auto starts = [&](const char* scheme) {
        const std::size_t n = std::char_traits<char>::length(scheme);
        if (url.size() <= n) return false;
        for (std::size_t i = 0; i < n; ++i)
            if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
        return true;
    };
    return starts("http://") || starts("https://");
}

} // namespace

struct HttpClient::Impl {
    std::shared_ptr<HttpShared> shared = std::make_shared<HttpShared>();
    int connectTimeout = kDefaultConnectTimeout;
    int totalTimeout = kDefaultTotalTimeout;
};

HttpRequest* HttpRequest::create() {
    return makeAutoreleased(new (std::nothrow) HttpRequest(), [](HttpRequest*) { return true; });
}

HttpClient* HttpClient::getInstance() {
    if (!g_instance) g_instance = new HttpClient();
    return g_instance;
}

void HttpClient::destroyInstance() {
    HttpClient* client = g_instance;
    g_instance = nullptr;
    delete client;
}

HttpClient::HttpClient() : impl_(std::make_unique<Impl>()) {
    impl_->shared->client = this;
    g_shared = impl_->shared;
}

HttpClient::~HttpClient() {
    HttpShared& s = *impl_->shared;
    s.client = nullptr;
    // Fetches still running are abandoned: their answers find no request and are dropped.
    s.inFlight.clear();
    s.done.clear();
    s.pending = 0;
}

void HttpClient::send(HttpRequest* request) {
    if (!request) return;
    HttpShared& s = *impl_->shared;
    ++s.pending;
    const std::string url = request->getUrl();
    if (!isWebAddress(url)) {
        Completion c;
        c.request = retainRef(request);
        c.error = "not an http or https address";
        s.done.push_back(std::move(c));
        s.schedulePump(impl_->shared);
        return;
    }
    unsigned id = ++g_nextFetchId;
    if (id == 0) id = ++g_nextFetchId;
    s.inFlight[id] = retainRef(request);
    const std::vector<char>& body = request->getRequestData();
    flipnook_js_fetch(id, url.c_str(), request->getRequestType() == HttpRequest::Type::Post, body.data(),
                      int(body.size()), impl_->connectTimeout, impl_->totalTimeout,
                      double(request->getMaxResponseSize()));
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
    return impl_->shared->pending;
}

} // namespace engine

// A fetch finished (status -1: no complete answer, `error` says why).
extern "C" EMSCRIPTEN_KEEPALIVE void flipnook_web_http_done(unsigned id, int status, const char* body,
                                                            int size, const char* error) {
    std::shared_ptr<engine::HttpShared> s = engine::g_shared.lock();
    if (!s) return;
    auto it = s->inFlight.find(id);
    if (it == s->inFlight.end()) return; // the client that sent it is gone
    engine::Completion c;
    c.request = std::move(it->second);
    s->inFlight.erase(it);
    c.code = status;
    if (status >= 0 && size > 0) c.body.assign(body, body + size);
    if (status < 0) c.error = error ? error : "";
    s->done.push_back(std::move(c));
    s->schedulePump(s);
}
