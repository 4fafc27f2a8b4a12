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

    // Size of the design area being drawn (e.g. 640 x 1136).
    virtual void setDesignSize(Size design) = 0;
    virtual void beginFrame(Rgba clearColor) = 0;
    // A textured quad: the local rectangle `local` mapped through `world`, sampling the
    // normalised rectangle `uv` of the texture (rotated a quarter turn when `uvRotated`).
    // Perspective transforms are subdivided so the picture does not crease. A null
    // texture draws a flat colour.
    virtual void drawQuad(const Texture* texture, const Rect& local, const Rect& uv, bool uvRotated,
                          const Transform& world, Rgba color, BlendMode blend) = 0;
    virtual void drawTriangles(const Texture* texture, const Vertex* vertices, std::size_t count,
                               BlendMode blend) = 0;
    // Offscreen drawing for clipping: everything between begin and end goes into a
    // layer that end composites with the given mode.
    virtual void beginLayer() = 0;
    virtual void endLayer(BlendMode composite) = 0;
    virtual void endFrame() = 0; // presents
    virtual bool saveScreenshot(const std::string& pngPath) = 0;
    virtual RenderStats lastFrameStats() const = 0;
};

} // namespace engine
