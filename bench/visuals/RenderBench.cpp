// One frame of a finishing board: 36 cards (a third of them turning), 6 particle
// systems and 6 flying stars, drawn by the engine's SDL2 back end; and the very same
// triangles sent by direct SDL_RenderGeometry calls, one per quad, in the same run; and
// by the software back end, whole or only what changed.
// Prints our time / direct time and the batches per frame.
#include "engine/app/Director.h"
#include "engine/render/QuadMesh.h"
#include "engine/render/Texture.h"
#include "engine/render/headless/HeadlessRenderer.h"
#include "engine/render/sdl/SdlRenderer.h"
#include "engine/render/soft/SoftRenderer.h"
#include "engine/scene/Layer.h"
#include "engine/scene/ParticleSystem.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/SpriteFrame.h"
#include "tests/visuals/EveryNode.h"
#include "tests/visuals/Fixtures.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

using namespace engine;

namespace {

// Members are destroyed in reverse order, so the renderer goes before the window whose SDL
// renderer it borrows. cards and stars are plain pointers and can be used only while the board
// scene is alive.
struct World {
    fixtures::ResourceDir dir;
    std::unique_ptr<SdlWindow> window;
    std::unique_ptr<SdlRenderer> renderer;
    std::vector<Sprite*> cards, stars;
    float time = 0;

