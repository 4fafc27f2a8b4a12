/*
 * Connects the page to the engine: the exported functions at the end forward to a single WebLoop,
 * which advances the director, passes on input and hands pixels, log lines and captures back
 * through the EM_JS functions. Game time has two sources that exclude each other: frame takes real
 * time from the page, and pump runs fixed steps for as long as script commands are unfinished.
 * Until start has succeeded, and again after a quit, frames, input, visibility changes and pump
 * are refused. The canvas size may be set before start, which takes its first frame size from it.
 */
#include "engine/app/Application.h"
#include "engine/app/Director.h"
#include "engine/audio/Audio.h"
#include "engine/base/AppInfo.h"
#include "engine/base/Log.h"
#include "engine/input/Touch.h"
#include "engine/platform/Files.h"
#include "engine/platform/desktop/SceneDump.h"
#include "engine/platform/desktop/Script.h"
#include "engine/platform/web/Web.h"
#include "engine/render/Texture.h"
#include "engine/render/soft/SoftRenderer.h"
#include "engine/scene/Scene.h"
#include "engine/ui/FocusManager.h"

#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <vector>

// The page's side (web/shell/page.js): the 2D context of the canvas, the hook's stored
// results and the log it keeps.
EM_JS(void, flipnook_js_put_pixels, (const std::uint8_t* rgba, int x, int y, int w, int h), {
    const ctx = Module["flipnookContext"];
    if (!ctx) return;
    const data = new Uint8ClampedArray(HEAPU8.buffer, rgba, w * h * 4);
    ctx.putImageData(new ImageData(data, w, h), x, y);
});
// Captures what the canvas holds at this moment; nothing is drawn for it. Without a store on the
// page's side the call does nothing.
EM_JS(void, flipnook_js_store_shot, (const char* name), {
    const canvas = Module["canvas"];
    if (canvas && Module["flipnookStore"])
        Module["flipnookStore"](UTF8ToString(name), canvas.toDataURL("image/png"));
});
// The pixels go through a canvas made for this call, so the visible one is untouched. slice copies
// them out of the program's memory first.
EM_JS(void, flipnook_js_store_rgba, (const char* name, const std::uint8_t* rgba, int w, int h), {
    if (!Module["flipnookStore"]) return;
    const c = document.createElement("canvas");
    c.width = w;
    c.height = h;
    c.getContext("2d").putImageData(
        new ImageData(new Uint8ClampedArray(HEAPU8.slice(rgba, rgba + w * h * 4).buffer), w, h), 0, 0);
    Module["flipnookStore"](UTF8ToString(name), c.toDataURL("image/png"));
});
EM_JS(void, flipnook_js_store_text, (const char* name, const char* text), {
    if (Module["flipnookStore"]) Module["flipnookStore"](UTF8ToString(name), UTF8ToString(text));
});
// Both strings are decoded during the call, so the caller's buffers need to live only until it
// returns.
EM_JS(void, flipnook_js_log, (int priority, const char* tag, const char* message), {
    if (Module["flipnookLog"]) Module["flipnookLog"](priority, UTF8ToString(tag), UTF8ToString(message));
});
EM_JS(void, flipnook_js_quit, (), {
    if (Module["flipnookQuit"]) Module["flipnookQuit"]();
});

