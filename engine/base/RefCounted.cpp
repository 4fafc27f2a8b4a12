#include "engine/base/RefCounted.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace engine {

namespace {
// Serialises the first making of an object's weak link; striped so unrelated objects
// seldom wait on each other.
std::mutex& linkLock(const void* object) {
    static std::mutex locks[16];
    return locks[(reinterpret_cast<std::uintptr_t>(object) >> 4) % 16];
}

[[noreturn]] void misuse(const char* what) {
    std::fprintf(stderr, "E/engine: %s of a destroyed object\n", what);
    std::abort();
}
} // namespace

RefCounted::~RefCounted() = default;

void RefCounted::retain() {
    // An old count of zero means the object was already destroyed.
    if (refs_.fetch_add(1, std::memory_order_relaxed) == 0) misuse("retain");
}

void RefCounted::release() {
    const unsigned before = refs_.fetch_sub(1, std::memory_order_acq_rel);
    if (before == 0) misuse("release");
    if (before == 1) {
        // Weak handles go null before any destructor runs. Nobody else holds a reference
        // now, so nobody can be making the link.
        if (hasWeak_.load(std::memory_order_acquire)) weak_->alive.store(false, std::memory_order_release);
        delete this;
    }
}

std::shared_ptr<const WeakLink> RefCounted::weakLink() {
    if (hasWeak_.load(std::memory_order_acquire)) return weak_;
    std::lock_guard lock(linkLock(this));
    if (!hasWeak_.load(std::memory_order_relaxed)) {
        weak_ = std::make_shared<WeakLink>();
        hasWeak_.store(true, std::memory_order_release);
    }
    return weak_;
}

RefCounted* RefCounted::autorelease() {
    AutoreleasePool::current().add(this);
    return this;
}

AutoreleasePool& AutoreleasePool::current() {
    static AutoreleasePool pool;
    return pool;
}

// Duplicates are kept: an object added twice is released twice and needs two references.
void AutoreleasePool::add(RefCounted* object) {
    if (!object) return;
    std::lock_guard lock(mutex_);
    objects_.push_back(object);
}

void AutoreleasePool::drain() {
    // Destructors may autorelease more objects; keep going until nothing is left.
    for (;;) {
        // The batch is released outside the lock, because a destructor that calls add would
        // otherwise deadlock on the mutex.
        std::vector<RefCounted*> batch;
        {
            std::lock_guard lock(mutex_);
            if (objects_.empty()) return;
            batch.swap(objects_);
        }
        for (RefCounted* o : batch)
            o->release();
    }
}

std::size_t AutoreleasePool::size() const {
    std::lock_guard lock(mutex_);
    return objects_.size();
}

bool AutoreleasePool::contains(const RefCounted* object) const {
    std::lock_guard lock(mutex_);
    return std::find(objects_.begin(), objects_.end(), object) != objects_.end();
}

} // namespace engine
