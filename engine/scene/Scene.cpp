/*
 * Sizes a scene to the window size Director reports when init runs, and anchors it at (0, 0).
 */
#include "engine/scene/Scene.h"

#include "engine/app/Director.h"

namespace engine {

Scene* Scene::create() {
    return makeAutoreleased(new (std::nothrow) Scene(), [](Scene* s) { return s->init(); });
}

bool Scene::init() {
    if (!Node::init()) return false;
    setAnchorPoint({0, 0});
    setContentSize(Director::instance()->getWinSize());
    return true;
}

} // namespace engine
