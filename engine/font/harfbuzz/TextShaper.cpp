// Shaping through HarfBuzz, order through FriBidi: the same libraries and versions on the
// desktop (Debian's) and in the browser (built from Debian's sources by scripts/web).
#include "engine/font/TextShaper.h"

#include <fribidi.h>
#include <hb.h>

#include <cmath>

namespace engine {

namespace shaping {

// Works out the order of a paragraph's characters and the glyphs that draw them. resolveLevels
// gives a level for each character; a caller can cut the text into runs of equal level and pass
// each run to shape, an odd level meaning right to left. The character tests in between keep no
// state. A HarfBuzzFont does: it refills one buffer on every shape call, so two threads must not
// shape with the same font at once.
bool resolveLevels(const std::u32string& text, TextDirection base, std::vector<std::uint8_t>& levels) {
    const FriBidiStrIndex n = FriBidiStrIndex(text.size());
    // The base direction's level stands for every character until FriBidi succeeds, so a failure
    // below still leaves one usable level per character.
    levels.assign(text.size(), base == TextDirection::RightToLeft ? 1 : 0);
    if (n == 0) return base == TextDirection::RightToLeft;
    const FriBidiChar* chars = reinterpret_cast<const FriBidiChar*>(text.data());
    std::vector<FriBidiCharType> types(text.size());
    std::vector<FriBidiBracketType> brackets(text.size());
    std::vector<FriBidiLevel> out(text.size());
    fribidi_get_bidi_types(chars, n, types.data());
    fribidi_get_bracket_types(chars, n, types.data(), brackets.data());
    // dir goes in as the wish and comes back as the resolved direction, which the return value
    // reads. With ON the first strong letter decides, and text without one runs left to right.
    FriBidiParType dir = base == TextDirection::RightToLeft   ? FRIBIDI_PAR_RTL
                         : base == TextDirection::LeftToRight ? FRIBIDI_PAR_LTR
                                                              : FRIBIDI_PAR_ON;
    if (!fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &dir, out.data()))
        return base == TextDirection::RightToLeft;
    // For "abc " followed by three Hebrew letters under Auto, the levels are 0 0 0 0 1 1 1 and the
    // result is false.
    for (std::size_t i = 0; i < text.size(); ++i)
        levels[i] = std::uint8_t(out[i]);
    return FRIBIDI_IS_RTL(dir);
}

char32_t mirrored(char32_t c) {
    FriBidiChar m = 0;
    return fribidi_get_mirror_char(FriBidiChar(c), &m) ? char32_t(m) : c;
}

namespace {
hb_unicode_general_category_t category(char32_t c) {
    return hb_unicode_general_category(hb_unicode_funcs_get_default(), hb_codepoint_t(c));
}
hb_script_t script(char32_t c) {
    return hb_unicode_script(hb_unicode_funcs_get_default(), hb_codepoint_t(c));
}
// Many full-width forms and marks such as the ideographic full stop belong to no single script, so
// the two ranges catch them by number.
bool writtenWithoutSpaces(char32_t c) {
    const hb_script_t s = script(c);
    return s == HB_SCRIPT_HAN || s == HB_SCRIPT_HIRAGANA || s == HB_SCRIPT_KATAKANA ||
           (c >= 0x3000 && c <= 0x303F) || (c >= 0xFF00 && c <= 0xFF65);
}
bool closesALine(char32_t c) {
    switch (category(c)) {
    case HB_UNICODE_GENERAL_CATEGORY_CLOSE_PUNCTUATION:
    case HB_UNICODE_GENERAL_CATEGORY_FINAL_PUNCTUATION:
    case HB_UNICODE_GENERAL_CATEGORY_OTHER_PUNCTUATION:
        return true;
    default:
        break;
    }
    // The long vowel mark and small kana never start a line either.
    static const char32_t small[] = U"ーぁぃぅぇぉっゃゅょゎァィゥェォッャュョヮヵヶ";
    for (const char32_t* p = small; *p; ++p)
        if (*p == c) return true;
    return false;
}
bool opensALine(char32_t c) {
    const auto k = category(c);
    return k == HB_UNICODE_GENERAL_CATEGORY_OPEN_PUNCTUATION ||
           k == HB_UNICODE_GENERAL_CATEGORY_INITIAL_PUNCTUATION;
}
} // namespace

bool isMark(char32_t c) {
    switch (category(c)) {
    case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK:
        return true;
    default:
        return c == 0x200C || c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF);
    }
}

