#include "engine/scene/Label.h"

#include "engine/base/Log.h"
#include "engine/base/Utf8.h"
#include "engine/font/TextShaper.h"
#include "engine/render/Renderer.h"
#include "engine/render/Texture.h"
#include "engine/scene/LabelFont.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace engine {

namespace {

// Marks drawn onto the character before them (and the joiners of emoji sequences): a
// shortened text never ends between one and its character.
bool isCombiningMark(char32_t c) {
    // FE00 to FE0F are variation selectors, which choose the form of the character before them;
    // 200D is the zero-width joiner.
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
           (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xFE20 && c <= 0xFE2F) ||
           c == 0x200D;
}

// Process-wide defaults with different reach: the direction is copied into a label when it is
// constructed, while the code is read each time a run is shaped, so a changed code reaches an
// existing label at its next layout.
struct Language {
    std::string code;
    TextDirection direction = TextDirection::Auto;
};
Language& language() {
    static Language l;
    return l;
}

// One glyph on a line, before the line is aligned.
struct Placed {
    const FontGlyph* glyph;
    float x;  // pen position in units
    float dy; // down from the line's own baseline to this font's, units
    LabelFont* font;
    // A glyph index in the font when `shaped` is true, a code point otherwise; the two number
    // ranges overlap, so one means nothing without the other.
    std::uint32_t id;
    bool shaped;
};
struct Line {
    std::vector<Placed> glyphs;
    float width = 0; // advance width, trailing spaces excluded
    float ink = 0;   // right edge of the rightmost picture
};

} // namespace

// Result of the last layout. `font` is set by the create functions and survives a relayout; with a
// font present, layOut() rebuilds the rest. The quads hold plain font pointers, so the two kinds
// of reference kept here are what keeps those fonts alive.
struct Label::Layout {
    struct Quad {
        Rect local;
        Rect pixels; // in the page image
        int page;
        LabelFont* font; // kept by `font` (itself or one of its stand-ins)
    };
    RefPtr<LabelFont> font;
    std::vector<Quad> quads;
    // The lines as laid out, each with its start and top, for placedGlyphs().
    std::vector<Line> laidOut;
    // Same index as `laidOut`. x is the line's start after alignment, y the top of the font's own
    // line, with the inset of a custom line height already taken off.
    std::vector<Point> origins;
    std::vector<RefPtr<LabelFont>> standIns; // the stand-in fonts the quads draw from
    int lines = 0;
};

namespace {

// A newline is not listed because ShapedLayout::layOut() has already split the text there.
bool isSpace(char32_t c) {
    return c == U' ' || c == U'\t' || c == U'\r';
}

// Lines of text in any script: each paragraph in the order the bidirectional algorithm
// gives, each run of one font and direction shaped as a whole, each character from the
// first of the label's font and its stand-ins that has it.
class ShapedLayout {
public:
    // `limit` is infinity when nothing wraps; paragraph() then skips its measuring step.
    ShapedLayout(LabelFont& font, TextDirection direction, float limit)
        : primary_(font), direction_(direction), limit_(limit) {}

    // Splits at newlines and hands each piece to paragraph(), which adds at least one line. The
    // end test comes after that call, so "a\n" gives two lines, the second one empty.
    void layOut(const std::vector<char32_t>& text, std::vector<Line>& lines) {
        std::size_t p0 = 0;
        while (true) {
            std::size_t p1 = p0;
            while (p1 < text.size() && text[p1] != U'\n')
                ++p1;
            paragraph(std::u32string(text.begin() + std::ptrdiff_t(p0), text.begin() + std::ptrdiff_t(p1)),
                      lines);
            if (p1 >= text.size()) break;
            p0 = p1 + 1;
        }
    }

private:
    // The characters [from, to) of the paragraph that share one font and one bidirectional level.
    // `font` is a number for chain(); an odd level runs right to left.
    struct Item {
        std::size_t from, to;
        int font;
        std::uint8_t level;
    };
    struct Out {
        const FontGlyph* glyph;
        // `cluster` is the index in the paragraph, not in the run, of the character the glyph
        // belongs to; paragraph() charges the glyph's advance to that character.
        std::uint32_t id, cluster;
        float advance, xOffset, yOffset; // units; y up
        bool shaped;
    };

