/*
 * Drives the director through a test stage and checks how it maps the window to design units, in
 * what order one step does its work, and what pausing, stopping, swapping scenes and resetting
 * leave running. The director is a single shared instance that the stage sets up and the tests
 * reach through instance(), so changes such as a replaced renderer must be undone before the
 * test's own objects die. Tests advance time in explicit frames, then read counters, the
 * renderer's records or the director's state.
 */
#include "engine/app/Director.h"
#include "engine/action/Actions.h"
#include "engine/input/Touch.h"
#include "engine/render/headless/HeadlessRenderer.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Scene.h"
#include "tests/kit/Stage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using namespace engine;

namespace {

// The design width is fixed at 640 and the height follows the window's shape: 640 * frame height /
// frame width. A 1080 x 1920 window gives 640 * 1920 / 1080 = 1137.78, and 320 x 480 gives 960.
TEST(Director, FixedWidthPolicyKeepsWidth640) {
    const struct {
        Size frame;
        Size win;
    } cases[] = {
        {{640, 1136}, {640, 1136}},      {{320, 480}, {640, 960}},        {{1080, 1920}, {640, 1137.7778f}},
        {{450, 800}, {640, 1137.7778f}}, {{768, 1024}, {640, 853.3333f}},
    };
    for (const auto& c : cases) {
        // The frame size is given when the stage is built, so each case needs its own.
        testkit::Stage stage({.frame = c.frame});
        const Size win = Director::instance()->getWinSize();
        EXPECT_FLOAT_EQ(win.width, c.win.width);
        EXPECT_NEAR(win.height, c.win.height, 1e-3) << c.frame.width << "x" << c.frame.height;
        EXPECT_EQ(Director::instance()->getVisibleSize(), win);
        EXPECT_EQ(stage.renderer()->designSize(), win);
    }
}

TEST(Director, FramePointsMapToDesignPoints) {
    testkit::Stage stage({.frame = {320, 568}});
    // One frame pixel is 640 / 320 = 2 design units, and y changes direction: frame points count
    // down from the top, design points up from the bottom. The top middle (160, 0) becomes (320,
    // 1136).
    const Point p = Director::instance()->frameToDesign({160, 0});
    EXPECT_FLOAT_EQ(p.x, 320);
    EXPECT_FLOAT_EQ(p.y, 1136);
    EXPECT_EQ(Director::instance()->frameToDesign({0, 568}), (Point{0, 0}));
}

TEST(Director, AspectLimitsKeepTheDesignAreaBetweenTwoShapes) {
    // Limits 4:3 and 21:9 (height / width): a landscape window shows the 3:4 area in its
    // middle, a very tall one the 9:21 area; between them the height follows the window.
    const struct {
        Size frame;
        // Design height after clamping: 640 * 4 / 3 = 853.33 at the least and 640 * 21 / 9 =
        // 1493.33 at the most.
        float height;
        // The area keeps the clamped shape and is centred. For 1024 x 768 it is 768 * 3 / 4 = 576
        // wide with margins of (1024 - 576) / 2 = 224. For 300 x 1000 it is 300 * 21 / 9 = 700
        // high with 150 above and below.
        Rect area; // in the window's pixels
    } cases[] = {
        {{768, 1024}, 853.3333f, {0, 0, 768, 1024}},   {{1080, 2520}, 1493.3333f, {0, 0, 1080, 2520}},
        {{1024, 768}, 853.3333f, {224, 0, 576, 768}},  {{1280, 720}, 853.3333f, {370, 0, 540, 720}},
        {{300, 1000}, 1493.3333f, {0, 150, 300, 700}},
    };
    for (const auto& c : cases) {
        testkit::Stage stage({.frame = c.frame});
        Director* d = Director::instance();
        d->setDesignAspectLimits(4.0f / 3, 21.0f / 9);
        SCOPED_TRACE(testing::Message() << c.frame.width << "x" << c.frame.height);
        EXPECT_FLOAT_EQ(d->getWinSize().width, 640);
        EXPECT_NEAR(d->getWinSize().height, c.height, 1e-2);
        EXPECT_EQ(stage.renderer()->designSize(), d->getWinSize());
        const Rect area = d->designAreaInFrame();
        EXPECT_NEAR(area.origin.x, c.area.origin.x, 1e-2);
        EXPECT_NEAR(area.origin.y, c.area.origin.y, 1e-2);
        EXPECT_NEAR(area.size.width, c.area.size.width, 1e-2);
        EXPECT_NEAR(area.size.height, c.area.size.height, 1e-2);
        // The design area's corners, wherever it sits in the window.
        const Point topLeft = d->frameToDesign(area.origin);
        const Point bottomRight = d->frameToDesign({area.maxX(), area.maxY()});
        // The area's origin is its upper left corner in the window, so it maps to x = 0 and the
        // full design height, and the opposite corner to (640, 0). Margins must not shift either
        // of them.
        EXPECT_NEAR(topLeft.x, 0, 1e-2);
        EXPECT_NEAR(topLeft.y, c.height, 1e-2);
        EXPECT_NEAR(bottomRight.x, 640, 1e-2);
        EXPECT_NEAR(bottomRight.y, 0, 1e-2);
    }
}

TEST(Director, BackdropCoversTheMarginsAndTheSceneIsClippedToTheDesignArea) {
    // The first window is wider than the limits allow and gets margins at the sides. The second
    // has a ratio of 1.78, between 1.33 and 2.33, so the design area fills it.
    for (const Size frame : {Size{1280, 720}, Size{720, 1280}}) {
        testkit::Stage stage({.frame = frame});
        Director* d = Director::instance();
        d->setDesignAspectLimits(4.0f / 3, 21.0f / 9);
        // Only 64 x 64, far smaller than the window, so the size checks below also prove that the
        // director scales it up to cover.
        d->setBackdrop(ColorLayer::create(Rgba(10, 20, 30, 255), 64, 64));
        stage.scene()->addChild(ColorLayer::create(Rgba(200, 0, 0, 255), 640, 100));
        stage.renderer()->setRecording(true);
        d->render();
        const auto& draws = stage.renderer()->lastFrameDraws();
        const bool landscape = frame.width > frame.height;
        SCOPED_TRACE(landscape ? "landscape" : "portrait");
        // The backdrop is drawn only where there are margins to fill. It comes first, so the last
        // draw belongs to the scene in both cases.
        ASSERT_EQ(draws.size(), landscape ? 2u : 1u);
        const auto& game = draws.back();
        EXPECT_EQ(game.color.r, 200);
        if (landscape) {
            // The window is 1280 / (540 / 640) = 1517 design units wide, 853 high.
            const Rect cover = draws.front().worldBounds;
            EXPECT_EQ(draws.front().color.r, 10);
            // The backdrop has to reach outside the design area, so the clip may apply only to the
            // scene.
            EXPECT_FALSE(draws.front().clipped);
            EXPECT_NEAR(cover.midX(), 320, 0.1);
            EXPECT_NEAR(cover.midY(), 426.67, 0.1);
            EXPECT_GE(cover.size.width, 1517);
            EXPECT_GE(cover.size.height, 853);
            EXPECT_TRUE(game.clipped);
            EXPECT_EQ(game.clipRect, Rect(0, 0, 640, d->getWinSize().height));
        } else {
            EXPECT_FALSE(game.clipped); // nothing beside the game to hide
        }
    }
}

TEST(Director, StepOrderTimersActionsQueueHooksRenderDrain) {
    testkit::Stage stage;
    std::vector<std::string> order;
    // Notes the start of a frame, then passes the call on, so the headless renderer behind it
    // still works as usual.
    struct Recorder : HeadlessRenderer {
        std::vector<std::string>* order = nullptr;
        void beginFrame(Rgba c) override {
            order->push_back("render");
            HeadlessRenderer::beginFrame(c);
        }
    } recorder;
    recorder.order = &order;
    Director* d = Director::instance();
    d->setRenderer(&recorder);
    Node* n = Node::create();
    stage.scene()->addChild(n);
    n->schedule([&](float) { order.push_back("timer"); }, 0, "t");
    // The delay after the call keeps the endless repeat from firing again within the single step,
    // so "action" appears once.
    n->runAction(RepeatForever::create(
        Sequence::create({Call::create([&] { order.push_back("action"); }), Delay::create(1)})));
    // The hook is added before the queued work but is expected after it: the order comes from the
    // step itself and not from the order of registration.
    d->addFrameHook([&] { order.push_back("hook"); });
    d->runOnMainThread([&] { order.push_back("queued"); });
    // Writes its entry when it is destroyed. The pool holds the only reference, so the entry marks
    // the moment of the drain, which must come last so that objects made during the frame survive
    // the rendering.
    struct Tracked : RefCounted {
        std::vector<std::string>* order;
        explicit Tracked(std::vector<std::string>* o) : order(o) {}
        ~Tracked() override { order->push_back("drain"); }
    };
    (new Tracked(&order))->autorelease();
    d->step(1.0f / 60);
    EXPECT_EQ(order, (std::vector<std::string>{"timer", "action", "queued", "hook", "render", "drain"}));
    // The recorder is a local and dies before the stage, so the director must not be left pointing
    // at it.
    d->setRenderer(stage.renderer());
}

TEST(Director, PauseStopsTimeButNotQueuedWorkOrTouches) {
    testkit::Stage stage;
    Director* d = Director::instance();
    int ticks = 0, queued = 0, touched = 0;
    Node* n = Node::create();
    // Large enough for the tap at (10, 10) to land on the node.
    n->setContentSize({640, 1136});
    stage.scene()->addChild(n);
    n->schedule([&](float) { ++ticks; }, 0, "t");
    auto* l = TouchListener::create();
    l->onBegan = [&](const Touch&) {
        ++touched;
        return true;
    };
    d->touchDispatcher().addListener(l, n);
    d->pause();
    EXPECT_TRUE(d->isPaused());
    d->runOnMainThread([&] { ++queued; });
    stage.tap(10, 10);
    // A second of paused frames: timers and total time stand still, while the queued work and the
    // tap still get through.
    stage.advance(1);
    EXPECT_EQ(ticks, 0);
    EXPECT_EQ(queued, 1);
    EXPECT_EQ(touched, 1);
    EXPECT_EQ(d->getTotalTime(), 0);
    d->resume();
    stage.stepFrames(2);
    EXPECT_EQ(ticks, 2);
    // Only the two frames after the resume count; the paused second is not made up for.
    EXPECT_NEAR(d->getTotalTime(), 2.0 / 60, 1e-6);
}

TEST(Director, StoppedAnimationAdvancesNothingAndDrawsNothing) {
    testkit::Stage stage;
    Director* d = Director::instance();
    int ticks = 0, queued = 0;
    stage.scene()->schedule([&](float) { ++ticks; }, 0, "t");
    d->stopAnimation();
    EXPECT_FALSE(d->isAnimating());
    d->runOnMainThread([&] { ++queued; });
    // A baseline, so that the test does not depend on how many frames were drawn before.
    const auto drawn = stage.renderer()->framesDrawn();
    stage.stepFrames(3);
    EXPECT_EQ(ticks, 0);
    // Work handed over from other threads is still run while the animation is stopped, otherwise
    // it would pile up until the restart.
    EXPECT_EQ(queued, 1);
    EXPECT_EQ(stage.renderer()->framesDrawn(), drawn);
    d->startAnimation();
    // After the restart one frame brings exactly one tick and one drawing: the three frames in
    // between are not caught up.
    stage.stepFrames(1);
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(stage.renderer()->framesDrawn(), drawn + 1);
}

TEST(Director, MainThreadQueueTakesWorkFromAnyThreadInOrder) {
    testkit::Stage stage;
    Director* d = Director::instance();
    std::vector<int> seen;
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Each value carries its thread and its place: item 37 of thread 2 is 2037, split
            // again below by / 1000 and % 1000. The closures run on the main thread, so `seen`
            // needs no lock.
            for (int i = 0; i < 100; ++i)
                d->runOnMainThread([&seen, t, i] { seen.push_back(t * 1000 + i); });
            ++ready;
        });
    for (auto& th : threads)
        th.join();
    // Work queued by work waits for the next frame.
    d->runOnMainThread([&] { d->runOnMainThread([&] { seen.push_back(-1); }); });
    stage.stepFrames(1);
    // 4 * 100 items, without the -1: the outer closure has run, but the one it queued has to wait.
    // Otherwise work that queues itself again would keep a frame from ending.
    ASSERT_EQ(seen.size(), 400u);
    // Items of different threads may interleave, so only the order within a thread is checked.
    // This has to happen before the next frame appends -1, because -1 / 1000 is 0 and would count
    // as an item of thread 0.
    for (int t = 0; t < 4; ++t) { // each thread's items keep their order
        int last = -1;
        for (int v : seen)
            if (v / 1000 == t) {
                EXPECT_GT(v % 1000, last);
                last = v % 1000;
            }
    }
    stage.stepFrames(1);
    EXPECT_EQ(seen.back(), -1);
}

