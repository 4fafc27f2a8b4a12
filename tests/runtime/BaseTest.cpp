/*
 * Checks the base layer that the rest of the engine stands on: reference counts and the
 * autorelease pool, weak handles, geometry, UTF-8 and logging. Lifetimes are observed from
 * outside, through objects that count their own destruction in an integer owned by the test, and
 * through the current pool, which a test drains by hand. The geometry tests compare with results
 * worked out on paper, and the log tests read lines back from a capture or from stderr.
 */
#include "engine/base/Color.h"
#include "engine/base/Geometry.h"
#include "engine/base/Log.h"
#include "engine/base/RefCounted.h"
#include "engine/base/Utf8.h"
#include "engine/base/WeakPtr.h"
#include "tests/kit/Stage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <numbers>
#include <thread>
#include <type_traits>
#include <vector>

using namespace engine;

namespace {

// Reports its destruction through a counter that belongs to the test. The counter must outlive the
// object, which is why the tests declare it first.
struct Probe : RefCounted {
    explicit Probe(int* deaths) : deaths_(deaths) {}
    ~Probe() override { ++*deaths_; }
    int* deaths_;
};

TEST(RefCounting, ReleaseAtZeroDestroysAndPoolDrainsOncePerReference) {
    int deaths = 0;
    auto* p = new Probe(&deaths);
    EXPECT_EQ(p->refCount(), 1u);
    p->retain();
    // Adds no reference. It hands one of the two existing ones to the pool, so the count stays at
    // 2 until the drain lowers it to 1 and the object survives.
    p->autorelease();
    EXPECT_TRUE(AutoreleasePool::current().contains(p));
    AutoreleasePool::current().drain();
    EXPECT_EQ(deaths, 0);
    EXPECT_EQ(p->refCount(), 1u);
    EXPECT_FALSE(AutoreleasePool::current().contains(p));
    p->release();
    EXPECT_EQ(deaths, 1);
}

TEST(RefCounting, RefPtrOwnsAcrossCopyMoveAndReset) {
    int deaths = 0;
    auto* raw = new Probe(&deaths);
    {
        RefPtr<Probe> a = retainRef(raw);
        EXPECT_EQ(raw->refCount(), 2u);
        raw->release(); // a is now the only owner
        EXPECT_EQ(raw->refCount(), 1u);
        RefPtr<Probe> b = a;
        EXPECT_EQ(raw->refCount(), 2u);
        // A move passes the reference on without touching the count: it stays at 2 and b is left
        // empty. Resetting c then gives that reference up, and the end of the block releases the
        // last one, held by a.
        RefPtr<Probe> c = std::move(b);
        EXPECT_FALSE(b);
        EXPECT_EQ(raw->refCount(), 2u);
        c.reset();
        EXPECT_EQ(raw->refCount(), 1u);
        EXPECT_TRUE(a == raw);
    }
    EXPECT_EQ(deaths, 1);
}

// A raw pointer becomes a RefPtr only through adoptRef or retainRef: taking over the
// first reference by accident leaks, adding one by accident frees too early.
static_assert(!std::is_convertible_v<Probe*, RefPtr<Probe>>);
// Explicit construction is refused as well, not just the implicit conversion, so no spelling hides
// whether a reference is taken over or added.
static_assert(!std::is_constructible_v<RefPtr<Probe>, Probe*>);
static_assert(!std::is_assignable_v<RefPtr<Probe>&, Probe*>);
// Null stays assignable because it carries no reference: it just releases what the pointer held.
static_assert(std::is_assignable_v<RefPtr<Probe>&, std::nullptr_t>);

TEST(RefCounting, AdoptTakesOverTheFirstReferenceAndRetainAddsOne) {
    int deaths = 0;
    {
        RefPtr<Probe> owner = adoptRef(new Probe(&deaths));
        EXPECT_EQ(owner->refCount(), 1u);
        RefPtr<Probe> second = retainRef(owner.get());
        EXPECT_EQ(owner->refCount(), 2u);
        second = nullptr;
        EXPECT_EQ(owner->refCount(), 1u);
        // Both accept null and give an empty pointer. The type has to be spelled out because
        // nullptr does not tell the template what it points to.
        EXPECT_FALSE(retainRef<Probe>(nullptr));
        EXPECT_FALSE(adoptRef<Probe>(nullptr));
    }
    EXPECT_EQ(deaths, 1);
}

TEST(RefCounting, DrainReachesObjectsAutoreleasedByDestructors) {
    int deaths = 0;
    // When its flag is set, the destructor puts a second object into the pool that is being
    // drained at that moment. The second one has the flag off, so the chain ends after two deaths.
    struct Chain : RefCounted {
        Chain(int* d, bool spawn) : d_(d), spawn_(spawn) {}
        ~Chain() override {
            ++*d_;
            if (spawn_) (new Chain(d_, false))->autorelease();
        }
        int* d_;
        bool spawn_;
    };
    (new Chain(&deaths, true))->autorelease();
    // A single drain must go on until the pool is empty. One that walked only the entries present
    // at its start would leave the second object behind, with deaths at 1.
    AutoreleasePool::current().drain();
    EXPECT_EQ(deaths, 2);
    EXPECT_EQ(AutoreleasePool::current().size(), 0u);
}

TEST(RefCounting, FailedBuilderFreesAndReturnsNull) {
    int deaths = 0;
    // A builder that returns false stands for a failed init. The object is freed at once, without
    // waiting for a drain, and the caller gets null.
    Probe* p = makeAutoreleased(new Probe(&deaths), [](Probe*) { return false; });
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(deaths, 1);
}

TEST(WeakHandles, RevokedWhenTheLastReferenceGoesBeforeAnyDestructorRuns) {
    struct Watched : RefCounted {
        // The body runs before the members are destroyed, so `self` can still be asked. It must
        // already answer null, or code called from a destructor could take a new reference to a
        // dying object.
        ~Watched() override { *sawItself = self.get() != nullptr; }
        WeakPtr<Watched> self;
        bool* sawItself = nullptr;
    };
    // Starts as true, so the false expected below proves both that the destructor ran and that it
    // saw a revoked handle.
    bool sawItself = true;
    auto* object = new Watched;
    object->sawItself = &sawItself;
    object->self = makeWeakPtr(object);
    // A copy outside the object, since the member handle dies together with it.
    const WeakPtr<Watched> weak = object->self;
    // The count goes from 1 to 2 and back to 1. Only the release that reaches zero may revoke the
    // handles.
    object->retain();
    object->release();
    EXPECT_EQ(weak.get(), object);
    object->release();
    EXPECT_FALSE(sawItself);
    EXPECT_EQ(weak.get(), nullptr);
    EXPECT_FALSE(weak);
}

TEST(WeakHandles, ALateCallbackToADeadObjectIsRefused) {
    int deaths = 0, calls = 0;
    std::function<void(int)> late;
    {
        RefPtr<Probe> probe = adoptRef(new Probe(&deaths));
        // The wrapper keeps a weak handle and not a reference, so `late` can outlive the object
        // without keeping it alive. That is why the object dies at the end of this block.
        late = weakCallback(probe.get(), [&](Probe* self, int n) {
            // The call holds a reference: the object cannot die inside it.
            EXPECT_GE(self->refCount(), 2u);
            calls += n;
        });
        late(2);
        EXPECT_EQ(calls, 2);
    }
    EXPECT_EQ(deaths, 1);
    // The target is gone, so the body must not be entered: calls stays at 2 and does not become 7.
    late(5);
    EXPECT_EQ(calls, 2);
}

TEST(WeakHandles, ThreadsMakingTheFirstHandleAtOnceShareOneLink) {
    // Two links made at once would leave one unrevoked: a handle to a dead object.
    constexpr int kRounds = 200, kThreads = 6;
    // The race depends on timing, so one round proves little. Each round uses a new object, which
    // has no handle yet.
    for (int round = 0; round < kRounds; ++round) {
        int deaths = 0;
        auto* object = new Probe(&deaths);
        // Sized before the threads start. Each thread writes only its own slot, so the vector
        // needs no lock, and the joins come before it is read.
        std::vector<WeakPtr<Probe>> handles(kThreads);
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                ready.fetch_add(1);
                // Spins until the last thread has arrived, so that they ask for the first handle
                // as close together as possible.
                while (ready.load() < kThreads) {
                }
                handles[t] = makeWeakPtr(object);
            });
        for (auto& thread : threads)
            thread.join();
        for (const auto& h : handles)
            ASSERT_EQ(h.get(), object);
        // Drops the only reference, so each of the six handles must now read null, whichever
        // thread made it.
        object->release();
        ASSERT_EQ(deaths, 1);
        for (const auto& h : handles)
            ASSERT_EQ(h.get(), nullptr) << "round " << round;
    }
}

