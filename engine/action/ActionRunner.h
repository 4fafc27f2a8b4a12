#pragma once
// Runs the actions of every node. One per director; paused with it.
#include <cstddef>
#include <memory>

namespace engine {

class Action;
class Node;

class ActionRunner {
public:
    ActionRunner();
    ~ActionRunner();
    ActionRunner(const ActionRunner&) = delete;
    ActionRunner& operator=(const ActionRunner&) = delete;

    void add(Action* action, Node* target, bool paused);
    void remove(Action* action);
    void removeByTag(int tag, Node* target);
    void removeAllFromTarget(Node* target);
    void pauseTarget(Node* target);
    void resumeTarget(Node* target);
    std::size_t countForTarget(const Node* target) const;
    Action* getByTag(int tag, const Node* target) const;
    // Steps every running action; finished actions are stopped and released. Actions
    // added during an update first step on the next one.
    void update(float dt);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace engine
