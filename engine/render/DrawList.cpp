/*
 * Records a frame as a flat list of commands, then walks the list to drive a back end's sink. The
 * recording calls only append; batching and nesting are worked out in play, from two stacks and
 * one open batch. Vertices of plain triangles sit in an array beside the commands and are found by
 * offset, which ties a command to the list it was recorded in. The renderer at the end fills one
 * such list, passes it to finishFrame and then empties it.
 */
#include "engine/render/DrawList.h"

#include "engine/render/QuadMesh.h"
#include "engine/render/Texture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace engine {

// A threshold of 0.5 gives floor(127.5) = 127, so texels of alpha 128 and up pass. The clamp keeps
// 255 for thresholds of 1 and above, where it is not an alpha level.
int maskLevelFor(float threshold) {
    if (threshold >= 1) return 255;
    if (threshold <= 0) return 0;
    return std::clamp(int(std::floor(threshold * 255.0f)), 0, 254);
}

namespace {

// Compares bits rather than values, so 0.0 and -0.0 count as different.
bool sameTransform(const Transform& a, const Transform& b) {
    return std::memcmp(a.m, b.m, sizeof a.m) == 0;
}

// Rectangles that do not meet give zero size, not negative: x 0..10 against 20..30 gives x0 = 20,
// x1 = 10 and width 0.
Rect intersect(const Rect& a, const Rect& b) {
    const float x0 = std::max(a.minX(), b.minX()), y0 = std::max(a.minY(), b.minY());
    const float x1 = std::min(a.maxX(), b.maxX()), y1 = std::min(a.maxY(), b.maxY());
    return Rect(x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0));
}

} // namespace

// `mine` and `theirs` are the starts of the two lists' vertex arrays; each command adds its own
// `first`, and those offsets need not be equal.
bool DrawCommand::sameAs(const DrawCommand& o, const Vertex* mine, const Vertex* theirs) const {
    if (op != o.op || texture != o.texture || serial != o.serial || blend != o.blend || quad != o.quad ||
        threshold != o.threshold || inverted != o.inverted || !(rect == o.rect))
        return false;
    if (op != DrawOp::Triangles) return true;
    if (quad)
        return local == o.local && uv == o.uv && uvRotated == o.uvRotated && color == o.color &&
               sameTransform(world, o.world);
    return count == o.count && std::memcmp(mine + first, theirs + o.first, count * sizeof(Vertex)) == 0;
}

// A quad's count is worked out without building its mesh, so it has to follow the tessellation of
// appendQuadTriangles. Plain vertices round down: 7 make 2 triangles.
std::size_t DrawCommand::triangles() const {
    if (!quad) return count / 3;
    return world.isAffine() ? 2 : std::size_t(2 * kPerspectiveGrid * kPerspectiveGrid);
}

void DrawList::clear(Rgba clearColor) {
    clear_ = clearColor;
    commands_.clear();
    vertices_.clear();
}

void DrawList::addQuad(const Texture* texture, const Rect& local, const Rect& uv, bool uvRotated,
                       const Transform& world, Rgba color, BlendMode blend) {
    DrawCommand c;
    c.texture = texture;
    c.serial = texture ? texture->serial() : 0;
    c.blend = blend;
    c.quad = true;
    c.local = local;
    c.uv = uv;
    c.uvRotated = uvRotated;
    c.world = world;
    c.color = color;
    commands_.push_back(c);
}

// The vertices are copied, but must not come from this list's own array, which the insert can
// move. Fewer than three record nothing, which lets bounds read the first vertex unchecked.
void DrawList::addTriangles(const Texture* texture, const Vertex* vertices, std::size_t count,
                            BlendMode blend) {
    if (count < 3) return;
    DrawCommand c;
    c.texture = texture;
    c.serial = texture ? texture->serial() : 0;
    c.blend = blend;
    c.color = vertices[0].color;
    // Read before the insert below, while the size is still the index where the new vertices will
    // begin: with 6 stored, `first` is 6.
    c.first = vertices_.size();
    c.count = count;
    vertices_.insert(vertices_.end(), vertices, vertices + count);
    commands_.push_back(c);
}

void DrawList::add(DrawOp op) {
    DrawCommand c;
    c.op = op;
    commands_.push_back(c);
}

void DrawList::addEndLayer(BlendMode composite) {
    DrawCommand c;
    c.op = DrawOp::EndLayer;
    c.blend = composite;
    commands_.push_back(c);
}

void DrawList::addBeginClip(float threshold, bool inverted, const Rect& area) {
    DrawCommand c;
    c.op = DrawOp::BeginClip;
    c.threshold = threshold;
    c.inverted = inverted;
    c.rect = area;
    commands_.push_back(c);
}

