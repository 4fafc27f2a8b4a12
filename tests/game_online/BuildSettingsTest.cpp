// Build settings: built-in values, config.ini overrides, and the secret kept out of logs.
#include "game/core/BuildSettings.h"
#include "engine/platform/Files.h"
#include "game/BuildConfig.h"
#include "tests/kit/Stage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

// Runs each test against an empty folder of its own, named both by the environment variable and by
// Files, with a reload after each change.
class BuildSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "flipnook-settings-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern + "/";
        const char* old = std::getenv("FLIPNOOK_WRITABLE_DIR");
        // Copied before setenv, which may invalidate getenv's pointer. hadPrevious tells an unset
        // variable from an empty one, so that TearDown can restore either.
        if (old) previous = old;
        hadPrevious = old != nullptr;
        setenv("FLIPNOOK_WRITABLE_DIR", dir.c_str(), 1);
        engine::Files::instance().setWritablePath(dir);
        BuildSettings::reload();
    }
    void TearDown() override {
        if (hadPrevious)
            setenv("FLIPNOOK_WRITABLE_DIR", previous.c_str(), 1);
        else
            unsetenv("FLIPNOOK_WRITABLE_DIR");
        BuildSettings::reload();
        std::filesystem::remove_all(dir);
    }
    // The temporary stream closes at the end of its statement, so the text is written out before
    // the reload.
    void writeConfig(const std::string& text) {
        std::ofstream(dir + "config.ini") << text;
        BuildSettings::reload();
    }
    std::string dir, previous;
    bool hadPrevious = false;
};

// Compared with the build's own macros, so the test holds for whatever values were configured.
TEST_F(BuildSettingsTest, BuiltInValuesWithoutAConfigFile) {
    EXPECT_EQ(BuildSettings::rankingBaseUrl(), FLIPNOOK_CFG_RANKING_URL);
    EXPECT_EQ(BuildSettings::rankingSecret(), FLIPNOOK_CFG_RANKING_SECRET);
    EXPECT_EQ(BuildSettings::pictureServiceUrl(), FLIPNOOK_CFG_PICTURE_URL);
    EXPECT_EQ(BuildSettings::linkSocial(), FLIPNOOK_CFG_LINK_SOCIAL);
    EXPECT_EQ(BuildSettings::linkMicroblog(), FLIPNOOK_CFG_LINK_MICROBLOG);
    EXPECT_EQ(BuildSettings::linkCommunity(), FLIPNOOK_CFG_LINK_COMMUNITY);
    EXPECT_EQ(BuildSettings::linkStore(), FLIPNOOK_CFG_LINK_STORE);
}

// The text packs in a comment, spaces around key and value, a CRLF ending, a blank line and a
// value with its own '='. Keys it does not name keep their built-in values.
TEST_F(BuildSettingsTest, ConfigFileOverridesWhatItNames) {
    writeConfig("# local service\n"
                "  ranking_url = http://127.0.0.1:9/api/  \r\n"
                "\n"
                "ranking_secret=abc=def\n"
                "link_store=https://store.example/app\n");
    EXPECT_EQ(BuildSettings::rankingBaseUrl(), "http://127.0.0.1:9/api/");
    EXPECT_EQ(BuildSettings::rankingSecret(), "abc=def"); // only the first '=' separates
    EXPECT_EQ(BuildSettings::linkStore(), "https://store.example/app");
    EXPECT_EQ(BuildSettings::pictureServiceUrl(), FLIPNOOK_CFG_PICTURE_URL);
    EXPECT_EQ(BuildSettings::linkSocial(), FLIPNOOK_CFG_LINK_SOCIAL);
}

// One good line, one without '=' and one with a misspelt key, all carrying the secret: the log has
// to point at the bad lines without quoting it.
TEST_F(BuildSettingsTest, BadLinesAreReportedWithoutTheirValues) {
    testkit::LogCapture log;
    writeConfig("ranking_secret=Sup3rSecretValue-0123456789\n"
                "Sup3rSecretValue-0123456789\n"
                "ranking_secrte=Sup3rSecretValue-0123456789\n");
    EXPECT_EQ(BuildSettings::rankingSecret(), "Sup3rSecretValue-0123456789");
    EXPECT_TRUE(log.contains("line 2"));
    EXPECT_TRUE(log.contains("ranking_secrte"));
    // A prefix is searched for, so that a shortened secret would be caught too.
    EXPECT_FALSE(log.contains("Sup3rSecretValue"));
}

} // namespace
