/*
 * Forwards each service to a static Java method of one host class. Every text service keeps its
 * own static HostResultText, so an answer to one does not disturb a pointer handed out by another.
 */
#include "game/core/StaticMethods.h"

#include "game/core/HostCall.h"

using engine::JniStaticMethod;

namespace {

constexpr const char* kHostClass = "com/Pelmarsh/flipnook/StaticMethods";
// Room for every ordinary answer, so that a pointer handed out keeps pointing at the
// latest answer; only a longer answer moves the text.
constexpr std::size_t kResultCapacity = 1024;

template <class... A>
const char* callText(HostResultText& result, const char* method, const char* signature, A... args) {
    return hostcall::callText(result, kHostClass, method, signature, args...);
}

} // namespace

HostResultText::HostResultText() {
    text_.reserve(kResultCapacity);
}

void HostResultText::assign(const std::string& text) {
    // Copies the characters into the buffer already reserved; taking over another string's buffer
    // would leave earlier pointers dangling.
    text_.assign(text);
}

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
    // The descriptor lists three strings and a string result, and must agree in number and order
    // with the arguments after it.
    return callText(result, "getLocalizedString",
                    "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;", key, second,
                    third);
}

const char* StaticMethods::encodeString(const char* text) {
    static HostResultText result;
    return callText(result, "encodeString", "(Ljava/lang/String;)Ljava/lang/String;", text);
}

void StaticMethods::showAdInterstitial() {
    JniStaticMethod m(kHostClass, "showAdInterstitial", "()V");
    m.callVoid();
}
