/*
 * Keeps a tree of nodes and carries position, colour, running state and drawing through it. A
 * parent owns its children through counted references, while a child's link to its parent is a
 * plain pointer that is cleared on removal. Colour and opacity are pushed down the tree when they
 * change, whereas transforms are composed on demand. Child order is restored lazily: changes mark
 * the list dirty, and code that depends on the order sorts first. Timers and actions live in the
 * director's services, which entering the running scene resumes, leaving it pauses and cleanup
 * empties for the node.
 */
#include "engine/scene/Node.h"

#include "engine/action/Action.h"
#include "engine/action/ActionRunner.h"
#include "engine/app/Director.h"
#include "engine/app/DirectorInternal.h"
#include "engine/app/Scheduler.h"
#include "engine/base/Log.h"
#include "engine/input/Touch.h"
#include "engine/render/Renderer.h"
#include "engine/scene/Scene.h"

#include <algorithm>

namespace engine {

namespace {
// One counter serves all parents, so a later add or reorder gets a higher number and sorts after
// siblings of equal z.
unsigned long long g_arrival = 0;
const char* const kUpdateKey = "__update";

using detail::DirectorAccess;

// A timer callback may remove its own node from the tree; the node outlives the call.
Node::TimerCallback keepingAlive(Node* node, Node::TimerCallback callback) {
    // An empty callback is returned unwrapped, because the wrapper itself would no longer test as
    // empty.
    if (!callback) return callback;
    // The node is captured as a plain pointer, so a pending timer does not own it; the reference
    // is held only during the call.
    return [node, callback = std::move(callback)](float dt) {
        RefPtr<Node> keep = retainRef(node);
        callback(dt);
    };
}

// Adding 127 rounds to the nearest value: 128 * 127 = 16256 gives 64, where plain division would
// give 63. A factor of 255 leaves the other value unchanged.
std::uint8_t mul8(std::uint8_t a, std::uint8_t b) {
    return static_cast<std::uint8_t>((unsigned(a) * unsigned(b) + 127) / 255);
}

// Children may add or remove siblings from their handlers; walk a copy, which keeps them.
template <class F> void forEachChildSafely(const std::vector<RefPtr<Node>>& children, F&& f) {
    if (children.empty()) return;
    const std::vector<RefPtr<Node>> copy = children;
    for (auto& c : copy)
        f(c.get());
}
} // namespace

Node::Node() = default;

// Children held elsewhere outlive this node, so their parent pointers are cleared before the
// references are dropped.
Node::~Node() {
    for (const auto& c : children_)
        c->parent_ = nullptr;
    children_.clear();
    detail::DirectorAccess::forgetNode(this);
}

Node* Node::create() {
    return makeAutoreleased(new (std::nothrow) Node(), [](Node* n) { return n->init(); });
}

bool Node::init() {
    return true;
}

// --- tree -------------------------------------------------------------------------------

void Node::addChild(Node* child) {
    // A null child is passed on without being read; the three-argument overload ignores it.
    addChild(child, child ? child->z_ : 0, child ? child->tag_ : kNoTag);
}

void Node::addChild(Node* child, int localZOrder) {
    addChild(child, localZOrder, child ? child->tag_ : kNoTag);
}

void Node::addChild(Node* child, int localZOrder, int tag) {
    if (!child) return;
    if (child->parent_) {
        logPrint(LogPriority::Error, "engine", "addChild: %s already has a parent, %s; remove it there first",
                 child->describe().c_str(), child->parent_->describe().c_str());
        return;
    }
    // The walk starts at this node, so adding a node to itself is refused too. A cycle would make
    // every walk up the parents endless.
    for (const Node* n = this; n; n = n->parent_) {
        if (n == child) {
            logPrint(LogPriority::Error, "engine", "addChild: %s cannot hold %s, its own ancestor",
                     describe().c_str(), child->describe().c_str());
            return;
        }
    }
    children_.push_back(retainRef(child));
    child->parent_ = this;
    child->z_ = localZOrder;
    child->tag_ = tag;
    child->orderOfArrival_ = ++g_arrival;
    childrenDirty_ = true;
    // The child catches up with what its new parent passes down; a parent that does not cascade
    // passes white and 255, which change nothing.
    child->updateDisplayedColor(cascadeColor_ ? displayedColor_ : colors::white);
    child->updateDisplayedOpacity(cascadeOpacity_ ? displayedOpacity_ : 255);
    // Comes last, so enter handlers see the parent, order and colours already set. Under a parent
    // that is not running, the child waits for the parent's own onEnter.
    if (running_) child->onEnter();
}

std::string Node::describe() const {
    std::string out = typeName();
    if (!name_.empty()) out += " \"" + name_ + "\"";
    if (tag_ != kNoTag) out += " (tag " + std::to_string(tag_) + ")";
    return out;
}

// With duplicate tags the lowest z wins, then the earliest arrival, which is why the list is
// sorted first.
Node* Node::getChildByTag(int tag) const {
    sortChildrenIfNeeded();
    for (const auto& c : children_)
        if (c->tag_ == tag) return c.get();
    return nullptr;
}

void Node::detachChild(Node* child, std::size_t index, bool cleanup) {
    // Keep the child alive through its own exit handlers.
    RefPtr<Node> hold = retainRef(child);
    // The entry goes before any handler runs, since a handler may change the list and make the
    // index stale. The parent pointer stays until the end, so exit handlers can still reach the
    // parent, but addChild refuses the child until then.
    children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(index));
    if (child->running_) child->onExit();
    if (cleanup) child->cleanup();
    child->parent_ = nullptr;
}