    LabelFont* chain(int n) { return n == 0 ? &primary_ : primary_.fallback(std::size_t(n - 1)); }

    // Marks stay with their letter's font; spaces, digits and punctuation with the font of
    // the letters before them when it has them.
    int fontFor(char32_t c, int previous, int previousLetter) {
        if (previous >= 0 && shaping::isMark(c)) return previous;
        // No null test is needed on chain() here: `previousLetter` was itself returned by
        // fontFor(), which yields only 0 or a number whose font was found.
        if (previousLetter >= 0 && shaping::isCommon(c) && chain(previousLetter)->hasCharacter(c))
            return previousLetter;
        const int count = int(LabelFont::fallbackFonts().size()) + 1;
        for (int n = 0; n < count; ++n)
            if (LabelFont* f = chain(n); f && f->hasCharacter(c)) return n;
        // No font has the character. Staying with the font before it avoids splitting the run, and
        // glyphsOf() will show a question mark.
        return previous >= 0 ? previous : 0;
    }

    // Fills `out` with the run's glyphs in the order line() sets them, from left to right, with
    // advances and offsets already turned from font pixels into units.
    void glyphsOf(const std::u32string& para, const Item& item, std::vector<Out>& out) {
        out.clear();
        LabelFont* font = chain(item.font);
        const float k = font->unitsPerPixel();
        const bool rtl = item.level & 1;
        if (ShapingFont* shaper = font->shaper()) {
            shaper->shape(para, item.from, item.to, rtl, language().code, shaped_);
            for (const ShapedGlyph& g : shaped_) {
                if (g.glyph == 0) {
                    // No font has the character: the question mark, as unshaped text shows.
                    if (const FontGlyph* q = font->glyph(U'?'))
                        out.push_back(Out{q, U'?', g.cluster, q->xAdvance * k, 0, 0, false});
                    continue;
                }
                // glyphAt() can return null for a glyph that could not be rendered or packed. The
                // entry is kept for its advance, so the text after it keeps its place; line()
                // skips the picture.
                out.push_back(Out{font->glyphAt(g.glyph), g.glyph, g.cluster, g.advance * k, g.xOffset * k,
                                  g.yOffset * k, true});
            }
            return;
        }
        // A bitmap font draws its own characters one by one (they need no shaping).
        char32_t prev = 0;
        // Also the way for a TrueType font whose shaper could not be created.
        for (std::size_t i = item.from; i < item.to; ++i) {
            // In a right-to-left run a bracket shows as its mirror image: "(" is drawn as ")".
            const char32_t c = rtl ? shaping::mirrored(para[i]) : para[i];
            char32_t shown = c;
            const FontGlyph* g = font->glyph(c);
            if (!g) g = font->glyph(shown = U'?');
            if (!g) continue;
            // Kerning goes into the advance of the glyph before, so the advances alone add up to
            // the run's width.
            if (prev && !out.empty()) out.back().advance += font->kerning(prev, shown) * k;
            out.push_back(Out{g, std::uint32_t(shown), std::uint32_t(i), g->xAdvance * k, 0, 0, false});
            prev = shown;
        }
        // The characters were read in logical order, but line() moves its pen from left to right.
        if (rtl) std::reverse(out.begin(), out.end());
    }

    // Runs of one font and level in [from, to), in logical order.
    void itemize(std::size_t from, std::size_t to, std::vector<Item>& items) {
        items.clear();
        for (std::size_t i = from; i < to; ++i) {
            // A run grows only while font and level both match: fonts 0 0 1 with equal levels give
            // [0, 2) and [2, 3). Reads `fonts_` and `levels_`, which paragraph() must have filled
            // for this paragraph.
            if (!items.empty() && items.back().font == fonts_[i] && items.back().level == levels_[i])
                items.back().to = i + 1;
            else
                items.push_back(Item{i, i + 1, fonts_[i], levels_[i]});
        }
    }

