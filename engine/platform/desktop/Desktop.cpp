#include "engine/platform/desktop/Desktop.h"

#include "engine/app/Application.h"
#include "engine/app/Director.h"
#include "engine/audio/Audio.h"
#include "engine/base/AppInfo.h"
#include "engine/base/Log.h"
#include "engine/input/Touch.h"
#include "engine/platform/Files.h"
#include "engine/platform/desktop/DesktopOptions.h"
#include "engine/platform/desktop/NavInput.h"
#include "engine/platform/desktop/SceneDump.h"
#include "engine/platform/desktop/Script.h"
#include "engine/render/Texture.h"
#include "engine/render/headless/HeadlessRenderer.h"
#include "engine/render/sdl/SdlRenderer.h"
#include "engine/render/soft/SoftRenderer.h"
#include "engine/scene/Scene.h"
#include "engine/ui/FocusManager.h"

#include <SDL.h>
#include <malloc.h>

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

// CLOCK_MONOTONIC, the clock a benchmark reads as its own monotonic time before launch.
double monotonicSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// The software back end's frames, shown on the window surface rectangle by rectangle.
class SurfaceOutput : public SoftRenderer::Output {
public:
    explicit SurfaceOutput(SdlWindow& window) : window_(window) {}
    bool size(int& width, int& height) override { return window_.surfaceSize(width, height); }
    void show(const soft::Canvas& frame, const std::vector<PixelRect>& changed) override {
        window_.presentRects(frame.pixels.data(), frame.width, frame.height, changed);
    }

private:
    SdlWindow& window_;
};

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
    bool runScript(); // false: the script has nothing yet, do not step
    bool screenshot(const std::string& path);
    bool softwareShot(const std::string& path);
    void logMemory();
    Point windowToDesign(int x, int y) const;
    // A scripted mouse event at design coordinates: in a window it goes through SDL's
    // queue like a real one; headless it reaches the touch dispatcher directly.
    void scriptedMouse(Uint32 type, Point design);
    void afterStep(float dt);
    void checkQuitAfter();
    void pace(Clock::duration frameTime, double interval);
    void navKey(NavKey key);
    void controllerAdded(int deviceIndex);
    void controllerRemoved(SDL_JoystickID id);

    desktop::Options opt_;
    desktop::ScriptReader script_;
    long waitFrames_ = 0;
    bool touchToEnd_ = false;
    Point touchPoint_;
    desktop::ScriptCommand drag_; // the drag under way
    int dragStep_ = -1;           // -1: none
    bool scripted_ = false;

    Director* director_ = nullptr;
    std::unique_ptr<SdlWindow> window_;
    std::unique_ptr<SurfaceOutput> surface_;
    std::unique_ptr<SdlRenderer> gl_;
    std::unique_ptr<SoftRenderer> soft_;
    WindowRenderer* sdl_ = nullptr; // whichever of the two draws the window
    std::unique_ptr<HeadlessRenderer> headless_;
    Renderer* renderer_ = nullptr;

    bool quit_ = false;
    bool background_ = false;
    bool mouseDown_ = false;
    bool windowChanged_ = false;
    bool firstPresented_ = false;
    bool framesDrawn_ = false;
    long framesPresented_ = 0; // frames that reached the screen (skipped unchanged ones do not)
    long framesRendered_ = 0;  // frames the game drew, changed or not
    double gameTime_ = 0;
    int failures_ = 0;
    desktop::NavInput nav_;
    std::vector<SDL_GameController*> controllers_;
    std::vector<desktop::ShotAt> pendingShots_;
    int f12Shots_ = 0;

    // Pacing: vsync is trusted only after frames show it really blocks.
    bool vsyncTrusted_ = false;
    int vsyncProbeFrames_ = 0;
    static constexpr int kVsyncProbeFrames = 20;
    std::vector<double> probeTimes_;
    double probePresentWall_ = 0, probePresentCpu_ = 0;
    Clock::time_point next_;
};