TEST(RefCounting, AdoptRefTakesTheFirstReferenceAndAutoreleasedHandsItToThePool) {
    int deaths = 0;
    Probe* raw = nullptr;
    {
        RefPtr<Probe> owned = adoptRef(new Probe(&deaths));
        raw = owned.get();
        EXPECT_EQ(raw->refCount(), 1u);
        // The reference moves from `owned` to the pool, so the count is not raised. `owned` ends
        // up empty, the end of the block frees nothing, and the object lives until the drain.
        EXPECT_EQ(autoreleased(std::move(owned)), raw);
        EXPECT_FALSE(owned);
    }
    EXPECT_EQ(deaths, 0);
    EXPECT_TRUE(AutoreleasePool::current().contains(raw));
    AutoreleasePool::current().drain();
    EXPECT_EQ(deaths, 1);
}

TEST(Geometry, RectContainsItsEdgesOnly) {
    // Spans x from 10 to 110 and y from 20 to 70, with the edges counted as inside.
    const Rect r{10, 20, 100, 50};
    EXPECT_TRUE(r.containsPoint({10, 20}));
    EXPECT_TRUE(r.containsPoint({110, 70}));
    EXPECT_FALSE(r.containsPoint({110.01f, 70}));
    EXPECT_FALSE(r.containsPoint({9.99f, 30}));
    // The two rectangles share only the corner (110, 70), and that is enough to intersect. The
    // next one begins at x = 111, one past the edge, and does not.
    EXPECT_TRUE(r.intersects({110, 70, 5, 5}));
    EXPECT_FALSE(r.intersects({111, 20, 5, 5}));
    EXPECT_FLOAT_EQ(r.midX(), 60);
    EXPECT_FLOAT_EQ(r.midY(), 45);
}

