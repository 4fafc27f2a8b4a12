/*
 * Carries calls and text between native threads and Java. The VM pointer stored by setJavaVM is
 * the root: until it is set, getEnv gives null and a JniStaticMethod built then stays false. A
 * method lookup takes the thread's environment, clears old exceptions, then resolves class and
 * method, and later calls report through threw and clearException. Text crosses as UTF-16 in both
 * directions, converted here, because JNI's own UTF functions use a modified UTF-8.
 */
#include "engine/platform/Jni.h"

#include "engine/base/Log.h"
#include "engine/base/Utf8.h"

#include <atomic>
#include <mutex>
#include <set>
#include <string_view>
#include <vector>

namespace engine {

namespace {

std::atomic<JavaVM*> gVm{nullptr};

// Detaches a thread that getEnv attached, when the thread ends.
struct AttachedThread {
    // Stays null on threads that were already attached by someone else, so their attachment is
    // left alone.
    JavaVM* vm = nullptr;
    ~AttachedThread() {
        // A VM that was cleared or replaced in the meantime is not called through the old pointer.
        if (vm && vm == gVm.load()) vm->DetachCurrentThread();
    }
};
thread_local AttachedThread tAttached;

// A missing host method is reported once, not on every call.
bool firstReport(const char* className, const char* methodName, const char* signature) {
    static std::mutex mutex;
    static std::set<std::string> reported;
    // Keyed by the full lookup, for example "com/example/Host.show()V", so one missing class is
    // reported once for each method sought in it.
    std::string key = std::string(className) + "." + methodName + signature;
    std::lock_guard<std::mutex> lock(mutex);
    return reported.insert(std::move(key)).second;
}

// UTF-8 to UTF-16; every malformed sequence (bad lead or continuation bytes, overlong
// forms, surrogates, values above U+10FFFF) becomes one U+FFFD.
std::vector<jchar> toUtf16(std::string_view in) {
    std::vector<jchar> out;
    // Enough for well-formed text: one to three bytes give one unit, four bytes give two.
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size();) {
        const utf8::Step s = utf8::step(in, i);
        i += s.size;
        char32_t c = s.codePoint;
        if (c >= 0x10000) {
            // U+1F600 leaves 0xF600 here: the top bits 0x3D give 0xD83D, the low ten bits 0x200
            // give 0xDE00.
            c -= 0x10000;
            out.push_back(static_cast<jchar>(0xD800 + (c >> 10)));
            out.push_back(static_cast<jchar>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<jchar>(c));
        }
    }
    return out;
}

std::string fromUtf16(const jchar* s, jsize n) {
    std::string out;
    out.reserve(static_cast<std::size_t>(n));
    for (jsize i = 0; i < n; ++i) {
        char32_t c = s[i];
        // The bound on i + 1 comes before the read, so a high surrogate at the very end falls
        // through to the replacement below.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD; // an unpaired surrogate
        }
        utf8::append(out, c);
    }
    return out;
}

// The text of a throwable (its toString), with no exception left pending.
std::string describeThrowable(JNIEnv* env, jthrowable t) {
    std::string text = "unknown exception";
    JniLocalRef<jclass> object(env, env->FindClass("java/lang/Object"));
    if (env->ExceptionCheck()) {
        env->ExceptionClear();
        return text;
    }
    // Looked up on Object, yet the call dispatches virtually, so a throwable's own toString runs.
    jmethodID toString = env->GetMethodID(object.get(), "toString", "()Ljava/lang/String;");
    if (env->ExceptionCheck() || !toString) {
        env->ExceptionClear();
        return text;
    }
    JniLocalRef<jstring> s(env, static_cast<jstring>(env->CallObjectMethod(t, toString)));
    if (env->ExceptionCheck()) {
        env->ExceptionClear();
        return text;
    }
    if (auto utf8 = Jni::toUtf8(env, s.get())) text = *utf8;
    return text;
}

} // namespace

void Jni::setJavaVM(JavaVM* vm) {
    gVm.store(vm);
}

JavaVM* Jni::getJavaVM() {
    return gVm.load();
}

