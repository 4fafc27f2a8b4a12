#include "engine/scene/LabelFont.h"

#include "engine/app/Director.h"
#include "engine/base/Log.h"
#include "engine/font/TextShaper.h"
#include "engine/font/TrueTypeFace.h"
#include "engine/platform/Files.h"
#include "engine/render/AssetPath.h"
#include "engine/render/Texture.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

namespace engine {

namespace {

// The map owns a reference to each font, so a font stays loaded without a label until
// clearCache(). Keys are the resolved path for a bitmap font, and the path with size and style for
// a TrueType one.
struct FontCache {
    std::map<std::string, RefPtr<LabelFont>> fonts;
    std::vector<std::string> fallbacks;
};
FontCache& cache() {
    static FontCache c;
    return c;
}

// The first character takes the upper 32 bits, so the order of a pair counts: "A" (41 hex) then
// "V" (56 hex) gives 4100000056 hex, and "V" then "A" another key.
unsigned long long kernKey(char32_t a, char32_t b) {
    return (static_cast<unsigned long long>(a) << 32) | b;
}

// One record of a .fnt line: the tag and its key=value pairs (values may be quoted).
struct Record {
    std::string tag;
    std::vector<std::pair<std::string, std::string>> values;
    // The first of several equal keys wins. The pointer leads into this record and is good only as
    // long as it lives.
    const std::string* find(std::string_view key) const {
        for (auto& [k, v] : values)
            if (k == key) return &v;
        return nullptr;
    }
};

// Splits `page id=0 file="a b.png"` into the tag "page" and the pairs id, 0 and file, a b.png. It
// reports no errors: a key without "=" gets an empty value, and number() or the caller refuses
// that where it matters.
Record parseRecord(std::string_view line) {
    Record r;
    std::size_t i = 0;
    auto skipSpace = [&] {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r'))
            ++i;
    };
    skipSpace();
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
        r.tag += line[i++];
    // Each turn takes at least one character, even for a stray "=", which gives an empty key, so
    // the loop ends on malformed lines.
    while (true) {
        skipSpace();
        if (i >= line.size()) break;
        std::string key;
        while (i < line.size() && line[i] != '=' && line[i] != ' ' && line[i] != '\t')
            key += line[i++];
        std::string value;
        if (i < line.size() && line[i] == '=') {
            ++i;
            if (i < line.size() && line[i] == '"') {
                ++i;
                // A value without its closing quote runs to the end of the line.
                while (i < line.size() && line[i] != '"')
                    value += line[i++];
                if (i < line.size()) ++i;
            } else {
                while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
                    value += line[i++];
            }
        }
        r.values.emplace_back(std::move(key), std::move(value));
    }
    return r;
}

// For an optional key that is absent the result is true and `out` is left untouched, so the caller
// has to set a default first or ask find() afterwards.
bool number(const Record& r, std::string_view key, double& out, std::string& error, bool required = true) {
    const std::string* v = r.find(key);
    if (!v) {
        if (required) error = r.tag + ": missing \"" + std::string(key) + "\"";
        return !required;
    }
    // strtod() sets errno on a range error but does not clear it on success.
    errno = 0;
    char* end = nullptr;
    out = std::strtod(v->c_str(), &end);
    // The whole value must be used up, so "12px" is refused. An empty value would pass that test
    // and needs its own; "inf" and "nan" are parsed by strtod() and stopped by isfinite().
    if (v->empty() || end != v->c_str() + v->size() || errno == ERANGE || !std::isfinite(out)) {
        error = r.tag + ": bad number " + std::string(key) + "=" + *v;
        return false;
    }
    return true;
}

// A number that becomes a count, an index or a code point: a whole number in [low, high]
// checked before any conversion (1e20 or 2.5 in a file must not reach an int).
bool wholeNumber(const Record& r, std::string_view key, double low, double high, double& out,
                 std::string& error, bool required = true) {
    // Remembered because number() also succeeds for an absent optional key, when `out` may hold
    // nothing that can be checked.
    const bool present = r.find(key) != nullptr;
    if (!number(r, key, out, error, required)) return false;
    if (!present) return true;
    if (out < low || out > high || out != std::floor(out)) {
        error = r.tag + ": " + std::string(key) + "=" + *r.find(key) + " is not a whole number from " +
                std::to_string(static_cast<long long>(low)) + " to " +
                std::to_string(static_cast<long long>(high));
        return false;
    }
    return true;
}

// Metrics in font pixels; far beyond any real font, and kept finite through the layout.
constexpr double kMaxMetric = 65536;

bool metric(const Record& r, std::string_view key, double& out, std::string& error, bool positive = false) {
    if (!number(r, key, out, error)) return false;
    // `positive` refuses only values below 0; zero passes, which is why the line height gets a
    // stricter test of its own in parseBitmap().
    if (std::fabs(out) > kMaxMetric || (positive && out < 0)) {
        error = r.tag + ": " + std::string(key) + "=" + *r.find(key) + " is out of range";
        return false;
    }
    return true;
}

constexpr double kMaxCodePoint = 0x10FFFF;
// Also bounds the page table: an id in the file can make it at most 256 entries long.
constexpr double kMaxPageId = 255;

// Side of a square page in pixels; at 4 bytes a pixel one page takes 1 MiB of memory.
constexpr int kTtfPageSize = 512;

// A Gaussian blur of one coverage channel, in place (sigma in pixels).
void blur(std::vector<float>& a, int w, int h, float sigma) {
    // Leaves the channel as it is for a sigma of 0 and keeps the division by sigma below from
    // meeting a zero.
    if (sigma <= 0) return;
    // Weights beyond three sigma are negligible. A sigma of 1.5 gives a radius of 5 and so 11
    // weights.
    const int r = int(std::ceil(sigma * 3));
    std::vector<float> k(std::size_t(2 * r + 1));
    float sum = 0;
    for (int i = -r; i <= r; ++i)
        sum += k[std::size_t(i + r)] = std::exp(-float(i * i) / (2 * sigma * sigma));
    // Weights that add up to 1 keep an even area at its value. Pixels outside the image count as
    // 0, so the blur fades at the border.
    for (float& v : k)
        v /= sum;
    // The blur is done in rows and then in columns. The second buffer is needed because a row's
    // result must not feed into its neighbours.
    std::vector<float> t(a.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float v = 0;
            for (int i = -r; i <= r; ++i) {
                const int xx = x + i;
                if (xx >= 0 && xx < w) v += a[std::size_t(y * w + xx)] * k[std::size_t(i + r)];
            }
            t[std::size_t(y * w + x)] = v;
        }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float v = 0;
            for (int i = -r; i <= r; ++i) {
                const int yy = y + i;
                if (yy >= 0 && yy < h) v += t[std::size_t(yy * w + x)] * k[std::size_t(i + r)];
            }
            a[std::size_t(y * w + x)] = v;
        }
}

} // namespace

