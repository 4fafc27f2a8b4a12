// The main screen's costs as fractions of a 60 Hz frame (16.67 ms), on the real assets
// when they have been generated (out/resources), else on plain stand-in frames, drawn
// through the headless renderer.
#include "engine/app/Director.h"
#include "engine/platform/Files.h"
#include "engine/render/headless/HeadlessRenderer.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SpriteFrame.h"
#include "game/core/Game.h"
#include "game/menus/MainScreenLayer.h"
#include "tests/game_kit/GameKit.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

using namespace engine;

namespace {

// Times two main-screen costs by hand and states them against one display frame. Each benchmark
// first builds a World, which sets up the sandbox, the director, the headless renderer, the sprite
// frames and a running scene; the loop then installs screens through Game::setGameLayer and steps
// the director. The loops add up their own milliseconds and hand the sum to report, which labels
// it by the flag that loadFrames set.
constexpr double kFrameMs = 1000.0 / 60.0;
// Set by loadFrames and read by report, so a result shows which kind of frames it was measured on.
bool g_realAssets = false;

void addFrame(const std::string& name, int w, int h) {
    gamekit::addFrame(name, w, h, 200);
}

void loadFrames() {
    Files::instance().setSearchPaths({"iphonehd"});
    g_realAssets = SpriteFrameCache::instance().addSpriteFramesWithFile("Flipnook.plist");
    if (g_realAssets) return;
    addFrame("mainBackGround.png", 640, 1136);
    addFrame("gameTitle.png", 500, 250);
    for (const char* f :
         {"button.png", "button-pressed.png", "facebook-button.png", "facebook-button-pressed.png"})
        addFrame(f, 400, 110);
    for (const char* f :
         {"facebookIcon.png", "PlmIcon.png", "PlmIconPressed.png", "configIcon.png", "configIconPressed.png",
          "back.png", "backPressed.png", "rank-icon.png", "rank-icon-pressed.png"})
        addFrame(f, 100, 100);
    // A family needs a normal and a pressed frame: "animals" gives animals.png and
    // animals-pressed.png.
    for (const char* family : {"animals", "letters", "jobs", "transports", "flying", "flags"}) {
        addFrame(std::string(family) + ".png", 180, 180);
        addFrame(std::string(family) + "-pressed.png", 180, 180);
    }
}

class World {
public:
    World() {
        sandbox_.open("bench-core");
        Director::reset();
        Director* d = Director::instance();
        d->setFrameSize(Size(640, 1136));
        d->setDesignResolutionFixedWidth(Size(640, 1136));
        // The director gets a pointer to a member, so the destructor resets the director before
        // the members go.
        d->setRenderer(&headless_);
        loadFrames();
        Scene* scene = Scene::create();
        gamekit::addGameLayerHolder(scene);
        d->runWithScene(scene);
        Game::instance();
    }
    // Takes things down in the reverse of the set-up: the game first, then the director that ran
    // it, then the sandbox.
    ~World() {
        gamekit::endGame();
        Director::reset();
        sandbox_.close();
    }

private:
    gamekit::Sandbox sandbox_;
    HeadlessRenderer headless_;
};

using Clock = std::chrono::steady_clock;

void report(benchmark::State& state, double totalMs, long count) {
    // No counted work gives 0 instead of a division by zero. 50 ms over 100 builds is 0.5 ms each,
    // or 0.5 / 16.67 = 0.03 of a frame.
    const double each = count ? totalMs / double(count) : 0;
    state.counters["ms_each"] = each;
    state.counters["of_60Hz_frame"] = each / kFrameMs;
    state.SetLabel(g_realAssets ? "real assets" : "stand-in frames");
}

// Building and installing a main screen for each entry code (13, 14, 16).
void BM_BuildMainScreen(benchmark::State& state) {
    World world;
    double totalMs = 0;
    long builds = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        MainScreenLayer* screen = MainScreenLayer::create(int(state.range(0)));
        Game::setGameLayer(screen, 0, 18);
        benchmark::DoNotOptimize(screen);
        totalMs += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        ++builds;
        // Neither clock sees the step below: totalMs was updated above, and the library's timer is
        // paused.
        state.PauseTiming();
        Director::instance()->step(1.0f / 60); // drains the pool, as the next frame would
        state.ResumeTiming();
    }
    report(state, totalMs, builds);
}
BENCHMARK(BM_BuildMainScreen)->Arg(13)->Arg(14)->Arg(16)->Unit(benchmark::kMicrosecond);

// The frames of the main level's move to the family level (1.5 s of fades and moves), drawn.
void BM_FamilyTransitionFrame(benchmark::State& state) {
    World world;
    double totalMs = 0;
    long frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Each pass needs a fresh screen, since the last one has already moved to the family
        // level.
        MainScreenLayer* screen = MainScreenLayer::create(13);
        Game::setGameLayer(screen, 0, 18);
        Director::instance()->step(1.0f / 60);
        screen->showMenuKidsMode();
        state.ResumeTiming();
        const auto start = Clock::now();
        // 90 steps of 1/60 s cover the 1.5 s of the move.
        for (int i = 0; i < 90; ++i)
            Director::instance()->step(1.0f / 60);
        totalMs += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        frames += 90;
    }
    report(state, totalMs, frames);
}
// Fixed at 20 passes, so 20 * 90 = 1800 frames go into the mean.
BENCHMARK(BM_FamilyTransitionFrame)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

BENCHMARK_MAIN();
