#pragma once
// Play without a pointer: keys and game controllers move a focus ring over the nodes that
// touch listeners offer (menu items, buttons, list rows, the game's own) and press them.
// A node is a target only where a touch at its centre would reach it: shown, enabled, on
// screen, inside the front-most modal layer and not behind a listener that takes every
// touch. Arrows go to the nearest target their way, Next and Previous in reading order,
// Press touches the focused node at its centre, Back presses the front-most back item.
// The ring shows from the first key until the mouse or a finger is used again.
#include "engine/base/Geometry.h"
#include "engine/base/WeakPtr.h"

#include <cstddef>
#include <vector>

namespace engine {

class Node;
class Renderer;

enum class NavKey { Up, Down, Left, Right, Next, Previous, Press, Back };
const char* navKeyName(NavKey key); // "up", "next", ... (logs)

class FocusManager {
public:
    struct Target {
        Node* node = nullptr;
        Rect rect; // in world (design) coordinates
    };

    // A key from the platform. While the ring is hidden a key other than Back only shows
    // it. False when the key found nothing to do.
    bool handleKey(NavKey key);
    // The mouse or a finger was used: the ring hides (the focus is kept for the next key).
    void pointerUsed();
    bool isRingShown() const { return shown_; }
    // The focused node, or null.
    Node* getFocused() const { return focused_.get(); }
    // The targets of the running scene, in reading order.
    std::vector<Target> targets() const;

    // Per frame, before drawing: the ring follows its node, and a focus that went away
    // passes to the nearest of its siblings or to the screen's first target.
    void update(float dt);
    void drawRing(Renderer& renderer) const;

    // Layout rules, on world rectangles. Reading order: rows top to bottom, each left
    // to right. The nearest rectangle whose centre lies in a direction from `from`'s,
    // a step aside counting more (-1 when nothing lies that way).
    static std::vector<std::size_t> readingOrder(const std::vector<Rect>& rects);
    static std::ptrdiff_t nearest(const std::vector<Rect>& rects, const Rect& from, NavKey direction);

private:
    std::vector<Target> frontToBack() const;
    bool stillHolds(Node* node) const; // shown and in scope, though perhaps not pressable now
    void focus(Node* node, const Rect& rect, bool provisional = false);
    void refocus(const std::vector<Target>& ordered);
    bool press(const Target& target);
    bool moveInList(Node* current, NavKey key);

    WeakPtr<Node> focused_;
    WeakPtr<Node> parent_;        // the focused node's parent, to pick a sibling when it goes
    const void* scope_ = nullptr; // the modal layer the focus was in (null: none), never followed
    WeakPtr<Node> beforeModal_;   // the focus to return to when the modal layer goes
    Rect rect_;                   // the focused node's world rectangle, last seen
    Rect ring_;                   // where the ring is drawn: it glides to rect_
    bool shown_ = false;
    bool ringPlaced_ = false;
    bool provisional_ = false; // on the screen's first target, until a key moves it or it settles
    float provisionalLeft_ = 0;
};

} // namespace engine
