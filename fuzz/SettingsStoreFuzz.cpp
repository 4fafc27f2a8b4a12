// The settings file as a broken disk or another program may leave it: opened, written and
// flushed. A value whose flush answered "durable" must be there after reopening; a file
// that cannot be used is moved aside and the store still works.
#include "engine/base/Log.h"
#include "engine/platform/SettingsStore.h"
#include "fuzz/FuzzKit.h"

#include <filesystem>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzkit::scratch();
    static bool quiet = [] {
        engine::setLogSink([](engine::LogPriority, std::string_view, std::string_view) {});
        return true;
    }();
    (void)quiet;
    const std::string dir = fuzzkit::scratch() + "store/";
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    const std::string path = dir + "settings.sqlite";
    fuzzkit::writeFile(path, data, size);
    bool durable = false;
    {
        engine::SettingsStore store(path);
        store.setInt("BestScore183", 4321);
        store.setBool("ScoreSaved_183", true);
        store.setString("name", std::string(300, 'n'));
        durable = store.flush();
        if (store.getInt("BestScore183") != 4321) fuzzkit::fail("a written value is not read back");
    }
    engine::SettingsStore again(path);
    if (durable && again.getInt("BestScore183", -1) != 4321)
        fuzzkit::fail("a flush said durable, the value is gone");
    if (durable && !again.getBool("ScoreSaved_183")) fuzzkit::fail("a flush said durable, the flag is gone");
    return 0;
}
