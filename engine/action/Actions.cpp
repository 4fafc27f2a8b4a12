/*
 * Turns elapsed progress into changes on a node: moves, scales, turns, fades, curved flights and
 * function calls, plus wrappers that chain, overlap, bend, redirect or repeat other actions. The
 * usual path is startWithTarget, which records the node's present state, then update with a
 * progress that reaches 1 at the end, then stop. Property actions compute from the recorded start
 * instead of adding to the last frame, so rounding does not pile up. Wrappers retain their inner
 * actions and must forward start, update and stop in that order. A clone is rebuilt through
 * create, so it carries the settings but no running state.
 */
#include "engine/action/Actions.h"

#include "engine/action/ActionTiming.h"
#include "engine/scene/Node.h"

#include <cmath>

namespace engine {

using detail::reached;

namespace {
// Constructors are private to each action, so the factories build in place.
constexpr auto accept = [](auto*) { return true; };

// Returns b itself at the end, because a + (b - a) can miss it in float: from 16777216 to 0.1 the
// sum gives 0. Progress above 1 also stops at b, while progress below 0 is not held and runs past
// a.
float lerp(float a, float b, float p) {
    return p >= 1 ? b : a + (b - a) * p;
}

// Drops null entries, so a factory that returned null just leaves its step out, and the code that
// walks the result needs no null checks.
std::vector<RefPtr<FiniteTimeAction>> holdAll(const std::vector<FiniteTimeAction*>& in) {
    std::vector<RefPtr<FiniteTimeAction>> out;
    out.reserve(in.size());
    for (FiniteTimeAction* a : in)
        if (a) out.push_back(retainRef(a));
    return out;
}

// The vector holds plain pointers to autoreleased clones and owns none of them. Pass it straight
// to a create, whose holdAll takes the lasting references.
std::vector<FiniteTimeAction*> cloneAll(const std::vector<RefPtr<FiniteTimeAction>>& in) {
    std::vector<FiniteTimeAction*> out;
    out.reserve(in.size());
    for (const RefPtr<FiniteTimeAction>& a : in)
        out.push_back(a->clone());
    return out;
}

// Cubic Bernstein weights, which add up to 1. At t = 0.5 they are 0.125, 0.375, 0.375 and 0.125,
// so the control points pull the curve without lying on it.
Point bezier(Point p0, Point p1, Point p2, Point p3, float t) {
    const float u = 1 - t;
    const float a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    return {a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y};
}
} // namespace

// --- Sequence ---------------------------------------------------------------------------------

Sequence* Sequence::create(std::initializer_list<FiniteTimeAction*> actions) {
    return create(std::vector<FiniteTimeAction*>(actions));
}

Sequence* Sequence::create(const std::vector<FiniteTimeAction*>& actions) {
    auto* s = makeAutoreleased(new (std::nothrow) Sequence(), accept);
    if (!s) return nullptr;
    s->actions_ = holdAll(actions);
    // Durations 0.5, 0 and 1 give ends of 0.5, 0.5 and 1.5. The ends are fixed here, so a child's
    // duration must not change afterwards.
    float end = 0;
    for (const RefPtr<FiniteTimeAction>& a : s->actions_) {
        end += a->getDuration();
        s->ends_.push_back(end);
    }
    s->duration_ = end;
    return s;
}

Sequence::~Sequence() {}

// Starts no child yet. Each one starts in update when its turn comes, so a MoveTo takes off from
// where the child before it left the node.
void Sequence::startWithTarget(Node* target) {
    FiniteTimeAction::startWithTarget(target);
    current_ = 0;
    started_ = false;
}

// One call may pass through several children, so a long frame skips none of them. With durations
// 0.5, 0 and 1, progress 0.5 is time 0.75: the first two are started if needed, taken to 1 and
// stopped, and the third gets (0.75 - 0.5) / 1 = 0.25.
void Sequence::update(float progress) {
    const float now = progress >= 1 ? duration_ : progress * duration_;
    while (current_ < actions_.size()) {
        FiniteTimeAction* child = actions_[current_].get();
        if (!started_) {
            child->startWithTarget(target_);
            started_ = true;
        }
        const float start = current_ == 0 ? 0 : ends_[current_ - 1];
        // Full progress finishes whatever is left without comparing times, so rounding in the
        // summed ends cannot leave the last child hanging.
        if (progress >= 1 || reached(now, ends_[current_])) {
            child->update(1);
            child->stop();
            ++current_;
            started_ = false;
            continue;
        }
        const float d = child->getDuration();
        // The clamp matters just after a switch: reached accepts an end slightly early, so at time
        // 0.49995 a child that starts at 0.5 would otherwise get a negative progress.
        child->update(d > 0 ? std::clamp((now - start) / d, 0.0f, 1.0f) : 1.0f);
        break;
    }
}

void Sequence::stop() {
    // Children before current_ were stopped as they finished and those after it have not started,
    // so at most one needs stopping.
    if (started_ && current_ < actions_.size()) actions_[current_]->stop();
    started_ = false;
    FiniteTimeAction::stop();
}

Sequence* Sequence::clone() const {
    return create(cloneAll(actions_));
}

// --- Spawn --------------------------------------------------------------------------------------

Spawn* Spawn::create(std::initializer_list<FiniteTimeAction*> actions) {
    return create(std::vector<FiniteTimeAction*>(actions));
}

Spawn* Spawn::create(const std::vector<FiniteTimeAction*>& actions) {
    auto* s = makeAutoreleased(new (std::nothrow) Spawn(), accept);
    if (!s) return nullptr;
    s->actions_ = holdAll(actions);
    for (const RefPtr<FiniteTimeAction>& a : s->actions_)
        s->duration_ = std::max(s->duration_, a->getDuration());
    return s;
}

Spawn::~Spawn() {}

void Spawn::startWithTarget(Node* target) {
    FiniteTimeAction::startWithTarget(target);
    // Sized anew for each run, so a Spawn inside a Repeat plays all its children again.
    finished_.assign(actions_.size(), false);
    // All children start before any of them updates, so those that read the same property record
    // the same start value.
    for (const RefPtr<FiniteTimeAction>& a : actions_)
        a->startWithTarget(target);
}

// Shorter children finish ahead of the rest. With durations 1 and 2, progress 0.25 is time 0.5 and
// gives them 0.5 and 0.25; at progress 0.5 the first is finished and is left alone from then on.
void Spawn::update(float progress) {
    const float now = progress >= 1 ? duration_ : progress * duration_;
    for (std::size_t i = 0; i < actions_.size(); ++i) {
        if (finished_[i]) continue;
        FiniteTimeAction* a = actions_[i].get();
        const float d = a->getDuration();
        const bool done = progress >= 1 || reached(now, d);
        // A child of zero duration counts as done at time 0, so it never reaches the division.
        a->update(done ? 1.0f : now / d);
        if (done) {
            finished_[i] = true;
            a->stop();
        }
    }
}

void Spawn::stop() {
    // finished_ is empty until the first start, so the size test makes an early stop skip the
    // children.
    for (std::size_t i = 0; i < actions_.size(); ++i)
        if (i < finished_.size() && !finished_[i]) actions_[i]->stop();
    FiniteTimeAction::stop();
}

Spawn* Spawn::clone() const {
    return create(cloneAll(actions_));
}

// --- Delay and Call ---------------------------------------------------------------------------------

Delay* Delay::create(float seconds) {
    // A negative time becomes 0, which keeps the end times summed by a Sequence from running
    // backwards.
    return makeAutoreleased(new (std::nothrow) Delay(std::max(0.0f, seconds)), accept);
}
Delay* Delay::clone() const {
    return create(duration_);
}

Call* Call::create(std::function<void()> fn) {
    auto* c = makeAutoreleased(new (std::nothrow) Call(), accept);
    if (c) c->fn_ = std::move(fn);
    return c;
}

Call* Call::create(Node* on, std::function<void()> fn) {
    Call* c = create(std::move(fn));
    if (c) c->on_ = retainRef(on);
    return c;
}

Call::~Call() = default;

void Call::startWithTarget(Node* target) {
    FiniteTimeAction::startWithTarget(target);
    // Rearmed on each start, so a Call inside a Repeat fires once per round.
    called_ = false;
    // The runner keeps its target alive; holding it here too would be a cycle.
    if (on_ == target) on_.reset();
}

void Call::update(float) {
    if (called_) return;
    // Set before the function runs, so an update made from inside it does not call it a second
    // time. The progress is ignored: the first update after a start fires.
    called_ = true;
    if (fn_) {
        // The function may drop the last reference to this action.
        RefPtr<Call> keep = retainRef(this);
        fn_();
    }
}

Call* Call::clone() const {
    Call* c = create(fn_);
    // Shares the same node. Once startWithTarget has dropped on_ because it was the target, later
    // clones have none either.
    if (c) c->on_ = on_;
    return c;
}

// --- movement, scale, rotation, fade -----------------------------------------------------------------

MoveTo* MoveTo::create(float duration, Point to) {
    auto* m = makeAutoreleased(new (std::nothrow) MoveTo(duration), accept);
    if (m) m->to_ = to;
    return m;
}
void MoveTo::startWithTarget(Node* target) {
    FiniteTimeAction::startWithTarget(target);
    // Read at start and not in create, so the action can be built long before it runs.
    from_ = target->getPosition();
}
void MoveTo::update(float p) {
    // Writes the whole position, so anything else that moves the node meanwhile is overwritten on
    // the next update.
    target_->setPosition({lerp(from_.x, to_.x, p), lerp(from_.y, to_.y, p)});
}
MoveTo* MoveTo::clone() const {
    return create(duration_, to_);
}

MoveBy* MoveBy::create(float duration, Point delta) {
    auto* m = makeAutoreleased(new (std::nothrow) MoveBy(duration), accept);
    if (m) m->delta_ = delta;
    return m;
}
void MoveBy::startWithTarget(Node* target) {
    FiniteTimeAction::startWithTarget(target);
    from_ = target->getPosition();
}
void MoveBy::update(float p) {
    // Caps the progress so that the move never exceeds delta_. From x = 10 with a delta of 40,
    // progress 0.25 gives 20.
    const float f = std::min(p, 1.0f);
    target_->setPosition({from_.x + delta_.x * f, from_.y + delta_.y * f});
}
MoveBy* MoveBy::clone() const {
    return create(duration_, delta_);
}
// Starts from wherever the node is by then, so it leads back to the origin only if the forward
// move was completed and nothing moved the node in between.
MoveBy* MoveBy::reverse() const {
    return create(duration_, -delta_);
}

ScaleTo* ScaleTo::create(float duration, float scale) {
    return create(duration, scale, scale);
}
ScaleTo* ScaleTo::create(float duration, float scaleX, float scaleY) {
    auto* s = makeAutoreleased(new (std::nothrow) ScaleTo(duration), accept);
    if (s) {
        s->toX_ = scaleX;
        s->toY_ = scaleY;
    }
    return s;
}
void ScaleTo::startWithTarget(Node* target) {
    FiniteTimeAction::startWithTarget(target);
    fromX_ = target->getScaleX();
    fromY_ = target->getScaleY();
}
void ScaleTo::update(float p) {
    target_->setScaleX(lerp(fromX_, toX_, p));
    target_->setScaleY(lerp(fromY_, toY_, p));
}
ScaleTo* ScaleTo::clone() const {
    return create(duration_, toX_, toY_);
}

RotateTo* RotateTo::create(float duration, float degrees) {
    auto* r = makeAutoreleased(new (std::nothrow) RotateTo(duration), accept);
    if (r) r->to_ = degrees;
    return r;
}
void RotateTo::startWithTarget(Node* target) {
    FiniteTimeAction::startWithTarget(target);
    from_ = target->getRotation();
}
void RotateTo::update(float p) {
    // Plain interpolation of the numbers: from 350 to 10 the halfway angle is 180, the long way
    // round.
    target_->setRotation(lerp(from_, to_, p));
}
RotateTo* RotateTo::clone() const {
    return create(duration_, to_);
}

RotateBy* RotateBy::create(float duration, float deltaDegrees) {
    auto* r = makeAutoreleased(new (std::nothrow) RotateBy(duration), accept);
    if (r) r->delta_ = deltaDegrees;
    return r;
}
void RotateBy::startWithTarget(Node* target) {
    FiniteTimeAction::startWithTarget(target);
    from_ = target->getRotation();
}
void RotateBy::update(float p) {
    // The delta is not reduced to one turn, so 720 sweeps through two full turns.
    target_->setRotation(from_ + delta_ * std::min(p, 1.0f));
}
RotateBy* RotateBy::clone() const {
    return create(duration_, delta_);
}
RotateBy* RotateBy::reverse() const {
    return create(duration_, -delta_);
}

FadeTo* FadeTo::create(float duration, std::uint8_t opacity) {
    auto* f = makeAutoreleased(new (std::nothrow) FadeTo(duration), accept);
    if (f) f->to_ = opacity;
    return f;
}
void FadeTo::startWithTarget(Node* target) {
    FiniteTimeAction::startWithTarget(target);
    from_ = target->getOpacity();
}
void FadeTo::update(float p) {
    const float v = lerp(from_, to_, p);
    // Rounds, then limits before narrowing. Halfway from 255 to 0 is 127.5, stored as 128; a
    // progress of -0.1 would give 281, which would wrap in eight bits without the clamp.
    target_->setOpacity(static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)));
}
FadeTo* FadeTo::clone() const {
    return create(duration_, to_);
}