int DesktopLoop::open() {
    if (!opt_.resources.empty()) Files::instance().setResourceRoot(opt_.resources);
    if (!opt_.writableDir.empty()) Files::instance().setWritablePath(opt_.writableDir);
    // Says which installation (or build) the game's files come from.
    logPrint(LogPriority::Info, kTag, "resources from %s", Files::instance().getResourceRoot().c_str());
    if (!opt_.script.empty()) {
        std::string error;
        if (!script_.open(opt_.script, error)) {
            std::fprintf(stderr, "%s: %s\n", appFolderName().c_str(), error.c_str());
            return 2;
        }
        scripted_ = true;
    }
    pendingShots_ = opt_.shots;
    std::sort(pendingShots_.begin(), pendingShots_.end(),
              [](const desktop::ShotAt& a, const desktop::ShotAt& b) { return a.seconds < b.seconds; });

    director_ = Director::instance();
    if (opt_.headless) {
        headless_ = std::make_unique<HeadlessRenderer>();
        renderer_ = headless_.get();
        director_->setFrameSize(Size(float(opt_.width), float(opt_.height)));
    } else {
        SdlWindow::Options w;
        w.title = appInfo().name;
        w.width = opt_.width;
        w.height = opt_.height;
        // A script steps fixed frames; vsync would only slow it.
        w.vsync = !scripted_;
        w.renderer = opt_.renderer == desktop::Options::Renderer::Gl         ? RendererChoice::Gl
                     : opt_.renderer == desktop::Options::Renderer::Software ? RendererChoice::Software
                                                                             : RendererChoice::Auto;
        std::string error;
        window_ = SdlWindow::open(w, error);
        if (!window_) {
            std::fprintf(stderr,
                         "%s: no display to open the window on (%s). Run it from a desktop session, "
                         "or with --headless.\n",
                         appFolderName().c_str(), error.c_str());
            return 2;
        }
        if (window_->software()) {
            surface_ = std::make_unique<SurfaceOutput>(*window_);
            soft_ = std::make_unique<SoftRenderer>(surface_.get());
            soft_->setOwnsPictures(true); // the decoded pictures are all there is
            sdl_ = soft_.get();
        } else {
            gl_ = std::make_unique<SdlRenderer>(window_->renderer());
            // Kept frames cost a copy each; only scripts and timed shots read them back.
            gl_->setKeepFrame(scripted_ || !pendingShots_.empty());
            // Measuring vsync needs every frame presented.
            if (window_->vsyncRequested()) gl_->setSkipUnchanged(false);
            gl_->setReleasePixelsAfterUpload(true); // the window's renderer keeps the pictures
            sdl_ = gl_.get();
        }
        renderer_ = sdl_;
        // Without the subsystem the game still plays with keys, mouse and touch.
        if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0)
            logPrint(LogPriority::Info, kTag, "no game controllers: %s", SDL_GetError());
        director_->setFrameSize(Size(float(sdl_->outputWidth()), float(sdl_->outputHeight())));
        logPrint(LogPriority::Info, kTag, "window %dx%d, renderer %s%s%s%s", opt_.width, opt_.height,
                 window_->driverName().c_str(), window_->vsyncRequested() ? " with vsync" : "",
                 window_->reason().empty() ? "" : " (",
                 window_->reason().empty() ? "" : (window_->reason() + ")").c_str());
    }
    director_->setRenderer(renderer_);
    return 0;
}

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
    next_ = Clock::now();
}

void DesktopLoop::syncWindowState() {
    // Judged by the window's state once the queue is drained: a new window reports
    // hidden then shown, which must not send the game to the background and back.
    if (!windowChanged_ || !window_) return;
    windowChanged_ = false;
    const Uint32 flags = SDL_GetWindowFlags(window_->window());
    const bool hidden = (flags & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) != 0;
    if (hidden)
        enterBackground();
    else
        enterForeground();
}

