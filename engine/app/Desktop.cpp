/*
 * Runs the game on the desktop: the command line picks an SDL window or a headless renderer, and a
 * loop then drives the director until the quit flag is set. Each pass takes window events, then
 * script commands, then one director step, then timed shots and the time limit, and finally waits
 * for the next frame. Mouse and scripted touches both reach the dispatcher as touch 0. Opening
 * must succeed before the application is launched, because it gives the director its frame size
 * and renderer. An application object must already exist when the loop starts.
 */
#include "engine/app/Desktop.h"

#include "engine/app/Application.h"
#include "engine/app/Director.h"
#include "engine/base/Log.h"
#include "engine/input/Touch.h"
#include "engine/platform/Files.h"
#include "engine/platform/desktop/DesktopOptions.h"
#include "engine/platform/desktop/SceneDump.h"
#include "engine/platform/desktop/Script.h"
#include "engine/render/headless/HeadlessRenderer.h"
#include "engine/render/sdl/SdlRenderer.h"
#include "engine/scene/Scene.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <thread>

namespace engine {

namespace {

const char* kTag = "engine";
using Clock = std::chrono::steady_clock;

// The clock's starting point is arbitrary, so a value only means something against another reading
// of the same clock.
double monotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

class DesktopLoop {
public:
    explicit DesktopLoop(const desktop::Options& options) : opt_(options) {}
    int run();

private:
    int open();
    void handleEvent(const SDL_Event& e);
    void syncWindowState();
    void enterBackground();
    void enterForeground();
    void runScript();
    bool screenshot(const std::string& path);
    Point windowToDesign(int x, int y) const;
    void afterStep(float dt);
    void pace(Clock::duration frameTime, double interval);

    desktop::Options opt_;
    std::vector<desktop::ScriptCommand> script_;
    // Index of the next command to run; it moves on as a command is fetched, before that command
    // is carried out.
    std::size_t pc_ = 0;
    // Frames still to let pass before the next command, not counting the current one.
    long waitFrames_ = 0;
    // Set when a scripted touch has begun; the next runScript call ends it at touchPoint_ before
    // doing anything else.
    bool touchToEnd_ = false;
    Point touchPoint_;
    // True from a successful parse until the last command is done. run() reads it before the loop
    // for its timing choices, so those outlast the script.
    bool scripted_ = false;

    Director* director_ = nullptr;
    // Declared before sdl_ so that it is destroyed after it on an early return: sdl_ draws through
    // this window's renderer.
    std::unique_ptr<SdlWindow> window_;
    std::unique_ptr<SdlRenderer> sdl_;
    std::unique_ptr<HeadlessRenderer> headless_;
    // Not owned: points at whichever of sdl_ or headless_ was created.
    Renderer* renderer_ = nullptr;

    bool quit_ = false;
    bool background_ = false;
    bool mouseDown_ = false;
    bool windowChanged_ = false;
    bool firstPresented_ = false;
    bool framesDrawn_ = false;
    // Sum of the steps given to the director, not wall time; timed shots and the time limit are
    // measured against it.
    double gameTime_ = 0;
    int failures_ = 0;
    std::vector<desktop::ShotAt> pendingShots_;
    int f12Shots_ = 0;

    // Pacing: vsync is trusted only after frames show it really blocks.
    bool vsyncTrusted_ = false;
    int vsyncProbeFrames_ = 0;
    std::vector<double> probeTimes_;
    // When the next frame is due, for pacing by the clock.
    Clock::time_point next_;
};

// Returns 0 on success, 1 for a script that cannot be read or parsed and 2 when no window opens.
// The script is parsed first, so a bad one fails before a window appears.
int DesktopLoop::open() {
    if (!opt_.resources.empty()) Files::instance().setResourceRoot(opt_.resources);
    if (!opt_.writableDir.empty()) Files::instance().setWritablePath(opt_.writableDir);
    if (!opt_.script.empty()) {
        std::ifstream in(opt_.script, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "flipnook: cannot read the script %s\n", opt_.script.c_str());
            return 1;
        }
        std::stringstream text;
        text << in.rdbuf();
        std::string error;
        if (!desktop::parseScript(text.str(), script_, error)) {
            std::fprintf(stderr, "flipnook: script %s, %s\n", opt_.script.c_str(), error.c_str());
            return 1;
        }
        scripted_ = true;
    }
    pendingShots_ = opt_.shots;
    // afterStep looks only at the front entry, so the earliest shot has to come first.
    std::sort(pendingShots_.begin(), pendingShots_.end(),
              [](const desktop::ShotAt& a, const desktop::ShotAt& b) { return a.seconds < b.seconds; });

