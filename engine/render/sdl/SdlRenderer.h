#pragma once
// The SDL2 back end: every draw is SDL_RenderGeometry, consecutive draws of one
// texture and blend mode go out as one call. Layers and clips use target textures.
// Only the render and platform/desktop code include this header.
#include "engine/render/Renderer.h"

#include <SDL.h>

#include <memory>
#include <string>
#include <vector>

namespace engine {

// A window and its renderer on the best working driver (picked by index: opengl, then
// opengles2, then whatever starts). SDL's video subsystem is started and stopped with it.
class SdlWindow {
public:
    struct Options {
        std::string title = "Flipnook";
        int width = 450, height = 800;
        bool hidden = false; // benchmarks and tests that only read pixels
        bool vsync = false;
    };
    // Null with `error` set when no display or no renderer is available.
    static std::unique_ptr<SdlWindow> open(const Options& options, std::string& error);
    ~SdlWindow();
    SdlWindow(const SdlWindow&) = delete;
    SdlWindow& operator=(const SdlWindow&) = delete;
    SDL_Window* window() const { return window_; }
    SDL_Renderer* renderer() const { return renderer_; }
    const std::string& driverName() const { return driver_; }
    bool vsyncRequested() const { return vsync_; }

private:
    SdlWindow() = default;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    std::string driver_;
    bool vsync_ = false;
};

class SdlRenderer : public Renderer {
public:
    explicit SdlRenderer(SDL_Renderer* renderer); // not owned; must outlive this
    ~SdlRenderer() override;
    SdlRenderer(const SdlRenderer&) = delete;
    SdlRenderer& operator=(const SdlRenderer&) = delete;

    void setDesignSize(Size design) override;
    void beginFrame(Rgba clearColor) override;
    void drawQuad(const Texture* texture, const Rect& local, const Rect& uv, bool uvRotated,
                  const Transform& world, Rgba color, BlendMode blend) override;
    void drawTriangles(const Texture* texture, const Vertex* vertices, std::size_t count,
                       BlendMode blend) override;
    void beginLayer() override;
    void endLayer(BlendMode composite) override;
    using Renderer::beginClip;
    void beginClip(float alphaThreshold, bool inverted, const Rect& area) override;
    void beginClipContent() override;
    void endClip() override;
    void pushClipRect(const Rect& designRect) override;
    void popClipRect() override;
    void endFrame() override;
    // Needs keepFrame (on by default).
    bool saveScreenshot(const std::string& pngPath) override;
    RenderStats lastFrameStats() const override { return last_; }

    // Draws each frame into a kept texture first so that it can be read after the
    // present (screenshots). Costs one full-window copy per frame.
    void setKeepFrame(bool on) { keepFrame_ = on; }
    // Let go of a texture's decoded pixels once the GPU has its copy (halves the memory
    // of pictures; stencils then read the GPU copy back). Off by default: tests and
    // benchmarks read pixels.
    void setReleasePixelsAfterUpload(bool on) { releasePixels_ = on; }
    // A frame that would draw exactly what is on screen is not sent at all (no GPU
    // work, no present) unless invalidated (the window was uncovered or resized).
    void setSkipUnchanged(bool on) { skipUnchanged_ = on; }
    void invalidate() { mustDraw_ = true; }
    bool lastFrameSkipped() const { return skipped_; }
    // Wall and processor seconds the last present took (this thread).
    double lastPresentSeconds() const { return presentWall_; }
    double lastPresentCpuSeconds() const { return presentCpu_; }
    bool keepFrame() const { return keepFrame_; }
    // RGBA pixels of the last finished frame (window pixels, rows top to bottom).
    bool readLastFrame(std::vector<std::uint8_t>& rgba, int& width, int& height);
    // Design point to output pixel (y down), for tests that sample pixels.
    SDL_FPoint designToPixel(Point design) const;
    // And back: an output pixel to design units (y up).
    Point pixelToDesign(float x, float y) const;
    int outputWidth() const { return outW_; }
    int outputHeight() const { return outH_; }
    // False on drivers without custom blend modes (the software one): clips then drop
    // the content's own transparency, and inverted clips show whole.
    bool clippingSupported() const { return customBlend_; }
    SDL_Renderer* sdl() const { return sdl_; }

