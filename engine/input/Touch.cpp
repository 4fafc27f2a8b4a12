/*
 * Delivers touches to the listeners bound to scene nodes. A began is offered front to back through
 * the running scene, and each listener that accepts it is stored as a claim; later moves and the
 * end or cancel go only to the claims with that touch id. Handlers may add or remove listeners and
 * nodes in the middle of a delivery, so deliveries work on retained copies and check again before
 * each call. Listeners and claims must stay in step: removing a listener also drops its claims.
 */
#include "engine/input/Touch.h"

#include "engine/app/Director.h"
#include "engine/scene/Node.h"
#include "engine/scene/Scene.h"
#include "engine/ui/FocusManager.h"

#include <algorithm>
#include <unordered_map>

namespace engine {

TouchListener* TouchListener::create() {
    return makeAutoreleased(new (std::nothrow) TouchListener(), [](TouchListener*) { return true; });
}

TouchDispatcher::~TouchDispatcher() {
    std::vector<Claim> claims;
    // Both lists are emptied before anything is released, so code that runs as listeners are
    // destroyed and calls back here finds empty lists. A listener that others still hold survives
    // this object, hence the unbinding of its node.
    claims.swap(claims_);
    std::vector<RefPtr<TouchListener>> listeners;
    listeners.swap(listeners_);
    claims.clear();
    for (const auto& l : listeners)
        l->node_ = nullptr;
}

void TouchDispatcher::addListener(TouchListener* listener, Node* node) {
    if (!listener || !node) return;
    // A listener belongs to one node at a time: adding it again, even with another node, changes
    // nothing until it is removed.
    if (isRegistered(listener)) return;
    listener->node_ = node;
    listeners_.push_back(retainRef(listener));
}

// A touch the listener had claimed just stops for it: the claim goes without a call to
// onCancelled.
void TouchDispatcher::removeListener(TouchListener* listener) {
    auto it = std::find_if(listeners_.begin(), listeners_.end(),
                           [listener](const auto& l) { return l == listener; });
    if (it == listeners_.end()) return;
    const RefPtr<TouchListener> hold = std::move(*it); // until its node is unbound
    listeners_.erase(it);
    claims_.erase(std::remove_if(claims_.begin(), claims_.end(),
                                 [listener](const Claim& c) { return c.listener == listener; }),
                  claims_.end());
    hold->node_ = nullptr;
}

void TouchDispatcher::removeListenersFor(Node* node) {
    if (!node) return;
    // Collected first because removeListener erases from listeners_, which would break a loop
    // running over it.
    std::vector<RefPtr<TouchListener>> doomed;
    for (const auto& l : listeners_)
        if (l->node_ == node) doomed.push_back(l);
    for (const auto& l : doomed)
        removeListener(l.get());
}

std::size_t TouchDispatcher::listenerCountFor(const Node* node) const {
    return static_cast<std::size_t>(std::count_if(listeners_.begin(), listeners_.end(),
                                                  [node](const auto& l) { return l->node_ == node; }));
}

// The pointers are not retained, so a caller that runs handlers while using them must take
// references, as touchBegan does. Listeners whose node is outside the running scene are left out.
std::vector<TouchListener*> TouchDispatcher::orderedListeners() const {
    std::vector<TouchListener*> out;
    Scene* scene = Director::instance()->getRunningScene();
    if (!scene || listeners_.empty()) return out;
    std::unordered_map<const Node*, std::vector<TouchListener*>> byNode;
    for (const auto& l : listeners_)
        if (l->enabled_ && l->node_) byNode[l->node_].push_back(l.get());

    // Walk the drawing order (children below zero, the node, the rest), skipping hidden
    // branches; the front-most node is drawn last, so it is offered the touch first.
    std::vector<const Node*> drawn;
    // Relies on the children being sorted by z order. For a node P with children A at -1 and B at
    // 0, drawn becomes A, P, B, and the reverse pass below offers B, P, A.
    auto walk = [&](auto&& self, const Node* n) -> void {
        if (!n->isVisible() || !n->isRunning()) return;
        const auto& children = n->getChildren();
        std::size_t i = 0;
        for (; i < children.size() && children[i]->getLocalZOrder() < 0; ++i)
            self(self, children[i]);
        if (byNode.count(n)) drawn.push_back(n);
        for (; i < children.size(); ++i)
            self(self, children[i]);
    };
    walk(walk, scene);
    for (auto it = drawn.rbegin(); it != drawn.rend(); ++it) {
        // Listeners on the same node keep the order in which they were added.
        const auto& ls = byNode[*it];
        out.insert(out.end(), ls.begin(), ls.end());
    }
    return out;
}

bool TouchDispatcher::isRegistered(const TouchListener* listener) const {
    return std::any_of(listeners_.begin(), listeners_.end(),
                       [listener](const auto& l) { return l == listener; });
}

void TouchDispatcher::touchBegan(int id, Point world) {
    // A repeated began for a touch still held replaces it.
    finish(id, world, true);
    // A key's press comes through here too, but must not count as use of the pointer.
    if (id != kKeyTouchId && Director::hasInstance()) Director::instance()->focus().pointerUsed();
    Touch touch{id, world, world, world};
    // Listeners added by a handler are not offered this touch.
    std::vector<RefPtr<TouchListener>> offered;
    for (TouchListener* l : orderedListeners())
        offered.push_back(retainRef(l));
    for (auto& ref : offered) {
        TouchListener* l = ref.get();
        // The list was made before any handler ran, so an earlier one may since have removed,
        // disabled or hidden this listener or its node.
        if (!isRegistered(l) || !l->enabled_ || !l->node_) continue;
        if (!l->node_->isRunning() || !l->node_->isVisibleInTree()) continue;
        if (!l->onBegan) continue;
        RefPtr<Node> keepNode = retainRef(l->node_); // a handler may remove its own node
        // Read before the handler runs, so a change made inside it does not affect this touch.
        // Swallowing counts only for a listener that claims: one that returns false lets the touch
        // pass on.
        const bool swallow = l->swallow_;
        if (!l->onBegan(touch)) continue;
        if (isRegistered(l)) // it may have removed itself while claiming
            claims_.push_back({id, ref, touch});
        if (swallow) break;
    }
}

void TouchDispatcher::touchMoved(int id, Point world) {
    // Every claim gets the new position before the first handler runs. The second loop then looks
    // each claim up afresh, since a handler may change claims_ and make iterators into it invalid.
    std::vector<RefPtr<TouchListener>> targets;
    for (Claim& c : claims_)
        if (c.touchId == id) {
            c.touch.previousLocation = c.touch.location;
            c.touch.location = world;
            targets.push_back(c.listener);
        }
    for (auto& ref : targets) {
        auto it = std::find_if(claims_.begin(), claims_.end(),
                               [&](const Claim& c) { return c.touchId == id && c.listener == ref; });
        if (it == claims_.end()) continue; // dropped by an earlier handler
        // Copied, because the handler may drop the claim that holds it. A listener disabled after
        // claiming still gets its moves and its end.
        const Touch touch = it->touch;
        if (ref->onMoved && ref->node_) {
            RefPtr<Node> keepNode = retainRef(ref->node_);
            ref->onMoved(touch);
        }
    }
}

void TouchDispatcher::touchEnded(int id, Point world) {
    finish(id, world, false);
}

void TouchDispatcher::touchCancelled(int id, Point world) {
    finish(id, world, true);
}

// Takes the claims out before calling any handler, so a handler that starts a new touch with the
// same id makes fresh claims that this call does not end. An id without claims does nothing.
void TouchDispatcher::finish(int id, Point world, bool cancelled) {
    std::vector<Claim> ending;
    for (auto it = claims_.begin(); it != claims_.end();) {
        if (it->touchId == id) {
            it->touch.previousLocation = it->touch.location;
            it->touch.location = world;
            ending.push_back(std::move(*it));
            it = claims_.erase(it);
        } else {
            ++it;
        }
    }
    for (Claim& c : ending) {
        TouchListener* l = c.listener.get();
        // An earlier handler may have removed this listener, which then hears nothing. A
        // registered listener has a node, so node_ can be retained here.
        if (isRegistered(l)) {
            RefPtr<Node> keepNode = retainRef(l->node_);
            if (cancelled && l->onCancelled)
                l->onCancelled(c.touch);
            else if (!cancelled && l->onEnded)
                l->onEnded(c.touch);
        }
    }
}

} // namespace engine
