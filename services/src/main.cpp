// flipnook-service: the ranking service and social-network stand-in, and its admin
// commands. See docs/SERVICE.md.
#include "Options.h"
#include "Service.h"
#include "Storage.h"
#include "WebFolder.h"
#include "http/HttpServer.h"

#include <openssl/rand.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <pthread.h>
#include <string_view>
#include <thread>
#include <unistd.h>

using namespace flipnook::service;

namespace {

// Called from workers, the signal thread and main: gmtime_r fills a local tm rather than a shared
// buffer, and each line goes out in a single call.
void logLine(const std::string& text) {
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &tm);
    std::fprintf(stderr, "%s flipnook-service: %s\n", stamp, text.c_str());
    std::fflush(stderr);
}

std::unique_ptr<Storage> openStorage(const Options& o, int pool) {
    if (!o.postgres.empty()) return openPostgres(o.postgres, pool);
    const std::string path = sqlitePath(o);
    const auto parent = std::filesystem::path(path).parent_path();
    // A bare file name has an empty parent, so there is no folder to create.
    if (!parent.empty()) std::filesystem::create_directories(parent);
    // An admin command may wait out a busy service; the service itself answers 503 sooner.
    return openSqlite(path, o.command == "serve" ? WriteLimits{} : WriteLimits{32, 30000});
}

std::string storageName(const Options& o) {
    // The connection string may hold a password: never printed.
    return o.postgres.empty() ? "sqlite " + sqlitePath(o) : std::string("postgresql");
}

// Eight random bytes form a 64-bit number, first byte highest, which is folded into the id range:
// remainder 0 gives 100000000000000 and the largest, 899999999999999, gives 999999999999999.
UserId newProfileId() {
    unsigned char bytes[8];
    RAND_bytes(bytes, sizeof bytes);
    std::uint64_t v = 0;
    for (unsigned char b : bytes)
        v = v << 8 | b;
    // A positive 15-digit id, like the desktop host's own profiles.
    return UserId(100000000000000ULL + v % 900000000000000ULL);
}

// Returns the exit status: 0 when done, 1 when the storage refuses a friendship, 2 for unusable
// ids. What the storage throws passes through to main, which prints it and returns 1. A command
// that matches neither test below ends up in the listing, so a new one needs its branch before
// that.
int admin(const Options& o, Storage& storage) {
    if (o.command == "add-profile") {
        Profile p;
        p.id = o.id ? UserId(*o.id) : newProfileId();
        p.name = o.name;
        p.lastName = o.lastName;
        p.email = o.email;
        p.gender = o.gender;
        p.locale = o.locale;
        // For an id already stored the old `joined` is carried over; otherwise changing a name
        // would hand the storage a profile with that field back at its default.
        if (auto old = storage.profile(p.id)) p.joined = old->joined;
        const Profile stored = storage.putProfile(p, false);
        std::printf("%lld %s %s\n", (long long)stored.id, stored.name.c_str(), stored.lastName.c_str());
        return 0;
    }
    if (o.command == "befriend") {
        auto a = parseUserId(o.arguments[0]), b = parseUserId(o.arguments[1]);
        // Both ids must have parsed before they are compared, since an empty result may not be
        // dereferenced.
        if (!a || !b || *a == *b) {
            std::fprintf(stderr, "flipnook-service: befriend needs two different profile ids\n");
            return 2;
        }
        if (!storage.befriend(*a, *b)) {
            std::fprintf(stderr, "flipnook-service: both profiles must exist (see: flipnook-service list)\n");
            return 1;
        }
        std::printf("%lld and %lld are friends\n", (long long)*a, (long long)*b);
        return 0;
    }
    // list
    const auto all = storage.profiles();
    std::printf("profiles (%zu):\n", all.size());
    for (const Profile& p : all) {
        std::printf("  %lld  %s %s  %s%s\n", (long long)p.id, p.name.c_str(), p.lastName.c_str(),
                    p.email.c_str(), p.joined ? "  [plays]" : "");
        for (const Profile& f : storage.friendsOf(p.id))
            std::printf("      friend (plays): %lld %s\n", (long long)f.id, f.name.c_str());
        for (const Invitable& i : storage.invitableOf(p.id, randomToken))
            std::printf("      friend (invitable): %lld %s\n", (long long)i.profile.id,
                        i.profile.name.c_str());
    }
    const auto sent = storage.invitations();
    std::printf("invitations (%zu):\n", sent.size());
    for (const Invitation& i : sent) {
        char when[32];
        // Milliseconds to whole seconds, the fraction dropped: 1700000000999 becomes 1700000000.
        const std::time_t t = std::time_t(i.sentAtMs / 1000);
        std::tm tm{};
        gmtime_r(&t, &tm);
        std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%SZ", &tm);
        std::printf("  %lld -> %lld  %s\n", (long long)i.from, (long long)i.to, when);
    }
    return 0;
}

