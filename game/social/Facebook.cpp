/*
 * Carries the operations to static methods of the host class through JNI and brings late answers
 * back as native calls. A callback goes into one shared table and travels as a 64-bit number; the
 * host returns that number to one of the two exported functions, which looks it up and calls the
 * function found. registerFacebookNatives binds these two to the host class. Once
 * installHostCallbackPump has run, each frame asks the host for its queued callbacks.
 */
#include "game/social/Facebook.h"

#include "engine/app/Director.h"
#include "engine/base/Log.h"
#include "engine/platform/Jni.h"
#include "game/core/BuildSettings.h"
#include "game/core/HostCall.h"
#include "game/social/FacebookNatives.h"

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <vector>

using engine::Jni;
using engine::JniLocalRef;
using engine::JniStaticMethod;
using engine::LogPriority;

namespace {

constexpr const char* kHostClass = "com/Pelmarsh/Facebook/FacebookManager";
constexpr const char* kLogTag = "Facebook";

// The callbacks this library has handed to the host. The host gives back a 64-bit
// number; only a number found here is ever called, and only with the arguments its
// function takes, so a wrong or stale number from the host cannot make us jump anywhere.
class HandedOutCallbacks {
public:
    // A null function becomes 0, which the exported functions ignore without a warning.
    jlong add(Facebook::Callback fn) { return fn ? add(toAddress(fn), fn, nullptr) : 0; }
    jlong add(Facebook::IntCallback fn) { return fn ? add(toAddress(fn), nullptr, fn) : 0; }

    // Returns a copy of the pointer and gives up the lock, so the callback runs outside it and may
    // itself start an operation that calls add(). An address added only as an IntCallback has a
    // null plain here and counts as unknown.
    Facebook::Callback plain(jlong address) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const Entry& e : entries_)
            if (e.address == address) return e.plain;
        return nullptr;
    }
    Facebook::IntCallback withInt(jlong address) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const Entry& e : entries_)
            if (e.address == address) return e.withInt;
        return nullptr;
    }

private:
    struct Entry {
        jlong address;
        Facebook::Callback plain;
        Facebook::IntCallback withInt;
    };

    // The whole address, sign-extended where pointers are narrower than 64 bits.
    template <class F> static jlong toAddress(F fn) {
        // With 32-bit pointers 0x80001000 becomes 0xFFFFFFFF80001000, a negative number; lookup
        // works because stored and returned numbers are compared whole.
        return static_cast<jlong>(reinterpret_cast<std::intptr_t>(fn));
    }

    // Adding the same function again returns the same number without a new entry, so repeated
    // logins do not grow the table. Entries are not removed: a number the host has kept can still
    // be found later.
    jlong add(jlong address, Facebook::Callback plain, Facebook::IntCallback withInt) {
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

    std::mutex mutex_;
    std::vector<Entry> entries_; // a handful of static functions: a short list
};

// Built on first use and shared by the operations and the exported functions, which must see the
// same entries.
HandedOutCallbacks& handedOut() {
    static HandedOutCallbacks table;
    return table;
}

// Calls a host method that answers nothing.
template <class... A> void callVoid(const char* method, const char* signature, A... args) {
    JniStaticMethod m(kHostClass, method, signature);
    m.callVoid(args...);
}

template <class... A>
const char* callText(HostResultText& result, const char* method, const char* signature, A... args) {
    return hostcall::callText(result, kHostClass, method, signature, args...);
}

// A failed call reads as 0, so callers cannot tell it from a host count of 0.
int callInt(const char* method) {
    JniStaticMethod m(kHostClass, method, "()I");
    return m.callInt().value_or(0);
}

constexpr const char* kPictureSuffix = "/picture?width=100&height=100";

} // namespace

void Facebook::logIn(Callback success, Callback cancel) {
    jlong s = handedOut().add(success), c = handedOut().add(cancel);
    callVoid("logIn", "(JJ)V", s, c);
}

void Facebook::logInShadow(Callback success) {
    callVoid("logInShadow", "(J)V", handedOut().add(success));
}

void Facebook::logOut() {
    callVoid("logOut", "()V");
}

