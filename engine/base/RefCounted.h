#pragma once
// Intrusive reference counting. A new object starts with one reference owned by its
// creator; factories hand that reference to the autorelease pool so callers get a
// borrowed pointer that stays valid until the end of the frame. Counts and the pool
// are thread-safe (a worker may hold a request); scene objects stay on the main thread.
#include <atomic>
#include <cstddef>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace engine {

class RefCounted {
public:
    RefCounted(const RefCounted&) = delete;
    RefCounted& operator=(const RefCounted&) = delete;

    void retain();
    void release();
    // Hands one reference to the current pool; released when the pool drains.
    RefCounted* autorelease();
    unsigned refCount() const { return refs_.load(std::memory_order_relaxed); }

protected:
    RefCounted() = default;
    virtual ~RefCounted();

private:
    std::atomic<unsigned> refs_{1};
};

// Drained by the director at the end of every frame (and by tests at will).
class AutoreleasePool {
public:
    static AutoreleasePool& current();
    void add(RefCounted* object);
    void drain();
    std::size_t size() const;
    bool contains(const RefCounted* object) const;

private:
    mutable std::mutex mutex_;
    std::vector<RefCounted*> objects_;
};

// Owning pointer for fields: retains on assignment, releases on reset/destruction.
template <class T> class RefPtr {
public:
    RefPtr() = default;
    RefPtr(std::nullptr_t) {}
    RefPtr(T* p) : p_(p) {
        if (p_) p_->retain();
    }
    RefPtr(const RefPtr& o) : RefPtr(o.p_) {}
    RefPtr(RefPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    ~RefPtr() {
        if (p_) p_->release();
    }
    RefPtr& operator=(RefPtr o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }
    void reset(T* p = nullptr) { *this = RefPtr(p); }
    friend bool operator==(const RefPtr& a, const RefPtr& b) { return a.p_ == b.p_; }
    friend bool operator==(const RefPtr& a, const T* b) { return a.p_ == b; }

private:
    T* p_ = nullptr;
};

// The factory idiom: value-initialise (zero-fill), run the builder, autorelease.
// Returns null (and frees the object) when the builder reports failure.
template <class T, class Init> T* makeAutoreleased(T* object, Init&& init) {
    if (!object) return nullptr;
    if (!std::forward<Init>(init)(object)) {
        object->release();
        return nullptr;
    }
    object->autorelease();
    return object;
}

template <class T> T* createAutoreleased() {
    return makeAutoreleased(new (std::nothrow) T(), [](T* o) { return o->init(); });
}

} // namespace engine
