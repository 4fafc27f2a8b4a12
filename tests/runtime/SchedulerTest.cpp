/*
 * Checks when timers fire, what elapsed time they are given, and what happens when they are
 * changed, paused or removed, also from inside a callback. The Scheduler tests drive a scheduler
 * of their own by calling update with chosen time steps. The NodeTimers tests go through nodes on
 * a stage, where being in the scene and the Director's pause also decide whether time counts. A
 * timer is known by its target together with its key, so scheduling the same pair again changes
 * the existing timer.
 */
#include "engine/app/Scheduler.h"
#include "engine/app/Director.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Scene.h"
#include "tests/kit/Stage.h"

#include <gtest/gtest.h>

using namespace engine;

namespace {

// Only its address matters, as the identity of a target; the value is not used.
int g_target;
void* const kTarget = &g_target;

// A timer checks its time once per update, so it can fire late but not early. With interval 1 and
// steps of 0.3, three steps give 0.9 and the fourth fires with 1.2; counting then starts again
// from zero, so the eighth gives 1.2 too.
TEST(Scheduler, IntervalTimerFiresOnTimeWithTheTimeSinceItsLastCall) {
    struct Case {
        float interval, frame;
        int frames;
        std::vector<float> expected; // arguments of the calls
    } cases[] = {
        {1.0f, 1.0f / 60, 59, {}},
        {1.0f, 1.0f / 60, 60, {1.0f}},
        {1.0f, 1.0f / 60, 120, {1.0f, 1.0f}},
        {1.0f, 0.3f, 4, {1.2f}},                 // never less than the interval
        {1.0f, 0.3f, 8, {1.2f, 1.2f}},           // counts from the last call
        {0.0f, 0.25f, 3, {0.25f, 0.25f, 0.25f}}, // every frame: the frame's dt
    };
    for (const auto& c : cases) {
        Scheduler s;
        std::vector<float> got;
        s.schedule([&](float e) { got.push_back(e); }, kTarget, "t", c.interval);
        for (int i = 0; i < c.frames; ++i)
            s.update(c.frame);
        // An ASSERT, because the loop below indexes expected by the number of calls received.
        ASSERT_EQ(got.size(), c.expected.size()) << c.interval << " " << c.frame << " " << c.frames;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i], c.expected[i], 1e-4);
            // Sixty float steps of 1/60 need not add up to exactly 1, yet the argument must not
            // fall below the interval.
            EXPECT_GE(got[i], c.interval);
        }
    }
}

TEST(Scheduler, OnceAfterDelayAndCountedRepeats) {
    Scheduler s;
    int once = 0, thrice = 0;
    s.scheduleOnce([&](float) { ++once; }, kTarget, "once", 0.5f);
    // A repeat count of 2 means three calls in all: the first and two repeats.
    s.schedule([&](float) { ++thrice; }, kTarget, "rep", 0.25f, 2);
    // 29 frames stop just short of 0.5 s: the repeating timer has fired once, at 0.25, and the
    // next frame is due for both.
    for (int i = 0; i < 29; ++i)
        s.update(1.0f / 60);
    EXPECT_EQ(once, 0);
    EXPECT_EQ(thrice, 1);
    s.update(1.0f / 60);
    EXPECT_EQ(once, 1);
    EXPECT_EQ(thrice, 2);
    for (int i = 0; i < 15; ++i)
        s.update(1.0f / 60);
    EXPECT_EQ(thrice, 3);
    // Timers that have run out are dropped without being unscheduled.
    EXPECT_FALSE(s.isScheduled(kTarget, "once"));
    EXPECT_FALSE(s.isScheduled(kTarget, "rep"));
    for (int i = 0; i < 60; ++i)
        s.update(1.0f / 60);
    EXPECT_EQ(once, 1);
    EXPECT_EQ(thrice, 3);
}

TEST(Scheduler, UnscheduleOneOrAllOfATargetEvenFromACallback) {
    Scheduler s;
    int other = 0;
    std::vector<std::string> calls;
    s.schedule([&](float) { calls.push_back("a"); }, kTarget, "a", 0);
    s.schedule(
        [&](float) {
            calls.push_back("b");
            s.unschedule(kTarget, "b"); // itself
            s.unschedule(kTarget, "c"); // a later one this frame
        },
        kTarget, "b", 0);
    s.schedule([&](float) { calls.push_back("c"); }, kTarget, "c", 0);
    // A different target, so it has to go on through the changes to kTarget.
    s.schedule([&](float) { ++other; }, &other, "x", 0);
    s.update(0.1f);
    s.update(0.1f);
    // In the first update "b" removes "c" before its turn comes, and itself; in the second only
    // "a" is left.
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "b", "a"}));
    s.unscheduleAllForTarget(kTarget);
    s.update(0.1f);
    EXPECT_EQ(calls.size(), 3u);
    EXPECT_EQ(other, 3);
}

TEST(Scheduler, AddedDuringUpdateFirstRunsOnTheNext) {
    Scheduler s;
    int inner = 0;
    // The inner timer has interval 0 and would be due at once, but the update that adds it must
    // not run it.
    s.scheduleOnce([&](float) { s.schedule([&](float) { ++inner; }, kTarget, "inner", 0); }, kTarget, "outer",
                   0);
    s.update(0.1f);
    EXPECT_EQ(inner, 0);
    s.update(0.1f);
    EXPECT_EQ(inner, 1);
}