void Facebook::logOut(Callback done, Callback cancel) {
    jlong d = handedOut().add(done), c = handedOut().add(cancel);
    callVoid("logOut", "(JJ)V", d, c);
}

bool Facebook::isSessionActive() {
    JniStaticMethod m(kHostClass, "isSessionActive", "()Z");
    return m.callBoolean().value_or(JNI_FALSE) == JNI_TRUE;
}

const char* Facebook::getUserIDString() {
    static HostResultText result;
    return callText(result, "getUserIDString", "()Ljava/lang/String;");
}

long long Facebook::getUserID() {
    JniStaticMethod m(kHostClass, "getUserID", "()J");
    return m.callLong().value_or(0);
}

const char* Facebook::getUserName() {
    static HostResultText result;
    return callText(result, "getUserName", "()Ljava/lang/String;");
}

const char* Facebook::getUserLastName() {
    static HostResultText result;
    return callText(result, "getUserLastName", "()Ljava/lang/String;");
}

const char* Facebook::getUserEmail() {
    static HostResultText result;
    return callText(result, "getUserEmail", "()Ljava/lang/String;");
}

const char* Facebook::getUserGender() {
    static HostResultText result;
    return callText(result, "getUserGender", "()Ljava/lang/String;");
}

const char* Facebook::getUserLocale() {
    static HostResultText result;
    return callText(result, "getUserLocale", "()Ljava/lang/String;");
}

int Facebook::getFriendsCount() {
    return callInt("getFriendsCount");
}

const char* Facebook::getFriendIdAt(int index) {
    // All indexes share this text: the answer for index 1 replaces the one for index 0, so copy
    // each before asking for the next.
    static HostResultText result;
    return callText(result, "getFriendIdAt", "(I)Ljava/lang/String;", static_cast<jint>(index));
}

void Facebook::getInvitableFriendsTokens(Callback loaded) {
    callVoid("getInvitableFriendsTokens", "(J)V", handedOut().add(loaded));
}

int Facebook::getInvitableFriendsTokenCount() {
    return callInt("getInvitableFriendsTokenCount");
}

const char* Facebook::getInvitableFriendTokenImageURLAt(int index) {
    static HostResultText result;
    return callText(result, "getInvitableFriendTokenImageURLAt", "(I)Ljava/lang/String;",
                    static_cast<jint>(index));
}

const char* Facebook::getInvitableFriendToken(int index) {
    static HostResultText result;
    return callText(result, "getInvitableFriendToken", "(I)Ljava/lang/String;", static_cast<jint>(index));
}

const char* Facebook::getInvitableFriendTokenNameAt(int index) {
    static HostResultText result;
    return callText(result, "getInvitableFriendTokenNameAt", "(I)Ljava/lang/String;",
                    static_cast<jint>(index));
}

void Facebook::inviteFriends(const char* rows, IntCallback done) {
    JniStaticMethod m(kHostClass, "inviteFriends", "(Ljava/lang/String;J)V");
    // Checked before the string is made and the callback added: when the method is missing,
    // nothing is sent and this request will not call done.
    if (!m) return;
    JniLocalRef<jstring> text(m.env(), Jni::newString(m.env(), rows));
    m.callVoid(text.get(), handedOut().add(done));
}

// For id 42 the service address is followed by "42/picture?width=100&height=100". snprintf cuts a
// result over 255 characters and still ends it with a zero.
const char* Facebook::getUserImageURL(long long id) {
    static char buffer[256];
    std::snprintf(buffer, sizeof buffer, "%s%lld%s", BuildSettings::pictureServiceUrl().c_str(), id,
                  kPictureSuffix);
    return buffer;
}

const char* Facebook::getUserImageURL(const char* id) {
    static char buffer[256];
    // A null id becomes empty text, because passing null to %s is undefined.
    std::snprintf(buffer, sizeof buffer, "%s%s%s", BuildSettings::pictureServiceUrl().c_str(), id ? id : "",
                  kPictureSuffix);
    return buffer;
}

