/*
 * Exercises the scene tree: child order, ownership, enter and exit, cleanup, coordinates, colour,
 * visibility and drawing. Each test builds a small tree on its own stage and reads the state back,
 * and the lifetime tests use nodes that write each step of their life to a journal. New nodes are
 * also held by an autorelease pool until a frame is stepped, so a test that expects a node to die
 * on removal must step one first. A test that goes on using a removed node retains it before the
 * removal and releases it later.
 */
#include "engine/action/Actions.h"
#include "engine/app/Director.h"
#include "engine/input/Touch.h"
#include "engine/render/headless/HeadlessRenderer.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Scene.h"
#include "tests/kit/Stage.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace engine;

namespace {

// Records enter/exit/cleanup calls into a shared journal.
class Tracer : public Node {
public:
    // Makes a tracer the pool holds until the next frame. The journal is only pointed to and the
    // destructor writes to it too, so it must outlive the node.
    static Tracer* make(std::string name, std::vector<std::string>* journal) {
        auto* t = makeAutoreleased(new Tracer(), [](Tracer* n) { return n->init(); });
        t->setName(std::move(name));
        t->journal_ = journal;
        return t;
    }
    void onEnter() override {
        // Written before the base call, which passes the event on to the children; that is why a
        // parent's line comes before its child's.
        journal_->push_back("enter " + getName());
        Node::onEnter();
    }
    void onExit() override {
        journal_->push_back("exit " + getName());
        Node::onExit();
    }
    void cleanup() override {
        journal_->push_back("cleanup " + getName());
        Node::cleanup();
    }
    ~Tracer() override {
        // The journal is set only after construction and init, so a node destroyed before that has
        // none to write to.
        if (journal_) journal_->push_back("destroy " + getName());
    }
    // Public so that a test building a derived tracer can set it directly.
    std::vector<std::string>* journal_ = nullptr;
};

// Lists the tags in the order getChildren gives, which is the order under test.
std::vector<int> tagsOf(const Node* n) {
    std::vector<int> tags;
    for (const Node* c : n->getChildren())
        tags.push_back(c->getTag());
    return tags;
}

TEST(NodeTree, ZOrderSortsWithInsertionOrderBreakingTies) {
    testkit::Stage stage;
    Node* root = Node::create();
    // The arguments after the child are its z-order and its tag; the tag here is simply the order
    // of adding.
    root->addChild(Node::create(), 0, 1);
    root->addChild(Node::create(), -1, 2);
    root->addChild(Node::create(), 0, 3);
    root->addChild(Node::create(), 5, 4);
    root->addChild(Node::create(), -1, 5);
    // By z-order: -1 holds 2 and 5, 0 holds 1 and 3, and 5 holds 4. Within a group the one added
    // first comes first.
    EXPECT_EQ(tagsOf(root), (std::vector<int>{2, 5, 1, 3, 4}));
    // Reordering counts as arriving last among equals.
    root->reorderChild(root->getChildByTag(1), 0);
    EXPECT_EQ(tagsOf(root), (std::vector<int>{2, 5, 3, 1, 4}));
    // Changing the z-order on the child itself must re-sort the parent's list too: -2 is now the
    // lowest, so 4 moves from last to first.
    root->getChildByTag(4)->setLocalZOrder(-2);
    EXPECT_EQ(tagsOf(root), (std::vector<int>{4, 2, 5, 3, 1}));
}

TEST(NodeTree, LookupAndRemovalByTag) {
    testkit::Stage stage;
    Node* root = Node::create();
    Node* a = Node::create();
    root->addChild(a, 0, 7);
    root->addChild(Node::create(), 0, 8);
    EXPECT_EQ(root->getChildByTag(7), a);
    EXPECT_EQ(a->getParent(), root);
    EXPECT_EQ(root->getChildByTag(99), nullptr);
    root->removeChildByTag(7);
    EXPECT_EQ(root->getChildByTag(7), nullptr);
    EXPECT_EQ(root->getChildrenCount(), 1u);
    root->removeChildByTag(99); // absent: nothing happens
    EXPECT_EQ(root->getChildrenCount(), 1u);
}

TEST(NodeTree, RefusesSecondParentAndCycles) {
    testkit::Stage stage;
    // Set up before the refused calls, so that their messages can be counted.
    testkit::LogCapture log;
    Node* a = Node::create();
    Node* b = Node::create();
    Node* c = Node::create();
    a->addChild(b);
    b->addChild(c);
    c->addChild(a);              // a cycle
    a->addChild(a);              // itself
    Node::create()->addChild(b); // b already has a parent
    // Each refused call must leave the tree as it was: "a" stays the root, "b" stays under "a" and
    // "c" stays empty.
    EXPECT_EQ(a->getParent(), nullptr);
    EXPECT_EQ(b->getParent(), a);
    EXPECT_EQ(c->getChildrenCount(), 0u);
    // One message for each of the three refusals.
    EXPECT_EQ(log.lines().size(), 3u);
}

TEST(NodeTree, ParentKeepsChildAliveAndRemovalReleasesIt) {
    testkit::Stage stage;
    std::vector<std::string> journal;
    Node* root = stage.scene();
    root->addChild(Tracer::make("a", &journal));
    stage.stepFrames(1); // the pool drains: only the parent holds the child
    EXPECT_EQ(journal, (std::vector<std::string>{"enter a"}));
    root->getChildren()[0]->removeFromParent();
    // Removal does everything before it returns: exit, cleanup, then destruction, as the parent
    // held the last reference. No further frame is needed.
    EXPECT_EQ(journal, (std::vector<std::string>{"enter a", "exit a", "cleanup a", "destroy a"}));
}

TEST(NodeTree, AChildLeavingMayTakeItsSiblingsAlongAndNoneIsTouchedAfterItDies) {
    // Exit handlers that remove siblings, during a parent's exit and during removeAllChildren:
    // the walks hold their own references, so each removed sibling dies only once they are past it.
    struct Leaver : Tracer {
        // The sibling to remove on exit, or null for none. It is a bare pointer that holds no
        // reference.
        Node* takes = nullptr;
        void onExit() override {
            Tracer::onExit();
            // The parent check skips a sibling that is already out. Reading it needs that sibling
            // to be still alive, which rests on the references the walk holds.
            if (takes && takes->getParent()) takes->removeFromParent(true);
        }
    };
    // The two ways out walk the children in different calls, so each gets a fresh stage and tree.
    for (bool viaParentExit : {true, false}) {
        testkit::Stage stage;
        std::vector<std::string> journal;
        Node* parent = Node::create();
        stage.scene()->addChild(parent);
        // Tracer::make would build a plain Tracer, so its steps are repeated here for the derived
        // type.
        auto make = [&](const char* name) {
            auto* n = makeAutoreleased(new Leaver(), [](Leaver* l) { return l->init(); });
            n->setName(name);
            n->journal_ = &journal;
            parent->addChild(n);
            return n;
        };
        Leaver* a = make("a");
        Leaver* b = make("b");
        Leaver* c = make("c");
        // "a" goes first and takes out "b" while the walk still has "b" ahead of it; "c" then
        // points back at "a".
        a->takes = b;        // a later sibling
        c->takes = a;        // an earlier one, already gone
        stage.stepFrames(1); // only the tree holds them
        journal.clear();
        if (viaParentExit)
            parent->removeFromParent(true);
        else
            parent->removeAllChildren(true);
        for (const char* name : {"a", "b", "c"}) {
            const std::string destroy = std::string("destroy ") + name;
            // Exactly one: none would mean a node was kept alive, and two that it was destroyed
            // twice.
            EXPECT_EQ(std::count(journal.begin(), journal.end(), destroy), 1) << destroy;
        }
        // On the other path the parent was held only by the scene and is gone by now, so it must
        // not be touched.
        if (!viaParentExit) {
            EXPECT_EQ(parent->getChildrenCount(), 0u);
        }
    }
}

TEST(NodeTree, EnterExitAndCleanupReachTheWholeSubtree) {
    testkit::Stage stage;
    std::vector<std::string> journal;
    Tracer* parent = Tracer::make("p", &journal);
    parent->addChild(Tracer::make("c", &journal));
    EXPECT_FALSE(parent->isRunning());
    stage.scene()->addChild(parent);
    stage.stepFrames(1); // drains the pool: the tree holds the only references
    EXPECT_TRUE(parent->isRunning());
    EXPECT_TRUE(parent->getChildren()[0]->isRunning());
    EXPECT_EQ(journal, (std::vector<std::string>{"enter p", "enter c"}));
    journal.clear();
    // The scene holds the only reference, so without this the parent would be destroyed on removal
    // and could not be added again.
    parent->retain();
    // False leaves out the cleanup, so the journal shows the exits alone.
    parent->removeFromParent(false);
    EXPECT_EQ(journal, (std::vector<std::string>{"exit p", "exit c"}));
    journal.clear();
    stage.scene()->addChild(parent);
    parent->release();
    stage.scene()->removeAllChildren(true);
    // The release after adding leaves the scene as sole owner, so clearing the scene runs the
    // whole sequence. Each stage covers parent and child before the next begins.
    EXPECT_EQ(journal, (std::vector<std::string>{"enter p", "enter c", "exit p", "exit c", "cleanup p",
                                                 "cleanup c", "destroy p", "destroy c"}));
}

TEST(NodeTree, CleanupStopsActionsTimersAndListenersRecursively) {
    testkit::Stage stage;
    Node* parent = Node::create();
    Node* child = Node::create();
    parent->addChild(child);
    stage.scene()->addChild(parent);
    int calls = 0;
    // Takes a second, so it is still under way after the two frames below; an action that had
    // ended would prove nothing about cleanup.
    child->runAction(MoveBy::create(1, {100, 0}));
    // An interval of 0 fires on each frame, so the two frames give two calls.
    child->schedule([&](float) { ++calls; }, 0, "tick");
    auto* listener = TouchListener::create();
    listener->onBegan = [](const Touch&) { return true; };
    Director::instance()->touchDispatcher().addListener(listener, child);
    stage.stepFrames(2);
    EXPECT_EQ(calls, 2);
    parent->retain();
    // Only the parent is removed, but the checks look at the child: cleanup has to go down the
    // tree.
    parent->removeFromParent(true);
    EXPECT_EQ(child->getNumberOfRunningActions(), 0u);
    EXPECT_FALSE(child->isScheduled("tick"));
    EXPECT_EQ(Director::instance()->touchDispatcher().listenerCountFor(child), 0u);
    // Back in the tree nothing resumes: it was cleaned, not paused.
    stage.scene()->addChild(parent);
    parent->release();
    // A copy taken after two frames of movement; any action still running would shift the child
    // away from it.
    const Point before = child->getPosition();
    stage.stepFrames(5);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(child->getPosition(), before);
}

TEST(NodeTree, RemovalWithoutCleanupPausesAndResumesOnReentry) {
    testkit::Stage stage;
    Node* n = Node::create();
    stage.scene()->addChild(n);
    int calls = 0;
    n->schedule([&](float) { ++calls; }, 0, "tick");
    n->runAction(MoveBy::create(1, {60, 0}));
    // Thirty frames are half a second: 30 calls and half of the 60 to move.
    stage.stepFrames(30);
    n->retain();
    n->removeFromParent(false);
    // Time outside the tree must not count, or the move would already be over when the node
    // returns.
    stage.stepFrames(30);
    EXPECT_EQ(calls, 30);
    EXPECT_NEAR(n->getPosition().x, 30, 1e-3);
    stage.scene()->addChild(n);
    n->release();
    stage.stepFrames(30);
    EXPECT_EQ(calls, 60);
    // The move ends exactly on its target, so no tolerance is needed here.
    EXPECT_EQ(n->getPosition().x, 60);
}

TEST(NodeTree, DestroyedNodeTakesItsActionsTimersAndListenersAlong) {
    testkit::Stage stage;
    Node* n = Node::create();
    // The test's own reference, which keeps the node alive through the removal until the release
    // below.
    n->retain();
    stage.scene()->addChild(n);
    // Never ends by itself, so only the node's destruction can get rid of it.
    n->runAction(RepeatForever::create(RotateBy::create(1, 90)));
    n->schedule([](float) {}, 0, "tick");
    Director::instance()->touchDispatcher().addListener(TouchListener::create(), n);
    // Drains the pool, so that the release below really drops the last reference.
    stage.stepFrames(1);
    n->removeFromParent(false); // no cleanup: everything is still registered, paused
    EXPECT_EQ(n->getNumberOfRunningActions(), 1u);
    n->release(); // the last reference
    // The total is asked for because the node is gone and can no longer be passed as a key.
    EXPECT_EQ(Director::instance()->touchDispatcher().listenerCount(), 0u);
    stage.stepFrames(3); // nothing dangles (the sanitizer build checks)
}

TEST(NodeGeometry, BoundingBoxFollowsAnchorScaleAndRotation) {
    testkit::Stage stage;
    Node* n = Node::create();
    n->setContentSize({100, 50});
    n->setAnchorPoint({0.5f, 0.5f});
    n->setPosition(200, 300);
    // The box starts half a size back from the position: 200 - 50 and 300 - 25.
    EXPECT_EQ(n->getBoundingBox(), (Rect{150, 275, 100, 50}));
    n->setScale(2);
    EXPECT_EQ(n->getBoundingBox(), (Rect{100, 250, 200, 100}));
    n->setScaleY(1);
    // With the two axes now different, getScale reports the horizontal one.
    EXPECT_FLOAT_EQ(n->getScale(), 2);
    EXPECT_EQ(n->getBoundingBox(), (Rect{100, 275, 200, 50}));
    n->setScale(1);
    n->setRotation(90);
    const Rect r = n->getBoundingBox();
    // A quarter turn swaps the sides about the anchor: 50 wide and 100 high round (200, 300), so
    // it starts at (175, 250).
    EXPECT_NEAR(r.origin.x, 175, 1e-4);
    EXPECT_NEAR(r.origin.y, 250, 1e-4);
    EXPECT_NEAR(r.size.width, 50, 1e-4);
    EXPECT_NEAR(r.size.height, 100, 1e-4);
}

TEST(NodeGeometry, WorldAndNodeSpacesConvertBothWays) {
    testkit::Stage stage;
    Node* outer = Node::create();
    outer->setPosition(100, 100);
    outer->setScale(2);
    Node* inner = Node::create();
    inner->setPosition(10, 20);
    inner->setRotation(90);
    outer->addChild(inner);
    stage.scene()->addChild(outer);
    const Point w = inner->convertToWorldSpace({5, 0});
    // (5,0) turned clockwise is (0,-5); in outer (10,15); doubled and moved: (120,130).
    EXPECT_NEAR(w.x, 120, 1e-4);
    EXPECT_NEAR(w.y, 130, 1e-4);
    const Point back = inner->convertToNodeSpace(w);
    EXPECT_NEAR(back.x, 5, 1e-4);
    EXPECT_NEAR(back.y, 0, 1e-4);
}

TEST(NodeGeometry, VerticalRotationNarrowsAboutTheAnchor) {
    testkit::Stage stage;
    Node* card = Node::create();
    card->setContentSize({200, 300});
    card->setAnchorPoint({0.5f, 0.5f});
    card->setPosition(320, 568);
    card->setVerticalRotation(90);
    const Rect edgeOn = card->getBoundingBox();
    EXPECT_NEAR(edgeOn.size.width, 0, 1e-3);
    // The card closes towards its anchor, so the middle stays at 320 even with no width left.
    EXPECT_NEAR(edgeOn.midX(), 320, 1e-3);
    card->setVerticalRotation(60);
    const Rect turning = card->getBoundingBox();
    // The cosine of 60 degrees is 0.5, so the width is about 100; the band from 80 to 120 leaves
    // room for perspective.
    EXPECT_LT(turning.size.width, 200 * 0.6f);
    EXPECT_GT(turning.size.width, 200 * 0.4f);
    EXPECT_GT(turning.size.height, 300); // the near edge grows in perspective
    card->setVerticalRotation(360);
    // Compared exactly: a full turn must give back the flat box, with no rounding left over.
    EXPECT_EQ(card->getBoundingBox(), (Rect{220, 418, 200, 300}));
}

TEST(NodeColour, CascadeIsOptInAndMultiplies) {
    testkit::Stage stage;
    Node* parent = Node::create();
    Node* child = Node::create();
    Node* grandChild = Node::create();
    parent->addChild(child);
    child->addChild(grandChild);
    parent->setOpacity(128);
    parent->setColor({255, 0, 128});
    // The parent is already dimmed and tinted, but with the cascade off the child shows its own
    // full values.
    EXPECT_EQ(child->getDisplayedOpacity(), 255);
    EXPECT_EQ(child->getDisplayedColor(), colors::white);
    parent->setCascadeOpacityEnabled(true);
    parent->setCascadeColorEnabled(true);
    EXPECT_EQ(child->getDisplayedOpacity(), 128);
    EXPECT_EQ(child->getDisplayedColor(), (Rgb{255, 0, 128}));
    // The child does not cascade, so the grandchild keeps its own values.
    EXPECT_EQ(grandChild->getDisplayedOpacity(), 255);
    child->setOpacity(128);
    EXPECT_EQ(child->getOpacity(), 128);
    // Own value times the parent's, over 255: 128 x 128 / 255 is 64.25, shown as 64. The child's
    // own opacity stays 128.
    EXPECT_EQ(child->getDisplayedOpacity(), 64);
    // A child added later picks the cascade up.
    Node* late = Node::create();
    parent->addChild(late);
    EXPECT_EQ(late->getDisplayedOpacity(), 128);
    parent->setCascadeOpacityEnabled(false);
    // The shown value is worked out again when the cascade goes off; the child's own 255 was never
    // overwritten.
    EXPECT_EQ(late->getDisplayedOpacity(), 255);
}

TEST(NodeVisibility, InvisibleAncestorHidesTheSubtree) {
    testkit::Stage stage;
    Node* a = Node::create();
    Node* b = Node::create();
    a->addChild(b);
    EXPECT_TRUE(b->isVisibleInTree());
    a->setVisible(false);
    // isVisible gives the node's own flag, while isVisibleInTree also takes its ancestors into
    // account.
    EXPECT_TRUE(b->isVisible());
    EXPECT_FALSE(b->isVisibleInTree());
}

TEST(Layers, SceneAndLayersFillTheWindowAndColorLayerDraws) {
    testkit::Stage stage({.frame = {750, 1334}});
    const Size win = stage.winSize();
    EXPECT_FLOAT_EQ(win.width, 640);
    // The 750-wide frame is scaled to a width of 640 and the height follows, to about 1138.35.
    EXPECT_NEAR(win.height, 1334.0f * 640 / 750, 1e-3);
    EXPECT_EQ(stage.scene()->getContentSize(), win);
    Layer* layer = Layer::create();
    EXPECT_EQ(layer->getContentSize(), win);
    EXPECT_EQ(layer->getAnchorPoint(), (Point{0, 0}));
    ColorLayer* dim = ColorLayer::create({0, 0, 0, 100});
    EXPECT_EQ(dim->getContentSize(), win);
    EXPECT_EQ(dim->getOpacity(), 100);
    ColorLayer* strip = ColorLayer::create({10, 20, 30, 200}, 640, 90);
    strip->setPosition(0, 10);
    layer->addChild(strip);
    stage.scene()->addChild(layer);
    stage.renderer()->setRecording(true);
    stage.stepFrames(1);
    const auto& draws = stage.renderer()->lastFrameDraws();
    // Only the strip is drawn: the plain layer has no picture of its own, and "dim" was never
    // added to the scene.
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].texture, nullptr);
    EXPECT_EQ(draws[0].color, (Rgba{10, 20, 30, 200}));
    // The local rectangle leaves out the position, which appears only in the world transform
    // checked next.
    EXPECT_EQ(draws[0].local, (Rect{0, 0, 640, 90}));
    EXPECT_EQ(draws[0].world.apply({0, 0}), (Point{0, 10}));
}

TEST(Layers, DrawingOrderIsNegativeChildrenSelfThenTheRest) {
    testkit::Stage stage;
    stage.renderer()->setRecording(true);
    // The red value identifies each layer in the recorded draws.
    ColorLayer* self = ColorLayer::create({1, 1, 1, 255}, 10, 10);
    self->addChild(ColorLayer::create({3, 3, 3, 255}, 10, 10), 1);
    self->addChild(ColorLayer::create({2, 2, 2, 255}, 10, 10), -1);
    ColorLayer* hidden = ColorLayer::create({9, 9, 9, 255}, 10, 10);
    hidden->setVisible(false);
    self->addChild(hidden, 2);
    stage.scene()->addChild(self);
    stage.stepFrames(1);
    std::vector<int> order;
    for (const auto& d : stage.renderer()->lastFrameDraws())
        order.push_back(d.color.r);
    // The child at -1 comes before its parent and the one at 1 after it; the hidden child, 9, is
    // not drawn at all.
    EXPECT_EQ(order, (std::vector<int>{2, 1, 3}));
}

} // namespace
