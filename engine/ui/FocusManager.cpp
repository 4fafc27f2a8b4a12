#include "engine/ui/FocusManager.h"

#include "engine/app/Director.h"
#include "engine/input/Touch.h"
#include "engine/render/Renderer.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Scene.h"
#include "engine/ui/MenuItem.h"
#include "engine/ui/TableView.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace engine {

namespace {

// Below this displayed opacity a node is fading away (or not yet in): not a target.
constexpr std::uint8_t kMinOpacity = 64;
// The ring glides to a new target at this rate (per second, of the distance left).
constexpr float kGlideRate = 22;
// A screen's items have faded in by then: its first target is judged again until this
// long after the focus came to it.
constexpr float kSettleSeconds = 1.5f;
// The least the ring goes round, so a ring on one short word still looks like a button's.
constexpr Size kMinRing{120, 80};

Rect worldRect(const Node* node) {
    return node->nodeToWorldTransform().applyToRect(Rect(Point(), node->getContentSize()));
}

bool isInside(const Node* node, const Node* ancestor) {
    for (const Node* n = node; n; n = n->getParent())
        if (n == ancestor) return true;
    return false;
}

// The front-most shown modal layer: the last one in drawing order.
Layer* frontModal(Node* root) {
    Layer* found = nullptr;
    auto walk = [&](auto&& self, Node* n) -> void {
        if (!n->isVisible() || !n->isRunning()) return;
        const auto& children = n->getChildren();
        std::size_t i = 0;
        for (; i < children.size() && children[i]->getLocalZOrder() < 0; ++i)
            self(self, children[i]);
        if (auto* layer = dynamic_cast<Layer*>(n); layer && layer->isModal()) found = layer;
        for (; i < children.size(); ++i)
            self(self, children[i]);
    };
    if (root) walk(walk, root);
    return found;
}

Node* runningScene() {
    return Director::hasInstance() ? Director::instance()->getRunningScene() : nullptr;
}

bool drawn(const Node* node) {
    return node->isRunning() && node->isVisibleInTree() && node->getDisplayedOpacity() >= kMinOpacity;
}

// A rounded rectangle's outline, `thickness` wide inside `outer`, as triangles.
void appendRing(std::vector<Vertex>& out, const Rect& outer, float radius, float thickness, Rgba color) {
    constexpr int kSteps = 8; // per corner
    radius = std::max(radius, thickness + 1);
    radius = std::min({radius, outer.size.width / 2, outer.size.height / 2});
    thickness = std::min(thickness, radius);
    const Point centres[4] = {{outer.maxX() - radius, outer.maxY() - radius},
                              {outer.minX() + radius, outer.maxY() - radius},
                              {outer.minX() + radius, outer.minY() + radius},
                              {outer.maxX() - radius, outer.minY() + radius}};
    std::vector<Point> rim, inner;
    for (int corner = 0; corner < 4; ++corner)
        for (int s = 0; s <= kSteps; ++s) {
            const float a = (float(corner) + float(s) / kSteps) * 1.5707964f;
            const Point dir(std::cos(a), std::sin(a));
            const Point c = centres[corner];
            rim.emplace_back(c.x + dir.x * radius, c.y + dir.y * radius);
            inner.emplace_back(c.x + dir.x * (radius - thickness), c.y + dir.y * (radius - thickness));
        }
    const std::size_t n = rim.size();
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t j = (i + 1) % n;
        for (Point p : {rim[i], rim[j], inner[j], rim[i], inner[j], inner[i]})
            out.push_back(Vertex{p, color});
    }
}

Rect inflate(const Rect& r, float by) {
    return Rect(r.origin.x - by, r.origin.y - by, r.size.width + 2 * by, r.size.height + 2 * by);
}

// Where a screen's focus starts: its first target in reading order that is not a way
// back (a panel's close button comes first in reading order, but a child wants its
// first choice).
const FocusManager::Target& startOf(const std::vector<FocusManager::Target>& ordered) {
    for (const FocusManager::Target& t : ordered)
        if (auto* item = dynamic_cast<MenuItem*>(t.node); !item || !item->isBackKey()) return t;
    return ordered.front();
}

} // namespace

const char* navKeyName(NavKey key) {
    static const char* const kNames[] = {"up", "down", "left", "right", "next", "previous", "press", "back"};
    return kNames[static_cast<int>(key)];
}

// --- layout rules ------------------------------------------------------------------------------