// Present only in TrueType fonts; a null `ttf_` sends the methods below to the tables read from a
// .fnt text.
struct LabelFont::TrueTypeState {
    std::unique_ptr<TrueTypeFace> face;
    std::unique_ptr<ShapingFont> shaper; // declared after the face: it reads the face's bytes
    // Set at the first attempt, so a font that cannot be shaped is not tried again for each run.
    bool shaperTried = false;
    // Page being filled: shelf packing.
    std::vector<std::vector<std::uint8_t>> pixels;
    // The next free corner and the tallest picture of the current row. Starting at 1 leaves an
    // empty pixel at the page's edge, as the steps in pack() do between pictures.
    int penX = 1, penY = 1, shelf = 0;
    std::vector<char32_t> missing; // asked for, not in the font
};

// Defined here, where TrueTypeState is a complete type that the unique_ptr can destroy.
LabelFont::~LabelFont() = default;

void LabelFont::clearCache() {
    cache().fonts.clear();
}

void LabelFont::setFallbackFonts(std::vector<std::string> files) {
    cache().fallbacks = std::move(files);
    for (auto& [key, font] : cache().fonts) {
        font->fallbacks_.clear();
        font->fallbackTried_.clear();
    }
}

const std::vector<std::string>& LabelFont::fallbackFonts() {
    return cache().fallbacks;
}

