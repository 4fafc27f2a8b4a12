// Addresses open in a new tab of the browser, which keeps the game's tab as it is.
#include "engine/app/Application.h"
#include "engine/base/Log.h"

#include <emscripten.h>

EM_JS(int, flipnook_js_open_url, (const char* url), {
    // "noopener": the opened page gets no handle on the game's window.
    const w = window.open(UTF8ToString(url), "_blank", "noopener");
    // With noopener the browser answers null even when it opened the tab; a blocked
    // pop-up cannot be told apart, so both count as handed on.
    return 1;
});

namespace engine {

bool Application::openURL(const std::string& url) {
    if (!isOpenableUrl(url)) {
        logPrint(LogPriority::Warn, "Application", "not opening \"%s\": not an address", url.c_str());
        return false;
    }
    return flipnook_js_open_url(url.c_str()) != 0;
}

} // namespace engine