namespace engine {

namespace {

const char* kTag = "engine";

// The software renderer's frames, copied into the canvas rectangle by rectangle. The
// canvas is opaque: whatever alpha the frame has, the window shows the colour.
class CanvasOutput : public SoftRenderer::Output {
public:
    // False until resize has brought a real size; width and height are written in either case.
    bool size(int& width, int& height) override {
        width = width_;
        height = height_;
        return width_ > 0 && height_ > 0;
    }
    // Each rectangle is clipped to what frame and canvas have in common, since the two sizes can
    // differ around a resize. On a canvas and frame 800 wide, a rectangle at x 790 with width 20
    // is cut to 10 columns.
    void show(const soft::Canvas& frame, const std::vector<PixelRect>& changed) override {
        const PixelRect bounds{0, 0, std::min(frame.width, width_), std::min(frame.height, height_)};
        for (const PixelRect& want : changed) {
            const PixelRect r = want.intersect(bounds);
            if (r.empty()) continue;
            // ImageData wants its rows tightly packed, so the rectangle is gathered row by row
            // into this buffer: 10 by 5 pixels take 200 bytes. Its memory is kept for later
            // rectangles.
            scratch_.resize(std::size_t(r.w) * std::size_t(r.h) * 4);
            std::uint8_t* out = scratch_.data();
            for (int y = 0; y < r.h; ++y) {
                const std::uint8_t* row = frame.at(r.x, r.y + y);
                for (int x = 0; x < r.w; ++x, out += 4, row += 4) {
                    out[0] = row[0];
                    out[1] = row[1];
                    out[2] = row[2];
                    out[3] = 255;
                }
            }
            flipnook_js_put_pixels(scratch_.data(), r.x, r.y, r.w, r.h);
        }
    }
    void resize(int width, int height) {
        width_ = width;
        height_ = height;
    }

private:
    int width_ = 0, height_ = 0;
    std::vector<std::uint8_t> scratch_;
};

// Owns the renderer and its output, and borrows the director. Besides the command queue it holds
// the state of a command already taken from the queue but spread over several frames, so an empty
// script_ alone does not mean that the script is finished.
class WebLoop {
public:
    int start(void (*startHook)());
    bool frame(double dt); // false once the loop has quit
    void resize(int width, int height);
    void pointer(int phase, float x, float y);
    bool key(int key);
    void visibility(bool hidden);
    std::string queueScript(const std::string& text);
    int pump(double budgetMs);
    std::string dump() const { return dumpNodeTree(director_ ? director_->getRunningScene() : nullptr); }
    long frames() const { return framesRendered_; }

private:
    void enterBackground();
    void enterForeground();
    void step(float dt);
    // One command's worth of frames: false when the queue is empty (or the loop quit).
    bool scriptFrame();
    bool softwareShot(const std::string& name);

    // Null until start; resize and dump test it because both may be called earlier.
    Director* director_ = nullptr;
    CanvasOutput output_;
    std::unique_ptr<SoftRenderer> soft_;
    bool started_ = false, quit_ = false, background_ = false, pointerDown_ = false;
    bool firstPresented_ = false, framesDrawn_ = false;
    long framesPresented_ = 0, framesRendered_ = 0;
    // Failed script steps since pump last reported a finished script.
    int failures_ = 0;