LabelFont* LabelFont::bitmap(const std::string& fntFile, std::string& error) {
    const std::string full = resolveAssetPath(fntFile);
    if (full.empty()) {
        error = "font file not found: " + fntFile;
        return nullptr;
    }
    // Looked up by the resolved path, so different spellings of one file share a font. Failures
    // are not cached and are read again next time.
    if (auto it = cache().fonts.find(full); it != cache().fonts.end()) return it->second.get();
    auto text = Files::instance().readText(full);
    if (!text) {
        error = "font file unreadable: " + full;
        return nullptr;
    }
    LabelFont* font = parseBitmap(*text, folderOfPath(full), error);
    if (!font) {
        error = full + ": " + error;
        return nullptr;
    }
    // parseBitmap() returns an autoreleased font; this reference keeps it alive afterwards.
    cache().fonts[full] = retainRef(font);
    return font;
}

// Reads the records in whatever order they come and checks what links them at the end. The RefPtr
// owns the font until then, so an early return frees the half-built one; `error` says why.
LabelFont* LabelFont::parseBitmap(std::string_view text, const std::string& folder, std::string& error) {
    RefPtr<LabelFont> font = adoptRef(new LabelFont());
    font->bitmap_ = true;
    const float csf = Director::instance()->getContentScaleFactor();
    // With a content scale factor of 2 one font pixel is half a unit, and a line of 32 pixels is
    // 16 units high.
    font->unitsPerPixel_ = csf > 0 ? 1.0f / csf : 1.0f;
    bool haveCommon = false;
    int declaredPages = -1;
    std::vector<std::pair<int, const FontGlyph*>> glyphPages;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t eol = text.find('\n', pos);
        // The last line may lack its newline.
        if (eol == std::string_view::npos) eol = text.size();
        Record r = parseRecord(text.substr(pos, eol - pos));
        pos = eol + 1;
        double v;
        if (r.tag == "common") {
            double lh, base;
            if (!metric(r, "lineHeight", lh, error) || !metric(r, "base", base, error)) return nullptr;
            if (lh <= 0) {
                error = "common: lineHeight must be positive";
                return nullptr;
            }
            font->lineHeight_ = float(lh);
            font->base_ = float(base);
            if (!wholeNumber(r, "pages", 0, kMaxPageId + 1, v, error, false)) return nullptr;
            // Read only when the key is there, since `v` has no value otherwise; -1 stays for "not
            // declared".
            if (r.find("pages")) declaredPages = int(v);
            haveCommon = true;
        } else if (r.tag == "page") {
            double id;
            if (!wholeNumber(r, "id", 0, kMaxPageId, id, error)) return nullptr;
            const std::string* file = r.find("file");
            if (!file || file->empty()) {
                error = "page " + std::to_string(int(id)) + ": no file";
                return nullptr;
            }
            std::string why;
            Texture* page = TextureCache::instance().addImageFullPath(folder + *file, &why);
            if (!page) {
                error = "page " + std::to_string(int(id)) + ": " + why;
                return nullptr;
            }
            // Ids may come out of order or leave gaps. A gap stays null and becomes an error below
            // only if a character uses it.
            if (font->pages_.size() <= std::size_t(id)) font->pages_.resize(std::size_t(id) + 1);
            font->pages_[std::size_t(id)] = retainRef(page);
        } else if (r.tag == "char") {
            double id, x, y, w, h, xo, yo, xa, page = 0;
            if (!wholeNumber(r, "id", 0, kMaxCodePoint, id, error) || !metric(r, "x", x, error, true) ||
                !metric(r, "y", y, error, true) || !metric(r, "width", w, error, true) ||
                !metric(r, "height", h, error, true) || !metric(r, "xoffset", xo, error) ||
                !metric(r, "yoffset", yo, error) || !metric(r, "xadvance", xa, error) ||
                !wholeNumber(r, "page", 0, kMaxPageId, page, error, false))
                return nullptr;
            FontGlyph g;
            g.rect = Rect(float(x), float(y), float(w), float(h));
            g.xOffset = float(xo);
            g.yOffset = float(yo);
            g.xAdvance = float(xa);
            g.page = int(page);
            // A repeated character replaces the one before; the same goes for a repeated kerning
            // pair.
            font->glyphs_[char32_t(id)] = g;
        } else if (r.tag == "kerning") {
            double first, second, amount;
            if (!wholeNumber(r, "first", 0, kMaxCodePoint, first, error) ||
                !wholeNumber(r, "second", 0, kMaxCodePoint, second, error) ||
                !metric(r, "amount", amount, error))
                return nullptr;
            font->kernings_[kernKey(char32_t(first), char32_t(second))] = float(amount);
        } else if (r.tag == "fallback") {
            // How stand-in fonts are drawn for this one: size and outline of its pictures.
            double size, outline = 0, soft = 0;
            // `size` has the range trueType() accepts. A size above 0 later tells fallback() that
            // the record was present.
            if (!wholeNumber(r, "size", 1, 1000, size, error) ||
                !wholeNumber(r, "outline", 0, 64, outline, error, false) ||
                !number(r, "soft", soft, error, false))
                return nullptr;
            if (soft < 0 || soft > 16) {
                error = "fallback: soft must be from 0 to 16";
                return nullptr;
            }
            font->style_.size = int(size);
            font->style_.outline = int(outline);
            font->style_.soft = float(soft);
            if (const std::string* color = r.find("color")) {
                unsigned c[4] = {0, 0, 0, 255};
                // Three numbers are enough, and alpha then stays 255: "20,10,0" is an opaque
                // colour.
                if (std::sscanf(color->c_str(), "%u,%u,%u,%u", &c[0], &c[1], &c[2], &c[3]) < 3 ||
                    c[0] > 255 || c[1] > 255 || c[2] > 255 || c[3] > 255) {
                    error = "fallback: bad color " + *color;
                    return nullptr;
                }
                for (int n = 0; n < 4; ++n)
                    font->style_.color[n] = std::uint8_t(c[n]);
            }
        }
        // info, chars, kernings and unknown records carry nothing the layout needs.
    }
    if (!haveCommon) {
        error = "no \"common\" record";
        return nullptr;
    }
    // The table's length is the highest page id plus one, so this finds pages missing at the end;
    // gaps in between are left to the next check.
    if (declaredPages >= 0 && std::size_t(declaredPages) > font->pages_.size()) {
        error = "declares " + std::to_string(declaredPages) + " pages, has " +
                std::to_string(font->pages_.size());
        return nullptr;
    }
    // Done after the whole text because a character may stand before its page. Even a space
    // without a picture must name a page that was loaded.
    for (auto& [c, g] : font->glyphs_) {
        if (g.page < 0 || std::size_t(g.page) >= font->pages_.size() || !font->pages_[std::size_t(g.page)]) {
            error = "char " + std::to_string(unsigned(c)) + " is on missing page " + std::to_string(g.page);
            return nullptr;
        }
        const Texture* page = font->pages_[std::size_t(g.page)].get();
        // A picture reaching past its page would give texture coordinates outside 0 to 1.
        if (g.rect.maxX() > float(page->getPixelsWide()) || g.rect.maxY() > float(page->getPixelsHigh()) ||
            g.rect.minX() < 0 || g.rect.minY() < 0) {
            error = "char " + std::to_string(unsigned(c)) + " lies outside its page image";
            return nullptr;
        }
    }
    return autoreleased(std::move(font));
}

