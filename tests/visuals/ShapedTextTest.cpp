// Text of other scripts: the order of right-to-left and mixed lines and the shaping of
// Arabic and Devanagari, checked against HarfBuzz's own output for the same runs; the
// stand-in fonts, the alignment of a right-to-left language, and breaks without spaces.
#include "engine/base/Utf8.h"
#include "engine/render/headless/HeadlessRenderer.h"
#include "engine/scene/Label.h"
#include "engine/scene/LabelFont.h"
#include "engine/scene/Scene.h"
#include "tests/kit/Stage.h"
#include "tests/visuals/Fixtures.h"

#include <gtest/gtest.h>
#include <hb.h>

#include <cmath>
#include <fstream>
#include <iterator>

using namespace engine;

namespace {

constexpr int kSize = 32;

// One run as HarfBuzz shapes it on its own.
struct Expected {
    std::uint32_t glyph;
    float x; // pen position from the line's start, pixels
};

std::vector<Expected> shapeRun(const std::string& fontPath, const std::string& text, bool rtl, float& pen,
                               const char* language = "") {
    std::ifstream in(fontPath, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    hb_blob_t* blob =
        hb_blob_create(bytes.data(), unsigned(bytes.size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    hb_face_t* face = hb_face_create(blob, 0);
    hb_font_t* font = hb_font_create(face);
    hb_font_set_scale(font, kSize * 64, kSize * 64);
    hb_buffer_t* buf = hb_buffer_create();
    hb_buffer_add_utf8(buf, text.c_str(), int(text.size()), 0, int(text.size()));
    hb_buffer_set_direction(buf, rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    if (*language) hb_buffer_set_language(buf, hb_language_from_string(language, -1));
    hb_buffer_guess_segment_properties(buf);
    hb_shape(font, buf, nullptr, 0);
    unsigned n = 0;
    hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
    hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);
    std::vector<Expected> out;
    for (unsigned i = 0; i < n; ++i) {
        out.push_back(Expected{info[i].codepoint, pen + float(pos[i].x_offset) / 64});
        pen += float(pos[i].x_advance) / 64;
    }
    hb_buffer_destroy(buf);
    hb_font_destroy(font);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
    return out;
}

class ShapedText : public ::testing::Test {
protected:
    testkit::Stage stage;
    fixtures::ResourceDir dir;
    void SetUp() override {
        if (!fixtures::linkNotoFonts(dir)) GTEST_SKIP() << "Debian's Noto fonts are missing (scripts/setup)";
        LabelFont::setFallbackFonts({"arabic.ttf", "hebrew.ttf", "devanagari.ttf", "cjk.otf"});
        Label::setDefaultLanguage("");
    }
    void TearDown() override {
        LabelFont::setFallbackFonts({});
        Label::setDefaultLanguage("");
    }
    static std::string path(const char* name) { return fixtures::notoFont(name); }
};

} // namespace

// Each string's glyphs in visual order must be HarfBuzz's glyphs of its runs, placed one
// after the other from the left: the runs listed left to right as a reader sees them.
TEST_F(ShapedText, GlyphsAndPositionsAreHarfBuzzsInBidiOrder) {
    struct Run {
        const char* font;
        const char* text;
        bool rtl;
    };
    const struct {
        const char* what;
        const char* text;
        std::vector<Run> visual;
    } cases[] = {
        // Joined letters, right to left: the first letter ends up at the right.
        {"Arabic", "مرحبا بكم", {{"arabic.ttf", "مرحبا بكم", true}}},
        // A number inside Hebrew keeps its own order, between the words around it.
        {"Hebrew with a number",
         "יש לי 12 חתולים",
         {{"hebrew.ttf", " חתולים", true}, {"latin.ttf", "12", false}, {"hebrew.ttf", "יש לי ", true}}},
        // The conjunct (sa + virama + ta) and the vowel sign drawn before its consonant.
        {"Hindi with a conjunct", "नमस्ते", {{"devanagari.ttf", "नमस्ते", false}}},
        // A Latin name in an Arabic sentence stays left to right.
        {"Arabic with a Latin name",
         "أهلا Sam",
         {{"latin.ttf", "Sam", false}, {"arabic.ttf", "أهلا ", true}}},
    };
    for (const auto& c : cases) {
        Label* label = Label::createWithTTF(c.text, "latin.ttf", kSize);
        ASSERT_NE(label, nullptr) << c.what;
        const std::vector<Label::PlacedGlyph> placed = label->placedGlyphs();
        float pen = 0;
        std::vector<Expected> expected;
        for (const Run& run : c.visual) {
            auto glyphs = shapeRun(path(run.font), run.text, run.rtl, pen);
            expected.insert(expected.end(), glyphs.begin(), glyphs.end());
        }
        ASSERT_EQ(placed.size(), expected.size()) << c.what;
        for (std::size_t i = 0; i < placed.size(); ++i) {
            EXPECT_TRUE(placed[i].shaped) << c.what << " glyph " << i;
            EXPECT_EQ(placed[i].glyph, expected[i].glyph) << c.what << " glyph " << i;
            EXPECT_NEAR(placed[i].x - placed[0].x, expected[i].x - expected[0].x, 1.0f)
                << c.what << " glyph " << i;
            EXPECT_FLOAT_EQ(placed[i].baseline, placed[0].baseline) << c.what << " glyph " << i;
        }
    }
}

// Shaping really happened: joined Arabic forms are not the letters' own glyphs, and the
// Devanagari cluster has fewer glyphs than characters with the vowel sign moved first.
TEST_F(ShapedText, ArabicJoinsAndDevanagariReorders) {
    Label* arabic = Label::createWithTTF("بيت", "latin.ttf", kSize);
    ASSERT_NE(arabic, nullptr);
    float pen = 0;
    auto isolated = shapeRun(path("arabic.ttf"), "ب", true, pen);
    ASSERT_EQ(isolated.size(), 1u);
    const auto placed = arabic->placedGlyphs();
    ASSERT_EQ(placed.size(), 3u);
    // The rightmost glyph is the initial form of beh, not the isolated one.
    EXPECT_NE(placed.back().glyph, isolated[0].glyph);
    EXPECT_GT(placed.back().x, placed.front().x);

    Label* hindi = Label::createWithTTF("कि", "latin.ttf", kSize);
    ASSERT_NE(hindi, nullptr);
    pen = 0;
    auto ka = shapeRun(path("devanagari.ttf"), "क", false, pen);
    const auto ki = hindi->placedGlyphs();
    ASSERT_EQ(ki.size(), 2u);
    EXPECT_NE(ki[0].glyph, ka[0].glyph); // the i sign comes first
    EXPECT_EQ(ki[1].glyph, ka[0].glyph);
}

// Chinese and Japanese take their own letter forms of one shared character from the
// language in force.
TEST_F(ShapedText, TheLanguagePicksCjkLetterForms) {
    float pen = 0;
    const auto zh = shapeRun(path("cjk.otf"), "今", false, pen, "zh");
    pen = 0;
    const auto ja = shapeRun(path("cjk.otf"), "今", false, pen, "ja");
    ASSERT_NE(zh[0].glyph, ja[0].glyph);
    for (const auto& [language, glyph] : {std::pair{"zh", zh[0].glyph}, std::pair{"ja", ja[0].glyph}}) {
        Label::setDefaultLanguage(language);
        Label* label = Label::createWithTTF("今", "latin.ttf", kSize);
        ASSERT_NE(label, nullptr);
        ASSERT_EQ(label->placedGlyphs().size(), 1u);
        EXPECT_EQ(label->placedGlyphs()[0].glyph, glyph) << language;
        EXPECT_TRUE(label->placedGlyphs()[0].fallback);
    }
}

// In a right-to-left language, text aligned to the start sits at the right edge; a
// wrapped Arabic paragraph reads from the right, first words on the first line.
TEST_F(ShapedText, RightToLeftLanguageAlignsToTheRightAndWrapsInOrder) {
    Label::setDefaultLanguage("ar");
    EXPECT_EQ(Label::defaultDirection(), TextDirection::RightToLeft);
    Label* label = Label::createWithTTF("بيت بيت بيت بيت بيت بيت", "latin.ttf", kSize, Size(200, 0),
                                        TextHAlignment::Left);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->getDirection(), TextDirection::RightToLeft);
    ASSERT_GE(label->getLineCount(), 2);
    const auto placed = label->placedGlyphs();
    float right = 0, first = placed.front().baseline;
    for (const auto& g : placed)
        if (g.baseline == first) right = std::max(right, g.x);
    // The first line's rightmost glyph is near the right edge (its advance away).
    EXPECT_GT(right, 200 - 40);
    EXPECT_LE(right, 200);
    // Latin text in the same language is also aligned to the right; Centre stays centred.
    Label* latin = Label::createWithTTF("Hi", "latin.ttf", kSize, Size(200, 0), TextHAlignment::Left);
    ASSERT_NE(latin, nullptr);
    EXPECT_GT(latin->placedGlyphs().front().x, 100);
    Label::setDefaultLanguage("en");
    EXPECT_EQ(Label::defaultDirection(), TextDirection::Auto);
    Label* english = Label::createWithTTF("Hi", "latin.ttf", kSize, Size(200, 0), TextHAlignment::Left);
    EXPECT_FLOAT_EQ(english->placedGlyphs().front().x, 0);
}

// Japanese has no spaces: a long line breaks between characters, never before "。".
TEST_F(ShapedText, TextWithoutSpacesBreaksBetweenCharactersButNotBeforeAFullStop) {
    const std::string text = "いっしょにあそぼう。";
    Label* one = Label::createWithTTF(text, "latin.ttf", kSize);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->getLineCount(), 1);
    // Room for nine characters: the full stop must not start the second line.
    Label* wrapped = Label::createWithTTF(text, "latin.ttf", kSize, Size(kSize * 9 + 4, 0));
    ASSERT_NE(wrapped, nullptr);
    ASSERT_EQ(wrapped->getLineCount(), 2);
    const auto placed = wrapped->placedGlyphs();
    const float secondLine = placed.back().baseline;
    int onSecond = 0;
    for (const auto& g : placed)
        onSecond += g.baseline == secondLine;
    EXPECT_EQ(onSecond, 2); // "う。"
}

// Latin text keeps the font's own glyphs, placed one by one as before; a character no
// font has shows the font's question mark.
TEST_F(ShapedText, LatinStaysOnItsOwnPathAndUnknownCharactersShowAQuestionMark) {
    Label* latin = Label::createWithTTF("Play", "latin.ttf", kSize);
    ASSERT_NE(latin, nullptr);
    for (const auto& g : latin->placedGlyphs()) {
        EXPECT_FALSE(g.shaped);
        EXPECT_FALSE(g.fallback);
    }
    EXPECT_EQ(utf8::encode(char32_t(latin->placedGlyphs()[0].glyph)), "P");
    Label* unknown = Label::createWithTTF("a\U0001F9A4b", "latin.ttf", kSize); // a dodo: no font has it
    ASSERT_NE(unknown, nullptr);
    ASSERT_EQ(unknown->placedGlyphs().size(), 3u);
    EXPECT_EQ(unknown->placedGlyphs()[1].glyph, std::uint32_t(U'?'));
}

// A bitmap font's stand-ins are drawn in its look (the "fallback" record: size, outline)
// on its baseline; without the record its labels show question marks.
TEST_F(ShapedText, BitmapFontsTakeStandInsInTheirOwnStyle) {
    ASSERT_TRUE(fixtures::bakeOutlinedBitmapFont(dir, "styled", path("latin.ttf"), 40));
    Label* plain = Label::createWithBMFont("styled-plain.fnt", "A שלום");
    ASSERT_NE(plain, nullptr);
    int questionMarks = 0;
    for (const auto& g : plain->placedGlyphs())
        questionMarks += g.glyph == U'?';
    EXPECT_EQ(questionMarks, 4);

    Label* styled = Label::createWithBMFont("styled.fnt", "A שלום");
    ASSERT_NE(styled, nullptr);
    const auto placed = styled->placedGlyphs();
    ASSERT_EQ(placed.size(), 6u); // the Latin letter and the space from the bitmap font
    int standIns = 0;
    for (const auto& g : placed) {
        standIns += g.fallback;
        EXPECT_NEAR(g.baseline, placed[0].baseline, 0.01f);
    }
    EXPECT_EQ(standIns, 4);
    EXPECT_FALSE(placed[0].fallback); // "A" first: the paragraph runs left to right
    // The outline makes the stand-in's pictures reach further than plain glyphs of the
    // same size do.
    Label* outlined = Label::createWithBMFont("styled.fnt", "שלום");
    Label* ttf = Label::createWithTTF("שלום", "hebrew.ttf", 40);
    ASSERT_NE(outlined, nullptr);
    ASSERT_NE(ttf, nullptr);
    EXPECT_GT(outlined->getContentSize().width, ttf->getContentSize().width + 2);
}

// A label keeps the stand-in fonts it draws from: changing the list and emptying the
// font cache leaves a label made before them drawable.
TEST_F(ShapedText, ALabelKeepsItsStandInFontsThroughACacheReset) {
    Label* label = Label::createWithTTF("שלום", "latin.ttf", kSize);
    ASSERT_NE(label, nullptr);
    stage.scene()->addChild(label);
    stage.renderer()->setRecording(true);
    LabelFont::setFallbackFonts({});
    LabelFont::clearCache();
    stage.stepFrames(1);
    EXPECT_EQ(stage.renderer()->lastFrameDraws().size(), 4u);
}