TEST(Geometry, TransformsComposeAndInvert) {
    // The product applies from right to left: scaling first, then rotation, then translation.
    // Changing the order of the factors would change the result.
    const Transform t =
        Transform::translation(100, 50) * Transform::rotationDegrees(90) * Transform::scaling(2, 3);
    // Scale (1,1) to (2,3), turn clockwise a quarter (y up): (3,-2), move.
    const Point p = t.apply({1, 1});
    EXPECT_NEAR(p.x, 103, 1e-4);
    EXPECT_NEAR(p.y, 48, 1e-4);
    const Point back = t.inverse().apply(p);
    EXPECT_NEAR(back.x, 1, 1e-4);
    EXPECT_NEAR(back.y, 1, 1e-4);
    EXPECT_TRUE(t.isAffine());
}

TEST(Geometry, VerticalRotationIsPerspectiveAndEdgeOnAtQuarterTurn) {
    const float d = 1000;
    const Transform edge = Transform::verticalRotationDegrees(90, d);
    EXPECT_FALSE(edge.isAffine());
    // At 90 degrees the plane is seen from its edge, so x collapses to 0 for a point that was 50
    // from the axis.
    EXPECT_FLOAT_EQ(edge.apply({50, 30}).x, 0);
    // At 45 degrees the side turned towards the eye (+x) looks taller than the far side.
    const Transform half = Transform::verticalRotationDegrees(45, d);
    const Point nearSide = half.apply({100, 100});
    const Point farSide = half.apply({-100, 100});
    EXPECT_GT(nearSide.y, farSide.y);
    // k is the depth of the point relative to the eye distance, about 0.0707 here. The near side
    // is divided by 1 - k and the far side by 1 + k, so their widths have the ratio 1.0707 /
    // 0.9293, about 1.152.
    const double k = 100 * std::sin(std::numbers::pi / 4) / d;
    EXPECT_NEAR(nearSide.x / -farSide.x, (1 + k) / (1 - k), 1e-4);
    // A full turn is the identity exactly, so end states of flips are clean.
    const Transform full = Transform::verticalRotationDegrees(360, d);
    EXPECT_EQ(full.apply({37, -12}), (Point{37, -12}));
    const Point q = half.inverse().apply(half.apply({30, -40}));
    EXPECT_NEAR(q.x, 30, 1e-3);
    EXPECT_NEAR(q.y, -40, 1e-3);
}

