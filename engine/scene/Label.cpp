#include "engine/scene/Label.h"

#include "engine/base/Log.h"
#include "engine/base/Utf8.h"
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
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
           (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xFE20 && c <= 0xFE2F) ||
           c == 0x200D;
}

} // namespace

struct Label::Layout {
    struct Quad {
        Rect local;
        Rect pixels; // in the page image
        int page;
    };
    RefPtr<LabelFont> font;
    std::vector<Quad> quads;
    int lines = 0;
};

Label::Label() : layout_(std::make_unique<Layout>()) {}
Label::~Label() = default;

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
        l->relayout();
        return true;
    });
}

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
    if (text == text_) return;
    text_ = text;
    relayout();
}

void Label::setOneLine(float width) {
    oneLineWidth_ = std::max(0.0f, width);
    relayout();
}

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

void Label::relayout() {
    if (oneLineWidth_ > 0)
        fitOnOneLine();
    else
        layOut(text_);
}

void Label::fitOnOneLine() {
    std::vector<char32_t> text = utf8::decode(text_);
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
            const std::size_t mid = (low + high + 1) / 2;
            if (fits(encode(mid, true)))
                low = mid;
            else
                high = mid - 1;
        }
        while (low > 0 && (isCombiningMark(text[low]) || text[low - 1] == U' '))
            --low;
        shownText_ = encode(low, true);
    }
    layoutWidth_ = boxWidth;
    layOut(shownText_);
}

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

    struct Placed {
        const FontGlyph* glyph;
        float x; // pen position in units
    };
    struct Line {
        std::vector<Placed> glyphs;
        float width = 0; // advance width, trailing spaces excluded
        float ink = 0;   // right edge of the rightmost picture
    };
    std::vector<Line> lines(1);
    const std::vector<char32_t> text = utf8::decode(source);
    auto glyphOf = [&](char32_t c) -> const FontGlyph* {
        if (const FontGlyph* g = font->glyph(c)) return g;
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
        const FontGlyph* g = glyphOf(c);
        if (!g) return;
        if (prev) pen += font->kerning(prev, c) * k;
        Line& line = lines.back();
        line.glyphs.push_back(Placed{g, pen});
        if (g->rect.size.width > 0)
            line.ink = std::max(line.ink, pen + (g->xOffset + g->rect.size.width) * k);
        pen += g->xAdvance * k;
        if (c != U' ' && c != U'\t') line.width = pen;
        prev = c;
    };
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
            if (g && pen > 0 && pen + (g->xAdvance + (prev ? font->kerning(prev, text[j]) : 0)) * k > limit)
                newLine();
            place(text[j]);
        }
        i = wordEnd;
    }
    if (text.empty()) lines.clear();

    float textWidth = 0;
    for (const Line& line : lines)
        textWidth = std::max({textWidth, line.width, line.ink});
    const float textHeight = lineStep * float(lines.size());
    const float width = layoutWidth_ > 0 ? layoutWidth_ : textWidth;
    const float height = layoutHeight_ > 0 ? layoutHeight_ : textHeight;
    float top = height;
    if (vAlign_ == TextVAlignment::Center)
        top = height - (height - textHeight) * 0.5f;
    else if (vAlign_ == TextVAlignment::Bottom)
        top = textHeight;
    // A custom line height centres the font's own line in each line box.
    const float inLine = (lineStep - fontLine) * 0.5f;
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const Line& line = lines[n];
        float x0 = 0;
        if (hAlign_ == TextHAlignment::Center)
            x0 = (width - line.width) * 0.5f;
        else if (hAlign_ == TextHAlignment::Right)
            x0 = width - line.width;
        const float lineTop = top - lineStep * float(n) - inLine;
        for (const Placed& p : line.glyphs) {
            const FontGlyph& g = *p.glyph;
            if (g.rect.size.width <= 0 || g.rect.size.height <= 0) continue;
            Layout::Quad q;
            q.local = Rect(x0 + p.x + g.xOffset * k, lineTop - (g.yOffset + g.rect.size.height) * k,
                           g.rect.size.width * k, g.rect.size.height * k);
            q.pixels = g.rect;
            if (bitmap_) q.pixels.origin += imageOffset_;
            q.page = g.page;
            L.quads.push_back(q);
        }
    }
    L.lines = int(lines.size());
    setContentSize(Size(width, height));
}

void Label::draw(Renderer& renderer, const Transform& world) {
    Layout& L = *layout_;
    if (!L.font || L.quads.empty()) return;
    const std::uint8_t opacity = getDisplayedOpacity();
    const Rgb tint = getDisplayedColor();
    auto mul = [](std::uint8_t a, std::uint8_t b) {
        return std::uint8_t((unsigned(a) * unsigned(b) + 127) / 255);
    };
    const Rgba text(mul(textColor_.r, tint.r), mul(textColor_.g, tint.g), mul(textColor_.b, tint.b),
                    mul(textColor_.a, opacity));
    const Rgba shadow(shadowColor_.r, shadowColor_.g, shadowColor_.b, mul(shadowColor_.a, opacity));
    auto pass = [&](Point offset, Rgba color) {
        for (const Layout::Quad& q : L.quads) {
            Texture* page = L.font->page(q.page);
            if (!page) continue;
            const float w = float(page->getPixelsWide()), h = float(page->getPixelsHigh());
            const Rect uv(q.pixels.origin.x / w, q.pixels.origin.y / h, q.pixels.size.width / w,
                          q.pixels.size.height / h);
            renderer.drawQuad(page, Rect(q.local.origin + offset, q.local.size), uv, false, world, color,
                              BlendMode::Normal);
        }
    };
    if (shadow_ && shadow.a > 0) pass(Point(shadowOffset_.width, shadowOffset_.height), shadow);
    pass(Point(), text);
}

} // namespace engine
