/*
 * Holds the state of a pressable item and shows it, by swapping images or by zooming and
 * recolouring a label. The menu calls selected() and unselected() as the finger comes and goes,
 * then activate() to run the callback. Subclasses override these, add their visible change and
 * pass on to the base class, which keeps the flags and the callback.
 */
#include "engine/ui/MenuItem.h"

#include "engine/action/Actions.h"

namespace engine {

// --- MenuItem -------------------------------------------------------------------------------

MenuItem* MenuItem::create(Callback callback) {
    return makeAutoreleased(new (std::nothrow) MenuItem(),
                            [&](MenuItem* m) { return m->initWithCallback(std::move(callback)); });
}

bool MenuItem::initWithCallback(Callback callback) {
    if (!Node::init()) return false;
    // The middle anchor lets the menu's align methods place an item by its centre, and makes a
    // label item zoom around its middle.
    setAnchorPoint({0.5f, 0.5f});
    callback_ = std::move(callback);
    enabled_ = true;
    return true;
}

void MenuItem::activate() {
    if (!enabled_ || !callback_) return;
    // The callback may remove this item (or its whole screen) from the tree.
    RefPtr<MenuItem> keep = retainRef(this);
    // Runs a copy, so a callback that calls setCallback() on this item doesn't destroy the
    // function being executed.
    Callback callback = callback_;
    callback(this);
}

void MenuItem::selected() {
    selected_ = true;
}
void MenuItem::unselected() {
    selected_ = false;
}

Rect MenuItem::rect() const {
    return getBoundingBox();
}

// --- SpriteMenuItem ---------------------------------------------------------------------------------

SpriteMenuItem* SpriteMenuItem::create(Node* normal, Node* selected, Callback callback) {
    return create(normal, selected, nullptr, std::move(callback));
}

SpriteMenuItem* SpriteMenuItem::create(Node* normal, Node* selected, Node* disabled, Callback callback) {
    return makeAutoreleased(new (std::nothrow) SpriteMenuItem(), [&](SpriteMenuItem* m) {
        return m->initWithImages(normal, selected, disabled, std::move(callback));
    });
}

bool SpriteMenuItem::initWithImages(Node* normal, Node* selected, Node* disabled, Callback callback) {
    // Only the normal image is required; the other two may be null.
    if (!normal || !initWithCallback(std::move(callback))) return false;
    for (Node* image : {normal, selected, disabled}) {
        if (!image) continue;
        // The images share the item's lower left corner, and the normal one alone sets the size,
        // so a larger selected image doesn't widen the touch area.
        image->setAnchorPoint({0, 0});
        image->setPosition(0, 0);
        addChild(image);
    }
    normal_ = retainRef(normal);
    selected_img_ = retainRef(selected);
    disabled_ = retainRef(disabled);
    setContentSize(normal->getContentSize());
    updateImages();
    return true;
}

void SpriteMenuItem::selected() {
    MenuItem::selected();
    updateImages();
}

void SpriteMenuItem::unselected() {
    MenuItem::unselected();
    updateImages();
}

void SpriteMenuItem::setEnabled(bool enabled) {
    // The flag must change first, since updateImages() reads it.
    MenuItem::setEnabled(enabled);
    updateImages();
}

// Disabled outranks selected, and a state without an image of its own falls back to the normal
// one. A pressed item that is disabled and has no disabled image therefore shows normal.
void SpriteMenuItem::updateImages() {
    Node* shown = normal_.get();
    if (!enabled_) {
        if (disabled_) shown = disabled_.get();
    } else if (selected_ && selected_img_) {
        shown = selected_img_.get();
    }
    for (Node* image : {normal_.get(), selected_img_.get(), disabled_.get()})
        if (image) image->setVisible(image == shown);
}

// --- LabelMenuItem ----------------------------------------------------------------------------------

LabelMenuItem* LabelMenuItem::create(Node* label, Callback callback) {
    return makeAutoreleased(new (std::nothrow) LabelMenuItem(),
                            [&](LabelMenuItem* m) { return m->initWithLabel(label, std::move(callback)); });
}

bool LabelMenuItem::initWithLabel(Node* label, Callback callback) {
    if (!label || !initWithCallback(std::move(callback))) return false;
    label->setAnchorPoint({0, 0});
    label->setPosition(0, 0);
    addChild(label);
    label_ = retainRef(label);
    originalScale_ = getScale();
    colorBackup_ = label->getColor();
    refreshContentSize();
    return true;
}

void LabelMenuItem::refreshContentSize() {
    // Sets the size only when it differs, as this runs on every visit and hit test.
    if (label_ && label_->getContentSize() != getContentSize()) setContentSize(label_->getContentSize());
}

void LabelMenuItem::visit(Renderer& renderer, const Transform& parent) {
    // Refreshed before the base class visits, so a label that changed its size is drawn with the
    // matching item size in the same frame.
    refreshContentSize();
    MenuItem::visit(renderer, parent);
}

void LabelMenuItem::activate() {
    if (!enabled_) return;
    // When a touch ends, the menu calls unselected() just before this, which starts the zoom back.
    // Stopping it and setting the scale directly means the callback sees the item at its original
    // scale.
    stopActionByTag(kZoomActionTag);
    setScale(originalScale_);
    MenuItem::activate();
}

void LabelMenuItem::selected() {
    if (!enabled_) return;
    MenuItem::selected();
    // A press during the release zoom keeps the scale it started from.
    if (Action* zoom = getActionByTag(kZoomActionTag))
        stopAction(zoom);
    else
        originalScale_ = getScale();
    // Pressed again while shrinking through 1.1, an item of original scale 1 still aims for 1.2;
    // taking the current scale as the original would give 1.32 and grow with each quick press.
    Action* zoomIn = ScaleTo::create(0.1f, originalScale_ * 1.2f);
    zoomIn->setTag(kZoomActionTag);
    runAction(zoomIn);
}

void LabelMenuItem::unselected() {
    if (!enabled_) return;
    MenuItem::unselected();
    // Both zooms carry the same tag, so the one under way is found and stopped before the next
    // starts and the two never pull at the scale together.
    stopActionByTag(kZoomActionTag);
    Action* zoomOut = ScaleTo::create(0.1f, originalScale_);
    zoomOut->setTag(kZoomActionTag);
    runAction(zoomOut);
}

void LabelMenuItem::setEnabled(bool enabled) {
    // Colours are swapped only on a real change: disabling twice would otherwise save the disabled
    // colour as the backup. The base class call comes last because this test needs the old flag.
    if (enabled_ != enabled && label_) {
        if (!enabled) {
            colorBackup_ = label_->getColor();
            label_->setColor(disabledColor_);
        } else {
            label_->setColor(colorBackup_);
        }
    }
    MenuItem::setEnabled(enabled);
}

} // namespace engine