// Without cleanup, a running child's timers and actions are only paused, and they resume if it is
// added to a running parent again.
void Node::removeChild(Node* child, bool cleanup) {
    if (!child) return;
    auto it = std::find_if(children_.begin(), children_.end(), [child](const auto& c) { return c == child; });
    if (it == children_.end()) return;
    detachChild(child, static_cast<std::size_t>(it - children_.begin()), cleanup);
}

void Node::removeChildByTag(int tag, bool cleanup) {
    if (Node* c = getChildByTag(tag)) removeChild(c, cleanup);
}

void Node::removeAllChildren(bool cleanup) {
    // One by one, so that each child's exit handlers still see the siblings not yet
    // removed, and children added by those handlers stay.
    sortChildrenIfNeeded();
    // If a handler has already removed a later sibling, removeChild does not find it and does
    // nothing.
    const std::vector<RefPtr<Node>> old = children_;
    for (const auto& c : old)
        removeChild(c.get(), cleanup);
}

// The parent may hold the last reference, so a caller without its own must not use the node
// afterwards.
void Node::removeFromParent(bool cleanup) {
    if (parent_) parent_->removeChild(this, cleanup);
}

void Node::reorderChild(Node* child, int localZOrder) {
    if (!child || child->parent_ != this) return;
    child->z_ = localZOrder;
    // A fresh number is given even when z is unchanged: with A and B at z 0 and arrivals 1 and 2,
    // reordering A to 0 gives it 3 and puts it after B.
    child->orderOfArrival_ = ++g_arrival;
    childrenDirty_ = true;
}

void Node::setLocalZOrder(int z) {
    if (parent_)
        parent_->reorderChild(this, z);
    else
        z_ = z;
}

// Sorting waits until the order is read, so adding many children in a row costs one sort.
void Node::sortChildrenIfNeeded() const {
    if (!childrenDirty_) return;
    std::stable_sort(children_.begin(), children_.end(), [](const RefPtr<Node>& a, const RefPtr<Node>& b) {
        if (a->z_ != b->z_) return a->z_ < b->z_;
        return a->orderOfArrival_ < b->orderOfArrival_;
    });
    childrenDirty_ = false;
}

ChildList Node::getChildren() const {
    sortChildrenIfNeeded();
    return ChildList(children_);
}

// Gives null when the topmost node is not a Scene, as in a detached subtree.
Scene* Node::getScene() const {
    const Node* n = this;
    while (n->parent_)
        n = n->parent_;
    return dynamic_cast<Scene*>(const_cast<Node*>(n));
}

// --- geometry -----------------------------------------------------------------------------

void Node::setPosition(Point p) {
    position_ = p;
}
void Node::setAnchorPoint(Point anchor) {
    anchor_ = anchor;
}
void Node::setContentSize(Size size) {
    contentSize_ = size;
}
void Node::setScale(float s) {
    scaleX_ = scaleY_ = s;
}
void Node::setScaleX(float s) {
    scaleX_ = s;
}
void Node::setScaleY(float s) {
    scaleY_ = s;
}
void Node::setRotation(float degrees) {
    rotation_ = degrees;
}
void Node::setVerticalRotation(float degrees) {
    verticalRotation_ = degrees;
}
void Node::setVisible(bool visible) {
    visible_ = visible;
}

