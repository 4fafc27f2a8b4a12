/*
 * Turns one SDL event into at most one focus key, and answers nullopt for events that mean nothing
 * to navigation. map chooses by event type: keys and controller buttons are decided from the event
 * alone, while stick motion goes through stick, which remembers for each axis whether a push is
 * still held. Because of that memory, the motion events have to reach the same object in the order
 * they happened.
 */
#include "engine/platform/desktop/NavInput.h"

#include <SDL.h>

namespace engine::desktop {

// The gap between the two thresholds keeps a trembling stick from firing twice. With positive
// travel, 21000 sets held to 1 and gives the key, 9000 gives nothing and keeps it held, and 7999
// clears it. The event that clears held gives no key either, so a jump from full left to full
// right goes unanswered until a value inside the release band has been seen.
std::optional<NavKey> NavInput::stick(int& held, int value, NavKey negative, NavKey positive) {
    if (held != 0) {
        if (value > -kRelease && value < kRelease) held = 0;
        return std::nullopt;
    }
    if (value <= -kPush) {
        held = -1;
        return negative;
    }
    if (value >= kPush) {
        held = 1;
        return positive;
    }
    return std::nullopt;
}

std::optional<NavKey> NavInput::map(const SDL_Event& e) {
    switch (e.type) {
    case SDL_KEYDOWN: {
        // Held arrows and Tab repeat; a held Enter or Escape must not press twice.
        const bool repeat = e.key.repeat != 0;
        switch (e.key.keysym.sym) {
        case SDLK_UP:
            return NavKey::Up;
        case SDLK_DOWN:
            return NavKey::Down;
        case SDLK_LEFT:
            return NavKey::Left;
        case SDLK_RIGHT:
            return NavKey::Right;
        case SDLK_TAB:
            // KMOD_SHIFT covers the left and the right Shift key.
            return (e.key.keysym.mod & KMOD_SHIFT) ? NavKey::Previous : NavKey::Next;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
        case SDLK_SPACE:
            return repeat ? std::nullopt : std::optional(NavKey::Press);
        case SDLK_ESCAPE:
        case SDLK_BACKSPACE:
        case SDLK_AC_BACK:
            return repeat ? std::nullopt : std::optional(NavKey::Back);
        default:
            return std::nullopt;
        }
    }
    case SDL_CONTROLLERBUTTONDOWN:
        switch (e.cbutton.button) {
        case SDL_CONTROLLER_BUTTON_DPAD_UP:
            return NavKey::Up;
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
            return NavKey::Down;
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
            return NavKey::Left;
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
            return NavKey::Right;
        case SDL_CONTROLLER_BUTTON_A:
            return NavKey::Press;
        case SDL_CONTROLLER_BUTTON_B:
            return NavKey::Back;
        case SDL_CONTROLLER_BUTTON_LEFTSHOULDER:
            return NavKey::Previous;
        case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER:
            return NavKey::Next;
        default:
            return std::nullopt;
        }
    case SDL_CONTROLLERAXISMOTION:
        // The stick's y grows downwards.
        if (e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX)
            return stick(x_, e.caxis.value, NavKey::Left, NavKey::Right);
        // Each axis has its own held state, so a diagonal push can give two keys, one for each
        // axis event.
        if (e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTY)
            return stick(y_, e.caxis.value, NavKey::Up, NavKey::Down);
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

} // namespace engine::desktop
