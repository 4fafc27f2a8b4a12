#include "engine/app/Application.h"

#include "TestKit.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

using engine::Application;
using testkit::LogCapture;
using testkit::ScopedEnv;
using testkit::TempDir;

namespace {

class TestApp : public Application {
public:
    bool applicationDidFinishLaunching() override { return true; }
    void applicationDidEnterBackground() override {}
    void applicationWillEnterForeground() override {}
};

// Waits for something a spawned helper does; the cap only ends a hung test.
bool eventually(const std::function<bool()>& done) {
    for (int i = 0; i < 5000 && !done(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return done();
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(ApplicationTest, NewestObjectIsTheInstance) {
    EXPECT_EQ(Application::instance(), nullptr);
    {
        TestApp first;
        EXPECT_EQ(Application::instance(), &first);
        {
            TestApp second;
            EXPECT_EQ(Application::instance(), &second);
        }
        EXPECT_EQ(Application::instance(), nullptr);
    }
    EXPECT_EQ(Application::instance(), nullptr);
}

class OpenUrlTest : public ::testing::Test {
protected:
    // A stand-in xdg-open on PATH that writes each argument on a line of its own.
    void installHelper(int exitCode) {
        std::string script = "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + tmp.path() +
                             "args.tmp'\n/bin/mv '" + tmp.path() + "args.tmp' '" + tmp.path() +
                             "args'\nexit " + std::to_string(exitCode) + "\n";
        std::string path = tmp.write("bin/xdg-open", script);
        chmod(path.c_str(), 0755);
    }
    TempDir tmp;
    ScopedEnv path{"PATH", tmp.path() + "bin"};
    TestApp app;
};

TEST_F(OpenUrlTest, AddressIsOneArgumentWithoutAShell) {
    installHelper(0);
    const std::string url = "https://example.com/a b?x=1&y=$(touch " + tmp.path() + "pwned);`id`|cat";
    ASSERT_TRUE(app.openURL(url));
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(tmp.path() + "args"); }));
    EXPECT_EQ(slurp(tmp.path() + "args"), url + "\n");
    EXPECT_FALSE(std::filesystem::exists(tmp.path() + "pwned"));
}

TEST_F(OpenUrlTest, FailuresAreLoggedNotFatal) {
    LogCapture log;
    // No helper on PATH at all.
    EXPECT_FALSE(app.openURL("https://example.com/"));
    EXPECT_EQ(log.problems("Application").size(), 1u);

    // A helper that fails.
    installHelper(3);
    EXPECT_TRUE(app.openURL("https://example.com/"));
    ASSERT_TRUE(eventually([&] { return log.problems("Application").size() == 2; }));
    EXPECT_NE(log.problems("Application")[1].message.find("status 3"), std::string::npos);

    // Not an address: never handed to the helper (it could be read as an option or a file).
    // Nor anything but a web address: a link setting could name a local file or a program.
    for (const char* bad : {"", "--help", "-x", "relative/path", "/etc/passwd", "1http://x", "http://a\nb",
                            "ht tp://x", "file:///etc/passwd", "FILE:///home", "mailto:a@b.c",
                            "market://details?id=x", "javascript:alert(1)", "http:", "https://", "http:/x"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(engine::isOpenableUrl(bad));
        EXPECT_FALSE(app.openURL(bad));
    }
    for (const char* good :
         {"https://play.google.com/store/apps/", "http://example.com", "HTTPS://Example.com/x"})
        EXPECT_TRUE(engine::isOpenableUrl(good)) << good;
}

} // namespace
