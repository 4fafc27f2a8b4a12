// The embedded VM is never shut down: its threads go on printing while exit() destroys
// this program's statics. Here a thread of the VM earns a -Xcheck:jni warning on every
// round, all the way through exit; a handler that runs after every static destructor of
// the program waits for one more warning and reads it. Output storage used after it was
// freed aborts the process (or fails the sanitizer build) instead.
#include "tests/host/JvmEnvironment.h"

#include "engine/platform/Jni.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

using flipnook::test::JvmEnvironment;

namespace {

std::atomic<bool> g_warning{false};

constexpr const char* kWarning = "WARNING in native method";

// Until the process ends: a daemon thread, so the VM does not wait for it. Each round
// calls a method and then, without the exception check the checked VM asks for, another
// JNI function: the VM prints a warning through the output hook.
void warnForever(JavaVM* vm) {
    JNIEnv* env = nullptr;
    if (vm->AttachCurrentThreadAsDaemon(reinterpret_cast<void**>(&env), nullptr) != JNI_OK) return;
    jclass system = env->FindClass("java/lang/System");
    jmethodID nanoTime = system ? env->GetStaticMethodID(system, "nanoTime", "()J") : nullptr;
    if (!nanoTime) return;
    g_warning = true;
    for (;;) {
        env->CallStaticLongMethod(system, nanoTime);
        env->GetStaticMethodID(system, "nanoTime", "()J");
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Registered before any static of the program is made, so it runs after all of them
// are destroyed.
void afterStatics() {
    if (!g_warning) return; // the test itself failed and said why
    JvmEnvironment::takeJvmOutput();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        if (JvmEnvironment::takeJvmOutput().find(kWarning) != std::string::npos) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::fputs("the VM printed nothing after the program's statics were destroyed\n", stderr);
    std::_Exit(3);
}

__attribute__((constructor(101))) void registerAfterStatics() {
    std::atexit(afterStatics);
}

} // namespace

TEST(JvmExit, OutputPrintedWhileTheProcessExitsIsKept) {
    ASSERT_TRUE(JvmEnvironment::env());
    std::thread(warnForever, engine::Jni::getJavaVM()).detach();
    // A first warning through the hook; the process then exits with the thread still
    // earning more.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::string seen;
    while (seen.find(kWarning) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        seen += JvmEnvironment::takeJvmOutput();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_NE(seen.find(kWarning), std::string::npos) << "the VM printed no warning";
    ASSERT_TRUE(g_warning);
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
