#pragma once
// Text of any script as a reader expects it: the bidirectional algorithm's embedding
// levels for the order, and each run's glyphs from its font's own shaping rules (joined
// Arabic letters, Devanagari conjuncts). The back end is font/harfbuzz.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace engine {

// Auto: the paragraph's first strong letter decides.
enum class TextDirection { Auto, LeftToRight, RightToLeft };

namespace shaping {

// Embedding levels of one paragraph, one per character (odd: right to left). Returns
// whether the paragraph itself runs right to left.
bool resolveLevels(const std::u32string& text, TextDirection base, std::vector<std::uint8_t>& levels);
// The character a right-to-left run shows for `c` (brackets face the other way).
char32_t mirrored(char32_t c);
// Marks, joiners and selectors: drawn from the font of the letter they belong to.
bool isMark(char32_t c);
// Spaces, digits and punctuation shared by every script.
bool isCommon(char32_t c);
// Whether a line may break between `before` and `after` without a space: around the
// ideographs and kana of scripts written without spaces, never before closing punctuation.
bool mayBreakBetween(char32_t before, char32_t after);
// Characters only the shaped path draws right: scripts that join, reorder or run right
// to left. Latin, Greek and Cyrillic are not among them.
bool needsShaping(char32_t c);

} // namespace shaping

struct ShapedGlyph {
    std::uint32_t glyph = 0;                     // the font's own glyph number
    std::uint32_t cluster = 0;                   // index of the first character it stands for
    float advance = 0, xOffset = 0, yOffset = 0; // pixels; y up
};

class ShapingFont {
public:
    // `bytes` must outlive the shaping font. Null when they are not a font.
    static std::unique_ptr<ShapingFont> create(const std::vector<std::uint8_t>& bytes, int pixelSize);
    virtual ~ShapingFont() = default;
    // Shapes text[from, to), the rest of `text` being context, into glyphs in visual
    // order (right to left runs come out reversed); clusters index `text`.
    // `language` (BCP 47, may be empty) picks the language's own letter forms.
    virtual void shape(const std::u32string& text, std::size_t from, std::size_t to, bool rightToLeft,
                       const std::string& language, std::vector<ShapedGlyph>& out) = 0;
    virtual bool hasCharacter(char32_t c) const = 0;
};

} // namespace engine
