// Three instances of the service on one PostgreSQL behind HAProxy, as docs/SERVICE.md
// sets them up: scores are sent through the proxy while one instance is killed without
// warning and started again; every score that was acknowledged is there afterwards and
// every rank agrees with the scores held. Needs the test server of scripts/test
// (FLIPNOOK_TEST_POSTGRES) and haproxy (scripts/setup installs both).
#include "ServiceKit.h"
#include "tests/kit/Spawn.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <fstream>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace servicetest;

namespace {

constexpr int kInstances = 3;
constexpr int kClients = 6;
constexpr int kPlayersPerClient = 5;
constexpr unsigned kLevel = 304;

int freePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t length = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    ::close(fd);
    return ntohs(a.sin_port);
}

std::string haproxyBinary() {
    for (const char* path : {"/usr/sbin/haproxy", "/usr/bin/haproxy", "/usr/local/sbin/haproxy"})
        if (access(path, X_OK) == 0) return path;
    return {};
}

// The proxy's set-up of docs/SERVICE.md (services/deploy/haproxy.cfg), on loopback ports.
std::string haproxyConfig(int front, const std::vector<int>& backs) {
    std::ifstream in(FLIPNOOK_SOURCE_DIR "/services/deploy/haproxy.cfg");
    std::string c(std::istreambuf_iterator<char>(in), {}), servers;
    for (std::size_t i = 0; i < backs.size(); ++i)
        servers += "    server s" + std::to_string(i + 1) + " 127.0.0.1:" + std::to_string(backs[i]) + "\n";
    auto put = [&](const std::string& mark, const std::string& text) {
        const auto at = c.find(mark);
        if (at != std::string::npos) c.replace(at, mark.size(), text);
    };
    put("@FRONT@", "127.0.0.1:" + std::to_string(front));
    put("@SERVERS@", servers);
    return c;
}

