/*
 * Builds a throwaway resource directory for the visuals tests and fills it with generated pictures
 * and fonts. Constructing a `ResourceDir` creates the directory, makes it the engine's resource
 * root and empties the shared caches; files are then written under it, and the destructor empties
 * the caches again and deletes the tree. The root and the caches belong to singletons, so two live
 * `ResourceDir` objects would disturb each other. `bakeBitmapFont` draws glyphs with SDL_ttf into
 * one picture and writes the matching text description, which `bakeOutlinedBitmapFont` reads back
 * and extends.
 */
#include "tests/visuals/Fixtures.h"

#include "engine/platform/Files.h"
#include "engine/render/Texture.h"
#include "engine/scene/LabelFont.h"
#include "engine/scene/SpriteFrame.h"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

namespace fixtures {

namespace {
void clearCaches() {
    engine::SpriteFrameCache::instance().removeAll();
    engine::TextureCache::instance().removeAll();
    engine::LabelFont::clearCache();
}
} // namespace

ResourceDir::ResourceDir() {
    // `mkdtemp` overwrites the X's in place, so this must be a writable array and not a pointer to
    // a literal.
    char templ[] = "/tmp/flipnook-visuals-XXXXXX";
    const char* made = mkdtemp(templ);
    path_ = made ? made : "/tmp";
    unsetenv("FLIPNOOK_RESOURCES"); // the fixture's root must win
    engine::Files::instance().setResourceRoot(path_);
    engine::Files::instance().setSearchPaths({""});
    // Fixtures reuse names such as "sheet.png" and "a.png", so entries left by an earlier test
    // could answer for files written by this one.
    clearCaches();
}

ResourceDir::~ResourceDir() {
    clearCaches();
    // The `error_code` overload reports a failed delete without throwing; an exception leaving a
    // destructor would end the test program.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

void ResourceDir::write(const std::string& name, const std::string& content) const {
    std::filesystem::create_directories(std::filesystem::path(file(name)).parent_path());
    // The temporary stream is closed at the end of this statement, so the file is complete when
    // the function returns. Binary mode keeps the bytes exactly as given.
    std::ofstream(file(name), std::ios::binary) << content;
}

void ResourceDir::writePng(const std::string& name, int w, int h,
                           const std::function<engine::Rgba(int, int)>& pixel) const {
    std::filesystem::create_directories(std::filesystem::path(file(name)).parent_path());
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
    auto* px = static_cast<std::uint8_t*>(s->pixels);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const engine::Rgba c = pixel(x, y);
            // Rows are `pitch` bytes apart, which may be more than `w * 4`.
            // `SDL_PIXELFORMAT_RGBA32` means R, G, B, A in memory order on either endianness, so
            // the bytes can be set one by one.
            std::uint8_t* p = px + y * s->pitch + x * 4;
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
            p[3] = c.a;
        }
    IMG_SavePNG(s, file(name).c_str());
    SDL_FreeSurface(s);
}

void ResourceDir::writeSolidPng(const std::string& name, int w, int h, engine::Rgba color) const {
    writePng(name, w, h, [&](int, int) { return color; });
}

std::string systemFont() {
    for (const char* p :
         {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "/usr/share/fonts/TTF/DejaVuSans.ttf"})
        if (std::filesystem::exists(p)) return p;
    return {};
}

bool bakeBitmapFont(const ResourceDir& dir, const std::string& name, const std::string& ttf, int size) {
    if (!TTF_WasInit() && TTF_Init() != 0) return false;
    TTF_Font* font = TTF_OpenFont(ttf.c_str(), size);
    if (!font) return false;
    const int page = 512;
    SDL_Surface* atlas = SDL_CreateRGBSurfaceWithFormat(0, page, page, 32, SDL_PIXELFORMAT_RGBA32);
    SDL_SetSurfaceBlendMode(atlas, SDL_BLENDMODE_NONE);
    std::ostringstream fnt;
    const int lineHeight = TTF_FontLineSkip(font), base = TTF_FontAscent(font);
    fnt << "info face=\"fixture\" size=" << size << " bold=0 italic=0\n";
    fnt << "common lineHeight=" << lineHeight << " base=" << base << " scaleW=" << page << " scaleH=" << page
        << " pages=1 packed=0\n";
    fnt << "page id=0 file=\"" << name << ".png\"\n";
    int x = 1, y = 1, shelf = 0;
    // The character lines are collected apart because their count has to come before them in the
    // file.
    std::ostringstream chars;
    int count = 0;
    for (char32_t c = 32; c < 127; ++c) {
        int minx, maxx, miny, maxy, advance;
        TTF_GlyphMetrics32(font, Uint32(c), &minx, &maxx, &miny, &maxy, &advance);
        SDL_Surface* g =
            c == U' ' ? nullptr : TTF_RenderGlyph32_Blended(font, Uint32(c), SDL_Color{255, 255, 255, 255});
        int w = g ? g->w : 0, h = g ? g->h : 0;
        // Starts a new shelf when the glyph and its one-pixel gap do not fit: at x=500 a glyph 20
        // wide needs 521 of 512, so it goes to x=1, below the tallest glyph of the shelf just
        // closed.
        if (x + w + 1 > page) {
            x = 1;
            y += shelf + 1;
            shelf = 0;
        }
        if (g) {
            SDL_Rect dst{x, y, w, h};
            // Copies colour and alpha unchanged. Blending onto the empty atlas would darken the
            // white of half-transparent edge pixels.
            SDL_SetSurfaceBlendMode(g, SDL_BLENDMODE_NONE);
            SDL_BlitSurface(g, nullptr, atlas, &dst);
            SDL_FreeSurface(g);
        }
        // Space has no surface but still gets a record, since its advance is needed. Only a
        // negative `minx` moves the glyph: -1 gives xoffset=-1, while 2 gives 0.
        chars << "char id=" << unsigned(c) << " x=" << x << " y=" << y << " width=" << w << " height=" << h
              << " xoffset=" << std::min(0, minx) << " yoffset=0 xadvance=" << advance << " page=0 chnl=15\n";
        ++count;
        x += w + 1;
        shelf = std::max(shelf, h);
    }
    fnt << "chars count=" << count << "\n" << chars.str();
    TTF_CloseFont(font);
    const bool ok = IMG_SavePNG(atlas, dir.file(name + ".png").c_str()) == 0;
    SDL_FreeSurface(atlas);
    dir.write(name + ".fnt", fnt.str());
    return ok;
}

std::string notoFont(const std::string& name) {
    const std::string noto = "/usr/share/fonts/truetype/noto/";
    if (name == "latin.ttf") return noto + "NotoSans-Bold.ttf";
    if (name == "arabic.ttf") return noto + "NotoSansArabic-Bold.ttf";
    if (name == "hebrew.ttf") return noto + "NotoSansHebrew-Bold.ttf";
    if (name == "devanagari.ttf") return noto + "NotoSansDevanagari-Bold.ttf";
    if (name == "cjk.otf") return "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc";
    return {};
}

// Stops at the first font that is absent or cannot be linked; links made before that stay in
// `dir`. A name that already exists there also counts as a failure.
bool linkNotoFonts(const ResourceDir& dir) {
    for (const char* name : {"latin.ttf", "arabic.ttf", "hebrew.ttf", "devanagari.ttf", "cjk.otf"}) {
        const std::string source = notoFont(name);
        std::error_code ec;
        if (!std::filesystem::exists(source)) return false;
        std::filesystem::create_symlink(source, dir.file(name), ec);
        if (ec) return false;
    }
    return true;
}

bool bakeOutlinedBitmapFont(const ResourceDir& dir, const std::string& name, const std::string& ttf,
                            int size) {
    if (!bakeBitmapFont(dir, name + "-plain", ttf, size)) return false;
    std::ifstream in(dir.file(name + "-plain.fnt"));
    const std::string fnt((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // If "common " is absent, the inner search gives npos and the outer search from there gives
    // npos too, so the one check below covers both cases.
    const std::size_t common = fnt.find('\n', fnt.find("common "));
    if (common == std::string::npos) return false;
    // The new record goes in right after the "common" line. The page line is copied unchanged and
    // still names the "-plain" picture, so no second picture is needed.
    dir.write(name + ".fnt", fnt.substr(0, common + 1) + "fallback size=" + std::to_string(size) +
                                 " outline=3 soft=1.2 color=30,20,60,200\n" + fnt.substr(common + 1));
    return true;
}

} // namespace fixtures