    director_ = Director::instance();
    if (opt_.headless) {
        headless_ = std::make_unique<HeadlessRenderer>();
        renderer_ = headless_.get();
        director_->setFrameSize(Size(float(opt_.width), float(opt_.height)));
    } else {
        SdlWindow::Options w;
        w.title = "Flipnook";
        w.width = opt_.width;
        w.height = opt_.height;
        // A script steps fixed frames; vsync would only slow it.
        w.vsync = !scripted_;
        std::string error;
        window_ = SdlWindow::open(w, error);
        if (!window_) {
            std::fprintf(stderr,
                         "flipnook: no display to open the window on (%s). Run it from a desktop session, "
                         "or with --headless.\n",
                         error.c_str());
            return 2;
        }
        sdl_ = std::make_unique<SdlRenderer>(window_->renderer());
        // Kept frames cost a copy each; only scripts and timed shots read them back.
        sdl_->setKeepFrame(scripted_ || !pendingShots_.empty());
        renderer_ = sdl_.get();
        // Measured in output pixels, which can outnumber window units on a high-density display.
        director_->setFrameSize(Size(float(sdl_->outputWidth()), float(sdl_->outputHeight())));
        logPrint(LogPriority::Info, kTag, "window %dx%d, renderer %s%s", opt_.width, opt_.height,
                 window_->driverName().c_str(), window_->vsyncRequested() ? " with vsync" : "");
    }
    director_->setRenderer(renderer_);
    return 0;
}

// Mouse positions come in window units, the renderer works in output pixels. With a window 800
// wide and an output of 1600, sx is 2 and x = 10 becomes 10.5 * 2 = 21; the half aims at the
// middle of the unit. Without a window the position is passed through unchanged.
Point DesktopLoop::windowToDesign(int x, int y) const {
    if (!window_ || !sdl_) return Point(float(x), float(y));
    int ww = 1, wh = 1;
    SDL_GetWindowSize(window_->window(), &ww, &wh);
    const float sx = float(sdl_->outputWidth()) / float(std::max(ww, 1));
    const float sy = float(sdl_->outputHeight()) / float(std::max(wh, 1));
    return sdl_->pixelToDesign((float(x) + 0.5f) * sx, (float(y) + 0.5f) * sy);
}

void DesktopLoop::enterBackground() {
    if (background_) return;
    background_ = true;
    // A held touch is cancelled before the application is told, and clearing the flag makes the
    // later button release count for nothing.
    if (mouseDown_) {
        director_->touchDispatcher().touchCancelled(0, Point());
        mouseDown_ = false;
    }
    logPrint(LogPriority::Debug, kTag, "to the background");
    if (Application* app = Application::instance()) app->applicationDidEnterBackground();
}

void DesktopLoop::enterForeground() {
    if (!background_) return;
    background_ = false;
    logPrint(LogPriority::Debug, kTag, "to the foreground");
    if (Application* app = Application::instance()) app->applicationWillEnterForeground();
    // Pacing restarts from the return, so the time away is not treated as lateness.
    next_ = Clock::now();
}

void DesktopLoop::syncWindowState() {
    // Judged by the window's state once the queue is drained: a new window reports
    // hidden then shown, which must not send the game to the background and back.
    if (!windowChanged_ || !window_) return;
    windowChanged_ = false;
    const Uint32 flags = SDL_GetWindowFlags(window_->window());
    // Either flag counts as background. Both enter functions ignore a repeat, so maximizing a
    // visible window notifies nobody.
    const bool hidden = (flags & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) != 0;
    if (hidden) enterBackground();
    else enterForeground();
}

void DesktopLoop::handleEvent(const SDL_Event& e) {
    switch (e.type) {
    case SDL_QUIT: quit_ = true; break;
    case SDL_WINDOWEVENT:
        switch (e.window.event) {
        case SDL_WINDOWEVENT_MINIMIZED:
        case SDL_WINDOWEVENT_HIDDEN:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_MAXIMIZED: windowChanged_ = true; break;
        default: break;
        }
        break;
    case SDL_MOUSEBUTTONDOWN:
        if (e.button.button == SDL_BUTTON_LEFT && !mouseDown_ && !background_) {
            mouseDown_ = true;
            director_->touchDispatcher().touchBegan(0, windowToDesign(e.button.x, e.button.y));
        }
        break;
    case SDL_MOUSEMOTION:
        if (mouseDown_) director_->touchDispatcher().touchMoved(0, windowToDesign(e.motion.x, e.motion.y));
        break;
    case SDL_MOUSEBUTTONUP:
        // A release without an accepted press is dropped, such as one after the touch was
        // cancelled on going to the background.
        if (e.button.button == SDL_BUTTON_LEFT && mouseDown_) {
            mouseDown_ = false;
            director_->touchDispatcher().touchEnded(0, windowToDesign(e.button.x, e.button.y));
        }
        break;
    case SDL_KEYDOWN:
        if (e.key.keysym.sym == SDLK_F12 && sdl_) {
            char name[64];
            // The counter goes up before it is used, so the first file of a run is
            // flipnook-001.png.
            std::snprintf(name, sizeof name, "flipnook-%03d.png", ++f12Shots_);
            if (screenshot(name)) logPrint(LogPriority::Info, kTag, "screenshot saved: %s", name);
        }
        break;
    default: break;
    }
}

// Takes one of three routes: headless draws the scene afresh into memory, a window that keeps no
// frames draws once more with keeping switched on, and a window that keeps them saves the last
// one.
bool DesktopLoop::screenshot(const std::string& path) {
    if (headless_) {
        // No window: draw this one frame with SDL's software renderer into memory.
        SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, opt_.width, opt_.height, 32, SDL_PIXELFORMAT_RGBA32);
        SDL_Renderer* software = surface ? SDL_CreateSoftwareRenderer(surface) : nullptr;
        bool ok = false;
        if (software) {
            {
                // The inner scope ends this object before the SDL renderer it was built on is
                // destroyed below.
                SdlRenderer offscreen(software);
                offscreen.setKeepFrame(true);
                director_->setRenderer(&offscreen);
                director_->render();
                ok = offscreen.saveScreenshot(path);
                // Must happen before the scope closes, or the director would be left pointing at a
                // destroyed renderer.
                director_->setRenderer(headless_.get());
            }
            SDL_DestroyRenderer(software);
        } else {
            logPrint(LogPriority::Error, kTag, "screenshot %s: no software renderer (%s)", path.c_str(), SDL_GetError());
        }
        if (surface) SDL_FreeSurface(surface);
        return ok;
    }
    if (!sdl_->keepFrame()) {
        // Frames are not kept unless asked for: keep one now.
        sdl_->setKeepFrame(true);
        director_->render();
        const bool ok = sdl_->saveScreenshot(path);
        sdl_->setKeepFrame(false);
        return ok;
    }
    // A script runs ahead of the step, so a shot as its first command finds no frame drawn yet.
    if (!framesDrawn_) director_->render();
    return sdl_->saveScreenshot(path);
}

