#pragma once
// Scripted play: one command per line, run against the frame loop.
//   touch X Y        a tap at design coordinates (began, one frame, ended)
//   drag X1 Y1 X2 Y2 FRAMES
//                    the mouse pressed at (X1, Y1), moved to (X2, Y2) over FRAMES frames
//                    and released there (in a window, as real mouse events)
//   wait SECONDS     let that much game time pass
//   shot FILE.png    save the current frame
//   softshot FILE.png  the current frame drawn again, whole, by the software back end
//                    (whatever draws the window), to compare the two
//   dump FILE.json   save the running scene's node tree
//   quit             leave the loop
//   background       as if the window were minimised (the app's background handler)
//   foreground       as if it were restored
//   stats            log "presented N frames" (frames presented since start)
// Blank lines and lines starting with "#" are skipped.
#include <string>
#include <vector>

namespace engine::desktop {

struct ScriptCommand {
    enum class Kind { Touch, Drag, Wait, Shot, SoftShot, Dump, Quit, Background, Foreground, Stats };
    Kind kind = Kind::Wait;
    float x = 0, y = 0;
    float toX = 0, toY = 0; // drag
    int frames = 0;         // drag
    double seconds = 0;
    std::string file;
    int line = 0;
};

// False with `error` naming the line when a command is unknown or malformed.
bool parseScript(const std::string& text, std::vector<ScriptCommand>& out, std::string& error);

// A script from a file, read whole and checked before anything runs, or from a pipe
// (a FIFO a test writes to), read line by line as commands arrive.
class ScriptReader {
public:
    ScriptReader() = default;
    ~ScriptReader();
    ScriptReader(const ScriptReader&) = delete;
    ScriptReader& operator=(const ScriptReader&) = delete;

    // Opening a pipe waits for its writer. False with `error` set when the file cannot
    // be read or (a regular file) holds a bad line.
    bool open(const std::string& path, std::string& error);
    enum class Status { Ready, Pending, End, Error };
    // Ready: `out` is the next command. Pending: a pipe has nothing yet. End: no more.
    // Error: a bad line came down the pipe (`error` names it).
    Status next(ScriptCommand& out, std::string& error);
    // Blocks up to `milliseconds` for more from a pipe.
    void waitForInput(int milliseconds);
    bool streaming() const { return fd_ >= 0; }

private:
    std::vector<ScriptCommand> commands_;
    std::size_t next_ = 0;
    int fd_ = -1; // a pipe being read
    std::string pending_;
    int lines_ = 0;
    bool eof_ = false;
};

} // namespace engine::desktop