// Fades from the node's current opacity, so a node already at 255 shows no change. Set it to 0
// first for a visible fade.
FadeTo* FadeIn(float duration) {
    return FadeTo::create(duration, 255);
}
FadeTo* FadeOut(float duration) {
    return FadeTo::create(duration, 0);
}

// --- easing -----------------------------------------------------------------------------------------

bool Ease::wrap(FiniteTimeAction* inner, float rate) {
    if (!inner) return false;
    inner_ = retainRef(inner);
    rate_ = rate;
    // Takes the inner duration, so the curve changes the pace but not the total time.
    duration_ = inner->getDuration();
    return true;
}
void Ease::startWithTarget(Node* target) {
    FiniteTimeAction::startWithTarget(target);
    inner_->startWithTarget(target);
}
void Ease::stop() {
    inner_->stop();
    FiniteTimeAction::stop();
}
void Ease::update(float p) {
    // The end bypasses the curve, so the inner action gets exactly 1 and can finish whatever the
    // rate is.
    inner_->update(p >= 1 ? 1.0f : curve(p));
}

EaseIn* EaseIn::create(FiniteTimeAction* inner, float rate) {
    return makeAutoreleased(new (std::nothrow) EaseIn(), [&](EaseIn* e) { return e->wrap(inner, rate); });
}
float EaseIn::curve(float p) const {
    // A rate of 2 turns 0.5 into 0.25, a slow beginning; a rate of 1 is linear.
    return std::pow(p, rate_);
}
EaseIn* EaseIn::clone() const {
    // Clones the inner action too, since sharing it would mix the recorded start and progress of
    // two runs.
    return create(inner_->clone(), rate_);
}

