/*
 * Checks how the touch dispatcher chooses, follows and drops listeners, by driving a test stage
 * and comparing a journal of what was heard. The fixture's pad helper puts a node in the scene and
 * hooks up a listener whose handlers append to the shared journal, so the order of entries is the
 * order of delivery. Tests then send touches through the stage and compare the whole journal,
 * which also catches calls that should not have come. The later tests write their own handlers,
 * which add or remove nodes and listeners while a touch is being delivered.
 */
#include "engine/input/Touch.h"
#include "engine/app/Director.h"
#include "engine/scene/Scene.h"
#include "tests/kit/Stage.h"

#include <gtest/gtest.h>

using namespace engine;

namespace {

// A full-window node with one listener that journals what it hears.
struct Pad {
    // Plain pointers that own nothing: they are usable only while the scene, the dispatcher or a
    // RefPtr keeps the objects.
    Node* node;
    TouchListener* listener;
};

class Touches : public testing::Test {
protected:
    // Without a parent the node goes straight under the scene. Among siblings of equal z the one
    // added later is in front, so the order of pad calls matters in these tests. A pad made with
    // claim false still journals the began, then hears no more of that touch.
    Pad pad(const std::string& name, Node* parent = nullptr, int z = 0, bool swallow = true,
            bool claim = true) {
        Node* n = Node::create();
        n->setName(name);
        (parent ? parent : stage.scene())->addChild(n, z);
        auto* l = TouchListener::create();
        l->setSwallowTouches(swallow);
        // name and claim are captured by value, since pad has returned long before a touch
        // arrives. Coordinates are cut to whole numbers to keep the expected text simple.
        l->onBegan = [this, name, claim](const Touch& t) {
            journal.push_back(name + " began " + std::to_string(int(t.location.x)));
            return claim;
        };
        l->onMoved = [this, name](const Touch& t) {
            journal.push_back(name + " moved " + std::to_string(int(t.location.x)) + " from " +
                              std::to_string(int(t.previousLocation.x)));
        };
        l->onEnded = [this, name](const Touch& t) {
            journal.push_back(name + " ended " + std::to_string(int(t.location.x)) + " start " +
                              std::to_string(int(t.startLocation.x)));
        };
        l->onCancelled = [this, name](const Touch&) { journal.push_back(name + " cancelled"); };
        dispatcher().addListener(l, n);
        return {n, l};
    }
    TouchDispatcher& dispatcher() { return Director::instance()->touchDispatcher(); }
    using J = std::vector<std::string>;
    testkit::Stage stage;
    J journal;
};

TEST_F(Touches, FrontMostSwallowerHidesTheTouchFromNodesBehind) {
    pad("back");
    pad("front");
    stage.tap(5, 5);
    EXPECT_EQ(journal, (J{"front began 5", "front ended 5 start 5"}));
}

TEST_F(Touches, PriorityFollowsZOrderAndTheTree) {
    Pad parent = pad("parent", nullptr, 1);
    pad("under", parent.node, -1); // drawn before its parent: behind it
    pad("child", parent.node, 0);  // drawn after: in front
    pad("low", nullptr, 0);        // a sibling of parent drawn before it
    // Names run from front to back: child, parent, under, low. Each round taps, expects the first
    // entry to come from the named pad, then silences that pad so the next one leads.
    for (auto* n : {"child", "parent", "under", "low"}) {
        journal.clear();
        stage.tap(1, 1);
        ASSERT_FALSE(journal.empty());
        EXPECT_EQ(journal[0], std::string(n) + " began 1");
        // Take the winner away to find the next in line.
        Node* winner = nullptr;
        // Searches the whole tree by name; the comparison is by text, as getName is compared with
        // a C string.
        std::function<void(Node*)> findNamed = [&](Node* x) {
            if (x->getName() == n) winner = x;
            for (Node* c : x->getChildren())
                findNamed(c);
        };
        findNamed(stage.scene());
        ASSERT_NE(winner, nullptr);
        // Only the listeners go. The node stays in the tree, so the order of the remaining pads
        // does not shift.
        dispatcher().removeListenersFor(winner);
    }
}

TEST_F(Touches, NonSwallowingClaimersShareATouchAndRefusersGetNothingMore) {
    pad("back");
    pad("middle", nullptr, 0, false, false); // looks, does not claim
    pad("front", nullptr, 0, false, true);
    stage.touchBegan(10, 0);
    stage.touchMoved(20, 0);
    stage.touchEnded(30, 0);
    // All three hear the began, front to back, because none swallows before the last one. middle
    // refused, so moves and the end skip it. The move reports 10 as its previous place, while the
    // end still reports the start, 10.
    EXPECT_EQ(journal, (J{"front began 10", "middle began 10", "back began 10", "front moved 20 from 10",
                          "back moved 20 from 10", "front ended 30 start 10", "back ended 30 start 10"}));
}

TEST_F(Touches, CancelAndSeparateTouchIds) {
    pad("a");
    // The last argument is the touch id. Two touches are followed at once, and cancelling id 1
    // leaves id 2 to end normally; the later end for id 1 finds no touch and is ignored.
    stage.touchBegan(1, 0, 1);
    stage.touchBegan(2, 0, 2);
    stage.touchCancelled(1, 0, 1);
    stage.touchEnded(2, 0, 2);
    stage.touchEnded(3, 0, 1); // already over
    EXPECT_EQ(journal, (J{"a began 1", "a began 2", "a cancelled", "a ended 2 start 2"}));
    journal.clear();
    stage.touchBegan(4, 0, 3);
    stage.touchBegan(5, 0, 3); // a lost end: the old touch is cancelled first
    stage.touchEnded(6, 0, 3);
    EXPECT_EQ(journal, (J{"a began 4", "a cancelled", "a began 5", "a ended 6 start 5"}));
}

TEST_F(Touches, HiddenOrDetachedNodesGetNoTouches) {
    // holder refuses the touch, so its lone began shows that it was asked and that the hidden
    // inner pad in front was not.
    Pad holder = pad("holder", nullptr, 0, true, false);
    Pad inner = pad("inner", holder.node);
    inner.node->setVisible(false);
    stage.tap(0, 0);
    EXPECT_EQ(journal, (J{"holder began 0"}));
    inner.node->setVisible(true);
    holder.node->setVisible(false); // an invisible ancestor hides the subtree
    journal.clear();
    stage.tap(0, 0);
    EXPECT_TRUE(journal.empty());
    holder.node->setVisible(true);
    // The reference keeps holder, and inner below it, alive while they are out of the scene.
    RefPtr<Node> keep = retainRef(holder.node);
    holder.node->removeFromParent(false); // not running: no touches, listeners kept
    stage.tap(0, 0);
    EXPECT_TRUE(journal.empty());
    EXPECT_EQ(dispatcher().listenerCountFor(inner.node), 1u);
    stage.scene()->addChild(holder.node);
    stage.tap(0, 0);
    // inner is visible again and in front of holder. It claims and swallows, so holder is not even
    // asked.
    EXPECT_EQ(journal, (J{"inner began 0", "inner ended 0 start 0"}));
}

TEST_F(Touches, AClaimedTouchIsFollowedEvenWhenItsNodeHides) {
    Pad a = pad("a");
    stage.touchBegan(1, 0);
    // Visibility counts when a touch begins; once claimed, the touch goes on to its listener.
    a.node->setVisible(false);
    stage.touchMoved(2, 0);
    stage.touchEnded(3, 0);
    EXPECT_EQ(journal, (J{"a began 1", "a moved 2 from 1", "a ended 3 start 1"}));
}

TEST_F(Touches, DisabledListenerIsSkipped) {
    pad("back");
    Pad front = pad("front");
    // A disabled listener must not swallow either, or back would hear nothing.
    front.listener->setEnabled(false);
    stage.tap(0, 0);
    EXPECT_EQ(journal, (J{"back began 0", "back ended 0 start 0"}));
}

TEST_F(Touches, ListenerGoesAwayWithItsNodeEvenMidTouch) {
    Pad a = pad("a");
    stage.touchBegan(0, 0);
    // Removal with cleanup drops the listener without a cancelled call: the journal ends at the
    // began.
    a.node->removeFromParent(true);
    stage.touchMoved(5, 0);
    stage.touchEnded(5, 0);
    EXPECT_EQ(journal, (J{"a began 0"}));
    EXPECT_EQ(dispatcher().listenerCount(), 0u);
}

TEST_F(Touches, AListenerAddedDuringDispatchWaitsForTheNextTouch) {
    Node* n = Node::create();
    stage.scene()->addChild(n);
    int lateCalls = 0;
    auto* first = TouchListener::create();
    // Each began adds one more late listener. The second touch reaches the one from the first
    // touch and adds another, which waits in turn, so lateCalls is 1 and not 2.
    first->onBegan = [&](const Touch&) {
        auto* late = TouchListener::create();
        late->onBegan = [&](const Touch&) {
            ++lateCalls;
            return false;
        };
        Node* front = Node::create();
        stage.scene()->addChild(front); // in front of n
        dispatcher().addListener(late, front);
        return false;
    };
    dispatcher().addListener(first, n);
    stage.touchBegan(0, 0);
    EXPECT_EQ(lateCalls, 0);
    stage.touchEnded(0, 0);
    stage.touchBegan(0, 0);
    EXPECT_EQ(lateCalls, 1);
}

TEST_F(Touches, AClaimIsSwallowedEvenWhenTheClaimerRemovesItself) {
    pad("back");
    Node* front = Node::create();
    stage.scene()->addChild(front);
    auto* l = TouchListener::create();
    l->setSwallowTouches(true);
    l->onBegan = [front](const Touch&) {
        // The handler takes its own node out before it answers. The true it returns must still
        // count, so back hears neither the began nor the end.
        front->removeFromParent(true);
        return true;
    };
    dispatcher().addListener(l, front);
    stage.tap(0, 0);
    EXPECT_TRUE(journal.empty());
}

TEST_F(Touches, AHandlerMayRemoveTheListenersStillToBeOfferedTheTouch) {
    // The front pad shares the touch and, while it is delivered, takes the pad behind it
    // out of the scene: that one is not offered the touch, and nothing of it is touched
    // once it has died.
    Pad back = pad("back", nullptr, 0, false);
    Node* front = Node::create();
    stage.scene()->addChild(front, 1);
    auto* l = TouchListener::create();
    // front must not swallow: otherwise back would be left out for that reason, and the test would
    // not show the effect of the removal.
    l->setSwallowTouches(false);
    l->onBegan = [this, back](const Touch&) {
        journal.push_back("front began");
        back.node->removeFromParent(true);
        return true;
    };
    l->onEnded = [this, front](const Touch&) {
        journal.push_back("front ended");
        // The listener is dropped from inside its own handler. back's went with its node, so the
        // count ends at 0.
        dispatcher().removeListenersFor(front);
    };
    dispatcher().addListener(l, front);
    stage.stepFrames(1); // the pool lets go: the tree and the dispatcher hold them
    stage.tap(0, 0);
    EXPECT_EQ(journal, (J{"front began", "front ended"}));
    EXPECT_EQ(dispatcher().listenerCount(), 0u);
}

TEST_F(Touches, AHandlerMayRemoveItsOwnNode) {
    Node* n = Node::create();
    stage.scene()->addChild(n);
    stage.stepFrames(1); // only the scene holds it now
    auto* l = TouchListener::create();
    l->onBegan = [](const Touch&) { return true; };
    l->onEnded = [n, this](const Touch&) {
        // The child count is read after the removal on purpose, to touch the node's memory. The
        // second tap finds no listener, hence a single entry.
        n->removeFromParent(true);
        journal.push_back("removed " + std::to_string(n->getChildrenCount())); // n lives on until we return
    };
    dispatcher().addListener(l, n);
    stage.tap(0, 0);
    stage.tap(0, 0);
    EXPECT_EQ(journal, (J{"removed 0"}));
}

} // namespace
