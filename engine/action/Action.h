#pragma once
// Actions change a node over time. Each is ref-counted and built by a static factory
// that returns an autoreleased object. An action runs on one target at a time;
// running the same action object on a second node runs a clone.
#include "engine/base/RefCounted.h"

namespace engine {

class Node;

class Action : public RefCounted {
public:
    // Called once when the action starts on `target`.
    virtual void startWithTarget(Node* target);
    // Called when the action finishes or is stopped.
    virtual void stop();
    // Advances by dt seconds of the target's time.
    virtual void step(float dt) = 0;
    virtual bool isDone() const = 0;
    virtual Action* clone() const = 0;

    Node* getTarget() const { return target_; }
    int getTag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }

protected:
    Action() = default;
    Node* target_ = nullptr; // not owned
    int tag_ = -1;
};

// An action with a known duration. update(t) receives progress in [0, 1]; the last
// step always delivers exactly 1 so end states are exact.
class FiniteTimeAction : public Action {
public:
    float getDuration() const { return duration_; }
    void step(float dt) override;
    bool isDone() const override;
    void startWithTarget(Node* target) override;
    virtual void update(float progress) = 0;
    FiniteTimeAction* clone() const override = 0;
    // The same motion played backwards, where that makes sense (null otherwise).
    virtual FiniteTimeAction* reverse() const { return nullptr; }
    float getElapsed() const { return elapsed_; }

protected:
    explicit FiniteTimeAction(float duration) : duration_(duration) {}
    float duration_ = 0;
    float elapsed_ = 0;
    bool firstStep_ = true;
};

} // namespace engine
