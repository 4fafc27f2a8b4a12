#include "engine/app/Director.h"

#include "engine/action/ActionRunner.h"
#include "engine/app/DirectorInternal.h"
#include "engine/app/Scheduler.h"
#include "engine/input/Touch.h"
#include "engine/render/Renderer.h"
#include "engine/scene/Scene.h"

#include <atomic>
#include <cmath>
#include <utility>

namespace engine {

namespace {
// Atomic because workers read it to queue main-thread work; it is created and
// destroyed on the main thread only.
std::atomic<Director*> g_director{nullptr};
} // namespace

Director* Director::instance() {
    Director* d = g_director.load(std::memory_order_acquire);
    if (!d) {
        d = new Director();
        g_director.store(d, std::memory_order_release);
    }
    return d;
}

bool Director::hasInstance() {
    return g_director.load(std::memory_order_acquire) != nullptr;
}

void Director::reset() {
    delete g_director.load(); // the destructor clears g_director last
    AutoreleasePool::current().drain();
}

Director::Director()
    : scheduler_(std::make_unique<Scheduler>()), actions_(std::make_unique<ActionRunner>()),
      touches_(std::make_unique<TouchDispatcher>()) {}

Director::~Director() {
    // Tear the scenes down while every service is still here: nodes call back into
    // the scheduler, the action runner and the touch dispatcher as they go.
    next_ = nullptr;
    if (RefPtr<Scene> scene = std::exchange(running_, nullptr)) {
        if (scene->isRunning()) scene->onExit();
        scene->cleanup();
    }
    AutoreleasePool::current().drain();
    {
        std::lock_guard lock(queueMutex_);
        queue_.clear();
    }
    frameHooks_.clear();
    // Whatever these still hold may be the last reference to a node, whose destructor
    // looks the services up again: take each one out of reach before destroying it.
    auto touches = std::move(touches_);
    touches.reset();
    auto actions = std::move(actions_);
    actions.reset();
    auto scheduler = std::move(scheduler_);
    scheduler.reset();
    AutoreleasePool::current().drain();
    Director* self = this;
    g_director.compare_exchange_strong(self, nullptr);
}

// --- view ------------------------------------------------------------------------------------

void Director::setFrameSize(Size pixels) {
    frameSize_ = pixels;
    updateWinSize();
}

void Director::setDesignResolutionFixedWidth(Size design) {
    designSize_ = design;
    fixedWidth_ = true;
    updateWinSize();
}

void Director::updateWinSize() {
    if (!fixedWidth_ || frameSize_.width <= 0 || designSize_.width <= 0) {
        if (!fixedWidth_) winSize_ = frameSize_;
        return;
    }
    const float scale = frameSize_.width / designSize_.width;
    winSize_ = {designSize_.width, frameSize_.height / scale};
    if (renderer_) renderer_->setDesignSize(winSize_);
}

Point Director::frameToDesign(Point pixel) const {
    if (frameSize_.width <= 0 || frameSize_.height <= 0) return pixel;
    const float sx = winSize_.width / frameSize_.width;
    const float sy = winSize_.height / frameSize_.height;
    return {pixel.x * sx, winSize_.height - pixel.y * sy};
}

void Director::setRenderer(Renderer* renderer) {
    renderer_ = renderer;
    if (renderer_) renderer_->setDesignSize(winSize_);
}

// --- scenes ------------------------------------------------------------------------------------

void Director::runWithScene(Scene* scene) {
    if (!scene) return;
    if (running_) {
        replaceScene(scene);
        return;
    }
    running_ = retainRef(scene);
    scene->onEnter();
}

void Director::replaceScene(Scene* scene) {
    if (!scene) return;
    if (!running_) {
        runWithScene(scene);
        return;
    }
    next_ = retainRef(scene);
}

void Director::applyNextScene() {
    RefPtr<Scene> next = std::exchange(next_, nullptr);
    if (!next) return;
    if (RefPtr<Scene> old = std::exchange(running_, nullptr)) {
        if (old->isRunning()) old->onExit();
        old->cleanup();
    }
    running_ = std::move(next);
    running_->onEnter();
}

// --- time ----------------------------------------------------------------------------------------

void Director::pause() {
    paused_ = true;
}
void Director::resume() {
    paused_ = false;
}

void Director::step(float dt) {
    if (!(dt >= 0) || !std::isfinite(dt)) dt = 0; // a broken clock must not poison game time
    applyNextScene();
    if (animating_ && !paused_) {
        totalTime_ += dt;
        scheduler_->update(dt);
        actions_->update(dt);
    }
    drainMainThreadQueue();
    if (!frameHooks_.empty()) {
        auto hooks = frameHooks_; // a hook may add or clear hooks
        for (auto& hook : hooks)
            hook();
    }
    if (animating_ && renderer_) render();
    AutoreleasePool::current().drain();
    ++frames_;
}

void Director::runOnMainThread(std::function<void()> work) {
    if (!work) return;
    std::lock_guard lock(queueMutex_);
    queue_.push_back(std::move(work));
}

void Director::drainMainThreadQueue() {
    std::vector<std::function<void()>> batch;
    {
        std::lock_guard lock(queueMutex_);
        batch.swap(queue_);
    }
    // Work queued by this work runs next frame.
    for (auto& work : batch)
        work();
}

void Director::addFrameHook(std::function<void()> hook) {
    if (hook) frameHooks_.push_back(std::move(hook));
}

void Director::clearFrameHooks() {
    frameHooks_.clear();
}

Scheduler& Director::scheduler() {
    return *scheduler_;
}
ActionRunner& Director::actionRunner() {
    return *actions_;
}
TouchDispatcher& Director::touchDispatcher() {
    return *touches_;
}

void Director::render() {
    if (!renderer_) return;
    renderer_->beginFrame(Rgba{0, 0, 0, 255});
    if (running_) running_->visit(*renderer_, Transform::identity());
    renderer_->endFrame();
}

// --- engine-internal ----------------------------------------------------------------------------------

void detail::DirectorAccess::forgetNode(Node* node) {
    Director* d = g_director.load(std::memory_order_acquire);
    if (!d) return;
    if (d->scheduler_) d->scheduler_->unscheduleAllForTarget(node);
    if (d->actions_) d->actions_->removeAllFromTarget(node);
    if (d->touches_) d->touches_->removeListenersFor(node);
}

} // namespace engine