void DesktopLoop::handleEvent(const SDL_Event& e) {
    switch (e.type) {
    case SDL_QUIT:
        quit_ = true;
        break;
    case SDL_WINDOWEVENT:
        switch (e.window.event) {
        case SDL_WINDOWEVENT_MINIMIZED:
        case SDL_WINDOWEVENT_HIDDEN:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_MAXIMIZED:
            windowChanged_ = true;
            break;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            if (sdl_) sdl_->invalidate(); // the window system may have lost the picture
            break;
        default:
            break;
        }
        break;
    case SDL_MOUSEBUTTONDOWN:
        if (e.button.button == SDL_BUTTON_LEFT && !mouseDown_ && !background_) {
            // A press on the backdrop beside the game would reach whatever waits off screen.
            const Point at = windowToDesign(e.button.x, e.button.y);
            const Size win = director_->getWinSize();
            if (at.x < 0 || at.y < 0 || at.x > win.width || at.y > win.height) break;
            mouseDown_ = true;
            director_->touchDispatcher().touchBegan(0, at);
        }
        break;
    case SDL_MOUSEMOTION:
        if (mouseDown_) director_->touchDispatcher().touchMoved(0, windowToDesign(e.motion.x, e.motion.y));
        break;
    case SDL_MOUSEBUTTONUP:
        if (e.button.button == SDL_BUTTON_LEFT && mouseDown_) {
            mouseDown_ = false;
            director_->touchDispatcher().touchEnded(0, windowToDesign(e.button.x, e.button.y));
        }
        break;
    case SDL_CONTROLLERDEVICEADDED:
        controllerAdded(e.cdevice.which);
        break;
    case SDL_CONTROLLERDEVICEREMOVED:
        controllerRemoved(e.cdevice.which);
        break;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERAXISMOTION:
        if (auto key = nav_.map(e); key && !background_) navKey(*key);
        break;
    case SDL_KEYDOWN:
        if (auto key = nav_.map(e); key && !background_ && !mouseDown_) navKey(*key);
        if (e.key.keysym.sym == SDLK_F12 && sdl_) {
            char number[24];
            std::snprintf(number, sizeof number, "-%03d.png", ++f12Shots_);
            const std::string name = appFolderName() + number;
            if (screenshot(name)) logPrint(LogPriority::Info, kTag, "screenshot saved: %s", name.c_str());
        }
        break;
    default:
        break;
    }
}

void DesktopLoop::navKey(NavKey key) {
    const bool done = director_->focus().handleKey(key);
    // Tests wait for this line before they look.
    logPrint(LogPriority::Debug, kTag, "key %s%s", navKeyName(key), done ? "" : " (nothing to do)");
}

void DesktopLoop::controllerAdded(int deviceIndex) {
    // Also reported for the controllers already plugged in when the game starts.
    SDL_GameController* pad = SDL_GameControllerOpen(deviceIndex);
    if (!pad) {
        logPrint(LogPriority::Warn, kTag, "game controller %d: %s", deviceIndex, SDL_GetError());
        return;
    }
    if (std::find(controllers_.begin(), controllers_.end(), pad) != controllers_.end()) return;
    controllers_.push_back(pad);
    logPrint(LogPriority::Info, kTag, "game controller: %s",
             SDL_GameControllerName(pad) ? SDL_GameControllerName(pad) : "?");
}

void DesktopLoop::controllerRemoved(SDL_JoystickID id) {
    for (auto it = controllers_.begin(); it != controllers_.end(); ++it)
        if (SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(*it)) == id) {
            SDL_GameControllerClose(*it);
            controllers_.erase(it);
            return;
        }
}

void DesktopLoop::logMemory() {
    // Our share of the process's memory: the C/C++ heap in use and, within it, the
    // decoded pictures.
    const struct mallinfo2 heap = mallinfo2();
    const TextureCache& cache = TextureCache::instance();
    logPrint(LogPriority::Info, kTag,
             "memory: heap %zu KB in use, pictures %zu KB in %zu textures, sounds %zu KB",
             (heap.uordblks + heap.hblkhd) / 1024, cache.pixelBytes() / 1024, cache.count(),
             Audio::instance().decodedBytes() / 1024);
}

bool DesktopLoop::softwareShot(const std::string& path) {
    // This one frame, drawn whole in memory by the software back end: what a window
    // without a GPU shows.
    SoftRenderer offscreen(sdl_ ? sdl_->outputWidth() : opt_.width,
                           sdl_ ? sdl_->outputHeight() : opt_.height);
    if (gl_)
        offscreen.setPixelSource(
            [this](const Texture* t, std::vector<std::uint8_t>& out) { return gl_->texturePixels(t, out); });
    director_->setRenderer(&offscreen);
    offscreen.setDesignSize(director_->getWinSize());
    director_->render();
    const bool ok = offscreen.saveScreenshot(path);
    director_->setRenderer(renderer_);
    return ok;
}

