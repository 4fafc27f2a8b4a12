#pragma once
// The fonts labels lay out with: bitmap fonts from a text .fnt and its page images,
// and TrueType fonts at one size whose glyphs are rendered into pages on demand.
// Both are cached: one object per file (and size).
#include "engine/base/Geometry.h"
#include "engine/base/RefCounted.h"

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace engine {

class Texture;
class ShapingFont;
struct RasterGlyph;

struct FontGlyph {
    Rect rect;         // in the page image, pixels
    float xOffset = 0; // from the pen to the picture's left edge
    float yOffset = 0; // from the line's top down to the picture's top edge
    float xAdvance = 0;
    int page = 0;
};

class LabelFont : public RefCounted {
public:
    // Null (and `error` set) when the file is missing or broken.
    static LabelFont* bitmap(const std::string& fntFile, std::string& error);
    static LabelFont* trueType(const std::string& fontFile, float size, std::string& error);
    // Parses .fnt text; pages load through `loadPage` (relative to the .fnt's folder).
    static LabelFont* parseBitmap(std::string_view text, const std::string& folder, std::string& error);
    static void clearCache();
    // Fonts for the characters a label's own font lacks (other scripts), tried in order;
    // each is opened at the size of the font it stands in for, when first needed. A bitmap
    // font's stand-ins are drawn in its style (its "fallback" record: size and outline).
    static void setFallbackFonts(std::vector<std::string> files);
    static const std::vector<std::string>& fallbackFonts();

    bool isBitmap() const { return bitmap_; }
    // Design units per font pixel (bitmap fonts follow the content scale factor).
    float unitsPerPixel() const { return unitsPerPixel_; }
    float lineHeight() const { return lineHeight_; } // font pixels
    float base() const { return base_; }
    // Null when the font has no such character.
    const FontGlyph* glyph(char32_t c);
    float kerning(char32_t first, char32_t second) const;
    bool hasCharacter(char32_t c);
    // A TrueType font's glyph by its own number (shaped text); null for a bitmap font or
    // a number the font does not have.
    const FontGlyph* glyphAt(std::uint32_t index);
    // The shaper of a TrueType font; null for a bitmap font.
    ShapingFont* shaper();
    // The `n`th stand-in (0 ≤ n < fallbackFonts().size()); null when it cannot load.
    LabelFont* fallback(std::size_t n);
    // Current texture of a page; a TrueType page grows as glyphs are added, earlier
    // glyph rectangles stay valid.
    Texture* page(int index);
    std::size_t pageCount() const { return pages_.size(); }

    ~LabelFont() override;

private:
    LabelFont() = default;
    bool renderGlyph(char32_t c);
    bool pack(RasterGlyph& raster, FontGlyph& g);
    struct TrueTypeState;
    struct Style {
        int size = 0; // font pixels; 0: no stand-ins drawn in this font's style
        int outline = 0;
        float soft = 0;
        std::uint8_t color[4] = {0, 0, 0, 0};
    };
    static LabelFont* trueType(const std::string& fontFile, float size, const Style& style,
                               float unitsPerPixel, std::string& error);

    bool bitmap_ = true;
    float unitsPerPixel_ = 1;
    float lineHeight_ = 0, base_ = 0;
    std::unordered_map<char32_t, FontGlyph> glyphs_;
    std::unordered_map<std::uint32_t, FontGlyph> indexed_;
    Style style_; // a bitmap font's: how its stand-ins look; a TrueType font's: how it looks
    std::vector<RefPtr<LabelFont>> fallbacks_;
    std::vector<bool> fallbackTried_;
    std::unordered_map<unsigned long long, float> kernings_;
    std::vector<RefPtr<Texture>> pages_;
    std::unique_ptr<TrueTypeState> ttf_;
};

} // namespace engine