LabelFont* LabelFont::trueType(const std::string& fontFile, float size, std::string& error) {
    return trueType(fontFile, size, Style(), 1, error);
}

LabelFont* LabelFont::trueType(const std::string& fontFile, float size, const Style& style,
                               float unitsPerPixel, std::string& error) {
    // Rounded before the check and the cache key, so 23.6 and 24 share one font and 0.4 is refused
    // as 0.
    const int points = int(std::lround(size));
    if (points <= 0 || points > 1000) {
        error = "bad font size " + std::to_string(size);
        return nullptr;
    }
    const std::string full = resolveAssetPath(fontFile);
    if (full.empty()) {
        error = "font file not found: " + fontFile;
        return nullptr;
    }
    std::string key = full + "@" + std::to_string(points);
    if (style.outline > 0 || unitsPerPixel != 1)
        key += "/" + std::to_string(style.outline) + "," + std::to_string(style.soft) + "," +
               std::to_string(unsigned(style.color[0])) + "," + std::to_string(unsigned(style.color[1])) +
               "," + std::to_string(unsigned(style.color[2])) + "," +
               std::to_string(unsigned(style.color[3])) + "," + std::to_string(unitsPerPixel);
    if (auto it = cache().fonts.find(key); it != cache().fonts.end()) return it->second.get();
    if (!TrueTypeFace::available()) {
        error = "TrueType support did not start";
        return nullptr;
    }
    auto bytes = Files::instance().readFile(full);
    if (!bytes || bytes->empty()) {
        error = "font file unreadable: " + full;
        return nullptr;
    }
    RefPtr<LabelFont> font = adoptRef(new LabelFont());
    font->bitmap_ = false;
    font->unitsPerPixel_ = unitsPerPixel;
    font->style_ = style;
    font->ttf_ = std::make_unique<TrueTypeState>();
    std::string why;
    // The bytes move into the face, and shaper() later reads them from there.
    font->ttf_->face = TrueTypeFace::open(std::move(*bytes), points, why);
    if (!font->ttf_->face) {
        error = full + ": not a usable font (" + why + ")";
        return nullptr;
    }
    font->lineHeight_ = font->ttf_->face->lineSkip();
    font->base_ = font->ttf_->face->ascent();
    cache().fonts[key] = font;
    // The pointer is borrowed from the cache; a caller that needs the font beyond clearCache()
    // must retain it.
    return font.get();
}

