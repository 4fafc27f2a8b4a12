#pragma once
// Small asset fixtures for the visuals tests, written into a temporary resource root:
// PNG pictures, sheets, fonts and particle files, so no test needs the generated assets.
#include "engine/base/Color.h"
#include "tests/kit/TestApp.h"

#include <functional>
#include <string>

namespace fixtures {

// A fresh directory that becomes the engine's resource root (search path "") for the
// fixture's life; caches of textures, frames and fonts are emptied on both ends.
class ResourceDir {
public:
    ResourceDir();
    ~ResourceDir();
    ResourceDir(const ResourceDir&) = delete;
    ResourceDir& operator=(const ResourceDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    void write(const std::string& name, const std::string& content) const;
    // RGBA picture; `pixel(x, y)` with (0, 0) at the top-left.
    void writePng(const std::string& name, int w, int h,
                  const std::function<engine::Rgba(int, int)>& pixel) const;
    void writeSolidPng(const std::string& name, int w, int h, engine::Rgba color) const;

private:
    std::string path_;
};

// A TrueType font of the system (DejaVu Sans), or "" when none is installed.
std::string systemFont();

// A bitmap font made from `ttf` at `size`: "<name>.fnt" and "<name>.png" in `dir`,
// covering printable ASCII. False when the font cannot be rendered.
bool bakeBitmapFont(const ResourceDir& dir, const std::string& name, const std::string& ttf, int size);
// The same with a "fallback" record: stand-in fonts' letters drawn at `size` in the game
// font's outlined look ("<name>.fnt"; the page is "<name>-plain.png").
bool bakeOutlinedBitmapFont(const ResourceDir& dir, const std::string& name, const std::string& ttf,
                            int size);

// Debian's Noto fonts linked into `dir`: "latin.ttf" (Noto Sans Bold: Latin, Greek,
// Cyrillic), "arabic.ttf", "hebrew.ttf", "devanagari.ttf" and "cjk.otf" (Noto Sans CJK);
// false when one is not installed. `notoFont` names the file behind one of them.
bool linkNotoFonts(const ResourceDir& dir);
std::string notoFont(const std::string& name);

} // namespace fixtures
