#pragma once
// The pause menu both boards carry: a hidden layer with a dimmed background, a framed
// panel with music and sound switches and the resume, restart and back buttons. Each
// board owns its operations; this holds what they share.
#include "engine/scene/Node.h"
#include "game/core/OverlayPanel.h"

#include <cstdint>
#include <functional>

class PauseMenu {
public:
    static constexpr int kLayerTag = 50;
    static constexpr int kFrameTag = 51;
    static constexpr int kMenuTag = 2000;
    static constexpr int kSoundOnTag = 2002;
    static constexpr int kSoundOffTag = 2003;
    static constexpr int kMusicOnTag = 2004;
    static constexpr int kMusicOffTag = 2005;
    static constexpr int kMarkerTag = OverlayPanel::kMarkerTag;

    struct Actions {
        std::function<void()> musicOn, musicOff, soundOn, soundOff, resume, restart, exit;
    };

    // Adds the hidden pause layer to `board` (z-order 3, tag 50).
    static void build(engine::Node* board, std::uint8_t dimAlpha, const Actions& actions);
    // Pauses the director, marks the game paused and shows the layer.
    static void show(engine::Node* board);
    // Clears the paused mark, hides the layer and resumes the director.
    static void hide(engine::Node* board);
    // The switches: each does nothing when the setting already has the value.
    static void setMusic(engine::Node* board, bool on);
    static void setSound(engine::Node* board, bool on);
    // The options menu (tag 50 → 51 → 2000), or null.
    static engine::Node* optionsMenu(engine::Node* board);
    // Moves the selection marker between two items of the options menu.
    static void moveMarker(engine::Node* menu, int fromTag, int toTag);
};