JNIEnv* Jni::getEnv() {
    JavaVM* vm = gVm.load();
    if (!vm) return nullptr;
    JNIEnv* env = nullptr;
    jint rc = vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6);
    if (rc == JNI_OK) return env;
    // Only a detached thread may go on to attach; other codes, such as an unsupported version, end
    // in null.
    if (rc != JNI_EDETACHED) {
        logPrint(LogPriority::Error, "jni", "GetEnv failed (%d)", static_cast<int>(rc));
        return nullptr;
    }
    JavaVMAttachArgs args{JNI_VERSION_1_6, const_cast<char*>("engine"), nullptr};
    // As a daemon, the thread does not hold up the VM's shutdown.
    if (vm->AttachCurrentThreadAsDaemon(reinterpret_cast<void**>(&env), &args) != JNI_OK) {
        logWrite(LogPriority::Error, "jni", "could not attach the thread to the JVM");
        return nullptr;
    }
    tAttached.vm = vm;
    return env;
}

bool Jni::clearException(JNIEnv* env, const char* context) {
    if (!env || !env->ExceptionCheck()) return false;
    jthrowable t = env->ExceptionOccurred();
    // Must come before the description: JNI forbids calls such as FindClass while an exception is
    // pending.
    env->ExceptionClear();
    std::string what = describeThrowable(env, t);
    env->DeleteLocalRef(t);
    logPrint(LogPriority::Warn, "jni", "%s%s%s", context ? context : "", context ? ": " : "", what.c_str());
    return true;
}

jstring Jni::newString(JNIEnv* env, const char* utf8) {
    if (!env || !utf8) return nullptr;
    // Reads up to the first NUL, so text with an embedded NUL is cut there.
    std::vector<jchar> chars = toUtf16(utf8);
    jstring s = env->NewString(chars.data(), static_cast<jsize>(chars.size()));
    if (clearException(env, "creating a host string")) return nullptr;
    return s;
}

std::optional<std::string> Jni::toUtf8(JNIEnv* env, jstring s) {
    if (!env || !s) return std::nullopt;
    jsize n = env->GetStringLength(s);
    const jchar* chars = env->GetStringChars(s, nullptr);
    if (!chars) {
        clearException(env, "reading a host string");
        return std::nullopt;
    }
    // Converted by length, so a NUL inside the host string is kept.
    std::string out = fromUtf16(chars, n);
    env->ReleaseStringChars(s, chars);
    return out;
}

JniStaticMethod::JniStaticMethod(const char* className, const char* methodName, const char* signature)
    : className_(className), methodName_(methodName) {
    env_ = Jni::getEnv();
    if (!env_) return;
    // Whoever left an exception pending, it must not reach the calls below.
    Jni::clearException(env_, "an exception was left pending");
    class_ = env_->FindClass(className);
    if (env_->ExceptionCheck() || !class_) {
        env_->ExceptionClear();
        if (class_) env_->DeleteLocalRef(class_);
        class_ = nullptr;
        if (firstReport(className, methodName, signature))
            logPrint(LogPriority::Warn, "jni", "host class %s not found", className);
        return;
    }
    method_ = env_->GetStaticMethodID(class_, methodName, signature);
    if (env_->ExceptionCheck() || !method_) {
        env_->ExceptionClear();
        // The class reference stays held here and is released by the destructor.
        method_ = nullptr;
        if (firstReport(className, methodName, signature))
            logPrint(LogPriority::Warn, "jni", "host method %s.%s%s not found", className, methodName,
                     signature);
    }
}

JniStaticMethod::~JniStaticMethod() {
    // Local references belong to one thread, so the object must be destroyed on the thread that
    // built it.
    if (class_) env_->DeleteLocalRef(class_);
}

// Needs a non-null env_; the call templates ensure that by checking method_ first.
bool JniStaticMethod::threw() {
    if (!env_->ExceptionCheck()) return false;
    std::string context = std::string("host method ") + className_ + "." + methodName_ + " threw";
    Jni::clearException(env_, context.c_str());
    return true;
}

} // namespace engine
