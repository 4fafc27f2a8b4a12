// The social-network bridge against the scripted host back end in an embedded JVM.
#include "game/social/Facebook.h"
#include "engine/app/Director.h"
#include "engine/base/Log.h"
#include "engine/platform/Files.h"
#include "game/BuildConfig.h"
#include "game/core/BuildSettings.h"
#include "tests/host/JvmEnvironment.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using flipnook::test::JvmEnvironment;
using flipnook::test::ScriptedFacebook;
using Answer = flipnook::test::ScriptedFacebook::Answer;

namespace {

// The callbacks are plain function pointers with no context argument, so they can report only
// through globals. SetUp() clears these before each test.
int gSuccess = 0;
int gCancel = 0;
// Raised only by the two functions that are never passed to the bridge, so any value but 0 means
// an unknown address was called.
int gStray = 0;
std::vector<int> gValues;
std::string gNameSeenInCallback;

void onSuccess() {
    ++gSuccess;
}
void onCancel() {
    ++gCancel;
}
void onValue(int v) {
    gValues.push_back(v);
}
void neverHandedOut() {
    ++gStray;
}
void neverHandedOutInt(int) {
    ++gStray;
}
// Reads the profile straight away, as the login flow does.
void onLoginReadProfile() {
    gNameSeenInCallback = Facebook::getUserName();
}

// Gives the address as the signed 64-bit number that crosses to the host and appears in its call
// log and in the log lines. The overloads keep the two callback types apart.
long long addressOf(Facebook::Callback f) {
    return static_cast<long long>(reinterpret_cast<std::intptr_t>(f));
}
long long addressOf(Facebook::IntCallback f) {
    return static_cast<long long>(reinterpret_cast<std::intptr_t>(f));
}

struct TempDir {
    std::string path;
    TempDir() {
        // mkdtemp() replaces the X's in place, so the pattern must be a writable array. The slash
        // added below lets file names be appended directly.
        char pattern[] = "/tmp/flipnook-host-XXXXXX";
        path = std::string(mkdtemp(pattern)) + "/";
    }
    ~TempDir() { std::filesystem::remove_all(path); }
};

// Each test starts with a reset script and cleared counters, and collects the log lines tagged
// "Facebook" in lines_. Answers from the host reach the callbacks when a test calls deliver(), or
// steps the Director once the pump is installed.
class FacebookBridge : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here makes the test framework skip the test body, so no test runs
        // without a JVM.
        ASSERT_TRUE(JvmEnvironment::env());
        ScriptedFacebook::reset();
        gSuccess = gCancel = gStray = 0;
        gValues.clear();
        gNameSeenInCallback.clear();
        previousSink_ =
            engine::setLogSink([this](engine::LogPriority p, std::string_view tag, std::string_view message) {
                if (tag == "Facebook") lines_.push_back(std::string(message));
            });
    }
    // The sink installed in SetUp() captures this fixture, so it has to be replaced before the
    // fixture is destroyed.
    void TearDown() override { engine::setLogSink(previousSink_); }

    std::vector<std::string> lines_;
    engine::LogSink previousSink_;
};

bool contains(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

} // namespace

// Must see the text operations' first use, so it comes first in this file.
TEST_F(FacebookBridge, ATextStartsEmptyAndKeepsTheLastRealAnswer) {
    // A null text from the host means no answer. With no earlier answer to fall back on, the
    // getter returns an empty string, not a null pointer.
    ScriptedFacebook::setNullTexts(true);
    EXPECT_STREQ(Facebook::getUserGender(), "");
    ScriptedFacebook::setNullTexts(false);
    ScriptedFacebook::setProfile({"1", "Alba", "", "", "female", ""});
    EXPECT_STREQ(Facebook::getUserGender(), "female");
    // Null leaves the last answer in place, while the empty text set further down replaces it. The
    // two cases must not be merged.
    ScriptedFacebook::setNullTexts(true); // as after a logout
    EXPECT_STREQ(Facebook::getUserGender(), "female");
    ScriptedFacebook::setNullTexts(false);
    ScriptedFacebook::setProfile({"1", "Alba", "", "", "", ""});
    EXPECT_STREQ(Facebook::getUserGender(), "") << "an empty answer is a real answer";
}