    // Resolves a level and a font for each character, measures the paragraph as a whole, then
    // breaks it greedily into lines. line() shapes each line's runs again, since a letter at a
    // break can take another form than it had in the unbroken text.
    void paragraph(const std::u32string& para, std::vector<Line>& lines) {
        const std::size_t n = para.size();
        shaping::resolveLevels(para, direction_, levels_);
        fonts_.assign(n, 0);
        // -1 until the first character that is not common to several scripts, so leading digits or
        // punctuation go through the ordinary search.
        int letter = -1;
        for (std::size_t i = 0; i < n; ++i) {
            fonts_[i] = fontFor(para[i], i > 0 ? fonts_[i - 1] : -1, letter);
            if (!shaping::isCommon(para[i])) letter = fonts_[i];
        }
        // What each character adds to a line, for the breaks.
        std::vector<float> advance(n, 0);
        std::vector<Item> items;
        std::vector<Out> glyphs;
        // Without a limit the advances stay 0 and the loop below cannot wrap, which saves shaping
        // each run twice.
        if (limit_ < std::numeric_limits<float>::infinity()) {
            itemize(0, n, items);
            for (const Item& item : items) {
                glyphsOf(para, item, glyphs);
                // Only the character named by the cluster receives the advance. Others joined into
                // the same glyph keep 0, and the break loop uses that to recognise the inside of a
                // cluster.
                for (const Out& g : glyphs)
                    if (g.cluster < n) advance[g.cluster] += g.advance;
            }
        }
        // `opportunity` is the latest place where the current line may be cut; when it equals
        // `start` there is none yet.
        std::size_t start = 0, opportunity = 0;
        float width = 0;
        std::size_t i = 0;
        while (i < n) {
            // Spaces never cause a wrap themselves. The opportunity lies after the last of them,
            // so they stay at the end of the line being closed, where line() trims them.
            if (isSpace(para[i])) {
                width += advance[i++];
                if (i < n && !isSpace(para[i])) opportunity = i;
                continue;
            }
            if (i > start && shaping::mayBreakBetween(para[i - 1], para[i])) opportunity = i;
            // `i > start` lets even a character wider than the limit have a line. Example with
            // limit 100: a word of 60, a space of 10, a word of 50. The wrap is found at the
            // character that takes the second word beyond 30, and the cut goes back to that word's
            // start.
            if (i > start && width + advance[i] > limit_ && advance[i] > 0) {
                std::size_t cut = opportunity > start ? opportunity : i;
                // Stopping at `start + 1` gives each line at least one character, without which
                // the loop would not end.
                while (cut > start + 1 && (advance[cut] == 0 || shaping::isMark(para[cut])))
                    --cut; // never inside a cluster
                line(para, start, cut, lines);
                start = cut;
                opportunity = start;
                // The characters between the cut and `i` have already been passed, so their
                // advances are counted again for the new line. `i` itself does not move: it is
                // tested once more against that line.
                width = 0;
                for (std::size_t j = start; j < i; ++j)
                    width += advance[j];
                continue;
            }
            width += advance[i++];
        }
        // Runs for an empty paragraph too, so a blank line keeps its height in the label.
        line(para, start, n, lines);
    }

    void line(const std::u32string& para, std::size_t from, std::size_t to, std::vector<Line>& lines) {
        lines.emplace_back();
        Line& out = lines.back();
        while (to > from && isSpace(para[to - 1]))
            --to; // spaces at a line's end take no room
        std::vector<Item> items;
        itemize(from, to, items);
        // The line was added before this return, so it stays as an empty one of width 0.
        if (items.empty()) return;
        // Runs of higher levels reversed, highest first, down to the lowest odd level.
        std::uint8_t highest = 0, lowestOdd = 255;
        for (const Item& it : items) {
            highest = std::max(highest, it.level);
            if (it.level & 1) lowestOdd = std::min(lowestOdd, it.level);
        }
        // With levels 1 2 1 for runs A B C, level 2 turns B alone and level 1 turns the whole row
        // into C B A. Without an odd level `lowestOdd` stays 255 and nothing is reversed. Only
        // whole runs move here; the glyphs inside a run were ordered by glyphsOf().
        for (int level = highest; level >= int(lowestOdd) && level > 0; --level)
            for (std::size_t a = 0; a < items.size();) {
                if (items[a].level < level) {
                    ++a;
                    continue;
                }
                std::size_t b = a;
                while (b < items.size() && items[b].level >= level)
                    ++b;
                std::reverse(items.begin() + std::ptrdiff_t(a), items.begin() + std::ptrdiff_t(b));
                a = b;
            }
        const float kp = primary_.unitsPerPixel();
        float pen = 0;
        std::vector<Out> glyphs;
        for (const Item& item : items) {
            LabelFont* font = chain(item.font);
            const float baseShift = primary_.base() * kp - font->base() * font->unitsPerPixel();
            glyphsOf(para, item, glyphs);
            for (const Out& g : glyphs) {
                if (g.glyph) {
                    out.glyphs.push_back(
                        Placed{g.glyph, pen + g.xOffset, baseShift - g.yOffset, font, g.id, g.shaped});
                    const float k = font->unitsPerPixel();
                    // A picture may reach past its advance, as slanted letters do, so its right
                    // edge is tracked apart from the pen.
                    if (g.glyph->rect.size.width > 0)
                        out.ink = std::max(out.ink, pen + g.xOffset +
                                                        (g.glyph->xOffset + g.glyph->rect.size.width) * k);
                }
                pen += g.advance;
            }
        }
        out.width = pen;
    }