EaseOut* EaseOut::create(FiniteTimeAction* inner, float rate) {
    return makeAutoreleased(new (std::nothrow) EaseOut(), [&](EaseOut* e) { return e->wrap(inner, rate); });
}
float EaseOut::curve(float p) const {
    // A rate of 2 turns 0.25 into 0.5, a fast beginning. A rate of 0 has no inverse, so the inner
    // action goes to its end on the first update.
    return rate_ != 0 ? std::pow(p, 1.0f / rate_) : 1.0f;
}
EaseOut* EaseOut::clone() const {
    return create(inner_->clone(), rate_);
}

// --- Bézier flights -------------------------------------------------------------------------------

BezierTo* BezierTo::create(float duration, const BezierPath& path) {
    auto* b = makeAutoreleased(new (std::nothrow) BezierTo(duration), accept);
    if (b) b->path_ = path;
    return b;
}
void BezierTo::startWithTarget(Node* target) {
    FiniteTimeAction::startWithTarget(target);
    start_ = target->getPosition();
}
void BezierTo::update(float p) {
    // Uses the end point directly, as a progress above 1 would carry the polynomial beyond it.
    target_->setPosition(p >= 1 ? path_.end : bezier(start_, path_.control1, path_.control2, path_.end, p));
}
BezierTo* BezierTo::clone() const {
    return create(duration_, path_);
}

