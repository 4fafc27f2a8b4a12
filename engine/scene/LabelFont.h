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

    bool isBitmap() const { return bitmap_; }
    // Design units per font pixel (bitmap fonts follow the content scale factor).
    float unitsPerPixel() const { return unitsPerPixel_; }
    float lineHeight() const { return lineHeight_; } // font pixels
    float base() const { return base_; }
    // Null when the font has no such character.
    const FontGlyph* glyph(char32_t c);
    float kerning(char32_t first, char32_t second) const;
    // Current texture of a page; a TrueType page grows as glyphs are added, earlier
    // glyph rectangles stay valid.
    Texture* page(int index);
    std::size_t pageCount() const { return pages_.size(); }

    ~LabelFont() override;

private:
    LabelFont() = default;
    bool renderGlyph(char32_t c);
    struct TrueTypeState;

    bool bitmap_ = true;
    float unitsPerPixel_ = 1;
    float lineHeight_ = 0, base_ = 0;
    std::unordered_map<char32_t, FontGlyph> glyphs_;
    std::unordered_map<unsigned long long, float> kernings_;
    std::vector<RefPtr<Texture>> pages_;
    std::unique_ptr<TrueTypeState> ttf_;
};

} // namespace engine
