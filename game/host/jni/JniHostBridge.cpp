// The seam's implementation for the Java host: each call looks its static method up
// afresh (a host that changes under us is never called through stale ids), converts texts
// as real UTF-8, releases every local reference it made and clears any Java exception.
#include "engine/platform/Jni.h"
#include "game/host/HostBridge.h"
#include "game/social/FacebookNatives.h"

using engine::Jni;
using engine::JniLocalRef;
using engine::JniStaticMethod;

namespace hostbridge {
namespace {

// JNI class names use slashes, not dots. The text, picture and language calls go to this class;
// the login, user and friend calls go to the next one, which also receives the natives at the end.
constexpr const char* kServicesClass = "com/Pelmarsh/flipnook/StaticMethods";
constexpr const char* kSessionClass = "com/Pelmarsh/Facebook/FacebookManager";

// An argument as the host receives it: a native text (null stays null) becomes a local
// host string, owned by the returned wrapper; anything else passes unchanged.
JniLocalRef<jstring> hostArgument(JNIEnv* env, const char* text) {
    return JniLocalRef<jstring>(env, Jni::newString(env, text));
}
// Gives a plain value the same get() as JniLocalRef, so callText can expand a mixed list of
// arguments with one expression.
template <class T> struct Plain {
    T value;
    T get() const { return value; }
};
// For a const char* both overloads match exactly and the non-template one above wins, so such a
// text is converted instead of passing through here as a raw pointer.
template <class T> Plain<T> hostArgument(JNIEnv*, T value) {
    return {value};
}

// The signature must describe args in order, because the JNI call trusts it: friendIdAt(3) sends a
// single jint for "(I)". The result is empty when the method is not found.
template <class... A>
Text callText(const char* hostClass, const char* method, const char* signature, A... args) {
    JniStaticMethod m(hostClass, method, signature);
    // Tested before the arguments are built, since converting a text already needs m.env().
    if (!m) return std::nullopt;
    // The wrapped arguments live until the end of this statement, past the call.
    return m.callString(hostArgument(m.env(), args).get()...);
}

// For session methods that take no text: the arguments go out unconverted, so a const char* given
// here would arrive as a raw pointer. inviteFriends makes its own string for that reason.
template <class... A> void callVoid(const char* method, const char* signature, A... args) {
    JniStaticMethod m(kSessionClass, method, signature);
    m.callVoid(args...);
}

// No answer becomes 0, so a caller cannot tell a failed call from a true count of zero.
int callInt(const char* method) {
    JniStaticMethod m(kSessionClass, method, "()I");
    return m.callInt().value_or(0);
}

// Gives the argument the type that J stands for in the signatures; both types are signed 64-bit,
// so the number is unchanged.
jlong hostAddress(hostcallbacks::Address a) {
    return static_cast<jlong>(a);
}

} // namespace

Text appVersion() {
    return callText(kServicesClass, "appVersion", "()Ljava/lang/String;");
}

Text appBuild() {
    return callText(kServicesClass, "appBuild", "()Ljava/lang/String;");
}

Text localizedString(const char* key, const char* second, const char* third) {
    return callText(kServicesClass, "getLocalizedString",
                    "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;", key, second,
                    third);
}

Text encodeString(const char* text) {
    return callText(kServicesClass, "encodeString", "(Ljava/lang/String;)Ljava/lang/String;", text);
}

void showAdInterstitial() {
    JniStaticMethod m(kServicesClass, "showAdInterstitial", "()V");
    m.callVoid();
}

// True only on a clear yes: no answer from the host counts as false.
bool choosePictures(int max) {
    JniStaticMethod m(kServicesClass, "choosePictures", "(I)Z");
    return m.callBoolean(static_cast<jint>(max)).value_or(JNI_FALSE) == JNI_TRUE;
}

Text chosenPictures() {
    return callText(kServicesClass, "chosenPictures", "()Ljava/lang/String;");
}

// The Java method returns nothing, so the result is false whether or not the call went through. It
// tells the caller to expect no later answer, which agrees with keptPictures below.
bool keepPictures(const char* writableFolder) {
    JniStaticMethod m(kServicesClass, "keepPictures", "(Ljava/lang/String;)V");
    if (m) m.callVoid(hostArgument(m.env(), writableFolder).get());
    return false; // the desktop's writable folder is durable: the game's own save said it all
}

Text keptPictures() {
    return std::nullopt;
}

Text language() {
    return callText(kServicesClass, "getLanguage", "()Ljava/lang/String;");
}

void setLanguage(const char* code) {
    JniStaticMethod m(kServicesClass, "setLanguage", "(Ljava/lang/String;)V");
    if (m) m.callVoid(hostArgument(m.env(), code).get());
}

void useSavedLanguage(const char* code) {
    JniStaticMethod m(kServicesClass, "useSavedLanguage", "(Ljava/lang/String;)V");
    if (m) m.callVoid(hostArgument(m.env(), code).get());
}

void logIn(hostcallbacks::Address success, hostcallbacks::Address cancel) {
    callVoid("logIn", "(JJ)V", hostAddress(success), hostAddress(cancel));
}

void logInShadow(hostcallbacks::Address success) {
    callVoid("logInShadow", "(J)V", hostAddress(success));
}

// Shares its Java name with the overload below; the signature alone, ()V against (JJ)V, selects
// the Java method.
void logOut() {
    callVoid("logOut", "()V");
}

void logOut(hostcallbacks::Address done, hostcallbacks::Address cancel) {
    callVoid("logOut", "(JJ)V", hostAddress(done), hostAddress(cancel));
}

bool isSessionActive() {
    JniStaticMethod m(kSessionClass, "isSessionActive", "()Z");
    return m.callBoolean().value_or(JNI_FALSE) == JNI_TRUE;
}

// The getters share one signature, so only the name varies. The starting value covers a field
// outside the enumerators, which reads the ID string.
Text userField(UserField field) {
    const char* method = "getUserIDString";
    switch (field) {
    case UserField::IdString:
        method = "getUserIDString";
        break;
    case UserField::Name:
        method = "getUserName";
        break;
    case UserField::LastName:
        method = "getUserLastName";
        break;
    case UserField::Email:
        method = "getUserEmail";
        break;
    case UserField::Gender:
        method = "getUserGender";
        break;
    case UserField::Locale:
        method = "getUserLocale";
        break;
    }
    return callText(kSessionClass, method, "()Ljava/lang/String;");
}

long long userId() {
    JniStaticMethod m(kSessionClass, "getUserID", "()J");
    return m.callLong().value_or(0);
}

int friendsCount() {
    return callInt("getFriendsCount");
}

Text friendIdAt(int index) {
    return callText(kSessionClass, "getFriendIdAt", "(I)Ljava/lang/String;", static_cast<jint>(index));
}

// Nothing is returned here: the host keeps the address and can give it back through
// nativeFacebookCallback.
void loadInvitableFriends(hostcallbacks::Address loaded) {
    callVoid("getInvitableFriendsTokens", "(J)V", hostAddress(loaded));
}

int invitableFriendsCount() {
    return callInt("getInvitableFriendsTokenCount");
}

// Each getter takes the index, even getInvitableFriendToken, whose name lacks the At. That one
// also serves a field outside the enumerators.
Text invitableFriendField(InvitableField field, int index) {
    const char* method = "getInvitableFriendToken";
    switch (field) {
    case InvitableField::ImageUrl:
        method = "getInvitableFriendTokenImageURLAt";
        break;
    case InvitableField::Token:
        method = "getInvitableFriendToken";
        break;
    case InvitableField::Name:
        method = "getInvitableFriendTokenNameAt";
        break;
    }
    return callText(kSessionClass, method, "(I)Ljava/lang/String;", static_cast<jint>(index));
}

void inviteFriends(const char* rows, hostcallbacks::Address done) {
    JniStaticMethod m(kSessionClass, "inviteFriends", "(Ljava/lang/String;J)V");
    if (!m) return;
    // A named wrapper, so the string is released at the end of the function, after the call that
    // uses it.
    JniLocalRef<jstring> text(m.env(), Jni::newString(m.env(), rows));
    m.callVoid(text.get(), hostAddress(done));
}

void deliverPendingCallbacks() {
    // Runs every frame: the class and method are looked up once per VM, not per call.
    static JavaVM* resolvedFor = nullptr;
    // A local reference would end with m; the global one outlasts the frame and keeps the class,
    // and so the method id, valid.
    static jclass hostClass = nullptr; // global reference
    static jmethodID deliver = nullptr;
    JavaVM* vm = Jni::getJavaVM();
    if (!vm) return;
    JNIEnv* env = Jni::getEnv();
    if (!env) return;
    if (resolvedFor != vm) {
        // Noted before the lookup, so a failed one is not repeated every frame: deliver stays null
        // and later calls stop at the test below until the VM changes.
        resolvedFor = vm;
        hostClass = nullptr;
        deliver = nullptr;
        JniStaticMethod m(kSessionClass, "deliverPendingCallbacks", "()I");
        if (m) {
            hostClass = static_cast<jclass>(env->NewGlobalRef(m.classRef()));
            deliver = m.methodID();
        }
    }
    if (!deliver) return;
    env->CallStaticIntMethod(hostClass, deliver);
    // A pending exception would make most later JNI calls on this thread invalid, so it is cleared
    // at once.
    Jni::clearException(env, "delivering the host's callbacks");
}

} // namespace hostbridge

