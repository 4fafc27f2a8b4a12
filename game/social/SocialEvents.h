#pragma once
// What the social layer tells the screens: a screen that cares listens while it is on
// stage, and is told, instead of being searched for under the game-layer holder. A
// listener is held through a weak handle, so a screen that has died is never called and
// one that has left the stage is skipped until it is back; a handler runs with a strong
// reference to its screen for the time of the call.
#include "engine/base/WeakPtr.h"
#include "engine/scene/Node.h"

#include <functional>
#include <vector>

struct SocialEvent {
    enum class Kind {
        LoginButtonCaption, // the login button's caption becomes the text of `captionKey`
        LoggedIn,           // a login succeeded; the service is registering the player
        InvitableFriendsLoaded,
    };
    Kind kind;
    const char* captionKey = nullptr;
};

class SocialEvents {
public:
    // Returns true when the screen acted on the event.
    using Handler = std::function<bool(const SocialEvent& event)>;

    // `screen` is told every event while it lives and runs; `handler` may capture it raw.
    static void listen(engine::Node* screen, Handler handler);
    // Tells every listening screen on stage; the number that acted on it.
    static int post(const SocialEvent& event);

private:
    struct Listener {
        engine::WeakPtr<engine::Node> screen;
        Handler handler;
    };
    static std::vector<Listener>& listeners();
};
