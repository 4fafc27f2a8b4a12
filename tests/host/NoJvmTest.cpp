// The bridges in a process without any JVM (headless game tests run like this): every
// call answers its empty or zero result and nothing crashes.
#include "engine/platform/Jni.h"
#include "game/core/StaticMethods.h"
#include "game/social/Facebook.h"

#include <gtest/gtest.h>

namespace {
int gCalled = 0;
void onAnything() {
    ++gCalled;
}
} // namespace

TEST(NoJvm, TheBridgesAnswerEmptyAndZero) {
    ASSERT_EQ(engine::Jni::getJavaVM(), nullptr);
    EXPECT_EQ(engine::Jni::getEnv(), nullptr);
    EXPECT_FALSE(
        engine::JniStaticMethod("com/Pelmarsh/flipnook/StaticMethods", "appVersion", "()Ljava/lang/String;"));
    EXPECT_STREQ(StaticMethods::localizedString("PAUSE_TEXT", nullptr, nullptr), "");
    EXPECT_STREQ(StaticMethods::appVersion(), "");
    EXPECT_STREQ(StaticMethods::encodeString("a b"), "");
    StaticMethods::showAdInterstitial();
    EXPECT_FALSE(Facebook::isSessionActive());
    EXPECT_EQ(Facebook::getUserID(), 0);
    EXPECT_EQ(Facebook::getInvitableFriendsTokenCount(), 0);
    EXPECT_STREQ(Facebook::getUserName(), "");
    Facebook::logIn(onAnything, onAnything);
    Facebook::deliverHostCallbacks();
    EXPECT_EQ(gCalled, 0);
}