BezierBy* BezierBy::create(float duration, const BezierPath& offsets) {
    auto* b = makeAutoreleased(new (std::nothrow) BezierBy(duration), accept);
    if (b) b->path_ = offsets;
    return b;
}
void BezierBy::startWithTarget(Node* target) {
    FiniteTimeAction::startWithTarget(target);
    start_ = target->getPosition();
}
void BezierBy::update(float p) {
    if (p >= 1) {
        target_->setPosition(start_ + path_.end);
        return;
    }
    // Each offset counts from the start point, not from the point before it: with a start of (100,
    // 50), a control1 of (0, 20) lies at (100, 70).
    target_->setPosition(
        bezier(start_, start_ + path_.control1, start_ + path_.control2, start_ + path_.end, p));
}
BezierBy* BezierBy::clone() const {
    return create(duration_, path_);
}

// --- orbit camera -------------------------------------------------------------------------------------

OrbitCamera* OrbitCamera::create(float duration, float radius, float deltaRadius, float startAngleZ,
                                 float deltaAngleZ, float startAngleX, float deltaAngleX) {
    auto* o = makeAutoreleased(new (std::nothrow) OrbitCamera(duration), accept);
    if (!o) return nullptr;
    o->radius_ = radius;
    o->deltaRadius_ = deltaRadius;
    o->angleZ_ = startAngleZ;
    o->deltaAngleZ_ = deltaAngleZ;
    o->angleX_ = startAngleX;
    o->deltaAngleX_ = deltaAngleX;
    return o;
}
void OrbitCamera::update(float p) {
    // The start angle comes from create and not from the node, so the first update jumps there. A
    // start of 270 with a delta of 90 is at 315 halfway.
    target_->setVerticalRotation(p >= 1 ? angleZ_ + deltaAngleZ_ : angleZ_ + deltaAngleZ_ * p);
}
OrbitCamera* OrbitCamera::clone() const {
    return create(duration_, radius_, deltaRadius_, angleZ_, deltaAngleZ_, angleX_, deltaAngleX_);
}

