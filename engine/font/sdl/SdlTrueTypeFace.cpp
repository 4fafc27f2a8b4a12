// TrueType faces through SDL2_ttf. Glyphs asked for by number (shaped text) come from
// FreeType itself, the rasteriser under SDL2_ttf, at the same size and hinting.
#include "engine/base/Log.h"
#include "engine/font/TrueTypeFace.h"

#include <SDL.h>
#include <SDL_ttf.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstring>

namespace engine {

namespace {

// Measures and rasterises the glyphs of one face, opened up to twice over the same bytes: by
// character through SDL2_ttf, by glyph number through a FreeType face. Both ways give a cell with
// its baseline at the ascent, so their glyphs can share a line. Neither opening copies the bytes,
// so bytes_ must stay unchanged until the destructor has closed both. SDL2_ttf must be running
// before open is called, which available sees to.
class SdlTrueTypeFace final : public TrueTypeFace {
public:
    SdlTrueTypeFace(std::vector<std::uint8_t> bytes, TTF_Font* font, int points)
        : bytes_(std::move(bytes)), font_(font), points_(points) {}
    ~SdlTrueTypeFace() override {
        TTF_CloseFont(font_);
        // The face belongs to the library, so it goes first.
        if (ftFace_) FT_Done_Face(ftFace_);
        if (ftLibrary_) FT_Done_FreeType(ftLibrary_);
    }

    float lineSkip() const override { return float(TTF_FontLineSkip(font_)); }
    float ascent() const override { return float(TTF_FontAscent(font_)); }

    bool render(char32_t c, bool withPixels, RasterGlyph& out) override {
        if (!TTF_GlyphIsProvided32(font_, Uint32(c))) return false;
        int miny, maxy;
        if (TTF_GlyphMetrics32(font_, Uint32(c), &out.minX, &out.maxX, &miny, &maxy, &out.advance) != 0)
            return false;
        out.width = out.height = 0;
        out.rgba.clear();
        // A space ends here: its metrics are filled in, its cell stays empty.
        if (!withPixels || out.maxX <= out.minX) return true;
        SDL_Surface* rendered = TTF_RenderGlyph32_Blended(font_, Uint32(c), SDL_Color{255, 255, 255, 255});
        if (!rendered) return true;
        SDL_Surface* rgba = SDL_ConvertSurfaceFormat(rendered, SDL_PIXELFORMAT_RGBA32, 0);
        SDL_FreeSurface(rendered);
        if (!rgba) return false;
        out.width = rgba->w;
        out.height = rgba->h;
        out.rgba.resize(std::size_t(out.width) * std::size_t(out.height) * 4);
        SDL_LockSurface(rgba);
        // Copied row by row, since a surface's pitch may be wider than its pixels.
        for (int y = 0; y < out.height; ++y)
            std::memcpy(out.rgba.data() + std::size_t(y) * std::size_t(out.width) * 4,
                        static_cast<const std::uint8_t*>(rgba->pixels) + y * rgba->pitch,
                        std::size_t(out.width) * 4);
        SDL_UnlockSurface(rgba);
        SDL_FreeSurface(rgba);
        return true;
    }

