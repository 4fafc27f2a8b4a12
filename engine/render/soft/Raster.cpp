/*
 * Turns triangles, rectangles and whole canvases into RGBA bytes in a destination canvas.
 * fillTriangle finds the run of pixels inside three edge functions on each row, works out colour
 * and texture position from linear planes, reads the texture through sample and hands the result
 * to blendPixel. composite sends a second canvas through the same blendPixel, while fillRect
 * overwrites without blending. These functions cut their work to the clip and the canvas first,
 * because the pixel loops do no bounds checks. No state is kept between calls.
 */
#include "engine/render/soft/Raster.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace engine::soft {

namespace {

// round(a·b / 255) for 0..255 values.
inline std::uint32_t mul255(std::uint32_t a, std::uint32_t b) {
    // Adding t >> 8 corrects a division by 256 into one by 255: 200·100 gives t = 20128, then
    // (20128 + 78) >> 8 = 78. Multiplying by 255 returns the other factor unchanged, which the
    // shortcuts for white and opaque rely on.
    const std::uint32_t t = a * b + 128;
    return (t + (t >> 8)) >> 8;
}

inline std::uint8_t clamp255(std::uint32_t v) {
    return std::uint8_t(v > 255 ? 255 : v);
}

// Colour and alpha must lie in 0..255, or 255 - a would wrap around. Reads and writes the four
// bytes at `d`.
inline void blendPixel(std::uint8_t* d, std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a,
                       Blend mode) {
    switch (mode) {
    case Blend::Blend: {
        // Both early exits give what the formula below would give; they just skip the arithmetic.
        if (a == 0) return;
        if (a == 255) {
            d[0] = std::uint8_t(r), d[1] = std::uint8_t(g), d[2] = std::uint8_t(b), d[3] = 255;
            return;
        }
        // Over a cleared pixel, white at alpha 128 leaves 128, 128, 128, 128: the stored colour is
        // already multiplied by its alpha. That is why layers are later put down with
        // Premultiplied and not with this mode.
        const std::uint32_t ia = 255 - a;
        d[0] = clamp255(mul255(r, a) + mul255(d[0], ia));
        d[1] = clamp255(mul255(g, a) + mul255(d[1], ia));
        d[2] = clamp255(mul255(b, a) + mul255(d[2], ia));
        d[3] = clamp255(a + mul255(d[3], ia));
        return;
    }
    case Blend::Add:
        if (a == 0) return;
        d[0] = clamp255(mul255(r, a) + d[0]);
        d[1] = clamp255(mul255(g, a) + d[1]);
        d[2] = clamp255(mul255(b, a) + d[2]);
        return;
    case Blend::Replace:
        d[0] = std::uint8_t(r), d[1] = std::uint8_t(g), d[2] = std::uint8_t(b), d[3] = std::uint8_t(a);
        return;
    case Blend::Modulate:
        d[0] = std::uint8_t(mul255(r, d[0]));
        d[1] = std::uint8_t(mul255(g, d[1]));
        d[2] = std::uint8_t(mul255(b, d[2]));
        return;
    case Blend::Premultiplied: {
        // The colour can exceed its alpha, since Add raises colour and keeps alpha. Then the sum
        // can pass 255 and needs the clamp: 200 at alpha 100 over 255 gives 200 + 155, stored as
        // 255.
        const std::uint32_t ia = 255 - a;
        d[0] = clamp255(r + mul255(d[0], ia));
        d[1] = clamp255(g + mul255(d[1], ia));
        d[2] = clamp255(b + mul255(d[2], ia));
        d[3] = clamp255(a + mul255(d[3], ia));
        return;
    }
    case Blend::AddLayer:
        d[0] = clamp255(r + d[0]);
        d[1] = clamp255(g + d[1]);
        d[2] = clamp255(b + d[2]);
        return;
    case Blend::MaskKeep:
        // Alpha is scaled together with the colour, so a premultiplied picture stays
        // premultiplied. The source's own colour plays no part.
        d[0] = std::uint8_t(mul255(d[0], a));
        d[1] = std::uint8_t(mul255(d[1], a));
        d[2] = std::uint8_t(mul255(d[2], a));
        d[3] = std::uint8_t(mul255(d[3], a));
        return;
    case Blend::MaskCut: {
        const std::uint32_t ia = 255 - a;
        d[0] = std::uint8_t(mul255(d[0], ia));
        d[1] = std::uint8_t(mul255(d[1], ia));
        d[2] = std::uint8_t(mul255(d[2], ia));
        d[3] = std::uint8_t(mul255(d[3], ia));
        return;
    }
    }
}

// Linear filtering with clamped edges, weights in 1/256 steps as GL drivers use. `tx`
// and `ty` are texel coordinates minus half a texel, in 1/256 texels. Two channels at a
// time in one 32-bit word (red and blue, green and alpha).
inline std::uint32_t lerp(std::uint32_t a, std::uint32_t b, std::uint32_t w) {
    // The two weights add up to 256, so a channel reaches at most 255·256 + 128 = 65408. That fits
    // in 16 bits, and the lower channel cannot carry into the upper one.
    const std::uint32_t rb =
        (((a & 0x00FF00FFu) * (256 - w) + (b & 0x00FF00FFu) * w + 0x00800080u) >> 8) & 0x00FF00FFu;
    const std::uint32_t ga =
        ((((a >> 8) & 0x00FF00FFu) * (256 - w) + ((b >> 8) & 0x00FF00FFu) * w + 0x00800080u) >> 8) &
        0x00FF00FFu;
    return rb | (ga << 8);
}

// Coordinates must be inside the texture already; sample clamps them. The word is taken apart as
// little-endian, red in the low byte and alpha in the top one. The stencil test runs before
// filtering, so the edge of a mask still comes out with partial alpha.
inline std::uint32_t texel(const Sampler& s, int x, int y) {
    std::uint32_t p;
    std::memcpy(&p, s.pixels + (std::size_t(y) * s.width + x) * 4, 4);
    if (s.maskLevel >= 0) // a stencil: white, and opaque only where the texel counts
        return (s.maskLevel == 255 || (p >> 24) > std::uint32_t(s.maskLevel)) ? 0xFFFFFFFFu : 0x00FFFFFFu;
    return p;
}

// The low 8 bits are the weight and the rest the texel: tx = 384 mixes texels 1 and 2 half and
// half.
inline std::uint32_t sample(const Sampler& s, std::int64_t tx, std::int64_t ty) {
    const auto wx = std::uint32_t(tx & 255), wy = std::uint32_t(ty & 255);
    // x1 is taken before clamping. For tx = -128 the pair is -1 and 0, which both clamp to texel
    // 0; stepping from a clamped x0 would wrongly mix in texel 1.
    int x0 = int(tx >> 8), y0 = int(ty >> 8), x1 = x0 + 1, y1 = y0 + 1;
    x0 = std::clamp(x0, 0, s.width - 1);
    x1 = std::clamp(x1, 0, s.width - 1);
    y0 = std::clamp(y0, 0, s.height - 1);
    y1 = std::clamp(y1, 0, s.height - 1);
    const std::uint32_t top = lerp(texel(s, x0, y0), texel(s, x1, y0), wx);
    const std::uint32_t bottom = lerp(texel(s, x0, y1), texel(s, x1, y1), wx);
    return lerp(top, bottom, wy);
}

struct Edge {
    double a, b, c; // E(x, y) = a·x + b·y + c; inside where positive
    bool topLeft;   // a pixel centre exactly on it counts
    bool inside(double x, double y) const {
        const double e = a * x + b * y + c;
        return e > 0 || (e == 0 && topLeft);
    }
};

// With the corners in the order fillTriangle sets up, E is positive on the side of the third
// corner.
Edge makeEdge(const RasterVertex& p, const RasterVertex& q) {
    Edge e;
    const double dx = double(q.x) - p.x, dy = double(q.y) - p.y;
    e.a = -dy;
    e.b = dx;
    e.c = dy * p.x - dx * p.y;
    // A rightward horizontal edge has the inside below it, and an upward edge has it to the right.
    // A neighbour runs along the shared edge in the opposite direction, so a centre exactly on it
    // goes to one of the two triangles and is not blended twice.
    e.topLeft = (dy == 0 && dx > 0) || dy < 0;
    return e;
}

struct Plane {
    float at0, dx, dy; // value at pixel (0, 0)'s centre and its steps
};

// Solves for the linear function that takes the three given values at the three corners. `area` is
// twice the signed area in the same corner order and must not be zero. Values 0, 100, 0 at (0,0),
// (100,0), (0,100) give dx = 1, dy = 0 and at0 = 0.5.
Plane makePlane(double x0, double y0, double x1, double y1, double x2, double y2, double a0, double a1,
                double a2, double area) {
    const double dx = ((a1 - a0) * (y2 - y0) - (a2 - a0) * (y1 - y0)) / area;
    const double dy = ((a2 - a0) * (x1 - x0) - (a1 - a0) * (x2 - x0)) / area;
    const double at0 = a0 + (0.5 - x0) * dx + (0.5 - y0) * dy;
    return Plane{float(at0), float(dx), float(dy)};
}

} // namespace

