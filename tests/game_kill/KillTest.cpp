// The kill test: a child process plays tournaments through the real game (boards, end
// screens, best scores) and tells its parent each best score a flush has made durable;
// the parent kills it with SIGKILL at random moments, 200 times. After every kill the
// settings file opens cleanly and holds, for every level, at least the best score last
// reported durable. FLIPNOOK_KILL_ROUNDS and FLIPNOOK_KILL_SEED change the run.
#include "engine/app/Director.h"
#include "engine/base/Log.h"
#include "engine/platform/Files.h"
#include "engine/platform/SettingsStore.h"
#include "game/core/Game.h"
#include "game/core/Random.h"
#include "game/play/TournamentBoardLayer.h"
#include "tests/game_kit/GameKit.h"
#include "tests/kit/Spawn.h"
#include "tests/kit/Stage.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>

using namespace engine;

namespace {

constexpr std::array<int, 9> kLevels = {122, 123, 124, 182, 183, 184, 302, 303, 304};

long envNumber(const char* name, long fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::strtol(v, nullptr, 10) : fallback;
}

struct Report {
    int level;
    int best;
};

void registerFrames() {
    gamekit::addBoardFrames();
    gamekit::addPauseMenuFrames();
    for (const char* f : {"notification-box.png", "loading.png", "user-icon.png", "star.png"})
        gamekit::addFrame(f, 60, 60);
}

// The child: plays for ever; every report follows a flush that answered durable.
[[noreturn]] void playForever(const std::string& dir, int fd, unsigned seed) {
    // No game assets here (the boards use stand-in frames): the missing ones would be logged.
    engine::setLogSink([](engine::LogPriority, std::string_view, std::string_view) {});
    gamekit::Sandbox sandbox;
    if (!sandbox.open("kill-child")) _exit(2);
    Files::instance().setWritablePath(dir);
    SettingsStore::resetInstance();
    sandbox.useOwnResources();
    gamekit::writeTinyFont(sandbox.assetDir());
    testkit::Stage stage(testkit::Stage::Options{{640, 1136}, false});
    registerFrames();
    gamekit::addGameLayerHolder(stage.scene());
    Random::setFixedSeed(long(seed));
    std::mt19937 rng(seed);
    Game::instance();
    auto report = [&](int level) {
        const Report r{level, Game::getBestScore(level)};
        if (write(fd, &r, sizeof r) != sizeof r) _exit(4);
    };
    for (;;) {
        static constexpr unsigned kTimes[] = {120, 180, 300};
        Game::setTournamentDifficulty(2 + rng() % 3);
        Game::setTournamentTime(float(kTimes[rng() % 3]));
        const int level = int(Game::getLevel());
        Game::setGameLayer(TournamentBoardLayer::create(), 0, 21);
        auto* board = dynamic_cast<TournamentBoardLayer*>(gamekit::holder()->getChildByTag(21));
        if (!board) _exit(5);
        while (!board->getChildByTag(23)) {
            // Mostly pairs (points), sometimes two different cards (penalties).
            auto pairs = gamekit::pairsOf(board);
            if (!pairs.empty()) {
                auto [a, b] = pairs[rng() % pairs.size()];
                if (rng() % 4 == 0) b = pairs[rng() % pairs.size()].second;
                stage.tapNode(a);
                stage.tapNode(b);
            }
            stage.stepFrames(4, 0.25f);
            board = dynamic_cast<TournamentBoardLayer*>(gamekit::holder()->getChildByTag(21));
            if (!board) _exit(6);
        }
        // The end screen stored a better score; the store says whether it is on disk.
        if (SettingsStore::instance().flush()) report(level);
        // And a best score set directly, as the ranking service's merge does.
        const int other = kLevels[rng() % kLevels.size()];
        if (Game::setBestScore(other, Game::getBestScore(other) + 1 + int(rng() % 40))) report(other);
    }
}

bool readReport(int fd, Report& r, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return false;
    return read(fd, &r, sizeof r) == sizeof r;
}

// The child's side: the parent runs this binary again with only this test selected and
// the folder, descriptor and seed in its environment.
TEST(KillTest, DISABLED_Child) {
    const char* dir = std::getenv("FLIPNOOK_KILL_CHILD_DIR");
    if (!dir) GTEST_SKIP() << "run by BestScoresSurviveTwoHundredKillsWhilePlaying";
    playForever(dir, int(envNumber("FLIPNOOK_KILL_CHILD_FD", -1)),
                unsigned(envNumber("FLIPNOOK_KILL_CHILD_SEED", 0)));
}

// A child that runs DISABLED_Child, started the fork-safe way (the test may run threads).
pid_t startChild(const std::string& dir, int fd, unsigned seed) {
    testkit::SpawnSpec spec;
    spec.argv = {testkit::selfExecutable(), "--gtest_filter=KillTest.DISABLED_Child",
                 "--gtest_also_run_disabled_tests"};
    spec.set = {{"FLIPNOOK_KILL_CHILD_DIR", dir},
                {"FLIPNOOK_KILL_CHILD_FD", std::to_string(fd)},
                {"FLIPNOOK_KILL_CHILD_SEED", std::to_string(seed)}};
    spec.output = "/dev/null";
    return testkit::spawnChild(spec);
}

TEST(KillTest, BestScoresSurviveTwoHundredKillsWhilePlaying) {
    const long rounds = envNumber("FLIPNOOK_KILL_ROUNDS", 200);
    const unsigned seed = unsigned(envNumber("FLIPNOOK_KILL_SEED", std::random_device{}()));
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    const std::string dir = gamekit::makeTempDir("kill");
    ASSERT_FALSE(dir.empty());
    std::map<int, int> durable; // level -> best score last reported durable
    int reports = 0;
    const auto started = std::chrono::steady_clock::now();
    for (long round = 0; round < rounds; ++round) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        fcntl(fds[0], F_SETFD, FD_CLOEXEC);
        const pid_t child = startChild(dir, fds[1], seed + unsigned(round));
        ASSERT_GT(child, 0) << std::strerror(errno);
        close(fds[1]);
        // Killed while starting, or after a few reports, at a random moment.
        const int waitFor = int(rng() % 4);
        Report r{};
        for (int n = 0; n < waitFor; ++n) {
            ASSERT_TRUE(readReport(fds[0], r, 60000)) << "round " << round << ": the child stopped reporting";
            durable[r.level] = std::max(durable[r.level], r.best);
            ++reports;
        }
        usleep(useconds_t(rng() % 20000));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status))
            << "round " << round << ": the child exited with " << WEXITSTATUS(status);
        while (readReport(fds[0], r, 0)) {
            durable[r.level] = std::max(durable[r.level], r.best);
            ++reports;
        }
        close(fds[0]);

        testkit::LogCapture log;
        SettingsStore store(dir + "settings.sqlite");
        ASSERT_TRUE(store.isPersistent()) << "round " << round;
        ASSERT_FALSE(log.contains("SettingsStore")) << "round " << round << ": " << log.lines().front();
        for (int level : kLevels)
            ASSERT_GE(store.getInt("BestScore" + std::to_string(level), 0), durable[level])
                << "round " << round << ", level " << level;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("kill test: %ld kills, %d durable best scores reported, %.1f s\n", rounds, reports, seconds);
    EXPECT_GT(reports, 0);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

} // namespace