// Called once per frame before the step. Commands run back to back until one needs time: a touch,
// or a wait of at least one frame. A touch begins in one frame and ends at the start of the next,
// so the game gets one step with it held.
void DesktopLoop::runScript() {
    if (!scripted_) return;
    if (touchToEnd_) {
        director_->touchDispatcher().touchEnded(0, touchPoint_);
        touchToEnd_ = false;
    }
    if (waitFrames_ > 0) {
        --waitFrames_;
        return;
    }
    // The lower bound keeps the division for waits away from zero.
    const double interval = std::max(1e-4, director_->getFrameInterval());
    while (pc_ < script_.size()) {
        const desktop::ScriptCommand& c = script_[pc_++];
        switch (c.kind) {
        case desktop::ScriptCommand::Kind::Touch:
            touchPoint_ = Point(c.x, c.y);
            director_->touchDispatcher().touchBegan(0, touchPoint_);
            touchToEnd_ = true;
            return; // ends after one frame
        case desktop::ScriptCommand::Kind::Wait:
            // Rounded to whole frames: 0.5 s at 1/60 s gives 30, of which this frame uses one and
            // the next 29 calls use the rest. A wait under half a frame rounds to 0 and the script
            // goes straight on.
            waitFrames_ = std::lround(c.seconds / interval);
            if (waitFrames_ > 0) {
                --waitFrames_; // this frame is the first one waited
                return;
            }
            break;
        case desktop::ScriptCommand::Kind::Shot:
            if (!screenshot(c.file)) {
                std::fprintf(stderr, "flipnook: script line %d: screenshot %s failed\n", c.line, c.file.c_str());
                ++failures_;
            }
            break;
        case desktop::ScriptCommand::Kind::Dump:
            if (!writeNodeTree(director_->getRunningScene(), c.file)) {
                std::fprintf(stderr, "flipnook: script line %d: dump %s failed\n", c.line, c.file.c_str());
                ++failures_;
            }
            break;
        case desktop::ScriptCommand::Kind::Quit: quit_ = true; return;
        case desktop::ScriptCommand::Kind::Background: enterBackground(); break;
        case desktop::ScriptCommand::Kind::Foreground: enterForeground(); break;
        }
    }
    // A final touch or wait returns above, so the script counts as finished only on a later call,
    // once that touch has ended or the wait has run out.
    if (pc_ >= script_.size() && !touchToEnd_) {
        scripted_ = false;
        logPrint(LogPriority::Info, kTag, "script finished");
        if (headless_) quit_ = true; // nobody to play on
    }
}