bool LabelFont::renderGlyph(char32_t c) {
    RasterGlyph raster;
    if (!ttf_->face->render(c, c != U' ', raster)) return false;
    FontGlyph g;
    // A picture too large for a page ends here as a failure, and glyph() then treats the character
    // as missing.
    if (!pack(raster, g)) return false;
    glyphs_[c] = g;
    return true;
}

// Adds the outline when the style asks for one, copies the picture into the page being filled and
// sets the glyph's place, offsets and advance. A glyph without a picture, such as a space, gets
// only its advance and takes no room.
bool LabelFont::pack(RasterGlyph& raster, FontGlyph& g) {
    TrueTypeState& s = *ttf_;
    g.xAdvance = float(raster.advance);
    int pad = 0;
    // Room on each side for the grown outline and its blur: outline 4 with softness 1.5 gives 4 +
    // 3 + 1 = 8 pixels.
    if (!raster.rgba.empty() && style_.outline > 0) {
        // The bitmap fonts' look: a soft dark outline grown from the letter, under it.
        pad = style_.outline + int(style_.soft * 2) + 1;
        const int w = raster.width + 2 * pad, h = raster.height + 2 * pad;
        // Only the alpha of the rendered letter is used; its colour is replaced by white below.
        std::vector<float> mask(std::size_t(w) * std::size_t(h), 0.0f);
        for (int y = 0; y < raster.height; ++y)
            for (int x = 0; x < raster.width; ++x)
                mask[std::size_t((y + pad) * w + x + pad)] =
                    raster.rgba[(std::size_t(y) * std::size_t(raster.width) + std::size_t(x)) * 4 + 3];
        // The outline grows in a copy because the sharp mask is still needed for the fill.
        std::vector<float> grown = mask;
        blur(grown, w, h, float(style_.outline) / 2);
        // Turns the wide, faint blur back into a nearly solid shape: a value below 3 becomes 0, 5
        // becomes 80, and 10 is already capped at 255.
        for (float& v : grown)
            v = v < 3 ? 0.0f : std::min(255.0f, (v - 3) * 40);
        blur(grown, w, h, style_.soft);
        std::vector<std::uint8_t> rgba(std::size_t(w) * std::size_t(h) * 4);
        for (std::size_t i = 0; i < mask.size(); ++i) {
            // White fill over the outline colour ("over" compositing).
            const float fa = mask[i] / 255.0f, oa = grown[i] / 255.0f * float(style_.color[3]) / 255.0f;
            // For a half-covered pixel over a solid black outline, `fa` is 0.5 and `oa` 1, so
            // alpha is 1 and the colour 128. Dividing by `a` stores colour that is not multiplied
            // by alpha; where `a` is 0 white is written instead of dividing.
            const float a = fa + oa * (1 - fa);
            std::uint8_t* p = rgba.data() + i * 4;
            for (int n = 0; n < 3; ++n)
                p[n] = a > 0 ? std::uint8_t(
                                   std::lround((255.0f * fa + float(style_.color[n]) * oa * (1 - fa)) / a))
                             : 255;
            p[3] = std::uint8_t(std::lround(std::clamp(a, 0.0f, 1.0f) * 255));
        }
        raster.rgba = std::move(rgba);
        raster.width = w;
        raster.height = h;
    }
    if (!raster.rgba.empty()) {
        const int w = raster.width, h = raster.height;
        // With a free pixel on each side, 510 is the largest width or height that fits.
        if (w + 2 > kTtfPageSize || h + 2 > kTtfPageSize) return false;
        // The row is full: at penX 500 a picture 20 wide would end at 521. The next row starts
        // below the tallest picture of this one, plus a pixel.
        if (s.pixels.empty() || s.penX + w + 1 > kTtfPageSize) {
            s.penX = 1;
            s.penY += s.shelf + 1;
            s.shelf = 0;
        }
        // No room below either, or no page yet. `pages_` grows together with `pixels` so that one
        // index serves both; earlier pages are not filled any further.
        if (s.pixels.empty() || s.penY + h + 1 > kTtfPageSize) {
            s.pixels.emplace_back(std::size_t(kTtfPageSize) * kTtfPageSize * 4, 0);
            pages_.emplace_back();
            s.penX = s.penY = 1;
            s.shelf = 0;
        }
        std::vector<std::uint8_t>& page = s.pixels.back();
        // Copied row by row because a row of the page is longer than a row of the picture.
        for (int y = 0; y < h; ++y)
            std::memcpy(page.data() + (std::size_t(s.penY + y) * kTtfPageSize + s.penX) * 4,
                        raster.rgba.data() + std::size_t(y) * std::size_t(w) * 4, std::size_t(w) * 4);
        // The rendered cell starts at the pen (or at the ink when it reaches left of it)
        // and at the line's top.
        g.rect = Rect(float(s.penX), float(s.penY), float(w), float(h));
        // With ink starting 2 pixels left of the pen and a pad of 8 the offset is -10; ink
        // starting right of the pen counts as 0, since the cell then begins at the pen.
        g.xOffset = float(std::min(0, raster.minX) - pad);
        g.yOffset = float(-pad);
        g.page = int(s.pixels.size()) - 1;
        s.penX += w + 1;
        s.shelf = std::max(s.shelf, h);
        pages_[std::size_t(g.page)].reset(); // rebuilt on the next page() call
    }
    return true;
}