    std::deque<desktop::ScriptCommand> script_;
    long waitFrames_ = 0;
    bool touchToEnd_ = false;
    Point touchPoint_;
    desktop::ScriptCommand drag_;
    // -1 when no drag runs, otherwise the number of steps since the press.
    int dragStep_ = -1;
};

// Built at the first call, so a page call that arrives before runWeb finds a loop that is not
// started yet.
WebLoop& loop() {
    static WebLoop instance;
    return instance;
}

// The log sink comes first so that later messages, including those about a failed start, reach the
// page. A return of 1 leaves started_ false, which keeps frame, input and pump shut.
int WebLoop::start(void (*startHook)()) {
    setLogSink([](LogPriority priority, std::string_view tag, std::string_view message) {
        // A string_view need not end in a zero byte, but the JavaScript side reads C strings,
        // hence the copies.
        const std::string t(tag), m(message);
        flipnook_js_log(int(priority), t.c_str(), m.c_str());
    });
    // The page fetched the resources into the in-memory file system; the player's files
    // there are a scratch area (the settings live in the browser's storage).
    Files::instance().setResourceRoot("/resources");
    Files::instance().setWritablePath("/home/web_user/" + appFolderName() + "/");
    logPrint(LogPriority::Info, kTag, "resources from %s", Files::instance().getResourceRoot().c_str());

    director_ = Director::instance();
    soft_ = std::make_unique<SoftRenderer>(&output_);
    soft_->setOwnsPictures(true); // the decoded pictures are all there is
    director_->setFrameSize(Size(float(soft_->outputWidth()), float(soft_->outputHeight())));
    director_->setRenderer(soft_.get());
    // Runs with the director and renderer in place but before the application is looked up, so the
    // hook can still create that object.
    if (startHook) startHook();
    Application* app = Application::instance();
    if (!app) {
        logPrint(LogPriority::Error, kTag, "no application object was created");
        return 1;
    }
    if (!app->applicationDidFinishLaunching()) {
        logPrint(LogPriority::Error, kTag, "the application did not start");
        return 1;
    }
    started_ = true;
    return 0;
}

// An empty size is ignored and the last good one stays. Before start only the output learns the
// size.
void WebLoop::resize(int width, int height) {
    if (width <= 0 || height <= 0) return;
    output_.resize(width, height);
    if (!director_) return;
    director_->setFrameSize(Size(float(width), float(height)));
    // Setting a canvas's size clears it, and show receives only changed rectangles, so everything
    // has to be drawn again.
    soft_->invalidate();
}

// The one place where game time advances, for real frames and scripted ones alike. The design size
// is handed over before each step, so a change made by the game takes effect in the next one.
// Steps after which the director is not animating are not counted; of the others, framesRendered_
// takes them all and framesPresented_ those not skipped. With 100 such steps and 60 skipped, the
// counts grow by 100 and 40.
void WebLoop::step(float dt) {
    soft_->setDesignSize(director_->getWinSize());
    director_->step(dt);
    if (!director_->isAnimating()) return;
    framesDrawn_ = true;
    ++framesRendered_;
    if (!soft_->lastFrameSkipped()) ++framesPresented_;
    if (!firstPresented_) {
        firstPresented_ = true;
        logPrint(LogPriority::Info, kTag, "first frame presented at %.3f s", emscripten_get_now() / 1000.0);
    }
}

// False tells the page that the loop is not running. While a script is unfinished the answer is
// true although no step was made.
bool WebLoop::frame(double dt) {
    if (!started_ || quit_) return false;
    // A script owns the frames while it runs: its time is exact.
    if (!script_.empty() || waitFrames_ > 0 || touchToEnd_ || dragStep_ >= 0) return true;
    // After a long pause the game moves on by one small step: a dt of 3 seconds becomes 0.25, and
    // a negative one becomes 0.
    step(float(std::clamp(dt, 0.0, kMaxWebFrameDelta)));
    return true;
}

// Keys are refused while a pointer is down, so focus and touch do not act on the game at the same
// time.
bool WebLoop::key(int key) {
    if (!started_ || quit_ || background_ || pointerDown_) return false;
    // Checked before the cast, and relies on Up being the lowest and Back the highest value of
    // NavKey.
    if (key < int(NavKey::Up) || key > int(NavKey::Back)) return false;
    const bool done = director_->focus().handleKey(NavKey(key));
    logPrint(LogPriority::Debug, kTag, "key %s%s", navKeyName(NavKey(key)), done ? "" : " (nothing to do)");
    return done;
}

// Takes canvas pixels and converts them to design coordinates. Moves, releases and cancels count
// only after an accepted press, so a touch begun here gets one end or one cancel. A second press
// while the first is held is dropped, as there is just the one touch with id 0.
void WebLoop::pointer(int phase, float x, float y) {
    if (!started_ || quit_) return;
    TouchDispatcher& touches = director_->touchDispatcher();
    const Point at = soft_->pixelToDesign(x, y);
    switch (phase) {
    case 0: {
        if (pointerDown_ || background_) return;
        // A press on the backdrop beside the game would reach whatever waits off screen.
        const Size win = director_->getWinSize();
        // The edges count as inside: with a width of 800, x 800 is accepted and 801 is not. Only
        // the press is checked, so a drag may leave the game's area and still be followed and
        // released.
        if (at.x < 0 || at.y < 0 || at.x > win.width || at.y > win.height) return;
        pointerDown_ = true;
        touches.touchBegan(0, at);
        break;
    }
    case 1:
        if (pointerDown_) touches.touchMoved(0, at);
        break;
    case 2:
        if (!pointerDown_) return;
        pointerDown_ = false;
        touches.touchEnded(0, at);
        break;
    default:
        if (!pointerDown_) return;
        pointerDown_ = false;
        touches.touchCancelled(0, at);
        break;
    }
}

// Reached from the page's visibility and from the script; background_ makes a second call in a row
// do nothing. A held touch is cancelled before the application hears of the change, and the
// release that may follow finds pointerDown_ false and is dropped.
void WebLoop::enterBackground() {
    if (background_) return;
    background_ = true;
    if (pointerDown_) {
        director_->touchDispatcher().touchCancelled(0, Point());
        pointerDown_ = false;
    }
    logPrint(LogPriority::Debug, kTag, "to the background");
    if (Application* app = Application::instance()) app->applicationDidEnterBackground();
}

void WebLoop::enterForeground() {
    if (!background_) return;
    background_ = false;
    logPrint(LogPriority::Debug, kTag, "to the foreground");
    if (Application* app = Application::instance()) app->applicationWillEnterForeground();
    soft_->invalidate(); // the browser may have dropped the canvas's pixels meanwhile
}

void WebLoop::visibility(bool hidden) {
    if (!started_ || quit_) return;
    if (hidden)
        enterBackground();
    else
        enterForeground();
}

// Parsed into a local list first, so a bad line leaves the queue as it was. Good commands go
// behind those already waiting, so scripts run in the order they came.
std::string WebLoop::queueScript(const std::string& text) {
    std::vector<desktop::ScriptCommand> commands;
    std::string error;
    if (!desktop::parseScript(text, commands, error)) return error.empty() ? "bad script" : error;
    if (quit_) return "the game has quit";
    script_.insert(script_.end(), commands.begin(), commands.end());
    return {};
}

bool WebLoop::softwareShot(const std::string& name) {
    // This one frame drawn whole in memory, as the desktop's softshot does.
    SoftRenderer offscreen(soft_->outputWidth(), soft_->outputHeight());
    // The director draws through a local renderer here, so the window's own must be put back
    // before this function returns, whether or not the pixels could be read. render is called
    // without step, so no game time passes.
    director_->setRenderer(&offscreen);
    offscreen.setDesignSize(director_->getWinSize());
    director_->render();
    std::vector<std::uint8_t> rgba;
    int w = 0, h = 0;
    const bool ok = offscreen.readLastFrame(rgba, w, h);
    director_->setRenderer(soft_.get());
    if (ok) flipnook_js_store_rgba(name.c_str(), rgba.data(), w, h);
    return ok;
}

// Advances the script by one step of the director's interval. Whatever is left of an earlier
// command comes first: the end of a touch, then a drag, then a wait. Only then are commands taken
// from the queue, and those needing no frame run one after another until one makes a step. False
// therefore can also mean that such commands were carried out and the queue ran empty.
bool WebLoop::scriptFrame() {
    // The desktop loop's script semantics, command for command (Desktop.cpp).
    const float interval = float(std::max(1e-4, director_->getFrameInterval()));
    TouchDispatcher& touches = director_->touchDispatcher();
    // Sent at the start of the next call, so exactly one step lies between began and ended. It
    // takes no step itself, and the next command follows in the same call.
    if (touchToEnd_) {
        touches.touchEnded(0, touchPoint_);
        touchToEnd_ = false;
    }
    if (dragStep_ >= 0) {
        // With 4 frames, the calls after the press move to 0.25, 0.5, 0.75 and 1 of the way, and a
        // fifth releases at the end point, where t is held at 1. Counting the press, such a drag
        // takes 6 steps.
        ++dragStep_;
        const float t = std::min(1.0f, float(dragStep_) / float(drag_.frames));
        const Point at(drag_.x + (drag_.toX - drag_.x) * t, drag_.y + (drag_.toY - drag_.y) * t);
        if (dragStep_ <= drag_.frames) {
            touches.touchMoved(0, at);
        } else {
            touches.touchEnded(0, at);
            dragStep_ = -1;
        }
        step(interval);
        return true;
    }
    if (waitFrames_ > 0) {
        --waitFrames_;
        step(interval);
        return true;
    }
    while (!script_.empty() && !quit_) {
        // A copy, because pop_front destroys the element while the command is still needed.
        const desktop::ScriptCommand c = script_.front();
        script_.pop_front();
        switch (c.kind) {
        case desktop::ScriptCommand::Kind::Touch:
            touchPoint_ = Point(c.x, c.y);
            touches.touchBegan(0, touchPoint_);
            touchToEnd_ = true;
            step(interval);
            return true;
        case desktop::ScriptCommand::Kind::Drag:
            drag_ = c;
            dragStep_ = 0;
            touches.touchBegan(0, Point(c.x, c.y));
            step(interval);
            return true;
        case desktop::ScriptCommand::Kind::Wait:
            // Rounded to whole steps: 1 second at an interval of 1/60 gives 60, one made now and
            // 59 in later calls. Less than half an interval rounds to 0, and the loop goes
            // straight on to the next command.
            waitFrames_ = std::lround(c.seconds / interval);
            if (waitFrames_ > 0) {
                --waitFrames_;
                step(interval);
                return true;
            }
            break;
        case desktop::ScriptCommand::Kind::Shot:
            // Before the first counted step the canvas may hold no picture yet, so one is drawn
            // without moving time.
            if (!framesDrawn_) director_->render();
            flipnook_js_store_shot(c.file.c_str());
            break;
        case desktop::ScriptCommand::Kind::SoftShot:
            if (!softwareShot(c.file)) {
                logPrint(LogPriority::Error, kTag, "script line %d: screenshot %s failed", c.line,
                         c.file.c_str());
                // The script carries on after a failure; pump reports it once everything is done.
                ++failures_;
            }
            break;
        case desktop::ScriptCommand::Kind::Dump:
            flipnook_js_store_text(c.file.c_str(), dump().c_str());
            break;
        case desktop::ScriptCommand::Kind::Quit:
            // Set before the application's handler runs, so a call back into the loop from there
            // finds it stopped. The remaining commands are dropped, and pump answers -1 from now
            // on.
            quit_ = true;
            script_.clear();
            // A page has no normal exit of its own: this is it.
            if (Application* app = Application::instance()) app->applicationWillTerminate();
            flipnook_js_quit();
            return false;
        case desktop::ScriptCommand::Kind::Background:
            enterBackground();
            break;
        case desktop::ScriptCommand::Kind::Foreground:
            enterForeground();
            break;
        case desktop::ScriptCommand::Kind::Stats:
            logPrint(LogPriority::Info, kTag, "presented %ld frames of %ld (the others showed nothing new)",
                     framesPresented_, framesRendered_);
            logPrint(LogPriority::Info, kTag, "memory: pictures %zu KB in %zu textures, sounds %zu KB",
                     TextureCache::instance().pixelBytes() / 1024, TextureCache::instance().count(),
                     Audio::instance().decodedBytes() / 1024);
            break;
        }
    }
    return false;
}

// The time is looked at only after a scriptFrame call, so even a budget of 0 makes one, and a slow
// step can overrun the budget.
int WebLoop::pump(double budgetMs) {
    if (!started_ || quit_) return -1;
    const double until = emscripten_get_now() + budgetMs;
    do {
        if (!scriptFrame()) {
            if (quit_) return -1;
            if (waitFrames_ == 0 && !touchToEnd_ && dragStep_ < 0 && script_.empty()) {
                // Cleared as it is reported, so the next script starts with a count of its own.
                const int failed = failures_;
                failures_ = 0;
                return failed > 0 ? -2 : 0;
            }
        }
    } while (emscripten_get_now() < until);
    return 1;
}

} // namespace

int runWeb(void (*startHook)()) {
    return loop().start(startHook);
}

} // namespace engine

