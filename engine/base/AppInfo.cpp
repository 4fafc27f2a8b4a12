/*
 * Keeps one process-wide AppInfo and builds the derived names from it on each call. There is no
 * lock, so setAppInfo must finish before other threads read.
 */
#include "engine/base/AppInfo.h"

#include <cctype>
#include <cstdlib>

namespace engine {

namespace {

// Never destroyed: the HTTP worker may still read the user agent while the process exits.
AppInfo& current() {
    static AppInfo* info = new AppInfo;
    return *info;
}

// The cast to unsigned char matters: the C case functions are undefined for negative values.
std::string withCase(const std::string& text, int (*change)(int)) {
    std::string out = text;
    for (char& c : out)
        c = static_cast<char>(change(static_cast<unsigned char>(c)));
    return out;
}

} // namespace

void setAppInfo(AppInfo info) {
    current() = std::move(info);
}

const AppInfo& appInfo() {
    return current();
}

std::string appUserAgent() {
    return current().name + "/" + current().version;
}

std::string appFolderName() {
    return withCase(current().name, [](int c) { return std::tolower(c); });
}

// With the name "MyGame", "RESOURCES" reads MYGAME_RESOURCES.
std::string appEnv(const char* what) {
    const std::string name = withCase(current().name, [](int c) { return std::toupper(c); }) + "_" + what;
    const char* value = std::getenv(name.c_str());
    return value ? value : "";
}

} // namespace engine
