#pragma once
// Who the engine runs for. The application passes its name and version in at start-up,
// before the engine does anything else; the engine itself names no application. From
// the name it derives the window title and the user agent ("<name>/<version>"), the data
// folder and message prefix (the name in lower case) and its environment variables (the
// name in upper case, then "_" and the variable: "<NAME>_RESOURCES").
#include <string>

namespace engine {

struct AppInfo {
    std::string name = "app";
    std::string version = "0";
};

void setAppInfo(AppInfo info);
const AppInfo& appInfo();

std::string appUserAgent();
std::string appFolderName();
// The value of the application's variable `what` ("RESOURCES"), empty when unset.
std::string appEnv(const char* what);

} // namespace engine
