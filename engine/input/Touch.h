#pragma once
// One-touch-at-a-time listeners. A touch is offered to listeners front-most first
// (reverse drawing order); a listener that claims it on began receives its moves,
// end or cancel; a swallowing claimer hides it from every listener behind.
#include "engine/base/Geometry.h"
#include "engine/base/RefCounted.h"

#include <functional>
#include <vector>

namespace engine {

class Node;

// The touch id of a key's press (engine/ui/FocusManager); every other touch is a pointer's.
inline constexpr int kKeyTouchId = -7;

struct Touch {
    int id = 0;
    Point location;      // world (design) coordinates
    Point startLocation; // where it began
    Point previousLocation;
};

class TouchListener : public RefCounted {
public:
    static TouchListener* create();
    std::function<bool(const Touch&)> onBegan; // return true to claim
    std::function<void(const Touch&)> onMoved;
    std::function<void(const Touch&)> onEnded;
    std::function<void(const Touch&)> onCancelled;
    // For keys and game controllers (engine/ui/FocusManager): whether a touch beginning at
    // `world` would be claimed, with no effect (unset: every touch is, as a modal blocker
    // does), and the nodes a key may focus and press at their centre.
    std::function<bool(Point world)> wouldClaim;
    std::function<void(std::vector<Node*>&)> focusTargets;
    void setSwallowTouches(bool swallow) { swallow_ = swallow; }
    bool isSwallowTouches() const { return swallow_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool on) { enabled_ = on; }
    Node* getNode() const { return node_; }

private:
    TouchListener() = default;
    bool swallow_ = false;
    bool enabled_ = true;
    Node* node_ = nullptr; // not owned; the dispatcher drops the listener with its node
    friend class TouchDispatcher;
};

class TouchDispatcher {
public:
    // Binds the listener (retained) to `node`; it lives until removed or the node goes.
    void addListener(TouchListener* listener, Node* node);
    void removeListener(TouchListener* listener);
    void removeListenersFor(Node* node);
    std::size_t listenerCount() const { return listeners_.size(); }
    std::size_t listenerCountFor(const Node* node) const;
    // Enabled listeners of the running scene's shown nodes, in the order a touch is offered.
    std::vector<TouchListener*> listenersFrontToBack() const { return orderedListeners(); }

    // Entry points for the platform's input and for tests. A began for an id that is
    // still held cancels the old touch first.
    void touchBegan(int id, Point world);
    void touchMoved(int id, Point world);
    void touchEnded(int id, Point world);
    void touchCancelled(int id, Point world);

    ~TouchDispatcher();

private:
    struct Claim {
        int touchId;
        RefPtr<TouchListener> listener;
        Touch touch;
    };
    std::vector<TouchListener*> orderedListeners() const;
    bool isRegistered(const TouchListener* listener) const;
    void finish(int id, Point world, bool cancelled);

    // A listener removed while a touch is delivered outlives the delivery: the delivery
    // holds its own references.
    std::vector<RefPtr<TouchListener>> listeners_;
    std::vector<Claim> claims_;
};

} // namespace engine