TEST(Geometry, RectBoundsAfterRotation) {
    // A clockwise quarter turn sends (x, y) to (y, -x), so the far corner (10, 20) lands on (20,
    // -10). The result is the upright rectangle around the turned corners.
    const Rect r = Transform::rotationDegrees(90).applyToRect({0, 0, 10, 20});
    EXPECT_NEAR(r.minX(), 0, 1e-5);
    EXPECT_NEAR(r.maxX(), 20, 1e-5);
    EXPECT_NEAR(r.minY(), -10, 1e-5);
    EXPECT_NEAR(r.maxY(), 0, 1e-5);
}

TEST(Utf8, CountsCodePointsAndMalformedBytes) {
    const struct {
        const char* text;
        // Code points, with each byte of a malformed sequence counted as one: the two-byte
        // truncated case gives 2 and the surrogate gives 3.
        std::size_t length;
    } cases[] = {
        {"", 0},
        {"abc", 3},
        {"\xC3\xA9t\xC3\xA9", 3}, // été
        {"\xE2\x82\xAC", 1},      // €
        {"\xF0\x9F\x83\x8F", 1},  // a playing card, 4 bytes
        {"a\xFF"
         "b",
         3},                 // stray byte
        {"\xE2\x82", 2},     // truncated sequence
        {"\xC0\xAF", 2},     // overlong
        {"\xED\xA0\x80", 3}, // surrogate
    };
    for (const auto& c : cases)
        EXPECT_EQ(utf8::length(c.text), c.length) << c.text;
    // The bad byte becomes U+FFFD and decoding resumes at the very next byte, so the valid
    // two-byte character after it is not lost.
    const auto cps = utf8::decode("a\xFF\xC3\xA9");
    ASSERT_EQ(cps.size(), 3u);
    EXPECT_EQ(cps[1], 0xFFFDu);
    EXPECT_EQ(cps[2], 0xE9u);
}

TEST(Utf8, EncodeRoundTrips) {
    // One sample for each encoded length, from one byte to four.
    for (char32_t cp : {U'A', U'\u00e9', U'\u20ac', U'\U0001F0CF'}) {
        const auto back = utf8::decode(utf8::encode(cp));
        ASSERT_EQ(back.size(), 1u);
        EXPECT_EQ(back[0], cp);
    }
    // A surrogate is not a valid code point to encode, so the replacement character U+FFFD comes
    // out, here as its three bytes.
    EXPECT_EQ(utf8::encode(0xD800), "\xEF\xBF\xBD");
}

TEST(Log, SinkReceivesPriorityTagAndFormattedMessage) {
    // Takes the log lines for as long as it lives, so it has to exist before the first message.
    testkit::LogCapture capture;
    logPrint(LogPriority::Debug, "flipnook", "score %d of %s", 42, "you");
    logWrite(LogPriority::Error, "net", "down");
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "D/flipnook: score 42 of you");
    EXPECT_EQ(lines[1], "E/net: down");
}

TEST(Log, StderrLineFormat) {
    // No capture object here, so the lines take the default way to stderr. Capturing must begin
    // before the writes, and reading the text back ends it.
    testing::internal::CaptureStderr();
    logWrite(LogPriority::Info, "engine", "started");
    logWrite(LogPriority::Warn, "engine", "careful");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "I/engine: started\nW/engine: careful\n");
}

} // namespace