// --- targeted action ------------------------------------------------------------------------------------

TargetedAction* TargetedAction::create(Node* target, FiniteTimeAction* inner) {
    // With either argument null there is no action, and a Sequence or Spawn given the null result
    // leaves that step out.
    if (!target || !inner) return nullptr;
    auto* t = makeAutoreleased(new (std::nothrow) TargetedAction(), accept);
    if (!t) return nullptr;
    t->forced_ = retainRef(target);
    t->inner_ = retainRef(inner);
    t->duration_ = inner->getDuration();
    return t;
}
TargetedAction::~TargetedAction() = default;
void TargetedAction::startWithTarget(Node* target) {
    FiniteTimeAction::startWithTarget(target);
    // The inner action drives forced_ but is not registered with the runner under that node, so
    // pausing or clearing forced_ there does not affect it; the outer target governs.
    inner_->startWithTarget(forced_.get());
}
void TargetedAction::stop() {
    inner_->stop();
    FiniteTimeAction::stop();
}
void TargetedAction::update(float p) {
    inner_->update(p);
}
TargetedAction* TargetedAction::clone() const {
    return create(forced_.get(), inner_->clone());
}

// --- repeats ---------------------------------------------------------------------------------------------

Repeat* Repeat::create(FiniteTimeAction* inner, unsigned times) {
    if (!inner) return nullptr;
    auto* r = makeAutoreleased(new (std::nothrow) Repeat(), accept);
    if (!r) return nullptr;
    r->inner_ = retainRef(inner);
    r->times_ = times;
    // Zero times gives zero duration, and update then never starts the inner action.
    r->duration_ = inner->getDuration() * static_cast<float>(times);
    return r;
}
Repeat::~Repeat() = default;
void Repeat::startWithTarget(Node* target) {
    FiniteTimeAction::startWithTarget(target);
    // The inner action is left to update, which starts it anew for every round; a MoveBy thus adds
    // its delta again from the new position.
    done_ = 0;
    innerStarted_ = false;
}
// With an inner duration of 0.5, three rounds and progress 0.8, the time is 1.2: the rounds ending
// at 0.5 and 1.0 are completed and the third gets (1.2 - 1.0) / 0.5 = 0.4.
void Repeat::update(float p) {
    const float d = inner_->getDuration();
    const float now = p >= 1 ? duration_ : p * duration_;
    // Finish every round that ends by now, each from its own fresh start.
    while (done_ < times_ && (p >= 1 || reached(now, d * static_cast<float>(done_ + 1)))) {
        // A round that begins and ends within one long frame has not been started yet.
        if (!innerStarted_) inner_->startWithTarget(target_);
        inner_->update(1);
        inner_->stop();
        innerStarted_ = false;
        ++done_;
    }
    if (done_ >= times_ || d <= 0) return;
    if (!innerStarted_) {
        inner_->startWithTarget(target_);
        innerStarted_ = true;
    }
    // A round may be closed slightly before its exact end, which would make the next one's time
    // negative without the clamp.
    inner_->update(std::clamp((now - d * static_cast<float>(done_)) / d, 0.0f, 1.0f));
}
void Repeat::stop() {
    // Between rounds the inner action is already stopped, so the flag prevents a second stop.
    if (innerStarted_) inner_->stop();
    innerStarted_ = false;
    FiniteTimeAction::stop();
}
Repeat* Repeat::clone() const {
    return create(inner_->clone(), times_);
}

