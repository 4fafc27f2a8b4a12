// TrueType faces through stb_truetype: the browser build has no SDL_ttf. The metrics are
// rounded as the desktop's rasteriser rounds them (ascent and line skip up, the ink's
// left edge down), so a label lays out alike on both.
#include "engine/base/Log.h"
#include "engine/font/TrueTypeFace.h"

#include <algorithm>
#include <cmath>

#define STB_TRUETYPE_IMPLEMENTATION
#include <stb/stb_truetype.h>

namespace engine {

namespace {

// Holds one font at one size. init must succeed before any other method is used, since it sets up
// info_ and the metrics they read; open hands out a face only after that.
class StbTrueTypeFace final : public TrueTypeFace {
public:
    StbTrueTypeFace(std::vector<std::uint8_t> bytes, int points)
        : bytes_(std::move(bytes)), points_(points) {}

    bool init(std::string& error) {
        // Picks the first face when the file is a collection of several, and gives a negative
        // offset when the data is no known font format.
        const int offset = stbtt_GetFontOffsetForIndex(bytes_.data(), 0);
        if (offset < 0 || !stbtt_InitFont(&info_, bytes_.data(), offset)) {
            error = "not a TrueType or OpenType font";
            return false;
        }
        // Maps font units to pixels so that one em is points_ pixels high. With 2048 units per em
        // and 32 points the scale is 1/64, so an ascender of 1900 units is 29.69 pixels and
        // ascent_ becomes 30.
        scale_ = stbtt_ScaleForMappingEmToPixels(&info_, float(points_));
        int asc = 0, desc = 0, gap = 0;
        stbtt_GetFontVMetrics(&info_, &asc, &desc, &gap);
        // Descenders are negative, so asc - desc is the full height; this check keeps it above
        // zero.
        if (asc <= desc) {
            error = "the font has no usable vertical metrics";
            return false;
        }
        ascent_ = int(std::ceil(float(asc) * scale_));
        descent_ = int(std::ceil(float(desc) * scale_));
        height_ = int(std::ceil(float(asc - desc) * scale_));
        lineSkip_ = int(std::ceil(float(asc - desc + gap) * scale_));
        return true;
    }

    float lineSkip() const override { return float(lineSkip_); }
    float ascent() const override { return float(ascent_); }

    bool render(char32_t c, bool withPixels, RasterGlyph& out) override {
        const int glyph = stbtt_FindGlyphIndex(&info_, int(c));
        // Index 0 is the font's missing-glyph shape, so an uncovered character returns false and
        // leaves out untouched.
        if (glyph == 0) return false;
        return renderIndex(std::uint32_t(glyph), withPixels, out);
    }

    bool renderIndex(std::uint32_t index, bool withPixels, RasterGlyph& out) override {
        if (index >= std::uint32_t(info_.numGlyphs)) return false;
        const int glyph = int(index);
        int advance = 0, lsb = 0;
        stbtt_GetGlyphHMetrics(&info_, glyph, &advance, &lsb);
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        // The box is relative to the pen on the baseline with y growing downwards, so y0 is
        // negative for ink above the baseline; x1 and y1 are exclusive.
        stbtt_GetGlyphBitmapBox(&info_, glyph, scale_, scale_, &x0, &y0, &x1, &y1);
        out.advance = int(std::lround(float(advance) * scale_));
        out.minX = x0;
        out.maxX = x1;
        out.width = out.height = 0;
        out.rgba.clear();
        // A glyph without ink, such as a space, still succeeds: its advance is set, and the zero
        // width and height say that there is no bitmap.
        if (!withPixels || x1 <= x0 || y1 <= y0) return true;
        // The cell: from the pen (or the ink, when it reaches left of it) to the advance
        // or the ink's right edge, the font's full height, the baseline at the ascent.
        const int left = std::min(0, x0);
        // With an advance of 10 and ink from -2 to 11, left is -2 and the cell is 13 wide. Since
        // left <= x0 < x1, the width is at least 1 here.
        const int w = std::max(out.advance, x1) - left, h = std::max(height_, 1);
        const int gw = x1 - x0, gh = y1 - y0;
        std::vector<unsigned char> coverage(std::size_t(gw) * std::size_t(gh), 0);
        stbtt_MakeGlyphBitmap(&info_, coverage.data(), gw, gh, gw, scale_, scale_, glyph);
        out.width = w;
        out.height = h;
        out.rgba.assign(std::size_t(w) * std::size_t(h) * 4, 0);
        for (int y = 0; y < gh; ++y) {
            // With an ascent of 30 and y0 of -20, the first ink row lands on row 10. Ink may reach
            // above or below the font's own height, and such rows are dropped rather than written
            // outside the buffer.
            const int cy = ascent_ + y0 + y;
            if (cy < 0 || cy >= h) continue;
            for (int x = 0; x < gw; ++x) {
                const int cx = x0 - left + x;
                if (cx < 0 || cx >= w) continue;
                std::uint8_t* p = out.rgba.data() + (std::size_t(cy) * std::size_t(w) + std::size_t(cx)) * 4;
                // The colour stays full white and only alpha carries the coverage; it is not
                // premultiplied.
                p[0] = p[1] = p[2] = 255;
                p[3] = coverage[std::size_t(y) * std::size_t(gw) + std::size_t(x)];
            }
        }
        return true;
    }

    float kerning(char32_t first, char32_t second) const override {
        return std::round(float(stbtt_GetCodepointKernAdvance(&info_, int(first), int(second))) * scale_);
    }

    const std::vector<std::uint8_t>& bytes() const override { return bytes_; }
    int pixelSize() const override { return points_; }

private:
    std::vector<std::uint8_t> bytes_; // the face reads from these for its whole life
    int points_;
    stbtt_fontinfo info_{};
    float scale_ = 1;
    int ascent_ = 0, descent_ = 0, height_ = 0, lineSkip_ = 0;
};

} // namespace

bool TrueTypeFace::available() {
    return true;
}

std::unique_ptr<TrueTypeFace> TrueTypeFace::open(std::vector<std::uint8_t> bytes, int points,
                                                 std::string& error) {
    if (bytes.size() < 12 || points <= 0) {
        error = bytes.size() < 12 ? "font file too short" : "bad point size";
        return nullptr;
    }
    // The bytes move into the face before init runs, because info_ keeps pointing into them.
    auto face = std::make_unique<StbTrueTypeFace>(std::move(bytes), points);
    if (!face->init(error)) return nullptr;
    return face;
}

} // namespace engine
