#pragma once
// The one drawing interface of the engine. Back ends: render/headless (counts what it
// would draw) and render/sdl (a real window). Nodes draw through this and nothing else.
#include "engine/base/Color.h"
#include "engine/base/Geometry.h"
#include "engine/base/RefCounted.h"

#include <cstddef>
#include <string>

namespace engine {

class Texture;

enum class BlendMode { Normal, Additive, Replace, Modulate };

struct Vertex {
    Point position; // in window design units, y up
    Rgba color;
    float u = 0, v = 0; // normalised texture coordinates
};

struct RenderStats {
    std::size_t quads = 0;
    std::size_t batches = 0;
    std::size_t triangles = 0;
};

class Renderer {
public:
    virtual ~Renderer() = default;

    // Size of the design area being drawn, in the application's units; until it is set
    // one unit is one output pixel.
    virtual void setDesignSize(Size design) = 0;
    virtual void beginFrame(Rgba clearColor) = 0;
    // A textured quad: the local rectangle `local` mapped through `world`, sampling the
    // normalised rectangle `uv` of the texture (v down: uv's top edge meets local's top
    // edge). With `uvRotated` the pixels are stored turned a quarter turn clockwise and
    // `uv` is the stored rectangle.
    // Perspective transforms are subdivided so the picture does not crease. A null
    // texture draws a flat colour.
    virtual void drawQuad(const Texture* texture, const Rect& local, const Rect& uv, bool uvRotated,
                          const Transform& world, Rgba color, BlendMode blend) = 0;
    virtual void drawTriangles(const Texture* texture, const Vertex* vertices, std::size_t count,
                               BlendMode blend) = 0;
    // Offscreen drawing: everything between begin and end goes into a transparent
    // layer that end composites with the given mode.
    virtual void beginLayer() = 0;
    virtual void endLayer(BlendMode composite) = 0;
    // Clipping, nestable: beginClip, draw the stencil (its pixels whose alpha is above
    // `alphaThreshold` form the mask; a threshold of 1 or more takes every pixel the
    // stencil covers), beginClipContent, draw what is clipped, endClip. Inverted keeps
    // the content outside the mask. `area` (design units) bounds what the clip can
    // show, so a back end need not work on the whole window.
    virtual void beginClip(float alphaThreshold, bool inverted, const Rect& area) = 0;
    void beginClip(float alphaThreshold, bool inverted) {
        beginClip(alphaThreshold, inverted, Rect(Point(), design_));
    }
    virtual void beginClipContent() = 0;
    virtual void endClip() = 0;
    // An axis-aligned clipping rectangle in design units (scrolling lists), nestable:
    // each one intersects the one outside it.
    virtual void pushClipRect(const Rect& designRect) = 0;
    virtual void popClipRect() = 0;
    virtual void endFrame() = 0; // presents
    // The last finished frame as PNG. False (one log line) when it cannot be written.
    virtual bool saveScreenshot(const std::string& pngPath) = 0;
    virtual RenderStats lastFrameStats() const = 0;
    // The design size last set (zero until then).
    Size designSize() const { return design_; }

protected:
    Size design_;
};

} // namespace engine
