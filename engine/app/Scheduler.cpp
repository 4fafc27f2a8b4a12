/*
 * Keeps a flat list of timers, looked up by target and key, and fires the due ones from update().
 * Callbacks may add or remove timers while the list is being walked: additions go to the end,
 * beyond the range being visited, and removals only mark a timer dead until the walk is over.
 * Pausing is recorded per target, apart from the timers.
 */
#include "engine/app/Scheduler.h"

#include <algorithm>
#include <memory>
#include <unordered_set>
#include <vector>

namespace engine {

namespace {
// Sums of frame times drift by a few ulps; a timer due within this much is due now.
constexpr float kDueSlack = 1e-4f;
} // namespace

struct Scheduler::Impl {
    struct Timer {
        Callback callback;
        void* target;
        std::string key;
        float interval;
        float delay;
        unsigned repeat;   // calls left after the next one; kRepeatForever: no end
        float elapsed = 0; // since the last call (or since scheduling)
        bool first = true;
        bool dead = false;
    };
    // Held by pointer so that a timer stays put when a callback adds another and the vector
    // reallocates.
    std::vector<std::unique_ptr<Timer>> timers;
    // Holds targets, not timers, so a pause also covers timers the target schedules later.
    std::unordered_set<void*> paused;
    bool updating = false;
    bool needsCompaction = false;

    Timer* find(void* target, const std::string& key) const {
        // Dead timers are skipped, so a key unscheduled during an update can be scheduled afresh
        // at once.
        for (auto& t : timers)
            if (!t->dead && t->target == target && t->key == key) return t.get();
        return nullptr;
    }
    void kill(Timer* t) {
        t->dead = true;
        needsCompaction = true;
        // Outside an update the timer is freed right here, so the caller must not use the pointer
        // afterwards.
        if (!updating) compact();
    }
    void compact() {
        if (!needsCompaction) return;
        std::erase_if(timers, [](const std::unique_ptr<Timer>& t) { return t->dead; });
        needsCompaction = false;
    }
};

Scheduler::Scheduler() : impl_(std::make_unique<Impl>()) {}
Scheduler::~Scheduler() = default;

void Scheduler::schedule(Callback callback, void* target, const std::string& key, float interval,
                         unsigned repeat, float delay, bool paused) {
    if (!callback) return;
    interval = std::max(0.0f, interval);
    delay = std::max(0.0f, delay);
    // Passing false does not resume a target that is already paused.
    if (paused) impl_->paused.insert(target);
    if (Impl::Timer* t = impl_->find(target, key)) {
        // Elapsed time is kept: a timer 0.6 s into a 1 s interval that is changed to 0.5 s fires
        // on the next update.
        t->interval = interval;
        t->repeat = repeat;
        if (t->first) t->delay = delay;
        return;
    }
    auto t = std::make_unique<Impl::Timer>();
    t->callback = std::move(callback);
    t->target = target;
    t->key = key;
    t->interval = interval;
    t->delay = delay;
    t->repeat = repeat;
    impl_->timers.push_back(std::move(t));
}

void Scheduler::scheduleOnce(Callback callback, void* target, const std::string& key, float delay,
                             bool paused) {
    schedule(std::move(callback), target, key, 0, 0, delay, paused);
}

void Scheduler::unschedule(void* target, const std::string& key) {
    if (Impl::Timer* t = impl_->find(target, key)) impl_->kill(t);
}

void Scheduler::unscheduleAllForTarget(void* target) {
    for (auto& t : impl_->timers)
        if (!t->dead && t->target == target) {
            t->dead = true;
            impl_->needsCompaction = true;
        }
    // Forgetting the pause too keeps a later object at the same address from starting out paused.
    impl_->paused.erase(target);
    if (!impl_->updating) impl_->compact();
}

bool Scheduler::isScheduled(void* target, const std::string& key) const {
    return impl_->find(target, key) != nullptr;
}

void Scheduler::pauseTarget(void* target) {
    impl_->paused.insert(target);
}
void Scheduler::resumeTarget(void* target) {
    impl_->paused.erase(target);
}
bool Scheduler::isTargetPaused(void* target) const {
    return impl_->paused.count(target) != 0;
}

void Scheduler::update(float dt) {
    impl_->updating = true;
    const std::size_t count = impl_->timers.size(); // later additions wait a frame
    for (std::size_t i = 0; i < count; ++i) {
        Impl::Timer* t = impl_->timers[i].get();
        if (t->dead || (!impl_->paused.empty() && impl_->paused.count(t->target))) continue;
        t->elapsed += dt;
        // A delay replaces the first interval: delay 0.25 with interval 1 fires after 0.25 s, then
        // every second. With no delay the first call waits a full interval.
        const float due = t->first && t->delay > 0 ? t->delay : t->interval;
        if (t->elapsed + kDueSlack < due) continue;
        // The callback hears the time since its last call, never less than its period.
        const float arg = std::max(t->elapsed, due);
        // Reset to zero, not reduced by the period, so a long frame gives one call: interval 0.1
        // and dt 0.35 call once with 0.35.
        t->elapsed = 0;
        t->first = false;
        // Read before the countdown, so repeat 2 passes through 2, 1 and 0 and makes three calls.
        const bool last = t->repeat == 0;
        if (t->repeat != kRepeatForever && t->repeat > 0) --t->repeat;
        if (last) {
            // Marked before the call, so a callback that schedules its own key again gets a new
            // timer.
            t->dead = true;
            impl_->needsCompaction = true;
        }
        // The timer stays in the list until compaction, so the callback may unschedule it.
        t->callback(arg);
    }
    impl_->updating = false;
    impl_->compact();
}

} // namespace engine