// False with `error` set when the file cannot be written (a folder that is not there).
// Written to a new file of its own in the same folder (never one planted there, nor
// through a symlink), then renamed into place.
bool writePortFile(const std::string& path, int port, std::string& error) {
    const auto parent = std::filesystem::path(path).parent_path();
    // Staying in the target's folder keeps the rename within one filesystem, where it replaces the
    // old file in one step. A bare file name has no parent and uses "." instead.
    std::string tmp = (parent.empty() ? std::string(".") : parent.string()) + "/.port-XXXXXX";
    // mkstemp overwrites the X's in place, so `tmp` holds the real name from here on. The file is
    // created for its owner alone (mode 0600) and keeps that mode after the rename.
    const int fd = mkstemp(tmp.data());
    if (fd < 0) {
        error = "cannot be created";
        return false;
    }
    const std::string text = std::to_string(port) + "\n";
    const bool written = write(fd, text.data(), text.size()) == ssize_t(text.size());
    // close stands first in the test so that the descriptor is released even after a failed write.
    // An error from close counts as a failure, as does a short write.
    if (close(fd) != 0 || !written) {
        error = "cannot be written";
        unlink(tmp.c_str());
        return false;
    }
    if (rename(tmp.c_str(), path.c_str()) != 0) {
        // errno is read before unlink can change it.
        error = std::strerror(errno);
        unlink(tmp.c_str());
        return false;
    }
    return true;
}

} // namespace

