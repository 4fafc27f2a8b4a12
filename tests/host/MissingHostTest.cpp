// The bridges against a host that is out of step with the game: a StaticMethods class
// without some methods, odd answers, and no social-network class at all.
#include "engine/base/Log.h"
#include "game/core/StaticMethods.h"
#include "game/social/Facebook.h"
#include "tests/host/JvmEnvironment.h"

#include <string>
#include <vector>

using flipnook::test::JvmEnvironment;

namespace {

// One counter serves both callbacks, since the test that uses them expects neither to run.
int gCalled = 0;
void onAnything() {
    ++gCalled;
}
void onValue(int) {
    ++gCalled;
}

// Collects the engine's log lines while a test runs against the partial host, and checks
// afterwards that no Java exception is left pending on the thread the tests share.
class PartialHost : public ::testing::Test {
protected:
    void SetUp() override {
        env_ = JvmEnvironment::env();
        ASSERT_TRUE(env_);
        // Drops what the VM printed earlier, so that a test judges only its own output.
        JvmEnvironment::takeJvmOutput();
        previous_ =
            engine::setLogSink([this](engine::LogPriority, std::string_view tag, std::string_view message) {
                lines_.push_back(std::string(tag) + ": " + std::string(message));
            });
    }
    void TearDown() override {
        // The sink holds a pointer to this fixture, so it must be replaced before the fixture is
        // destroyed.
        engine::setLogSink(previous_);
        EXPECT_FALSE(env_->ExceptionCheck());
    }

    JNIEnv* env_ = nullptr;
    std::vector<std::string> lines_;
    engine::LogSink previous_;
};

} // namespace

TEST_F(PartialHost, AMissingMethodLeavesItsTextEmpty) {
    EXPECT_STREQ(StaticMethods::appBuild(), "");
    // Asked again on purpose: a call after the first failed lookup must give the same answer.
    EXPECT_STREQ(StaticMethods::appBuild(), "");
    EXPECT_STREQ(StaticMethods::appVersion(), "partial-version");
    StaticMethods::showAdInterstitial(); // no such method: nothing happens
}

TEST_F(PartialHost, TheKeyAndTwoNullStringsReachTheHost) {
    // This host joins the key and its two arguments with bars and prints a null as "null", so the
    // text shows what arrived.
    EXPECT_STREQ(StaticMethods::localizedString("PAUSE_TEXT", nullptr, nullptr), "PAUSE_TEXT|null|null");
    EXPECT_STREQ(StaticMethods::localizedString("PAUSE_TEXT", "b", nullptr), "PAUSE_TEXT|b|null");
}

TEST_F(PartialHost, ANullOrFailedAnswerKeepsThePreviousText) {
    EXPECT_STREQ(StaticMethods::encodeString("x"), "") << "null from the start: empty";
    const char* text = StaticMethods::localizedString("MUSIC_TEXT", nullptr, nullptr);
    ASSERT_STREQ(text, "MUSIC_TEXT|null|null");
    EXPECT_STREQ(StaticMethods::localizedString("NULL_ANSWER", nullptr, nullptr), "MUSIC_TEXT|null|null");
    // Cleared so that the count below covers the throwing call alone: one exception, one log line.
    lines_.clear();
    // The text from MUSIC_TEXT has now outlasted both a null answer and an exception.
    EXPECT_STREQ(StaticMethods::localizedString("THROWS", nullptr, nullptr), "MUSIC_TEXT|null|null");
    EXPECT_FALSE(env_->ExceptionCheck());
    ASSERT_EQ(lines_.size(), 1u);
    EXPECT_NE(lines_[0].find("texts are broken"), std::string::npos) << lines_[0];
}

TEST_F(PartialHost, WithoutTheSocialNetworkClassEverythingIsEmptyOrZero) {
    EXPECT_FALSE(Facebook::isSessionActive());
    EXPECT_EQ(Facebook::getUserID(), 0);
    EXPECT_EQ(Facebook::getFriendsCount(), 0);
    EXPECT_EQ(Facebook::getInvitableFriendsTokenCount(), 0);
    // The six text getters share one signature, so a table of function pointers lets a single loop
    // check them.
    const char* (*texts[])() = {
        &Facebook::getUserIDString, &Facebook::getUserName,   &Facebook::getUserLastName,
        &Facebook::getUserEmail,    &Facebook::getUserGender, &Facebook::getUserLocale,
    };
    for (auto get : texts)
        EXPECT_STREQ(get(), "");
    EXPECT_STREQ(Facebook::getFriendIdAt(0), "");
    EXPECT_STREQ(Facebook::getInvitableFriendToken(0), "");
    EXPECT_STREQ(Facebook::getInvitableFriendTokenNameAt(0), "");
    EXPECT_STREQ(Facebook::getInvitableFriendTokenImageURLAt(0), "");

    Facebook::logIn(onAnything, onAnything);
    Facebook::logInShadow(onAnything);
    Facebook::logOut();
    Facebook::logOut(onAnything, onAnything);
    Facebook::getInvitableFriendsTokens(onAnything);
    Facebook::inviteFriends("0", onValue);
    // A callback queued by mistake would run here and raise gCalled before it is checked.
    Facebook::deliverHostCallbacks();
    EXPECT_EQ(gCalled, 0);
    // The picture addresses need no host.
    EXPECT_NE(std::string(Facebook::getUserImageURL(5LL)).find("5/picture?width=100&height=100"),
              std::string::npos);
}

TEST_F(PartialHost, ManyCallsToAMissingHostLeaveNoReferencesOrExceptions) {
    // Reserves room for 16 local references. With 10000 rounds, even one reference left behind per
    // round would soon pass that, and the checked VM would print the "exceeds capacity" message
    // searched for below.
    ASSERT_EQ(env_->PushLocalFrame(16), JNI_OK);
    for (int i = 0; i < 10000; ++i) {
        StaticMethods::appBuild();
        StaticMethods::localizedString("THROWS", nullptr, nullptr);
        Facebook::getUserName();
        Facebook::isSessionActive();
    }
    // Popping the frame releases any reference left in it, so a failure here does not spill into
    // later tests.
    env_->PopLocalFrame(nullptr);
    std::string out = JvmEnvironment::takeJvmOutput();
    EXPECT_EQ(out.find("exceeds capacity"), std::string::npos) << out;
    EXPECT_EQ(out.find("WARNING"), std::string::npos) << out;
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Has to precede RUN_ALL_TESTS, where the environment's SetUp starts the VM with whatever
    // class path is set by then.
    JvmEnvironment::setClassPath(FLIPNOOK_HOST_PARTIAL_JAR);
    ::testing::AddGlobalTestEnvironment(new JvmEnvironment);
    return RUN_ALL_TESTS();
}
