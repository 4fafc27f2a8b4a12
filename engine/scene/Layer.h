#pragma once
#include "engine/scene/Node.h"

namespace engine {

// A plain full-window container; anchor (0,0), sized to the design window.
class Layer : public Node {
public:
    static Layer* create();
    bool init() override;
    // A modal layer (a panel over the screen): while it is shown, keys focus nothing
    // outside it (engine/ui/FocusManager).
    void setModal(bool modal) { modal_ = modal; }
    bool isModal() const { return modal_; }
    const char* typeName() const override { return "Layer"; }

private:
    bool modal_ = false;
};

// A layer filled with one colour and alpha; window-sized unless given a size.
class ColorLayer : public Layer {
public:
    static ColorLayer* create(Rgba color);
    static ColorLayer* create(Rgba color, float width, float height);
    bool initWithColor(Rgba color, float width, float height);
    void draw(Renderer& renderer, const Transform& world) override;
    const char* typeName() const override { return "ColorLayer"; }
};

} // namespace engine