bool DesktopLoop::screenshot(const std::string& path) {
    if (headless_) return softwareShot(path); // no window: drawn in memory
    if (!sdl_->keepFrame()) {
        // Frames are not kept unless asked for: keep one now.
        sdl_->setKeepFrame(true);
        director_->render();
        const bool ok = sdl_->saveScreenshot(path);
        sdl_->setKeepFrame(false);
        return ok;
    }
    if (!framesDrawn_) director_->render();
    return sdl_->saveScreenshot(path);
}

void DesktopLoop::scriptedMouse(Uint32 type, Point design) {
    if (!window_ || !sdl_) {
        if (type == SDL_MOUSEBUTTONDOWN) director_->touchDispatcher().touchBegan(0, design);
        if (type == SDL_MOUSEMOTION) director_->touchDispatcher().touchMoved(0, design);
        if (type == SDL_MOUSEBUTTONUP) director_->touchDispatcher().touchEnded(0, design);
        return;
    }
    int ww = 1, wh = 1;
    SDL_GetWindowSize(window_->window(), &ww, &wh);
    const Point pixel = sdl_->designToPixel(design);
    const int x = int(std::lround(pixel.x * float(ww) / float(std::max(sdl_->outputWidth(), 1))));
    const int y = int(std::lround(pixel.y * float(wh) / float(std::max(sdl_->outputHeight(), 1))));
    SDL_Event e{};
    e.type = type;
    if (type == SDL_MOUSEMOTION) {
        e.motion.windowID = SDL_GetWindowID(window_->window());
        e.motion.state = SDL_BUTTON_LMASK;
        e.motion.x = x;
        e.motion.y = y;
    } else {
        e.button.windowID = SDL_GetWindowID(window_->window());
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = 1;
        e.button.x = x;
        e.button.y = y;
    }
    SDL_PushEvent(&e);
}

bool DesktopLoop::runScript() {
    if (!scripted_) return true;
    if (touchToEnd_) {
        director_->touchDispatcher().touchEnded(0, touchPoint_);
        touchToEnd_ = false;
    }
    if (dragStep_ >= 0) {
        // One step of the drag per frame, the release after the last move.
        ++dragStep_;
        const float t = std::min(1.0f, float(dragStep_) / float(drag_.frames));
        const Point at(drag_.x + (drag_.toX - drag_.x) * t, drag_.y + (drag_.toY - drag_.y) * t);
        if (dragStep_ <= drag_.frames) {
            scriptedMouse(SDL_MOUSEMOTION, at);
        } else {
            scriptedMouse(SDL_MOUSEBUTTONUP, at);
            dragStep_ = -1;
        }
        return true;
    }
    if (waitFrames_ > 0) {
        --waitFrames_;
        return true;
    }
    const double interval = std::max(1e-4, director_->getFrameInterval());
    while (true) {
        desktop::ScriptCommand c;
        std::string error;
        const auto status = script_.next(c, error);
        if (status == desktop::ScriptReader::Status::Pending) return false; // game time waits for the script
        if (status == desktop::ScriptReader::Status::Error) {
            std::fprintf(stderr, "%s: script %s, %s\n", appFolderName().c_str(), opt_.script.c_str(),
                         error.c_str());
            ++failures_;
            quit_ = true;
            return false;
        }
        if (status == desktop::ScriptReader::Status::End) break;
        switch (c.kind) {
        case desktop::ScriptCommand::Kind::Touch:
            touchPoint_ = Point(c.x, c.y);
            director_->touchDispatcher().touchBegan(0, touchPoint_);
            touchToEnd_ = true;
            return true; // ends after one frame
        case desktop::ScriptCommand::Kind::Drag:
            drag_ = c;
            dragStep_ = 0;
            scriptedMouse(SDL_MOUSEBUTTONDOWN, Point(c.x, c.y));
            return true;
        case desktop::ScriptCommand::Kind::Wait:
            waitFrames_ = std::lround(c.seconds / interval);
            if (waitFrames_ > 0) {
                --waitFrames_; // this frame is the first one waited
                return true;
            }
            break;
        case desktop::ScriptCommand::Kind::Shot:
            if (!screenshot(c.file)) {
                std::fprintf(stderr, "%s: script line %d: screenshot %s failed\n", appFolderName().c_str(),
                             c.line, c.file.c_str());
                ++failures_;
            }
            break;
        case desktop::ScriptCommand::Kind::SoftShot:
            if (!softwareShot(c.file)) {
                std::fprintf(stderr, "%s: script line %d: screenshot %s failed\n", appFolderName().c_str(),
                             c.line, c.file.c_str());
                ++failures_;
            }
            break;
        case desktop::ScriptCommand::Kind::Dump:
            if (!writeNodeTree(director_->getRunningScene(), c.file)) {
                std::fprintf(stderr, "%s: script line %d: dump %s failed\n", appFolderName().c_str(), c.line,
                             c.file.c_str());
                ++failures_;
            }
            break;
        case desktop::ScriptCommand::Kind::Quit:
            quit_ = true;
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
            logMemory();
            break;
        }
    }
    scripted_ = false;
    logPrint(LogPriority::Info, kTag, "script finished");
    // Headless there is nobody to play on; a pipe that ends means its writer (a test) is gone.
    if (headless_ || script_.streaming()) quit_ = true;
    return !quit_;
}

