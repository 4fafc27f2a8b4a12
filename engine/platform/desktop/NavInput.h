#pragma once
// Keyboard and game controller events as the focus's keys: arrows, Tab and Shift+Tab,
// Enter and Space, Escape and Backspace (and the Back key some keyboards have); a
// controller's pad and left stick, A and B, and its shoulders for next and previous.
// A stick pushed past the threshold gives one key; the next only after it came back.
#include "engine/ui/FocusManager.h"

#include <optional>

union SDL_Event; // SDL.h stays inside the desktop loop's sources

namespace engine::desktop {

class NavInput {
public:
    std::optional<NavKey> map(const SDL_Event& e);

    // The stick's travel (of 32767) that counts as a push, and the one it must come
    // back within before the next push.
    static constexpr int kPush = 20000;
    static constexpr int kRelease = 8000;

private:
    std::optional<NavKey> stick(int& held, int value, NavKey negative, NavKey positive);
    int x_ = 0, y_ = 0; // -1, 0 or 1 per axis: the push being held
};

} // namespace engine::desktop