    LabelFont& primary_;
    TextDirection direction_;
    float limit_;
    // One entry per character of the current paragraph, in `levels_` and `fonts_` alike; both are
    // overwritten when the next paragraph starts.
    std::vector<std::uint8_t> levels_;
    std::vector<int> fonts_;
    std::vector<ShapedGlyph> shaped_;
};

// Whether `text` has letters that join, reorder or run right to left. (Characters the
// font lacks are found while the plain path lays the text out.)
bool needsShaping(const std::vector<char32_t>& text) {
    // Latin, Greek and Cyrillic lie below 0590, where the Hebrew block begins, so common text is
    // passed without a call per character.
    for (char32_t c : text)
        if (c >= 0x0590 && shaping::needsShaping(c)) return true;
    return false;
}

} // namespace

// Only the part before the first "-" or "_" decides the direction: "ar-EG" is read as "ar" and
// gives right to left, "pt-BR" as "pt" and gives Auto. The comparison is case-sensitive. Labels
// that already exist keep their direction.
void Label::setDefaultLanguage(const std::string& code) {
    Language& l = language();
    l.code = code;
    const std::string primary = code.substr(0, code.find_first_of("-_"));
    static const char* const rightToLeft[] = {"ar", "he", "fa", "ur", "yi", "iw"};
    // Reset first, or a switch from Arabic to Japanese would leave right to left in force.
    l.direction = TextDirection::Auto;
    for (const char* r : rightToLeft)
        if (primary == r) l.direction = TextDirection::RightToLeft;
}

const std::string& Label::defaultLanguage() {
    return language().code;
}

TextDirection Label::defaultDirection() {
    return language().direction;
}

// The direction swaps Left and Right alignment for both kinds of layout, but orders the characters
// only in shaped text.
void Label::setDirection(TextDirection direction) {
    direction_ = direction;
    relayout();
}

std::vector<Label::PlacedGlyph> Label::placedGlyphs() const {
    const Layout& L = *layout_;
    std::vector<PlacedGlyph> out;
    for (std::size_t n = 0; n < L.laidOut.size() && n < L.origins.size(); ++n)
        for (const Placed& p : L.laidOut[n].glyphs) {
            // Repeats the rounding layOut() applies to the quads; the two must change together, or
            // the reported positions drift from the drawn ones.
            const float gk = p.font->unitsPerPixel();
            const float x = p.shaped ? L.origins[n].x + std::round(p.x / gk) * gk : L.origins[n].x + p.x;
            out.push_back(PlacedGlyph{p.id, p.shaped, p.font != L.font.get(), x,
                                      L.origins[n].y - p.dy - p.font->base() * gk});
        }
    return out;
}

// The layout exists from construction on, so the methods use `layout_` without a null test; what
// they test is the font inside it.
Label::Label() : direction_(language().direction), layout_(std::make_unique<Layout>()) {}
// Defined here because destroying the unique_ptr needs the complete Layout type.
Label::~Label() = default;

