#pragma once
// The SDL2 render-API back end (a GL driver): every batch of the frame's draw list is one
// SDL_RenderGeometry call. Layers and clips use target textures.
// Only the render and platform/desktop code include this header.
#include "engine/render/WindowRenderer.h"
#include "engine/render/sdl/SdlWindow.h"

#include <SDL.h>

#include <memory>
#include <string>
#include <vector>

namespace engine {

class SdlRenderer : public WindowRenderer, private DrawSink {
public:
    explicit SdlRenderer(SDL_Renderer* renderer); // not owned; must outlive this
    ~SdlRenderer() override;
    SdlRenderer(const SdlRenderer&) = delete;
    SdlRenderer& operator=(const SdlRenderer&) = delete;

    // Draws each frame into a kept texture first so that it can be read after the
    // present (screenshots). Costs one full-window copy per frame. On by default.
    void setKeepFrame(bool on) override { keepFrame_ = on; }
    // Let go of a texture's decoded pixels once the GPU has its copy (halves the memory
    // of pictures; stencils then read the GPU copy back). Off by default: tests and
    // benchmarks read pixels.
    void setReleasePixelsAfterUpload(bool on) override { releasePixels_ = on; }
    bool readLastFrame(std::vector<std::uint8_t>& rgba, int& width, int& height) override;
    SDL_FPoint designToPixel(Point design) const {
        const Point p = viewport_.toPixel(design);
        return SDL_FPoint{p.x, p.y};
    }
    // A texture's pixels as drawn (from the GPU copy when they were released).
    bool texturePixels(const Texture* texture, std::vector<std::uint8_t>& rgba);
    // False on drivers without custom blend modes (the software one): clips then drop
    // the content's own transparency, and inverted clips show whole.
    bool clippingSupported() const { return customBlend_; }
    SDL_Renderer* sdl() const { return sdl_; }

    class TextureData; // per texture: the GPU copy and its stencil variants

protected:
    bool outputSize(int& width, int& height) override;
    void outputChanged() override;
    bool canSkip() const override { return !keepFrame_ || canvasValid_; }
    void drawFrame(const DrawList& frame, const DrawList* shown, RenderStats& stats,
                   std::vector<PixelRect>& changed) override;
    void present() override;

private:
    // DrawSink
    void batch(const DrawList& list, const DrawCommand* first, std::size_t count,
               const DrawContext& context) override;
    void openLayer() override;
    void closeLayer(BlendMode composite) override;
    void openClip(float alphaThreshold, bool inverted, const Rect& area) override;
    void openClipContent() override;
    void closeClip() override;
    void openClipRect(const Rect& designRect) override;
    void closeClipRect() override;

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
    void pushLevel(Kind kind, const SDL_Rect& area, float threshold, bool inverted);
    void composite(SDL_Texture* source, const SDL_Rect& area, SDL_BlendMode mode);
    void setTarget(SDL_Texture* target); // and re-applies the clipping rectangle
    void forget(TextureData* data);
    void releaseTextures();
    std::vector<std::uint8_t> readBack(SDL_Texture* texture, int w, int h);

    SDL_Renderer* sdl_;
    bool customBlend_ = false;
    SDL_BlendMode premultiplied_, additiveLayer_, maskKeep_, maskCut_;
    SDL_Texture* canvas_ = nullptr;
    bool canvasValid_ = false;
    std::vector<SDL_Texture*> freeTargets_;
    std::vector<Level> levels_;
    std::vector<SDL_Rect> clipRects_; // output pixels
    std::vector<Vertex> scratch_;
    std::vector<SDL_Vertex> batch_;
    bool releasePixels_ = false;
    std::vector<TextureData*> textures_;
    bool warnedClip_ = false;
};

} // namespace engine
