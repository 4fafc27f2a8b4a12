#pragma once
// One frame's drawing as a list of commands, and the one batching rule every back end
// follows. Renderers record into a DrawList (see DrawListRenderer) and play it into
// their own sink at the end of the frame, so the counts the headless renderer gives
// tests are exactly what a real back end sends.
#include "engine/render/Renderer.h"

#include <cstdint>
#include <vector>

namespace engine {

enum class DrawOp {
    Triangles,
    BeginLayer,
    EndLayer,
    BeginClip,
    BeginClipContent,
    EndClip,
    PushClipRect,
    PopClipRect
};

// Where a draw goes: the frame, a clip's stencil, a clip's content or a layer.
enum class DrawTarget { Frame, Stencil, ClipContent, Layer };

struct DrawCommand {
    DrawOp op = DrawOp::Triangles;
    const Texture* texture = nullptr;
    std::uint64_t serial = 0; // a texture freed and another made at its address differ
    BlendMode blend = BlendMode::Normal;
    // A quad (drawQuad) keeps its geometry; plain triangles keep their vertices in the
    // list (first, count).
    bool quad = false;
    Rect local, uv;
    bool uvRotated = false;
    Transform world;
    Rgba color;
    std::size_t first = 0, count = 0;
    // Clips: threshold, inversion and area; clipping rectangles: rect.
    float threshold = 1;
    bool inverted = false;
    Rect rect;

    bool sameAs(const DrawCommand& o, const Vertex* mine, const Vertex* theirs) const;
    std::size_t triangles() const;
};

// A clip's stencil of a texture, as the back ends make it: texels of alpha above the level
// (0..254), or every texel the draw covers (255), for the clip's threshold.
int maskLevelFor(float threshold);

// The nesting a draw is made in, as the walk of the list sees it.
struct DrawContext {
    DrawTarget target = DrawTarget::Frame;
    int depth = 0;        // layers and clips around the draw
    Rect area;            // of the innermost clip (Stencil, ClipContent)
    bool clipped = false; // inside a clipping rectangle
    Rect clipRect;        // the intersection of the clipping rectangles, design units
};

class DrawList;

// What a back end does with a frame. Structural calls come only well nested: the walk
// drops (and counts) an end without its begin.
class DrawSink {
public:
    virtual ~DrawSink() = default;
    // Consecutive draws with one texture and blend mode at one level: one batch.
    virtual void batch(const DrawList& list, const DrawCommand* first, std::size_t count,
                       const DrawContext& context) = 0;
    virtual void openLayer() {}
    virtual void closeLayer(BlendMode) {}
    virtual void openClip(float, bool, const Rect&) {}
    virtual void openClipContent() {}
    virtual void closeClip() {}
    virtual void openClipRect(const Rect&) {}
    virtual void closeClipRect() {}
};

class DrawList {
public:
    void clear(Rgba clearColor);
    Rgba clearColor() const { return clear_; }
    void addQuad(const Texture* texture, const Rect& local, const Rect& uv, bool uvRotated,
                 const Transform& world, Rgba color, BlendMode blend);
    void addTriangles(const Texture* texture, const Vertex* vertices, std::size_t count, BlendMode blend);
    void add(DrawOp op);
    void addEndLayer(BlendMode composite);
    void addBeginClip(float threshold, bool inverted, const Rect& area);
    void addPushClipRect(const Rect& rect);

    bool empty() const { return commands_.empty(); }
    const std::vector<DrawCommand>& commands() const { return commands_; }
    const std::vector<Vertex>& vertices() const { return vertices_; }
    // Appends a draw command's triangles (three vertices each, design units).
    void appendVertices(const DrawCommand& c, std::vector<Vertex>& out) const;
    // Design-unit bounds of what a draw command can touch.
    Rect bounds(const DrawCommand& c) const;
    // Same clear colour and the same commands with the same vertices and textures.
    bool sameAs(const DrawList& other) const;
    void swap(DrawList& other);

    // Walks the frame into `sink` with the batching rule; returns the counts. Ends
    // without their begin are skipped and counted in `nestingErrors`, as are levels and
    // rectangles left open at the end.
    RenderStats play(DrawSink& sink, int& nestingErrors) const;

private:
    Rgba clear_;
    std::vector<DrawCommand> commands_;
    std::vector<Vertex> vertices_;
};

// A Renderer that records every frame into a DrawList and hands the finished list to
// its back end (finishFrame). Unbalanced frames are counted.
class DrawListRenderer : public Renderer {
public:
    void setDesignSize(Size design) override { design_ = design; }
    void beginFrame(Rgba clearColor) override;
    void drawQuad(const Texture* texture, const Rect& local, const Rect& uv, bool uvRotated,
                  const Transform& world, Rgba color, BlendMode blend) final;
    void drawTriangles(const Texture* texture, const Vertex* vertices, std::size_t count,
                       BlendMode blend) final;
    void beginLayer() final;
    void endLayer(BlendMode composite) final;
    using Renderer::beginClip;
    void beginClip(float alphaThreshold, bool inverted, const Rect& area) final;
    void beginClipContent() final;
    void endClip() final;
    void pushClipRect(const Rect& designRect) final;
    void popClipRect() final;
    void endFrame() final;
    RenderStats lastFrameStats() const override { return last_; }
    // Unbalanced begin/end calls seen so far (a node that forgot an end).
    int nestingErrors() const { return nestingErrors_; }
    // The frame being recorded (between beginFrame and endFrame).
    const DrawList& frame() const { return frame_; }

protected:
    // The frame is complete in `frame`; play it (its counts go in `stats`). The list may
    // be swapped out to keep it.
    virtual void finishFrame(DrawList& frame, RenderStats& stats) = 0;
    DrawList frame_;
    RenderStats last_;
    int nestingErrors_ = 0;

private:
    bool inFrame_ = false;
};

} // namespace engine
