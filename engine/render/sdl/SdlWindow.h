#pragma once
// A window and what draws into it: SDL's render API on the best working GL driver
// (picked by index: opengl, then opengles2), or, without a GPU, the window's own surface
// that the software back end updates rectangle by rectangle. SDL's video subsystem is
// started and stopped with it.
#include "engine/render/Viewport.h"

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace engine {

enum class RendererChoice {
    Auto,    // the GL driver, unless the only one there is draws in software
    Gl,      // SDL's render API on a GL driver, whatever it is
    Software // the engine's own software back end on the window surface
};

class SdlWindow {
public:
    struct Options {
        std::string title;
        int width = 450, height = 800;
        bool hidden = false; // benchmarks and tests that only read pixels
        bool vsync = false;
        RendererChoice renderer = RendererChoice::Gl;
    };
    // Null with `error` set when no display or no renderer is available.
    static std::unique_ptr<SdlWindow> open(const Options& options, std::string& error);
    ~SdlWindow();
    SdlWindow(const SdlWindow&) = delete;
    SdlWindow& operator=(const SdlWindow&) = delete;
    SDL_Window* window() const { return window_; }
    // Null when the window is drawn in software (see surfaceSize, presentRects).
    SDL_Renderer* renderer() const { return renderer_; }
    bool software() const { return renderer_ == nullptr; }
    // "opengl", "opengles2", or "software" for the window surface.
    const std::string& driverName() const { return driver_; }
    // Why the back end was chosen ("no GPU device", "the GL driver is llvmpipe ...").
    const std::string& reason() const { return reason_; }
    bool vsyncRequested() const { return vsync_; }
    // The window system's icon for the window (taskbars, window switchers): a PNG or JPEG
    // file. One that cannot be read leaves the icon as it was and says so in the log.
    void setIcon(const std::string& file);

    // Software: the window surface's size in pixels.
    bool surfaceSize(int& width, int& height);
    // Software: copies the given rectangles of an RGBA frame (rows top to bottom,
    // `width` pixels each) to the window and shows just those.
    bool presentRects(const std::uint8_t* rgba, int width, int height, const std::vector<PixelRect>& rects);

private:
    SdlWindow() = default;
    bool openGl(const Options& options, std::string& error);
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    std::string driver_, reason_;
    bool vsync_ = false;
};

} // namespace engine