// The font is loaded before a label is made, so a bad file costs a log line and a null result.
Label* Label::createWithBMFont(const std::string& fntFile, const std::string& text, TextHAlignment alignment,
                               float maxLineWidth, Point imageOffset) {
    std::string error;
    LabelFont* font = LabelFont::bitmap(fntFile, error);
    if (!font) {
        logPrint(LogPriority::Error, "engine", "bitmap font not loaded: %s", error.c_str());
        return nullptr;
    }
    return makeAutoreleased(new (std::nothrow) Label(), [&](Label* l) {
        if (!l->init()) return false;
        l->setAnchorPoint(Point(0.5f, 0.5f));
        l->bitmap_ = true;
        l->fontFile_ = fntFile;
        l->layout_->font = retainRef(font);
        l->text_ = text;
        l->hAlign_ = alignment;
        l->layoutWidth_ = std::max(0.0f, maxLineWidth);
        l->imageOffset_ = imageOffset;
        // Comes last because layOut() reads the font, text, alignment, width, image offset and
        // `bitmap_` set above.
        l->relayout();
        return true;
    });
}

// LabelFont::trueType() rounds the size to a whole number, while `fontSize_` keeps the value asked
// for. Negative dimensions become 0, which means automatic.
Label* Label::createWithTTF(const std::string& text, const std::string& fontFile, float fontSize,
                            Size dimensions, TextHAlignment h, TextVAlignment v) {
    std::string error;
    LabelFont* font = LabelFont::trueType(fontFile, fontSize, error);
    if (!font) {
        logPrint(LogPriority::Error, "engine", "TrueType font not loaded: %s", error.c_str());
        return nullptr;
    }
    return makeAutoreleased(new (std::nothrow) Label(), [&](Label* l) {
        if (!l->init()) return false;
        l->setAnchorPoint(Point(0.5f, 0.5f));
        l->bitmap_ = false;
        l->fontFile_ = fontFile;
        l->fontSize_ = fontSize;
        l->layout_->font = retainRef(font);
        l->text_ = text;
        l->hAlign_ = h;
        l->vAlign_ = v;
        l->layoutWidth_ = std::max(0.0f, dimensions.width);
        l->layoutHeight_ = std::max(0.0f, dimensions.height);
        l->relayout();
        return true;
    });
}

void Label::setString(const std::string& text) {
    // Setting the same text again costs no layout; a different one is laid out at once, so the
    // content size is right on return.
    if (text == text_) return;
    text_ = text;
    relayout();
}

void Label::setOneLine(float width) {
    oneLineWidth_ = std::max(0.0f, width);
    relayout();
}

// `shownText_` is refreshed only in one-line mode and may be stale after it is switched off, hence
// the test.
const std::string& Label::getShownString() const {
    return oneLineWidth_ > 0 ? shownText_ : text_;
}

void Label::setAlignment(TextHAlignment h) {
    hAlign_ = h;
    relayout();
}

void Label::setAlignment(TextHAlignment h, TextVAlignment v) {
    hAlign_ = h;
    vAlign_ = v;
    relayout();
}

void Label::setWidth(float width) {
    layoutWidth_ = std::max(0.0f, width);
    relayout();
}

void Label::setHeight(float height) {
    layoutHeight_ = std::max(0.0f, height);
    relayout();
}

void Label::setDimensions(float width, float height) {
    layoutWidth_ = std::max(0.0f, width);
    layoutHeight_ = std::max(0.0f, height);
    relayout();
}

void Label::setLineHeight(float height) {
    lineHeight_ = std::max(0.0f, height);
    relayout();
}

float Label::getLineHeight() const {
    if (lineHeight_ > 0) return lineHeight_;
    const LabelFont* font = layout_->font.get();
    return font ? font->lineHeight() * font->unitsPerPixel() : 0.0f;
}

// No relayout here or in the other colour setters: shadow and colours are applied while drawing
// and do not change the content size.
void Label::enableShadow(Rgba color, Size offset, int blurRadius) {
    shadow_ = true;
    shadowColor_ = color;
    shadowOffset_ = offset;
    (void)blurRadius; // a blurred shadow is not drawn: the game only uses 0
}

void Label::disableShadow() {
    shadow_ = false;
}

void Label::setTextColor(Rgba color) {
    textColor_ = color;
}

int Label::getLineCount() const {
    return layout_->lines;
}

// The mode is chosen anew on each call, so a change of font metrics, width or text goes through
// the shortening again when `oneLineWidth_` is set.
void Label::relayout() {
    if (oneLineWidth_ > 0)
        fitOnOneLine();
    else
        layOut(text_);
}

