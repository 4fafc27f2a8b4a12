/*
 * Turns callback functions into numbers that the host can hold and send back, and runs the
 * function when its number returns. handOut records each function in one table shared by the whole
 * program; call and callWithInt look the number up there and run only what they find, logging
 * anything else. A mutex guards the table, but not the callbacks themselves.
 */
#include "game/host/HostCallbacks.h"

#include "engine/base/Log.h"

#include <mutex>
#include <vector>

using engine::LogPriority;

namespace hostcallbacks {
namespace {

constexpr const char* kLogTag = "Facebook";

class HandedOut {
public:
    // One of the two arguments is null on each call from handOut. Handing out the same function
    // again returns the same address and adds no entry, so the list grows only with distinct
    // functions.
    Address add(Callback plain, IntCallback withInt) {
        Address address = plain ? toAddress(plain) : toAddress(withInt);
        std::lock_guard<std::mutex> lock(mutex_);
        for (Entry& e : entries_) {
            if (e.address != address) continue;
            // One address for both kinds only if the linker folded two identical functions.
            if (plain) e.plain = plain;
            if (withInt) e.withInt = withInt;
            return address;
        }
        entries_.push_back({address, plain, withInt});
        return address;
    }

    // Null also for an address handed out only as an IntCallback, so a number sent back through
    // the wrong call is logged instead of run with the wrong signature.
    Callback plain(Address address) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const Entry& e : entries_)
            if (e.address == address) return e.plain;
        return nullptr;
    }

    IntCallback withInt(Address address) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const Entry& e : entries_)
            if (e.address == address) return e.withInt;
        return nullptr;
    }

private:
    struct Entry {
        Address address;
        Callback plain;
        IntCallback withInt;
    };

    // The whole address, sign-extended where pointers are narrower than 64 bits.
    template <class F> static Address toAddress(F fn) {
        // For example, a 32-bit pointer 0x90000000 becomes 0xFFFFFFFF90000000.
        return static_cast<Address>(reinterpret_cast<std::intptr_t>(fn));
    }

    std::mutex mutex_;
    std::vector<Entry> entries_; // a handful of static functions: a short list
};

HandedOut& handedOut() {
    // Built on first use, so handing out a callback works even while other files' statics are
    // still being initialised.
    static HandedOut table;
    return table;
}

void logIgnored(Address address) {
    engine::logPrint(LogPriority::Warn, kLogTag,
                     "ignored callback address %lld: not a callback this library handed out",
                     static_cast<long long>(address));
}

} // namespace

Address handOut(Callback fn) {
    return fn ? handedOut().add(fn, nullptr) : 0;
}

Address handOut(IntCallback fn) {
    return fn ? handedOut().add(nullptr, fn) : 0;
}

void call(Address address) {
    engine::logPrint(LogPriority::Debug, kLogTag, "CallBack Address: %lld", static_cast<long long>(address));
    if (address == 0) return;
    // The lock is released once the lookup returns, so the callback may itself hand out addresses
    // without deadlocking.
    Callback fn = handedOut().plain(address);
    if (!fn) return logIgnored(address);
    fn();
}

void callWithInt(Address address, int value) {
    engine::logPrint(LogPriority::Debug, kLogTag, "CallBack Address: %lld", static_cast<long long>(address));
    engine::logPrint(LogPriority::Debug, kLogTag, "Value: %d", value);
    // Zero means no callback was wanted, so it ends here without the warning.
    if (address == 0) return;
    IntCallback fn = handedOut().withInt(address);
    if (!fn) return logIgnored(address);
    fn(value);
}

} // namespace hostcallbacks