// Keeps glyphs by index in a table of their own, because an index and a code point can be the same
// number. A failure is not remembered and is tried again on the next call.
const FontGlyph* LabelFont::glyphAt(std::uint32_t index) {
    if (auto it = indexed_.find(index); it != indexed_.end()) return &it->second;
    if (bitmap_ || !ttf_) return nullptr;
    RasterGlyph raster;
    FontGlyph g;
    if (!ttf_->face->renderIndex(index, true, raster) || !pack(raster, g)) return nullptr;
    // Labels keep this pointer while further glyphs are added, so the table must not move its
    // entries; the same holds for glyph().
    return &(indexed_[index] = g);
}

// Null for a bitmap font or when no shaper could be made; ShapedLayout then sets the characters
// one by one.
ShapingFont* LabelFont::shaper() {
    if (!ttf_) return nullptr;
    if (!ttf_->shaperTried) {
        ttf_->shaperTried = true;
        ttf_->shaper = ShapingFont::create(ttf_->face->bytes(), ttf_->face->pixelSize());
    }
    return ttf_->shaper.get();
}

bool LabelFont::hasCharacter(char32_t c) {
    if (bitmap_ || !ttf_) return glyphs_.count(c) != 0;
    // The shaper answers without drawing anything. Without one the question is settled by
    // rendering the glyph, which then stays in the table.
    if (ShapingFont* s = shaper()) return s->hasCharacter(c);
    return glyph(c) != nullptr;
}

