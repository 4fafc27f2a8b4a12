/*
 * Three independent helpers for screens: placing a background that covers the window, formatting
 * text, and shrinking a label into a box. They keep no state of their own, though the background
 * helper also hands the director its backdrop.
 */
#include "game/core/Utilities.h"

#include "engine/app/Director.h"
#include "engine/base/Utf8.h"
#include "engine/scene/Label.h"
#include "engine/scene/Sprite.h"

#include <algorithm>

#include <cstdarg>
#include <cstdio>

using namespace engine;

Sprite* Utilities::addScreenBackground(Node* screen, Sprite* picture, Sprite* backdrop) {
    if (!picture) return nullptr;
    Director* director = Director::instance();
    const Size win = director->getWinSize();
    const Size own = picture->getContentSize();
    // The larger ratio covers both sides, and the 1.0 keeps a picture from being shrunk. An
    // 800x480 picture in a 960x480 window gets 1.2 and covers 960x576. The size check avoids
    // dividing by zero.
    if (own.width > 0 && own.height > 0)
        picture->setScale(std::max({1.0f, win.width / own.width, win.height / own.height}));
    picture->setPosition(win.width / 2, win.height / 2);
    screen->addChild(picture, 0);
    if (backdrop) {
        backdrop->setColor(Rgb{150, 150, 150}); // the game itself stands out
        director->setBackdrop(backdrop);
    }
    return picture;
}

std::string Utilities::format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    va_list copy;
    va_copy(copy, args);
    // Measuring uses up the list it is given, so it works on the copy and leaves `args` for the
    // real write below.
    const int length = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string out;
    if (length > 0) {
        // One extra character makes room for the terminating null, which the second resize drops.
        // An empty result or a format error (negative length) returns an empty string.
        out.resize(std::size_t(length) + 1);
        std::vsnprintf(out.data(), out.size(), fmt, args);
        out.resize(std::size_t(length));
    }
    va_end(args);
    return out;
}

void Utilities::fitLabelIntoRect(Label* label, Size box, bool truncate) {
    // A negative box could never be met, so it is treated like an empty one.
    if (!label || truncate || !(box.width > 0) || !(box.height > 0)) return;

    float scale = label->getScale();
    // The content size times the scale is what the label covers; the bounding box would
    // count the scale twice.
    Size content = label->getContentSize();
    bool fits = scale * content.height <= box.height && scale * content.width <= box.width;
    const std::size_t letters = utf8::length(label->getString());

    if (!fits && letters >= 2) {
        // A label 200 wide at scale 1, in a box 150 wide and high enough, goes through 180 and 162
        // and stops at 145.8 (scale 0.729), the first width within 157.5.
        while (!fits && scale > 0) {
            scale = static_cast<float>(static_cast<double>(scale) * 0.9);
            label->setScale(scale);
            content = label->getContentSize();
            fits = static_cast<double>(scale) * content.height <= static_cast<double>(box.height) * 1.05 &&
                   static_cast<double>(scale) * content.width <= static_cast<double>(box.width) * 1.05;
        }
    }
    if (!fits) return;

    label->setWidth(box.width);
    label->setHeight(0);
    label->setScale(scale);
}