// Finds the cut by a binary search in which each probe is a full layOut(), since kerning and
// shaping make widths hard to predict from single characters. A text of 100 characters takes at
// most 7 probes.
void Label::fitOnOneLine() {
    std::vector<char32_t> text = utf8::decode(text_);
    // Each character is replaced on its own, so a CR LF pair becomes two spaces.
    for (char32_t& c : text)
        if (c == U'\n' || c == U'\r') c = U' ';
    auto encode = [&](std::size_t count, bool ellipsis) {
        std::string out;
        for (std::size_t i = 0; i < count; ++i)
            out += utf8::encode(text[i]);
        if (ellipsis) out += utf8::encode(kEllipsis);
        return out;
    };
    // Measured as laid out, with the label's own font: without a layout width the content
    // width is the text's.
    const float boxWidth = layoutWidth_;
    // Must be put back before the final layOut(), which aligns the line inside the label's real
    // box.
    layoutWidth_ = 0;
    auto fits = [&](const std::string& candidate) {
        layOut(candidate);
        return getContentSize().width <= oneLineWidth_;
    };
    shownText_ = encode(text.size(), false);
    if (!fits(shownText_)) {
        // The longest start that fits with the ellipsis, cut between characters and never
        // before a combining mark, without the spaces it ends in.
        std::size_t low = 0, high = text.size();
        while (low < high) {
            // Rounds up on purpose: with low 4 and high 5, rounding down would give 4 again, and a
            // fit would repeat the step for ever.
            const std::size_t mid = (low + high + 1) / 2;
            if (fits(encode(mid, true)))
                low = mid;
            else
                high = mid - 1;
        }
        // `text[low]` is the first character cut off. For "ab cd" cut after 3 characters, the
        // space goes too and "ab…" is shown. At 0 the ellipsis stands alone, whether or not it
        // fits.
        while (low > 0 && (isCombiningMark(text[low]) || text[low - 1] == U' '))
            --low;
        shownText_ = encode(low, true);
    }
    layoutWidth_ = boxWidth;
    // The layout still holds the last probe, which need not be the text chosen.
    layOut(shownText_);
}

