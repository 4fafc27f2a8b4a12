#pragma once
// A widget button from two frames, nine-sliced to its content size. Hands every touch
// event it claims to the callback; "ended" only when the touch ends inside, otherwise
// "cancelled". Claims touches that begin inside it and swallows them; a disabled
// button claims nothing. Anchor (0.5, 0.5); the content size starts as the image's.
#include "engine/scene/Node.h"

#include <functional>
#include <string>

namespace engine {

class NineSliceSprite;
class TouchListener;

enum class TouchEventType { Began, Moved, Ended, Cancelled };

class Button : public Node {
public:
    using Callback = std::function<void(Node* sender, TouchEventType type)>;
    static Button* create(const std::string& normalFrame, const std::string& pressedFrame);
    bool initWithFrames(const std::string& normalFrame, const std::string& pressedFrame);
    // Stretch the images to the content size (nine-slice) instead of their own size.
    void setScale9Enabled(bool on);
    bool isScale9Enabled() const { return scale9_; }
    void setContentSize(Size size) override;
    void addTouchEventListener(Callback callback) { callback_ = std::move(callback); }
    void setEnabled(bool on) { enabled_ = on; }
    bool isEnabled() const { return enabled_; }
    bool isHighlighted() const { return pressed_; }
    void onEnter() override;
    void onExit() override;
    const char* typeName() const override { return "Button"; }

protected:
    ~Button() override;

private:
    void showPressed(bool pressed);
    void layoutImages();
    bool hitTest(Point world) const;
    void fire(TouchEventType type);
    Size imageSize_;
    NineSliceSprite* normal_ = nullptr; // children
    NineSliceSprite* pressedImage_ = nullptr;
    Callback callback_;
    RefPtr<TouchListener> listener_;
    bool scale9_ = false;
    bool enabled_ = true;
    bool pressed_ = false;
};

} // namespace engine