void DesktopLoop::afterStep(float dt) {
    gameTime_ += dt;
    if (director_->isAnimating()) {
        framesDrawn_ = true;
        ++framesRendered_;
        if (!sdl_ || !sdl_->lastFrameSkipped()) ++framesPresented_;
        if (!firstPresented_) {
            firstPresented_ = true;
            logPrint(LogPriority::Info, kTag, "first frame presented at %.6f s", monotonicSeconds());
        }
    }
    if (pendingShots_.empty()) return checkQuitAfter();
    while (!pendingShots_.empty() && gameTime_ + 1e-9 >= pendingShots_.front().seconds) {
        if (!screenshot(pendingShots_.front().file))
            ++failures_;
        else
            logPrint(LogPriority::Info, kTag, "screenshot saved: %s", pendingShots_.front().file.c_str());
        pendingShots_.erase(pendingShots_.begin());
        // The last timed shot taken: stop paying for kept frames unless a script reads them.
        if (pendingShots_.empty() && sdl_ && !scripted_) sdl_->setKeepFrame(false);
    }
    checkQuitAfter();
}

void DesktopLoop::checkQuitAfter() {
    if (opt_.quitAfter >= 0 && gameTime_ + 1e-9 >= opt_.quitAfter) quit_ = true;
}

void DesktopLoop::pace(Clock::duration frameTime, double interval) {
    const auto step = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(interval));
    const bool presented = !sdl_ || !sdl_->lastFrameSkipped();
    if (window_ && window_->vsyncRequested() && vsyncProbeFrames_ < kVsyncProbeFrames) {
        // While probing, presents alone pace the loop. Vsync is real when the frames
        // come at the display's rate and a present waits without burning the processor
        // (some software drivers spin instead).
        probeTimes_.push_back(std::chrono::duration<double>(frameTime).count());
        probePresentWall_ += sdl_->lastPresentSeconds();
        probePresentCpu_ += sdl_->lastPresentCpuSeconds();
        if (++vsyncProbeFrames_ == kVsyncProbeFrames) {
            std::vector<double> sorted = probeTimes_;
            std::sort(sorted.begin(), sorted.end());
            SDL_DisplayMode mode{};
            int hz = 60;
            if (SDL_GetWindowDisplayMode(window_->window(), &mode) == 0 && mode.refresh_rate > 0)
                hz = mode.refresh_rate;
            const double median = sorted[sorted.size() / 2];
            const double spin = probePresentWall_ > 0 ? probePresentCpu_ / probePresentWall_ : 1;
            vsyncTrusted_ = median >= 0.75 / hz && spin < 0.3 && std::fabs(double(hz) * interval - 1.0) < 0.1;
            if (!vsyncTrusted_ && window_->renderer()) SDL_RenderSetVSync(window_->renderer(), 0);
            logPrint(LogPriority::Debug, kTag,
                     "vsync %s (median frame %.2f ms at %d Hz; presents busy %.0f%% of %.1f ms)",
                     vsyncTrusted_ ? "paces the loop" : "turned off, pacing by clock", median * 1e3, hz,
                     spin * 100, probePresentWall_ * 1e3 / kVsyncProbeFrames);
            next_ = Clock::now() + step;
            sdl_->setSkipUnchanged(true);
        }
        return;
    }
    next_ += step;
    if (vsyncTrusted_ && presented) {
        next_ = Clock::now(); // the present waited for the display
        return;
    }
    const auto now = Clock::now();
    // Late: start afresh from now rather than rushing frames to catch up.
    if (now > next_ + step)
        next_ = now;
    else if (next_ > now)
        std::this_thread::sleep_until(next_);
}