// Breaks `source` into lines, then computes the box, the line origins and the quads. Local y
// points up, so the first line's top is the highest and later lines lie below it.
void Label::layOut(const std::string& source) {
    Layout& L = *layout_;
    L.quads.clear();
    L.lines = 0;
    LabelFont* font = L.font.get();
    if (!font) {
        setContentSize(Size(layoutWidth_, layoutHeight_));
        return;
    }
    const float k = font->unitsPerPixel();
    const float fontLine = font->lineHeight() * k;
    const float lineStep = lineHeight_ > 0 ? lineHeight_ : fontLine;
    // A one-line label never wraps: it is shortened instead (fitOnOneLine).
    const float limit =
        layoutWidth_ > 0 && oneLineWidth_ <= 0 ? layoutWidth_ : std::numeric_limits<float>::infinity();

    std::vector<Line> lines(1);
    const std::vector<char32_t> text = utf8::decode(source);
    bool shaped = !text.empty() && needsShaping(text);
    if (!shaped) {
        bool lacking = false; // a character the font does not have
        // Used for measuring as well as for the break test, and notes a lacking character in both.
        auto glyphOf = [&](char32_t c) -> const FontGlyph* {
            if (const FontGlyph* g = font->glyph(c)) return g;
            lacking = true;
            return font->glyph(U'?');
        };
        // Pen width of a run of characters on one line, kerning included.
        auto runWidth = [&](std::size_t from, std::size_t to, char32_t before) {
            float w = 0;
            char32_t prev = before;
            for (std::size_t i = from; i < to; ++i) {
                const FontGlyph* g = glyphOf(text[i]);
                if (!g) continue;
                if (prev) w += font->kerning(prev, text[i]) * k;
                w += g->xAdvance * k;
                prev = text[i];
            }
            return w;
        };
        float pen = 0;
        char32_t prev = 0;
        auto place = [&](char32_t c) {
            const FontGlyph* g = font->glyph(c);
            const char32_t shown = g ? c : U'?';
            if (!g) {
                lacking = true;
                g = font->glyph(shown);
            }
            if (!g) return;
            if (prev) pen += font->kerning(prev, c) * k;
            Line& line = lines.back();
            line.glyphs.push_back(Placed{g, pen, 0, font, std::uint32_t(shown), false});
            if (g->rect.size.width > 0)
                line.ink = std::max(line.ink, pen + (g->xOffset + g->rect.size.width) * k);
            pen += g->xAdvance * k;
            // Spaces move the pen but not the line's width: "ab" and two spaces, each 10 wide,
            // leave the pen at 40 and the width at 20.
            if (c != U' ' && c != U'\t') line.width = pen;
            prev = c;
        };
        // Forgetting `prev` keeps the first glyph of a line from being kerned against the last one
        // of the line above.
        auto newLine = [&] {
            lines.emplace_back();
            pen = 0;
            prev = 0;
        };
        std::size_t i = 0;
        while (i < text.size()) {
            const char32_t c = text[i];
            if (c == U'\n') {
                newLine();
                ++i;
                continue;
            }
            if (c == U' ' || c == U'\t' || c == U'\r') {
                std::size_t end = i;
                while (end < text.size() && (text[end] == U' ' || text[end] == U'\t' || text[end] == U'\r'))
                    ++end;
                std::size_t wordEnd = end;
                while (wordEnd < text.size() && text[wordEnd] != U' ' && text[wordEnd] != U'\t' &&
                       text[wordEnd] != U'\n' && text[wordEnd] != U'\r')
                    ++wordEnd;
                const float spaces = runWidth(i, end, prev);
                const float word = runWidth(end, wordEnd, U' ');
                // Spaces at a wrap point vanish; elsewhere they keep their width.
                if (!lines.back().glyphs.empty() && wordEnd > end && pen + spaces + word > limit) {
                    newLine();
                } else {
                    // A tab is set as one space and a carriage return as nothing.
                    for (std::size_t j = i; j < end; ++j)
                        if (text[j] != U'\r') place(U' ');
                }
                i = end;
                continue;
            }
            // A word: wrap before it when it does not fit; a word wider than the whole
            // line is broken between characters.
            std::size_t wordEnd = i;
            while (wordEnd < text.size() && text[wordEnd] != U' ' && text[wordEnd] != U'\t' &&
                   text[wordEnd] != U'\n' && text[wordEnd] != U'\r')
                ++wordEnd;
            const float word = runWidth(i, wordEnd, prev);
            if (pen > 0 && pen + word > limit) newLine();
            for (std::size_t j = i; j < wordEnd; ++j) {
                const FontGlyph* g = glyphOf(text[j]);
                // With limit 100 and letters 30 wide, three fit and the fourth starts a new line.
                // `pen > 0` lets a letter wider than the limit stand on a line of its own instead
                // of wrapping without end.
                if (g && pen > 0 &&
                    pen + (g->xAdvance + (prev ? font->kerning(prev, text[j]) : 0)) * k > limit)
                    newLine();
                place(text[j]);
            }
            i = wordEnd;
        }
        // The stand-in fonts may have what the font lacks.
        shaped = lacking && !LabelFont::fallbackFonts().empty();
    }
    // The lines of the plain pass are thrown away whole, so a label's glyphs all come from one of
    // the two ways and wrap by one set of rules.
    if (shaped) {
        lines.clear();
        ShapedLayout(*font, direction_, limit).layOut(text, lines);
    }
    // `lines` began with one entry for the plain pass; an empty text counts no lines and has no
    // automatic height.
    if (text.empty()) lines.clear();

    float textWidth = 0;
    for (const Line& line : lines)
        textWidth = std::max({textWidth, line.width, line.ink});
    const float textHeight = lineStep * float(lines.size());
    const float width = layoutWidth_ > 0 ? layoutWidth_ : textWidth;
    const float height = layoutHeight_ > 0 ? layoutHeight_ : textHeight;
    // y of the first line's top. For a box of 100 and a text of 40 it is 100 at Top, 70 at Center
    // and 40 at Bottom. A text taller than its box overflows evenly at both ends when centred.
    float top = height;
    if (vAlign_ == TextVAlignment::Center)
        top = height - (height - textHeight) * 0.5f;
    else if (vAlign_ == TextVAlignment::Bottom)
        top = textHeight;
    // A custom line height centres the font's own line in each line box.
    const float inLine = (lineStep - fontLine) * 0.5f;
    // In a right-to-left language a line starts at the right.
    TextHAlignment align = hAlign_;
    if (direction_ == TextDirection::RightToLeft && align != TextHAlignment::Center)
        align = align == TextHAlignment::Left ? TextHAlignment::Right : TextHAlignment::Left;
    L.origins.clear();
    L.standIns.clear();
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const Line& line = lines[n];
        float x0 = 0;
        if (align == TextHAlignment::Center)
            x0 = (width - line.width) * 0.5f;
        else if (align == TextHAlignment::Right)
            x0 = width - line.width;
        const float lineTop = top - lineStep * float(n) - inLine;
        L.origins.push_back(Point(x0, lineTop));
        for (const Placed& p : line.glyphs) {
            const FontGlyph& g = *p.glyph;
            const float gk = p.font->unitsPerPixel();
            // Shaped glyphs sit on whole pixels from the line's start, as the font's own do.
            const float x = p.shaped ? x0 + std::round(p.x / gk) * gk : x0 + p.x;

            // Spaces and other glyphs without a picture make no quad, but stay in `laidOut` and so
            // in placedGlyphs().
            if (g.rect.size.width <= 0 || g.rect.size.height <= 0) continue;
            Layout::Quad q;
            // A glyph's offset counts down from the line's top and a Rect starts at its lower
            // edge. With the top at 100, offset 5 and height 20, the quad spans 75 to 95.
            q.local = Rect(x + g.xOffset * gk, lineTop - p.dy - (g.yOffset + g.rect.size.height) * gk,
                           g.rect.size.width * gk, g.rect.size.height * gk);
            q.pixels = g.rect;
            if (bitmap_ && p.font == font) q.pixels.origin += imageOffset_;
            q.page = g.page;
            q.font = p.font;
            if (p.font != font &&
                std::find_if(L.standIns.begin(), L.standIns.end(), [&](const RefPtr<LabelFont>& f) {
                    return f.get() == p.font;
                }) == L.standIns.end())
                L.standIns.push_back(retainRef(p.font));
            L.quads.push_back(q);
        }
    }
    // Counted before the move below empties `lines`.
    L.lines = int(lines.size());
    L.laidOut = std::move(lines);
    setContentSize(Size(width, height));
}

