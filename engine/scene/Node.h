#pragma once
// The scene graph's base class. A parent owns its children; removing a child with
// cleanup stops its actions, timers and touch listeners, recursively.
#include "engine/base/Color.h"
#include "engine/base/Geometry.h"
#include "engine/base/RefCounted.h"

#include <cstddef>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace engine {

class Action;
class Renderer;
class Scene;

inline constexpr int kNoTag = -1;

class Node;

// A node's children as plain pointers, read through; the node holds the references. Valid
// until the children change.
class ChildList {
public:
    using Slots = std::vector<RefPtr<Node>>;
    class iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = Node*;
        using difference_type = std::ptrdiff_t;
        using pointer = Node* const*;
        using reference = Node*;
        iterator() = default;
        explicit iterator(Slots::const_iterator at) : at_(at) {}
        Node* operator*() const { return at_->get(); }
        Node* operator[](difference_type n) const { return at_[n].get(); }
        iterator& operator++() { return ++at_, *this; }
        iterator operator++(int) { return iterator(at_++); }
        iterator& operator--() { return --at_, *this; }
        iterator operator--(int) { return iterator(at_--); }
        iterator& operator+=(difference_type n) { return at_ += n, *this; }
        iterator& operator-=(difference_type n) { return at_ -= n, *this; }
        friend iterator operator+(iterator i, difference_type n) { return i += n; }
        friend iterator operator+(difference_type n, iterator i) { return i += n; }
        friend iterator operator-(iterator i, difference_type n) { return i -= n; }
        friend difference_type operator-(iterator a, iterator b) { return a.at_ - b.at_; }
        friend bool operator==(iterator a, iterator b) { return a.at_ == b.at_; }
        friend bool operator!=(iterator a, iterator b) { return a.at_ != b.at_; }
        friend bool operator<(iterator a, iterator b) { return a.at_ < b.at_; }
        friend bool operator>(iterator a, iterator b) { return a.at_ > b.at_; }
        friend bool operator<=(iterator a, iterator b) { return a.at_ <= b.at_; }
        friend bool operator>=(iterator a, iterator b) { return a.at_ >= b.at_; }

    private:
        Slots::const_iterator at_;
    };
    using const_iterator = iterator;
    using reverse_iterator = std::reverse_iterator<iterator>;
    using value_type = Node*;
    using size_type = std::size_t;

    explicit ChildList(const Slots& slots) : slots_(&slots) {}
    iterator begin() const { return iterator(slots_->begin()); }
    iterator end() const { return iterator(slots_->end()); }
    reverse_iterator rbegin() const { return reverse_iterator(end()); }
    reverse_iterator rend() const { return reverse_iterator(begin()); }
    std::size_t size() const { return slots_->size(); }
    bool empty() const { return slots_->empty(); }
    Node* operator[](std::size_t i) const { return (*slots_)[i].get(); }
    Node* at(std::size_t i) const { return slots_->at(i).get(); }
    Node* front() const { return slots_->front().get(); }
    Node* back() const { return slots_->back().get(); }
    // A copy of the pointers, to walk while the children change.
    operator std::vector<Node*>() const { return std::vector<Node*>(begin(), end()); }

private:
    const Slots* slots_;
};

class Node : public RefCounted {
public:
    static Node* create();
    virtual bool init();

    // --- tree -----------------------------------------------------------------
    virtual void addChild(Node* child);
    virtual void addChild(Node* child, int localZOrder);
    virtual void addChild(Node* child, int localZOrder, int tag);
    Node* getChildByTag(int tag) const;
    void removeChild(Node* child, bool cleanup = true);
    void removeChildByTag(int tag, bool cleanup = true);
    virtual void removeAllChildren(bool cleanup = true);
    void removeFromParent(bool cleanup = true);
    void reorderChild(Node* child, int localZOrder);
    // Sorted in drawing order: z-order, ties by insertion order. Copy it before removing
    // children in a loop over it.
    ChildList getChildren() const;
    std::size_t getChildrenCount() const { return children_.size(); }
    Node* getParent() const { return parent_; }
    Scene* getScene() const;

