#pragma once
// One TrueType face at one pixel size, as the label fonts lay out with it. The engine
// sees only this interface; the rasteriser lives in a back end (font/sdl).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace engine {

struct RasterGlyph {
    int minX = 0, maxX = 0; // ink extent from the pen, pixels
    int advance = 0;
    // The glyph's cell, RGBA, white with coverage in alpha; empty for a blank glyph.
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
};

class TrueTypeFace {
public:
    virtual ~TrueTypeFace() = default;

    // False (logged once) when the rasteriser cannot start.
    static bool available();
    // Reads the face from `bytes` (kept for the face's life); null and `error` set to the
    // rasteriser's reason when they are not a usable font.
    static std::unique_ptr<TrueTypeFace> open(std::vector<std::uint8_t> bytes, int points,
                                              std::string& error);

    virtual float lineSkip() const = 0;
    virtual float ascent() const = 0;
    // False when the face has no such character. The cell is rendered only when the glyph
    // has ink and `withPixels`.
    virtual bool render(char32_t c, bool withPixels, RasterGlyph& out) = 0;
    // The same by the font's own glyph number (what a shaper hands out); the cell is laid
    // out as `render`'s.
    virtual bool renderIndex(std::uint32_t glyph, bool withPixels, RasterGlyph& out) = 0;
    virtual float kerning(char32_t first, char32_t second) const = 0;
    // The font file's bytes and the pixel size, for the shaper.
    virtual const std::vector<std::uint8_t>& bytes() const = 0;
    virtual int pixelSize() const = 0;
};

} // namespace engine
