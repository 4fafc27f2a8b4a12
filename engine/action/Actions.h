#pragma once
// The concrete actions. Angles are in degrees; positions in the target's parent space.
#include "engine/action/Action.h"
#include "engine/base/Geometry.h"
#include "engine/scene/Node.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <type_traits>
#include <vector>

namespace engine {

class Sequence final : public FiniteTimeAction {
public:
    static Sequence* create(std::initializer_list<FiniteTimeAction*> actions);
    static Sequence* create(const std::vector<FiniteTimeAction*>& actions);
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float progress) override;
    Sequence* clone() const override;
    ~Sequence() override;

private:
    Sequence() : FiniteTimeAction(0) {}
    std::vector<RefPtr<FiniteTimeAction>> actions_;
    std::vector<float> ends_; // cumulative end times
    std::size_t current_ = 0;
    bool started_ = false;
};

// Runs its actions together; lasts as long as the longest.
class Spawn final : public FiniteTimeAction {
public:
    static Spawn* create(std::initializer_list<FiniteTimeAction*> actions);
    static Spawn* create(const std::vector<FiniteTimeAction*>& actions);
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float progress) override;
    Spawn* clone() const override;
    ~Spawn() override;

private:
    Spawn() : FiniteTimeAction(0) {}
    std::vector<RefPtr<FiniteTimeAction>> actions_;
    std::vector<bool> finished_;
};

class Delay final : public FiniteTimeAction {
public:
    static Delay* create(float seconds);
    void update(float) override {}
    Delay* clone() const override;

private:
    using FiniteTimeAction::FiniteTimeAction;
};

// Calls a function once, instantly. `on` (optional) is the node the call concerns;
// it is retained while the action lives (unless it is the node running the action).
class Call final : public FiniteTimeAction {
public:
    static Call* create(std::function<void()> fn);
    // Member-function form: Call::create(this, &BoardLayer::restartGame).
    template <class T, class U, class R> static Call* create(T* object, R (U::*method)()) {
        auto fn = [object, method] { (object->*method)(); };
        if constexpr (std::is_base_of_v<Node, T>)
            return create(static_cast<Node*>(object), fn);
        else
            return create(fn);
    }
    // Keeps `on` alive until the action is gone (for calls that concern another node).
    static Call* create(Node* on, std::function<void()> fn);
    void update(float progress) override;
    void startWithTarget(Node* target) override;
    Call* clone() const override;
    ~Call() override;

private:
    Call() : FiniteTimeAction(0) {}
    std::function<void()> fn_;
    RefPtr<Node> on_;
    bool called_ = false;
};

class MoveTo final : public FiniteTimeAction {
public:
    static MoveTo* create(float duration, Point to);
    void startWithTarget(Node* target) override;
    void update(float progress) override;
    MoveTo* clone() const override;

private:
    using FiniteTimeAction::FiniteTimeAction;
    Point from_, to_;
};

class MoveBy final : public FiniteTimeAction {
public:
    static MoveBy* create(float duration, Point delta);
    void startWithTarget(Node* target) override;
    void update(float progress) override;
    MoveBy* clone() const override;
    MoveBy* reverse() const override;

private:
    using FiniteTimeAction::FiniteTimeAction;
    Point from_, delta_;
};

class ScaleTo final : public FiniteTimeAction {
public:
    static ScaleTo* create(float duration, float scale);
    static ScaleTo* create(float duration, float scaleX, float scaleY);
    void startWithTarget(Node* target) override;
    void update(float progress) override;
    ScaleTo* clone() const override;

private:
    using FiniteTimeAction::FiniteTimeAction;
    float fromX_ = 1, fromY_ = 1, toX_ = 1, toY_ = 1;
};

class RotateTo final : public FiniteTimeAction {
public:
    // Goes straight from the current angle to `degrees` (no shortest-path wrapping).
    static RotateTo* create(float duration, float degrees);
    void startWithTarget(Node* target) override;
    void update(float progress) override;
    RotateTo* clone() const override;

private:
    using FiniteTimeAction::FiniteTimeAction;
    float from_ = 0, to_ = 0;
};

class RotateBy final : public FiniteTimeAction {
public:
    static RotateBy* create(float duration, float deltaDegrees);
    void startWithTarget(Node* target) override;
    void update(float progress) override;
    RotateBy* clone() const override;
    RotateBy* reverse() const override;

private:
    using FiniteTimeAction::FiniteTimeAction;
    float from_ = 0, delta_ = 0;
};

