// Shaped text in the browser build: the engine's labels lay Arabic, Hebrew with a number
// and Hindi out with the glyphs and positions HarfBuzz's own command gives for their runs
// (shaped_expected.h, written at build time by hb-shape on the desktop).
#include "engine/platform/Files.h"
#include "engine/scene/Label.h"
#include "engine/scene/LabelFont.h"
#include "shaped_expected.h"

#include <gtest/gtest.h>

using namespace engine;

TEST(WebShaping, LabelsMatchHarfBuzzsOwnGlyphsInBidiOrder) {
    Files::instance().setResourceRoot("/shaping");
    Files::instance().setSearchPaths({""});
    LabelFont::setFallbackFonts({"arabic.ttf", "hebrew.ttf", "devanagari.ttf"});
    for (const shaped::Case& c : shaped::kCases) {
        Label* label = Label::createWithTTF(c.text, "latin.ttf", float(shaped::kSize));
        ASSERT_NE(label, nullptr) << c.what;
        const auto placed = label->placedGlyphs();
        ASSERT_EQ(int(placed.size()), c.count) << c.what;
        for (int i = 0; i < c.count; ++i) {
            EXPECT_TRUE(placed[i].shaped) << c.what << " glyph " << i;
            EXPECT_EQ(placed[i].glyph, c.glyphs[i].glyph) << c.what << " glyph " << i;
            EXPECT_NEAR(placed[i].x - placed[0].x, c.glyphs[i].x - c.glyphs[0].x, 1.0f)
                << c.what << " glyph " << i;
        }
    }
    LabelFont::setFallbackFonts({});
    LabelFont::clearCache();
}
