#pragma once
// The director owns the frame: input, timers and actions, main-thread work, drawing
// and the autorelease pool, in that order, one step at a time.
#include "engine/base/Geometry.h"
#include "engine/base/RefCounted.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace engine {

class ActionRunner;
class FocusManager;
class Renderer;
class Node;
class Scene;
class Scheduler;
class TouchDispatcher;
namespace detail {
struct DirectorAccess;
}

class Director {
public:
    static Director* instance();
    // Tears down the singleton (tests, process exit): the scene is released and the
    // pool drained.
    static void reset();
    // True while a director exists (lets destructors run safely after reset()).
    static bool hasInstance();

    // --- view -------------------------------------------------------------------------
    // The window's size in pixels; the design size follows from the policy.
    void setFrameSize(Size pixels);
    Size getFrameSize() const { return frameSize_; }
    // Fixed width: the design width stays `design.width`; height = frame height ÷
    // (frame width ÷ design width).
    void setDesignResolutionFixedWidth(Size design);
    // Bounds on the design area's shape (height ÷ width) under fixed width. A window
    // beyond them shows the design area of the nearest allowed shape, scaled to fit and
    // centred, with the backdrop around it (a landscape window shows the portrait game).
    void setDesignAspectLimits(float minHeightOverWidth, float maxHeightOverWidth);
    Size getWinSize() const { return winSize_; }
    // Drawn under the design area, scaled to cover the whole window, where the window is
    // wider or taller than the design area; the scene is then clipped to the design area.
    // Null: the window's margins stay black.
    void setBackdrop(Node* backdrop);
    Node* getBackdrop() const { return backdrop_.get(); }
    // Where the design area lies in the window, in pixels (origin top-left).
    Rect designAreaInFrame() const;
    Size getVisibleSize() const { return winSize_; }
    // A window point in pixels (origin top-left, y down) in design units (y up).
    Point frameToDesign(Point pixel) const;
    float getContentScaleFactor() const { return contentScale_; }
    void setContentScaleFactor(float f) { contentScale_ = f; }
    double getFrameInterval() const { return frameInterval_; }
    void setFrameInterval(double seconds) { frameInterval_ = seconds; }

    // --- scenes -----------------------------------------------------------------------
    // The first scene starts at once; a replacement takes over at the start of the next
    // step, so the old scene never disappears under a running callback.
    void runWithScene(Scene* scene);
    void replaceScene(Scene* scene);
    Scene* getRunningScene() const { return running_.get(); }

    // --- time -------------------------------------------------------------------------
    // Pausing stops timers and actions; touches and main-thread work still run.
    void pause();
    void resume();
    bool isPaused() const { return paused_; }
    // The frame loop: while stopped, step() advances no time and draws nothing; queued
    // main-thread work, frame hooks and the pool drain still run.
    void stopAnimation() { animating_ = false; }
    void startAnimation() { animating_ = true; }
    bool isAnimating() const { return animating_; }

    // One frame of dt seconds: timers, actions, queued main-thread work, render (when
    // a renderer is set), pool drain. Touches are delivered before by the platform.
    void step(float dt);
    unsigned long long getFrameCount() const { return frames_; }
    // Game time: the sum of all dt stepped while not paused.
    double getTotalTime() const { return totalTime_; }

    // Work handed over from other threads; run on the main thread during step, in the
    // order queued. Safe to call from any thread.
    void runOnMainThread(std::function<void()> work);
    // Called every frame at the main-thread-work stage (the host's callback pump).
    void addFrameHook(std::function<void()> hook);
    void clearFrameHooks();

    Scheduler& scheduler();
    ActionRunner& actionRunner();
    TouchDispatcher& touchDispatcher();
    // Keys and game controllers: the focus and its ring, drawn over the scene.
    FocusManager& focus();
    // Not owned; null for headless logic tests.
    void setRenderer(Renderer* renderer);
    Renderer* getRenderer() const { return renderer_; }
    // Draws the running scene through the renderer (also used for screenshots).
    void render();

    ~Director();

private:
    friend struct detail::DirectorAccess;
    Director();
    void drainMainThreadQueue();

    // Nothing until the platform and the application say: the engine holds no design.
    Size frameSize_;
    Size winSize_;
    float contentScale_ = 1;
    double frameInterval_ = 1.0 / 60;
    RefPtr<Scene> running_;
    bool paused_ = false;
    bool animating_ = true;
    unsigned long long frames_ = 0;
    double totalTime_ = 0;
    std::unique_ptr<Scheduler> scheduler_;
    std::unique_ptr<ActionRunner> actions_;
    std::unique_ptr<TouchDispatcher> touches_;
    std::unique_ptr<FocusManager> focus_;
    Renderer* renderer_ = nullptr;
    RefPtr<Scene> next_; // until it takes over
    Size designSize_;
    bool fixedWidth_ = false;
    float minAspect_ = 0, maxAspect_ = 0; // 0: unbounded
    RefPtr<Node> backdrop_;
    void applyNextScene();
    void updateWinSize();
    std::mutex queueMutex_;
    std::vector<std::function<void()>> queue_;
    std::vector<std::function<void()>> frameHooks_;
};

} // namespace engine
