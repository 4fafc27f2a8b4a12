/*
 * Turns the desktop loop's command line into an Options value and produces the help text for the
 * same flags. Both jobs run off one constant table, kFlags, whose rows pair a flag's name and help
 * with a function that checks the value and stores it. parseOptions walks the arguments, looks
 * each name up, works out where the value comes from and hands it to that function. The first
 * failure stops the walk with a message in `error`, and flags applied before it stay in the
 * Options.
 */
#include "engine/platform/desktop/DesktopOptions.h"

#include "engine/base/AppInfo.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <system_error>

namespace engine::desktop {

namespace {

// Accepts the text only if strtod consumes all of it: "12px" stops at the p and fails. errno is
// cleared first because strtod sets it on a range error but never resets it. isfinite turns away
// "inf" and "nan", which strtod parses happily. `out` is written even when the result is false.
bool toNumber(const std::string& text, double& out) {
    errno = 0;
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return !text.empty() && end == text.c_str() + text.size() && errno != ERANGE && std::isfinite(out);
}

bool pixels(const char* flag, const std::string& v, int& out, std::string& error) {
    double n;
    // The range test comes before the cast below, so the double always fits an int. "450.5" fails
    // the floor test, while "4.5e2" passes as 450.
    if (!toNumber(v, n) || n < 64 || n > 16384 || n != std::floor(n)) {
        error = std::string(flag) + " must be a whole number of pixels from 64 to 16384, not \"" + v + "\"";
        return false;
    }
    out = int(n);
    return true;
}

bool nonEmpty(const char* flag, const std::string& v, std::string& out, std::string& error) {
    // An empty value can still get this far, as with "--script=".
    if (v.empty()) {
        error = std::string(flag) + " needs a value";
        return false;
    }
    out = v;
    return true;
}

// A folder flag: something there that is not a folder is a mistake; a folder that is not
// there yet is one only where it must exist already.
bool folder(const char* flag, const std::string& v, bool mustExist, std::string& out, std::string& error) {
    if (!nonEmpty(flag, v, out, error)) return false;
    // With an error_code, status does not throw on a path it cannot examine; the outcome is judged
    // from the returned status alone.
    std::error_code ec;
    const auto status = std::filesystem::status(v, ec);
    const bool exists = std::filesystem::exists(status);
    if ((exists && !std::filesystem::is_directory(status)) || (!exists && mustExist)) {
        error = std::string(flag) + " wants a folder; \"" + v + "\" " +
                (exists ? "is not one" : "does not exist");
        return false;
    }
    return true;
}

// Every flag the loop knows: --help lists them from here, so the two cannot drift apart.
struct Flag {
    const char* name;
    // Also decides the parsing: when null, parseOptions neither takes the next argument nor allows
    // "=".
    const char* value; // the value's name; null for a switch
    const char* help;
    // Stores the checked value, or returns false with `error` set. The table's lambdas capture
    // nothing, so they convert to this plain pointer.
    bool (*apply)(Options&, const std::string& value, std::string& error);
};

// Row order is the order of the help text. The defaults quoted here repeat the initial values in
// Options, so change both together.
const Flag kFlags[] = {
    {"--width", "N", "window width in pixels, 64 to 16384 (default 450)",
     [](Options& o, const std::string& v, std::string& e) { return pixels("--width", v, o.width, e); }},
    {"--height", "N", "window height in pixels, 64 to 16384 (default 800)",
     [](Options& o, const std::string& v, std::string& e) { return pixels("--height", v, o.height, e); }},
    {"--resources", "DIR", "read the game's pictures and sounds from DIR",
     [](Options& o, const std::string& v, std::string& e) {
         return folder("--resources", v, true, o.resources, e);
     }},
    {"--writable-dir", "DIR", "keep settings and pictures in DIR (default ~/.local/share/<app>)",
     [](Options& o, const std::string& v, std::string& e) {
         return folder("--writable-dir", v, false, o.writableDir, e);
     }},
    {"--script", "FILE",
     "play the commands in FILE: touch X Y, drag, wait S, shot F.png, dump F.json, quit, ...",
     [](Options& o, const std::string& v, std::string& e) { return nonEmpty("--script", v, o.script, e); }},
    {"--shot-at", "SECONDS:FILE", "save a PNG screenshot after SECONDS of game time (repeatable)",
     [](Options& o, const std::string& v, std::string& e) {
         const auto colon = v.find(':');
         ShotAt shot;
         // The split is at the first colon: "2.5:out/a.png" gives 2.5 and "out/a.png", and later
         // colons stay in the file name. The npos test must come first, since npos + 1 would wrap
         // to 0.
         if (colon == std::string::npos || !toNumber(v.substr(0, colon), shot.seconds) || shot.seconds < 0 ||
             colon + 1 >= v.size()) {
             e = "--shot-at wants SECONDS:FILE.png, not \"" + v + "\"";
             return false;
         }
         shot.file = v.substr(colon + 1);
         // Shots are kept in command-line order, not sorted by time.
         o.shots.push_back(shot);
         return true;
     }},
    {"--quit-after", "SECONDS", "quit after SECONDS of game time",
     [](Options& o, const std::string& v, std::string& e) {
         // Negative numbers are refused because a value below zero means "never" in Options; 0 is
         // accepted.
         if (!toNumber(v, o.quitAfter) || o.quitAfter < 0) {
             e = "--quit-after wants a number of seconds, not \"" + v + "\"";
             return false;
         }
         return true;
     }},
    {"--renderer", "MODE",
     "draw the window with gl, with the engine's own software back end, or auto (default)",
     [](Options& o, const std::string& v, std::string& e) {
         if (v == "auto")
             o.renderer = Options::Renderer::Auto;
         else if (v == "gl")
             o.renderer = Options::Renderer::Gl;
         else if (v == "software")
             o.renderer = Options::Renderer::Software;
         else {
             e = "--renderer wants auto, gl or software, not \"" + v + "\"";
             return false;
         }
         return true;
     }},
    {"--headless", nullptr, "run without a window (screenshots are drawn in memory)",
     [](Options& o, const std::string&, std::string&) {
         o.headless = true;
         return true;
     }},
    {"--unpaced", nullptr, "play a script's frames back to back instead of in real time",
     [](Options& o, const std::string&, std::string&) {
         o.unpaced = true;
         return true;
     }},
};

const Flag* findFlag(const std::string& name) {
    for (const Flag& f : kFlags)
        if (name == f.name) return &f;
    return nullptr;
}

} // namespace

// Starts at 1 to skip the program name. A repeated flag overwrites its earlier value, except
// --shot-at, which adds to the list.
bool parseOptions(int argc, char** argv, Options& out, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i] ? argv[i] : "";
        // Only arguments starting with "--" are split, at the first "=", so "--script=a=b" yields
        // the value "a=b". Otherwise eq is npos and substr below keeps the whole argument as the
        // name.
        const auto eq = arg.rfind("--", 0) == 0 ? arg.find('=') : std::string::npos;
        const std::string name = arg.substr(0, eq);
        const Flag* flag = findFlag(name);
        if (!flag) {
            error = arg.rfind("-", 0) == 0 ? "unknown flag " + name : "unexpected argument \"" + arg + "\"";
            error += " (--help lists the flags)";
            return false;
        }
        std::string value;
        if (!flag->value) {
            if (eq != std::string::npos) {
                error = name + " takes no value";
                return false;
            }
        } else if (eq != std::string::npos) {
            value = arg.substr(eq + 1);
        } else if (i + 1 < argc && argv[i + 1]) {
            // The next argument is taken as it stands, even if it begins with dashes; advancing i
            // keeps it from being read as a flag.
            value = argv[++i];
        } else {
            error = name + " needs a value (" + flag->value + ")";
            return false;
        }
        if (!flag->apply(out, value, error)) return false;
    }
    return true;
}

std::string flagHelp() {
    std::string text;
    for (const Flag& f : kFlags) {
        text += f.name;
        if (f.value) text += std::string(" ") + f.value;
        text += '\t';
        // The data folder is the application's, named by AppInfo.
        std::string help = f.help;
        // Works on a copy, as the table's text is constant. The 5 is the length of "<app>", and
        // only its first occurrence is replaced.
        if (const auto at = help.find("<app>"); at != std::string::npos) help.replace(at, 5, appFolderName());
        text += help;
        text += '\n';
    }
    return text;
}

} // namespace engine::desktop
