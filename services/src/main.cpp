// flipnook-service: the ranking service and social-network stand-in, and its admin
// commands. See docs/SERVICE.md.
#include "Options.h"
#include "Service.h"
#include "Storage.h"
#include "WebFolder.h"

#include <httplib.h>
#include <openssl/rand.h>

#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <pthread.h>
#include <thread>

using namespace flipnook::service;

namespace {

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
    if (!parent.empty()) std::filesystem::create_directories(parent);
    return openSqlite(path);
}

std::string storageName(const Options& o) {
    // The connection string may hold a password: never printed.
    return o.postgres.empty() ? "sqlite " + sqlitePath(o) : std::string("postgresql");
}

UserId newProfileId() {
    unsigned char bytes[8];
    RAND_bytes(bytes, sizeof bytes);
    std::uint64_t v = 0;
    for (unsigned char b : bytes)
        v = v << 8 | b;
    // A positive 15-digit id, like the desktop host's own profiles.
    return UserId(100000000000000ULL + v % 900000000000000ULL);
}

int admin(const Options& o, Storage& storage) {
    if (o.command == "add-profile") {
        Profile p;
        p.id = o.id ? UserId(*o.id) : newProfileId();
        p.name = o.name;
        p.lastName = o.lastName;
        p.email = o.email;
        p.gender = o.gender;
        p.locale = o.locale;
        if (auto old = storage.profile(p.id)) p.joined = old->joined;
        const Profile stored = storage.putProfile(p, false);
        std::printf("%lld %s %s\n", (long long)stored.id, stored.name.c_str(), stored.lastName.c_str());
        return 0;
    }
    if (o.command == "befriend") {
        auto a = parseUserId(o.arguments[0]), b = parseUserId(o.arguments[1]);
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
        const std::time_t t = std::time_t(i.sentAtMs / 1000);
        std::tm tm{};
        gmtime_r(&t, &tm);
        std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%SZ", &tm);
        std::printf("  %lld -> %lld  %s\n", (long long)i.from, (long long)i.to, when);
    }
    return 0;
}

// False with `error` set when the file cannot be written (a folder that is not there).
bool writePortFile(const std::string& path, int port, std::string& error) {
    const std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp);
        out << port << "\n";
        if (!out.flush()) {
            error = "cannot be created";
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(tmp, path, ec);
    if (ec) {
        error = ec.message();
        std::filesystem::remove(tmp, ec);
        return false;
    }
    return true;
}

} // namespace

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

    // Each open connection holds one thread while it is kept alive.
    const int threads =
        options.threads > 0 ? options.threads : int(std::max(64u, 4 * std::thread::hardware_concurrency()));
    std::unique_ptr<Storage> storage;
    try {
        storage = openStorage(options, options.pool > 0 ? options.pool : std::min(threads, 16));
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
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    Service service(*storage, options.secret);
    std::unique_ptr<WebFolder> web;
    if (!options.webDir.empty()) {
        try {
            web = std::make_unique<WebFolder>(options.webDir, options.webHosts);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "flipnook-service: %s\n", e.what());
            return 2;
        }
        service.serveWeb(web.get());
    }
    httplib::Server server;
    server.new_task_queue = [threads] { return new httplib::ThreadPool(std::size_t(threads)); };
    server.set_payload_max_length(options.maxBody);
    // Small answers go out at once, and a client may keep its connection for many requests.
    server.set_tcp_nodelay(true);
    server.set_keep_alive_max_count(100000);
    // Every method and path goes to the one handler; the body is read by then.
    const auto handler = [&](const httplib::Request& req, httplib::Response& res) {
        Request request{req.method,
                        req.target,
                        req.body,
                        req.get_header_value("X-Flipnook-Signature"),
                        req.get_header_value("Host"),
                        req.get_header_value("Accept-Encoding"),
                        req.get_header_value("If-None-Match")};
        Reply reply;
        try {
            reply = service.handle(request);
        } catch (const std::exception& e) {
            logLine(std::string("storage error: ") + e.what());
            reply = Reply{503, "application/json", "{\"error\":\"storage unavailable\"}", {}};
        }
        res.status = reply.status;
        if (!reply.allow.empty()) res.set_header("Allow", reply.allow);
        for (const auto& [name, value] : reply.headers)
            res.set_header(name, value);
        if (req.method == "HEAD") {
            res.set_header("Content-Type", reply.contentType);
        } else if (res.has_header("Content-Encoding")) {
            // Already compressed (a precompressed file): sent as it is, never compressed again.
            auto body = std::make_shared<std::string>(std::move(reply.body));
            res.set_content_provider(body->size(), reply.contentType,
                                     [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                         return sink.write(body->data() + offset, length);
                                     });
        } else {
            res.set_content(reply.body, reply.contentType);
        }
    };
    server.Get(".*", handler);
    server.Post(".*", handler);
    server.Put(".*", handler);
    server.Delete(".*", handler);
    server.Patch(".*", handler);
    server.Options(".*", handler);
    server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (res.body.empty())
            res.set_content(res.status == 413 ? "{\"error\":\"request too large\"}"
                                              : "{\"error\":\"bad request\"}",
                            "application/json");
    });

    int port = options.port;
    if (port == 0) {
        port = server.bind_to_any_port(options.bind);
        if (port <= 0) {
            std::fprintf(stderr, "flipnook-service: cannot listen on %s\n", options.bind.c_str());
            return 1;
        }
    } else if (!server.bind_to_port(options.bind, port)) {
        std::fprintf(stderr, "flipnook-service: cannot listen on %s:%d (in use?)\n", options.bind.c_str(),
                     port);
        return 1;
    }
    if (std::string error; !options.portFile.empty() && !writePortFile(options.portFile, port, error)) {
        std::fprintf(stderr, "flipnook-service: cannot write the port file %s: %s\n",
                     options.portFile.c_str(), error.c_str());
        return 2;
    }
    logLine("listening on http://" + options.bind + ":" + std::to_string(port) + "/ (" +
            storageName(options) + ", " + std::to_string(threads) + " threads" +
            (web ? ", the game's page from " + web->root().string() : std::string()) + ")");

    std::thread stopper([&] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        logLine("stopping");
        server.stop();
    });
    stopper.detach();
    server.listen_after_bind();
    return 0;
}
