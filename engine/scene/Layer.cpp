/*
 * Sets up a window-sized container and a variant that paints its rectangle in one colour. The
 * variant keeps its colour and alpha as ordinary node colour and opacity, and draws with the
 * displayed values, so tint or fading cascaded from a parent reaches the quad.
 */
#include "engine/scene/Layer.h"

#include "engine/app/Director.h"
#include "engine/render/Renderer.h"

namespace engine {

Layer* Layer::create() {
    return makeAutoreleased(new (std::nothrow) Layer(), [](Layer* l) { return l->init(); });
}

bool Layer::init() {
    if (!Node::init()) return false;
    setAnchorPoint({0, 0});
    setContentSize(Director::instance()->getWinSize());
    return true;
}

ColorLayer* ColorLayer::create(Rgba color) {
    const Size win = Director::instance()->getWinSize();
    return create(color, win.width, win.height);
}

ColorLayer* ColorLayer::create(Rgba color, float width, float height) {
    return makeAutoreleased(new (std::nothrow) ColorLayer(),
                            [&](ColorLayer* l) { return l->initWithColor(color, width, height); });
}

bool ColorLayer::initWithColor(Rgba color, float width, float height) {
    if (!Layer::init()) return false;
    // Has to follow Layer::init, which sets the window's size and would overwrite the one asked
    // for here.
    setContentSize({width, height});
    setColor(color.rgb());
    setOpacity(color.a);
    return true;
}

void ColorLayer::draw(Renderer& renderer, const Transform& world) {
    const Rgb c = getDisplayedColor();
    const Size s = getContentSize();
    renderer.drawQuad(nullptr, Rect{0, 0, s.width, s.height}, Rect{0, 0, 1, 1}, false, world,
                      Rgba{c, getDisplayedOpacity()}, BlendMode::Normal);
}

} // namespace engine