TEST(Director, ReplaceSceneSwapsAtTheNextStepAndCleansTheOld) {
    testkit::Stage stage;
    Director* d = Director::instance();
    Scene* first = stage.scene();
    int oldTicks = 0;
    first->schedule([&](float) { ++oldTicks; }, 0, "t");
    Scene* second = Scene::create();
    // Only notes the request. The old scene stays current until the next step, so a scene can ask
    // for its replacement from its own code without being torn down under it.
    d->replaceScene(second);
    EXPECT_EQ(d->getRunningScene(), first);
    stage.stepFrames(1);
    EXPECT_EQ(d->getRunningScene(), second);
    EXPECT_TRUE(second->isRunning());
    // The swap comes before the timers, so the old scene does not get a tick even in the frame
    // that replaces it.
    EXPECT_EQ(oldTicks, 0);
    stage.stepFrames(2);
    EXPECT_EQ(oldTicks, 0);
}

TEST(Director, StageRunSwapsAtOnceWithoutAdvancingTime) {
    testkit::Stage stage;
    // Called so that a scene is already running and the new one has to replace it.
    stage.scene();
    Scene* second = Scene::create();
    int calls = 0;
    // An instant action fires on the first frame that reaches it, so it shows whether run() let
    // any time pass: 0 calls straight after, 1 after a frame.
    second->runAction(Sequence::create({Call::create([&] { ++calls; })}));
    EXPECT_EQ(stage.run(second), second);
    EXPECT_EQ(Director::instance()->getRunningScene(), second);
    EXPECT_TRUE(second->isRunning());
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(Director::instance()->isPaused());
    stage.stepFrames(1);
    EXPECT_EQ(calls, 1);
}

