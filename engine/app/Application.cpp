#include "engine/app/Application.h"

#include "engine/base/Log.h"

#ifndef __EMSCRIPTEN__
#include <spawn.h>
#include <sys/wait.h>
#endif

#include <atomic>
#include <cctype>
#include <cstring>
#include <thread>

#ifndef __EMSCRIPTEN__
extern char** environ;
#endif

namespace engine {
namespace {

[[maybe_unused]] const char* kTag = "Application"; // the desktop's openURL logs with it
std::atomic<Application*> g_application{nullptr};

} // namespace

Application::Application() {
    g_application = this;
}

Application::~Application() {
    Application* self = this;
    g_application.compare_exchange_strong(self, nullptr);
}

Application* Application::instance() {
    return g_application;
}

bool isOpenableUrl(const std::string& url) {
    // Web addresses only: a link setting must not open a local file or another program.
    std::size_t colon = url.find(':');
    if (colon == std::string::npos) return false;
    std::string scheme = url.substr(0, colon);
    for (char& c : scheme)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme != "http" && scheme != "https") return false;
    if (url.compare(colon, 3, "://") != 0 || url.size() == colon + 3) return false;
    for (unsigned char c : url)
        if (c < 0x20 || c == 0x7f) return false;
    return true;
}

#ifndef __EMSCRIPTEN__ // the browser opens addresses itself (platform/web)
bool Application::openURL(const std::string& url) {
    // Anything else could be taken by the helper as an option or a local file.
    if (!isOpenableUrl(url)) {
        logPrint(LogPriority::Warn, kTag, "not opening \"%s\": not an address", url.c_str());
        return false;
    }
    std::string program = "xdg-open";
    char* argv[] = {program.data(), const_cast<char*>(url.c_str()), nullptr};
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ);
    if (rc != 0) {
        logPrint(LogPriority::Error, kTag, "cannot start xdg-open: %s", std::strerror(rc));
        return false;
    }
    // Reaped off the main thread: the helper may wait for a browser to start.
    std::thread([pid] {
        int status = 0;
        if (waitpid(pid, &status, 0) != pid) return;
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
        if (WIFEXITED(status))
            logPrint(LogPriority::Error, kTag, "xdg-open failed with status %d", WEXITSTATUS(status));
        else
            logPrint(LogPriority::Error, kTag, "xdg-open ended by signal %d",
                     WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    }).detach();
    return true;
}

#endif

} // namespace engine
