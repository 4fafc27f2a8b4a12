#include "engine/render/headless/HeadlessRenderer.h"

#include "engine/base/Log.h"
#include "engine/render/QuadMesh.h"

#include <algorithm>

namespace engine {

void HeadlessRenderer::beginFrame(Rgba) {
    if (inFrame_ || !levels_.empty()) ++nestingErrors_;
    levels_.assign(1, Level{Target::Frame, Rect()});
    clipRects_.clear();
    current_ = {};
    draws_.clear();
    inFrame_ = true;
}

void HeadlessRenderer::breakBatch() {
    if (!levels_.empty()) levels_.back().open = false;
}

void HeadlessRenderer::count(const Texture* texture, BlendMode blend, std::size_t triangles, Draw draw) {
    if (levels_.empty())
        levels_.assign(1, Level{Target::Frame, Rect()}); // drawing outside a frame: still counted
    Level& level = levels_.back();
    // The SDL back end draws a stencil with one mask texture per picture, so its
    // batching follows the same rule there.
    if (!level.open || level.batchTexture != texture || level.batchBlend != blend) {
        ++current_.batches;
        level.open = true;
        level.batchTexture = texture;
        level.batchBlend = blend;
    }
    current_.triangles += triangles;
    if (recording_) {
        draw.texture = texture;
        draw.blend = blend;
        draw.target = level.target;
        draw.depth = int(levels_.size()) - 1;
        draw.triangles = triangles;
        draw.clipArea = level.area;
        draw.clipped = !clipRects_.empty();
        if (draw.clipped) draw.clipRect = clipRects_.back();
        draws_.push_back(draw);
    }
}

void HeadlessRenderer::drawQuad(const Texture* texture, const Rect& local, const Rect& uv, bool uvRotated,
                                const Transform& world, Rgba color, BlendMode blend) {
    ++current_.quads;
    const std::size_t triangles = world.isAffine() ? 2 : std::size_t(2 * kPerspectiveGrid * kPerspectiveGrid);
    Draw d;
    d.quad = true;
    d.local = local;
    d.uv = uv;
    d.uvRotated = uvRotated;
    d.world = world;
    d.color = color;
    if (recording_) d.worldBounds = world.applyToRect(local);
    count(texture, blend, triangles, d);
}

void HeadlessRenderer::drawTriangles(const Texture* texture, const Vertex* vertices, std::size_t count_,
                                     BlendMode blend) {
    if (count_ < 3) return;
    Draw d;
    d.quad = false;
    d.color = vertices[0].color;
    if (recording_) {
        float x0 = vertices[0].position.x, x1 = x0, y0 = vertices[0].position.y, y1 = y0;
        for (std::size_t i = 1; i < count_; ++i) {
            x0 = std::min(x0, vertices[i].position.x);
            x1 = std::max(x1, vertices[i].position.x);
            y0 = std::min(y0, vertices[i].position.y);
            y1 = std::max(y1, vertices[i].position.y);
        }
        d.worldBounds = Rect(x0, y0, x1 - x0, y1 - y0);
    }
    count(texture, blend, count_ / 3, d);
}

void HeadlessRenderer::beginLayer() {
    breakBatch();
    levels_.push_back(Level{Target::Layer, Rect()});
}

void HeadlessRenderer::endLayer(BlendMode) {
    if (levels_.size() < 2 || levels_.back().target != Target::Layer) {
        ++nestingErrors_;
        return;
    }
    levels_.pop_back();
    ++current_.batches; // compositing the layer is one draw
    breakBatch();
}

void HeadlessRenderer::beginClip(float, bool, const Rect& area) {
    breakBatch();
    levels_.push_back(Level{Target::Stencil, area});
}

void HeadlessRenderer::beginClipContent() {
    if (levels_.empty() || levels_.back().target != Target::Stencil) {
        ++nestingErrors_;
        return;
    }
    levels_.push_back(Level{Target::ClipContent, levels_.back().area});
}

void HeadlessRenderer::endClip() {
    if (levels_.size() < 3 || levels_.back().target != Target::ClipContent) {
        ++nestingErrors_;
        return;
    }
    levels_.pop_back();
    levels_.pop_back();
    current_.batches += 2; // mask onto content, content onto what is below
    breakBatch();
}

void HeadlessRenderer::pushClipRect(const Rect& r) {
    breakBatch();
    Rect clip = r;
    if (!clipRects_.empty()) {
        const Rect& o = clipRects_.back();
        const float x0 = std::max(o.minX(), r.minX()), y0 = std::max(o.minY(), r.minY());
        const float x1 = std::min(o.maxX(), r.maxX()), y1 = std::min(o.maxY(), r.maxY());
        clip = Rect(x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0));
    }
    clipRects_.push_back(clip);
}

void HeadlessRenderer::popClipRect() {
    if (clipRects_.empty()) {
        ++nestingErrors_;
        return;
    }
    breakBatch();
    clipRects_.pop_back();
}

void HeadlessRenderer::endFrame() {
    if (!inFrame_ || levels_.size() != 1 || !clipRects_.empty()) ++nestingErrors_;
    clipRects_.clear();
    levels_.clear();
    last_ = current_;
    lastDraws_.swap(draws_);
    draws_.clear();
    inFrame_ = false;
    ++frames_;
}

bool HeadlessRenderer::saveScreenshot(const std::string& pngPath) {
    if (!warnedScreenshot_) {
        logPrint(LogPriority::Warn, "engine", "headless renderer: no pixels, screenshot %s not written",
                 pngPath.c_str());
        warnedScreenshot_ = true;
    }
    return false;
}

} // namespace engine
