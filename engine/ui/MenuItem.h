#pragma once
#include "engine/scene/Node.h"

#include <functional>

namespace engine {

class MenuItem : public Node {
public:
    using Callback = std::function<void(MenuItem*)>;
    static MenuItem* create(Callback callback);
    bool initWithCallback(Callback callback);

    virtual void activate();   // runs the callback when enabled
    virtual void selected();   // the finger is on the item
    virtual void unselected(); // the finger left or lifted
    bool isSelected() const { return selected_; }
    virtual void setEnabled(bool enabled) { enabled_ = enabled; }
    bool isEnabled() const { return enabled_; }
    void setCallback(Callback callback) { callback_ = std::move(callback); }
    // The Back key (Escape, a controller's B) presses the front-most back item shown.
    void setBackKey(bool on) { backKey_ = on; }
    bool isBackKey() const { return backKey_; }
    // The item's rectangle in its parent's space (the menu's): its bounding box.
    Rect rect() const;
    // Items whose size follows a child (label items) update it here.
    virtual void refreshContentSize() {}
    const char* typeName() const override { return "MenuItem"; }

protected:
    Callback callback_;
    bool enabled_ = true;
    bool selected_ = false;
    bool backKey_ = false;
};

// Shows one of three image nodes (children): normal, selected and, optionally, disabled.
class SpriteMenuItem : public MenuItem {
public:
    static SpriteMenuItem* create(Node* normal, Node* selected, Callback callback);
    static SpriteMenuItem* create(Node* normal, Node* selected, Node* disabled, Callback callback);
    bool initWithImages(Node* normal, Node* selected, Node* disabled, Callback callback);
    void selected() override;
    void unselected() override;
    void setEnabled(bool enabled) override;
    Node* getNormalImage() const { return normal_.get(); }
    Node* getSelectedImage() const { return selected_img_.get(); }
    Node* getDisabledImage() const { return disabled_.get(); }
    const char* typeName() const override { return "SpriteMenuItem"; }

private:
    void updateImages();
    // Children, also held here: game code may strip an item's children.
    RefPtr<Node> normal_;
    RefPtr<Node> selected_img_;
    RefPtr<Node> disabled_;
};

// A label (any node) as an item. Pressing zooms it to 1.2 × its original scale;
// releasing scales back to the original in 0.1 s.
class LabelMenuItem : public MenuItem {
public:
    static LabelMenuItem* create(Node* label, Callback callback);
    bool initWithLabel(Node* label, Callback callback);
    void activate() override;
    void selected() override;
    void unselected() override;
    void setEnabled(bool enabled) override;
    Node* getLabel() const { return label_.get(); }
    void setDisabledColor(Rgb c) { disabledColor_ = c; }
    void refreshContentSize() override;
    void visit(Renderer& renderer, const Transform& parent) override;
    const char* typeName() const override { return "LabelMenuItem"; }

protected:
    static constexpr int kZoomActionTag = 0xC0C;
    RefPtr<Node> label_; // a child, also held here
    float originalScale_ = 1;
    Rgb colorBackup_ = colors::white;
    Rgb disabledColor_{126, 126, 126};
};

} // namespace engine
