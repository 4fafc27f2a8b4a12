/*
 * Checks how engine::Files chooses its directories, resolves names to full paths and reads files.
 * The tests point the Files singleton at a temporary directory and compare the paths or bytes that
 * come back. Because the singleton outlives a test, the fixture sets its resource root, search
 * paths and writable path beforehand and blanks them afterwards. The two FLIPNOOK_ variables
 * outrank those settings, so the fixture keeps them unset except where a test sets one for a short
 * scope.
 */
#include "engine/platform/Files.h"

#include "TestKit.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

using engine::Files;
using testkit::ScopedEnv;
using testkit::TempDir;

namespace {

class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        files.setResourceRoot(tmp.path() + "res");
        files.setSearchPaths({"iphonehd"});
        files.setWritablePath("");
    }
    void TearDown() override {
        files.setResourceRoot("");
        files.setSearchPaths({});
        files.setWritablePath("");
    }
    TempDir tmp;
    ScopedEnv noResEnv{"FLIPNOOK_RESOURCES", std::nullopt};
    ScopedEnv noWritableEnv{"FLIPNOOK_WRITABLE_DIR", std::nullopt};
    Files& files = Files::instance();
};

TEST_F(FilesTest, ResourceRootPrecedence) {
    EXPECT_EQ(files.getResourceRoot(), tmp.path() + "res");
    {
        // The variable beats the root given to the setter, and its trailing slash is dropped:
        // "fromenv/" comes back as "fromenv".
        ScopedEnv env("FLIPNOOK_RESOURCES", tmp.path() + "fromenv/");
        EXPECT_EQ(files.getResourceRoot(), tmp.path() + "fromenv");
    }
    files.setResourceRoot("");
    // Beside the binary or the source tree's out/resources: absolute either way.
    std::string fallback = files.getResourceRoot();
    // front() on an empty string is undefined, so the test must stop here if there is no fallback.
    ASSERT_FALSE(fallback.empty());
    EXPECT_EQ(fallback.front(), '/');
    EXPECT_TRUE(fallback.ends_with("/resources")) << fallback;
}

TEST_F(FilesTest, FullPathForFilenameCandidates) {
    const std::string res = tmp.path() + "res/";
    tmp.write("res/iphonehd/both.png", "hd");
    tmp.write("res/both.png", "root");
    tmp.write("res/rootonly.txt", "r");
    tmp.write("res/iphonehd/fonts/disko.fnt", "f");
    tmp.write("abs/extra/a.ogg", "a");
    std::filesystem::create_directories(res + "iphonehd/adir");

    struct Case {
        std::string name;
        std::string expected;
    };
    // Relative names are tried under res/iphonehd/ and then under res/. So "iphonehd/both.png"
    // misses as res/iphonehd/iphonehd/both.png and is found from the root.
    const Case cases[] = {
        {"both.png", res + "iphonehd/both.png"}, // search path before root
        {"rootonly.txt", res + "rootonly.txt"},  // root as last candidate
        {"fonts/disko.fnt", res + "iphonehd/fonts/disko.fnt"},
        {"iphonehd/both.png", res + "iphonehd/both.png"},
        {"missing.png", ""},
        {"adir", ""}, // a directory is not a file
        {"", ""},
        {tmp.path() + "abs/extra/a.ogg", tmp.path() + "abs/extra/a.ogg"},
        {tmp.path() + "abs/none.ogg", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(files.fullPathForFilename(c.name), c.expected) << c.name;
        EXPECT_EQ(files.isFileExist(c.name), !c.expected.empty()) << c.name;
    }

    // Absolute search paths are used as they are, in the order given.
    files.setSearchPaths({tmp.path() + "abs/extra", "iphonehd"});
    EXPECT_EQ(files.fullPathForFilename("a.ogg"), tmp.path() + "abs/extra/a.ogg");
    EXPECT_EQ(files.fullPathForFilename("both.png"), res + "iphonehd/both.png");
    // An empty list still leaves the root as a candidate, so the lookup now lands on the other
    // copy of both.png.
    files.setSearchPaths({});
    EXPECT_EQ(files.fullPathForFilename("both.png"), res + "both.png");
}

TEST_F(FilesTest, ReadFileGivesExactBytes) {
    // The explicit length carries the string past the embedded NUL; built from the literal alone
    // it would end after four bytes.
    const std::string bytes("\x89PNG\0\r\n\xff tail", 12);
    tmp.write("res/iphonehd/pic.png", bytes);
    tmp.write("res/iphonehd/empty.txt", "");
    tmp.write("res/iphonehd/big.bin", std::string(300 * 1024, 'x') + "end");

    auto pic = files.readFile("pic.png");
    ASSERT_TRUE(pic);
    EXPECT_EQ(std::string(pic->begin(), pic->end()), bytes);
    auto text = files.readText(tmp.path() + "res/iphonehd/pic.png");
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, bytes);

    // An empty file gives an engaged optional with no bytes, which callers can tell from the
    // nullopt of a missing file.
    auto empty = files.readFile("empty.txt");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    auto big = files.readText("big.bin");
    ASSERT_TRUE(big);
    // 307200 filler bytes and a tail of 3 make 307203; "xend" shows that the seam and the end both
    // survived.
    EXPECT_EQ(big->size(), 300u * 1024 + 3);
    EXPECT_TRUE(big->ends_with("xend"));

    EXPECT_FALSE(files.readFile("missing.png"));
    EXPECT_FALSE(files.readText("missing.png"));
}

