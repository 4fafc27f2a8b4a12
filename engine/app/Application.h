#pragma once
// The application object: the game subclasses it and the platform loop calls its
// handlers on the main thread.
#include <string>

namespace engine {

class Application {
public:
    // The newest application object is the instance; destroying it clears the slot.
    Application();
    virtual ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;
    static Application* instance();

    virtual bool applicationDidFinishLaunching() = 0;
    virtual void applicationDidEnterBackground() = 0;
    virtual void applicationWillEnterForeground() = 0;
    // The program ends normally now where the platform has no process exit of its own (a
    // page's loop quitting): keep whatever exit handlers would have kept.
    virtual void applicationWillTerminate() {}

    // Hands the address to the platform (desktop: xdg-open with the address as its one
    // argument, no shell). Only http and https addresses are handed on. False when it could not be started; a
    // helper that fails later is logged.
    virtual bool openURL(const std::string& url);

    // The picture the window system shows for the window (a resource name, found through
    // the search paths), or "" for none. Asked once applicationDidFinishLaunching is done.
    virtual std::string windowIconFile() const { return {}; }
};

// The check openURL applies: "http://" or "https://" (any case) and more, with no
// control characters anywhere.
bool isOpenableUrl(const std::string& url);

} // namespace engine
