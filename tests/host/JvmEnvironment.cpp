/*
 * Embeds one JVM in the test process and drives the Java host's static methods through JNI. The
 * class path and extra options collect in a shared VmState until the first env() call, which
 * starts the VM under that state's mutex and remembers a failure instead of trying again. The
 * helpers for the host and for the scripted back end call env() first, so they start the VM on
 * demand and return early when there is none. Text printed by the VM takes a separate path: a hook
 * run on the VM's threads appends it to a buffer with its own mutex, and takeJvmOutput() empties
 * that buffer.
 */
#include "tests/host/JvmEnvironment.h"

#include "engine/platform/Jni.h"
#include "game/social/FacebookNatives.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

using engine::Jni;
using engine::JniLocalRef;
using engine::JniStaticMethod;

namespace flipnook::test {

namespace {

constexpr const char* kScripted = "com/Pelmarsh/Facebook/ScriptedFacebookBackend";

// The JVM's own threads print through the hook below at any time, also while exit() is
// destroying this program's statics (the VM is never shut down): what they print into
// is therefore never destroyed.
struct JvmOutput {
    // Guards text: the hook appends from whichever thread the VM prints on while a test may be
    // taking the text.
    std::mutex mutex;
    std::string text;
};
JvmOutput& jvmOutput() {
    static JvmOutput* const output = new JvmOutput;
    return *output;
}

// The JVM prints its own messages (-Xcheck:jni warnings among them) through this hook:
// passed on to stderr and kept for the tests.
jint JNICALL captureJvmOutput(FILE* stream, const char* format, va_list args) {
    // A va_list can be walked only once. The measuring pass uses up the copy, and args stays fresh
    // for the pass that writes.
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // Zero means there is nothing to print and a negative value is a formatting error; both go
    // back to the VM with nothing written or kept.
    if (n <= 0) return n;
    std::string text(static_cast<std::size_t>(n), '\0');
    // The limit counts the terminator, which lands on the string's own closing null. For "ab", n
    // is 2, the string holds 2 characters and the limit is 3; a limit of 2 would cut the text to
    // "a".
    std::vsnprintf(text.data(), text.size() + 1, format, args);
    // Stderr stands in only for a null stream. The write happens before the lock is taken, so slow
    // output does not hold up a test that is taking the text.
    std::fputs(text.c_str(), stream ? stream : stderr);
    JvmOutput& output = jvmOutput();
    std::lock_guard<std::mutex> lock(output.mutex);
    output.text += text;
    return n;
}

// The vm and failed fields together give three states: neither set means no start was tried, vm
// set means running, failed set means the one attempt went wrong. The strings are read when the VM
// starts, so later changes do not reach it.
struct VmState {
    std::mutex mutex;
    std::string classPath = JvmEnvironment::defaultClassPath();
    std::vector<std::string> extraOptions;
    JavaVM* vm = nullptr;
    bool failed = false;
};

VmState& state() {
    static VmState s;
    return s;
}

// Runs with the VmState mutex held by env(). Nothing called from here may go through
// JvmEnvironment::env(), setClassPath() or addOption(), because std::mutex is not recursive and
// the thread would block on itself.
bool startVm(VmState& s) {
    std::vector<std::string> texts{
        "-Djava.class.path=" + s.classPath,
        "-Xcheck:jni",
        "-Dflipnook.facebook=scripted",
        "-Djava.awt.headless=true",
        // Small and quick: one test binary, a handful of classes.
        "-Xmx128m",
        "-XX:+UseSerialGC",
        "-XX:TieredStopAtLevel=1",
    };
    // Added after the built-in options so that a caller can override them: for a repeated -D key
    // the VM keeps the last value, so "-Dflipnook.facebook=local" replaces "scripted" above.
    texts.insert(texts.end(), s.extraOptions.begin(), s.extraOptions.end());
    std::vector<JavaVMOption> options;
    // The options point into the strings of texts, so texts must not grow or change from here
    // until the VM is created.
    for (std::string& t : texts)
        options.push_back({t.data(), nullptr});
    // For this option name the VM reads a function pointer from the second field; the other
    // options leave that field null.
    options.push_back({const_cast<char*>("vfprintf"), reinterpret_cast<void*>(&captureJvmOutput)});

    JavaVMInitArgs args{};
    args.version = JNI_VERSION_10;
    args.nOptions = static_cast<jint>(options.size());
    args.options = options.data();
    // An option the VM does not know makes creation fail, so a misspelt one shows up as a failed
    // start and is not silently dropped.
    args.ignoreUnrecognized = JNI_FALSE;
    JNIEnv* env = nullptr;
    if (JNI_CreateJavaVM(&s.vm, reinterpret_cast<void**>(&env), &args) != JNI_OK) {
        // env() and startVm's callers judge by this pointer, so it must be null after a failure
        // whatever the call left in it.
        s.vm = nullptr;
        return false;
    }
    // Has to come before the JniStaticMethod below, which is given no JNIEnv of its own.
    Jni::setJavaVM(s.vm);
    registerFacebookNatives(env); // false when the class path has no social-network host
    JniStaticMethod recording("com/Pelmarsh/flipnook/HostLog", "setRecording", "(Z)V");
    // Turns on the recording that takeHostLog() reads. The result is not checked, so a class path
    // without HostLog still counts as a started VM.
    recording.callVoid(JNI_TRUE);
    return true;
}

// Returns a local reference that the caller must release; the callers here wrap it in a
// JniLocalRef. Each element's reference is dropped within its round, so a long list does not pile
// up local references. An empty list gives an array of length zero, not null.
jobjectArray stringArray(JNIEnv* env, const std::vector<std::string>& items) {
    JniLocalRef<jclass> stringClass(env, env->FindClass("java/lang/String"));
    jobjectArray array = env->NewObjectArray(static_cast<jsize>(items.size()), stringClass.get(), nullptr);
    for (std::size_t i = 0; i < items.size(); ++i) {
        JniLocalRef<jstring> s(env, Jni::newString(env, items[i].c_str()));
        env->SetObjectArrayElement(array, static_cast<jsize>(i), s.get());
    }
    return array;
}

std::vector<std::string> fromStringArray(JNIEnv* env, jobjectArray array) {
    std::vector<std::string> out;
    if (!array) return out;
    jsize n = env->GetArrayLength(array);
    for (jsize i = 0; i < n; ++i) {
        JniLocalRef<jstring> s(env, static_cast<jstring>(env->GetObjectArrayElement(array, i)));
        // A null element becomes an empty string instead of being skipped, so positions match the
        // Java array.
        out.push_back(Jni::toUtf8(env, s.get()).value_or(""));
    }
    return out;
}

// Calls a static String[] method of a host class with no arguments.
std::vector<std::string> callStrings(const char* cls, const char* method) {
    JniStaticMethod m(cls, method, "()[Ljava/lang/String;");
    // ASSERT_TRUE cannot be used in a function that returns a value, hence the expectation
    // followed by an explicit return.
    EXPECT_TRUE(m) << cls << "." << method;
    if (!m) return {};
    JniLocalRef<jobjectArray> array(
        m.env(), static_cast<jobjectArray>(m.env()->CallStaticObjectMethod(m.classRef(), m.methodID())));
    // A pending exception must be cleared before the array is read, since GetArrayLength may not
    // be called while one is pending.
    EXPECT_FALSE(Jni::clearException(m.env(), method));
    return fromStringArray(m.env(), array.get());
}

// Runs a scripted back-end method taking strings, failing the test when it cannot.
void callScripted(const char* method, const char* signature, const std::vector<std::string>& args) {
    JNIEnv* env = JvmEnvironment::env();
    if (!env) return;
    JniStaticMethod m(kScripted, method, signature);
    ASSERT_TRUE(m) << method;
    // Owns the references until the call is over; the jvalue array below only borrows them. It has
    // eight slots, and the longest caller, setProfile, fills six.
    std::vector<JniLocalRef<jstring>> strings;
    for (const std::string& a : args)
        strings.emplace_back(env, Jni::newString(env, a.c_str()));
    jvalue values[8] = {};
    for (std::size_t i = 0; i < strings.size() && i < 8; ++i)
        values[i].l = strings[i].get();
    env->CallStaticVoidMethodA(m.classRef(), m.methodID(), values);
    ASSERT_FALSE(Jni::clearException(env, method)) << method;
}

const char* answerName(ScriptedFacebook::Answer a) {
    switch (a) {
    case ScriptedFacebook::Answer::Success:
        return "success";
    case ScriptedFacebook::Answer::Cancel:
        return "cancel";
    case ScriptedFacebook::Answer::Hold:
        return "hold";
    case ScriptedFacebook::Answer::Never:
        return "never";
    }
    return "success";
}

} // namespace

std::string JvmEnvironment::defaultClassPath() {
#ifdef FLIPNOOK_TEST_CLASSPATH
    return FLIPNOOK_TEST_CLASSPATH;
#else
    return "";
#endif
}

void JvmEnvironment::setClassPath(std::string classPath) {
    VmState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.classPath = std::move(classPath);
}

void JvmEnvironment::addOption(std::string option) {
    VmState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.extraOptions.push_back(std::move(option));
}

JNIEnv* JvmEnvironment::env() {
    VmState& s = state();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        // One attempt per process. After this block either vm or failed is set, and neither
        // changes again, so failed can be read below without the lock.
        if (!s.vm && !s.failed && !startVm(s)) s.failed = true;
    }
    if (s.failed) {
        ADD_FAILURE() << "the embedded JVM did not start (class path: " << s.classPath << ")";
        return nullptr;
    }
    // A JNIEnv belongs to one thread, so it is asked for on each call and not stored with the VM.
    return Jni::getEnv();
}