bool isCommon(char32_t c) {
    const hb_script_t s = script(c);
    return s == HB_SCRIPT_COMMON || s == HB_SCRIPT_INHERITED || s == HB_SCRIPT_UNKNOWN;
}

// One side from an unspaced script is enough: a break may fall between "a" and an ideograph, but
// not between "a" and "b". It is still refused before a full stop or small kana, and after an
// opening bracket.
bool mayBreakBetween(char32_t before, char32_t after) {
    if (!writtenWithoutSpaces(before) && !writtenWithoutSpaces(after)) return false;
    return !closesALine(after) && !opensALine(before);
}

bool needsShaping(char32_t c) {
    // Everything from U+0590 up, except the range below, answers true, ideographs and kana
    // included.
    if (c < 0x0590) return false;
    if (c >= 0x1E00 && c < 0x2E80)
        return false; // Latin extended additional, Greek extended, punctuation, symbols
    if (c >= 0x2C00 && c < 0x2E80) return false;
    return true;
}

} // namespace shaping

namespace {

// Owns both the font and the buffer, and destroys them with itself.
class HarfBuzzFont final : public ShapingFont {
public:
    explicit HarfBuzzFont(hb_font_t* font) : font_(font), buffer_(hb_buffer_create()) {}
    ~HarfBuzzFont() override {
        hb_buffer_destroy(buffer_);
        hb_font_destroy(font_);
    }

    void shape(const std::u32string& text, std::size_t from, std::size_t to, bool rightToLeft,
               const std::string& language, std::vector<ShapedGlyph>& out) override {
        out.clear();
        if (from >= to || to > text.size()) return;
        hb_buffer_clear_contents(buffer_);
        // The whole text goes in with the run marked inside it, so letters next to the run can
        // affect its joining, and clusters count from the start of `text`, not from `from`.
        hb_buffer_add_utf32(buffer_, reinterpret_cast<const std::uint32_t*>(text.data()), int(text.size()),
                            unsigned(from), int(to - from));
        hb_buffer_set_direction(buffer_, rightToLeft ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
        if (!language.empty())
            hb_buffer_set_language(buffer_, hb_language_from_string(language.c_str(), int(language.size())));
        // Fills in only what is still unset, chiefly the script, taken from the run's letters.
        // Direction and language must therefore be set before it, and again on each call, as
        // clearing the buffer drops them.
        hb_buffer_guess_segment_properties(buffer_);
        hb_shape(font_, buffer_, nullptr, 0);
        unsigned count = 0;
        const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer_, &count);
        const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer_, &count);
        out.resize(count);
        for (unsigned i = 0; i < count; ++i) {
            out[i].glyph = info[i].codepoint;
            out[i].cluster = info[i].cluster;
            // Positions come in 64ths of a pixel because create sets that scale: 672 becomes 10.5.
            out[i].advance = float(pos[i].x_advance) / 64.0f;
            out[i].xOffset = float(pos[i].x_offset) / 64.0f;
            out[i].yOffset = float(pos[i].y_offset) / 64.0f;
        }
    }

    bool hasCharacter(char32_t c) const override {
        hb_codepoint_t g = 0;
        // Glyph 0 is the font's "missing" box, so it counts as not having the character.
        return hb_font_get_nominal_glyph(font_, hb_codepoint_t(c), &g) && g != 0;
    }

private:
    hb_font_t* font_;
    hb_buffer_t* buffer_;
};

} // namespace

std::unique_ptr<ShapingFont> ShapingFont::create(const std::vector<std::uint8_t>& bytes, int pixelSize) {
    if (bytes.empty() || pixelSize <= 0) return nullptr;
    hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(bytes.data()), unsigned(bytes.size()),
                                     HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    hb_face_t* face = hb_face_create(blob, 0);
    hb_blob_destroy(blob);
    // HarfBuzz answers unusable bytes with an empty face, not null, so the glyph count is what
    // tells them apart.
    const bool usable = hb_face_get_glyph_count(face) > 0;
    hb_font_t* font = usable ? hb_font_create(face) : nullptr;
    // The font holds its own reference to the face, and the face to the blob, so the local ones
    // can go at once.
    hb_face_destroy(face);
    if (!font) return nullptr;
    hb_font_set_scale(font, pixelSize * 64, pixelSize * 64);
    return std::make_unique<HarfBuzzFont>(font);
}

} // namespace engine
