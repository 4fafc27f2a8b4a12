#pragma once
// A renderer without a window: plays each frame's draw list with the one batching rule
// (so its counts are what the SDL back end sends) and can record every draw of the last
// frame for tests.
#include "engine/render/DrawList.h"

#include <vector>

namespace engine {

class HeadlessRenderer : public DrawListRenderer {
public:
    using Target = DrawTarget;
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

    // Headless frames have no pixels: logs once and answers false.
    bool saveScreenshot(const std::string& pngPath) override;

    // Keep the draws of each frame (off by default: a long test run stays small).
    void setRecording(bool on) { recording_ = on; }
    const std::vector<Draw>& lastFrameDraws() const { return lastDraws_; }
    unsigned long long framesDrawn() const { return frames_; }

protected:
    void finishFrame(DrawList& frame, RenderStats& stats) override;

private:
    std::vector<Draw> lastDraws_;
    bool recording_ = false;
    bool warnedScreenshot_ = false;
    unsigned long long frames_ = 0;
};

} // namespace engine