std::string JvmEnvironment::takeJvmOutput() {
    JvmOutput& output = jvmOutput();
    std::lock_guard<std::mutex> lock(output.mutex);
    // Reading and emptying are one step under the lock, so a message printed meanwhile is neither
    // lost nor returned twice.
    return std::exchange(output.text, std::string());
}

void JvmEnvironment::SetUp() {
    // The result can be ignored because env() reports the failure itself. That failure is not
    // fatal, so the tests still run and report it again when they call env().
    env();
}

std::vector<std::string> takeHostLog() {
    if (!JvmEnvironment::env()) return {};
    return callStrings("com/Pelmarsh/flipnook/HostLog", "takeRecorded");
}

void setHostLanguage(const char* language) {
    if (!JvmEnvironment::env()) return;
    JniStaticMethod m("com/Pelmarsh/flipnook/StaticMethods", "setLanguage", "(Ljava/lang/String;)V");
    ASSERT_TRUE(m);
    JniLocalRef<jstring> lang(m.env(), Jni::newString(m.env(), language));
    EXPECT_TRUE(m.callVoid(lang.get()));
}

int hostInterstitialRequests() {
    if (!JvmEnvironment::env()) return -1;
    JniStaticMethod m("com/Pelmarsh/flipnook/StaticMethods", "interstitialRequests", "()I");
    // -1 means the host could not be asked, which keeps it apart from a true count of 0.
    return m.callInt().value_or(-1);
}