    int getTag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }
    int getLocalZOrder() const { return z_; }
    void setLocalZOrder(int z);
    // Free-form name, shown by scene dumps.
    const std::string& getName() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }

    // --- geometry ---------------------------------------------------------------
    Point getPosition() const { return position_; }
    virtual void setPosition(Point p);
    void setPosition(float x, float y) { setPosition(Point{x, y}); }
    Point getAnchorPoint() const { return anchor_; }
    virtual void setAnchorPoint(Point anchor);
    Size getContentSize() const { return contentSize_; }
    virtual void setContentSize(Size size);
    float getScale() const { return scaleX_; } // x scale; equal to y unless set apart
    float getScaleX() const { return scaleX_; }
    float getScaleY() const { return scaleY_; }
    virtual void setScale(float s);
    virtual void setScaleX(float s);
    virtual void setScaleY(float s);
    float getRotation() const { return rotation_; } // degrees, clockwise
    virtual void setRotation(float degrees);
    // Turn about the vertical axis through the anchor (0 = facing, 90 = edge-on).
    float getVerticalRotation() const { return verticalRotation_; }
    virtual void setVerticalRotation(float degrees);

    bool isVisible() const { return visible_; }
    virtual void setVisible(bool visible);
    // True when this node and all its ancestors are visible.
    bool isVisibleInTree() const;

    // Axis-aligned box of the content rectangle in the parent's space.
    Rect getBoundingBox() const;
    Transform nodeToParentTransform() const;
    Transform nodeToWorldTransform() const;
    Transform worldToNodeTransform() const;
    Point convertToNodeSpace(Point world) const;
    Point convertToWorldSpace(Point local) const;

    // --- colour ------------------------------------------------------------------
    Rgb getColor() const { return color_; }
    virtual void setColor(Rgb color);
    std::uint8_t getOpacity() const { return opacity_; }
    virtual void setOpacity(std::uint8_t opacity);
    // Colour and opacity that reach the renderer, after cascading from ancestors.
    Rgb getDisplayedColor() const { return displayedColor_; }
    std::uint8_t getDisplayedOpacity() const { return displayedOpacity_; }
    void setCascadeColorEnabled(bool on);
    void setCascadeOpacityEnabled(bool on);
    bool isCascadeColorEnabled() const { return cascadeColor_; }
    bool isCascadeOpacityEnabled() const { return cascadeOpacity_; }

    // --- life in the running scene ---------------------------------------------------
    virtual void onEnter();
    virtual void onExit();
    bool isRunning() const { return running_; }
    // Stops actions, timers and touch listeners of this node and all its descendants.
    virtual void cleanup();

    // --- actions and timers (paused while the node is not running) ---------------------------
    Action* runAction(Action* action);
    void stopAllActions();
    void stopAction(Action* action);
    void stopActionByTag(int tag);
    Action* getActionByTag(int tag) const;
    std::size_t getNumberOfRunningActions() const;

    using TimerCallback = std::function<void(float)>;
    // Every `interval` seconds (0 = every frame); the callback receives the time since
    // its last call. `key` names the timer for unschedule; scheduling an existing key
    // keeps the timer and takes the new timing.
    void schedule(TimerCallback callback, float interval, const std::string& key);
    void scheduleOnce(TimerCallback callback, float delay, const std::string& key);
    // Calls update(dt) every frame.
    void scheduleUpdate();
    void unscheduleUpdate();
    void unschedule(const std::string& key);
    void unscheduleAllCallbacks();
    bool isScheduled(const std::string& key) const;
    virtual void update(float dt) {}

    // --- drawing ---------------------------------------------------------------------
    // Visits children with z < 0, draws itself, then the rest, under `parent`'s transform.
    virtual void visit(Renderer& renderer, const Transform& parent);
    // Draws this node's own content only; the base node draws nothing.
    virtual void draw(Renderer& renderer, const Transform& world) {}
    // A short class name for scene dumps ("Node", "Sprite", "Label", ...).
    virtual const char* typeName() const { return "Node"; }
    // The node as messages name it: type, then name and tag when set ("Sprite \"title\" (tag 27)").
    std::string describe() const;

    // Distance of the eye for the vertical rotation's perspective, in design units.
    static constexpr float kEyeDistance = 1000.0f;

protected:
    Node();
    ~Node() override;
    void updateDisplayedColor(Rgb parentColor);
    void updateDisplayedOpacity(std::uint8_t parentOpacity);
    void sortChildrenIfNeeded() const;

private:
    void detachChild(Node* child, std::size_t index, bool cleanup);

    Node* parent_ = nullptr;
    // The parent's references. A child leaves the vector before its exit handlers run, held
    // alive by the remover for their time; walks that call out walk a copy.
    mutable std::vector<RefPtr<Node>> children_;
    mutable bool childrenDirty_ = false;
    unsigned long long orderOfArrival_ = 0;
    int tag_ = kNoTag;
    int z_ = 0;
    std::string name_;

    Point position_;
    Point anchor_;
    Size contentSize_;
    float scaleX_ = 1, scaleY_ = 1;
    float rotation_ = 0;
    float verticalRotation_ = 0;
    bool visible_ = true;
    bool running_ = false;

    Rgb color_ = colors::white;
    Rgb displayedColor_ = colors::white;
    std::uint8_t opacity_ = 255;
    std::uint8_t displayedOpacity_ = 255;
    bool cascadeColor_ = false;
    bool cascadeOpacity_ = false;

    friend class Scene;
};

} // namespace engine
