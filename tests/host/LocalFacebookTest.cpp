// The desktop host's `local` social-network back end: a profile file in the writable
// folder, as a player meets it.
#include "engine/platform/Jni.h"
#include "game/social/Facebook.h"
#include "tests/host/JvmEnvironment.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

using engine::Jni;
using engine::JniLocalRef;
using engine::JniStaticMethod;
using flipnook::test::JvmEnvironment;
using flipnook::test::ScriptedFacebook;

namespace fs = std::filesystem;

namespace {

// Runs the social-network calls of the game against a profile file in a temporary folder and
// checks session, profile data, friends and invitations. Each test gets its own folder and starts
// logged out, often writing the file by hand before it logs in. An operation only queues its
// callback, so ScriptedFacebook::deliver has to run before the counters are read. These counters
// are globals because the callbacks are plain functions without a context argument, and SetUp
// resets them.
int gSuccess = 0;
int gCancel = 0;
// Starts at -1 so that a delivered value of 0, meaning no invitation was sent, differs from a
// callback that did not run.
int gValue = -1;
void onSuccess() {
    ++gSuccess;
}
void onCancel() {
    ++gCancel;
}
void onValue(int v) {
    gValue = v;
}

class LocalProfile : public ::testing::Test {
protected:
    // The VM must be up before the property can be set, and the folder must be set before the
    // logout, so that the host works on this test's file. The profile is removed last, in case the
    // logout left one behind.
    void SetUp() override {
        ASSERT_TRUE(JvmEnvironment::env());
        // A writable array, not a pointer to a literal, because mkdtemp replaces the X characters
        // in place with the name it made.
        char pattern[] = "/tmp/flipnook-local-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        setProperty("flipnook.writableDir", dir_.c_str());
        gSuccess = gCancel = 0;
        gValue = -1;
        Facebook::logOut(); // each test starts without a session
        ScriptedFacebook::deliver();
        fs::remove(profile());
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Goes through java.lang.System inside the running VM, so the folder can change from test to
    // test although the VM is started once. The previous value that the Java method returns is not
    // needed.
    static void setProperty(const char* key, const char* value) {
        JniStaticMethod m("java/lang/System", "setProperty",
                          "(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;");
        ASSERT_TRUE(m);
        JNIEnv* env = m.env();
        JniLocalRef<jstring> k(env, Jni::newString(env, key)), v(env, Jni::newString(env, value));
        m.callString(k.get(), v.get());
    }
    fs::path profile() const { return fs::path(dir_) / "facebook-profile.properties"; }
    // Gives an empty string when the file is missing, so a search in the result then finds
    // nothing.
    std::string readProfile() const {
        std::ifstream in(profile());
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::string dir_;
};

} // namespace

TEST_F(LocalProfile, TheFirstLoginWritesAProfileAndSucceeds) {
    Facebook::logInShadow(onSuccess);
    ScriptedFacebook::deliver();
    EXPECT_EQ(gSuccess, 0) << "no profile yet: no silent login";

    Facebook::logIn(onSuccess, onCancel);
    // Exactly one callback runs: the success of logIn. The silent login before it queued neither a
    // success nor a cancel.
    EXPECT_EQ(ScriptedFacebook::deliver(), 1);
    EXPECT_EQ(gSuccess, 1);
    EXPECT_TRUE(Facebook::isSessionActive());
    ASSERT_TRUE(fs::exists(profile()));
    std::string id = Facebook::getUserIDString();
    EXPECT_EQ(id.size(), 15u);
    // Going through the number and back must give the same text, so the new id has no leading
    // zeros and fits the numeric type.
    EXPECT_EQ(std::to_string(Facebook::getUserID()), id);
    EXPECT_STRNE(Facebook::getUserName(), "");
    EXPECT_NE(readProfile().find("session=open"), std::string::npos);
}

TEST_F(LocalProfile, ASilentLoginSucceedsOnlyIfTheLastSessionWasNotLoggedOut) {
    Facebook::logIn(onSuccess, onCancel);
    ScriptedFacebook::deliver();
    // gSuccess keeps a running total across the test: 1 after the login, 2 after this silent
    // login, 3 after the logout. It then stays at 3, because the closed session refuses the next
    // silent login.
    Facebook::logInShadow(onSuccess);
    ScriptedFacebook::deliver();
    EXPECT_EQ(gSuccess, 2);

    Facebook::logOut(onSuccess, onCancel);
    ScriptedFacebook::deliver();
    EXPECT_EQ(gSuccess, 3);
    EXPECT_FALSE(Facebook::isSessionActive());
    EXPECT_NE(readProfile().find("session=closed"), std::string::npos);

    Facebook::logInShadow(onSuccess);
    ScriptedFacebook::deliver();
    EXPECT_EQ(gSuccess, 3);
    EXPECT_FALSE(Facebook::isSessionActive());
    // A refused silent login is quiet: it does not report a cancel either.
    EXPECT_EQ(gCancel, 0);
}

TEST_F(LocalProfile, AnEditedProfileIsUsedAndADamagedOneRefused) {
    {
        // The inner block closes the stream, which puts the text on disk before the login reads
        // it. The doubled backslash writes the escape itself into the file, and the host turns it
        // into the letter ë.
        std::ofstream out(profile());
        out << "id=42\nname=Zo\\u00EB\nlastName=Lind\nemail=zoe@example.org\ngender=female\nlocale=sv_SE\n";
    }
    Facebook::logIn(onSuccess, onCancel);
    ScriptedFacebook::deliver();
    ASSERT_EQ(gSuccess, 1);
    EXPECT_EQ(Facebook::getUserID(), 42);
    EXPECT_STREQ(Facebook::getUserName(), "Zoë");
    EXPECT_STREQ(Facebook::getUserLastName(), "Lind");
    EXPECT_STREQ(Facebook::getUserEmail(), "zoe@example.org");
    EXPECT_STREQ(Facebook::getUserLocale(), "sv_SE");
    EXPECT_EQ(Facebook::getFriendsCount(), 0);

    Facebook::logOut();
    {
        std::ofstream out(profile());
        out << "id=not-a-number\nname=X\n";
    }
    Facebook::logIn(onSuccess, onCancel);
    ScriptedFacebook::deliver();
    // An id that is not a number makes the login answer with cancel. The file must keep its bad
    // line and not be replaced by a new profile.
    EXPECT_EQ(gCancel, 1);
    EXPECT_FALSE(Facebook::isSessionActive());
    EXPECT_NE(readProfile().find("not-a-number"), std::string::npos) << "left for the player to mend";
}

// A name typed in an editor: UTF-8 today, Latin-1 from older editors; either reads as typed.
TEST_F(LocalProfile, AHandEditedNameReadsAsTypedInUtf8OrLatin1) {
    // The byte F6 cannot occur in valid UTF-8, which tells the second row apart from the first,
    // where C3 B6 is the same letter ö.
    const struct {
        const char* bytes;
        const char* name;
    } cases[] = {
        {"J\xC3\xB6rg \xD0\x9C\xD0\xB8\xD1\x88\xD0\xB0", "Jörg Миша"}, // UTF-8
        {"J\xF6rg", "Jörg"},                                           // Latin-1
        {"Zo\\u00EB", "Zoë"},                                          // the host's own escapes
    };
    for (const auto& c : cases) {
        {
            std::ofstream out(profile(), std::ios::binary);
            out << "id=42\nname=" << c.bytes << "\n";
        }
        // Reset for each row so that the assertion below speaks for this login alone; the logout
        // at the end of the round closes the session before the next file is written.
        gSuccess = 0;
        Facebook::logIn(onSuccess, onCancel);
        ScriptedFacebook::deliver();
        ASSERT_EQ(gSuccess, 1) << c.name;
        EXPECT_STREQ(Facebook::getUserName(), c.name);
        Facebook::logOut();
    }
}

TEST_F(LocalProfile, TheInvitableFriendsListLoadsEmpty) {
    Facebook::logIn(onSuccess, onCancel);
    ScriptedFacebook::deliver();
    // -1 means the list has not been asked for, while 0 after loading means it is known to be
    // empty.
    EXPECT_EQ(Facebook::getInvitableFriendsTokenCount(), -1);
    Facebook::getInvitableFriendsTokens(onSuccess);
    ScriptedFacebook::deliver();
    EXPECT_EQ(gSuccess, 2);
    EXPECT_EQ(Facebook::getInvitableFriendsTokenCount(), 0);
    // Neither row exists in an empty list, so the callback still comes, with 0 sent.
    Facebook::inviteFriends("0,3", onValue);
    ScriptedFacebook::deliver();
    EXPECT_EQ(gValue, 0);
}

TEST_F(LocalProfile, FriendsAndInvitableFriendsComeFromTheProfile) {
    {
        std::ofstream out(profile());
        // Of the friends, 7, 8 and 9 remain: the space before 8 is ignored, x is not a number and
        // -3 is not above 0. Invitable entries are read from 0 upwards and stop at the missing
        // number 2, so entry 3 is not reached.
        out << "id=42\nname=Zo\nfriends=7, 8,x,-3,9\n"
               "invitable.0.token=t0\ninvitable.0.name=Ann\ninvitable.0.picture=http://127.0.0.1:1/a\n"
               "invitable.1.token=t1\ninvitable.1.name=Bo\n"
               "invitable.3.token=after-a-gap\n";
    }
    Facebook::logIn(onSuccess, onCancel);
    ScriptedFacebook::deliver();
    ASSERT_EQ(gSuccess, 1);
    ASSERT_EQ(Facebook::getFriendsCount(), 3); // the ids that are numbers above 0
    EXPECT_STREQ(Facebook::getFriendIdAt(0), "7");
    EXPECT_STREQ(Facebook::getFriendIdAt(2), "9");
    EXPECT_EQ(Facebook::getInvitableFriendsTokenCount(), -1);
    Facebook::getInvitableFriendsTokens(onSuccess);
    ScriptedFacebook::deliver();
    ASSERT_EQ(Facebook::getInvitableFriendsTokenCount(), 2); // up to the first gap
    EXPECT_STREQ(Facebook::getInvitableFriendToken(1), "t1");
    EXPECT_STREQ(Facebook::getInvitableFriendTokenNameAt(0), "Ann");
    EXPECT_STREQ(Facebook::getInvitableFriendTokenImageURLAt(0), "http://127.0.0.1:1/a");
    // An entry without a picture line still counts as a friend and gives an empty text.
    EXPECT_STREQ(Facebook::getInvitableFriendTokenImageURLAt(1), "");
    // Empties the log so that the search below sees only lines written from here on.
    flipnook::test::takeHostLog();
    // Row 5 is outside the list of two and is dropped, while the others keep the order asked for:
    // row 1 is Bo and row 0 is Ann, hence 2 sent.
    Facebook::inviteFriends("1,5,0", onValue);
    ScriptedFacebook::deliver();
    EXPECT_EQ(gValue, 2);
    bool logged = false;
    for (const std::string& line : flipnook::test::takeHostLog())
        logged = logged || line.find("invitations for rows [1, 0] (Bo, Ann): 2 sent") != std::string::npos;
    EXPECT_TRUE(logged);

    Facebook::logOut();
    EXPECT_EQ(Facebook::getFriendsCount(), 0);
    EXPECT_EQ(Facebook::getInvitableFriendsTokenCount(), -1);
}

TEST_F(LocalProfile, AnIdTheRankingServiceRefusesIsWarnedAboutAtTheSilentLogin) {
    // What counts is the id after it is read as a number: it needs at least 15 digits.
    // 000004217512345 has 15 characters but shrinks to 4217512345, and a leading plus sign is
    // warned about even with enough digits behind it.
    struct Case {
        const char* id;
        bool warned;
    } cases[] = {
        {"4217", true},              // too short
        {"10000421751234", true},    // 14 digits
        {"+100004217512345", true},  // not digits only
        {"000004217512345", true},   // 15 characters, but sent as 10 digits
        {"100004217512345", false},  // the form of a new profile's id
        {"1000042175123456", false}, // longer is fine
    };
    for (const Case& c : cases) {
        {
            std::ofstream out(profile());
            // The open session in the file is what lets the silent login succeed without a full
            // login first.
            out << "id=" << c.id << "\nname=Zo\nsession=open\n";
        }
        flipnook::test::takeHostLog();
        Facebook::logInShadow(onSuccess); // what the game does at start
        ScriptedFacebook::deliver();
        EXPECT_TRUE(Facebook::isSessionActive()) << c.id << ": the profile is still used";
        bool warned = false;
        // rfind with position 0 matches only at the start of the line, so the text has to be
        // logged as a warning. It must also quote the id as it was written in the file.
        for (const std::string& line : flipnook::test::takeHostLog())
            warned = warned || (line.rfind("W/", 0) == 0 && line.find(c.id) != std::string::npos &&
                                line.find("the ranking service refuses it") != std::string::npos);
        EXPECT_EQ(warned, c.warned) << c.id;
        Facebook::logOut();
    }
}

// Has its own main because the folder variable and the back-end option must be settled before the
// VM starts. The VM comes up later, on the first use of env() once the tests are run.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    unsetenv("FLIPNOOK_WRITABLE_DIR"); // each test names its own folder
    JvmEnvironment::addOption("-Dflipnook.facebook=local");
    ::testing::AddGlobalTestEnvironment(new JvmEnvironment);
    return RUN_ALL_TESTS();
}