void ScriptedFacebook::reset() {
    if (!JvmEnvironment::env()) return;
    JniStaticMethod m(kScripted, "reset", "()V");
    ASSERT_TRUE(m) << "the scripted social-network host is not on the class path";
    EXPECT_TRUE(m.callVoid());
}

void ScriptedFacebook::setSessionActive(bool active) {
    if (!JvmEnvironment::env()) return;
    JniStaticMethod m(kScripted, "setSessionActive", "(Z)V");
    ASSERT_TRUE(m);
    EXPECT_TRUE(m.callVoid(static_cast<jboolean>(active ? JNI_TRUE : JNI_FALSE)));
}

void ScriptedFacebook::setProfile(const ScriptedProfile& p) {
    callScripted("setProfile",
                 "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;"
                 "Ljava/lang/String;Ljava/lang/String;)V",
                 {p.id, p.name, p.lastName, p.email, p.gender, p.locale});
}

void ScriptedFacebook::setFriends(const std::vector<std::string>& ids) {
    JNIEnv* env = JvmEnvironment::env();
    if (!env) return;
    JniStaticMethod m(kScripted, "setFriends", "([Ljava/lang/String;)V");
    ASSERT_TRUE(m);
    JniLocalRef<jobjectArray> array(env, stringArray(env, ids));
    EXPECT_TRUE(m.callVoid(array.get()));
}

