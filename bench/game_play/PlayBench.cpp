// Costs of the boards as fractions of a 60 Hz frame (16.67 ms), on the real assets
// when they have been generated (out/resources), else on plain stand-in frames.
// Each frame is timed with a renderer: headless (the scene walk and every draw call
// as issued) or, with a display or SDL_VIDEODRIVER=offscreen, the SDL2 one.
#include "engine/app/Director.h"
#include "engine/input/Touch.h"
#include "engine/platform/Files.h"
#include "engine/render/headless/HeadlessRenderer.h"
#include "engine/render/sdl/SdlRenderer.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SpriteFrame.h"
#include "game/core/Game.h"
#include "game/play/BoardLayer.h"
#include "game/play/Card.h"
#include "game/play/TournamentBoardLayer.h"
#include "tests/game_kit/GameKit.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

using namespace engine;

namespace {

constexpr double kFrameMs = 1000.0 / 60.0;

void addFrame(const std::string& name, int w, int h) {
    gamekit::addFrame(name, w, h, 200);
}

// Real assets if present; otherwise frames of the real sizes.
bool g_realAssets = false;
void loadFrames() {
    Files::instance().setSearchPaths({"iphonehd"});
    SpriteFrameCache& cache = SpriteFrameCache::instance();
    g_realAssets =
        cache.addSpriteFramesWithFile("Flipnook.plist") && cache.addSpriteFramesWithFile("Animals.plist");
    if (g_realAssets) return;
    addFrame("blank.png", 250, 250);
    addFrame("backCard.png", 250, 250);
    for (int n = 1; n <= 18; ++n)
        addFrame("card" + std::to_string(n) + ".png", 250, 250);
    addFrame("backGroundBoard.png", 640, 1136);
    for (const char* f : {"pause.png", "pausePressed.png", "resumeGame.png", "resumeGamePressed.png",
                          "restartGame.png", "restartGamePressed.png", "backMenu.png", "backMenuPressed.png"})
        addFrame(f, 100, 100);
    addFrame("pause-frame.png", 90, 90);
    addFrame("selection.png", 60, 60);
    addFrame("star.png", 64, 64);
    for (int n = 1; n <= 5; ++n)
        addFrame("kid0" + std::to_string(n) + ".png", 200, 300);
}

// One engine for the whole run: a director with a renderer and the game-layer holder.
class World {
public:
    explicit World(bool sdl) {
        sandbox_.open("bench-play");
        Director::reset();
        Director* d = Director::instance();
        d->setFrameSize(Size(640, 1136));
        d->setDesignResolutionFixedWidth(Size(640, 1136));
        if (sdl) {
            std::string error;
            SdlWindow::Options options;
            options.hidden = true;
            options.width = 450;
            options.height = 800;
            window_ = SdlWindow::open(options, error);
            if (!window_) {
                error_ = "no SDL window: " + error;
                return;
            }
            sdl_ = std::make_unique<SdlRenderer>(window_->renderer());
            sdl_->setKeepFrame(false);
            d->setRenderer(sdl_.get());
        } else {
            d->setRenderer(&headless_);
        }
        loadFrames();
        Scene* scene = Scene::create();
        gamekit::addGameLayerHolder(scene);
        d->runWithScene(scene);
        Game::instance();
        srand48(42);
    }
    ~World() {
        gamekit::endGame();
        Director::reset();
        sandbox_.close(); // the textures go before the renderer that made them
        sdl_.reset();
        window_.reset();
    }
    const std::string& error() const { return error_; }

private:
    gamekit::Sandbox sandbox_;
    HeadlessRenderer headless_;
    std::unique_ptr<SdlWindow> window_;
    std::unique_ptr<SdlRenderer> sdl_;
    std::string error_;
};

void step(int frames) {
    for (int i = 0; i < frames; ++i)
        Director::instance()->step(1.0f / 60);
}

template <class Board> void clearBoard(Board* board) {
    TouchDispatcher& touches = Director::instance()->touchDispatcher();
    for (const auto& [first, second] : gamekit::pairsOf(board))
        for (Card* c : {first, second}) {
            touches.touchBegan(1, c->getPosition());
            touches.touchEnded(1, c->getPosition());
        }
}

void reportFrame(benchmark::State& state, double totalMs, long frames) {
    const double perFrame = frames ? totalMs / double(frames) : 0;
    state.counters["ms_per_frame"] = perFrame;
    state.counters["of_60Hz_frame"] = perFrame / kFrameMs;
    state.SetLabel(g_realAssets ? "real assets" : "stand-in frames");
}

using Clock = std::chrono::steady_clock;

// Building a family board at each difficulty (very hard: 36 cards) and installing it.
void BM_BuildFamilyBoard(benchmark::State& state) {
    World world(false);
    Game::instance()->setDifficulty(unsigned(state.range(0)));
    double totalMs = 0;
    long builds = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        BoardLayer* board = BoardLayer::create();
        Game::setGameLayer(board, 0, 21);
        benchmark::DoNotOptimize(board);
        totalMs += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        ++builds;
        state.PauseTiming();
        step(1); // drain the pool, as the frame after the switch would
        state.ResumeTiming();
    }
    reportFrame(state, totalMs, builds);
}
BENCHMARK(BM_BuildFamilyBoard)->DenseRange(1, 4)->Unit(benchmark::kMicrosecond);

// Frames 0.5 s to 2.0 s after the last pair of a very hard board: cards trembling and
// turning in the wave, bursts, stars and kids flying.
void BM_CelebrationFrame(benchmark::State& state) {
    World world(state.range(0) == 1);
    if (!world.error().empty()) {
        state.SkipWithError(world.error().c_str());
        return;
    }
    Game::instance()->setDifficulty(4);
    double totalMs = 0;
    long frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        BoardLayer* board = BoardLayer::create();
        Game::setGameLayer(board, 0, 21);
        step(2);
        clearBoard(board);
        step(30);
        state.ResumeTiming();
        auto start = Clock::now();
        step(90);
        totalMs += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        frames += 90;
    }
    reportFrame(state, totalMs, frames);
}
BENCHMARK(BM_CelebrationFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(20);

// Frames of an insane tournament board during its re-deal (3.35 s), up to the new deal.
void BM_InsaneRedealFrame(benchmark::State& state) {
    World world(state.range(0) == 1);
    if (!world.error().empty()) {
        state.SkipWithError(world.error().c_str());
        return;
    }
    Game::instance()->setTournamentDifficulty(4);
    Game::instance()->setTournamentTime(300);
    double totalMs = 0;
    long frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        TournamentBoardLayer* board = TournamentBoardLayer::create();
        Game::setGameLayer(board, 0, 21);
        step(2);
        clearBoard(board);
        state.ResumeTiming();
        auto start = Clock::now();
        step(202); // just past the re-deal, which builds the new 36 cards
        totalMs += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        frames += 202;
    }
    reportFrame(state, totalMs, frames);
}
BENCHMARK(BM_InsaneRedealFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

BENCHMARK_MAIN();
