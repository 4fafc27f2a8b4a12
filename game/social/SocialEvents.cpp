#include "game/social/SocialEvents.h"

#include <algorithm>

std::vector<SocialEvents::Listener>& SocialEvents::listeners() {
    static std::vector<Listener> all;
    return all;
}

void SocialEvents::listen(engine::Node* screen, Handler handler) {
    if (!screen || !handler) return;
    listeners().push_back({engine::WeakPtr<engine::Node>(screen), std::move(handler)});
}

int SocialEvents::post(const SocialEvent& event) {
    auto& all = listeners();
    all.erase(std::remove_if(all.begin(), all.end(), [](const Listener& l) { return !l.screen; }), all.end());
    // A handler may add listeners (a screen it opens): tell only those there now, from a copy.
    const std::vector<Listener> now = all;
    int acted = 0;
    for (const Listener& listener : now) {
        engine::RefPtr<engine::Node> screen = listener.screen.lock();
        if (screen && screen->isRunning() && listener.handler(event)) ++acted;
    }
    return acted;
}
