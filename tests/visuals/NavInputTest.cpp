/*
 * Pushes hand-made SDL keyboard, button and stick events through SDL's queue and checks which
 * NavKey, if any, NavInput::map gives for each. The fixture keeps SDL's event subsystem running
 * for the length of a test, and through() returns one optional key per mapped event, in queue
 * order. The stick's answers depend on the events before them, so the order within a list matters.
 * The last test hands the mapped keys to the Director's focus and checks which menu items fire.
 */
#include "engine/platform/desktop/NavInput.h"
#include "engine/app/Director.h"
#include "engine/scene/Scene.h"
#include "engine/ui/Menu.h"
#include "engine/ui/MenuItem.h"
#include "tests/kit/Stage.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace engine;
using engine::desktop::NavInput;

namespace {

// Events go through SDL's own queue, as a controller's or a keyboard's would (there is no
// device here): pushed, polled back, then mapped.
class SdlEvents : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError(); }
    void TearDown() override { SDL_QuitSubSystem(SDL_INIT_EVENTS); }

    static SDL_Event button(Uint8 b) {
        SDL_Event e{};
        e.type = SDL_CONTROLLERBUTTONDOWN;
        e.cbutton.button = b;
        e.cbutton.state = SDL_PRESSED;
        return e;
    }
    static SDL_Event axis(Uint8 a, Sint16 value) {
        SDL_Event e{};
        e.type = SDL_CONTROLLERAXISMOTION;
        e.caxis.axis = a;
        e.caxis.value = value;
        return e;
    }
    // The modifier and the repeat flag travel inside the event, so no real keyboard state is
    // needed: Tab with KMOD_LSHIFT gives Previous, plain Tab gives Next. SDL sets repeat on the
    // presses it sends while a key stays down.
    static SDL_Event key(SDL_Keycode sym, Uint16 mod = KMOD_NONE, bool repeat = false) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = sym;
        e.key.keysym.mod = mod;
        e.key.repeat = repeat ? 1 : 0;
        e.key.state = SDL_PRESSED;
        return e;
    }
    // Pushes the events, polls them back and maps each.
    std::vector<std::optional<NavKey>> through(const std::vector<SDL_Event>& events) {
        for (SDL_Event e : events)
            EXPECT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
        std::vector<std::optional<NavKey>> out;
        SDL_Event e;
        // Polling also pumps SDL, which may queue events of its own; skipping other types keeps
        // the results in step with the list that was pushed.
        while (SDL_PollEvent(&e))
            if (e.type == SDL_KEYDOWN || e.type == SDL_CONTROLLERBUTTONDOWN ||
                e.type == SDL_CONTROLLERAXISMOTION)
                out.push_back(nav.map(e));
        return out;
    }
    NavInput nav;
};

using Keys = std::vector<std::optional<NavKey>>;
constexpr std::nullopt_t none = std::nullopt;

TEST_F(SdlEvents, KeyboardKeysMapToTheFocusKeysAndHeldPressesDoNotRepeat) {
    // The letter at the end has no NavKey but still takes a place in the result, as an empty
    // optional, so both lists have 13 entries.
    EXPECT_EQ(
        through({key(SDLK_UP), key(SDLK_DOWN), key(SDLK_LEFT), key(SDLK_RIGHT), key(SDLK_TAB),
                 key(SDLK_TAB, KMOD_LSHIFT), key(SDLK_RETURN), key(SDLK_KP_ENTER), key(SDLK_SPACE),
                 key(SDLK_ESCAPE), key(SDLK_BACKSPACE), key(SDLK_AC_BACK), key(SDLK_a)}),
        (Keys{NavKey::Up, NavKey::Down, NavKey::Left, NavKey::Right, NavKey::Next, NavKey::Previous,
              NavKey::Press, NavKey::Press, NavKey::Press, NavKey::Back, NavKey::Back, NavKey::Back, none}));
    EXPECT_EQ(through({key(SDLK_DOWN, KMOD_NONE, true), key(SDLK_RETURN, KMOD_NONE, true),
                       key(SDLK_ESCAPE, KMOD_NONE, true)}),
              (Keys{NavKey::Down, none, none}))
        << "a held arrow moves on; a held Enter or Escape acts once";
}

