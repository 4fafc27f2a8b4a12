#include "fuzz/FuzzKit.h"

#include "engine/base/Log.h"
#include "engine/platform/Files.h"
#include "engine/platform/SettingsStore.h"
#include "engine/render/Texture.h"
#include "tests/game_kit/GameKit.h"
#include "tests/kit/Stage.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

namespace fuzzkit {

namespace {

std::string makeScratch() {
    std::string base =
        std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path().string();
    std::string pattern = base + "/flipnook-fuzz-XXXXXX";
    // mkdtemp() fills in the six X in place, so pattern holds the real name from here on.
    if (!mkdtemp(pattern.data())) fail("cannot make a scratch folder", pattern);
    static std::string removeAtExit;
    // A handler for atexit() cannot capture, hence the static copy; it is constructed before the
    // handler is registered and so outlives it. An abort skips exit handlers, so a run ended by
    // fail() leaves its folder on disk.
    removeAtExit = pattern;
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(removeAtExit, ec);
    });
    return pattern + "/";
}

// Fuzzing produces broken files by the million: their log lines would drown the output.
void quietLog() {
    // Setting the variable at all, even to nothing, keeps the log.
    if (!std::getenv("FLIPNOOK_FUZZ_LOG"))
        engine::setLogSink([](engine::LogPriority, std::string_view, std::string_view) {});
}

std::vector<engine::RefPtr<engine::Texture>>& kept() {
    static std::vector<engine::RefPtr<engine::Texture>> textures;
    return textures;
}

} // namespace

const std::string& scratch() {
    static const std::string dir = makeScratch();
    return dir;
}

std::string assetDir() {
    return scratch() + "resources/iphonehd/";
}

void writeFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    if (!out) fail("cannot write", path);
}

void writeFile(const std::string& path, std::string_view text) {
    writeFile(path, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

testkit::Stage& stage() {
    // Allocated and never deleted, so the stage is not torn down among the static destructors at
    // exit.
    static testkit::Stage* s = [] {
        quietLog();
        auto& files = engine::Files::instance();
        files.setWritablePath(scratch());
        std::filesystem::create_directories(assetDir());
        files.setResourceRoot(scratch() + "resources");
        files.setSearchPaths({"iphonehd"});
        engine::SettingsStore::resetInstance();
        return new testkit::Stage(testkit::Stage::Options{{640, 1136}, true});
    }();
    return *s;
}

testkit::Stage& stageWithGameAssets() {
    testkit::Stage& s = stage();
    static bool once = [] {
        const std::string root = FLIPNOOK_FUZZ_RESOURCES;
        if (!std::filesystem::exists(root + "/iphonehd/Flipnook.plist"))
            fail("the game assets are not built; run a normal build first", root);
        // Has to come after stage(), whose set-up would put the scratch root back. The change
        // lasts for the rest of the process, also for callers of stage(); the writable folder
        // stays the scratch one.
        engine::Files::instance().setResourceRoot(root);
        return true;
    }();
    (void)once;
    return s;
}

void keepPicture(const std::string& path, int width, int height) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    gamekit::writePng(path, width, height);
    engine::Texture* t = engine::TextureCache::instance().addImageFullPath(path);
    if (!t) fail("cannot decode a picture of our own", path);
    kept().push_back(engine::retainRef(t));
}

void fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "fuzz property broken: %s %s\n", what, detail.c_str());
    std::abort();
}

} // namespace fuzzkit