TEST(Scheduler, ReschedulingKeepsTheTimerAndChangesItsInterval) {
    Scheduler s;
    int calls = 0;
    s.schedule([&](float) { ++calls; }, kTarget, "t", 1.0f);
    for (int i = 0; i < 30; ++i)
        s.update(1.0f / 60);
    // The second call changes the interval only: the 0.5 s already counted stay, and so does the
    // first callback, hence 1 and not 100.
    s.schedule([&](float) { calls += 100; }, kTarget, "t", 0.6f);
    s.update(1.0f / 60 * 6); // 0.6 s since scheduling: due under the new interval
    EXPECT_EQ(calls, 1);
    // A pending one-shot takes a new delay, counted from when it was first scheduled.
    int once = 0;
    s.scheduleOnce([&](float) { ++once; }, kTarget, "once", 0.2f);
    s.scheduleOnce([&](float) { once += 100; }, kTarget, "once", 0.5f);
    // Past the old delay of 0.2 but short of the new 0.5, so nothing may fire yet.
    s.update(0.3f);
    EXPECT_EQ(once, 0);
    s.update(0.2f);
    EXPECT_EQ(once, 1);
}

TEST(Scheduler, PausedTargetsWait) {
    Scheduler s;
    int calls = 0;
    // Interval 0, repeating forever, no delay, and starting paused.
    s.schedule([&](float) { ++calls; }, kTarget, "t", 0, Scheduler::kRepeatForever, 0, true);
    EXPECT_TRUE(s.isTargetPaused(kTarget));
    s.update(0.1f);
    EXPECT_EQ(calls, 0);
    s.resumeTarget(kTarget);
    s.update(0.1f);
    EXPECT_EQ(calls, 1);
    s.pauseTarget(kTarget);
    s.update(0.1f);
    EXPECT_EQ(calls, 1);
}

TEST(NodeTimers, CountFromEnteringTheSceneAndStopWithTheDirector) {
    testkit::Stage stage;
    RefPtr<Layer> layer = retainRef(Layer::create()); // kept: it waits out of the tree for a while
    int seconds = 0;
    // The timer is registered although the layer is not in the scene, but it stays paused, so the
    // five seconds below leave nothing behind.
    layer->schedule([&](float) { ++seconds; }, 1.0f, "clock");
    EXPECT_TRUE(layer->isScheduled("clock"));
    stage.advance(5); // not in the scene yet
    EXPECT_EQ(seconds, 0);
    stage.scene()->addChild(layer.get());
    stage.advance(2);
    EXPECT_EQ(seconds, 2);
    Director::instance()->pause();
    stage.advance(3);
    EXPECT_EQ(seconds, 2);
    Director::instance()->resume();
    // The three paused seconds did not count, so the third call is due one full second after the
    // second.
    stage.advance(0.99);
    EXPECT_EQ(seconds, 2);
    stage.advance(0.01);
    EXPECT_EQ(seconds, 3);
}

TEST(NodeTimers, ACallbackMayRemoveItsOwnNodeAndFinish) {
    testkit::Stage stage;
    Node* n = Node::create();
    stage.scene()->addChild(n);
    stage.stepFrames(1); // only the scene holds it now
    int tagAfterRemoval = 0;
    n->scheduleOnce(
        [n, &tagAfterRemoval](float) {
            // Drops the last reference held by the tree. The node must still outlive this call, as
            // the lines below go on using it.
            n->removeFromParent(true);
            n->setTag(7); // still alive until the callback returns
            tagAfterRemoval = n->getTag();
        },
        0, "leave");
    stage.stepFrames(2);
    EXPECT_EQ(tagAfterRemoval, 7);
    EXPECT_EQ(stage.scene()->getChildrenCount(), 0u);
}

TEST(NodeTimers, UpdateOnceAndUnschedule) {
    struct Ticker : Layer {
        int updates = 0;
        float last = 0;
        // Called once per frame after scheduleUpdate, with that frame's time step.
        void update(float dt) override {
            ++updates;
            last = dt;
        }
    };
    testkit::Stage stage;
    auto* t = makeAutoreleased(new Ticker(), [](Ticker* l) { return l->init(); });
    stage.scene()->addChild(t);
    t->scheduleUpdate();
    int fired = 0;
    float firedWith = 0;
    t->scheduleOnce(
        [&](float e) {
            ++fired;
            firedWith = e;
        },
        0.5f, "later");
    // Three frames of 0.25 s: the one-shot fires on the second, having counted 0.5.
    stage.stepFrames(3, 0.25f);
    EXPECT_EQ(t->updates, 3);
    EXPECT_FLOAT_EQ(t->last, 0.25f);
    EXPECT_EQ(fired, 1);
    EXPECT_FLOAT_EQ(firedWith, 0.5f);
    t->unscheduleUpdate();
    stage.stepFrames(2);
    EXPECT_EQ(t->updates, 3);
    t->schedule([&](float) { ++fired; }, 0, "a");
    t->schedule([&](float) { ++fired; }, 0, "b");
    // Both timers are removed before a frame runs, so "fired" keeps the 1 from the one-shot.
    t->unscheduleAllCallbacks();
    stage.stepFrames(2);
    EXPECT_EQ(fired, 1);
}

} // namespace