    struct TextureData; // per texture: the GPU copy and its stencil variants

private:
    enum class Op {
        Triangles,
        BeginLayer,
        EndLayer,
        BeginClip,
        BeginClipContent,
        EndClip,
        PushClipRect,
        PopClipRect
    };
    struct Command {
        static Command make(Op op) {
            Command c;
            c.op = op;
            return c;
        }
        Op op = Op::Triangles;
        const Texture* texture = nullptr;
        std::uint64_t serial = 0; // a texture freed and another made at its address differ
        BlendMode blend = BlendMode::Normal;
        std::size_t first = 0, count = 0; // vertices
        bool quad = false;
        float threshold = 1;
        bool inverted = false;
        Rect rect;
        bool operator==(const Command&) const = default;
    };
    void record(Command c);
    bool sameAsShown() const;
    void doBeginFrame(Rgba clear);
    void doTriangles(const Texture* texture, const Vertex* vertices, std::size_t count, BlendMode blend);
    void doBeginLayer();
    void doEndLayer(BlendMode composite);
    void doBeginClip(float alphaThreshold, bool inverted, const Rect& area);
    void doBeginClipContent();
    void doEndClip();
    void doPushClipRect(const Rect& designRect);
    void doPopClipRect();
    void doEndFrame();

    enum class Kind { Frame, Layer, Stencil, ClipContent };
    struct Level {
        Kind kind;
        SDL_Texture* target; // null: the window (or the kept frame)
        SDL_Rect area;       // output pixels this level can change
        float threshold = 1;
        bool inverted = false;
    };
    SDL_Texture* gpuTexture(const Texture* texture, int maskLevel);
    SDL_Texture* acquireTarget(const SDL_Rect& area, Rgba clear);
    SDL_Rect toPixels(const Rect& design) const;
    void applyClip();
    void releaseTarget(SDL_Texture* target);
    void flush();
    void pushLevel(Kind kind, const SDL_Rect& area, float threshold, bool inverted);
    void append(SDL_Texture* texture, SDL_BlendMode blend, const Vertex* v, std::size_t count, bool stencil);
    void composite(SDL_Texture* source, const SDL_Rect& area, SDL_BlendMode mode);
    bool updateOutput();                 // true when the output size changed
    void setTarget(SDL_Texture* target); // and re-applies the clipping rectangle
    void forget(TextureData* data);
    static void destroyTextureData(void* data);

    SDL_Renderer* sdl_;
    bool customBlend_ = false;
    SDL_BlendMode premultiplied_, additiveLayer_, maskKeep_, maskCut_;
    int outW_ = 0, outH_ = 0;
    float scale_ = 1, offX_ = 0, offY_ = 0;
    bool keepFrame_ = true;
    SDL_Texture* canvas_ = nullptr;
    bool canvasValid_ = false;
    std::vector<SDL_Texture*> freeTargets_;
    std::vector<Level> levels_;
    std::vector<SDL_Rect> clipRects_; // output pixels
    // The open batch.
    std::vector<SDL_Vertex> batch_;
    SDL_Texture* batchTexture_ = nullptr;
    SDL_BlendMode batchBlend_ = SDL_BLENDMODE_BLEND;
    bool batchOpen_ = false;
    std::vector<Command> commands_, shownCommands_;
    std::vector<Vertex> vertices_, shownVertices_;
    Rgba clear_, shownClear_;
    double presentWall_ = 0, presentCpu_ = 0;
    bool releasePixels_ = false;
    std::vector<std::uint8_t> readBack(SDL_Texture* texture, int w, int h);
    bool shownValid_ = false, mustDraw_ = true, skipUnchanged_ = true, skipped_ = false;
    std::vector<TextureData*> textures_;
    RenderStats current_, last_;
    bool warnedClip_ = false;
};

} // namespace engine
