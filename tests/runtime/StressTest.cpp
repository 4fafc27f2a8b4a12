// Random but reproducible churn of the tree, actions, timers and touches: handlers
// that remove, re-add and clean nodes while the engine walks them. The sanitizer
// build turns any dangling pointer into a failure; the invariants catch the rest.
#include "engine/action/Actions.h"
#include "engine/app/Director.h"
#include "engine/input/Touch.h"
#include "engine/scene/Scene.h"
#include "engine/ui/Menu.h"
#include "engine/ui/MenuItem.h"
#include "tests/kit/Stage.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>

using namespace engine;

namespace {

// Each child must be running and point back at the node whose list holds it, so a half-done add or
// remove shows as a mismatch. The caller reuses seen as the start of its set of living nodes.
void checkTree(const Node* n, std::set<const Node*>& seen) {
    seen.insert(n);
    EXPECT_TRUE(n->isRunning());
    for (const Node* c : n->getChildren()) {
        EXPECT_EQ(c->getParent(), n);
        checkTree(c, seen);
    }
}

// The parameter seeds the generator, so a failing seed replays the same choices.
class Stress : public testing::TestWithParam<unsigned> {};

TEST_P(Stress, ChurnWhileTheEngineWalksTheTree) {
    testkit::Stage stage;
    std::mt19937 rng(GetParam());
    // Gives 0 to n - 1; n must be above zero or the modulo divides by zero.
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    std::vector<RefPtr<Node>> pool; // about half the nodes made, kept alive in or out of the tree
    // Lists the tree afresh on each call, because a step or handler may have changed it. The scene
    // is in the list too, so pick gets at least 1.
    std::function<Node*()> anyInTree = [&]() -> Node* {
        std::vector<Node*> all;
        std::function<void(Node*)> walk = [&](Node* n) {
            all.push_back(n);
            for (Node* c : n->getChildren())
                walk(c);
        };
        walk(stage.scene());
        return all[static_cast<std::size_t>(pick(static_cast<int>(all.size())))];
    };
    // The callers keep the scene out of n, so the root stays in place for anyInTree. The last case
    // adds to a random node instead of n, with a z from -2 to 2.
    auto mischief = [&](Node* n) {
        switch (pick(4)) {
        case 0:
            n->removeFromParent(true);
            break;
        case 1:
            n->removeFromParent(false);
            break;
        case 2:
            n->removeAllChildren(pick(2) == 0);
            break;
        default:
            anyInTree()->addChild(Node::create(), pick(5) - 2);
            break;
        }
    };
    for (int step = 0; step < 3000; ++step) {
        Node* target = anyInTree();
        switch (pick(9)) {
        case 0: {
            Node* n = Node::create();
            n->setContentSize({640, 1136});
            if (pick(2) == 0) pool.push_back(retainRef(n)); // the others die when removed
            target->addChild(n, pick(5) - 2);
            break;
        }
        case 1:
            if (target != stage.scene()) mischief(target);
            break;
        case 2:
            // The call comes after 0 to 0.04 seconds with a MoveBy behind it, so the sequence
            // still has a step to go when the call removes target. target is captured by value
            // because the loop variable is gone by then.
            target->runAction(Sequence::create({Delay::create(0.01f * static_cast<float>(pick(5))),
                                                Call::create([&, target] {
                                                    if (target != stage.scene()) mischief(target);
                                                }),
                                                MoveBy::create(0.05f, {1, 1})}));
            break;
        case 3:
            // With three keys and delays of 0, 0.02 or 0.04 seconds, a node can be given a key
            // that is still waiting.
            target->scheduleOnce(
                [&, target](float) {
                    if (target != stage.scene()) mischief(target);
                },
                0.02f * static_cast<float>(pick(3)), "m" + std::to_string(pick(3)));
            break;
        case 4: {
            auto* l = TouchListener::create();
            l->setSwallowTouches(pick(2) == 0);
            l->onBegan = [&, target](const Touch&) {
                // The claim below is drawn separately, so a node that has just been removed may
                // still claim the touch.
                if (target != stage.scene() && pick(3) == 0) mischief(target);
                return pick(2) == 0;
            };
            l->onEnded = [&, target](const Touch&) {
                if (target != stage.scene() && pick(3) == 0) mischief(target);
            };
            Director::instance()->touchDispatcher().addListener(l, target);
            break;
        }
        case 5: {
            // Re-adds a detached node from the pool.
            if (pool.empty()) break;
            Node* n = pool[static_cast<std::size_t>(pick(static_cast<int>(pool.size())))].get();
            if (!n->getParent()) {
                bool ancestor = false;
                // The walk starts at target itself: adding a node below itself or its own
                // descendant would make a cycle.
                for (Node* p = target; p; p = p->getParent())
                    ancestor |= p == n;
                if (!ancestor) target->addChild(n);
            }
            break;
        }
        case 7: {
            // A menu whose item's callback meddles with the menu itself.
            Node* label = Node::create();
            label->setContentSize({static_cast<float>(50 + pick(200)), 40});
            auto* item = LabelMenuItem::create(label, nullptr);
            Menu* menu = Menu::create({item});
            // Set after creation because the callback needs the menu, and the menu needs the item
            // first.
            item->setCallback([&, menu](MenuItem*) { mischief(menu); });
            item->setPosition(static_cast<float>(pick(400) - 200), static_cast<float>(pick(800) - 400));
            target->addChild(menu, pick(3));
            break;
        }
        case 6: {
            const float x = static_cast<float>(pick(640)), y = static_cast<float>(pick(1136));
            // Calls are not paired, so a move or an end may arrive with no touch begun, and a
            // began may never end.
            switch (pick(4)) {
            case 0:
                stage.touchBegan(x, y);
                break;
            case 1:
                stage.touchMoved(x, y);
                break;
            case 2:
                stage.touchEnded(x, y);
                break;
            default:
                stage.tap(x, y);
                break;
            }
            break;
        }
        default:
            stage.stepFrames(1 + pick(3));
            break;
        }
    }
    // The tree is consistent, and every listener left belongs to a node still alive:
    // one in the tree, a kept one, a label its item holds, or their descendants.
    stage.stepFrames(1); // drains the pool: unkept detached nodes die
    std::set<const Node*> inTree;
    checkTree(stage.scene(), inTree);
    std::vector<const Node*> work(inTree.begin(), inTree.end());
    for (auto& n : pool) {
        work.push_back(n.get());
        if (!n->getParent()) {
            // Checked for parentless nodes only: a kept node with a parent may sit in the running
            // tree or in a detached branch.
            EXPECT_FALSE(n->isRunning());
        }
    }
    std::set<const Node*> alive;
    while (!work.empty()) {
        const Node* n = work.back();
        work.pop_back();
        // A kept node may also be in the tree, so the work list can hold it twice; the second
        // visit stops here.
        if (!alive.insert(n).second) continue;
        work.insert(work.end(), n->getChildren().begin(), n->getChildren().end());
        if (auto* item = dynamic_cast<const LabelMenuItem*>(n))
            work.push_back(item->getLabel()); // held apart
    }
    const TouchDispatcher& touches = Director::instance()->touchDispatcher();
    std::size_t owned = 0;
    for (const Node* n : alive)
        owned += touches.listenerCountFor(n);
    // A listener registered for a node outside alive would make the total larger than the sum.
    EXPECT_EQ(owned, touches.listenerCount());
    // Actions and timers still pending get time to run after the checks.
    stage.advance(1);
}

INSTANTIATE_TEST_SUITE_P(Seeds, Stress, testing::Values(1u, 2u, 3u, 9u, 43u));

} // namespace