TEST_F(FacebookBridge, EveryTextOperationHasItsOwnResult) {
    ScriptedFacebook::setProfile({"1234567890123", "Zoë", "Müller", "zoe@example.org", "female", "de_DE"});
    ScriptedFacebook::setFriends({"111", "222", "333"});
    ScriptedFacebook::setInvitableFriends(
        {{"tok0", "Ana", "https://pics.example/0"}, {"tok1", "Ben", "https://pics.example/1"}});
    // The getters for invitable friends read the loaded list, so the load has to be requested and
    // delivered before the table runs.
    Facebook::getInvitableFriendsTokens(onSuccess);
    ScriptedFacebook::deliver();

    struct Case {
        // Getters that need an index are wrapped in lambdas without captures, which convert to
        // this plain function pointer type.
        const char* (*get)();
        const char* want;
    } cases[] = {
        {&Facebook::getUserIDString, "1234567890123"},
        {&Facebook::getUserName, "Zoë"},
        {&Facebook::getUserLastName, "Müller"},
        {&Facebook::getUserEmail, "zoe@example.org"},
        {&Facebook::getUserGender, "female"},
        {&Facebook::getUserLocale, "de_DE"},
        {[] { return Facebook::getFriendIdAt(1); }, "222"},
        {[] { return Facebook::getInvitableFriendTokenImageURLAt(1); }, "https://pics.example/1"},
        {[] { return Facebook::getInvitableFriendToken(0); }, "tok0"},
        {[] { return Facebook::getInvitableFriendTokenNameAt(1); }, "Ben"},
    };
    // All the pointers are collected before any is compared. If two operations shared a buffer,
    // the later call would overwrite the earlier text and the comparison would show it.
    std::vector<const char*> results;
    for (const Case& c : cases)
        results.push_back(c.get());
    for (std::size_t i = 0; i < results.size(); ++i)
        EXPECT_STREQ(results[i], cases[i].want) << i;
}

TEST_F(FacebookBridge, NumbersAndTheSessionComeFromTheHost) {
    EXPECT_FALSE(Facebook::isSessionActive());
    ScriptedFacebook::setSessionActive(true);
    EXPECT_TRUE(Facebook::isSessionActive());

    // This id does not fit in 32 bits, and the next one is the largest signed 64-bit value, so any
    // narrowing on the way would change the number.
    ScriptedFacebook::setProfile({"1234567890123", "A", "", "", "", ""});
    EXPECT_EQ(Facebook::getUserID(), 1234567890123LL);
    ScriptedFacebook::setProfile({"9223372036854775807", "A", "", "", "", ""});
    EXPECT_EQ(Facebook::getUserID(), 9223372036854775807LL);

    ScriptedFacebook::setFriends({"1", "2", "3"});
    EXPECT_EQ(Facebook::getFriendsCount(), 3);

    ScriptedFacebook::setInvitableFriends({{"t", "n", "u"}});
    // Setting the list in the script is not a load: the count stays at -1 until the request has
    // been answered and delivered.
    EXPECT_EQ(Facebook::getInvitableFriendsTokenCount(), -1) << "not loaded yet";
    Facebook::getInvitableFriendsTokens(onSuccess);
    EXPECT_EQ(ScriptedFacebook::deliver(), 1);
    EXPECT_EQ(gSuccess, 1);
    EXPECT_EQ(Facebook::getInvitableFriendsTokenCount(), 1);
}

TEST_F(FacebookBridge, LogInHandsOverTheWholeAddressesAndAnswersLater) {
    ScriptedFacebook::setProfile({"42", "Alba", "", "", "", ""});
    // The callback reads the user name itself, so this also shows that the profile is readable by
    // the time the success callback runs.
    Facebook::logIn(onLoginReadProfile, onCancel);
    auto calls = ScriptedFacebook::takeCalls();
    EXPECT_TRUE(contains(calls, "logIn " + std::to_string(addressOf(onLoginReadProfile)) + " " +
                                    std::to_string(addressOf(onCancel))));
    EXPECT_TRUE(gNameSeenInCallback.empty()) << "never called inside the host call";
    EXPECT_EQ(ScriptedFacebook::deliver(), 1);
    EXPECT_EQ(gNameSeenInCallback, "Alba");
    EXPECT_TRUE(Facebook::isSessionActive());
    EXPECT_EQ(gCancel, 0);
}

