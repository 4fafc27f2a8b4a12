#pragma once
// Scripted play: one command per line, run against the frame loop.
//   touch X Y        a tap at design coordinates (began, one frame, ended)
//   wait SECONDS     let that much game time pass
//   shot FILE.png    save the current frame
//   dump FILE.json   save the running scene's node tree
//   quit             leave the loop
//   background       as if the window were minimised (the app's background handler)
//   foreground       as if it were restored
// Blank lines and lines starting with "#" are skipped.
#include <string>
#include <vector>

namespace engine::desktop {

struct ScriptCommand {
    enum class Kind { Touch, Wait, Shot, Dump, Quit, Background, Foreground };
    Kind kind = Kind::Wait;
    float x = 0, y = 0;
    double seconds = 0;
    std::string file;
    int line = 0;
};

// False with `error` naming the line when a command is unknown or malformed.
bool parseScript(const std::string& text, std::vector<ScriptCommand>& out, std::string& error);

} // namespace engine::desktop
