// Host bridge calls through a real JVM (no -Xcheck:jni), each beside its baseline: the
// same JNI call written directly, with the class and method looked up on every call (what
// the bridge does) and once (the fastest possible).
#include "engine/platform/Jni.h"
#include "game/core/StaticMethods.h"
#include "game/social/Facebook.h"
#include "game/social/FacebookNatives.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

// Measures what calls into Java cost, with main starting the JVM before the library runs a
// benchmark. startJvm fills the one JNIEnv pointer that the direct versions use, gives the VM to
// the engine's bridge and registers the natives. The localized-string call is timed through the
// bridge, with lookups on each pass and with lookups done once, so the differences show the price
// of the bridge and of the lookups. The session query and the callback pump are timed through the
// bridge alone.
JNIEnv* gEnv = nullptr;

bool startJvm() {
    // The options array keeps a raw pointer into this string, so it has to live until
    // JNI_CreateJavaVM returns.
    std::string classPath = std::string("-Djava.class.path=") + FLIPNOOK_HOST_JAR;
    JavaVMOption options[] = {
        {classPath.data(), nullptr},
        {const_cast<char*>("-Dflipnook.facebook=scripted"), nullptr},
        {const_cast<char*>("-XX:+UseSerialGC"), nullptr},
    };
    // The count 3 has to match the options array. JNI_FALSE makes the VM refuse to start on an
    // option it does not know, instead of ignoring it.
    JavaVMInitArgs args{JNI_VERSION_10, 3, options, JNI_FALSE};
    JavaVM* vm = nullptr;
    // Also attaches the calling thread. gEnv is valid on that thread only, which is the one main
    // runs the benchmarks from.
    if (JNI_CreateJavaVM(&vm, reinterpret_cast<void**>(&gEnv), &args) != JNI_OK) return false;
    engine::Jni::setJavaVM(vm);
    registerFacebookNatives(gEnv);
    return true;
}

constexpr const char* kTexts = "com/Pelmarsh/flipnook/StaticMethods";
// Three strings in, one string out; GetStaticMethodID finds the method only if this matches its
// declaration exactly.
constexpr const char* kTextSig = "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;";

void BM_LocalizedString_Bridge(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(StaticMethods::localizedString("PAUSE_TEXT", nullptr, nullptr));
}
BENCHMARK(BM_LocalizedString_Bridge);

// The same work by hand: lookup, key string, call, copy of the answer, releases.
void BM_LocalizedString_DirectJni(benchmark::State& state) {
    std::string copy;
    for (auto _ : state) {
        jclass cls = gEnv->FindClass(kTexts);
        jmethodID m = gEnv->GetStaticMethodID(cls, "getLocalizedString", kTextSig);
        jstring key = gEnv->NewStringUTF("PAUSE_TEXT");
        auto answer = static_cast<jstring>(gEnv->CallStaticObjectMethod(cls, m, key, nullptr, nullptr));
        const char* chars = gEnv->GetStringUTFChars(answer, nullptr);
        copy.assign(chars);
        gEnv->ReleaseStringUTFChars(answer, chars);
        // Local references would otherwise pile up, as this loop does not return to Java, where
        // they would be freed.
        gEnv->DeleteLocalRef(answer);
        gEnv->DeleteLocalRef(key);
        gEnv->DeleteLocalRef(cls);
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(BM_LocalizedString_DirectJni);

void BM_LocalizedString_DirectJniCachedLookup(benchmark::State& state) {
    jclass local = gEnv->FindClass(kTexts);
    // A global reference keeps the class loaded, and the method ID below is valid only as long as
    // the class is.
    auto cls = static_cast<jclass>(gEnv->NewGlobalRef(local));
    gEnv->DeleteLocalRef(local);
    jmethodID m = gEnv->GetStaticMethodID(cls, "getLocalizedString", kTextSig);
    std::string copy;
    for (auto _ : state) {
        jstring key = gEnv->NewStringUTF("PAUSE_TEXT");
        auto answer = static_cast<jstring>(gEnv->CallStaticObjectMethod(cls, m, key, nullptr, nullptr));
        const char* chars = gEnv->GetStringUTFChars(answer, nullptr);
        copy.assign(chars);
        gEnv->ReleaseStringUTFChars(answer, chars);
        gEnv->DeleteLocalRef(answer);
        gEnv->DeleteLocalRef(key);
        benchmark::DoNotOptimize(copy.data());
    }
    gEnv->DeleteGlobalRef(cls);
}
BENCHMARK(BM_LocalizedString_DirectJniCachedLookup);

void BM_IsSessionActive_Bridge(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(Facebook::isSessionActive());
}
BENCHMARK(BM_IsSessionActive_Bridge);

// The per-frame cost of the host's callback hand-over when nothing is queued.
void BM_CallbackPump_EmptyFrame(benchmark::State& state) {
    Facebook::deliverHostCallbacks(); // the one-time lookup
    for (auto _ : state)
        Facebook::deliverHostCallbacks();
}
BENCHMARK(BM_CallbackPump_EmptyFrame);

} // namespace

int main(int argc, char** argv) {
    if (!startJvm()) {
        std::fprintf(stderr, "host_bench: the JVM did not start\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