TEST_F(FacebookBridge, TheScriptDecidesHowEachOperationAnswers) {
    ScriptedFacebook::setAnswer("logIn", Answer::Cancel);
    Facebook::logIn(onSuccess, onCancel);
    ScriptedFacebook::deliver();
    EXPECT_EQ(gCancel, 1);
    EXPECT_EQ(gSuccess, 0);
    EXPECT_FALSE(Facebook::isSessionActive());

    // With Hold nothing is queued, so deliver() returns 0 until fire() releases the answer. The
    // release uses the held answer up, and a second fire() finds none.
    ScriptedFacebook::setAnswer("logIn", Answer::Hold);
    Facebook::logIn(onSuccess, onCancel);
    EXPECT_EQ(ScriptedFacebook::deliver(), 0);
    EXPECT_TRUE(ScriptedFacebook::fire("logIn", true));
    EXPECT_EQ(ScriptedFacebook::deliver(), 1);
    EXPECT_EQ(gSuccess, 1);
    EXPECT_FALSE(ScriptedFacebook::fire("logIn", true)) << "fired once";

    Facebook::logOut(onSuccess, onCancel);
    ScriptedFacebook::deliver();
    EXPECT_EQ(gSuccess, 2);
    EXPECT_FALSE(Facebook::isSessionActive());

    ScriptedFacebook::setSessionActive(true);
    // Without callbacks the session still ends, but nothing is queued for delivery.
    Facebook::logOut();
    EXPECT_FALSE(Facebook::isSessionActive());
    EXPECT_EQ(ScriptedFacebook::deliver(), 0);

    Facebook::logInShadow(onSuccess);
    ScriptedFacebook::deliver();
    EXPECT_EQ(gSuccess, 3);
    // The log has not been taken earlier in this test, so it still holds both calls. The entry for
    // the form without callbacks is the bare name, with no addresses.
    auto calls = ScriptedFacebook::takeCalls();
    EXPECT_TRUE(contains(calls, "logOut"));
    EXPECT_TRUE(contains(calls, "logInShadow " + std::to_string(addressOf(onSuccess))));
}

