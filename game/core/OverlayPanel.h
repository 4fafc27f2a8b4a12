#pragma once
// What the main screen's overlays (difficulty options, sound and music options, studio
// page) and the boards' pause menu share: the framed panel, its slide in and out over a
// dimmed backdrop, the selection marker and the shadowed captions.
#include "engine/base/Geometry.h"
#include "engine/scene/Label.h"

#include <functional>
#include <string>
#include <vector>

namespace engine {
class Layer;
class Node;
} // namespace engine

class OverlayPanel {
public:
    static constexpr int kFrameTag = 1000;
    static constexpr int kDimTag = 1001;
    static constexpr int kMarkerTag = 1000;

    // "pause-frame.png" stretched to `size`; a bare node of that size when it is missing.
    static engine::Node* frame(engine::Size size);
    // Adds the backdrop (transparent until the panel slides in) and the panel, at `start`
    // and 0.75 scale, to `overlay`; returns the panel, or null when the backdrop fails.
    static engine::Node* addSliding(engine::Layer* overlay, engine::Size size, engine::Point start);
    // Slides the panel to the middle of the screen's width at `scale` (full size unless a
    // short screen needs less) while the backdrop darkens.
    static void slideIn(engine::Node* overlay, float scale = 1.0f);
    // Plays the closing sound and slides the panel to `to` at 0.75 scale while the backdrop
    // clears; then runs each of `then` in turn and removes `overlay` with cleanup.
    static void slideOut(engine::Node* overlay, engine::Point to,
                         const std::vector<std::function<void()>>& then);

    // The selection marker, centred on `item` (tag kMarkerTag); nothing when either is missing.
    static void addMarker(engine::Node* item);
    // Moves the marker from one item of `menu` to another.
    static void moveMarker(engine::Node* menu, int fromTag, int toTag);

    // The localized text in the game font with the black (2, -2) shadow; null without the font.
    static engine::Label* shadowedLabel(const char* key,
                                        engine::TextHAlignment alignment = engine::TextHAlignment::Left);
    // The same for a text already made; null without the font.
    static engine::Label* shadowedText(const std::string& text,
                                       engine::TextHAlignment alignment = engine::TextHAlignment::Left);
    // A centred shadowed text at `at` of `parent`, at `scale` but fitted into `box`.
    static engine::Label* addCentredText(engine::Node* parent, const std::string& text, engine::Point at,
                                         float scale, engine::Size box, int z = 1, int tag = -1);
};
