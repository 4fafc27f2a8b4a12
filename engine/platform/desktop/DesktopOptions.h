#pragma once
// Command-line flags of the desktop loop (see engine/platform/desktop/Desktop.h).
#include <string>
#include <vector>

namespace engine::desktop {

struct ShotAt {
    double seconds = 0;
    std::string file;
};

struct Options {
    int width = 450, height = 800;
    std::string resources, writableDir, script;
    std::vector<ShotAt> shots;
    bool headless = false;
    bool unpaced = false;  // scripted frames back to back instead of in real time
    double quitAfter = -1; // seconds of game time; < 0: never
    // --renderer auto|gl|software: how the window is drawn. Auto takes the GL driver
    // unless the only one there draws in software; then the engine's own software back
    // end draws only what changed.
    enum class Renderer { Auto, Gl, Software } renderer = Renderer::Auto;
};

// False with `error` set on a bad value. Flags it does not know (the host's, such as
// --lang xx) are skipped with their value.
bool parseOptions(int argc, char** argv, Options& out, std::string& error);

} // namespace engine::desktop
