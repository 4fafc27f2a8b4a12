#pragma once
// Where the design area lands in a window's pixels: scaled to fit, centred, y down.
// Shared by the back ends so that they place every pixel alike.
#include "engine/base/Geometry.h"

#include <algorithm>
#include <cmath>

namespace engine {

struct PixelRect {
    int x = 0, y = 0, w = 0, h = 0;
    bool empty() const { return w <= 0 || h <= 0; }
    int right() const { return x + w; }
    int bottom() const { return y + h; }
    PixelRect intersect(const PixelRect& o) const {
        const int x0 = std::max(x, o.x), y0 = std::max(y, o.y);
        const int x1 = std::min(right(), o.right()), y1 = std::min(bottom(), o.bottom());
        if (x1 <= x0 || y1 <= y0) return PixelRect{};
        return PixelRect{x0, y0, x1 - x0, y1 - y0};
    }
    PixelRect unite(const PixelRect& o) const {
        if (empty()) return o;
        if (o.empty()) return *this;
        const int x0 = std::min(x, o.x), y0 = std::min(y, o.y);
        return PixelRect{x0, y0, std::max(right(), o.right()) - x0, std::max(bottom(), o.bottom()) - y0};
    }
    long area() const { return empty() ? 0 : long(w) * long(h); }
    bool operator==(const PixelRect&) const = default;
};

struct Viewport {
    int width = 0, height = 0; // output pixels
    Size design;               // until the application sets one: the output's pixels
    float scale = 1, offX = 0, offY = 0;

    void fit(int w, int h, Size designSize) {
        width = w;
        height = h;
        if (designSize.width > 0 && designSize.height > 0)
            design = designSize;
        else
            design = Size(float(w), float(h));
        if (design.width <= 0 || design.height <= 0) {
            scale = 1;
            offX = offY = 0;
            return;
        }
        // The whole design area fits the window; what is left over stays black.
        scale = std::min(float(width) / design.width, float(height) / design.height);
        offX = (float(width) - design.width * scale) * 0.5f;
        offY = (float(height) - design.height * scale) * 0.5f;
    }
    PixelRect whole() const { return PixelRect{0, 0, width, height}; }
    // Design point (y up) to output pixel (y down), and back.
    Point toPixel(Point p) const { return Point(offX + p.x * scale, offY + (design.height - p.y) * scale); }
    Point toDesign(float x, float y) const {
        if (scale <= 0) return Point(x, y);
        return Point((x - offX) / scale, design.height - (y - offY) / scale);
    }
    // The pixels a design rectangle touches, within the output.
    PixelRect toPixels(const Rect& r) const {
        const Point a = toPixel(Point(r.minX(), r.maxY())), b = toPixel(Point(r.maxX(), r.minY()));
        PixelRect out{int(std::floor(a.x)), int(std::floor(a.y)), 0, 0};
        out.w = std::max(0, int(std::ceil(b.x)) - out.x);
        out.h = std::max(0, int(std::ceil(b.y)) - out.y);
        return out.intersect(whole());
    }
};

} // namespace engine
