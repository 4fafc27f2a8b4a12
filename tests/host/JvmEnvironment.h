#pragma once
// One embedded JVM per test binary (JNI_CreateJavaVM, -Xcheck:jni) with the desktop
// host's jar and the host test classes on its class path. Link `flipnook_jvmtest_main`
// (this environment plus a main) or `flipnook_jvmtest` with a main of your own.
//
//   TEST(MyScreen, ShowsRealTexts) {
//       ASSERT_TRUE(flipnook::test::JvmEnvironment::env());
//       flipnook::test::setHostLanguage("es");
//       ... StaticMethods::localizedString("PAUSE_TEXT", nullptr, nullptr) ...
//   }
//
// The social network answers through the `scripted` back end, driven by ScriptedFacebook;
// its callbacks arrive when the host's queue is delivered (Facebook::deliverHostCallbacks,
// or a Director step once Facebook::installHostCallbackPump() was called).
#include <gtest/gtest.h>
#include <jni.h>

#include <string>
#include <vector>

namespace flipnook::test {

class JvmEnvironment : public ::testing::Environment {
public:
    // The VM of this process, started on first use; also set as engine::Jni's VM, with
    // the social-network natives bound. Null (after a test failure) if it cannot start.
    static JNIEnv* env();
    // Replaces the default class path; only before the VM starts.
    static void setClassPath(std::string classPath);
    static std::string defaultClassPath();
    // An extra JVM option (e.g. "-Dflipnook.facebook=local"); only before the VM starts.
    static void addOption(std::string option);
    // Everything the JVM itself printed (e.g. -Xcheck:jni warnings) since the last call.
    static std::string takeJvmOutput();

    void SetUp() override;
};

// Lines the Java host logged ("W/StaticMethods: ...") since the last call.
std::vector<std::string> takeHostLog();
// The host's text language ("en", "es", "fr", "de", "pt", "it").
void setHostLanguage(const char* language);
// How many interstitials the game has asked for so far.
int hostInterstitialRequests();

struct ScriptedProfile {
    std::string id; // decimal user id
    std::string name, lastName, email, gender, locale;
};

struct ScriptedInvitableFriend {
    std::string token, name, imageUrl;
};

// The `scripted` back end of com.Pelmarsh.Facebook.FacebookManager.
class ScriptedFacebook {
public:
    // How the host answers an operation that takes callbacks.
    enum class Answer {
        Success, // queue the first callback (logIn/logInShadow also open the session)
        Cancel,  // queue the second callback (none for logInShadow: nothing)
        Hold,    // keep the callbacks until fire()
        Never,   // drop them
    };

    // No session, no profile, no friends, invitable friends not loaded (count -1),
    // every answer Success, nothing queued, no calls recorded.
    static void reset();
    static void setSessionActive(bool active);
    static void setProfile(const ScriptedProfile& profile);
    static void setFriends(const std::vector<std::string>& ids);
    // The list getInvitableFriendsTokens loads (the count stays -1 until it is asked for).
    static void setInvitableFriends(const std::vector<ScriptedInvitableFriend>& friends);
    // operation: "logIn", "logInShadow", "logOut", "getInvitableFriendsTokens", "inviteFriends".
    static void setAnswer(const char* operation, Answer answer);
    // Queues the held callbacks of an operation's last call: the first (success) or the
    // second. For inviteFriends, `value` goes with it. False if nothing is held.
    static bool fire(const char* operation, bool first, int value = 0);
    // Every text getter answers null (as after a logout).
    static void setNullTexts(bool nullTexts);
    // The calls the game made since the last call, e.g. "logIn 94114212 94114388",
    // "inviteFriends 4,0,7 0", "getUserName".
    static std::vector<std::string> takeCalls();
    // Queues a callback of any address, as a host would.
    static void postCallback(jlong address);
    static void postIntCallback(jlong address, int value);
    // Delivers what is queued, now, on this thread; returns how many callbacks ran.
    static int deliver();
};

} // namespace flipnook::test