class Haproxy {
public:
    Haproxy(const std::string& binary, const std::string& config) {
        std::ofstream(dir_.path() + "haproxy.cfg") << config;
        testkit::SpawnSpec spec;
        spec.argv = {binary, "-db", "-f", dir_.path() + "haproxy.cfg"};
        spec.output = dir_.path() + "log";
        pid_ = testkit::spawnChild(spec);
    }
    ~Haproxy() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    std::string log() const {
        std::ifstream in(dir_.path() + "log");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    TempDir dir_;
    pid_t pid_ = -1;
};

std::string userBody(const std::string& id) {
    return "{\"idGame\":2,\"id\":\"" + id +
           "\",\"name\":\"N\",\"mail\":\"\",\"lastName\":\"\",\"gender\":\"\",\"locale\":\"\",\"platform\":"
           "\"Android\","
           "\"pass\":\"" +
           opensslSha1(id + "Android" + kSecret) + "\",\"friends\":[]}";
}

std::string scoreBody(const std::string& id, unsigned level, int score) {
    const std::string pass = opensslSha1(id + kSecret + std::to_string(level) + std::to_string(score) + "2");
    return "{\"userId\":\"" + id + "\",\"level\":\"" + std::to_string(level) + "\",\"score\":\"" +
           std::to_string(score) + "\",\"game\":\"2\",\"pass\":\"" + pass + "\"}";
}

std::string playerId(int client, int player) {
    return std::to_string(200000000000000LL + client * 100 + player);
}

TEST(ScaleOut, ScoresThroughHaproxySurviveAnInstanceKilledAndRestarted) {
    if (!TestStorage::postgresAvailable())
        GTEST_SKIP() << "no PostgreSQL test server (scripts/test starts one)";
    const std::string haproxy = haproxyBinary();
    ASSERT_FALSE(haproxy.empty()) << "haproxy is not installed (scripts/setup installs it)";

    TestStorage storage("postgres");
    std::vector<int> ports;
    for (int i = 0; i < kInstances; ++i)
        ports.push_back(freePort());
    // Behind the proxy every connection comes from its address: the per-address cap is the proxy's.
    auto flagsFor = [&](int i) {
        auto flags = storage.serviceFlags();
        flags.insert(flags.end(),
                     {"--port", std::to_string(ports[i]), "--max-per-address", "0", "--pool", "4"});
        return flags;
    };
    std::vector<std::unique_ptr<ServiceProcess>> instances;
    for (int i = 0; i < kInstances; ++i) {
        instances.push_back(std::make_unique<ServiceProcess>(flagsFor(i)));
        ASSERT_TRUE(instances.back()->started()) << instances.back()->log();
    }
    const int front = freePort();
    const std::string config = haproxyConfig(front, ports);
    ASSERT_NE(std::string::npos, config.find("server s3 127.0.0.1:")) << config;
    Haproxy proxy(haproxy, config);
    httplib::Client probe("127.0.0.1", front);
    probe.set_connection_timeout(1);
    bool up = false;
    for (int i = 0; i < 500 && !up; ++i) {
        auto r = probe.Get("/health");
        up = r && r->status == 200;
        if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(up) << proxy.log();

    for (int c = 0; c < kClients; ++c)
        for (int p = 0; p < kPlayersPerClient; ++p) {
            auto r = probe.Post("/api/user", userBody(playerId(c, p)), "application/json");
            ASSERT_TRUE(r);
            ASSERT_EQ(204, r->status);
        }

    std::mutex m;
    std::map<std::string, int> acknowledged, sent; // best score answered 200, highest sent
    std::atomic<int> answered{0}, failed{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&, c] {
            httplib::Client http("127.0.0.1", front);
            http.set_read_timeout(15);
            for (int round = 1; round < 100000 && !stop; ++round) {
                const int p = round % kPlayersPerClient;
                const std::string id = playerId(c, p);
                // Scores rise by a step of their own per player, so equal scores occur too.
                const int score = round * (1 + (c + p) % 3);
                {
                    std::lock_guard lock(m);
                    sent[id] = std::max(sent[id], score);
                }
                auto r = http.Post("/api/score", scoreBody(id, kLevel, score), "application/json");
                if (r && r->status == 200) {
                    std::lock_guard lock(m);
                    acknowledged[id] = std::max(acknowledged[id], score);
                    ++answered;
                } else {
                    ++failed;
                }
            }
        });
    }
    // At least `more` answers and long enough for the proxy's checks (every 250 ms) to see a change.
    auto waitForAnswers = [&](int more) {
        const int target = answered + more;
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        for (int i = 0; i < 3000 && answered < target; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return answered >= target;
    };
    EXPECT_TRUE(waitForAnswers(200));
    // One instance dies without warning, the others carry on; then it comes back on its port.
    instances[1]->kill(SIGKILL);
    EXPECT_EQ(128 + SIGKILL, instances[1]->wait());
    EXPECT_TRUE(waitForAnswers(200));
    instances[1] = std::make_unique<ServiceProcess>(flagsFor(1));
    ASSERT_TRUE(instances[1]->started()) << instances[1]->log();
    EXPECT_TRUE(waitForAnswers(300));
    stop = true;
    for (auto& t : clients)
        t.join();

    // The restarted instance answers for itself too.
    httplib::Client direct("127.0.0.1", ports[1]);
    auto r = direct.Get("/health");
    ASSERT_TRUE(r);
    EXPECT_EQ(200, r->status);

    // Every acknowledged score is held (or a better one that was sent), and every rank is
    // 1 + the number of players with a strictly better score.
    std::map<std::string, std::pair<unsigned long long, unsigned long long>> held; // rank, score
    for (const auto& [id, best] : sent) {
        auto answer = probe.Get(("/api/ranking/2/" + id + "/" + std::to_string(kLevel) + "/" +
                                 opensslSha1("2" + id + kSecret + std::to_string(kLevel)))
                                    .c_str());
        ASSERT_TRUE(answer);
        ASSERT_EQ(200, answer->status) << answer->body;
        unsigned long long rank = 0, score = 0;
        ASSERT_EQ(2, std::sscanf(answer->body.c_str(), "{\"rank\":%llu,\"score\":%llu}", &rank, &score))
            << answer->body;
        held[id] = {rank, score};
        EXPECT_GE(score, (unsigned long long)acknowledged[id])
            << "player " << id << " lost an acknowledged score";
        EXPECT_LE(score, (unsigned long long)best) << "player " << id;
    }
    for (const auto& [id, rs] : held) {
        unsigned long long better = 0;
        for (const auto& [other, ors] : held)
            better += ors.second > rs.second;
        EXPECT_EQ(better + 1, rs.first) << "player " << id;
    }
    auto reopened = storage.reopen();
    for (const auto& [id, rs] : held)
        EXPECT_EQ(rs.second, reopened->rank(std::stoll(id), kLevel).score) << "player " << id;
    std::printf("scale-out: %d scores acknowledged through the proxy, %d not (during the kill)\n",
                int(answered), int(failed));
}

} // namespace