bool Node::isVisibleInTree() const {
    for (const Node* n = this; n; n = n->parent_)
        if (!n->visible_) return false;
    return true;
}

// The rightmost factor acts first: the anchor moves to the origin, then come scale, rotations and
// position, so the node scales and turns about its anchor. With size 100 x 50, anchor (0.5, 0.5),
// scale 2 and position (200, 100), the local point (0, 0) goes to (-50, -25), (-100, -50) and
// finally (100, 50).
Transform Node::nodeToParentTransform() const {
    Transform t = Transform::translation(position_.x, position_.y);
    if (rotation_ != 0) t = t * Transform::rotationDegrees(rotation_);
    if (verticalRotation_ != 0) t = t * Transform::verticalRotationDegrees(verticalRotation_, kEyeDistance);
    if (scaleX_ != 1 || scaleY_ != 1) t = t * Transform::scaling(scaleX_, scaleY_);
    const Point a{anchor_.x * contentSize_.width, anchor_.y * contentSize_.height};
    if (a.x != 0 || a.y != 0) t = t * Transform::translation(-a.x, -a.y);
    return t;
}

Transform Node::nodeToWorldTransform() const {
    Transform t = nodeToParentTransform();
    for (const Node* p = parent_; p; p = p->parent_)
        t = p->nodeToParentTransform() * t;
    return t;
}

Transform Node::worldToNodeTransform() const {
    return nodeToWorldTransform().inverse();
}

Point Node::convertToNodeSpace(Point world) const {
    return worldToNodeTransform().apply(world);
}

Point Node::convertToWorldSpace(Point local) const {
    return nodeToWorldTransform().apply(local);
}

// The result is in the parent's coordinates and covers only this node's content size, not its
// children.
Rect Node::getBoundingBox() const {
    return nodeToParentTransform().applyToRect(Rect{0, 0, contentSize_.width, contentSize_.height});
}

// --- colour -----------------------------------------------------------------------------------

void Node::setColor(Rgb color) {
    color_ = color;
    updateDisplayedColor(parent_ && parent_->cascadeColor_ ? parent_->displayedColor_ : colors::white);
}

void Node::setOpacity(std::uint8_t opacity) {
    opacity_ = opacity;
    updateDisplayedOpacity(parent_ && parent_->cascadeOpacity_ ? parent_->displayedOpacity_ : 255);
}

// Always starts from the node's own colour, so repeated updates do not build up rounding errors.
void Node::updateDisplayedColor(Rgb parentColor) {
    displayedColor_ = {mul8(color_.r, parentColor.r), mul8(color_.g, parentColor.g),
                       mul8(color_.b, parentColor.b)};
    const Rgb down = cascadeColor_ ? displayedColor_ : colors::white;
    for (const auto& c : children_)
        c->updateDisplayedColor(down);
}

// With cascading on, a parent displayed at 128 and a child set to 128 give (16384 + 127) / 255 =
// 64.
void Node::updateDisplayedOpacity(std::uint8_t parentOpacity) {
    displayedOpacity_ = mul8(opacity_, parentOpacity);
    const std::uint8_t down = cascadeOpacity_ ? displayedOpacity_ : 255;
    for (const auto& c : children_)
        c->updateDisplayedOpacity(down);
}

// Switching it off sends white down, which returns the children to their own colours; this node's
// displayed colour stays as it is.
void Node::setCascadeColorEnabled(bool on) {
    cascadeColor_ = on;
    const Rgb down = on ? displayedColor_ : colors::white;
    for (const auto& c : children_)
        c->updateDisplayedColor(down);
}

void Node::setCascadeOpacityEnabled(bool on) {
    cascadeOpacity_ = on;
    const std::uint8_t down = on ? displayedOpacity_ : 255;
    for (const auto& c : children_)
        c->updateDisplayedOpacity(down);
}

// --- life in the running scene ---------------------------------------------------------------

void Node::onEnter() {
    // Set before the children are walked, so a child added by a handler is entered by addChild at
    // once; the running_ test below keeps one re-added that way from entering twice.
    running_ = true;
    if (auto* s = DirectorAccess::scheduler()) s->resumeTarget(this);
    if (auto* a = DirectorAccess::actionRunner()) a->resumeTarget(this);
    sortChildrenIfNeeded();
    forEachChildSafely(children_, [](Node* c) {
        if (!c->running_) c->onEnter();
    });
}

