/*
 * Opens a window and settles whether SDL's renderer or the window's own surface draws into it. The
 * choice runs from the caller's wish, through a look for GPU device nodes and an attempt at a GL
 * renderer, to the name the GL driver gives itself; reason_ records why software was taken. From
 * then on a null renderer_ means software, and the surface methods work only in that state.
 * Finished RGBA frames reach the surface as rectangles converted to its pixel format.
 */
#include "engine/render/sdl/SdlWindow.h"

#include "engine/base/Log.h"
#include "engine/render/ImageCodec.h"

#include <glob.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>

namespace engine {

namespace {
const char* kTag = "engine";

// Without a GPU device node the only GL there can be draws in software.
bool gpuDevicePresent() {
    // Render nodes, display nodes and NVIDIA's own device files; one match of any pattern is
    // enough.
    for (const char* pattern : {"/dev/dri/renderD*", "/dev/dri/card*", "/dev/nvidia[0-9]*"}) {
        glob_t found{};
        // glob reports "no match" as a non-zero result, the same as an error, so both count as no
        // device.
        const bool any = glob(pattern, 0, nullptr, &found) == 0 && found.gl_pathc > 0;
        globfree(&found);
        if (any) return true;
    }
    return false;
}

// The GL driver's own name for itself, from the context SDL's renderer made current.
std::string glRendererName() {
    // No current context gives an empty name. softwareGl finds no match in that, so the GL
    // renderer is kept.
    if (!SDL_GL_GetCurrentContext()) return "";
    using GetString = const unsigned char* (*)(unsigned);
    // Looked up at run time through SDL, and either the function or its result may be null.
    auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned kGlRenderer = 0x1F01;
    const unsigned char* name = getString ? getString(kGlRenderer) : nullptr;
    return name ? reinterpret_cast<const char*>(name) : "";
}

// Looks for the words anywhere in the name, whatever the case: "llvmpipe (LLVM)" matches on its
// first word.
bool softwareGl(const std::string& name) {
    std::string lower = name;
    // The lambda takes unsigned char because tolower is undefined for negative values, which plain
    // char can hold.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    for (const char* word : {"llvmpipe", "softpipe", "software", "swrast", "swiftshader"})
        if (lower.find(word) != std::string::npos) return true;
    return false;
}

} // namespace

// The hints come first because SDL reads them while starting up or creating things. After the
// subsystem has started, each failure returns through the window object's destructor, which undoes
// what was done so far.
std::unique_ptr<SdlWindow> SdlWindow::open(const Options& options, std::string& error) {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The window surface is shown by the window system directly, not through a GL
    // texture (that would bring the GL driver back for every present).
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // The click that brings the window back to the front is a real click (a card, a
    // button): without this the window system's focus change swallows it.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // No window object exists yet, so a failed start is not followed by a quit.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = std::string("cannot open a display: ") + SDL_GetError();
        return nullptr;
    }
    std::unique_ptr<SdlWindow> w(new SdlWindow());
    Uint32 flags = SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_RESIZABLE |
                   (options.hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN);
    w->window_ = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                  options.width, options.height, flags);
    if (!w->window_) {
        error = std::string("cannot create the window: ") + SDL_GetError();
        return nullptr; // the destructor quits the subsystem
    }
    bool software = options.renderer == RendererChoice::Software;
    if (software) w->reason_ = "asked for";
    // Only Auto looks for a device. A caller asking for Gl gets the attempt even on a machine
    // without one.
    if (options.renderer == RendererChoice::Auto && !gpuDevicePresent()) {
        software = true;
        w->reason_ = "no GPU device";
    }
    if (!software) {
        if (!w->openGl(options, error)) {
            // An explicit Gl request fails with the error openGl set; Auto carries on in software.
            if (options.renderer == RendererChoice::Gl) return nullptr;
            logPrint(LogPriority::Warn, kTag, "%s; drawing in software", error.c_str());
            software = true;
            w->reason_ = "no GL renderer";
        } else if (options.renderer == RendererChoice::Auto) {
            const std::string name = glRendererName();
            if (softwareGl(name)) {
                // Our own software back end redraws only what changed; the GL one
                // redraws the whole window for every change.
                SDL_DestroyRenderer(w->renderer_);
                // Must be null from here on: the destructor would otherwise destroy it twice, and
                // the surface methods would refuse to work. The renderer also has to be gone
                // before the surface is asked for, as SDL does not allow both on one window.
                w->renderer_ = nullptr;
                software = true;
                w->reason_ = "the GL driver is " + name;
            }
        }
    }
    if (software) {
        // Asked for here so that a window without a usable surface fails at opening and not at the
        // first frame.
        if (!SDL_GetWindowSurface(w->window_)) {
            error = std::string("cannot draw into the window: ") + SDL_GetError();
            return nullptr;
        }
        w->driver_ = "software";
        w->vsync_ = false;
    }
    return w;
}