    // Builds the board and warms it up. False means the assets or the window could not be made,
    // and then nothing may use the world.
    bool open() {
        if (!fixtures::writeEveryNodeAssets(dir)) return false;
        // Without a display the window is opened off screen. The final 0 leaves an SDL_VIDEODRIVER
        // set by the user alone, and this must come before SDL starts its video.
        if (!std::getenv("DISPLAY")) setenv("SDL_VIDEODRIVER", "offscreen", 0);
        std::string error;
        window = SdlWindow::open(SdlWindow::Options{}, error); // 450 x 800, no vsync
        if (!window) {
            std::fprintf(stderr, "visuals_bench: %s\n", error.c_str());
            return false;
        }
        renderer = std::make_unique<SdlRenderer>(window->renderer());
        renderer->setKeepFrame(false); // as the game runs
        Director* d = Director::instance();
        d->setFrameSize(Size(float(renderer->outputWidth()), float(renderer->outputHeight())));
        d->setDesignResolutionFixedWidth(Size(640, 1136));
        d->setRenderer(renderer.get());
        // The frames must be in the cache before the sprites below ask for them by name.
        SpriteFrameCache::instance().addSpriteFramesWithFile("every.plist");
        Scene* scene = Scene::create();
        scene->addChild(ColorLayer::create(Rgba(30, 110, 90, 255)), -1);
        for (int i = 0; i < 36; ++i) {
            Sprite* card = Sprite::createWithSpriteFrameName(i % 2 ? "blue.png" : "orange.png");
            card->setScale(0.7f);
            // Six columns and six rows: i = 8 is column 2, row 1, so (270, 330); the last card, i
            // = 35, lands at (570, 850).
            card->setPosition(70 + 100 * (i % 6), 200 + 130 * (i / 6));
            scene->addChild(card);
            cards.push_back(card);
        }
        // The z orders fix the layers: background -1, cards at the default, particles 5, stars 10.
        for (int i = 0; i < 6; ++i) {
            ParticleSystem* p = ParticleSystem::create("sparks.plist");
            p->setPosition(100 + 90 * i, 300 + 100 * i);
            scene->addChild(p, 5);
            Sprite* star = Sprite::createWithSpriteFrameName("mask.png");
            star->setScale(0.3f);
            // Green reaches 200 at i = 5, so the product still fits in a byte.
            star->setColor(Rgb{255, std::uint8_t(40 * i), 0});
            scene->addChild(star, 10);
            stars.push_back(star);
        }
        d->runWithScene(scene);
        // 120 steps of 1/60 are two seconds of board time, spent before anything is measured.
        for (int i = 0; i < 120; ++i)
            frame(); // particles at their steady count
        return true;
    }
    // Moves what the celebration moves, then one engine frame.
    void frame() {
        // A fixed step makes the motion depend on the number of frames and not on how fast they
        // are drawn.
        time += 1.0f / 60;
        // Twelve of the 36 cards turn, at 200 degrees a second, with the angle kept in [-90, 90).
        // At time 1, card 3 has 200 + 30 = 230, which wraps to 50 and gives -40.
        for (std::size_t i = 0; i < cards.size(); ++i)
            cards[i]->setVerticalRotation(i % 3 == 0 ? std::fmod(time * 200 + float(i) * 10, 180.0f) - 90
                                                     : 0);
        for (std::size_t i = 0; i < stars.size(); ++i) {
            // The index is a phase in radians that spreads the stars out. Positions stay within x
            // 70 to 570 and y 168 to 968.
            stars[i]->setPosition(320 + 250 * std::cos(time + float(i)),
                                  568 + 400 * std::sin(time * 1.3f + float(i)));
            stars[i]->setRotation(time * 180);
        }
        Director::instance()->step(1.0f / 60);
    }
};

// Benchmark functions receive only their State, so they reach the world through this pointer. main
// sets it before the run; it does not own the world.
World* g_world = nullptr;

void BM_EngineFrame(benchmark::State& state) {
    for (auto _ : state) {
        g_world->frame();
        // SDL may hold render commands in a queue; flushing here counts their submission in the
        // timed iteration.
        SDL_RenderFlush(g_world->renderer->sdl());
    }
    // These counters describe the last frame only; they are not averages over the iterations.
    const RenderStats s = g_world->renderer->lastFrameStats();
    state.counters["quads"] = double(s.quads);
    state.counters["batches"] = double(s.batches);
    state.counters["triangles"] = double(s.triangles);
}

// The same frame's triangles, recorded once, sent one SDL_RenderGeometry per quad.
void BM_DirectGeometry(benchmark::State& state) {
    // Rendering without a step records the board just as the last frame left it. The director gets
    // its usual renderer back before the timing starts, while the recorder keeps the draws for the
    // loop below.
    HeadlessRenderer recorder;
    recorder.setRecording(true);
    Director::instance()->setRenderer(&recorder);
    Director::instance()->render();
    Director::instance()->setRenderer(g_world->renderer.get());
    SDL_Renderer* sdl = g_world->renderer->sdl();
    // Everything a call needs is prepared in advance, so the timed loop holds SDL calls and no
    // geometry work.
    struct Call {
        SDL_Texture* texture;
        SDL_BlendMode blend;
        std::vector<SDL_Vertex> vertices;
    };
    std::map<const Texture*, SDL_Texture*> textures;
    std::vector<Call> calls;
    for (const auto& d : recorder.lastFrameDraws()) {
        std::vector<Vertex> tri;
        appendQuadTriangles(tri, d.local, d.uv, d.uvRotated, d.world, d.color);
        Call c{nullptr, d.blend == BlendMode::Additive ? SDL_BLENDMODE_ADD : SDL_BLENDMODE_BLEND, {}};
        if (d.texture) {
            // The reference points into the map: a first lookup inserts null, and the texture
            // created below is stored in place for later quads to share.
            SDL_Texture*& t = textures[d.texture];
            if (!t) {
                t = SDL_CreateTexture(sdl, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC,
                                      d.texture->getPixelsWide(), d.texture->getPixelsHigh());
                SDL_UpdateTexture(t, nullptr, d.texture->pixels().data(), d.texture->getPixelsWide() * 4);
                SDL_SetTextureScaleMode(t, SDL_ScaleModeLinear);
            }
            c.texture = t;
        }
        for (const Vertex& v : tri) {
            // SDL is given output pixels here, whereas the recorded positions are in design units.
            const SDL_FPoint p = g_world->renderer->designToPixel(v.position);
            c.vertices.push_back(
                SDL_Vertex{p, SDL_Color{v.color.r, v.color.g, v.color.b, v.color.a}, SDL_FPoint{v.u, v.v}});
        }
        calls.push_back(std::move(c));
    }
    for (auto _ : state) {
        SDL_SetRenderDrawColor(sdl, 30, 110, 90, 255);
        SDL_RenderClear(sdl);
        for (const Call& c : calls) {
            // SDL_RenderGeometry takes the blend mode from the texture, or from the renderer's
            // draw state when there is none. It is set for each call because quads with different
            // modes may share a texture.
            if (c.texture)
                SDL_SetTextureBlendMode(c.texture, c.blend);
            else
                SDL_SetRenderDrawBlendMode(sdl, c.blend);
            SDL_RenderGeometry(sdl, c.texture, c.vertices.data(), int(c.vertices.size()), nullptr, 0);
        }
        SDL_RenderPresent(sdl);
        SDL_RenderFlush(sdl);
    }
    state.counters["calls"] = double(calls.size());
    // The library can call this function several times while it looks for an iteration count, so
    // textures left behind would pile up.
    for (auto& [k, t] : textures)
        SDL_DestroyTexture(t);
}

// The every-node scene (a round clip, a clipped table view, two fonts, particles).
void BM_EveryNodeFrame(benchmark::State& state) {
    Director* d = Director::instance();
    Scene* board = d->getRunningScene();
    // The extra reference keeps the board, and the sprite pointers World has into it, alive while
    // another scene runs.
    board->retain();
    fixtures::EveryNode every = fixtures::buildEveryNodeScene();
    d->replaceScene(every.scene);
    for (int i = 0; i < 60; ++i)
        d->step(1.0f / 60);
    for (auto _ : state) {
        d->step(1.0f / 60);
        SDL_RenderFlush(g_world->renderer->sdl());
    }
    state.counters["batches"] = double(g_world->renderer->lastFrameStats().batches);
    // The board is put back for the benchmarks that follow, and a step runs with it before the
    // extra reference is dropped.
    d->replaceScene(static_cast<Scene*>(board));
    d->step(1.0f / 60);
    board->release();
}

// The same celebrating board drawn by the software back end in memory: whole frames
// (a screen sliding in), and only the rectangles that changed (a third of the cards
// turning, particles and stars flying: far more change than play ever makes).
void softwareFrames(benchmark::State& state, bool changedOnly) {
    SoftRenderer soft(g_world->renderer->outputWidth(), g_world->renderer->outputHeight());
    soft.setDirtyRects(changedOnly);
    Director::instance()->setRenderer(&soft);
    double changed = 0;
    long frames = 0;
    for (auto _ : state) {
        g_world->frame();
        for (const PixelRect& r : soft.lastChangedRects())
            changed += double(r.area());
        ++frames;
    }
    // soft is a local object, so the director must stop pointing at it before this function
    // returns.
    Director::instance()->setRenderer(g_world->renderer.get());
    // Average share of the screen redrawn per frame. On 450 x 800, 1,800,000 changed pixels over
    // 10 frames give 180,000 / 360,000 = 0.5.
    state.counters["changed_share"] =
        frames ? changed / double(frames) / (double(soft.outputWidth()) * soft.outputHeight()) : 0;
}

void BM_SoftwareWholeFrame(benchmark::State& state) {
    softwareFrames(state, false);
}

void BM_SoftwareChangedRects(benchmark::State& state) {
    softwareFrames(state, true);
}

// Prints the usual console table and also keeps the figures by function name, so that main can
// compare two benchmarks afterwards.
class Collect : public benchmark::ConsoleReporter {
public:
    Collect() : ConsoleReporter(OO_Tabular) {}
    // Values are in the time unit of the benchmark they came from, which is milliseconds for all
    // those registered below.
    std::map<std::string, double> ns;
    std::map<std::string, double> batches;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            // With repetitions the median stands for the run; other aggregates do not.
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
            // A later value replaces an earlier one, so the median, reported after the single
            // repetitions, is what remains.
            ns[r.run_name.function_name] = r.GetAdjustedRealTime();
            if (auto it = r.counters.find("batches"); it != r.counters.end())
                batches[r.run_name.function_name] = it->second;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

// Benchmarks run in the order registered, so the direct version records the board where this one
// left it. Real time also counts waiting that uses no CPU time.
BENCHMARK(BM_EngineFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DirectGeometry)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EveryNodeFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SoftwareWholeFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SoftwareChangedRects)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    World world;
    if (!world.open()) return 1;
    g_world = &world;
    std::printf("renderer driver: %s\n", world.window->driverName().c_str());
    Collect reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Looking up a benchmark that was filtered out inserts 0, and the ratio is then not printed.
    // With 2 ms against 1.6 ms it reads 1.25.
    const double ours = reporter.ns["BM_EngineFrame"], direct = reporter.ns["BM_DirectGeometry"];
    if (ours > 0 && direct > 0)
        std::printf(
            "engine frame / direct SDL_RenderGeometry: %.2f (%.3f ms vs %.3f ms), batches per frame: %.0f\n",
            ours / direct, ours, direct, reporter.batches["BM_EngineFrame"]);
    // Done while the window and renderer still exist, because the director was handed the renderer
    // as a plain pointer.
    Director::reset();
    g_world = nullptr;
    return 0;
}