void Node::onExit() {
    if (auto* s = DirectorAccess::scheduler()) s->pauseTarget(this);
    if (auto* a = DirectorAccess::actionRunner()) a->pauseTarget(this);
    // Cleared before the walk, so a child added by an exit handler is not entered.
    running_ = false;
    forEachChildSafely(children_, [](Node* c) {
        if (c->running_) c->onExit();
    });
}

void Node::cleanup() {
    stopAllActions();
    unscheduleAllCallbacks();
    if (auto* t = DirectorAccess::touchDispatcher()) t->removeListenersFor(this);
    forEachChildSafely(children_, [](Node* c) { c->cleanup(); });
}

// --- actions and timers -------------------------------------------------------------------------

Action* Node::runAction(Action* action) {
    // The caller must keep the returned pointer, which may be the copy, to stop the action later;
    // null means nothing was started.
    if (!action) return nullptr;
    // An action object drives one node at a time; a busy one runs as a copy.
    if (action->getTarget()) action = action->clone();
    if (!action) return nullptr;
    auto* runner = DirectorAccess::actionRunner();
    if (!runner) return nullptr;
    // On a node that is not running the action is added paused, and onEnter resumes it.
    runner->add(action, this, !running_);
    return action;
}

void Node::stopAllActions() {
    if (auto* a = DirectorAccess::actionRunner()) a->removeAllFromTarget(this);
}

void Node::stopAction(Action* action) {
    auto* a = DirectorAccess::actionRunner();
    // The target check keeps one node from stopping an action that drives another.
    if (a && action && action->getTarget() == this) a->remove(action);
}

void Node::stopActionByTag(int tag) {
    if (auto* a = DirectorAccess::actionRunner()) a->removeByTag(tag, this);
}

Action* Node::getActionByTag(int tag) const {
    auto* a = DirectorAccess::actionRunner();
    return a ? a->getByTag(tag, this) : nullptr;
}

std::size_t Node::getNumberOfRunningActions() const {
    auto* a = DirectorAccess::actionRunner();
    return a ? a->countForTarget(this) : 0;
}

void Node::schedule(TimerCallback callback, float interval, const std::string& key) {
    if (auto* s = DirectorAccess::scheduler())
        s->schedule(keepingAlive(this, std::move(callback)), this, key, interval, Scheduler::kRepeatForever,
                    0, !running_);
}

void Node::scheduleOnce(TimerCallback callback, float delay, const std::string& key) {
    if (auto* s = DirectorAccess::scheduler())
        s->scheduleOnce(keepingAlive(this, std::move(callback)), this, key, delay, !running_);
}

void Node::scheduleUpdate() {
    // The plain `this` is enough here, because schedule wraps the callback so that the node is
    // held during each call.
    schedule([this](float dt) { update(dt); }, 0, kUpdateKey);
}

void Node::unscheduleUpdate() {
    unschedule(kUpdateKey);
}

void Node::unschedule(const std::string& key) {
    if (auto* s = DirectorAccess::scheduler()) s->unschedule(this, key);
}

void Node::unscheduleAllCallbacks() {
    if (auto* s = DirectorAccess::scheduler()) s->unscheduleAllForTarget(this);
}

bool Node::isScheduled(const std::string& key) const {
    auto* s = DirectorAccess::scheduler();
    return s && s->isScheduled(const_cast<Node*>(this), key);
}

// --- drawing -------------------------------------------------------------------------------------

void Node::visit(Renderer& renderer, const Transform& parent) {
    // A hidden node skips its whole subtree, whatever the children's own visibility.
    if (!visible_) return;
    const Transform world = parent * nodeToParentTransform();
    sortChildrenIfNeeded();
    std::size_t i = 0;
    // Relies on the sort: children with negative z are drawn behind the node and the rest over it,
    // so z values -1, 0 and 2 give -1, the node, 0, 2.
    for (; i < children_.size() && children_[i]->z_ < 0; ++i)
        children_[i]->visit(renderer, world);
    draw(renderer, world);
    for (; i < children_.size(); ++i)
        children_[i]->visit(renderer, world);
}

} // namespace engine
