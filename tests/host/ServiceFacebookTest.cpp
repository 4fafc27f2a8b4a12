// The desktop host's `service` social-network back end against the real stand-in of
// flipnook-service (a child process on loopback): login, friends who play, invitable
// friends with their pictures, invitations, and a stand-in that is away or refuses.
#include "engine/platform/Jni.h"
#include "game/social/Facebook.h"
#include "services/tests/ServiceKit.h"
#include "tests/host/JvmEnvironment.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

using engine::Jni;
using engine::JniLocalRef;
using engine::JniStaticMethod;
using flipnook::test::JvmEnvironment;
using flipnook::test::ScriptedFacebook;
namespace fs = std::filesystem;

namespace {

int gSuccess = 0, gCancel = 0, gValue = -1;
void onSuccess() { ++gSuccess; }
void onCancel() { ++gCancel; }
void onValue(int v) { gValue = v; }

class ServiceBackend : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(JvmEnvironment::env());
        setProperty("flipnook.writableDir", home.path().c_str());
        gSuccess = gCancel = 0;
        gValue = -1;
        Facebook::logOut();
        ScriptedFacebook::deliver();
        ASSERT_TRUE(service.started()) << service.log();
        writeConfig(service.port(), servicetest::kSecret);
        std::ofstream(home.path() + "facebook-profile.properties") << "id=42\nname=Kid\nlastName=Lind\nemail=kid@example.org\n";
    }

    void writeConfig(int port, const std::string& secret) {
        std::ofstream(home.path() + "config.ini")
            << "ranking_url=http://127.0.0.1:" << port << "/api/\nranking_secret=" << secret
            << "\npicture_url=http://127.0.0.1:" << port << "/social/\n";
    }

    static void setProperty(const char* key, const char* value) {
        JniStaticMethod m("java/lang/System", "setProperty", "(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;");
        ASSERT_TRUE(m);
        JNIEnv* env = m.env();
        JniLocalRef<jstring> k(env, Jni::newString(env, key)), v(env, Jni::newString(env, value));
        m.callString(k.get(), v.get());
    }

    // Delivers the host's callbacks until `done` holds; the answers come over the network.
    template <class F> bool waitFor(F done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            ScriptedFacebook::deliver();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    bool logIn() {
        const int before = gSuccess + gCancel;
        Facebook::logIn(onSuccess, onCancel);
        return waitFor([&] { return gSuccess + gCancel > before; });
    }

    servicetest::TempDir home;
    servicetest::TestStorage storage{"sqlite"};
    servicetest::ServiceProcess service{storage.serviceFlags()};
};

TEST_F(ServiceBackend, LogsInWithTheProfileAndGetsTheFriendsWhoPlay) {
    ASSERT_TRUE(logIn());
    ASSERT_EQ(1, gSuccess);
    EXPECT_TRUE(Facebook::isSessionActive());
    EXPECT_EQ(42, Facebook::getUserID());
    EXPECT_STREQ("Kid", Facebook::getUserName());
    EXPECT_EQ(0, Facebook::getFriendsCount());
    auto stored = storage.get().profile(42);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ("Lind", stored->lastName);
    EXPECT_TRUE(stored->joined);

    // A family member who plays becomes a friend: the next login brings them.
    storage.get().putProfile({900, "Dad", "", "", "", "", false}, true);
    ASSERT_TRUE(storage.get().befriend(42, 900));
    Facebook::logOut();
    ASSERT_TRUE(logIn());
    ASSERT_EQ(1, Facebook::getFriendsCount());
    EXPECT_STREQ("900", Facebook::getFriendIdAt(0));

    // The silent login at the next start goes through the stand-in as well.
    const int before = gSuccess;
    Facebook::logInShadow(onSuccess);
    EXPECT_TRUE(waitFor([&] { return gSuccess > before; }));
}

TEST_F(ServiceBackend, InvitableFriendsAndInvitations) {
    ASSERT_TRUE(logIn());
    storage.get().putProfile({901, "Gran", "Ode", "", "", "", false}, false);
    ASSERT_TRUE(storage.get().befriend(42, 901));

    EXPECT_EQ(-1, Facebook::getInvitableFriendsTokenCount());
    const int before = gSuccess;
    Facebook::getInvitableFriendsTokens(onSuccess);
    ASSERT_TRUE(waitFor([&] { return gSuccess > before; }));
    ASSERT_EQ(1, Facebook::getInvitableFriendsTokenCount());
    EXPECT_STREQ("Gran", Facebook::getInvitableFriendTokenNameAt(0));
    const std::string token = Facebook::getInvitableFriendToken(0);
    EXPECT_EQ(48u, token.size());
    EXPECT_EQ("http://127.0.0.1:" + std::to_string(service.port()) + "/social/" + token +
                  "/picture?width=100&height=100",
              std::string(Facebook::getInvitableFriendTokenImageURLAt(0)));

    Facebook::inviteFriends("0", onValue);
    ASSERT_TRUE(waitFor([&] { return gValue >= 0; }));
    EXPECT_EQ(1, gValue);
    const auto sent = storage.get().invitations();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(42, sent[0].from);
    EXPECT_EQ(901, sent[0].to);
}

TEST_F(ServiceBackend, AStandInAwayOrRefusingCancelsTheLogin) {
    writeConfig(service.port(), "another-secret-0123456789");
    ASSERT_TRUE(logIn());
    EXPECT_EQ(1, gCancel);
    EXPECT_FALSE(Facebook::isSessionActive());
    EXPECT_FALSE(storage.get().profile(42).has_value());

    service.kill(SIGKILL);
    service.wait();
    writeConfig(service.port(), servicetest::kSecret);
    ASSERT_TRUE(logIn());
    EXPECT_EQ(2, gCancel);
    EXPECT_EQ(0, gSuccess);
    EXPECT_FALSE(Facebook::isSessionActive());
}

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    unsetenv("FLIPNOOK_WRITABLE_DIR"); // each test names its own folder
    JvmEnvironment::addOption("-Dflipnook.facebook=service");
    ::testing::AddGlobalTestEnvironment(new JvmEnvironment);
    return RUN_ALL_TESTS();
}
