// One engine frame (timers, actions, headless drawing, pool drain) of a board-like
// scene: 36 cards each running a flip-like sequence, plus 100 short-lived actions
// started every frame. The empty-tree frame runs first in the same process and is
// the baseline of the "x_empty" counter.
#include "engine/action/Actions.h"
#include "engine/app/Director.h"
#include "engine/input/Touch.h"
#include "engine/render/headless/HeadlessRenderer.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Scene.h"
#include "engine/ui/FocusManager.h"

#include <benchmark/benchmark.h>

#include <chrono>

using namespace engine;

namespace {

// Measures the mean wall time of one director step for three scenes: an empty one, a board of
// flipping cards with a burst of short actions, and a resting board with the focus ring shown.
// Each benchmark builds its own World, sets up its nodes, steps once or more and hands a frame
// callback to runFrames. The empty-scene result is kept in this variable, and the two board
// benchmarks divide by it, so the empty one has to be registered and run before them.
double g_emptyNs = 0;

// Resets the director at both ends, so no benchmark inherits another's scene. The destructor body
// runs before the members are destroyed, so the director is reset while the renderer it was
// pointed at still exists. The card pointers are plain ones: the scene tree keeps the nodes alive.
struct World {
    HeadlessRenderer renderer;
    std::vector<Node*> cards;
    World() {
        Director::reset();
        Director* d = Director::instance();
        d->setFrameSize({640, 1136});
        d->setDesignResolutionFixedWidth({640, 1136});
        d->setRenderer(&renderer);
        d->runWithScene(Scene::create());
    }
    ~World() { Director::reset(); }
};

// Divides the time of the whole loop by the frames counted, so the loop's own small overhead is
// included. Returns 0 when no iteration ran.
template <class Frame> double runFrames(benchmark::State& state, Frame&& frame) {
    std::int64_t frames = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        frame();
        ++frames;
    }
    const auto ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
    return frames ? ns / static_cast<double>(frames) : 0;
}

void BM_FrameEmptyTree(benchmark::State& state) {
    World world;
    g_emptyNs = runFrames(state, [] { Director::instance()->step(1.0f / 60); });
    state.counters["ns_per_frame"] = g_emptyNs;
}
BENCHMARK(BM_FrameEmptyTree);

void BM_FrameFlippingBoard(benchmark::State& state) {
    World world;
    Scene* scene = Director::instance()->getRunningScene();
    Layer* board = Layer::create();
    scene->addChild(board);
    // The flip callbacks keep addresses of these elements, so the vector must not grow or shrink
    // once the loop below has started.
    std::vector<int> faceDown(36, 1);
    for (int i = 0; i < 36; ++i) {
        ColorLayer* card = ColorLayer::create({255, 255, 255, 255}, 90, 120);
        card->setAnchorPoint({0.5f, 0.5f});
        // Six columns, 96 apart, filled downwards: card 7 is in column 1, row 1, at (179, 884),
        // and card 35 at (563, 500).
        card->setPosition(83 + 96 * (i % 6), 980 - 96 * (i / 6));
        card->setScale(0.35f * 2);
        ColorLayer* face = ColorLayer::create({200, 50, 50, 255}, 90, 120);
        card->addChild(face);
        board->addChild(card);
        // The first delay is inside the repeat, so card 0 cycles in 0.5 s and card 35 in 0.85 s,
        // and the cards drift out of step.
        card->runAction(RepeatForever::create(Sequence::create({
            Delay::create(0.01f * static_cast<float>(i)),
            OrbitCamera::create(0.125f, 1, 0, 0, 90, 0, 0),
            Call::create([face, down = &faceDown[i]] {
                *down = !*down;
                face->setVisible(!*down);
            }),
            OrbitCamera::create(0.125f, 1, 0, 270, 90, 0, 0),
            Delay::create(0.25f),
        })));
        world.cards.push_back(card);
    }
    Director::instance()->step(0);
    std::size_t next = 0;
    const double ns = runFrames(state, [&] {
        for (int k = 0; k < 100; ++k) {
            // The index carries over between frames: 100 starts over 36 cards give 28 of them
            // three actions and the rest two, and the next frame goes on from card 28.
            Node* card = world.cards[next++ % world.cards.size()];
            card->runAction(MoveBy::create(1.0f / 60, {0, 0}));
        }
        Director::instance()->step(1.0f / 60);
    });
    state.counters["ns_per_frame"] = ns;
    // A benchmark filter can leave out the empty frame; the ratio is then omitted rather than
    // divided by zero.
    if (g_emptyNs > 0) state.counters["x_empty"] = ns / g_emptyNs;
    state.counters["quads"] = static_cast<double>(world.renderer.lastFrameStats().quads);
}
BENCHMARK(BM_FrameFlippingBoard);

// The keyboard's ring shown over an insane board at rest: 36 cards, each a touch
// listener offering itself as the focus, judged again every frame (who is pressable,
// covered, inside a panel) and the ring drawn.
void BM_FrameFocusRingOnBoard(benchmark::State& state) {
    World world;
    Scene* scene = Director::instance()->getRunningScene();
    for (int i = 0; i < 36; ++i) {
        ColorLayer* card = ColorLayer::create({255, 255, 255, 255}, 90, 120);
        card->setAnchorPoint({0.5f, 0.5f});
        card->setPosition(83 + 96 * (i % 6), 980 - 96 * (i / 6));
        card->setScale(0.7f);
        scene->addChild(card);
        TouchListener* l = TouchListener::create();
        l->onBegan = [](const Touch&) { return true; };
        l->wouldClaim = [card](Point p) {
            // The bounding box is in the parent's coordinates, so the point is converted to that
            // space first.
            return card->getBoundingBox().containsPoint(card->getParent()->convertToNodeSpace(p));
        };
        l->focusTargets = [card](std::vector<Node*>& out) { out.push_back(card); };
        Director::instance()->touchDispatcher().addListener(l, card);
    }
    Director::instance()->step(0);
    // The key press comes before the timed loop, and the ring_shown counter below tells whether
    // the ring was still up at the end.
    Director::instance()->focus().handleKey(NavKey::Down);
    const double ns = runFrames(state, [] { Director::instance()->step(1.0f / 60); });
    state.counters["ns_per_frame"] = ns;
    if (g_emptyNs > 0) state.counters["x_empty"] = ns / g_emptyNs;
    state.counters["ring_shown"] = Director::instance()->focus().isRingShown() ? 1 : 0;
}
BENCHMARK(BM_FrameFocusRingOnBoard);

} // namespace

BENCHMARK_MAIN();
