#pragma once
// Calls of the host's static methods for the bridges (StaticMethods, Facebook). Each call
// looks the method up afresh, so a host that changes under us is never called through
// stale ids; native texts become host strings that are released right after the call.
#include "engine/platform/Jni.h"
#include "game/core/StaticMethods.h"

namespace hostcall {

// An argument as the host receives it: a native text (null stays null) becomes a local
// host string, owned by the returned wrapper; anything else passes unchanged.
inline engine::JniLocalRef<jstring> hostArgument(JNIEnv* env, const char* text) {
    return engine::JniLocalRef<jstring>(env, engine::Jni::newString(env, text));
}
template <class T> struct Plain {
    T value;
    T get() const { return value; }
};
template <class T> Plain<T> hostArgument(JNIEnv*, T value) {
    return {value};
}

// Calls a host method that answers a String and keeps a real answer in `result`; a
// missing method, an exception or a null answer leaves the previous text.
template <class... A>
const char* callText(HostResultText& result, const char* hostClass, const char* method, const char* signature,
                     A... args) {
    engine::JniStaticMethod m(hostClass, method, signature);
    if (!m) return result.c_str();
    // The wrapped arguments live until the end of this statement, past the call.
    if (auto text = m.callString(hostArgument(m.env(), args).get()...)) result.assign(*text);
    return result.c_str();
}

} // namespace hostcall
