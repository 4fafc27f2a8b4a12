#pragma once
// The JNI utility: the process's JavaVM, the calling thread's JNIEnv (attached when
// needed), static-method lookup, calls that never leave a Java exception pending, and
// local-reference and string helpers, so that thousands of calls in a row from one
// native frame never grow the local-reference table.
#include <jni.h>

#include <optional>
#include <string>
#include <utility>

namespace engine {

class Jni {
public:
    // Set when a JVM loads the library (JNI_OnLoad) or a test embeds one; null clears.
    static void setJavaVM(JavaVM* vm);
    static JavaVM* getJavaVM();
    // The calling thread's environment. A thread that is not attached yet is attached
    // (as a daemon) and detached again when it ends. Null without a VM or on failure.
    static JNIEnv* getEnv();

    // Clears a pending Java exception and logs it (warning, tag "jni", with `context`).
    // True if one was pending.
    static bool clearException(JNIEnv* env, const char* context = nullptr);

    // A host string from UTF-8 text (standard UTF-8; malformed bytes become U+FFFD).
    // Null text gives a null string. The caller owns the local reference.
    static jstring newString(JNIEnv* env, const char* utf8);
    // The UTF-8 text of a host string; nullopt for a null string or on failure.
    static std::optional<std::string> toUtf8(JNIEnv* env, jstring s);
};

// An owned local reference, deleted when this goes out of scope.
template <class T> class JniLocalRef {
public:
    JniLocalRef() = default;
    JniLocalRef(JNIEnv* env, T ref) : env_(env), ref_(ref) {}
    JniLocalRef(JniLocalRef&& o) noexcept : env_(o.env_), ref_(std::exchange(o.ref_, nullptr)) {}
    JniLocalRef& operator=(JniLocalRef&& o) noexcept {
        if (this != &o) {
            reset();
            env_ = o.env_;
            ref_ = std::exchange(o.ref_, nullptr);
        }
        return *this;
    }
    JniLocalRef(const JniLocalRef&) = delete;
    JniLocalRef& operator=(const JniLocalRef&) = delete;
    ~JniLocalRef() { reset(); }

    T get() const { return ref_; }
    explicit operator bool() const { return ref_ != nullptr; }
    void reset() {
        if (ref_ && env_) env_->DeleteLocalRef(ref_);
        ref_ = nullptr;
    }

private:
    JNIEnv* env_ = nullptr;
    T ref_ = nullptr;
};

// A static method looked up by class name ("com/example/Host"), method name and JNI
// signature. Holds the class as a local reference until it goes out of scope. A missing
// class or method makes it false, with the exception cleared and one warning per
// distinct lookup logged. Every call clears (and logs) an exception the method throws.
// The names must outlive the object (string literals, as a rule).
class JniStaticMethod {
public:
    JniStaticMethod(const char* className, const char* methodName, const char* signature);
    ~JniStaticMethod();
    JniStaticMethod(const JniStaticMethod&) = delete;
    JniStaticMethod& operator=(const JniStaticMethod&) = delete;

    explicit operator bool() const { return method_ != nullptr; }
    JNIEnv* env() const { return env_; }
    jclass classRef() const { return class_; }
    jmethodID methodID() const { return method_; }

    // Each returns nullopt (false for callVoid) when the method was not found or threw.
    template <class... A> bool callVoid(A... args) {
        if (!method_) return false;
        env_->CallStaticVoidMethod(class_, method_, args...);
        return !threw();
    }
    template <class... A> std::optional<jboolean> callBoolean(A... args) {
        if (!method_) return std::nullopt;
        jboolean r = env_->CallStaticBooleanMethod(class_, method_, args...);
        if (threw()) return std::nullopt;
        return r;
    }
    template <class... A> std::optional<jint> callInt(A... args) {
        if (!method_) return std::nullopt;
        jint r = env_->CallStaticIntMethod(class_, method_, args...);
        if (threw()) return std::nullopt;
        return r;
    }
    template <class... A> std::optional<jlong> callLong(A... args) {
        if (!method_) return std::nullopt;
        jlong r = env_->CallStaticLongMethod(class_, method_, args...);
        if (threw()) return std::nullopt;
        return r;
    }
    // A method returning String: its UTF-8 text, nullopt for a null answer. The returned
    // string's local reference is released here.
    template <class... A> std::optional<std::string> callString(A... args) {
        if (!method_) return std::nullopt;
        jobject r = env_->CallStaticObjectMethod(class_, method_, args...);
        if (threw()) return std::nullopt;
        JniLocalRef<jstring> s(env_, static_cast<jstring>(r));
        return Jni::toUtf8(env_, s.get());
    }

private:
    bool threw();

    JNIEnv* env_ = nullptr;
    jclass class_ = nullptr;
    jmethodID method_ = nullptr;
    const char* className_;
    const char* methodName_;
};

} // namespace engine