TEST(Director, ResetTearsEverythingDown) {
    int destroyed = 0;
    struct Witness : Node {
        int* count = nullptr;
        ~Witness() override { ++*count; }
    };
    {
        testkit::Stage stage;
        // The stage's scene takes over the node, and `count` is set right away because the
        // destructor writes through it.
        auto* w = makeAutoreleased(new Witness(), [](Witness* n) { return n->init(); });
        w->count = &destroyed;
        stage.scene()->addChild(w);
        // The endless action and the listener are both tied to the node. The reset has to drop
        // them along with the scene, or the node would not be destroyed.
        w->runAction(RepeatForever::create(RotateBy::create(1, 1)));
        Director::instance()->touchDispatcher().addListener(TouchListener::create(), w);
        stage.stepFrames(1);
        // Called while the stage still exists, so the stage's own end, at the close of this block,
        // has to cope with a director that is already gone.
        Director::reset();
        EXPECT_EQ(destroyed, 1);
        EXPECT_FALSE(Director::hasInstance());
        EXPECT_EQ(AutoreleasePool::current().size(), 0u);
    }
    // A fresh director starts clean.
    EXPECT_EQ(Director::instance()->getRunningScene(), nullptr);
    EXPECT_EQ(Director::instance()->touchDispatcher().listenerCount(), 0u);
    Director::reset();
}

TEST(Director, FrameCountIntervalAndScale) {
    testkit::Stage stage;
    Director* d = Director::instance();
    EXPECT_DOUBLE_EQ(d->getFrameInterval(), 1.0 / 60);
    d->setFrameInterval(1.0 / 30);
    EXPECT_DOUBLE_EQ(d->getFrameInterval(), 1.0 / 30);
    d->setContentScaleFactor(2);
    EXPECT_FLOAT_EQ(d->getContentScaleFactor(), 2);
    const auto before = d->getFrameCount();
    stage.stepFrames(3);
    EXPECT_EQ(d->getFrameCount(), before + 3);
    // A broken clock advances nothing.
    const double t = d->getTotalTime();
    // Negative, not-a-number and infinite steps are each refused. Comparisons with NaN are false,
    // so a plain check for negative values would let it through, and once added it would turn the
    // total time into NaN for good.
    d->step(-1);
    d->step(std::nanf(""));
    d->step(INFINITY);
    EXPECT_EQ(d->getTotalTime(), t);
}

} // namespace
