/*
 * Parses play scripts line by line into ScriptCommand values and hands them out one at a time. A
 * regular file is parsed whole in open, so a bad line is reported before the first command is
 * handed out. Anything else is treated as a pipe: next reads what has arrived, cuts off one line
 * at a time and parses it with the same parseScript. Callers open once, then call next, and on
 * Pending may use waitForInput before trying again.
 */
#include "engine/platform/desktop/Script.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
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
        // Without this, a file name from a CRLF script would end in a carriage return, since the
        // trimming below removes only spaces and tabs.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream words(line);
        std::string cmd;
        // A # starts a comment only at the start of the line's first word; after a command it
        // counts as an argument. Skipped lines have already raised n, so reported line numbers
        // match the text.
        if (!(words >> cmd) || cmd[0] == '#') continue;
        std::vector<std::string> args;
        for (std::string w; words >> w;)
            args.push_back(w);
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
        } else if (cmd == "drag") {
            double v[5];
            bool ok = args.size() == 5;
            // ok stops the loop at the first bad number, and the test below reads v[4] only when
            // all five were filled.
            for (std::size_t i = 0; ok && i < 5; ++i)
                ok = number(args[i], v[i]);
            if (!ok || v[4] < 1 || v[4] > 600 || v[4] != std::floor(v[4]))
                return fail("drag wants X1 Y1 X2 Y2 and a whole number of frames from 1 to 600");
            c.kind = ScriptCommand::Kind::Drag;
            c.x = float(v[0]);
            c.y = float(v[1]);
            c.toX = float(v[2]);
            c.toY = float(v[3]);
            c.frames = int(v[4]);
        } else if (cmd == "wait") {
            if (args.size() != 1 || !number(args[0], c.seconds) || c.seconds < 0)
                return fail("wait wants a number of seconds, 0 or more");
            c.kind = ScriptCommand::Kind::Wait;
        } else if (cmd == "shot" || cmd == "softshot" || cmd == "dump") {
            // File names may hold spaces: everything after the command.
            const auto start = line.find(cmd) + cmd.size();
            std::string file = line.substr(start);
            // When only blanks follow the command, find_first_not_of gives npos and erase clears
            // the string. The next line then gets npos + 1, which is 0, and has nothing left to
            // remove.
            file.erase(0, file.find_first_not_of(" \t"));
            file.erase(file.find_last_not_of(" \t") + 1);
            if (file.empty()) return fail(cmd + " wants a file name");
            c.kind = cmd == "shot"       ? ScriptCommand::Kind::Shot
                     : cmd == "softshot" ? ScriptCommand::Kind::SoftShot
                                         : ScriptCommand::Kind::Dump;
            c.file = file;
        } else if (cmd == "quit" || cmd == "background" || cmd == "foreground" || cmd == "stats") {
            if (!args.empty()) return fail(cmd + " takes nothing");
            c.kind = cmd == "quit"         ? ScriptCommand::Kind::Quit
                     : cmd == "background" ? ScriptCommand::Kind::Background
                     : cmd == "foreground" ? ScriptCommand::Kind::Foreground
                                           : ScriptCommand::Kind::Stats;
        } else {
            return fail("unknown command \"" + cmd + "\"");
        }
        out.push_back(std::move(c));
    }
    return true;
}

ScriptReader::~ScriptReader() {
    if (fd_ >= 0) ::close(fd_);
}

bool ScriptReader::open(const std::string& path, std::string& error) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        error = "cannot read the script " + path + ": " + std::strerror(errno);
        return false;
    }
    if (S_ISREG(st.st_mode)) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        // Checks in, not text: inserting an empty buffer sets the fail bit on text, so testing
        // that would turn down an empty script.
        if (!in) {
            error = "cannot read the script " + path;
            return false;
        }
        if (!parseScript(text.str(), commands_, error)) {
            error = "script " + path + ", " + error;
            return false;
        }
        return true;
    }
    // With a non-blocking open, read could give 0 before any writer connects, and next takes 0 as
    // the end. O_NONBLOCK is added afterwards so that reads in next return at once when nothing
    // has arrived.
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC); // a pipe: waits for its writer
    if (fd_ < 0) {
        error = "cannot read the script " + path + ": " + std::strerror(errno);
        return false;
    }
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    return true;
}

// Returns early when input arrives or the writer hangs up, and at once for a regular file or an
// ended pipe. The result of poll is not needed, since next reads and finds out for itself.
void ScriptReader::waitForInput(int milliseconds) {
    if (fd_ < 0 || eof_) return;
    pollfd p{fd_, POLLIN, 0};
    ::poll(&p, 1, milliseconds);
}

ScriptReader::Status ScriptReader::next(ScriptCommand& out, std::string& error) {
    while (next_ >= commands_.size()) {
        if (fd_ < 0 || eof_) {
            if (!pending_.empty()) { // a last line without its newline
                pending_ += '\n';
            } else {
                return Status::End;
            }
        } else {
            char buf[4096];
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n > 0)
                pending_.append(buf, std::size_t(n));
            else if (n == 0)
                eof_ = true;
            else if (errno != EAGAIN && errno != EINTR)
                eof_ = true;
        }
        // Half a line stays in pending_ until the rest arrives: "tou" from one read and "ch 10 20"
        // with its newline from the next make one touch command.
        const auto newline = pending_.find('\n');
        if (newline == std::string::npos) {
            if (fd_ >= 0 && !eof_) return Status::Pending;
            continue;
        }
        const std::string line = pending_.substr(0, newline + 1);
        pending_.erase(0, newline + 1);
        ++lines_;
        std::vector<ScriptCommand> parsed;
        if (!parseScript(line, parsed, error)) {
            error.replace(0, error.find(':'), "line " + std::to_string(lines_));
            return Status::Error;
        }
        for (ScriptCommand& c : parsed) {
            c.line = lines_;
            commands_.push_back(std::move(c));
        }
    }
    out = commands_[next_++];
    return Status::Ready;
}

} // namespace engine::desktop