void Canvas::resize(int w, int h) {
    // Negative sizes become zero. Earlier contents are lost: every byte is set to 0, transparent
    // black.
    width = std::max(w, 0);
    height = std::max(h, 0);
    pixels.assign(std::size_t(width) * std::size_t(height) * 4, 0);
}

void fillTriangle(Canvas& dst, const PixelRect& clipIn, const RasterVertex& v0, const RasterVertex& v1In,
                  const RasterVertex& v2In, const Sampler* texture, Blend blend) {
    const RasterVertex* p1 = &v1In;
    const RasterVertex* p2 = &v2In;
    // Twice the signed area. Zero means no inside, and an infinite or NaN coordinate makes it
    // non-finite, so both are dropped before anything is converted to int.
    double area =
        (double(p1->x) - v0.x) * (double(p2->y) - v0.y) - (double(p2->x) - v0.x) * (double(p1->y) - v0.y);
    if (area == 0 || !std::isfinite(area)) return;
    // Either winding is drawn. Swapping two corners, with their colours and texture coordinates,
    // makes the area positive as the edge tests need.
    if (area < 0) {
        std::swap(p1, p2);
        area = -area;
    }
    const RasterVertex& v1 = *p1;
    const RasterVertex& v2 = *p2;
    const PixelRect clip = clipIn.intersect(PixelRect{0, 0, dst.width, dst.height});
    if (clip.empty()) return;
    const float minX = std::min({v0.x, v1.x, v2.x}), maxX = std::max({v0.x, v1.x, v2.x});
    const float minY = std::min({v0.y, v1.y, v2.y}), maxY = std::max({v0.y, v1.y, v2.y});
    // Pixels whose centres can be inside.
    const int bx0 = std::max(clip.x, int(std::ceil(minX - 0.5f)) - 1);
    // The box has a pixel to spare on each side against rounding: minX = 10.2 starts at pixel 9,
    // though 10 is the first whose centre can be inside. The row search below trims the excess.
    const int bx1 = std::min(clip.right() - 1, int(std::floor(maxX - 0.5f)) + 1);
    const int by0 = std::max(clip.y, int(std::ceil(minY - 0.5f)) - 1);
    const int by1 = std::min(clip.bottom() - 1, int(std::floor(maxY - 0.5f)) + 1);
    if (bx0 > bx1 || by0 > by1) return;

    const Edge edges[3] = {makeEdge(v0, v1), makeEdge(v1, v2), makeEdge(v2, v0)};
    const bool textured = texture && texture->pixels && texture->width > 0 && texture->height > 0;
    const bool smooth = !(v0.r == v1.r && v0.r == v2.r && v0.g == v1.g && v0.g == v2.g && v0.b == v1.b &&
                          v0.b == v2.b && v0.a == v1.a && v0.a == v2.a);
    auto plane = [&](float RasterVertex::*field) {
        return makePlane(v0.x, v0.y, v1.x, v1.y, v2.x, v2.y, v0.*field, v1.*field, v2.*field, area);
    };
    const Plane pu = textured ? plane(&RasterVertex::u) : Plane{},
                pv = textured ? plane(&RasterVertex::v) : Plane{};
    Plane pc[4] = {};
    if (smooth) {
        pc[0] = plane(&RasterVertex::r);
        pc[1] = plane(&RasterVertex::g);
        pc[2] = plane(&RasterVertex::b);
        pc[3] = plane(&RasterVertex::a);
    }
    // Used when the three corners have the same colour. Nothing clamps these values, so the vertex
    // colours must really lie in 0..255.
    const std::uint32_t flat[4] = {std::uint32_t(std::lround(v0.r)), std::uint32_t(std::lround(v0.g)),
                                   std::uint32_t(std::lround(v0.b)), std::uint32_t(std::lround(v0.a))};

    for (int y = by0; y <= by1; ++y) {
        const double cy = y + 0.5;
        // The span of this row inside all three edges.
        double lo = bx0, hi = bx1;
        bool none = false;
        for (const Edge& e : edges) {
            // An edge crosses the row at cx = -k / a. It bounds the span on the left when a > 0
            // and on the right when a < 0, with one pixel of slack. A horizontal edge takes or
            // rejects the whole row.
            const double k = e.b * cy + e.c; // E = a·cx + k
            if (e.a > 0) {
                lo = std::max(lo, std::floor(-k / e.a - 0.5) - 1);
            } else if (e.a < 0) {
                hi = std::min(hi, std::ceil(-k / e.a - 0.5) + 1);
            } else if (!(k > 0 || (k == 0 && e.topLeft))) {
                none = true;
            }
        }
        if (none || lo > hi) continue;
        // lo and hi now lie between bx0 and bx1, so the casts cannot overflow even if an almost
        // horizontal edge gave a huge quotient.
        int x0 = int(lo), x1 = int(hi);
        auto in = [&](int x) {
            const double cx = x + 0.5;
            return edges[0].inside(cx, cy) && edges[1].inside(cx, cy) && edges[2].inside(cx, cy);
        };
        // The exact test is needed at the two ends only: a triangle is convex, so pixels between
        // two inside ones are inside as well.
        while (x0 <= x1 && !in(x0))
            ++x0;
        while (x1 >= x0 && !in(x1))
            --x1;
        if (x0 > x1) continue;
        // Each pixel's values from the row's start, not stepped from the span's: a pixel
        // comes out the same whichever rectangle is being redrawn.
        const float fy = float(y);
        const float ub = pu.at0 + pu.dy * fy, vb = pv.at0 + pv.dy * fy;
        // Texel coordinates in 1/256 texels (16 more bits in the steps): exact integers
        // from the row's start.
        const double tw = textured ? texture->width : 0, th = textured ? texture->height : 0;
        // With u = 0.5 on a texture 64 wide the position is 31.5 texels. After the shift by 16
        // that is 8064, so texels 31 and 32 mix equally.
        const auto txRow = std::int64_t(std::llround((double(ub) * tw - 0.5) * 256.0 * 65536.0));
        const auto tyRow = std::int64_t(std::llround((double(vb) * th - 0.5) * 256.0 * 65536.0));
        const auto txStep = std::int64_t(std::llround(double(pu.dx) * tw * 256.0 * 65536.0));
        const auto tyStep = std::int64_t(std::llround(double(pv.dx) * th * 256.0 * 65536.0));
        float cb[4];
        for (int k = 0; k < 4; ++k)
            cb[k] = pc[k].at0 + pc[k].dy * fy;
        std::uint8_t* d = dst.at(x0, y);
        for (int x = x0; x <= x1; ++x, d += 4) {
            const float fx = float(x);
            std::uint32_t r = flat[0], g = flat[1], b = flat[2], a = flat[3];
            if (smooth) {
                auto channel = [&](int k) {
                    // Adding 0.5 before the cast rounds to the nearest value. The clamp catches
                    // float error just beyond 0 or 255.
                    return std::uint32_t(std::clamp(int(cb[k] + pc[k].dx * fx + 0.5f), 0, 255));
                };
                r = channel(0), g = channel(1), b = channel(2), a = channel(3);
            }
            if (textured) {
                const std::uint32_t t =
                    sample(*texture, (txRow + txStep * x) >> 16, (tyRow + tyStep * x) >> 16);
                if (r == 255 && g == 255 && b == 255) {
                    r = t & 255, g = (t >> 8) & 255, b = (t >> 16) & 255;
                } else {
                    r = mul255(t & 255, r), g = mul255((t >> 8) & 255, g), b = mul255((t >> 16) & 255, b);
                }
                a = a == 255 ? t >> 24 : mul255(t >> 24, a);
            }
            blendPixel(d, r, g, b, a, blend);
        }
    }
}