class FadeTo final : public FiniteTimeAction {
public:
    static FadeTo* create(float duration, std::uint8_t opacity);
    void startWithTarget(Node* target) override;
    void update(float progress) override;
    FadeTo* clone() const override;

private:
    using FiniteTimeAction::FiniteTimeAction;
    std::uint8_t from_ = 255, to_ = 255;
};
// Fade to 255 and to 0.
FadeTo* FadeIn(float duration);
FadeTo* FadeOut(float duration);

// Runs `inner` (retained) over its own duration along a rate curve: ease in is t^rate,
// ease out t^(1/rate).
class Ease : public FiniteTimeAction {
public:
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float progress) override;

protected:
    Ease() : FiniteTimeAction(0) {}
    // False when `inner` is null.
    bool wrap(FiniteTimeAction* inner, float rate);
    // The inner progress for an outer progress below 1.
    virtual float curve(float progress) const = 0;
    RefPtr<FiniteTimeAction> inner_;
    float rate_ = 1;
};

class EaseIn final : public Ease {
public:
    static EaseIn* create(FiniteTimeAction* inner, float rate);
    EaseIn* clone() const override;

private:
    EaseIn() = default;
    float curve(float progress) const override;
};

class EaseOut final : public Ease {
public:
    static EaseOut* create(FiniteTimeAction* inner, float rate);
    EaseOut* clone() const override;

private:
    EaseOut() = default;
    float curve(float progress) const override;
};

struct BezierPath {
    Point control1, control2, end;
};

// Cubic Bézier flight from the current position: BezierTo ends at path.end,
// BezierBy treats the path as offsets from the start.
class BezierTo final : public FiniteTimeAction {
public:
    static BezierTo* create(float duration, const BezierPath& path);
    void startWithTarget(Node* target) override;
    void update(float progress) override;
    BezierTo* clone() const override;

private:
    using FiniteTimeAction::FiniteTimeAction;
    BezierPath path_;
    Point start_;
};

class BezierBy final : public FiniteTimeAction {
public:
    static BezierBy* create(float duration, const BezierPath& offsets);
    void startWithTarget(Node* target) override;
    void update(float progress) override;
    BezierBy* clone() const override;

private:
    using FiniteTimeAction::FiniteTimeAction;
    BezierPath path_;
    Point start_;
};

// A camera orbiting the target: the angle about the vertical axis runs from
// startAngleZ to startAngleZ + deltaAngleZ and is carried by the node's vertical
// rotation. The radius and horizontal-axis angles are accepted but not drawn (the
// game only turns cards about the vertical axis).
class OrbitCamera final : public FiniteTimeAction {
public:
    static OrbitCamera* create(float duration, float radius, float deltaRadius, float startAngleZ,
                               float deltaAngleZ, float startAngleX, float deltaAngleX);
    void update(float progress) override;
    OrbitCamera* clone() const override;

private:
    using FiniteTimeAction::FiniteTimeAction;
    float radius_ = 1, deltaRadius_ = 0, angleZ_ = 0, deltaAngleZ_ = 0, angleX_ = 0, deltaAngleX_ = 0;
};

// Runs `inner` on another node (retained) instead of the sequence's target.
class TargetedAction final : public FiniteTimeAction {
public:
    static TargetedAction* create(Node* target, FiniteTimeAction* inner);
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float progress) override;
    TargetedAction* clone() const override;
    ~TargetedAction() override;

private:
    TargetedAction() : FiniteTimeAction(0) {}
    RefPtr<Node> forced_;
    RefPtr<FiniteTimeAction> inner_;
};

class Repeat final : public FiniteTimeAction {
public:
    static Repeat* create(FiniteTimeAction* inner, unsigned times);
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float progress) override;
    Repeat* clone() const override;
    ~Repeat() override;

private:
    Repeat() : FiniteTimeAction(0) {}
    RefPtr<FiniteTimeAction> inner_;
    unsigned times_ = 1, done_ = 0;
    bool innerStarted_ = false;
};

class RepeatForever final : public Action {
public:
    static RepeatForever* create(FiniteTimeAction* inner);
    void startWithTarget(Node* target) override;
    void stop() override;
    void step(float dt) override;
    bool isDone() const override { return false; }
    RepeatForever* clone() const override;
    ~RepeatForever() override;

private:
    RepeatForever() = default;
    RefPtr<FiniteTimeAction> inner_;
};

} // namespace engine
