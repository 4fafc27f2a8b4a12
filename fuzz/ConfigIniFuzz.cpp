// The desktop config file: every value it can set is read back, and the secret never
// reaches the log whatever the file holds (problems are logged by line number and key).
#include "engine/base/Log.h"
#include "fuzz/FuzzKit.h"
#include "game/core/BuildSettings.h"

#include <string>
#include <vector>

namespace {

// A message without the key it may quote: what is left is the config reader's own words.
std::string withoutQuotedKey(std::string message) {
    const std::size_t open = message.find('\''), close = message.rfind('\'');
    if (open != std::string::npos && close > open + 1) message.erase(open, close - open + 1);
    return message;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static std::vector<std::string> logged;
    static bool ready = [] {
        engine::setLogSink([](engine::LogPriority, std::string_view, std::string_view message) {
            logged.emplace_back(message);
        });
        return true;
    }();
    (void)ready;
    logged.clear();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    BuildSettings::loadFromText(text);
    std::size_t total = 0;
    for (const std::string* v :
         {&BuildSettings::rankingBaseUrl(), &BuildSettings::rankingSecret(),
          &BuildSettings::pictureServiceUrl(), &BuildSettings::linkSocial(), &BuildSettings::linkMicroblog(),
          &BuildSettings::linkCommunity(), &BuildSettings::linkStore()})
        total += v->size();
    if (total > size + 4096) fuzzkit::fail("settings longer than the file");
    // Only a secret that the reader's own words cannot contain by chance (an upper-case
    // letter or a sign they never use) can be looked for.
    const std::string& secret = BuildSettings::rankingSecret();
    const bool distinctive =
        secret.size() >= 8 && secret.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ#/!?") != std::string::npos;
    for (const std::string& message : logged)
        if (distinctive && withoutQuotedKey(message).find(secret) != std::string::npos)
            fuzzkit::fail("the secret was logged", message);
    return 0;
}
