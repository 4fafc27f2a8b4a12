/*
 * Runs actions on nodes of a test stage and checks the node's state at chosen moments: part way,
 * at the end and after a stop. The fixture owns the stage and builds one node with known start
 * values on first use; a test attaches actions, advances the stage's time and reads the node back.
 * Values on the way are compared with a tolerance, end states mostly with exact equality. Later
 * tests turn from motion to lifetime: removal during a call, copies, and which references a call
 * holds.
 */
#include "engine/action/Actions.h"
#include "engine/app/Director.h"
#include "engine/scene/Scene.h"
#include "tests/kit/Stage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace engine;

namespace {

// Snapshot of the node properties that the table of cases compares. Reading them together means a
// case also fails when an action disturbs a property it should leave alone, such as a move that
// changes the rotation.
struct Probe {
    // The field order matters: probe() and the table fill this struct by position. {{200, 150}, 2,
    // 2, 10, 0, 200} is position, both scales, rotation, vertical rotation and opacity.
    Point position;
    float scaleX, scaleY, rotation, vertical;
    int opacity;
};

Probe probe(const Node* n) {
    return {n->getPosition(), n->getScaleX(),           n->getScaleY(),
            n->getRotation(), n->getVerticalRotation(), n->getOpacity()};
}

class Actions : public testing::Test {
protected:
    // Builds the node on the first call and returns the same one afterwards, so a test can call it
    // repeatedly. The start values differ from the end values used in the tests, so an action that
    // did nothing, or that ignored where it started, would show.
    Node* node() {
        if (!node_) {
            node_ = Node::create();
            node_->setPosition(100, 200);
            node_->setOpacity(200);
            node_->setScale(2);
            node_->setRotation(10);
            stage.scene()->addChild(node_);
        }
        return node_;
    }
    testkit::Stage stage;
    // Borrowed: the scene's reference to its child keeps the node alive. Once the node has left
    // the scene, this must be set to null before node() is used again.
    Node* node_ = nullptr;
};

TEST_F(Actions, EachActionReachesItsExactEndStateOnTime) {
    // Each expected value follows from the fixture's start state. MoveBy {-50, 10} from (100, 200)
    // gives (75, 205) at half and (50, 210) at the end. RotateTo 370 from 10 passes 190, so the
    // target is taken literally and not shortened to the nearest equal angle. FadeIn starts from
    // the current 200 and not from 0, so half is about 228. The BezierBy points are offsets from
    // the start: y at half is (200 + 3 * 400 + 3 * 400 - 100) / 8 = 312.5.
    struct Case {
        const char* name;
        // A factory and not a ready action, so that each action is created in its own round of the
        // loop, after the fresh node exists.
        std::function<FiniteTimeAction*()> make;
        Probe half; // state after half the duration (within 1e-3)
        Probe end;  // exact
    } cases[] = {
        // clang-format off
        {"MoveTo",    [] { return MoveTo::create(1, {300, 100}); },  {{200, 150}, 2, 2, 10, 0, 200},       {{300, 100}, 2, 2, 10, 0, 200}},
        {"MoveBy",    [] { return MoveBy::create(1, {-50, 10}); },   {{75, 205}, 2, 2, 10, 0, 200},        {{50, 210}, 2, 2, 10, 0, 200}},
        {"ScaleTo",   [] { return ScaleTo::create(1, 0.5f); },       {{100, 200}, 1.25f, 1.25f, 10, 0, 200}, {{100, 200}, 0.5f, 0.5f, 10, 0, 200}},
        {"ScaleToXY", [] { return ScaleTo::create(1, 1, 3); },       {{100, 200}, 1.5f, 2.5f, 10, 0, 200}, {{100, 200}, 1, 3, 10, 0, 200}},
        {"RotateTo",  [] { return RotateTo::create(1, 370); },       {{100, 200}, 2, 2, 190, 0, 200},      {{100, 200}, 2, 2, 370, 0, 200}},
        {"RotateBy",  [] { return RotateBy::create(1, -30); },       {{100, 200}, 2, 2, -5, 0, 200},       {{100, 200}, 2, 2, -20, 0, 200}},
        {"FadeTo",    [] { return FadeTo::create(1, 100); },         {{100, 200}, 2, 2, 10, 0, 150},       {{100, 200}, 2, 2, 10, 0, 100}},
        {"FadeIn",    [] { return FadeIn(1); },                      {{100, 200}, 2, 2, 10, 0, 228},       {{100, 200}, 2, 2, 10, 0, 255}},
        {"FadeOut",   [] { return FadeOut(1); },                     {{100, 200}, 2, 2, 10, 0, 100},       {{100, 200}, 2, 2, 10, 0, 0}},
        {"Orbit",     [] { return OrbitCamera::create(1, 1, 0, 270, 90, 0, 0); }, {{100, 200}, 2, 2, 10, 315, 200}, {{100, 200}, 2, 2, 10, 360, 200}},
        // Control points (100,400) and (300,400): halfway is (200, 350).
        {"BezierTo",  [] { return BezierTo::create(1, {{100, 400}, {300, 400}, {300, 200}}); }, {{200, 350}, 2, 2, 10, 0, 200}, {{300, 200}, 2, 2, 10, 0, 200}},
        {"BezierBy",  [] { return BezierBy::create(1, {{0, 200}, {200, 200}, {200, -300}}); }, {{200, 312.5f}, 2, 2, 10, 0, 200}, {{300, -100}, 2, 2, 10, 0, 200}},
        // clang-format on
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the pointer makes node() build a new node; otherwise it would hand back the one
        // just removed, with the previous case's end state.
        node_ = nullptr;
        stage.scene()->removeAllChildren();
        Node* n = node();
        // The extra reference keeps the action alive after the node has finished with it, so that
        // its target can still be read at the end of the case.
        RefPtr<Action> a = retainRef(n->runAction(c.make()));
        stage.advance(0.5);
        const Probe h = probe(n);
        EXPECT_NEAR(h.position.x, c.half.position.x, 1e-3);
        EXPECT_NEAR(h.position.y, c.half.position.y, 1e-3);
        EXPECT_NEAR(h.scaleX, c.half.scaleX, 1e-3);
        EXPECT_NEAR(h.scaleY, c.half.scaleY, 1e-3);
        EXPECT_NEAR(h.rotation, c.half.rotation, 1e-3);
        EXPECT_NEAR(h.vertical, c.half.vertical, 1e-3);
        // Opacity is an integer, so half values may round either way: FadeIn passes 227.5.
        EXPECT_NEAR(h.opacity, c.half.opacity, 1);
        // 0.99 of the 1 second has now passed, so the action must still be counted as running. The
        // last 0.01 has to finish it.
        stage.advance(0.49);
        EXPECT_EQ(n->getNumberOfRunningActions(), 1u);
        stage.advance(0.01);
        const Probe e = probe(n);
        // Exact comparison on purpose: an action has to land on its end value, and not on a sum of
        // frame steps that carries rounding errors.
        EXPECT_EQ(e.position, c.end.position);
        EXPECT_EQ(e.scaleX, c.end.scaleX);
        EXPECT_EQ(e.scaleY, c.end.scaleY);
        EXPECT_EQ(e.rotation, c.end.rotation);
        EXPECT_EQ(e.vertical, c.end.vertical);
        EXPECT_EQ(e.opacity, c.end.opacity);
        EXPECT_EQ(n->getNumberOfRunningActions(), 0u);
        // A finished action must let go of its target, or a holder of the action would see a
        // pointer to a node that may be gone.
        EXPECT_EQ(a->getTarget(), nullptr);
    }
}

TEST_F(Actions, DelayThenCallFiresAtHalfASecondAndNotBefore) {
    int calls = 0;
    node()->runAction(Sequence::create({Delay::create(0.5f), Call::create([&] { ++calls; })}));
    stage.advance(0.49);
    EXPECT_EQ(calls, 0);
    stage.advance(0.01);
    EXPECT_EQ(calls, 1);
    // Another second shows that the call fires once and is not repeated while the node lives on.
    stage.advance(1);
    EXPECT_EQ(calls, 1);
}

TEST_F(Actions, SequenceRunsInOrderEvenWithinOneLongFrame) {
    std::vector<std::string> log;
    Node* n = node();
    n->runAction(Sequence::create({
        Call::create([&] { log.push_back("start"); }),
        MoveTo::create(0.2f, {0, 0}),
        Call::create([&, n] { log.push_back("moved " + std::to_string(int(n->getPosition().x))); }),
        Delay::create(0.3f),
        Call::create([&] { log.push_back("end"); }),
    }));
    // One frame of 2 seconds covers the whole sequence of 0.2 + 0.3 seconds. The leftover time has
    // to be passed from part to part, and "moved 0" proves that the move had reached its end state
    // before the next call ran.
    stage.stepFrames(1, 2.0f);
    EXPECT_EQ(log, (std::vector<std::string>{"start", "moved 0", "end"}));
}

TEST_F(Actions, SpawnLastsAsLongAsTheLongest) {
    Node* n = node();
    int calls = 0;
    n->runAction(Spawn::create(
        {MoveBy::create(0.5f, {100, 0}), RotateBy::create(1, 90), Call::create([&] { ++calls; })}));
    // At 0.5 the move is complete (100 + 100 = 200), the turn is half done (10 + 45 = 55) and the
    // instant call has fired. The spawn still counts as one running action because the turn needs
    // the full second.
    stage.advance(0.5);
    EXPECT_EQ(n->getPosition(), (Point{200, 200}));
    EXPECT_NEAR(n->getRotation(), 55, 1e-3);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(n->getNumberOfRunningActions(), 1u);
    stage.advance(0.5);
    EXPECT_EQ(n->getRotation(), 100);
    EXPECT_EQ(n->getNumberOfRunningActions(), 0u);
    // Parts that ended early must not be run again while the spawn waits for its longest part.
    EXPECT_EQ(calls, 1);
}

TEST_F(Actions, EaseCurvesBendProgressButKeepTheEnds) {
    Node* a = Node::create();
    Node* b = Node::create();
    stage.scene()->addChild(a);
    stage.scene()->addChild(b);
    // Easing changes the progress handed to the inner move, and the rate 2 is the exponent, or its
    // inverse for EaseOut. At the end progress is 1, which stays 1 under either power, so both
    // nodes must reach 100 exactly.
    a->runAction(EaseIn::create(MoveTo::create(1, {100, 0}), 2));
    b->runAction(EaseOut::create(MoveTo::create(1, {100, 0}), 2));
    stage.advance(0.5);
    EXPECT_NEAR(a->getPosition().x, 25, 1e-3);       // 0.5^2
    EXPECT_NEAR(b->getPosition().x, 70.7107f, 1e-3); // 0.5^(1/2)
    stage.advance(0.5);
    EXPECT_EQ(a->getPosition().x, 100);
    EXPECT_EQ(b->getPosition().x, 100);
}

TEST_F(Actions, TargetedActionDrivesAnotherNode) {
    Node* other = Node::create();
    stage.scene()->addChild(other);
    // The sequence runs on the fixture's node but the move inside it must change only `other`.
    // Delay and move take 0.25 seconds each, so both are over at 0.5 and the fixture's node has
    // not moved.
    node()->runAction(Sequence::create(
        {Delay::create(0.25f), TargetedAction::create(other, MoveTo::create(0.25f, {9, 9}))}));
    stage.advance(0.5);
    EXPECT_EQ(other->getPosition(), (Point{9, 9}));
    EXPECT_EQ(node()->getPosition(), (Point{100, 200}));
}

TEST_F(Actions, TremblingRepeatEndsWhereItStarted) {
    Node* n = node();
    const float angle = 17, t = 0.04f;
    // One round lasts 4t and turns by 17 - 34 + 17 = 0 degrees, so five rounds take 20t, or 0.8
    // seconds. The three advances below add up to that: 8t + t + 11t.
    n->runAction(
        Repeat::create(Sequence::create({RotateBy::create(t, angle), RotateBy::create(2 * t, -2 * angle),
                                         RotateBy::create(t, angle)}),
                       5));
    stage.advance(8 * t);
    EXPECT_NEAR(n->getRotation(), 10, 1e-3); // two rounds of 4t done, back at the start
    // 9t is the end of the first turn in the third round, so the node stands at 10 + 17 = 27
    // degrees.
    stage.advance(t);
    EXPECT_NEAR(n->getRotation(), 10 + angle, 1e-3);
    stage.advance(11 * t);
    EXPECT_EQ(n->getRotation(), 10);
    EXPECT_EQ(n->getNumberOfRunningActions(), 0u);
}

TEST_F(Actions, RepeatCountsInstantActionsToo) {
    int calls = 0;
    // The repeated action has no duration, so rounds cannot be counted by elapsed time. Three
    // calls must still happen, and within two frames.
    node()->runAction(Repeat::create(Call::create([&] { ++calls; }), 3));
    stage.stepFrames(2);
    EXPECT_EQ(calls, 3);
}

TEST_F(Actions, RepeatForeverKeepsGoingWithoutDrift) {
    Node* n = node();
    n->runAction(RepeatForever::create(RotateBy::create(0.5f, 45)));
    // 45 degrees per half second make 900 degrees in 10 seconds, over 20 rounds. Time lost or
    // gained where one round meets the next would add up and exceed the tolerance.
    stage.advance(10);
    EXPECT_NEAR(n->getRotation(), 10 + 900, 0.05);
    EXPECT_EQ(n->getNumberOfRunningActions(), 1u);
    n->stopAllActions();
    stage.advance(1);
    EXPECT_NEAR(n->getRotation(), 910, 0.05);
}

TEST_F(Actions, CardFlipChangesFaceAtTheMiddleAndEndsFaceOn) {
    Node* card = node();
    card->setContentSize({200, 300});
    card->setAnchorPoint({0.5f, 0.5f});
    card->setScale(1);
    card->setRotation(0);
    bool faceUp = false;
    // The card turns from 0 to 90 degrees, swaps its face, then goes on from 270 to 360. It is
    // edge-on at both 90 and 270, so the jump cannot be seen, and the new face ends upright and
    // not mirrored.
    card->runAction(Sequence::create({OrbitCamera::create(0.125f, 1, 0, 0, 90, 0, 0),
                                      Call::create([&] { faceUp = !faceUp; }),
                                      OrbitCamera::create(0.125f, 1, 0, 270, 90, 0, 0)}));
    // 7/60 of a second is about 93% of the first half, an angle of 84 degrees. The card then looks
    // about 200 * cos(84) = 21 wide, still before the face changes.
    stage.advance(7.0 / 60);
    EXPECT_FALSE(faceUp);
    EXPECT_LT(card->getBoundingBox().size.width, 30);
    stage.advance(0.125 - 7.0 / 60);
    EXPECT_TRUE(faceUp);
    EXPECT_EQ(card->getVerticalRotation(), 270); // the second half has begun, edge-on
    EXPECT_NEAR(card->getBoundingBox().size.width, 0, 1e-3);
    stage.advance(0.125);
    EXPECT_EQ(card->getVerticalRotation(), 360);
    // With the anchor in the middle, the box starts at (100 - 100, 200 - 150) = (0, 50) and has
    // its full size again.
    EXPECT_EQ(card->getBoundingBox(), (Rect{0, 50, 200, 300}));
}

TEST_F(Actions, PausedDirectorRunsNoAction) {
    Node* n = node();
    n->runAction(MoveBy::create(1, {100, 0}));
    stage.advance(0.5);
    Director::instance()->pause();
    // These two seconds must not be charged to the action. It stays at 150 and needs its remaining
    // half second after the resume.
    stage.advance(2);
    EXPECT_NEAR(n->getPosition().x, 150, 1e-3);
    Director::instance()->resume();
    stage.advance(0.5);
    EXPECT_EQ(n->getPosition().x, 200);
}

TEST_F(Actions, ACallMayRemoveItsOwnNodeWithCleanup) {
    int after = 0;
    Node* n = node();
    // The call removes the node while that node's own sequence is being stepped. The sequence must
    // survive until the call returns, and then neither the second delay nor the second call may
    // run.
    n->runAction(Sequence::create({Delay::create(0.1f), Call::create([n] { n->removeFromParent(true); }),
                                   Delay::create(0.1f), Call::create([&] { ++after; })}));
    // A second action on the same node checks that the removal ends its other actions too.
    n->runAction(RepeatForever::create(RotateBy::create(1, 10)));
    stage.advance(0.5); // the node is gone; nothing of it runs or dangles
    EXPECT_EQ(after, 0);
    EXPECT_EQ(stage.scene()->getChildrenCount(), 0u);
}

TEST_F(Actions, StopByTagAndLookup) {
    Node* n = node();
    Action* move = MoveBy::create(1, {100, 0});
    move->setTag(5);
    n->runAction(move);
    n->runAction(RotateBy::create(1, 90));
    EXPECT_EQ(n->getActionByTag(5), move);
    EXPECT_EQ(n->getActionByTag(6), nullptr);
    // Stopped before any time has passed, so x stays at 100, while the untagged turn runs to 10 +
    // 90 = 100 degrees.
    n->stopActionByTag(5);
    EXPECT_EQ(n->getNumberOfRunningActions(), 1u);
    stage.advance(1);
    EXPECT_EQ(n->getPosition().x, 100);
    EXPECT_EQ(n->getRotation(), 100);
}

TEST_F(Actions, ABusyActionRunsAsACopyOnASecondNode) {
    Node* a = node();
    Node* b = Node::create();
    stage.scene()->addChild(b);
    Action* move = MoveBy::create(1, {10, 0});
    // runAction returns the action that really runs. Here that is the one passed in; on the second
    // node it is a copy, because the first already has a target. A caller that wants to stop or
    // inspect the action must use the returned pointer.
    EXPECT_EQ(a->runAction(move), move);
    Action* second = b->runAction(move);
    EXPECT_NE(second, move);
    EXPECT_EQ(second->getTarget(), b);
    stage.advance(1);
    EXPECT_EQ(a->getPosition().x, 110);
    EXPECT_EQ(b->getPosition().x, 10);
}

TEST_F(Actions, ActionsOfANodeOutsideTheSceneWaitForIt) {
    // No parent holds this node yet, so the test needs its own reference to keep it alive through
    // the frames before it is added.
    RefPtr<Node> n = retainRef(Node::create());
    n->runAction(MoveTo::create(0.5f, {50, 50}));
    stage.advance(1);
    EXPECT_EQ(n->getPosition(), (Point{0, 0}));
    stage.scene()->addChild(n.get());
    // The second spent outside the scene did not count: after joining, the move still takes its
    // whole 0.5 seconds.
    stage.advance(0.5);
    EXPECT_EQ(n->getPosition(), (Point{50, 50}));
}

TEST_F(Actions, CallOnAnotherNodeKeepsItAlive) {
    Node* other = Node::create();
    bool ran = false;
    bool alive = false;
    // `other` has no parent, and the lambda captures only a raw pointer. The node passed as the
    // first argument of Call::create is what the action retains, and that makes the capture usable
    // half a second later.
    node()->runAction(Sequence::create({Delay::create(0.5f), Call::create(other, [&, other] {
                                            ran = true;
                                            alive = other->refCount() > 0;
                                        })}));
    stage.advance(0.5); // the pool drained long ago; the call still holds `other`
    EXPECT_TRUE(ran);
    EXPECT_TRUE(alive);
}

TEST_F(Actions, MemberCallOnAnotherNodeKeepsItAliveButNotItsOwnTarget) {
    struct Flipper : Node {
        int flips = 0;
        void flip() { ++flips; }
    };
    auto* other = makeAutoreleased(new Flipper(), [](Flipper* f) { return f->init(); });
    RefPtr<Flipper> watch = retainRef(other);
    node()->runAction(Sequence::create({Delay::create(0.5f), Call::create(other, &Flipper::flip)}));
    // One frame drains the pool's reference, leaving just the lasting ones to count.
    stage.stepFrames(1);
    EXPECT_EQ(other->refCount(), 2u); // the watch and the call
    stage.advance(0.5);
    EXPECT_EQ(other->flips, 1);
    // The count is read one frame later, when the finished sequence and the call inside it have
    // been freed.
    stage.stepFrames(1);
    EXPECT_EQ(other->refCount(), 1u); // the finished action let go

    auto* self = makeAutoreleased(new Flipper(), [](Flipper* f) { return f->init(); });
    stage.scene()->addChild(self);
    // The long delay keeps the sequence alive while the count is read. Had the call retained its
    // own target, node and action would hold each other and the count would be 2.
    self->runAction(Sequence::create({Call::create(self, &Flipper::flip), Delay::create(10)}));
    stage.stepFrames(2);
    EXPECT_EQ(self->flips, 1);
    EXPECT_EQ(self->refCount(), 1u); // only its parent: no cycle through its own action
}

TEST_F(Actions, ClonesAndReversesAreIndependent) {
    Node* n = node();
    auto* seq = Sequence::create({MoveBy::create(0.5f, {10, 0}), RotateBy::create(0.5f, 10)});
    auto* copy = seq->clone();
    EXPECT_FLOAT_EQ(copy->getDuration(), 1);
    // The clone moves by 10 and turns by 10, then the two reversed actions undo both, for 2
    // seconds in all. The sequence it was cloned from is never run.
    n->runAction(Sequence::create(
        {copy, MoveBy::create(0.5f, {10, 0})->reverse(), RotateBy::create(0.5f, 10)->reverse()}));
    stage.advance(2);
    EXPECT_EQ(n->getPosition(), (Point{100, 200}));
    EXPECT_EQ(n->getRotation(), 10);
}

} // namespace