TEST_F(FilesTest, UnreadableFileIsNullopt) {
    // A regular file whose read fails part way (at its first byte).
    EXPECT_FALSE(files.readFile("/proc/self/mem"));
    EXPECT_FALSE(files.readText("/proc/self/mem"));
    if (geteuid() == 0) return; // root reads files without permissions
    std::string path = tmp.write("res/iphonehd/secret.txt", "x");
    // Mode 0 stops even the owner from reading, but the file can still be deleted, since that
    // depends on the directory's permissions.
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    EXPECT_FALSE(files.readFile("secret.txt"));
    EXPECT_FALSE(files.readText("secret.txt"));
}

TEST_F(FilesTest, WritablePathPrecedenceAndCreation) {
    ScopedEnv xdg("XDG_DATA_HOME", tmp.path() + "xdg");
    EXPECT_EQ(files.getWritablePath(), tmp.path() + "xdg/flipnook/");
    EXPECT_TRUE(std::filesystem::is_directory(tmp.path() + "xdg/flipnook"));

    // A path from the setter beats XDG_DATA_HOME and gets no "flipnook" part added. Missing
    // parents are created and the trailing slash is supplied.
    files.setWritablePath(tmp.path() + "flag/nested");
    EXPECT_EQ(files.getWritablePath(), tmp.path() + "flag/nested/");
    EXPECT_TRUE(std::filesystem::is_directory(tmp.path() + "flag/nested"));

    {
        ScopedEnv env("FLIPNOOK_WRITABLE_DIR", tmp.path() + "env/");
        EXPECT_EQ(files.getWritablePath(), tmp.path() + "env/");
        EXPECT_TRUE(std::filesystem::is_directory(tmp.path() + "env"));
    }

    files.setWritablePath("");
    ScopedEnv noXdg("XDG_DATA_HOME", std::nullopt);
    // With neither a set path nor XDG_DATA_HOME, the result is built below HOME.
    ScopedEnv home("HOME", tmp.path() + "home");
    EXPECT_EQ(files.getWritablePath(), tmp.path() + "home/.local/share/flipnook/");
    EXPECT_TRUE(std::filesystem::is_directory(tmp.path() + "home/.local/share/flipnook"));
    // A relative XDG_DATA_HOME is ignored, so the answer stays the one built from HOME.
    ScopedEnv relativeXdg("XDG_DATA_HOME", "relative/dir");
    EXPECT_EQ(files.getWritablePath(), tmp.path() + "home/.local/share/flipnook/");
}

} // namespace