// Parses the options, opens the storage, then runs one admin command or serves until a signal
// arrives. Exit status 2 stands for bad arguments, a web folder that cannot be loaded or a port
// file that cannot be written, 1 for a failure of the storage or of listening, and 0 for a normal
// end, a stop by signal included.
int main(int argc, char** argv) {
    Options options;
    const ParseResult parsed = parseOptions(argc, argv, options);
    switch (parsed.kind) {
    case ParseResult::Help:
        std::fputs(usage().c_str(), stdout);
        return 0;
    case ParseResult::Version:
        std::printf("flipnook-service %s (build %s)\n", FLIPNOOK_SERVICE_VERSION, FLIPNOOK_SERVICE_BUILD);
        return 0;
    case ParseResult::Error:
        std::fprintf(stderr, "flipnook-service: %s (see --help)\n", parsed.message.c_str());
        return 2;
    case ParseResult::Run:
        break;
    }

    // Storage work runs on the workers; the connections ride on a few event loops.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    // Without an option, four per core but at least 64: 8 cores give 64, 24 cores give 96.
    const int threads = options.threads > 0 ? options.threads : int(std::max(64u, 4 * cores));
    // Whole-number division, then clamped: 2 cores give 0, raised to 1; 12 give 3; 32 give 8, cut
    // to 4.
    const int ioThreads = options.ioThreads > 0 ? options.ioThreads : int(std::clamp(cores / 4, 1u, 4u));
    std::unique_ptr<Storage> storage;
    try {
        storage = openStorage(options, options.pool > 0 ? options.pool : std::min(threads, 16));
        // Returning from inside the try lets the handler below report what an admin command
        // throws. It also comes before the signals are blocked, so Ctrl-C still interrupts these
        // commands.
        if (options.command != "serve") return admin(options, *storage);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "flipnook-service: %s\n", e.what());
        return 1;
    }

    // Signals are taken by one thread of their own, which stops the server.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // New threads inherit this mask, so it is set before the server and the stopper thread exist.
    // A thread with SIGTERM unblocked could receive it with the default action, ending the process
    // without a stop.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // Writing to a connection the client has closed then fails with EPIPE instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);

    Service service(*storage, options.secret);
    service.logFaults(logLine);
    std::unique_ptr<WebFolder> web;
    if (!options.webDir.empty()) {
        try {
            web = std::make_unique<WebFolder>(options.webDir, options.webHosts);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "flipnook-service: %s\n", e.what());
            return 2;
        }
        // The service gets a bare pointer while `web` keeps ownership, so `web` has to stay alive
        // as long as requests are served.
        service.serveWeb(web.get());
    }
    HttpServer::Config config;
    config.limits.maxBodyBytes = options.maxBody;
    config.limits.maxPerAddress = std::size_t(options.maxPerAddress);
    // Rounded rather than cut off: 1.005 * 1000 is slightly below 1005 in floating point, and a
    // plain cast would give 1004.
    const auto ms = [](double seconds) { return std::chrono::milliseconds(std::lround(seconds * 1000)); };
    config.limits.headerDeadline = ms(options.headerTimeout);
    config.limits.bodyDeadline = config.limits.writeDeadline = ms(options.bodyTimeout);
    // The default leaves room for four waiting requests per worker: 64 workers give 256.
    config.limits.queue = options.queue > 0 ? std::size_t(options.queue) : std::size_t(4 * threads);
    config.ioThreads = ioThreads;
    config.workers = threads;
    config.log = logLine;
    const auto toRequest = [](const HttpRequest& http) {
        const auto header = [&http](const char* name) {
            const std::string* value = http.header(name);
            return value ? *value : std::string();
        };
        // The values are positional, so their order must follow Request's own. A header that was
        // not sent arrives as an empty string, just like one sent empty.
        return Request{http.method,
                       http.target,
                       http.body,
                       header("X-Flipnook-Signature"),
                       header("Host"),
                       header("Accept-Encoding"),
                       header("If-None-Match")};
    };
    const auto toResponse = [](Reply reply) {
        HttpResponse response{reply.status, std::move(reply.contentType), std::move(reply.body),
                              std::move(reply.headers)};
        if (!reply.allow.empty()) response.headers.emplace_back("Allow", reply.allow);
        return response;
    };
    // Runs on several workers at once. A std::exception becomes a fixed 503 body, while its text
    // goes to the log and not to the client.
    config.handler = [&service, toRequest, toResponse](const HttpRequest& http) {
        Reply reply;
        try {
            reply = service.handle(toRequest(http));
        } catch (const std::exception& e) {
            logLine(std::string("storage error: ") + e.what());
            reply = Reply{503, "application/json", "{\"error\":\"storage unavailable\"}", {}};
        }
        return toResponse(std::move(reply));
    };
    // The load balancers' check needs no storage: it is answered even with every worker
    // busy; so are ranks the storage holds in memory (no thread hand-over for them).
    config.answerAtOnce = [&service, toRequest,
                           toResponse](const HttpRequest& http) -> std::optional<HttpResponse> {
        const std::string_view target(http.target);
        // The lengths must match the literals, 7 and 13 characters. substr shortens itself for a
        // shorter target, so "/" simply compares unequal. This is a prefix test, so "/healthy"
        // passes too and is left to handleAtOnce; other targets go to a worker before a Request is
        // built for them.
        if (target.substr(0, 7) != "/health" && target.substr(0, 13) != "/api/ranking/") return std::nullopt;
        std::optional<Reply> reply = service.handleAtOnce(toRequest(http));
        if (!reply) return std::nullopt;
        return toResponse(std::move(*reply));
    };
    // Declared after `storage`, `service` and `web`, so it is destroyed before them: its handlers
    // refer to the service.
    HttpServer server(std::move(config));

    int port = 0;
    try {
        port = server.listen(options.bind, options.port);
    } catch (const std::exception& e) {
        // With port 0 the system picks a free port, so neither a number nor "in use?" would help
        // in the message.
        if (options.port == 0)
            std::fprintf(stderr, "flipnook-service: cannot listen on %s: %s\n", options.bind.c_str(),
                         e.what());
        else
            std::fprintf(stderr, "flipnook-service: cannot listen on %s:%d (in use?): %s\n",
                         options.bind.c_str(), options.port, e.what());
        return 1;
    }
    // Written only once the socket is listening, so a program that waits for this file can connect
    // as soon as it reads the port. `port` is the bound one, not the option, which may be 0.
    if (std::string error; !options.portFile.empty() && !writePortFile(options.portFile, port, error)) {
        std::fprintf(stderr, "flipnook-service: cannot write the port file %s: %s\n",
                     options.portFile.c_str(), error.c_str());
        return 2;
    }
    logLine("listening on http://" + options.bind + ":" + std::to_string(port) + "/ (" +
            storageName(options) + ", " + std::to_string(threads) + " workers, " + std::to_string(ioThreads) +
            " event loops" + (web ? ", the game's page from " + web->root().string() : std::string()) + ")");

    // Waits in sigwait for one signal, then calls stop(), which must not run on a loop thread. A
    // second signal stays pending, as it is blocked and nobody waits for it any more. The thread
    // is detached because it would otherwise keep main waiting if run() ended without a signal.
    std::thread stopper([&] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        logLine("stopping");
        server.stop();
    });
    stopper.detach();
    if (!server.run()) {
        // A worker is still inside the storage: its request was never answered, and a
        // committed write is already durable, so the process ends without waiting for it.
        logLine("stopped with a request unfinished");
        // Skips destructors, since returning would destroy the service and storage under the
        // worker still using them. The log line is already flushed by logLine.
        std::_Exit(0);
    }
    return 0;
}