RepeatForever* RepeatForever::create(FiniteTimeAction* inner) {
    if (!inner) return nullptr;
    auto* r = makeAutoreleased(new (std::nothrow) RepeatForever(), accept);
    if (!r) return nullptr;
    r->inner_ = retainRef(inner);
    return r;
}
RepeatForever::~RepeatForever() = default;
void RepeatForever::startWithTarget(Node* target) {
    Action::startWithTarget(target);
    inner_->startWithTarget(target);
}
void RepeatForever::stop() {
    inner_->stop();
    Action::stop();
}
// Has no total duration to take a progress from, so it steps the inner action by time and restarts
// it whenever it is done.
void RepeatForever::step(float dt) {
    Node* target = target_;
    if (!target) return;
    inner_->step(dt);
    // Carry the overshoot into the next round so long runs do not drift.
    for (int rounds = 0; inner_->isDone() && rounds < 10000; ++rounds) {
        // Must be read before the restart. An inner action of 0.5 s with 0.52 s elapsed hands 0.02
        // s to the next round.
        const float over = inner_->getElapsed() - inner_->getDuration();
        inner_->stop();
        inner_->startWithTarget(target);
        // An inner action without duration would be done again at once, so it gets one round per
        // step. An overshoot within the slack is dropped as rounding noise.
        if (inner_->getDuration() <= 0 || over <= detail::kTimeSlack) break;
        inner_->step(over);
    }
}
RepeatForever* RepeatForever::clone() const {
    return create(inner_->clone());
}

} // namespace engine
