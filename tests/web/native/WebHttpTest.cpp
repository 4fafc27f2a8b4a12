// The browser's HTTP client over fetch, run by node against a loopback server
// (tests/web/native/http_server.js): answers, a POST body without a content type,
// redirects, an answer over its limit, a time-out, a refused address, and completions
// delivered only inside a frame, in completion order. Exits 0 when every case held.
#include "engine/app/Director.h"
#include "engine/platform/Http.h"

#include <emscripten.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace engine;

namespace {

// Queues seven requests before the main loop starts, then steps the Director once per frame until
// nothing is pending or the time runs out. Each callback files its result under the request's name
// in a shared list, together with whether a frame was running at that moment. The last frame stops
// the loop, looks the answers up by name, checks them and turns the failure count into the exit
// code.
EM_JS(char*, testBase, (), {
    const t = Module["testBase"];
    const n = lengthBytesUTF8(t) + 1;
    const p = _malloc(n);
    stringToUTF8(t, p, n);
    return p;
});

struct Answer {
    std::string name;
    long code = 0;
    std::string body, error;
    bool inFrame = false;
};

std::vector<Answer> g_answers;
// True only while the Director is being stepped; the callbacks copy it into their answers.
bool g_inFrame = false;
int g_failures = 0;
int g_checks = 0;
double g_started = 0;

// Counts and prints but doesn't stop, so one failed case doesn't hide the later ones.
void check(bool ok, const char* what, const std::string& detail = "") {
    ++g_checks;
    if (!ok) ++g_failures;
    std::printf("%s %s %s\n", ok ? "ok  " : "FAIL", what, detail.c_str());
}

// A post needs a non-null, zero-terminated body, since its length comes from strlen. A maxBytes of
// 0 leaves the client's own limit in place.
void send(const std::string& name, const std::string& url, bool post = false, const char* body = nullptr,
          std::size_t maxBytes = 0) {
    HttpRequest* r = HttpRequest::create();
    r->setUrl(url);
    if (post) {
        r->setRequestType(HttpRequest::Type::Post);
        r->setRequestData(body, std::strlen(body));
    }
    if (maxBytes) r->setMaxResponseSize(maxBytes);
    // The name is captured by value because the callback runs in a later frame, when the caller's
    // string is gone.
    r->setResponseCallback([name](HttpClient*, HttpResponse* response) {
        Answer a;
        a.name = name;
        a.code = response->getResponseCode();
        a.body.assign(response->getResponseData().begin(), response->getResponseData().end());
        a.error = response->getErrorBuffer();
        a.inFrame = g_inFrame;
        g_answers.push_back(a);
    });
    HttpClient::getInstance()->send(r);
}

// Returns null when no such answer arrived, so callers test the pointer first. It points into the
// vector and would dangle if another answer were appended.
const Answer* answer(const std::string& name) {
    for (const Answer& a : g_answers)
        if (a.name == name) return &a;
    return nullptr;
}

void finish() {
    const Answer* ok = answer("ok");
    check(ok && ok->code == 200 && ok->body == "hello", "a GET answers with its code and body",
          ok ? ok->body : "");
    const Answer* echo = answer("echo");
    // The server's echo has the method, a dash in the content type's place, then the body.
    check(echo && echo->body == "POST - a=1&b=2", "a POST sends its body and no content type",
          echo ? echo->body : "");
    const Answer* redirect = answer("redirect");
    check(redirect && redirect->code == 200 && redirect->body == "hello", "redirects are followed");
    const Answer* missing = answer("missing");
    check(missing && missing->code == 404 && !missing->body.empty(), "an error status is an answer");
    const Answer* big = answer("big");
    check(big && big->code == HttpResponse::kNoConnection && big->body.empty() &&
              big->error.find("larger than 100 bytes") != std::string::npos,
          "an answer over its limit is a failed request", big ? big->error : "");
    const Answer* slow = answer("slow");
    check(slow && slow->code == HttpResponse::kNoConnection &&
              slow->error.find("timed out") != std::string::npos,
          "a transfer longer than the time-out fails", slow ? slow->error : "");
    const Answer* refused = answer("refused");
    check(refused && refused->code == HttpResponse::kNoConnection && !refused->error.empty(),
          "a non-web address is refused", refused ? refused->error : "");
    // Starts false for an empty list, so a run without answers can't pass this check.
    bool framed = !g_answers.empty();
    for (const Answer& a : g_answers)
        framed = framed && a.inFrame;
    check(framed, "every completion is delivered inside a frame");
    check(HttpClient::getInstance()->pendingCount() == 0, "nothing is left pending");
    std::printf("%d passed, %d failed\n", g_checks - g_failures, g_failures);
    HttpClient::destroyInstance();
    // The runtime would otherwise outlive main, so the exit code has to be forced here.
    emscripten_force_exit(g_failures == 0 ? 0 : 1);
}

void frame() {
    g_inFrame = true;
    Director::instance()->step(1.0f / 60);
    g_inFrame = false;
    const bool done = HttpClient::getInstance()->pendingCount() == 0;
    // After 15 seconds the run ends anyway; requests still pending then fail the checks instead of
    // hanging the run.
    if (done || emscripten_get_now() - g_started > 15000) {
        emscripten_cancel_main_loop();
        finish();
    }
}

} // namespace

int main() {
    char* base = testBase();
    const std::string b = base;
    // testBase allocated this buffer with malloc on the JavaScript side; the string above already
    // has its own copy.
    std::free(base);
    // Set before any request is sent, and short so that the slow case fails well within the
    // 15-second cap.
    HttpClient::getInstance()->setTimeoutForRead(1);
    send("ok", b + "/ok");
    send("echo", b + "/echo", true, "a=1&b=2");
    send("redirect", b + "/redirect");
    send("missing", b + "/missing");
    send("big", b + "/big", false, nullptr, 100);
    send("slow", b + "/slow");
    send("refused", "file:///etc/passwd");
    // Nothing is delivered outside a frame, not even what failed at once.
    check(g_answers.empty(), "no completion before the first frame");
    g_started = emscripten_get_now();
    // The final 0 makes this call return at once instead of simulating an endless loop, so main
    // ends and the frames run afterwards.
    emscripten_set_main_loop(frame, 60, 0);
    return 0;
}
