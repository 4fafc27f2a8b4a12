#pragma once
// Weak handles to reference-counted objects. A handle does not keep its object alive; it
// is revoked the moment the object's last reference goes, before any destructor runs,
// and from then on get() answers null. Use one wherever a callback can arrive after its
// object may have died (HTTP completions, host answers, timers of other objects):
// `weakCallback(this, ...)` is refused, not called, once `this` is gone.
#include "engine/base/RefCounted.h"

#include <memory>
#include <utility>

namespace engine {

template <class T> class WeakPtr {
public:
    WeakPtr() = default;
    WeakPtr(std::nullptr_t) {}
    // Any thread holding a reference to `object`.
    explicit WeakPtr(T* object) : object_(object), link_(object ? object->weakLink() : nullptr) {}

    // Null once the object has died.
    T* get() const { return link_ && link_->alive.load(std::memory_order_acquire) ? object_ : nullptr; }
    explicit operator bool() const { return get() != nullptr; }
    // A strong reference for the time of a call, so the object cannot die inside it.
    RefPtr<T> lock() const { return retainRef(get()); }

private:
    T* object_ = nullptr;
    std::shared_ptr<const WeakLink> link_;
};

template <class T> WeakPtr<T> makeWeakPtr(T* object) {
    return WeakPtr<T>(object);
}

// A callable that runs `body(object, args...)` while `object` lives, holding a reference
// for the time of the call, and does nothing once it has died.
template <class T, class Body> auto weakCallback(T* object, Body body) {
    return [weak = WeakPtr<T>(object), body = std::move(body)](auto&&... args) {
        if (RefPtr<T> self = weak.lock()) body(self.get(), std::forward<decltype(args)>(args)...);
    };
}

} // namespace engine
