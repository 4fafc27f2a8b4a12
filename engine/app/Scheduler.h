#pragma once
// Timers keyed by (target, key). Driven only by Director::step, never by the wall clock.
#include "engine/base/RefCounted.h"

#include <functional>
#include <memory>
#include <string>

namespace engine {

class Scheduler {
public:
    using Callback = std::function<void(float)>;
    static constexpr unsigned kRepeatForever = ~0u;

    Scheduler();
    ~Scheduler();
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    // Calls `callback(elapsed)` every `interval` seconds (0: every frame) after `delay`,
    // `repeat` + 1 times in all (kRepeatForever: until unscheduled). Re-scheduling an
    // existing (target, key) keeps the timer, its callback and its elapsed time, and
    // takes the new interval, repeat count and (before the first call) delay.
    void schedule(Callback callback, void* target, const std::string& key, float interval,
                  unsigned repeat = kRepeatForever, float delay = 0, bool paused = false);
    void scheduleOnce(Callback callback, void* target, const std::string& key, float delay,
                      bool paused = false);
    void unschedule(void* target, const std::string& key);
    void unscheduleAllForTarget(void* target);
    bool isScheduled(void* target, const std::string& key) const;
    void pauseTarget(void* target);
    void resumeTarget(void* target);
    bool isTargetPaused(void* target) const;

    // Runs due timers. Timers added during an update first run on the next one.
    void update(float dt);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace engine