// In the stick's list 5000 is too small a push and 25000 gives Right. 12000 is not near enough to
// the centre to end that push, so 30000 gives nothing; after 0, -30000 gives Left. LEFTY then
// gives Down while LEFTX is still at -30000, so the two axes are followed separately.
TEST_F(SdlEvents, AControllersPadButtonsAndStickMapToTheSameKeys) {
    EXPECT_EQ(through({button(SDL_CONTROLLER_BUTTON_DPAD_UP), button(SDL_CONTROLLER_BUTTON_DPAD_DOWN),
                       button(SDL_CONTROLLER_BUTTON_DPAD_LEFT), button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT),
                       button(SDL_CONTROLLER_BUTTON_A), button(SDL_CONTROLLER_BUTTON_B),
                       button(SDL_CONTROLLER_BUTTON_LEFTSHOULDER),
                       button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER), button(SDL_CONTROLLER_BUTTON_X)}),
              (Keys{NavKey::Up, NavKey::Down, NavKey::Left, NavKey::Right, NavKey::Press, NavKey::Back,
                    NavKey::Previous, NavKey::Next, none}));
    // One push of the stick is one step, however long it is held; it must come back
    // near the centre before the next. Its y grows downwards.
    EXPECT_EQ(through({axis(SDL_CONTROLLER_AXIS_LEFTX, 5000), axis(SDL_CONTROLLER_AXIS_LEFTX, 25000),
                       axis(SDL_CONTROLLER_AXIS_LEFTX, 32767), axis(SDL_CONTROLLER_AXIS_LEFTX, 12000),
                       axis(SDL_CONTROLLER_AXIS_LEFTX, 30000), axis(SDL_CONTROLLER_AXIS_LEFTX, 0),
                       axis(SDL_CONTROLLER_AXIS_LEFTX, -30000), axis(SDL_CONTROLLER_AXIS_LEFTY, 30000),
                       axis(SDL_CONTROLLER_AXIS_LEFTY, 0), axis(SDL_CONTROLLER_AXIS_LEFTY, -30000),
                       axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767)}),
              (Keys{none, NavKey::Right, none, none, none, none, NavKey::Left, NavKey::Down, none, NavKey::Up,
                    none}));
}

TEST_F(SdlEvents, AControllerPlaysAMenuThroughTheFocus) {
    testkit::Stage stage;
    std::vector<std::string> pressed;
    // The callback holds a reference to pressed and a copy of the name pointer, which is fine for
    // the string literals passed here.
    auto item = [&](const char* name, float y) {
        MenuItem* i = MenuItem::create([&pressed, name](MenuItem*) { pressed.push_back(name); });
        i->setContentSize({200, 60});
        i->setAnchorPoint({0.5f, 0.5f});
        i->setPosition(0, y);
        return i;
    };
    MenuItem* back = item("back", -300);
    back->setBackKey(true);
    stage.scene()->addChild(Menu::create({item("first", 100), item("second", 0), back}));
    stage.stepFrames(1);
    // All four events are mapped before the first key is handled. Each key then gets a frame of
    // its own, so its effect is in place before the next one arrives.
    for (const auto& k :
         through({button(SDL_CONTROLLER_BUTTON_DPAD_DOWN), axis(SDL_CONTROLLER_AXIS_LEFTY, 32000),
                  button(SDL_CONTROLLER_BUTTON_A), button(SDL_CONTROLLER_BUTTON_B)})) {
        ASSERT_TRUE(k.has_value());
        Director::instance()->focus().handleKey(*k);
        stage.stepFrames(1);
    }
    EXPECT_EQ(pressed, (std::vector<std::string>{"second", "back"}))
        << "the pad shows the ring, the stick moves it, A presses, B goes back";
}

} // namespace
