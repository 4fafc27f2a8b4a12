#pragma once
// The application object: the game subclasses it and the platform loop calls its
// three handlers on the main thread.
#include <string>

namespace engine {

class Application {
public:
    Application();
    virtual ~Application();
    static Application* instance();

    virtual bool applicationDidFinishLaunching() = 0;
    virtual void applicationDidEnterBackground() = 0;
    virtual void applicationWillEnterForeground() = 0;

    // Hands the address to the platform (desktop: xdg-open, no shell). False on failure.
    virtual bool openURL(const std::string& url);
};

} // namespace engine