// A 64-bit address whose low 32 bits have their top bit set: the low word alone
// (sign-extended, as a 32-bit build would hand it over) names an unmapped page.
TEST_F(FacebookBridge, ACallbackAboveFourGigabytesWithBit31SetIsCalled) {
#if defined(__x86_64__) || defined(__aarch64__)
    const long page = sysconf(_SC_PAGESIZE);
    void* code = MAP_FAILED;
    // Each candidate lies above 4 GB and has bit 31 set; 0x600080000000, for example, has the low
    // word 0x80000000. Several are tried because a page may already be in use.
    for (std::uintptr_t base : {0x600080000000ull, 0x5f0080000000ull, 0x6100c0000000ull}) {
        code = mmap(reinterpret_cast<void*>(base), page, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
        // MAP_FIXED_NOREPLACE fails instead of replacing an existing mapping, but a kernel that
        // does not know the flag takes the address as a hint. A page placed elsewhere is therefore
        // given back and the next base tried.
        if (code != MAP_FAILED && code == reinterpret_cast<void*>(base)) break;
        if (code != MAP_FAILED) munmap(code, page);
        code = MAP_FAILED;
    }
    ASSERT_NE(code, MAP_FAILED) << "no free page at the chosen addresses";
    // A trampoline to onSuccess.
    auto target = reinterpret_cast<std::uint64_t>(&onSuccess);
    auto* bytes = static_cast<unsigned char*>(code);
#if defined(__x86_64__)
    // The target address fills the eight zero bytes, which start at offset 2.
    const unsigned char jump[] = {0x48, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xE0}; // movabs rax; jmp rax
    std::memcpy(bytes, jump, sizeof jump);
    std::memcpy(bytes + 2, &target, 8);
#else
    // The two instructions take 8 bytes and the load reads from 8 bytes ahead, so the target
    // address goes directly behind them.
    const std::uint32_t jump[] = {0x58000050u, 0xD61F0200u}; // ldr x16, #8; br x16
    std::memcpy(bytes, jump, sizeof jump);
    std::memcpy(bytes + 8, &target, 8);
#endif
    // The page is writable while the code is copied in and becomes executable only afterwards, so
    // the copying must be finished here.
    ASSERT_EQ(mprotect(code, page, PROT_READ | PROT_EXEC), 0);
    // Processors with separate instruction caches could otherwise run stale bytes. Sixteen bytes
    // cover the longer of the two forms.
    __builtin___clear_cache(reinterpret_cast<char*>(bytes), reinterpret_cast<char*>(bytes) + 16);
    auto trampoline = reinterpret_cast<Facebook::Callback>(code);
    long long address = addressOf(trampoline);
    // Confirms the premise of the test: without bit 31 set and a part above 32 bits, cutting the
    // address would not produce the sign-extended case.
    ASSERT_NE(address & 0x80000000LL, 0);
    ASSERT_GT(address, 0xFFFFFFFFLL);

    Facebook::logInShadow(trampoline);
    EXPECT_TRUE(contains(ScriptedFacebook::takeCalls(), "logInShadow " + std::to_string(address)));
    ScriptedFacebook::deliver();
    EXPECT_EQ(gSuccess, 1);
    EXPECT_TRUE(contains(lines_, "CallBack Address: " + std::to_string(address)));

    // The low word alone, as the 32-bit form would call it, is refused.
    ScriptedFacebook::postCallback(static_cast<jlong>(static_cast<std::int32_t>(address & 0xFFFFFFFF)));
    ScriptedFacebook::deliver();
    // For a page at 0x600080000000 the posted value is 0xFFFFFFFF80000000, that is -2147483648.
    // The count stays at 1 because the bridge does not know that address.
    EXPECT_EQ(gSuccess, 1);
    munmap(code, page);
#else
    GTEST_SKIP() << "needs a trampoline for this processor";
#endif
}

TEST_F(FacebookBridge, AddressZeroWritesTheLogLinesAndCallsNothing) {
    ScriptedFacebook::postIntCallback(0, 5);
    ScriptedFacebook::postCallback(0);
    EXPECT_EQ(ScriptedFacebook::deliver(), 2);
    // The form with a value logs a second line, the plain form does not. Neither adds a line about
    // an ignored address, so zero counts as "no callback" and not as an unknown one.
    EXPECT_EQ(lines_, (std::vector<std::string>{"CallBack Address: 0", "Value: 5", "CallBack Address: 0"}));
    EXPECT_TRUE(gValues.empty());
}

TEST_F(FacebookBridge, AnAddressNeverHandedOutIsRefused) {
    // Makes the bridge hand out onSuccess, onCancel and onValue first, so that the rows below can
    // tell a known address from an unknown one. The results of these genuine answers are then
    // cleared.
    Facebook::logIn(onSuccess, onCancel);
    Facebook::inviteFriends("", onValue);
    ScriptedFacebook::takeCalls();
    ScriptedFacebook::deliver();
    gSuccess = 0;
    gValues.clear();
    lines_.clear();

    // An address is accepted only as a whole and only for its own kind of callback. The row with
    // bit 40 flipped keeps the low 32 bits of onSuccess, so a comparison of the low words alone
    // would wrongly let it through.
    struct Case {
        long long address;
        bool withValue;
    } cases[] = {
        {addressOf(neverHandedOut), false},
        {addressOf(neverHandedOutInt), true},
        {addressOf(onValue), false},  // handed out, but it takes an int
        {addressOf(onSuccess), true}, // handed out, but it takes none
        {addressOf(onSuccess) ^ (1LL << 40), false},
        {static_cast<long long>(0x8000000000000001ULL), false},
        {-1, true},
    };
    for (const Case& c : cases) {
        lines_.clear();
        if (c.withValue)
            ScriptedFacebook::postIntCallback(c.address, 7);
        else
            ScriptedFacebook::postCallback(c.address);
        ScriptedFacebook::deliver();
        // Fatal, because the lines below read the first and last elements, which an empty vector
        // does not have.
        ASSERT_FALSE(lines_.empty());
        EXPECT_EQ(lines_[0], "CallBack Address: " + std::to_string(c.address));
        EXPECT_NE(lines_.back().find("ignored callback address " + std::to_string(c.address)),
                  std::string::npos)
            << lines_.back();
    }
    EXPECT_EQ(gStray, 0);
    EXPECT_EQ(gSuccess, 0);
    EXPECT_TRUE(gValues.empty());
}

TEST_F(FacebookBridge, InvitationsSendTheChosenRowsAndAnswerWithTheIntCallback) {
    std::vector<flipnook::test::ScriptedInvitableFriend> friends;
    for (int i = 0; i < 8; ++i)
        friends.push_back({"t" + std::to_string(i), "n", "u"});
    ScriptedFacebook::setInvitableFriends(friends);
    Facebook::getInvitableFriendsTokens(onSuccess);
    ScriptedFacebook::deliver();

    // The list holds row numbers, passed on in the order given. Three rows are chosen, so the
    // callback receives 3.
    Facebook::inviteFriends("4,0,7", onValue);
    EXPECT_TRUE(
        contains(ScriptedFacebook::takeCalls(), "inviteFriends 4,0,7 " + std::to_string(addressOf(onValue))));
    ScriptedFacebook::deliver();
    EXPECT_EQ(gValues, std::vector<int>{3});

    lines_.clear();
    Facebook::inviteFriends("1", nullptr); // as the game does: no callback
    EXPECT_TRUE(contains(ScriptedFacebook::takeCalls(), "inviteFriends 1 0"));
    ScriptedFacebook::deliver();
    EXPECT_EQ(lines_, (std::vector<std::string>{"CallBack Address: 0", "Value: 1"}));
    // Still the single value from the first invitation: the null callback crossed as address 0,
    // which is logged but not called.
    EXPECT_EQ(gValues, std::vector<int>{3});
}

TEST_F(FacebookBridge, PictureAddressOverloadsKeepSeparateBuffers) {
    TempDir dir;
    // The path must be set before the reload, so that settings are read from the empty directory
    // and the built-in picture address applies.
    engine::Files::instance().setWritablePath(dir.path);
    BuildSettings::reload();
    const std::string base = FLIPNOOK_CFG_PICTURE_URL;
    const char* numeric = Facebook::getUserImageURL(1234567890123LL);
    EXPECT_EQ(std::string(numeric), base + "1234567890123/picture?width=100&height=100");
    const char* text = Facebook::getUserImageURL("555");
    EXPECT_EQ(std::string(text), base + "555/picture?width=100&height=100");
    EXPECT_EQ(std::string(numeric), base + "1234567890123/picture?width=100&height=100")
        << "the text overload leaves the numeric buffer alone";
    const char* again = Facebook::getUserImageURL(-7LL);
    // The same buffer is used for every numeric call, so a pointer kept from an earlier call now
    // shows the new text. A caller that needs the old address must copy it first.
    EXPECT_EQ(again, numeric);
    EXPECT_EQ(std::string(numeric), base + "-7/picture?width=100&height=100");
    EXPECT_EQ(std::string(text), base + "555/picture?width=100&height=100");

    // Longer than the buffer: cut, never written past.
    std::string longId(400, '9');
    std::string cut = Facebook::getUserImageURL(longId.c_str());
    // The base and 400 digits are cut to 255 characters, which also removes the size part at the
    // end.
    EXPECT_EQ(cut.size(), 255u);
    EXPECT_EQ(cut, (base + longId).substr(0, 255));

    // The address is a setting a desktop user can change.
    std::ofstream(dir.path + "config.ini") << "picture_url=https://pictures.test/\n";
    // The temporary stream closes at the end of its own statement, so the file is complete when
    // the settings are read again.
    BuildSettings::reload();
    EXPECT_STREQ(Facebook::getUserImageURL(8LL), "https://pictures.test/8/picture?width=100&height=100");
    BuildSettings::reload();
}

TEST_F(FacebookBridge, TheDirectorsFrameDeliversTheHostsCallbacks) {
    engine::Director::reset();
    Facebook::installHostCallbackPump();
    Facebook::logIn(onSuccess, onCancel);
    EXPECT_EQ(gSuccess, 0);
    // deliver() is not called in this test: the pump runs the waiting callback from within the
    // frame step.
    engine::Director::instance()->step(1.0f / 60);
    EXPECT_EQ(gSuccess, 1);
    engine::Director::instance()->pause(); // the host's answers still arrive while paused
    Facebook::logOut(onSuccess, onCancel);
    engine::Director::instance()->step(1.0f / 60);
    EXPECT_EQ(gSuccess, 2);
    engine::Director::reset();
}

TEST_F(FacebookBridge, TenThousandCallsInARowKeepTheLocalReferenceTableSmall) {
    ScriptedFacebook::setProfile({"1", "Alba", "B", "c@d", "f", "es_ES"});
    ScriptedFacebook::setFriends({"1", "2"});
    ScriptedFacebook::setAnswer("inviteFriends", Answer::Never);
    JNIEnv* env = JvmEnvironment::env();
    // Discards earlier JVM output, so that whatever is found at the end comes from the loop.
    JvmEnvironment::takeJvmOutput();
    // The frame reserves room for 16 references. A bridge call that kept even one per round would
    // pile up 10000 and make the JVM report it.
    ASSERT_EQ(env->PushLocalFrame(16), JNI_OK);
    for (int i = 0; i < 10000; ++i) {
        Facebook::getUserName();
        // Only indexes 0 and 1 exist; every third round asks for 2, so the path past the end of
        // the list is covered as well.
        Facebook::getFriendIdAt(i % 3);
        Facebook::isSessionActive();
        Facebook::getUserID();
        Facebook::inviteFriends("0,1", nullptr);
        // Empties the host's call log now and then, so it does not grow through all the rounds.
        if (i % 1000 == 0) ScriptedFacebook::takeCalls();
    }
    env->PopLocalFrame(nullptr);
    ScriptedFacebook::takeCalls();
    std::string out = JvmEnvironment::takeJvmOutput();
    EXPECT_EQ(out.find("exceeds capacity"), std::string::npos) << out;
    EXPECT_EQ(out.find("WARNING"), std::string::npos) << out;
}
