/*
 * Holds an action's target and clock: starting resets them, and step advances the clock and passes
 * progress to update.
 */
#include "engine/action/Action.h"

#include "engine/action/ActionTiming.h"

#include <algorithm>

namespace engine {

void Action::startWithTarget(Node* target) {
    target_ = target;
}

void Action::stop() {
    target_ = nullptr;
}

void FiniteTimeAction::startWithTarget(Node* target) {
    Action::startWithTarget(target);
    elapsed_ = 0;
    firstStep_ = true;
}

void FiniteTimeAction::step(float dt) {
    firstStep_ = false;
    elapsed_ += std::max(0.0f, dt);
    update(detail::progressAt(elapsed_, duration_));
}

// Even a zero-length action needs one step first, so its update(1) is delivered.
bool FiniteTimeAction::isDone() const {
    return !firstStep_ && detail::reached(elapsed_, duration_);
}

} // namespace engine
