#pragma once
// Intrusive reference counting. A new object starts with one reference owned by its
// creator; factories hand that reference to the autorelease pool so callers get a
// borrowed pointer that stays valid until the end of the frame. Counts and the pool
// are thread-safe (a worker may hold a request); scene objects stay on the main thread.
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace engine {

// Shared by an object and its weak handles (WeakPtr.h); cleared when the object dies.
struct WeakLink {
    std::atomic<bool> alive{true};
};

class RefCounted {
public:
    RefCounted(const RefCounted&) = delete;
    RefCounted& operator=(const RefCounted&) = delete;

    void retain();
    void release();
    // Hands one reference to the current pool; released when the pool drains.
    RefCounted* autorelease();
    unsigned refCount() const { return refs_.load(std::memory_order_relaxed); }
    // The link weak handles share; made on first use, from any thread holding a reference.
    std::shared_ptr<const WeakLink> weakLink();

protected:
    RefCounted() = default;
    virtual ~RefCounted();

private:
    std::atomic<unsigned> refs_{1};
    std::atomic<bool> hasWeak_{false}; // weak_ is set (and stays so)
    std::shared_ptr<WeakLink> weak_;   // written once, under the link lock
};

// Tags of the two RefPtr constructors from a raw pointer: one takes over a reference the
// caller holds, the other adds one. There is no third way, so every site says which it means.
struct AdoptRef {};
struct RetainRef {};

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

// Owning pointer for fields: releases on reset/destruction. From a raw pointer only through
// adoptRef (the first reference of a new object) or retainRef (one more on a living object).
template <class T> class RefPtr {
public:
    RefPtr() = default;
    RefPtr(std::nullptr_t) {}
    RefPtr(T* p, AdoptRef) : p_(p) {}
    RefPtr(T* p, RetainRef) : p_(p) {
        if (p_) p_->retain();
    }
    RefPtr(const RefPtr& o) : RefPtr(o.p_, RetainRef{}) {}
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
    void reset() { *this = nullptr; }
    // Gives up the reference without releasing it: the caller now owns it.
    [[nodiscard]] T* leakRef() { return std::exchange(p_, nullptr); }
    friend bool operator==(const RefPtr& a, const RefPtr& b) { return a.p_ == b.p_; }
    friend bool operator==(const RefPtr& a, const T* b) { return a.p_ == b; }

private:
    T* p_ = nullptr;
};

// The first reference of a new object (which starts with one), held without adding another.
template <class T> RefPtr<T> adoptRef(T* object) {
    return RefPtr<T>(object, AdoptRef{});
}

// One more reference on an object someone else keeps alive (a borrowed pointer).
template <class T> RefPtr<T> retainRef(T* object) {
    return RefPtr<T>(object, RetainRef{});
}

// Hands the reference to the autorelease pool: a borrowed pointer, valid for the frame.
template <class T> T* autoreleased(RefPtr<T> object) {
    T* p = object.leakRef();
    if (p) p->autorelease();
    return p;
}

// The factory idiom: value-initialise (zero-fill), run the builder, autorelease.
// Returns null (and frees the object) when the builder reports failure.
template <class T, class Init> T* makeAutoreleased(T* object, Init&& init) {
    RefPtr<T> owned = adoptRef(object);
    if (!owned || !std::forward<Init>(init)(object)) return nullptr;
    return autoreleased(std::move(owned));
}

template <class T> T* createAutoreleased() {
    return makeAutoreleased(new (std::nothrow) T(), [](T* o) { return o->init(); });
}

} // namespace engine
