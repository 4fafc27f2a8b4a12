// The library's entry point: the JVM loads it, and the desktop launcher's native method
// runs the engine's start hook and frame loop on the Java main thread.
#include "engine/base/Log.h"
#include "engine/platform/Jni.h"
#include "engine/platform/desktop/Desktop.h"
#include "engine/platform/desktop/DesktopOptions.h"
#include "game/BuildConfig.h"
#include "game/core/GameApp.h"
#include "game/social/Facebook.h"

#include <jni.h>

#include <memory>
#include <string>
#include <vector>

namespace {

std::unique_ptr<GameApp> gApp;

// The engine's start hook: one line in the log and the single application object, which
// the engine keeps for the life of the process.
void applicationStart() {
    engine::logPrint(engine::LogPriority::Debug, "main", "Flipnook %s (build %s) starting",
                     FLIPNOOK_CFG_VERSION, FLIPNOOK_CFG_BUILD);
    if (!gApp) gApp = std::make_unique<GameApp>();
    // The host queues its social-network answers; they are handed over here, on the
    // engine's thread, once per frame.
    Facebook::installHostCallbackPump();
}

} // namespace

extern "C" JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void*) {
    engine::Jni::setJavaVM(vm);
    return JNI_VERSION_1_6;
}

extern "C" JNIEXPORT void JNICALL JNI_OnUnload(JavaVM*, void*) {
    engine::Jni::setJavaVM(nullptr);
}

// com.Pelmarsh.flipnook.Launcher.nativeRun(String[] args): the desktop frame loop with the
// launcher's arguments; returns the process exit code once the window closes.
extern "C" JNIEXPORT jint JNICALL Java_com_Pelmarsh_flipnook_Launcher_nativeRun(JNIEnv* env, jclass,
                                                                                jobjectArray args) {
    std::vector<std::string> texts{"flipnook"};
    jsize count = args ? env->GetArrayLength(args) : 0;
    for (jsize i = 0; i < count; ++i) {
        engine::JniLocalRef<jstring> arg(env, static_cast<jstring>(env->GetObjectArrayElement(args, i)));
        if (engine::Jni::clearException(env, "reading the launcher's arguments")) break;
        texts.push_back(engine::Jni::toUtf8(env, arg.get()).value_or(""));
    }
    std::vector<char*> argv;
    for (std::string& t : texts)
        argv.push_back(t.data());
    argv.push_back(nullptr);

    return engine::runDesktop(static_cast<int>(texts.size()), argv.data(), applicationStart);
}

// com.Pelmarsh.flipnook.Launcher.nativeFlagHelp(): the desktop loop's flags for --help, one
// "flag VALUE<tab>what it does" line each.
extern "C" JNIEXPORT jstring JNICALL Java_com_Pelmarsh_flipnook_Launcher_nativeFlagHelp(JNIEnv* env, jclass) {
    return engine::Jni::newString(env, engine::desktop::flagHelp().c_str());
}
