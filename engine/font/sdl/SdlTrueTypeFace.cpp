// TrueType faces through SDL2_ttf.
#include "engine/base/Log.h"
#include "engine/font/TrueTypeFace.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <cstring>

namespace engine {

namespace {

// Owns an open font together with the bytes it is read from. render fills metrics for each glyph
// the face has, and pixels just when they are asked for.
class SdlTrueTypeFace final : public TrueTypeFace {
public:
    SdlTrueTypeFace(std::vector<std::uint8_t> bytes, TTF_Font* font)
        : bytes_(std::move(bytes)), font_(font) {}
    // The destructor body runs before members are destroyed, so the font closes while bytes_ still
    // exists.
    ~SdlTrueTypeFace() override { TTF_CloseFont(font_); }

    float lineSkip() const override { return float(TTF_FontLineSkip(font_)); }
    float ascent() const override { return float(TTF_FontAscent(font_)); }

    bool render(char32_t c, bool withPixels, RasterGlyph& out) override {
        if (!TTF_GlyphIsProvided32(font_, Uint32(c))) return false;
        int miny, maxy;
        if (TTF_GlyphMetrics32(font_, Uint32(c), &out.minX, &out.maxX, &miny, &maxy, &out.advance) != 0)
            return false;
        // The caller may reuse `out` from an earlier glyph, so the old cell is emptied before an
        // early return can leave it behind.
        out.width = out.height = 0;
        out.rgba.clear();
        // A blank glyph such as a space still succeeds: its advance is already set, and the cell
        // stays empty.
        if (!withPixels || out.maxX <= out.minX) return true;
        SDL_Surface* rendered = TTF_RenderGlyph32_Blended(font_, Uint32(c), SDL_Color{255, 255, 255, 255});
        if (!rendered) return true;
        // RGBA32 names a byte order, not a packed integer, so memory reads R, G, B, A on either
        // endianness.
        SDL_Surface* rgba = SDL_ConvertSurfaceFormat(rendered, SDL_PIXELFORMAT_RGBA32, 0);
        SDL_FreeSurface(rendered);
        if (!rgba) return false;
        out.width = rgba->w;
        out.height = rgba->h;
        out.rgba.resize(std::size_t(out.width) * std::size_t(out.height) * 4);
        SDL_LockSurface(rgba);
        // Copied row by row because a surface's pitch may exceed its row of pixels: a cell 5 wide
        // has 20 bytes of pixels per row, whatever padding follows.
        for (int y = 0; y < out.height; ++y)
            std::memcpy(out.rgba.data() + std::size_t(y) * std::size_t(out.width) * 4,
                        static_cast<const std::uint8_t*>(rgba->pixels) + y * rgba->pitch,
                        std::size_t(out.width) * 4);
        SDL_UnlockSurface(rgba);
        SDL_FreeSurface(rgba);
        return true;
    }

    float kerning(char32_t first, char32_t second) const override {
        return float(TTF_GetFontKerningSizeGlyphs32(font_, Uint32(first), Uint32(second)));
    }

private:
    std::vector<std::uint8_t> bytes_; // the face reads from these for its whole life
    TTF_Font* font_;
};

} // namespace

bool TrueTypeFace::available() {
    // Worked out once, on the first call; a failure is remembered too, so initialisation is not
    // tried again.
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
    // The 1 hands the stream over to SDL_ttf, which closes it even when opening fails, so the
    // error path below has nothing to free.
    TTF_Font* font = rw ? TTF_OpenFontRW(rw, 1, points) : nullptr;
    if (!font) {
        error = TTF_GetError();
        return nullptr;
    }
    TTF_SetFontHinting(font, TTF_HINTING_LIGHT);
    // The vector's buffer does not move when the vector itself is moved into the face.
    return std::make_unique<SdlTrueTypeFace>(std::move(bytes), font);
}

} // namespace engine