void DrawList::addPushClipRect(const Rect& rect) {
    DrawCommand c;
    c.op = DrawOp::PushClipRect;
    c.rect = rect;
    commands_.push_back(c);
}

// `c` must belong to this list, since `first` indexes its vertices. What `out` already holds is
// kept.
void DrawList::appendVertices(const DrawCommand& c, std::vector<Vertex>& out) const {
    if (c.op != DrawOp::Triangles) return;
    if (c.quad)
        appendQuadTriangles(out, c.local, c.uv, c.uvRotated, c.world, c.color);
    else
        out.insert(out.end(), vertices_.begin() + std::ptrdiff_t(c.first),
                   vertices_.begin() + std::ptrdiff_t(c.first + c.count));
}

Rect DrawList::bounds(const DrawCommand& c) const {
    if (c.op != DrawOp::Triangles) return c.rect;
    if (c.quad) return c.world.applyToRect(c.local);
    const Vertex* v = vertices_.data() + c.first;
    float x0 = v[0].position.x, x1 = x0, y0 = v[0].position.y, y1 = y0;
    for (std::size_t i = 1; i < c.count; ++i) {
        x0 = std::min(x0, v[i].position.x);
        x1 = std::max(x1, v[i].position.x);
        y0 = std::min(y0, v[i].position.y);
        y1 = std::max(y1, v[i].position.y);
    }
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

bool DrawList::sameAs(const DrawList& other) const {
    if (!(clear_ == other.clear_) || commands_.size() != other.commands_.size() ||
        vertices_.size() != other.vertices_.size())
        return false;
    for (std::size_t i = 0; i < commands_.size(); ++i)
        if (!commands_[i].sameAs(other.commands_[i], vertices_.data(), other.vertices_.data())) return false;
    return true;
}

// Commands and vertices must change hands together, or `first` would point into the wrong array.
void DrawList::swap(DrawList& other) {
    std::swap(clear_, other.clear_);
    commands_.swap(other.commands_);
    vertices_.swap(other.vertices_);
}

RenderStats DrawList::play(DrawSink& sink, int& nestingErrors) const {
    struct Level {
        DrawTarget target;
        Rect area;
    };
    // The frame level at the bottom is never popped, so levels.back() is valid throughout. A clip
    // holds one level while its stencil is drawn and two during its content, so the content of a
    // single clip has depth 2.
    std::vector<Level> levels{Level{DrawTarget::Frame, Rect()}};
    // A stack apart from the levels: opening a layer or clip leaves the current rectangle in
    // force.
    std::vector<Rect> clipRects;
    RenderStats stats;
    DrawContext context;
    // Has to run after each stack change, and the open batch must be flushed before it, or its
    // draws would be sent with the new nesting.
    auto contextNow = [&] {
        context.target = levels.back().target;
        context.depth = int(levels.size()) - 1;
        context.area = levels.back().area;
        context.clipped = !clipRects.empty();
        context.clipRect = context.clipped ? clipRects.back() : Rect();
    };
    contextNow();
    // The open batch: [batchStart, i) share texture and blend.
    std::size_t batchStart = 0, batchCount = 0;
    auto flush = [&] {
        if (batchCount) sink.batch(*this, commands_.data() + batchStart, batchCount, context);
        batchCount = 0;
    };
    for (std::size_t i = 0; i < commands_.size(); ++i) {
        const DrawCommand& c = commands_[i];
        switch (c.op) {
        case DrawOp::Triangles: {
            if (c.quad) ++stats.quads;
            stats.triangles += c.triangles();
            const DrawCommand* open = batchCount ? &commands_[batchStart] : nullptr;
            // Comparing with the batch's first command is enough, since the others passed the same
            // test. Draws are not reordered: textures A, A, B, A with one blend make three
            // batches.
            if (!open || open->texture != c.texture || open->serial != c.serial || open->blend != c.blend) {
                flush();
                ++stats.batches;
                batchStart = i;
            }
            ++batchCount;
            break;
        }
        case DrawOp::BeginLayer:
            flush();
            levels.push_back(Level{DrawTarget::Layer, Rect()});
            contextNow();
            sink.openLayer();
            break;
        case DrawOp::EndLayer:
            if (levels.size() < 2 || levels.back().target != DrawTarget::Layer) {
                ++nestingErrors;
                break;
            }
            flush();
            levels.pop_back();
            contextNow();
            ++stats.batches; // compositing the layer is one draw
            sink.closeLayer(c.blend);
            break;
        case DrawOp::BeginClip:
            flush();
            levels.push_back(Level{DrawTarget::Stencil, c.rect});
            contextNow();
            sink.openClip(c.threshold, c.inverted, c.rect);
            break;
        case DrawOp::BeginClipContent:
            if (levels.back().target != DrawTarget::Stencil) {
                ++nestingErrors;
                break;
            }
            flush();
            // The content level goes on top of its stencil level and takes over its area. The
            // stencil level stays beneath, which is why EndClip pops two.
            levels.push_back(Level{DrawTarget::ClipContent, levels.back().area});
            contextNow();
            sink.openClipContent();
            break;
        case DrawOp::EndClip:
            if (levels.size() < 3 || levels.back().target != DrawTarget::ClipContent) {
                ++nestingErrors;
                break;
            }
            flush();
            levels.pop_back();
            levels.pop_back();
            contextNow();
            stats.batches += 2; // mask onto content, content onto what is below
            sink.closeClip();
            break;
        case DrawOp::PushClipRect:
            flush();
            // Each entry is already cut by those around it, so a pop brings back the outer
            // intersection without recomputing.
            clipRects.push_back(clipRects.empty() ? c.rect : intersect(clipRects.back(), c.rect));
            contextNow();
            // The sink gets the rectangle as recorded; the intersection reaches it in the context
            // of each batch.
            sink.openClipRect(c.rect);
            break;
        case DrawOp::PopClipRect:
            if (clipRects.empty()) {
                ++nestingErrors;
                break;
            }
            flush();
            clipRects.pop_back();
            contextNow();
            sink.closeClipRect();
            break;
        }
    }
    flush();
    // Adds one error in total, however many levels and rectangles are still open.
    if (levels.size() != 1 || !clipRects.empty()) ++nestingErrors;
    // Close what was left open, so a back end ends the frame on its window.
    while (!clipRects.empty()) {
        clipRects.pop_back();
        sink.closeClipRect();
    }
    // Closes from the innermost level out. A clip still in its stencil stage is first given an
    // empty content, and the next turn closes it: a layer holding such a clip yields
    // openClipContent, closeClip, closeLayer.
    while (levels.size() > 1) {
        const DrawTarget t = levels.back().target;
        if (t == DrawTarget::Layer) {
            levels.pop_back();
            sink.closeLayer(BlendMode::Normal);
        } else if (t == DrawTarget::ClipContent) {
            levels.pop_back();
            levels.pop_back();
            sink.closeClip();
        } else {
            sink.openClipContent();
            levels.push_back(Level{DrawTarget::ClipContent, levels.back().area});
        }
    }
    return stats;
}

// ---------------------------------------------------------------------------------------

void DrawListRenderer::beginFrame(Rgba clearColor) {
    // Counts a frame that was never ended, and also commands recorded outside a frame; the clear
    // below discards them.
    if (inFrame_ || !frame_.empty()) ++nestingErrors_;
    frame_.clear(clearColor);
    inFrame_ = true;
}

void DrawListRenderer::drawQuad(const Texture* texture, const Rect& local, const Rect& uv, bool uvRotated,
                                const Transform& world, Rgba color, BlendMode blend) {
    frame_.addQuad(texture, local, uv, uvRotated, world, color, blend);
}

void DrawListRenderer::drawTriangles(const Texture* texture, const Vertex* vertices, std::size_t count,
                                     BlendMode blend) {
    frame_.addTriangles(texture, vertices, count, blend);
}

void DrawListRenderer::beginLayer() {
    frame_.add(DrawOp::BeginLayer);
}

void DrawListRenderer::endLayer(BlendMode composite) {
    frame_.addEndLayer(composite);
}

void DrawListRenderer::beginClip(float alphaThreshold, bool inverted, const Rect& area) {
    frame_.addBeginClip(alphaThreshold, inverted, area);
}

void DrawListRenderer::beginClipContent() {
    frame_.add(DrawOp::BeginClipContent);
}

void DrawListRenderer::endClip() {
    frame_.add(DrawOp::EndClip);
}

void DrawListRenderer::pushClipRect(const Rect& designRect) {
    frame_.addPushClipRect(designRect);
}

void DrawListRenderer::popClipRect() {
    frame_.add(DrawOp::PopClipRect);
}

// Without a beginFrame this counts an error, yet still passes on whatever was recorded.
void DrawListRenderer::endFrame() {
    if (!inFrame_) ++nestingErrors_;
    inFrame_ = false;
    RenderStats stats;
    finishFrame(frame_, stats);
    last_ = stats;
    // finishFrame may have swapped an older list in here. Emptying it keeps beginFrame from taking
    // those commands for stray draws.
    frame_.clear(Rgba());
}

} // namespace engine