bool SdlWindow::openGl(const Options& options, std::string& error) {
    // A driver chosen by hint falls back silently; choose it by index and check it.
    SDL_SetHint(SDL_HINT_RENDER_BATCHING, "1");
    // Textures created later are filtered linearly unless told otherwise; SdlRenderer sets its own
    // targets back to nearest.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
    const char* preferred[] = {"opengl", "opengles2", nullptr};
    const Uint32 rflags = SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE |
                          (options.vsync ? SDL_RENDERER_PRESENTVSYNC : 0);
    // Tries the named drivers in order, then the null entry, which accepts whatever SDL offers.
    // The loop ends once a renderer exists; the break in the null pass keeps it from running off
    // the array.
    for (const char** name = preferred; !renderer_; ++name) {
        int index = -1;
        if (*name) {
            for (int i = 0; i < SDL_GetNumRenderDrivers(); ++i) {
                SDL_RendererInfo info;
                if (SDL_GetRenderDriverInfo(i, &info) == 0 && std::strcmp(info.name, *name) == 0) index = i;
            }
            if (index < 0) continue;
            renderer_ = SDL_CreateRenderer(window_, index, rflags);
        } else {
            // Acceleration and vsync are no longer demanded, only target textures, so even SDL's
            // software driver may answer.
            renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_TARGETTEXTURE);
            if (!renderer_) break;
        }
        if (!renderer_) continue;
        SDL_RendererInfo info;
        SDL_GetRendererInfo(renderer_, &info);
        // The renderer's own report decides: one with another name is destroyed and the next entry
        // tried.
        if (*name && std::strcmp(info.name, *name) != 0) {
            SDL_DestroyRenderer(renderer_);
            renderer_ = nullptr;
            continue;
        }
        driver_ = info.name;
        // What the renderer really got, which may differ from what the options asked for.
        vsync_ = (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
    }
    if (!renderer_) {
        error = std::string("cannot create a renderer: ") + SDL_GetError();
        return false;
    }
    if (driver_ != "opengl" && driver_ != "opengles2")
        logPrint(LogPriority::Warn, kTag, "renderer driver %s: slower, and clipping may not work",
                 driver_.c_str());
    return true;
}

// Order matters: the renderer draws into the window, and both need the video subsystem. The quit
// balances the successful start in open.
SdlWindow::~SdlWindow() {
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// The surface is fetched anew on each call because SDL invalidates the old one when the window is
// resized.
bool SdlWindow::surfaceSize(int& width, int& height) {
    SDL_Surface* surface = renderer_ ? nullptr : SDL_GetWindowSurface(window_);
    if (!surface) return false;
    width = surface->w;
    height = surface->h;
    return true;
}

// Returns false for an empty list or when SDL's renderer owns the window. If every rectangle falls
// outside the bounds, nothing is shown and the result is true.
bool SdlWindow::presentRects(const std::uint8_t* rgba, int width, int height,
                             const std::vector<PixelRect>& rects) {
    SDL_Surface* surface = renderer_ ? nullptr : SDL_GetWindowSurface(window_);
    if (!surface || rects.empty()) return false;
    // The frame and the surface can differ in size just after a resize; only the part they share
    // may be read and written.
    const PixelRect bounds = PixelRect{0, 0, std::min(width, surface->w), std::min(height, surface->h)};
    std::vector<SDL_Rect> shown;
    shown.reserve(rects.size());
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    const int bpp = surface->format->BytesPerPixel;
    for (const PixelRect& want : rects) {
        const PixelRect r = want.intersect(bounds);
        if (r.empty()) continue;
        // The source row length is the full frame width, not the rectangle's. With width 450, the
        // pixel at x 10, y 2 starts at byte (2*450+10)*4 = 3640.
        const std::uint8_t* src = rgba + (std::size_t(r.y) * width + r.x) * 4;
        // The surface has its own pixel size, and its pitch may include padding at the end of a
        // row.
        auto* dst = static_cast<std::uint8_t*>(surface->pixels) + std::size_t(r.y) * surface->pitch +
                    std::size_t(r.x) * bpp;
        SDL_ConvertPixels(r.w, r.h, SDL_PIXELFORMAT_RGBA32, src, width * 4, surface->format->format, dst,
                          surface->pitch);
        shown.push_back(SDL_Rect{r.x, r.y, r.w, r.h});
    }
    // Unlocked before the update, since SDL must not be asked to show a locked surface.
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    return shown.empty() || SDL_UpdateWindowSurfaceRects(window_, shown.data(), int(shown.size())) == 0;
}

void SdlWindow::setIcon(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    DecodedImage icon;
    std::string error;
    // An empty read covers both a missing file and an empty one, and the decoder is not called for
    // it.
    if (bytes.empty() || !decodeImage(bytes, icon, error)) {
        logPrint(LogPriority::Warn, kTag, "window icon %s: %s", file.c_str(),
                 bytes.empty() ? "unreadable" : error.c_str());
        return;
    }
    // The surface only points at the decoded pixels, so icon must live until it is freed; freeing
    // it leaves those pixels to icon.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(icon.rgba.data(), icon.width, icon.height, 32,
                                                              icon.width * 4, SDL_PIXELFORMAT_RGBA32);
    if (!surface) return;
    SDL_SetWindowIcon(window_, surface); // SDL keeps its own copy
    SDL_FreeSurface(surface);
}

} // namespace engine