void DesktopLoop::afterStep(float dt) {
    gameTime_ += dt;
    if (director_->isAnimating()) {
        framesDrawn_ = true;
        if (!firstPresented_) {
            firstPresented_ = true;
            logPrint(LogPriority::Info, kTag, "first frame presented at %.3f ms", monotonicMs());
        }
    }
    // The tiny margin absorbs rounding in the summed time. At 1/60 s per step, a shot due at 0.5 s
    // is taken after step 30; several shots due together are all taken after the same step.
    while (!pendingShots_.empty() && gameTime_ + 1e-9 >= pendingShots_.front().seconds) {
        if (!screenshot(pendingShots_.front().file)) ++failures_;
        else logPrint(LogPriority::Info, kTag, "screenshot saved: %s", pendingShots_.front().file.c_str());
        pendingShots_.erase(pendingShots_.begin());
    }
    // A negative limit means none, and 0 quits after the first step. Checked after the shots, so
    // one due at the same moment is still taken.
    if (opt_.quitAfter >= 0 && gameTime_ + 1e-9 >= opt_.quitAfter) quit_ = true;
}

// Vsync, when requested, is probed for 30 frames without sleeping; after that either vsync alone
// paces the loop or the clock does.
void DesktopLoop::pace(Clock::duration frameTime, double interval) {
    const auto step = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(interval));
    if (window_ && window_->vsyncRequested() && vsyncProbeFrames_ < 30) {
        // While probing, presents alone pace the loop; a present that does not block
        // shows vsync is not really there.
        probeTimes_.push_back(std::chrono::duration<double>(frameTime).count());
        if (++vsyncProbeFrames_ == 30) {
            std::sort(probeTimes_.begin(), probeTimes_.end());
            SDL_DisplayMode mode{};
            int hz = 60;
            if (SDL_GetWindowDisplayMode(window_->window(), &mode) == 0 && mode.refresh_rate > 0) hz = mode.refresh_rate;
            // The median keeps a few slow frames, such as those spent loading, from passing for a
            // blocking present.
            const double median = probeTimes_[probeTimes_.size() / 2];
            // Needs frames that really block and a refresh rate matching the game's. At 60 Hz the
            // median must reach 12.5 ms. A 144 Hz display with a 1/60 s interval gives 2.4 instead
            // of about 1, so the clock is used.
            vsyncTrusted_ = median >= 0.75 / hz && std::fabs(double(hz) * interval - 1.0) < 0.1;
            logPrint(LogPriority::Debug, kTag, "vsync %s (median frame %.2f ms at %d Hz)",
                     vsyncTrusted_ ? "paces the loop" : "not effective, pacing by clock", median * 1e3, hz);
            next_ = Clock::now() + step;
        }
        return;
    }
    if (vsyncTrusted_) return;
    // The due time advances by whole steps, so a frame late by less than a step is made up by a
    // shorter sleep afterwards.
    next_ += step;
    const auto now = Clock::now();
    // Late: start afresh from now rather than rushing frames to catch up.
    if (now > next_ + step) next_ = now;
    else if (next_ > now) std::this_thread::sleep_until(next_);
}