std::vector<std::size_t> FocusManager::readingOrder(const std::vector<Rect>& rects) {
    std::vector<std::size_t> byTop(rects.size());
    std::iota(byTop.begin(), byTop.end(), std::size_t(0));
    std::stable_sort(byTop.begin(), byTop.end(),
                     [&](std::size_t a, std::size_t b) { return rects[a].midY() > rects[b].midY(); });
    // A rectangle whose centre lies within the height of a row's first one joins that row.
    std::vector<std::size_t> out;
    std::size_t rowStart = 0;
    for (std::size_t i = 0; i <= byTop.size(); ++i) {
        const bool ends = i == byTop.size() || [&] {
            const Rect& first = rects[byTop[rowStart]];
            const Rect& r = rects[byTop[i]];
            const float reach = std::min(first.size.height, r.size.height) / 2;
            return first.midY() - r.midY() > reach;
        }();
        if (!ends) continue;
        std::stable_sort(byTop.begin() + std::ptrdiff_t(rowStart), byTop.begin() + std::ptrdiff_t(i),
                         [&](std::size_t a, std::size_t b) { return rects[a].midX() < rects[b].midX(); });
        out.insert(out.end(), byTop.begin() + std::ptrdiff_t(rowStart), byTop.begin() + std::ptrdiff_t(i));
        rowStart = i;
    }
    return out;
}

std::ptrdiff_t FocusManager::nearest(const std::vector<Rect>& rects, const Rect& from, NavKey direction) {
    const bool horizontal = direction == NavKey::Left || direction == NavKey::Right;
    const float sign = direction == NavKey::Right || direction == NavKey::Up ? 1.0f : -1.0f;
    if (!horizontal && direction != NavKey::Up && direction != NavKey::Down) return -1;
    std::ptrdiff_t best = -1;
    float bestScore = 0;
    for (std::size_t i = 0; i < rects.size(); ++i) {
        const Rect& r = rects[i];
        const float along = sign * (horizontal ? r.midX() - from.midX() : r.midY() - from.midY());
        if (along <= 1) continue; // not that way (the rectangle itself, or one beside it)
        // A step aside counts double (half as much for one still overlapping the span
        // across), so a row or a column is followed before a diagonal.
        const bool overlaps = horizontal ? r.maxY() > from.minY() && r.minY() < from.maxY()
                                         : r.maxX() > from.minX() && r.minX() < from.maxX();
        const float across = std::fabs(horizontal ? r.midY() - from.midY() : r.midX() - from.midX());
        const float score = std::hypot(along, (overlaps ? 1.0f : 2.0f) * across);
        if (best < 0 || score < bestScore) {
            best = std::ptrdiff_t(i);
            bestScore = score;
        }
    }
    return best;
}

// --- targets -----------------------------------------------------------------------------------

std::vector<FocusManager::Target> FocusManager::frontToBack() const {
    std::vector<Target> out;
    Node* scene = runningScene();
    if (!scene) return out;
    Director* director = Director::instance();
    const Layer* modal = frontModal(scene);
    // Nothing behind a listener that takes every touch can be reached.
    std::vector<TouchListener*> listeners;
    for (TouchListener* l : director->touchDispatcher().listenersFrontToBack()) {
        listeners.push_back(l);
        if (!l->wouldClaim) break;
    }
    const Size win = director->getWinSize();
    const Rect screen(0, 0, win.width, win.height);
    std::vector<Node*> nodes;
    for (std::size_t i = 0; i < listeners.size(); ++i) {
        if (!listeners[i]->focusTargets) continue;
        nodes.clear();
        listeners[i]->focusTargets(nodes);
        for (Node* node : nodes) {
            if (!node || !drawn(node) || (modal && !isInside(node, modal))) continue;
            const Rect rect = worldRect(node);
            const Point centre(rect.midX(), rect.midY());
            if (!screen.containsPoint(centre)) continue;
            // The touch at the centre must come to this listener, not one in front of it.
            std::size_t taker = 0;
            while (taker <= i && listeners[taker]->wouldClaim && !listeners[taker]->wouldClaim(centre))
                ++taker;
            if (taker == i) out.push_back(Target{node, rect});
        }
    }
    return out;
}

std::vector<FocusManager::Target> FocusManager::targets() const {
    std::vector<Target> front = frontToBack();
    std::vector<Rect> rects;
    for (const Target& t : front)
        rects.push_back(t.rect);
    std::vector<Target> out;
    for (std::size_t i : readingOrder(rects))
        out.push_back(front[i]);
    return out;
}

