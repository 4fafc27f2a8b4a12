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

// False with `error` set on an unknown flag, a missing or a bad value. A value goes in the
// next argument or after "=" (--width=540). The host takes its own flags (--lang) off
// before the loop sees the arguments.
bool parseOptions(int argc, char** argv, Options& out, std::string& error);

// One line per flag for --help: the flag with its value's name, a tab, what it does.
std::string flagHelp();

} // namespace engine::desktop