    bool renderIndex(std::uint32_t glyph, bool withPixels, RasterGlyph& out) override {
        if (!openFreeType() || glyph >= FT_UInt(ftFace_->num_glyphs)) return false;
        if (FT_Load_Glyph(ftFace_, glyph, FT_LOAD_TARGET_LIGHT) != 0) return false;
        const FT_GlyphSlot slot = ftFace_->glyph;
        // FreeType measures in 64ths of a pixel. The advance is rounded to the nearest pixel (680
        // gives 11), while the ink extent is widened to whole pixels: a bearing of -10 with a
        // width of 300 gives minX -1 and maxX 5.
        out.advance = int((slot->metrics.horiAdvance + 32) >> 6);
        out.minX = int(slot->metrics.horiBearingX >> 6);
        out.maxX = int((slot->metrics.horiBearingX + slot->metrics.width + 63) >> 6);
        out.width = out.height = 0;
        out.rgba.clear();
        if (!withPixels || slot->metrics.width <= 0 || slot->metrics.height <= 0) return true;
        if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return false;
        const FT_Bitmap& bm = slot->bitmap;
        if (bm.pixel_mode != FT_PIXEL_MODE_GRAY || bm.width == 0 || bm.rows == 0) return true;
        // The bitmap's own extent replaces the one from the metrics, so that the cell fits the
        // pixels really drawn.
        out.minX = slot->bitmap_left;
        out.maxX = slot->bitmap_left + int(bm.width);
        // The cell as SDL2_ttf renders one: from the pen (or the ink when it reaches left of
        // it), the font's height, the baseline at the ascent.
        const int left = std::min(0, out.minX);
        // With ink from -2 to 8 and an advance of 9, left is -2 and w is 11, which puts the pen at
        // column 2 and the first ink at column 0.
        const int w = std::max(out.advance, out.maxX) - left, h = std::max(TTF_FontHeight(font_), 1);
        const int ascent = TTF_FontAscent(font_);
        out.width = w;
        out.height = h;
        out.rgba.assign(std::size_t(w) * std::size_t(h) * 4, 0);
        for (unsigned y = 0; y < bm.rows; ++y) {
            // bitmap_top counts up from the baseline: with an ascent of 15 and a top of 12, the
            // first row lands on row 3. Ink outside the font's height is cut off.
            const int cy = ascent - slot->bitmap_top + int(y);
            if (cy < 0 || cy >= h) continue;
            const unsigned char* row = bm.buffer + std::ptrdiff_t(y) * bm.pitch;
            for (unsigned x = 0; x < bm.width; ++x) {
                const int cx = out.minX - left + int(x);
                if (cx < 0 || cx >= w) continue;
                std::uint8_t* p = out.rgba.data() + (std::size_t(cy) * std::size_t(w) + std::size_t(cx)) * 4;
                p[0] = p[1] = p[2] = 255;
                p[3] = row[x];
            }
        }
        return true;
    }

    float kerning(char32_t first, char32_t second) const override {
        return float(TTF_GetFontKerningSizeGlyphs32(font_, Uint32(first), Uint32(second)));
    }

    const std::vector<std::uint8_t>& bytes() const override { return bytes_; }
    int pixelSize() const override { return points_; }

private:
    // Opened on the first glyph asked for by number: Latin text never needs it.
    bool openFreeType() {
        if (ftFace_) return true;
        if (ftFailed_) return false;
        // Set before the attempt, so each early return leaves it set and later glyphs don't try
        // again; only full success clears it.
        ftFailed_ = true;
        if (FT_Init_FreeType(&ftLibrary_) != 0) return false;
        if (FT_New_Memory_Face(ftLibrary_, bytes_.data(), FT_Long(bytes_.size()), 0, &ftFace_) != 0) {
            ftFace_ = nullptr;
            return false;
        }
        // A width of 0 means the same as the height, and a resolution of 0 means 72 dpi, where a
        // point is a pixel: 20 points is passed as 1280 and gives 20 pixels per em.
        if (FT_Set_Char_Size(ftFace_, 0, FT_F26Dot6(points_) * 64, 0, 0) != 0) {
            FT_Done_Face(ftFace_);
            ftFace_ = nullptr;
            return false;
        }
        ftFailed_ = false;
        return true;
    }

    std::vector<std::uint8_t> bytes_; // the face reads from these for its whole life
    TTF_Font* font_;
    int points_;
    FT_Library ftLibrary_ = nullptr;
    FT_Face ftFace_ = nullptr;
    bool ftFailed_ = false;
};

} // namespace

bool TrueTypeFace::available() {
    // The initialiser runs once and its answer is kept, so a failed start is not tried again.
    static bool ready = [] {
        if (TTF_WasInit() || TTF_Init() == 0) return true;
        logPrint(LogPriority::Error, "engine", "TrueType fonts unavailable: %s", TTF_GetError());
        return false;
    }();
    return ready;
}

std::unique_ptr<TrueTypeFace> TrueTypeFace::open(std::vector<std::uint8_t> bytes, int points,
                                                 std::string& error) {
    SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), int(bytes.size()));
    // The 1 hands the stream over to SDL2_ttf, which closes it even when opening fails.
    TTF_Font* font = rw ? TTF_OpenFontRW(rw, 1, points) : nullptr;
    if (!font) {
        error = TTF_GetError();
        return nullptr;
    }
    // Must match the light target renderIndex loads with, or the same letter would differ between
    // the two paths.
    TTF_SetFontHinting(font, TTF_HINTING_LIGHT);
    // The vector's buffer does not move when the vector itself is moved into the face.
    return std::make_unique<SdlTrueTypeFace>(std::move(bytes), font, points);
}

} // namespace engine