void ScriptedFacebook::setInvitableFriends(const std::vector<ScriptedInvitableFriend>& friends) {
    JNIEnv* env = JvmEnvironment::env();
    if (!env) return;
    // Three parallel arrays: the friend at index i has its token, name and picture address at
    // index i of each.
    std::vector<std::string> tokens, names, urls;
    for (const auto& f : friends) {
        tokens.push_back(f.token);
        names.push_back(f.name);
        urls.push_back(f.imageUrl);
    }
    JniStaticMethod m(kScripted, "setInvitableFriends",
                      "([Ljava/lang/String;[Ljava/lang/String;[Ljava/lang/String;)V");
    ASSERT_TRUE(m);
    JniLocalRef<jobjectArray> a(env, stringArray(env, tokens));
    JniLocalRef<jobjectArray> b(env, stringArray(env, names));
    JniLocalRef<jobjectArray> c(env, stringArray(env, urls));
    EXPECT_TRUE(m.callVoid(a.get(), b.get(), c.get()));
}

void ScriptedFacebook::setAnswer(const char* operation, Answer answer) {
    callScripted("setAnswer", "(Ljava/lang/String;Ljava/lang/String;)V", {operation, answerName(answer)});
}

bool ScriptedFacebook::fire(const char* operation, bool first, int value) {
    JNIEnv* env = JvmEnvironment::env();
    if (!env) return false;
    JniStaticMethod m(kScripted, "fire", "(Ljava/lang/String;ZI)Z");
    EXPECT_TRUE(m);
    JniLocalRef<jstring> op(env, Jni::newString(env, operation));
    return m.callBoolean(op.get(), static_cast<jboolean>(first ? JNI_TRUE : JNI_FALSE),
                         static_cast<jint>(value))
               .value_or(JNI_FALSE) == JNI_TRUE;
}

void ScriptedFacebook::setNullTexts(bool nullTexts) {
    if (!JvmEnvironment::env()) return;
    JniStaticMethod m(kScripted, "setNullTexts", "(Z)V");
    ASSERT_TRUE(m);
    EXPECT_TRUE(m.callVoid(static_cast<jboolean>(nullTexts ? JNI_TRUE : JNI_FALSE)));
}

std::vector<std::string> ScriptedFacebook::takeCalls() {
    if (!JvmEnvironment::env()) return {};
    return callStrings(kScripted, "takeCalls");
}

void ScriptedFacebook::postCallback(jlong address) {
    if (!JvmEnvironment::env()) return;
    JniStaticMethod m(kScripted, "postCallback", "(J)V");
    ASSERT_TRUE(m);
    EXPECT_TRUE(m.callVoid(address));
}

void ScriptedFacebook::postIntCallback(jlong address, int value) {
    if (!JvmEnvironment::env()) return;
    JniStaticMethod m(kScripted, "postIntCallback", "(JI)V");
    ASSERT_TRUE(m);
    EXPECT_TRUE(m.callVoid(address, static_cast<jint>(value)));
}

int ScriptedFacebook::deliver() {
    if (!JvmEnvironment::env()) return 0;
    // Asks FacebookManager and not the scripted class, so it also delivers callbacks when another
    // back end is chosen, as LocalFacebookTest does.
    JniStaticMethod m("com/Pelmarsh/Facebook/FacebookManager", "deliverPendingCallbacks", "()I");
    EXPECT_TRUE(m);
    return m.callInt().value_or(0);
}

} // namespace flipnook::test

#if defined(__SANITIZE_ADDRESS__)
// The JVM relies on its own SIGSEGV handler and keeps its start-up allocations for the
// life of the process: a sanitizer build must let it (ASAN_OPTIONS still overrides).
extern "C" const char* __asan_default_options() {
    // The first setting covers the allocations the VM keeps, the other two its signal handler.
    return "detect_leaks=0:handle_segv=0:allow_user_segv_handler=1";
}
#endif