void Facebook::deliverHostCallbacks() {
    // Runs every frame: the class and method are looked up once per VM, not per call.
    static JavaVM* resolvedFor = nullptr;
    static jclass hostClass = nullptr; // global reference
    static jmethodID deliver = nullptr;
    JavaVM* vm = Jni::getJavaVM();
    if (!vm) return;
    JNIEnv* env = Jni::getEnv();
    if (!env) return;
    if (resolvedFor != vm) {
        // Stored before the lookup, so a missing class or method is tried once per VM and not
        // every frame; deliver then stays null and the function returns early.
        resolvedFor = vm;
        hostClass = nullptr;
        deliver = nullptr;
        JniStaticMethod m(kHostClass, "deliverPendingCallbacks", "()I");
        if (m) {
            // A local reference would not last from one frame to the next. The global one also
            // keeps the class loaded, and the method ID is valid only as long as it is.
            hostClass = static_cast<jclass>(env->NewGlobalRef(m.classRef()));
            deliver = m.methodID();
        }
    }
    if (!deliver) return;
    env->CallStaticIntMethod(hostClass, deliver);
    // With an exception left pending, most further JNI calls are not allowed, so it is cleared
    // after every delivery.
    Jni::clearException(env, "delivering the host's callbacks");
}

void Facebook::installHostCallbackPump() {
    engine::Director::instance()->addFrameHook(&Facebook::deliverHostCallbacks);
}

extern "C" JNIEXPORT void JNICALL
Java_com_Pelmarsh_Facebook_FacebookManager_nativeFacebookCallback(JNIEnv*, jobject, jlong address) {
    engine::logPrint(LogPriority::Debug, kLogTag, "CallBack Address: %lld", static_cast<long long>(address));
    if (address == 0) return;
    Facebook::Callback fn = handedOut().plain(address);
    if (!fn) {
        engine::logPrint(LogPriority::Warn, kLogTag,
                         "ignored callback address %lld: not a callback this library handed out",
                         static_cast<long long>(address));
        return;
    }
    fn();
}

extern "C" JNIEXPORT void JNICALL Java_com_Pelmarsh_Facebook_FacebookManager_nativeFacebookIntCallback(
    JNIEnv*, jobject, jlong address, jint value) {
    engine::logPrint(LogPriority::Debug, kLogTag, "CallBack Address: %lld", static_cast<long long>(address));
    engine::logPrint(LogPriority::Debug, kLogTag, "Value: %d", static_cast<int>(value));
    if (address == 0) return;
    // withInt() finds nothing for a function added only as a plain Callback, so such a function is
    // not called with a value it does not take.
    Facebook::IntCallback fn = handedOut().withInt(address);
    if (!fn) {
        engine::logPrint(LogPriority::Warn, kLogTag,
                         "ignored callback address %lld: not a callback this library handed out",
                         static_cast<long long>(address));
        return;
    }
    fn(static_cast<int>(value));
}

// False when env is null, the class is not found or binding fails; an exception from either JNI
// step is cleared, so none is left pending for the caller.
bool registerFacebookNatives(JNIEnv* env) {
    if (!env) return false;
    JniLocalRef<jclass> cls(env, env->FindClass(kHostClass));
    if (Jni::clearException(env, "binding the social-network natives") || !cls) return false;
    // Each signature must match its function's parameters after env and object: (JI)V is a jlong,
    // then a jint, with no result. The 2 passed to RegisterNatives is the number of rows.
    JNINativeMethod methods[] = {
        {const_cast<char*>("nativeFacebookCallback"), const_cast<char*>("(J)V"),
         reinterpret_cast<void*>(&Java_com_Pelmarsh_Facebook_FacebookManager_nativeFacebookCallback)},
        {const_cast<char*>("nativeFacebookIntCallback"), const_cast<char*>("(JI)V"),
         reinterpret_cast<void*>(&Java_com_Pelmarsh_Facebook_FacebookManager_nativeFacebookIntCallback)},
    };
    bool ok = env->RegisterNatives(cls.get(), methods, 2) == JNI_OK;
    if (Jni::clearException(env, "binding the social-network natives")) ok = false;
    return ok;
}
