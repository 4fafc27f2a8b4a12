/*
 * Shows one of two overlaid nine-slice children, normal or pressed, and turns touches into
 * callback events. The touch listener is made on the first entry into a scene, kept for later
 * ones, and registered only between onEnter and onExit. Each handler updates the pressed look
 * before it fires, so the callback sees the button's new state.
 */
#include "engine/ui/Button.h"

#include "engine/app/Director.h"
#include "engine/base/Log.h"
#include "engine/input/Touch.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/SpriteFrame.h"

namespace engine {

Button* Button::create(const std::string& normalFrame, const std::string& pressedFrame) {
    return makeAutoreleased(new (std::nothrow) Button(),
                            [&](Button* b) { return b->initWithFrames(normalFrame, pressedFrame); });
}

Button::~Button() {
    // The listener's handlers hold a raw `this`, so it must leave the dispatcher before the button
    // is gone.
    if (listener_ && Director::hasInstance())
        Director::instance()->touchDispatcher().removeListener(listener_.get());
}

bool Button::initWithFrames(const std::string& normalFrame, const std::string& pressedFrame) {
    if (!Node::init()) return false;
    setAnchorPoint(Point(0.5f, 0.5f));
    normal_ = NineSliceSprite::createWithSpriteFrameName(normalFrame);
    if (!normal_) return false;
    if (!pressedFrame.empty()) pressedImage_ = NineSliceSprite::createWithSpriteFrameName(pressedFrame);
    // An empty or unknown pressed name falls back to a second sprite of the normal frame, so
    // hiding one child never hides both.
    if (!pressedImage_) pressedImage_ = NineSliceSprite::createWithSpriteFrameName(normalFrame);
    if (!pressedImage_) return false;
    addChild(normal_);
    addChild(pressedImage_);
    pressedImage_->setVisible(false);
    imageSize_ = normal_->getContentSize();
    Node::setContentSize(imageSize_);
    layoutImages();
    return true;
}

void Button::setScale9Enabled(bool on) {
    scale9_ = on;
    layoutImages();
}

void Button::setContentSize(Size size) {
    Node::setContentSize(size);
    layoutImages();
}

void Button::layoutImages() {
    const Size size = getContentSize();
    for (NineSliceSprite* image : {normal_, pressedImage_}) {
        if (!image) continue;
        // With an 80x40 image and a 200x60 button, the image becomes 200x60 when scale9 is on and
        // stays 80x40 when off; either way it is centred at (100, 30).
        image->setContentSize(scale9_ ? size : imageSize_);
        image->setPosition(Point(size.width * 0.5f, size.height * 0.5f));
    }
}

void Button::showPressed(bool pressed) {
    pressed_ = pressed;
    if (normal_) normal_->setVisible(!pressed);
    if (pressedImage_) pressedImage_->setVisible(pressed);
}

bool Button::hitTest(Point world) const {
    const Point local = convertToNodeSpace(world);
    const Size size = getContentSize();
    return Rect(0, 0, size.width, size.height).containsPoint(local);
}

void Button::fire(TouchEventType type) {
    if (!callback_) return;
    // The callback may take the button out of the scene; keep it alive until we return.
    const RefPtr<Button> keep = retainRef(this);
    // Called through a copy, because the callback may install another one and so destroy the
    // function that is still running.
    Callback callback = callback_;
    callback(this, type);
}

void Button::onEnter() {
    Node::onEnter();
    if (!listener_) {
        listener_ = retainRef(TouchListener::create());
        listener_->setSwallowTouches(true);
        listener_->onBegan = [this](const Touch& t) {
            if (!enabled_ || !hitTest(t.location)) return false;
            showPressed(true);
            fire(TouchEventType::Began);
            return true;
        };
        listener_->onMoved = [this](const Touch& t) {
            // Sliding off the button only drops the pressed look; the touch stays claimed, and
            // sliding back restores it.
            showPressed(hitTest(t.location));
            fire(TouchEventType::Moved);
        };
        listener_->onEnded = [this](const Touch& t) {
            const bool inside = hitTest(t.location);
            showPressed(false);
            fire(inside ? TouchEventType::Ended : TouchEventType::Cancelled);
        };
        listener_->onCancelled = [this](const Touch&) {
            showPressed(false);
            fire(TouchEventType::Cancelled);
        };
        // Must match the test in onBegan but change nothing: key focus asks it which listener
        // would take a touch at a point.
        listener_->wouldClaim = [this](Point world) { return enabled_ && hitTest(world); };
        listener_->focusTargets = [this](std::vector<Node*>& out) {
            if (enabled_) out.push_back(this);
        };
    }
    Director::instance()->touchDispatcher().addListener(listener_.get(), this);
}

void Button::onExit() {
    if (listener_ && Director::hasInstance())
        Director::instance()->touchDispatcher().removeListener(listener_.get());
    // Leaving in mid-press resets the look without firing an event, so the button isn't still
    // drawn pressed when it enters again.
    if (pressed_) showPressed(false);
    Node::onExit();
}

} // namespace engine