LabelFont* LabelFont::fallback(std::size_t n) {
    const std::vector<std::string>& files = cache().fallbacks;
    if (n >= files.size()) return nullptr;
    if (fallbacks_.size() < files.size()) {
        fallbacks_.resize(files.size());
        fallbackTried_.resize(files.size(), false);
    }
    if (!fallbackTried_[n]) {
        // Marked before loading, so a file that fails is logged once and not retried until
        // setFallbackFonts() clears the marks.
        fallbackTried_[n] = true;
        std::string error;
        LabelFont* f = nullptr;
        if (!bitmap_)
            f = trueType(files[n], float(ttf_ ? ttf_->face->pixelSize() : 0), style_, unitsPerPixel_, error);
        else if (style_.size > 0)
            f = trueType(files[n], float(style_.size), style_, unitsPerPixel_, error);
        else
            error = "the bitmap font has no \"fallback\" record";
        if (f)
            fallbacks_[n] = retainRef(f);
        else
            logPrint(LogPriority::Warn, "engine", "fallback font not loaded: %s", error.c_str());
    }
    return fallbacks_[n].get();
}

// Returns the stored glyph or, for a TrueType font, renders it now. This can add to a page and so
// make its texture be rebuilt. Null means the character cannot be shown.
const FontGlyph* LabelFont::glyph(char32_t c) {
    if (auto it = glyphs_.find(c); it != glyphs_.end()) return &it->second;
    if (bitmap_ || !ttf_) return nullptr;
    // Spares a new rendering attempt each time a text with this character is laid out.
    for (char32_t m : ttf_->missing)
        if (m == c) return nullptr;
    if (!renderGlyph(c)) {
        ttf_->missing.push_back(c);
        return nullptr;
    }
    return &glyphs_[c];
}

// In font pixels, like the glyph metrics; callers multiply by unitsPerPixel(). A pair that a
// bitmap font does not list has none.
float LabelFont::kerning(char32_t first, char32_t second) const {
    if (ttf_) return ttf_->face->kerning(first, second);
    auto it = kernings_.find(kernKey(first, second));
    return it == kernings_.end() ? 0.0f : it->second;
}

Texture* LabelFont::page(int index) {
    if (index < 0 || std::size_t(index) >= pages_.size()) return nullptr;
    RefPtr<Texture>& slot = pages_[std::size_t(index)];
    // Made only on request, so several glyphs added between two draws cost one new texture, not
    // one each.
    if (!slot && ttf_ && std::size_t(index) < ttf_->pixels.size()) {
        // A fresh texture object: the back end uploads it anew, the old one (still drawn
        // by labels laid out before) stays valid until they let go of it.
        slot = retainRef(
            Texture::createWithPixels(kTtfPageSize, kTtfPageSize, ttf_->pixels[std::size_t(index)]));
    }
    return slot.get();
}

} // namespace engine