void fillRect(Canvas& dst, const PixelRect& clipIn, float x0, float y0, float x1, float y1, Rgba color) {
    const PixelRect clip = clipIn.intersect(PixelRect{0, 0, dst.width, dst.height});
    // The range is half open: x from 1.5 to 3.5 fills pixels 1 and 2 and leaves 3, so rectangles
    // that share a side do not overlap.
    const int px0 = std::max(clip.x, int(std::ceil(x0 - 0.5f))),
              px1 = std::min(clip.right(), int(std::ceil(x1 - 0.5f)));
    const int py0 = std::max(clip.y, int(std::ceil(y0 - 0.5f))),
              py1 = std::min(clip.bottom(), int(std::ceil(y1 - 0.5f)));
    for (int y = py0; y < py1; ++y) {
        std::uint8_t* d = dst.at(px0, y);
        for (int x = px0; x < px1; ++x, d += 4)
            d[0] = color.r, d[1] = color.g, d[2] = color.b, d[3] = color.a;
    }
}

void composite(Canvas& dst, const Canvas& src, const PixelRect& areaIn, Blend blend) {
    // Cut to both canvases, as the loop reads one and writes the other at the same position.
    const PixelRect area = areaIn.intersect(PixelRect{0, 0, dst.width, dst.height})
                               .intersect(PixelRect{0, 0, src.width, src.height});
    for (int y = area.y; y < area.bottom(); ++y) {
        std::uint8_t* d = dst.at(area.x, y);
        const std::uint8_t* s = src.at(area.x, y);
        for (int x = 0; x < area.w; ++x, d += 4, s += 4)
            blendPixel(d, s[0], s[1], s[2], s[3], blend);
    }
}

} // namespace engine::soft