void Label::draw(Renderer& renderer, const Transform& world) {
    Layout& L = *layout_;
    if (!L.font || L.quads.empty()) return;
    const std::uint8_t opacity = getDisplayedOpacity();
    const Rgb tint = getDisplayedColor();
    // Multiplies two bytes as fractions of 255, rounded to nearest, so 255 leaves the other value
    // unchanged and 100 by 128 gives 50.
    auto mul = [](std::uint8_t a, std::uint8_t b) {
        return std::uint8_t((unsigned(a) * unsigned(b) + 127) / 255);
    };
    const Rgba text(mul(textColor_.r, tint.r), mul(textColor_.g, tint.g), mul(textColor_.b, tint.b),
                    mul(textColor_.a, opacity));
    // The shadow fades with the node's opacity but keeps its own colour, untouched by the node's
    // tint.
    const Rgba shadow(shadowColor_.r, shadowColor_.g, shadowColor_.b, mul(shadowColor_.a, opacity));
    auto pass = [&](Point offset, Rgba color) {
        for (const Layout::Quad& q : L.quads) {
            // Asked for on each draw, not stored in the quad: a TrueType page drops its texture
            // when a glyph is added and makes a new one on request.
            Texture* page = q.font->page(q.page);
            if (!page) continue;
            const float w = float(page->getPixelsWide()), h = float(page->getPixelsHigh());
            const Rect uv(q.pixels.origin.x / w, q.pixels.origin.y / h, q.pixels.size.width / w,
                          q.pixels.size.height / h);
            renderer.drawQuad(page, Rect(q.local.origin + offset, q.local.size), uv, false, world, color,
                              BlendMode::Normal);
        }
    };
    // Drawn first so that the text covers it.
    if (shadow_ && shadow.a > 0) pass(Point(shadowOffset_.width, shadowOffset_.height), shadow);
    pass(Point(), text);
}

} // namespace engine