int DesktopLoop::run() {
    if (int rc = open(); rc != 0) return rc;
    Application* app = Application::instance();
    if (!app) {
        std::fprintf(stderr, "%s: no application object was created\n", appFolderName().c_str());
        director_->setRenderer(nullptr);
        return 1;
    }
    if (!app->applicationDidFinishLaunching()) {
        std::fprintf(stderr, "%s: the application did not start\n", appFolderName().c_str());
        director_->setRenderer(nullptr);
        return 1;
    }
    if (const std::string icon = app->windowIconFile(); window_ && !icon.empty()) {
        const std::string path = Files::instance().fullPathForFilename(icon);
        if (path.empty())
            logPrint(LogPriority::Warn, kTag, "window icon %s: not found", icon.c_str());
        else
            window_->setIcon(path);
    }
    // Headless runs with a script or a time limit go as fast as they can; a window is
    // paced except while a script runs --unpaced, and plays on in real time after it.
    const bool headlessFast = headless_ && (opt_.unpaced || scripted_ || opt_.quitAfter >= 0);
    auto last = Clock::now();
    next_ = last;
    bool firstFrame = true;
    while (!quit_) {
        if (window_ && background_ && !scripted_) {
            // Nothing is drawn in the background: sleep until the window system wakes us.
            SDL_Event e;
            if (SDL_WaitEvent(&e)) handleEvent(e);
            while (!quit_ && SDL_PollEvent(&e))
                handleEvent(e);
            syncWindowState();
            last = Clock::now();
            continue;
        }
        if (window_) {
            SDL_Event e;
            while (!quit_ && SDL_PollEvent(&e))
                handleEvent(e);
            syncWindowState();
        }
        if (quit_) break;
        if (!runScript()) {
            if (quit_) break;
            script_.waitForInput(window_ ? 15 : 250); // window events keep being handled meanwhile
            continue;
        }
        const double interval = std::max(1e-4, director_->getFrameInterval());
        const bool fixedStep = scripted_ || headless_;
        const bool paced = headless_ ? !headlessFast : !(scripted_ && opt_.unpaced);
        const auto start = Clock::now();
        float dt = float(interval);
        if (!fixedStep && !firstFrame) {
            // Real elapsed time, clamped so a stall does not leap the game's clocks.
            dt = float(std::min(std::chrono::duration<double>(start - last).count(), kMaxFrameDelta));
        }
        last = start;
        firstFrame = false;
        renderer_->setDesignSize(director_->getWinSize());
        director_->step(dt);
        afterStep(dt);
        if (paced) pace(Clock::now() - start, interval);
    }
    if (failures_ > 0)
        std::fprintf(stderr, "%s: %d script step(s) failed\n", appFolderName().c_str(), failures_);
    director_->setRenderer(nullptr);
    for (SDL_GameController* pad : controllers_)
        SDL_GameControllerClose(pad);
    controllers_.clear();
    sdl_ = nullptr;
    gl_.reset();
    soft_.reset();
    surface_.reset();
    headless_.reset();
    window_.reset();
    return failures_ > 0 ? 1 : 0;
}

} // namespace

int runDesktop(int argc, char** argv, void (*startHook)()) {
    // Before any part of SDL starts (audio may start first when headless): the JVM
    // around us owns the signals.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    desktop::Options options;
    std::string error;
    if (!desktop::parseOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "%s: %s\n", appFolderName().c_str(), error.c_str());
        return 2;
    }
    if (startHook) startHook();
    DesktopLoop loop(options);
    return loop.run();
}

} // namespace engine
