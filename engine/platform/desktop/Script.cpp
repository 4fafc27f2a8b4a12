#include "engine/platform/desktop/Script.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace engine::desktop {

namespace {

bool number(const std::string& text, double& out) {
    errno = 0;
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return !text.empty() && end == text.c_str() + text.size() && errno != ERANGE && std::isfinite(out);
}

} // namespace

bool parseScript(const std::string& text, std::vector<ScriptCommand>& out, std::string& error) {
    std::istringstream in(text);
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        ++n;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream words(line);
        std::string cmd;
        if (!(words >> cmd) || cmd[0] == '#') continue;
        std::vector<std::string> args;
        for (std::string w; words >> w;) args.push_back(w);
        ScriptCommand c;
        c.line = n;
        auto fail = [&](const std::string& why) {
            error = "line " + std::to_string(n) + ": " + why + " (\"" + line + "\")";
            return false;
        };
        if (cmd == "touch") {
            double x, y;
            if (args.size() != 2 || !number(args[0], x) || !number(args[1], y))
                return fail("touch wants two numbers: touch X Y");
            c.kind = ScriptCommand::Kind::Touch;
            c.x = float(x);
            c.y = float(y);
        } else if (cmd == "wait") {
            if (args.size() != 1 || !number(args[0], c.seconds) || c.seconds < 0)
                return fail("wait wants a number of seconds, 0 or more");
            c.kind = ScriptCommand::Kind::Wait;
        } else if (cmd == "shot" || cmd == "dump") {
            // File names may hold spaces: everything after the command.
            const auto start = line.find(cmd) + cmd.size();
            std::string file = line.substr(start);
            file.erase(0, file.find_first_not_of(" \t"));
            file.erase(file.find_last_not_of(" \t") + 1);
            if (file.empty()) return fail(cmd + " wants a file name");
            c.kind = cmd == "shot" ? ScriptCommand::Kind::Shot : ScriptCommand::Kind::Dump;
            c.file = file;
        } else if (cmd == "quit" || cmd == "background" || cmd == "foreground") {
            if (!args.empty()) return fail(cmd + " takes nothing");
            c.kind = cmd == "quit" ? ScriptCommand::Kind::Quit
                     : cmd == "background" ? ScriptCommand::Kind::Background
                                           : ScriptCommand::Kind::Foreground;
        } else {
            return fail("unknown command \"" + cmd + "\"");
        }
        out.push_back(std::move(c));
    }
    return true;
}

} // namespace engine::desktop