extern "C" JNIEXPORT void JNICALL
Java_com_Pelmarsh_Facebook_FacebookManager_nativeFacebookCallback(JNIEnv*, jobject, jlong address) {
    hostcallbacks::call(static_cast<hostcallbacks::Address>(address));
}

extern "C" JNIEXPORT void JNICALL Java_com_Pelmarsh_Facebook_FacebookManager_nativeFacebookIntCallback(
    JNIEnv*, jobject, jlong address, jint value) {
    hostcallbacks::callWithInt(static_cast<hostcallbacks::Address>(address), static_cast<int>(value));
}

// False when env is null, the class is not found, or it declares no native method with one of
// these names and signatures.
bool registerFacebookNatives(JNIEnv* env) {
    if (!env) return false;
    JniLocalRef<jclass> cls(env, env->FindClass(hostbridge::kSessionClass));
    // clearException has to come first: a failed FindClass leaves an exception pending as well as
    // a null class, and testing cls first would skip the clearing.
    if (Jni::clearException(env, "binding the social-network natives") || !cls) return false;
    JNINativeMethod methods[] = {
        {const_cast<char*>("nativeFacebookCallback"), const_cast<char*>("(J)V"),
         reinterpret_cast<void*>(&Java_com_Pelmarsh_Facebook_FacebookManager_nativeFacebookCallback)},
        {const_cast<char*>("nativeFacebookIntCallback"), const_cast<char*>("(JI)V"),
         reinterpret_cast<void*>(&Java_com_Pelmarsh_Facebook_FacebookManager_nativeFacebookIntCallback)},
    };
    // The 2 is the length of methods and must change with it.
    bool ok = env->RegisterNatives(cls.get(), methods, 2) == JNI_OK;
    if (Jni::clearException(env, "binding the social-network natives")) ok = false;
    return ok;
}
