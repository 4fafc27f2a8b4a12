/*
 * Runs the game one step at a time and holds what a step needs: the running scene, the timers,
 * actions, touches and focus, and the queue that other threads fill. A step first swaps in a
 * waiting scene, then advances time, runs queued work and hooks, draws, and empties the
 * autorelease pool last. Window and design sizes feed updateWinSize, whose result drives both
 * drawing and the mapping of window points, so the two agree. Apart from queueing work, which
 * takes a lock, the state here has no guard and belongs to the main thread.
 */
#include "engine/app/Director.h"

#include "engine/action/ActionRunner.h"
#include "engine/app/DirectorInternal.h"
#include "engine/app/Scheduler.h"
#include "engine/input/Touch.h"
#include "engine/render/Renderer.h"
#include "engine/scene/Scene.h"
#include "engine/ui/FocusManager.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>

namespace engine {

namespace {
// Atomic because workers read it to queue main-thread work; it is created and
// destroyed on the main thread only.
std::atomic<Director*> g_director{nullptr};
} // namespace

// Builds the director on first use. The check and the store are separate steps, so the first call
// must come from the main thread; the release store lets a worker that sees the pointer also see a
// finished object.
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
      touches_(std::make_unique<TouchDispatcher>()), focus_(std::make_unique<FocusManager>()) {}

Director::~Director() {
    // Tear the scenes down while every service is still here: nodes call back into
    // the scheduler, the action runner and the touch dispatcher as they go.
    next_ = nullptr;
    backdrop_ = nullptr;
    // running_ is already null while the callbacks run, and the local reference keeps the scene
    // alive until cleanup has returned.
    if (RefPtr<Scene> scene = std::exchange(running_, nullptr)) {
        if (scene->isRunning()) scene->onExit();
        scene->cleanup();
    }
    // Nodes waiting in the pool die here, while the services they call are still in place.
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
    // The slot stays filled until now, so a dying node that asks for the instance gets this one
    // instead of creating another.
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

void Director::setDesignAspectLimits(float minHeightOverWidth, float maxHeightOverWidth) {
    // A maximum below the minimum is raised to it, so the two clamps in updateWinSize cannot
    // contradict each other.
    minAspect_ = std::max(0.0f, minHeightOverWidth);
    maxAspect_ = std::max(minAspect_, maxHeightOverWidth);
    updateWinSize();
}

void Director::updateWinSize() {
    if (!fixedWidth_ || frameSize_.width <= 0 || designSize_.width <= 0) {
        if (!fixedWidth_) winSize_ = frameSize_;
        return;
    }
    // With a design width of 600 and a 1200 x 900 window, scale is 2 and the height 450; a minimum
    // aspect of 1.5 raises that to 900, giving a 600 x 900 design area.
    const float scale = frameSize_.width / designSize_.width;
    float height = frameSize_.height / scale;
    if (minAspect_ > 0) height = std::max(height, designSize_.width * minAspect_);
    if (maxAspect_ > 0) height = std::min(height, designSize_.width * maxAspect_);
    winSize_ = {designSize_.width, height};
    if (renderer_) renderer_->setDesignSize(winSize_);
}

Rect Director::designAreaInFrame() const {
    // As the back ends fit it (render/Viewport.h): whole, scaled to fit, centred.
    if (winSize_.width <= 0 || winSize_.height <= 0) return Rect(Point(), frameSize_);
    // The smaller ratio makes the whole area fit. For 600 x 900 in a 1200 x 900 window it is
    // min(2, 1) = 1, which leaves 300 pixels free on the left and on the right.
    const float scale = std::min(frameSize_.width / winSize_.width, frameSize_.height / winSize_.height);
    const Size shown{winSize_.width * scale, winSize_.height * scale};
    return Rect(Point((frameSize_.width - shown.width) / 2, (frameSize_.height - shown.height) / 2), shown);
}

Point Director::frameToDesign(Point pixel) const {
    const Rect area = designAreaInFrame();
    if (area.size.width <= 0 || area.size.height <= 0) return pixel;
    const float scale = area.size.width / winSize_.width;
    // Removes the margin, undoes the scale and flips y. In that same window, pixel (600, 0)
    // becomes (300, 900), the middle of the top edge.
    return {(pixel.x - area.origin.x) / scale, winSize_.height - (pixel.y - area.origin.y) / scale};
}

void Director::setBackdrop(Node* backdrop) {
    backdrop_ = retainRef(backdrop);
}

void Director::setRenderer(Renderer* renderer) {
    renderer_ = renderer;
    // A renderer set late has missed the earlier size changes, so it gets the current size now.
    if (renderer_) renderer_->setDesignSize(winSize_);
}

// --- scenes ------------------------------------------------------------------------------------

void Director::runWithScene(Scene* scene) {
    if (!scene) return;
    if (running_) {
        replaceScene(scene);
        return;
    }
    // Set before onEnter, so that code run from there already finds this scene as the running one.
    running_ = retainRef(scene);
    scene->onEnter();
}

void Director::replaceScene(Scene* scene) {
    if (!scene) return;
    if (!running_) {
        runWithScene(scene);
        return;
    }
    // Only the latest request counts: a second call before the next step drops the first scene
    // without entering it.
    next_ = retainRef(scene);
}

void Director::applyNextScene() {
    RefPtr<Scene> next = std::exchange(next_, nullptr);
    if (!next) return;
    // The old scene exits and is cleaned up before the new one enters, so the two are never active
    // together.
    if (RefPtr<Scene> old = std::exchange(running_, nullptr)) {
        if (old->isRunning()) old->onExit();
        old->cleanup();
    }
    running_ = std::move(next);
    // A replaceScene made from onEnter lands in next_ again and waits for the following step.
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
    // The negated comparison also catches NaN, which fails every comparison; infinity needs the
    // second test.
    if (!(dt >= 0) || !std::isfinite(dt)) dt = 0; // a broken clock must not poison game time
    applyNextScene();
    if (animating_ && !paused_) {
        totalTime_ += dt;
        scheduler_->update(dt);
        actions_->update(dt);
    }
    // Comes after timers and actions, so work they queue still runs in this step, even if they
    // have just paused the game.
    drainMainThreadQueue();
    if (!frameHooks_.empty()) {
        auto hooks = frameHooks_; // a hook may add or clear hooks
        for (auto& hook : hooks)
            hook();
    }
    focus_->update(dt);
    // Pausing does not stop drawing; only stopAnimation does.
    if (animating_ && renderer_) render();
    // Last, so that objects autoreleased during the step live until drawing is over.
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
        // The swap keeps the lock short and the work runs without it; otherwise work that calls
        // runOnMainThread would lock the same mutex twice.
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
FocusManager& Director::focus() {
    return *focus_;
}

void Director::render() {
    if (!renderer_) return;
    renderer_->beginFrame(Rgba{0, 0, 0, 255});
    const Rect area = designAreaInFrame();
    // Half a pixel of slack keeps rounding in the fitted size from counting as a margin.
    const bool margins =
        area.size.width + 0.5f < frameSize_.width || area.size.height + 0.5f < frameSize_.height;
    if (margins && backdrop_) {
        // The whole window in design units, the backdrop scaled to cover it about its centre.
        const float toDesign = winSize_.width / std::max(area.size.width, 1.0f);
        const Size window{frameSize_.width * toDesign, frameSize_.height * toDesign};
        const Rect own = backdrop_->getBoundingBox();
        // The larger ratio leaves no gap: a 600 x 300 backdrop in a 1200 x 900 window gets max(2,
        // 3) = 3 and overhangs at the sides.
        const float cover = std::max(window.width / std::max(own.size.width, 1.0f),
                                     window.height / std::max(own.size.height, 1.0f));
        const Transform place = Transform::translation(winSize_.width / 2, winSize_.height / 2) *
                                Transform::scaling(cover, cover) *
                                Transform::translation(-own.midX(), -own.midY());
        backdrop_->visit(*renderer_, place);
    }
    // Pushed after the backdrop, which must reach the margins; the pop below depends on the same
    // flag, so the two stay paired.
    if (margins) renderer_->pushClipRect(Rect(Point(), winSize_));
    if (running_) running_->visit(*renderer_, Transform::identity());
    focus_->drawRing(*renderer_);
    if (margins) renderer_->popClipRect();
    renderer_->endFrame();
}

// --- engine-internal ----------------------------------------------------------------------------------

void detail::DirectorAccess::forgetNode(Node* node) {
    // Reads the slot directly, since instance() would build a new director for a node that
    // outlives the old one. The null checks below matter during teardown, when services go one by
    // one.
    Director* d = g_director.load(std::memory_order_acquire);
    if (!d) return;
    if (d->scheduler_) d->scheduler_->unscheduleAllForTarget(node);
    if (d->actions_) d->actions_->removeAllFromTarget(node);
    if (d->touches_) d->touches_->removeListenersFor(node);
}

} // namespace engine
