#pragma once
// The functions the Java host calls back through, with their JNI names (defined in the
// JNI bridge, game/host/jni/). Only callbacks that this library handed to the host are
// ever called; any other address is logged and ignored.
#include <jni.h>

extern "C" {
JNIEXPORT void JNICALL Java_com_Pelmarsh_Facebook_FacebookManager_nativeFacebookCallback(JNIEnv* env,
                                                                                         jobject host,
                                                                                         jlong address);
JNIEXPORT void JNICALL Java_com_Pelmarsh_Facebook_FacebookManager_nativeFacebookIntCallback(JNIEnv* env,
                                                                                            jobject host,
                                                                                            jlong address,
                                                                                            jint value);
}

// Binds both to the host class's native methods explicitly, for a process that embeds
// the JVM (where the JVM cannot find them by name). False if the class is missing.
bool registerFacebookNatives(JNIEnv* env);