// What the page calls.
extern "C" {

EMSCRIPTEN_KEEPALIVE int flipnook_web_frame(double dt) {
    return engine::loop().frame(dt) ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE void flipnook_web_resize(int width, int height) {
    engine::loop().resize(width, height);
}

// phase: 0 down, 1 move, 2 up, 3 cancelled; canvas pixels.
EMSCRIPTEN_KEEPALIVE void flipnook_web_pointer(int phase, float x, float y) {
    engine::loop().pointer(phase, x, y);
}

// key: an engine::NavKey (0 up, 1 down, 2 left, 3 right, 4 next, 5 previous, 6 press,
// 7 back); 1 when it did something, so the page keeps the browser's own use of the key.
EMSCRIPTEN_KEEPALIVE int flipnook_web_key(int key) {
    return engine::loop().key(key) ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE void flipnook_web_visibility(int hidden) {
    engine::loop().visibility(hidden != 0);
}

// "" when queued, else the reason (a bad line is named; nothing of the script runs).
EMSCRIPTEN_KEEPALIVE const char* flipnook_web_script(const char* text) {
    // Static so that the text outlives the return; the pointer holds until the next call, and the
    // page has to copy the string before then.
    static std::string answer;
    answer = engine::loop().queueScript(text ? text : "");
    return answer.c_str();
}

// Runs queued script frames for about `budgetMs`: 1 more to do, 0 done, -1 the game has
// quit, -2 done with failed steps (logged).
EMSCRIPTEN_KEEPALIVE int flipnook_web_pump(double budgetMs) {
    return engine::loop().pump(budgetMs);
}

EMSCRIPTEN_KEEPALIVE const char* flipnook_web_dump() {
    // The same arrangement as for the script's answer, with a string of its own, so the two calls
    // do not overwrite each other.
    static std::string answer;
    answer = engine::loop().dump();
    return answer.c_str();
}

// Counts every step that was drawn, including those skipped because nothing had changed.
EMSCRIPTEN_KEEPALIVE double flipnook_web_frames() {
    return double(engine::loop().frames());
}
}
