#pragma once
#include <string>
// Static helpers shared by the screens.
#include "engine/base/Geometry.h"

namespace engine {
class Label;
class Node;
class Sprite;
} // namespace engine

class Utilities {
public:
    // Shrinks the label by steps of 0.9 until it fits `box` (5 % tolerance once shrinking),
    // then wraps its text within the box's width. A zero box, a one-character label that
    // does not fit, or `truncate` true leave the label unchanged.
    static void fitLabelIntoRect(engine::Label* label, engine::Size box, bool truncate);
    // A screen's background picture, centred and scaled up to cover the whole design area
    // at any screen shape, added to `screen` at z-order 0; the same picture, dimmed, becomes
    // the backdrop beside the game on a window wider than it. Null when the picture is missing.
    static engine::Sprite* addScreenBackground(engine::Node* screen, engine::Sprite* picture,
                                               engine::Sprite* backdrop);
    // printf into a text of any length.
    static std::string format(const char* format, ...) __attribute__((format(printf, 1, 2)));
};
