#pragma once
// A renderer without a window: counts quads, triangles and batches exactly as the SDL
// back end would issue them, and can record every draw of the last frame for tests.
#include "engine/render/Renderer.h"

#include <vector>

namespace engine {

class HeadlessRenderer : public Renderer {
public:
    // Where a draw went: the frame, a clip's stencil, a clip's content or a layer.
    enum class Target { Frame, Stencil, ClipContent, Layer };
    struct Draw {
        const Texture* texture = nullptr;
        bool quad = true; // false: drawTriangles
        Rect local, uv;
        bool uvRotated = false;
        Transform world;
        Rgba color;
        BlendMode blend = BlendMode::Normal;
        Target target = Target::Frame;
        int depth = 0; // nesting of layers and clips
        std::size_t triangles = 0;
        Rect worldBounds;     // design units
        bool clipped = false; // inside a clipping rectangle
        Rect clipRect;
        Rect clipArea; // of the innermost clip node (Stencil, ClipContent)
    };

    void setDesignSize(Size design) override { design_ = design; }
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
    // Headless frames have no pixels: logs once and answers false.
    bool saveScreenshot(const std::string& pngPath) override;
    RenderStats lastFrameStats() const override { return last_; }

    // Keep the draws of each frame (off by default: a long test run stays small).
    void setRecording(bool on) { recording_ = on; }
    const std::vector<Draw>& lastFrameDraws() const { return lastDraws_; }
    unsigned long long framesDrawn() const { return frames_; }
    // Unbalanced begin/end calls seen so far (a node that forgot an end).
    int nestingErrors() const { return nestingErrors_; }

private:
    struct Level {
        Target target;
        Rect area;
        const Texture* batchTexture = nullptr;
        BlendMode batchBlend = BlendMode::Normal;
        bool open = false; // a batch is running at this level
    };
    void count(const Texture* texture, BlendMode blend, std::size_t triangles, Draw draw);
    void breakBatch();
    std::vector<Level> levels_;
    std::vector<Rect> clipRects_;
    RenderStats current_, last_;
    std::vector<Draw> draws_, lastDraws_;
    bool recording_ = false;
    bool inFrame_ = false;
    bool warnedScreenshot_ = false;
    unsigned long long frames_ = 0;
    int nestingErrors_ = 0;
};

} // namespace engine