bool FocusManager::stillHolds(Node* node) const {
    if (!node || !drawn(node)) return false;
    const Layer* modal = frontModal(runningScene());
    if (modal && !isInside(node, modal)) return false;
    // Nor behind a listener that takes every touch (a loading screen over it).
    for (TouchListener* l : Director::instance()->touchDispatcher().listenersFrontToBack())
        if (!l->wouldClaim) return isInside(node, l->getNode());
    return true;
}

// --- keys --------------------------------------------------------------------------------------

void FocusManager::focus(Node* node, const Rect& rect, bool provisional) {
    provisional_ = provisional;
    provisionalLeft_ = kSettleSeconds;
    if (auto* cell = dynamic_cast<TableViewCell*>(node)) {
        for (Node* n = cell->getParent(); n; n = n->getParent())
            if (auto* table = dynamic_cast<TableView*>(n)) {
                table->showCell(cell->getIdx());
                break;
            }
    }
    focused_ = WeakPtr<Node>(node);
    parent_ = WeakPtr<Node>(node ? node->getParent() : nullptr);
    rect_ = rect;
    if (!ringPlaced_) ring_ = rect;
    ringPlaced_ = true;
}

void FocusManager::refocus(const std::vector<Target>& ordered) {
    Node* scene = runningScene();
    Layer* modal = frontModal(scene);
    // Compared by address only: the layer may be gone by now.
    const void* scope = scope_;
    if (modal != scope) {
        // Into a panel: remember where the focus was, to go back there after it.
        if (modal && !scope) beforeModal_ = focused_;
        scope_ = modal;
    }
    // Back from a panel: to where the focus was, as soon as that shows again (a card just
    // turned up counts, though it is no target now).
    if (Node* before = beforeModal_.get(); before && !modal && stillHolds(before)) {
        beforeModal_ = nullptr;
        return focus(before, worldRect(before));
    }
    Node* current = focused_.get();
    // A screen's first target is judged again until a key moves the focus or it settles: items that
    // fade in one after the other must not keep it on whichever came first.
    if (provisional_ && !ordered.empty() && startOf(ordered).node != current && modal == scope)
        return focus(startOf(ordered).node, startOf(ordered).rect, true);
    for (const Target& t : ordered)
        if (t.node == current) {
            rect_ = t.rect;
            return;
        }
    if (modal == scope && stillHolds(current)) {
        rect_ = worldRect(current); // not pressable for now (a card turning back): kept
        return;
    }
    if (ordered.empty()) {
        focused_ = nullptr;
        return;
    }
    // Gone: to the nearest of its siblings (the next card), else the screen's first target.
    Node* parent = parent_.get();
    const Target* pick = nullptr;
    float bestDistance = 0;
    if (parent && parent->isRunning() && modal == scope)
        for (const Target& t : ordered) {
            if (t.node->getParent() != parent) continue;
            const float dx = t.rect.midX() - rect_.midX(), dy = t.rect.midY() - rect_.midY();
            const float d = dx * dx + dy * dy;
            if (!pick || d < bestDistance) {
                pick = &t;
                bestDistance = d;
            }
        }
    if (!pick) return focus(startOf(ordered).node, startOf(ordered).rect, true);
    focus(pick->node, pick->rect);
}

bool FocusManager::moveInList(Node* current, NavKey key) {
    // Up and down a list go row by row, scrolling rows that have no node yet into view.
    auto* cell = dynamic_cast<TableViewCell*>(current);
    if (!cell || (key != NavKey::Up && key != NavKey::Down)) return false;
    TableView* table = nullptr;
    for (Node* n = cell->getParent(); n && !table; n = n->getParent())
        table = dynamic_cast<TableView*>(n);
    const std::ptrdiff_t next = cell->getIdx() + (key == NavKey::Down ? 1 : -1);
    if (!table || next < 0 || next >= table->cellCount()) return false;
    table->showCell(next);
    for (const Target& t : targets())
        if (auto* c = dynamic_cast<TableViewCell*>(t.node); c && c->getIdx() == next && isInside(c, table)) {
            focus(t.node, t.rect);
            return true;
        }
    return false;
}

bool FocusManager::press(const Target& target) {
    const Point centre(target.rect.midX(), target.rect.midY());
    RefPtr<Node> keep = retainRef(target.node); // the press may take it out of the scene
    TouchDispatcher& touches = Director::instance()->touchDispatcher();
    touches.touchBegan(kKeyTouchId, centre);
    touches.touchEnded(kKeyTouchId, centre);
    return true;
}

