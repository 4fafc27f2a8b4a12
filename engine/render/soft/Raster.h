#pragma once
// The software back end's pixel work: triangles with linear texture filtering and vertex
// colours, and the blend equations, the way a GL driver computes them (pixel centres at
// half coordinates, texel centres likewise, edges clamped, straight alpha).
#include "engine/base/Color.h"
#include "engine/render/Viewport.h"

#include <cstdint>
#include <vector>

namespace engine::soft {

// An RGBA8 picture, rows top to bottom.
struct Canvas {
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;
    void resize(int w, int h);
    std::uint8_t* at(int x, int y) { return pixels.data() + (std::size_t(y) * width + x) * 4; }
    const std::uint8_t* at(int x, int y) const { return pixels.data() + (std::size_t(y) * width + x) * 4; }
};

enum class Blend {
    Blend,         // src·αs + dst·(1−αs); α: αs + αd·(1−αs)
    Add,           // src·αs + dst; α kept
    Replace,       // src
    Modulate,      // src·dst; α kept
    Premultiplied, // src + dst·(1−αs), both channels (layers onto what is below)
    AddLayer,      // src + dst; α kept
    MaskKeep,      // dst·αs
    MaskCut        // dst·(1−αs)
};

// A texture as sampled: its pixels and, for a stencil, the alpha level a texel must be
// above to count (255: every texel counts; −1: ordinary sampling).
struct Sampler {
    const std::uint8_t* pixels = nullptr;
    int width = 0, height = 0;
    int maskLevel = -1;
};

struct RasterVertex {
    float x, y;       // output pixels, y down
    float r, g, b, a; // 0..255
    float u, v;       // normalised texture coordinates
};

// Fills the pixels whose centres lie in the triangle, within `clip`.
void fillTriangle(Canvas& dst, const PixelRect& clip, const RasterVertex& v0, const RasterVertex& v1,
                  const RasterVertex& v2, const Sampler* texture, Blend blend);
// Sets every pixel whose centre lies in the rectangle (pixels, fractional) to `color`.
void fillRect(Canvas& dst, const PixelRect& clip, float x0, float y0, float x1, float y1, Rgba color);
// Blends `src` onto `dst` over `area` (same pixel positions in both).
void composite(Canvas& dst, const Canvas& src, const PixelRect& area, Blend blend);

} // namespace engine::soft