int DesktopLoop::run() {
    if (int rc = open(); rc != 0) return rc;
    Application* app = Application::instance();
    if (!app) {
        std::fprintf(stderr, "flipnook: no application object was created\n");
        // The director must drop the renderer here, because it is destroyed with this object on
        // return.
        director_->setRenderer(nullptr);
        return 1;
    }
    if (!app->applicationDidFinishLaunching()) {
        std::fprintf(stderr, "flipnook: the application did not start\n");
        director_->setRenderer(nullptr);
        return 1;
    }
    // Scripted and headless runs advance by the nominal interval whatever the real time, so waits
    // and timed shots land on the same step in each run.
    const bool fixedStep = scripted_ || headless_;
    // A headless run with a script or a time limit goes as fast as it can: 10 s at 1/60 s is about
    // 600 steps with no sleeping. A headless run with neither is still paced.
    const bool paced = !opt_.unpaced && !(headless_ && (scripted_ || opt_.quitAfter >= 0));
    auto last = Clock::now();
    next_ = last;
    bool firstFrame = true;
    while (!quit_) {
        // A running script is exempt, since it has to keep stepping to reach its own foreground
        // command.
        if (window_ && background_ && !scripted_) {
            // Nothing is drawn in the background: sleep until the window system wakes us.
            SDL_Event e;
            if (SDL_WaitEvent(&e)) handleEvent(e);
            while (!quit_ && SDL_PollEvent(&e)) handleEvent(e);
            syncWindowState();
            // Keeps the time spent asleep out of the next step's elapsed time.
            last = Clock::now();
            continue;
        }
        if (window_) {
            SDL_Event e;
            while (!quit_ && SDL_PollEvent(&e)) handleEvent(e);
            syncWindowState();
        }
        if (quit_) break;
        runScript();
        if (quit_) break;
        const double interval = std::max(1e-4, director_->getFrameInterval());
        const auto start = Clock::now();
        float dt = float(interval);
        if (!fixedStep && !firstFrame) {
            // Real elapsed time, clamped so a stall does not leap the game's clocks.
            dt = float(std::min(std::chrono::duration<double>(start - last).count(), kMaxFrameDelta));
        }
        last = start;
        firstFrame = false;
        // Passed on every frame, so a design size changed by the game takes effect at the next
        // step.
        renderer_->setDesignSize(director_->getWinSize());
        director_->step(dt);
        afterStep(dt);
        if (paced) pace(Clock::now() - start, interval);
    }
    if (failures_ > 0) std::fprintf(stderr, "flipnook: %d script step(s) failed\n", failures_);
    // Order matters: the director lets go first, then the renderers are destroyed, and the window
    // they draw to goes last.
    director_->setRenderer(nullptr);
    sdl_.reset();
    headless_.reset();
    window_.reset();
    return failures_ > 0 ? 1 : 0;
}

} // namespace

// The result serves as the process exit code: 0 for a good run, 1 for bad options, a failed start
// or failed shots and dumps, 2 when no window could be opened.
int runDesktop(int argc, char** argv) {
    desktop::Options options;
    std::string error;
    if (!desktop::parseOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "flipnook: %s\n", error.c_str());
        return 1;
    }
    DesktopLoop loop(options);
    return loop.run();
}

} // namespace engine