bool FocusManager::handleKey(NavKey key) {
    if (!Director::hasInstance()) return false;
    if (key == NavKey::Back) {
        for (const Target& t : frontToBack())
            if (auto* item = dynamic_cast<MenuItem*>(t.node); item && item->isBackKey()) return press(t);
        return false;
    }
    const std::vector<Target> ordered = targets();
    refocus(ordered);
    if (!shown_) {
        shown_ = true;
        ring_ = rect_;
        return focused_.get() != nullptr;
    }
    Node* current = focused_.get();
    if (!current) return false;
    provisional_ = false; // the child has taken it from here
    if (!scope_) beforeModal_ = nullptr;
    auto at =
        std::find_if(ordered.begin(), ordered.end(), [&](const Target& t) { return t.node == current; });
    switch (key) {
    case NavKey::Press:
        return at != ordered.end() && press(*at);
    case NavKey::Next:
    case NavKey::Previous: {
        if (ordered.empty()) return false;
        const std::ptrdiff_t n = std::ptrdiff_t(ordered.size());
        std::ptrdiff_t i = at == ordered.end() ? (key == NavKey::Next ? -1 : n) : at - ordered.begin();
        i = ((key == NavKey::Next ? i + 1 : i - 1) % n + n) % n;
        focus(ordered[std::size_t(i)].node, ordered[std::size_t(i)].rect);
        return true;
    }
    default: {
        if (moveInList(current, key)) return true;
        std::vector<Rect> rects;
        for (const Target& t : ordered)
            rects.push_back(t.rect);
        const std::ptrdiff_t i = nearest(rects, rect_, key);
        if (i < 0) return false;
        focus(ordered[std::size_t(i)].node, ordered[std::size_t(i)].rect);
        return true;
    }
    }
}

void FocusManager::pointerUsed() {
    shown_ = false;
}

void FocusManager::update(float dt) {
    if (!shown_) return;
    if (provisional_ && (provisionalLeft_ -= std::max(dt, 0.0f)) <= 0) provisional_ = false; // settled
    // Most frames the focus stays where it was, and judging it alone is enough (refocus
    // would keep it too): all targets cost a hit test for each against the listeners in
    // front of it.
    Node* current = focused_.get();
    const bool kept = current && !provisional_ && !(beforeModal_.get() && !scope_) &&
                      frontModal(runningScene()) == scope_ && stillHolds(current);
    if (kept) rect_ = worldRect(current);
    if (!kept) refocus(targets());
    if (!focused_.get()) return;
    const float k = std::min(1.0f, std::max(dt, 0.0f) * kGlideRate);
    auto ease = [k](float& v, float to) { v = std::fabs(to - v) < 0.5f ? to : v + (to - v) * k; };
    ease(ring_.origin.x, rect_.origin.x);
    ease(ring_.origin.y, rect_.origin.y);
    ease(ring_.size.width, rect_.size.width);
    ease(ring_.size.height, rect_.size.height);
}

void FocusManager::drawRing(Renderer& renderer) const {
    if (!shown_ || !focused_.get()) return;
    // A thick sunny band between two dark edges: it reads on the sky, the orange buttons,
    // the violet panels and the cards alike, and a small child sees it at once. Small
    // targets (a word) get a ring of a button's size.
    Rect around = ring_;
    const float grow = std::max(0.0f, kMinRing.width - around.size.width) / 2;
    const float rise = std::max(0.0f, kMinRing.height - around.size.height) / 2;
    around = Rect(around.origin.x - grow, around.origin.y - rise, around.size.width + 2 * grow,
                  around.size.height + 2 * rise);
    const float side = std::min(around.size.width, around.size.height);
    const float band = std::clamp(side * 0.1f, 11.0f, 15.0f);
    Rect outer = inflate(around, band + 7);
    // Kept inside the window: a button in a corner still shows its whole ring.
    if (Director::hasInstance()) {
        const Size win = Director::instance()->getWinSize();
        const float m = 3;
        const float x0 = std::max(outer.minX(), m), y0 = std::max(outer.minY(), m);
        const float x1 = std::min(outer.maxX(), win.width - m), y1 = std::min(outer.maxY(), win.height - m);
        if (x1 > x0 && y1 > y0) outer = Rect(x0, y0, x1 - x0, y1 - y0);
    }
    const float radius = std::clamp(side * 0.2f, band + 8, 36.0f);
    std::vector<Vertex> v;
    appendRing(v, inflate(outer, 2), radius + 2, 4, Rgba(40, 24, 90, 255));
    appendRing(v, outer, radius, band, Rgba(255, 214, 10, 255));
    appendRing(v, inflate(outer, -band), radius - band, 3, Rgba(40, 24, 90, 255));
    renderer.drawTriangles(nullptr, v.data(), v.size(), BlendMode::Normal);
}

} // namespace engine
