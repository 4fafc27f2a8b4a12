#include "game/core/StaticMethods.h"

#include "engine/platform/Jni.h"

using engine::Jni;
using engine::JniLocalRef;
using engine::JniStaticMethod;

namespace {

constexpr const char* kHostClass = "com/Pelmarsh/flipnook/StaticMethods";
// Room for every ordinary answer, so that a pointer handed out keeps pointing at the
// latest answer; only a longer answer moves the text.
constexpr std::size_t kResultCapacity = 1024;

// Calls a host method that answers a String and keeps a real answer in `result`.
template <class... A>
const char* callText(HostResultText& result, const char* method, const char* signature,
                     A... args) {
    JniStaticMethod m(kHostClass, method, signature);
    if (m) {
        if (auto text = m.callString(args...)) result.assign(*text);
    }
    return result.c_str();
}

} // namespace

HostResultText::HostResultText() { text_.reserve(kResultCapacity); }

void HostResultText::assign(const std::string& text) { text_.assign(text); }

const char* StaticMethods::appVersion() {
    static HostResultText result;
    return callText(result, "appVersion", "()Ljava/lang/String;");
}

const char* StaticMethods::appBuild() {
    static HostResultText result;
    return callText(result, "appBuild", "()Ljava/lang/String;");
}

const char* StaticMethods::localizedString(const char* key, const char* second, const char* third) {
    static HostResultText result;
    JniStaticMethod m(kHostClass, "getLocalizedString",
                      "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;");
    if (!m) return result.c_str();
    JNIEnv* env = m.env();
    JniLocalRef<jstring> jkey(env, Jni::newString(env, key));
    JniLocalRef<jstring> jsecond(env, Jni::newString(env, second));
    JniLocalRef<jstring> jthird(env, Jni::newString(env, third));
    if (auto text = m.callString(jkey.get(), jsecond.get(), jthird.get())) result.assign(*text);
    return result.c_str();
}

const char* StaticMethods::encodeString(const char* text) {
    static HostResultText result;
    JniStaticMethod m(kHostClass, "encodeString", "(Ljava/lang/String;)Ljava/lang/String;");
    if (!m) return result.c_str();
    JniLocalRef<jstring> jtext(m.env(), Jni::newString(m.env(), text));
    if (auto encoded = m.callString(jtext.get())) result.assign(*encoded);
    return result.c_str();
}

void StaticMethods::showAdInterstitial() {
    JniStaticMethod m(kHostClass, "showAdInterstitial", "()V");
    m.callVoid();
}
