// The desktop host's `service` social-network back end against the real stand-in of
// flipnook-service (a child process on loopback, managed with its admin commands as a
// family would): login, friends who play, invitable friends with their pictures,
// invitations, and a stand-in that is away or refuses.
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

// The bridge takes plain function pointers that carry no test object, so the callbacks report
// through these globals. gValue rests at -1, a value the tests read as "no answer yet".
int gSuccess = 0, gCancel = 0, gValue = -1;
void onSuccess() {
    ++gSuccess;
}
void onCancel() {
    ++gCancel;
}
void onValue(int v) {
    gValue = v;
}

// Every test gets two fresh folders and a service process of its own. The home folder holds the
// config and the profile that the host logs in with, and the data folder holds what the service
// stores. Tests act as the game through Facebook and as the family through admin(), then compare
// the two views.
class ServiceBackend : public ::testing::Test {
protected:
    // The JVM and the login state outlive a single test. The writable folder is therefore switched
    // first, then the old session is logged out and its pending callbacks are delivered before the
    // new config and profile are written.
    void SetUp() override {
        ASSERT_TRUE(JvmEnvironment::env());
        setProperty("flipnook.writableDir", home.path().c_str());
        gSuccess = gCancel = 0;
        gValue = -1;
        Facebook::logOut();
        ScriptedFacebook::deliver();
        ASSERT_TRUE(service.started()) << service.log();
        writeConfig(service.port(), servicetest::kSecret);
        useProfile("id=42\nname=Kid\nlastName=Lind\nemail=kid@example.org\n");
    }

    // Opening the stream truncates the file, so a call replaces the whole profile. The temporary
    // stream closes at the end of the statement, which puts the text on disk before the next
    // login.
    void useProfile(const std::string& text) {
        std::ofstream(home.path() + "facebook-profile.properties") << text;
    }

    // An admin command of the service on its data; what it printed.
    std::string admin(std::vector<std::string> args, int expectStatus = 0) {
        // The vector is passed by value, so adding the folder option leaves the caller's list
        // alone. It goes last because the admin command itself has to come first.
        args.insert(args.end(), {"--data-dir", data.path()});
        std::string out;
        EXPECT_EQ(expectStatus, servicetest::runProgram(args, out)) << out;
        return out;
    }

    // The secret is a parameter so that a test can write one the service does not accept. Both
    // addresses point at the same port, under different paths.
    void writeConfig(int port, const std::string& secret) {
        std::ofstream(home.path() + "config.ini")
            << "ranking_url=http://127.0.0.1:" << port << "/api/\nranking_secret=" << secret
            << "\npicture_url=http://127.0.0.1:" << port << "/social/\n";
    }

    static void setProperty(const char* key, const char* value) {
        // System.setProperty returns the previous value, hence the String return type in the
        // signature and callString below, whose result is not needed.
        JniStaticMethod m("java/lang/System", "setProperty",
                          "(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;");
        ASSERT_TRUE(m);
        JNIEnv* env = m.env();
        JniLocalRef<jstring> k(env, Jni::newString(env, key)), v(env, Jni::newString(env, value));
        m.callString(k.get(), v.get());
    }

    // Delivers the host's callbacks until `done` holds; the answers come over the network.
    template <class F> bool waitFor(F done) {
        // The limit is reached only when an answer never comes. A passing wait ends within one
        // round, about 5 ms, of the callback being delivered.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            ScriptedFacebook::deliver();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // True means that the login was answered, by success or by cancel, and false means a timeout.
    // Callers must still look at gSuccess, gCancel or the session to learn which answer it was.
    bool logIn() {
        const int before = gSuccess + gCancel;
        Facebook::logIn(onSuccess, onCancel);
        return waitFor([&] { return gSuccess + gCancel > before; });
    }

    // The order of these members matters: the service's arguments use data.path(), so data must be
    // built first. Destruction runs in reverse, so the service object goes before the folders.
    servicetest::TempDir home, data;
    servicetest::ServiceProcess service{{"--data-dir", data.path()}};
};

TEST_F(ServiceBackend, LogsInWithTheProfileAndGetsTheFriendsWhoPlay) {
    ASSERT_TRUE(logIn());
    ASSERT_EQ(1, gSuccess);
    EXPECT_TRUE(Facebook::isSessionActive());
    EXPECT_EQ(42, Facebook::getUserID());
    EXPECT_STREQ("Kid", Facebook::getUserName());
    EXPECT_EQ(0, Facebook::getFriendsCount());
    // The profile was never added by an admin command, so finding it here shows that the login
    // itself registered it, with the mark for someone who plays.
    EXPECT_NE(std::string::npos, admin({"list"}).find("42  Kid Lind  kid@example.org  [plays]"));

    // Another family member plays on this machine too; made friends, each login brings
    // the other.
    Facebook::logOut();
    useProfile("id=900\nname=Dad\n");
    ASSERT_TRUE(logIn());
    Facebook::logOut();
    // The friendship is made after both have logged in, when the service knows both ids. The kid's
    // next login then raises the friend count from 0 to 1.
    admin({"befriend", "42", "900"});
    useProfile("id=42\nname=Kid\nlastName=Lind\nemail=kid@example.org\n");
    ASSERT_TRUE(logIn());
    ASSERT_EQ(1, Facebook::getFriendsCount());
    EXPECT_STREQ("900", Facebook::getFriendIdAt(0));

    // The silent login at the next start goes through the stand-in as well.
    const int before = gSuccess;
    // This login takes no cancel callback, so the wait watches gSuccess alone.
    Facebook::logInShadow(onSuccess);
    EXPECT_TRUE(waitFor([&] { return gSuccess > before; }));
}

TEST_F(ServiceBackend, InvitableFriendsAndInvitations) {
    ASSERT_TRUE(logIn());
    // Gran is added by command and never logs in, so she is a friend who does not play. That makes
    // her invitable.
    admin({"add-profile", "--id", "901", "--name", "Gran", "--last-name", "Ode"});
    admin({"befriend", "42", "901"});

    // -1 tells "not asked for yet" apart from a list that was fetched.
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

    // The friend is named by "0", the index used with the getters above, and not by the id 901 or
    // the token.
    Facebook::inviteFriends("0", onValue);
    ASSERT_TRUE(waitFor([&] { return gValue >= 0; }));
    EXPECT_EQ(1, gValue);
    const std::string listing = admin({"list"});
    EXPECT_NE(std::string::npos, listing.find("invitations (1):\n  42 -> 901")) << listing;
}

TEST_F(ServiceBackend, AStandInAwayOrRefusingCancelsTheLogin) {
    // The service is running and reachable here, so the cancel comes from the wrong secret. The
    // empty profile list below shows that a refused login registers nothing.
    writeConfig(service.port(), "another-secret-0123456789");
    ASSERT_TRUE(logIn());
    EXPECT_EQ(1, gCancel);
    EXPECT_FALSE(Facebook::isSessionActive());
    EXPECT_NE(std::string::npos, admin({"list"}).find("profiles (0)"));

    // Waiting after the kill makes sure the process has ended before the next login. The right
    // secret is written back, so the absent service is the one remaining cause. gCancel keeps
    // counting within the test and reaches 2.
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
    // Options have to be added before the environment starts the JVM, since a running one takes no
    // new options.
    JvmEnvironment::addOption("-Dflipnook.facebook=service");
    ::testing::AddGlobalTestEnvironment(new JvmEnvironment);
    return RUN_ALL_TESTS();
}
