/*
 * Plays a finished draw list into a sink that draws nothing, which yields the frame's statistics
 * and, when recording is on, a flat copy of every command with its drawing context. finishFrame
 * replaces the previous frame's records, so they must be read before the next frame ends.
 */
#include "engine/render/headless/HeadlessRenderer.h"

#include "engine/base/Log.h"

namespace engine {

namespace {

// Keeps a record of every draw with where it went.
class Recorder : public DrawSink {
public:
    explicit Recorder(std::vector<HeadlessRenderer::Draw>* out) : out_(out) {}
    void batch(const DrawList& list, const DrawCommand* first, std::size_t count,
               const DrawContext& context) override {
        // A null list means recording is off; the list is still played, because the statistics
        // come from playing it.
        if (!out_) return;
        for (const DrawCommand* c = first; c != first + count; ++c) {
            HeadlessRenderer::Draw d;
            d.texture = c->texture;
            d.quad = c->quad;
            d.local = c->local;
            d.uv = c->uv;
            d.uvRotated = c->uvRotated;
            d.world = c->world;
            d.color = c->color;
            d.blend = c->blend;
            d.target = context.target;
            d.depth = context.depth;
            d.triangles = c->triangles();
            d.worldBounds = list.bounds(*c);
            d.clipArea = context.area;
            d.clipped = context.clipped;
            d.clipRect = context.clipRect;
            out_->push_back(d);
        }
    }

private:
    std::vector<HeadlessRenderer::Draw>* out_;
};

} // namespace

void HeadlessRenderer::finishFrame(DrawList& frame, RenderStats& stats) {
    // Cleared even when recording is off, so records of an earlier frame do not linger.
    lastDraws_.clear();
    Recorder recorder(recording_ ? &lastDraws_ : nullptr);
    stats = frame.play(recorder, nestingErrors_);
    ++frames_;
}

bool HeadlessRenderer::saveScreenshot(const std::string& pngPath) {
    // The warning appears once per renderer, while every call reports failure.
    if (!warnedScreenshot_) {
        logPrint(LogPriority::Warn, "engine", "headless renderer: no pixels, screenshot %s not written",
                 pngPath.c_str());
        warnedScreenshot_ = true;
    }
    return false;
}

} // namespace engine
