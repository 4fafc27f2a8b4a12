// Sprites, nine-slice, labels, clipping and particles on the headless renderer.
#include "engine/app/Director.h"
#include "engine/base/Utf8.h"
#include "engine/render/QuadMesh.h"
#include "engine/render/Texture.h"
#include "engine/render/headless/HeadlessRenderer.h"
#include "engine/scene/ClippingNode.h"
#include "engine/scene/Label.h"
#include "engine/scene/ParticleSystem.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/SpriteFrame.h"
#include "tests/kit/Stage.h"
#include "tests/visuals/Fixtures.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace engine;
using Draw = HeadlessRenderer::Draw;

namespace {

// Gives each test its own stage, resource directory and three-frame sheet. A test builds nodes,
// adds them to the stage's scene and reads back what the renderer recorded.
class Nodes : public ::testing::Test {
protected:
    testkit::Stage stage;
    fixtures::ResourceDir dir;
    HeadlessRenderer& renderer() { return *stage.renderer(); }
    void SetUp() override {
        renderer().setRecording(true);
        // A 100 x 50 sheet: a trimmed frame and a frame stored turned.
        dir.writeSolidPng("sheet.png", 100, 50, Rgba(200, 100, 50, 255));
        // Rectangles are in sheet pixels, as stored: turned.png takes up 10 x 30 there and is
        // shown as 30 x 10. trim.png keeps 20 x 10 of a 30 x 16 picture, and its offset is the
        // distance between the two centres, y upwards.
        dir.write("sheet.plist", R"(<plist><dict><key>frames</key><dict>
          <key>trim.png</key><dict><key>rect</key><string>{{0,0},{20,10}}</string>
            <key>offset</key><string>{3,-1}</string><key>sourceSize</key><string>{30,16}</string></dict>
          <key>turned.png</key><dict><key>rect</key><string>{{40,0},{10,30}}</string><key>rotated</key><true/></dict>
          <key>panel.png</key><dict><key>rect</key><string>{{60,0},{30,30}}</string></dict>
        </dict><key>meta</key><dict><key>image</key><string>sheet.png</string></dict></dict></plist>)");
        // A fatal failure here keeps the test body from running, so the tests can look up these
        // frames by name.
        ASSERT_TRUE(SpriteFrameCache::instance().addSpriteFramesWithFile("sheet.plist"));
    }
    // Returns a copy, so a list taken from one frame can still be read after the next one is
    // drawn.
    std::vector<Draw> frame() {
        stage.stepFrames(1);
        return renderer().lastFrameDraws();
    }
};

// Compares with a small tolerance, since the rectangles come out of float transforms and
// divisions.
void expectRect(const Rect& a, const Rect& b, const char* what = "") {
    EXPECT_NEAR(a.origin.x, b.origin.x, 1e-3) << what;
    EXPECT_NEAR(a.origin.y, b.origin.y, 1e-3) << what;
    EXPECT_NEAR(a.size.width, b.size.width, 1e-3) << what;
    EXPECT_NEAR(a.size.height, b.size.height, 1e-3) << what;
}

} // namespace

TEST_F(Nodes, SpriteShowsATrimmedFrameWhereTheUntrimmedPictureWas) {
    Sprite* s = Sprite::createWithSpriteFrameName("trim.png");
    ASSERT_NE(s, nullptr);
    // The node has the size of the untrimmed picture, so layout does not depend on how much the
    // sheet cut away.
    EXPECT_EQ(s->getContentSize(), Size(30, 16));
    EXPECT_EQ(s->getSourceName(), "trim.png");
    s->setPosition(100, 100);
    stage.scene()->addChild(s);
    auto draws = frame();
    ASSERT_EQ(draws.size(), 1u);
    // Centre of the trimmed 20 x 10 sits 3 right and 1 down of the 30 x 16 centre.
    expectRect(draws[0].local, Rect(8, 2, 20, 10));
    // The anchor is the middle of the 30 x 16 node, so its lower-left corner is at (85, 92);
    // adding the local (8, 2) puts the trimmed quad at (93, 94).
    expectRect(draws[0].worldBounds, Rect(100 - 15 + 8, 100 - 8 + 2, 20, 10));
    // Texture coordinates are fractions of the 100 x 50 sheet: 20 / 100 and 10 / 50.
    expectRect(draws[0].uv, Rect(0, 0, 0.2f, 0.2f));
}

TEST_F(Nodes, TurnedFramesAreShownUpright) {
    Sprite* s = Sprite::createWithSpriteFrameName("turned.png");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->getContentSize(), Size(30, 10));
    stage.scene()->addChild(s);
    auto draws = frame();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_TRUE(draws[0].uvRotated);
    // The picture's top-left corner is stored at the top-right of the turned rectangle.
    float u, v;
    // The pair 0, 1 is the top-left corner of the upright node, y upwards. The stored rectangle
    // spans u from 0.4 to 0.5 and v from 0 to 0.6, v downwards, so its top-right is (0.5, 0).
    quadUv(draws[0].uv, true, 0, 1, u, v);
    EXPECT_NEAR(u, 0.5f, 1e-5);
    EXPECT_NEAR(v, 0.0f, 1e-5);
    quadUv(draws[0].uv, true, 1, 0, u, v); // bottom-right: stored bottom-left
    EXPECT_NEAR(u, 0.4f, 1e-5);
    EXPECT_NEAR(v, 0.6f, 1e-5);
}

TEST_F(Nodes, SpriteTextureRectSwapsThePictureInPlace) {
    Texture* t = Texture::createWithPixels(4, 2, std::vector<std::uint8_t>(4 * 2 * 4, 255));
    Sprite* s = Sprite::createWithSpriteFrameName("trim.png");
    s->setTexture(t);
    // The new rectangle also replaces the old frame's trimming: the size becomes 4 x 2 and the
    // quad drawn below starts at (0, 0), without the offset of trim.png.
    s->setTextureRect(Rect(0, 0, 4, 2));
    EXPECT_EQ(s->getContentSize(), Size(4, 2));
    s->setColor(Rgb{255, 0, 0});
    s->setOpacity(128);
    stage.scene()->addChild(s);
    auto draws = frame();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].texture, t);
    // Opacity ends up in the alpha alone; the red stays 255 and is not scaled by it.
    EXPECT_EQ(draws[0].color, Rgba(255, 0, 0, 128));
    expectRect(draws[0].local, Rect(0, 0, 4, 2));
    // An unknown frame name and a missing file both give null, so callers have to check before
    // using the sprite.
    EXPECT_EQ(Sprite::createWithSpriteFrameName("absent.png"), nullptr);
    EXPECT_EQ(Sprite::create("absent.png"), nullptr);
    dir.writeSolidPng("file.png", 7, 3, Rgba(1, 2, 3, 255));
    Sprite* f = Sprite::create("file.png");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->getContentSize(), Size(7, 3));
    EXPECT_EQ(f->getSourceName(), "file.png");
}

TEST_F(Nodes, PerspectiveQuadsAreDrawnAsAGrid) {
    Sprite* s = Sprite::createWithSpriteFrameName("panel.png");
    s->setPosition(320, 568);
    stage.scene()->addChild(s);
    // A flat quad needs just two triangles; the finer grid is used once the node is turned out of
    // the plane.
    EXPECT_EQ(frame()[0].triangles, 2u);
    s->setVerticalRotation(60);
    auto draws = frame();
    EXPECT_EQ(draws[0].triangles, std::size_t(2 * kPerspectiveGrid * kPerspectiveGrid));
    std::vector<Vertex> grid;
    // Builds the same quad on the CPU from the recorded draw. Each grid cell is two triangles of
    // three separate vertices, hence 6 per cell here against 2 triangles per cell above.
    appendQuadTriangles(grid, draws[0].local, draws[0].uv, false, draws[0].world, Rgba());
    EXPECT_EQ(grid.size(), std::size_t(6 * kPerspectiveGrid * kPerspectiveGrid));
    // Edge-on it is half as wide, and the near edge is taller than the far one.
    const Rect b = draws[0].worldBounds;
    // The cosine of 60 degrees is 0.5, so 30 becomes about 15; the tolerance leaves room for
    // perspective, which widens the near half and narrows the far one.
    EXPECT_NEAR(b.size.width, 15, 0.5);
}

TEST_F(Nodes, NineSliceKeepsCornersAndStretchesTheRest) {
    NineSliceSprite* n = NineSliceSprite::createWithSpriteFrameName("panel.png");
    ASSERT_NE(n, nullptr);
    // The insets are the stretchable middle as x, y, width and height in the 30 x 30 picture,
    // which leaves a border of 10 on each side.
    EXPECT_EQ(n->getCapInsets(), Rect(10, 10, 10, 10)) << "a third of each side by default";
    EXPECT_EQ(n->getContentSize(), Size(30, 30));
    struct Case {
        Size size;
        float corner; // drawn corner size
        std::size_t pieces;
    } cases[] = {
        {{300, 120}, 10, 9},
        {{30, 30}, 10, 9},
        {{16, 60}, 8, 6}, // narrower than two corners: they shrink, the middle column goes
    };
    // At 16 x 60 the two corners share the width, 8 each. The middle column would be 0 wide and is
    // left out, so 2 columns by 3 rows give 6 pieces. No frame is stepped here: slices() follows
    // the content size at once.
    for (const Case& c : cases) {
        n->setContentSize(c.size);
        auto slices = n->slices();
        ASSERT_EQ(slices.size(), c.pieces) << c.size.width;
        // Bottom-left piece: the picture's bottom-left corner.
        const auto& bl =
            *std::find_if(slices.begin(), slices.end(), [](auto& s) { return s.local.origin == Point(); });
        // Picture coordinates run downwards and start at the frame, not at the sheet, so the
        // bottom row begins at 20. The rectangle stays 10 x 10 even when the corner is drawn 8
        // wide: the corner is squeezed, not cropped.
        EXPECT_EQ(bl.picture, Rect(0, 20, 10, 10));
        EXPECT_FLOAT_EQ(bl.local.size.width, c.corner);
        float area = 0;
        for (auto& s : slices)
            area += s.local.size.width * s.local.size.height;
        // A gap or an overlap between the pieces would change the sum; for 300 x 120 it has to be
        // 36000.
        EXPECT_NEAR(area, c.size.width * c.size.height, 1e-2) << "pieces tile the node";
    }
    n->setContentSize({300, 120});
    stage.scene()->addChild(n);
    auto draws = frame();
    EXPECT_EQ(draws.size(), 9u);
    // The nine quads share one texture, so they go out together.
    EXPECT_EQ(renderer().lastFrameStats().batches, 1u);
    NineSliceSprite* custom = NineSliceSprite::createWithSpriteFrameName("panel.png", Rect(5, 6, 20, 18));
    EXPECT_EQ(custom->getCapInsets(), Rect(5, 6, 20, 18));
    NineSliceSprite* turned = NineSliceSprite::createWithSpriteFrameName("turned.png");
    ASSERT_NE(turned, nullptr);
    // The slices are measured on the upright picture, so a frame stored turned has its width and
    // height swapped back.
    EXPECT_EQ(turned->getContentSize(), Size(30, 10));
}

// --- labels ----------------------------------------------------------------------------------

namespace {
// Advance 10 for every letter, 5 for a space; glyphs 8 x 14; line height 20.
std::string monoFont() {
    // Letters sit 9 apart on the page, so Z starts at 225 and ends at 233, inside the 256 wide
    // picture. The space has no picture but still moves the pen. Code 63 is the question mark,
    // shown for characters the font lacks; lower-case letters are among those.
    std::string f =
        "info face=\"m\" size=16\ncommon lineHeight=20 base=16 pages=1\npage id=0 file=\"m.png\"\n";
    for (char c = 'A'; c <= 'Z'; ++c)
        f += "char id=" + std::to_string(int(c)) + " x=" + std::to_string((c - 'A') * 9) +
             " y=0 width=8 height=14 xoffset=1 yoffset=2 xadvance=10 page=0\n";
    f += "char id=32 x=0 y=0 width=0 height=0 xoffset=0 yoffset=0 xadvance=5 page=0\n";
    f += "char id=63 x=0 y=20 width=8 height=14 xoffset=1 yoffset=2 xadvance=10 page=0\n";
    return f;
}
} // namespace

TEST_F(Nodes, LabelSizeFollowsTheGlyphsAtOnce) {
    dir.writeSolidPng("m.png", 256, 64, Rgba(255, 255, 255, 255));
    dir.write("m.fnt", monoFont());
    Label* l = Label::createWithBMFont("m.fnt", "ABC");
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->getContentSize(), Size(30, 20));
    EXPECT_EQ(l->getAnchorPoint(), Point(0.5f, 0.5f));
    l->setString("ABCDE");
    EXPECT_EQ(l->getContentSize(), Size(50, 20)) << "no frame needed";
    l->setString("AB\nABCD");
    // The width is that of the longest line, 4 x 10, and the height is two lines of 20.
    EXPECT_EQ(l->getContentSize(), Size(40, 40));
    EXPECT_EQ(l->getLineCount(), 2);
    l->setString("");
    // An empty string has no height either, not even that of one line.
    EXPECT_EQ(l->getContentSize(), Size(0, 0));
    l->setString("A\xC3\xA9Z"); // é is not in the font: drawn as "?"
    EXPECT_EQ(l->getContentSize().width, 30);
}

TEST_F(Nodes, LabelWrapsAtWordBoundaries) {
    dir.writeSolidPng("m.png", 256, 64, Rgba(255, 255, 255, 255));
    dir.write("m.fnt", monoFont());
    // Words of 30, 20 and 40 units; a space is 5: 100 in all.
    Label* l = Label::createWithBMFont("m.fnt", "ABC DE FGHI");
    struct Case {
        float width;
        int lines;
    } cases[] = {{0, 1}, {200, 1}, {100, 1}, {99, 2}, {55, 2}, {54, 3}, {40, 3}, {25, 5}};
    // At 55 "ABC DE" just fits (30 + 5 + 20) and "FGHI" follows. At 54 "DE" moves down, and as "DE
    // FGHI" needs 65, each word has its own line. At 25 words are broken too: AB, C, DE, FG, HI.
    // Width 0 means no wrapping.
    for (const Case& c : cases) {
        l->setWidth(c.width);
        EXPECT_EQ(l->getLineCount(), c.lines) << "width " << c.width;
        EXPECT_EQ(l->getContentSize().height, 20.0f * c.lines) << "width " << c.width;
        if (c.width > 0) {
            // With a width set, the label reports that width and not the longest line's, so a box
            // keeps its size whatever the text.
            EXPECT_EQ(l->getContentSize().width, c.width);
        }
    }
    l->setWidth(0);
    EXPECT_EQ(l->getContentSize().width, 100);
    l->setDimensions(60, 100);
    EXPECT_EQ(l->getContentSize(), Size(60, 100));
    // Height 0 lets the label follow its lines again: at width 60 there are two, so 40, and 60
    // once the line height is 30.
    l->setHeight(0);
    EXPECT_EQ(l->getContentSize(), Size(60, 40));
    l->setLineHeight(30);
    EXPECT_EQ(l->getContentSize(), Size(60, 60));
    EXPECT_EQ(l->getLineHeight(), 30);
}

TEST_F(Nodes, LabelAlignsLinesAndDrawsItsShadowUnderneath) {
    dir.writeSolidPng("m.png", 256, 64, Rgba(255, 255, 255, 255));
    dir.write("m.fnt", monoFont());
    Label* l = Label::createWithBMFont("m.fnt", "AB ABCD", TextHAlignment::Right, 45);
    ASSERT_EQ(l->getLineCount(), 2);
    l->setAnchorPoint(Point());
    stage.scene()->addChild(l);
    auto draws = frame();
    // Spaces make no quad: 2 letters on the first line and 4 on the second. They are drawn in
    // reading order, so index 2 is the first letter of the second line.
    ASSERT_EQ(draws.size(), 6u);
    // Right-aligned in 45: "AB" starts at 25, "ABCD" at 5; glyphs have xoffset 1.
    EXPECT_FLOAT_EQ(draws[0].local.origin.x, 26);
    EXPECT_FLOAT_EQ(draws[2].local.origin.x, 6);
    // First line's glyph top is 2 below the top edge (yoffset).
    EXPECT_FLOAT_EQ(draws[0].local.maxY(), 38);
    l->setAlignment(TextHAlignment::Center, TextVAlignment::Center);
    l->setDimensions(45, 80);
    draws = frame();
    EXPECT_FLOAT_EQ(draws[0].local.origin.x, 13.5f); // (45 - 20) / 2 + 1
    // The two lines take 40 of the 80, so half of the remaining 40 lies above them; the glyph's
    // yoffset takes off 2 more, which gives 58.
    EXPECT_FLOAT_EQ(draws[0].local.maxY(), 80 - 20 - 2);

    l->enableShadow(Rgba(0, 0, 0, 255), Size(2, -2), 0);
    l->setOpacity(128);
    draws = frame();
    // The six shadow quads come before the six of the text, so index i and index i + 6 are the
    // same letter.
    ASSERT_EQ(draws.size(), 12u);
    EXPECT_EQ(draws[0].color, Rgba(0, 0, 0, 128)) << "shadow first, faded with the label";
    EXPECT_FLOAT_EQ(draws[0].local.origin.x, draws[6].local.origin.x + 2);
    EXPECT_FLOAT_EQ(draws[0].local.origin.y, draws[6].local.origin.y - 2);
    EXPECT_EQ(draws[6].color, Rgba(255, 255, 255, 128));
    EXPECT_EQ(renderer().lastFrameStats().batches, 1u) << "shadow and text share the page";
    EXPECT_EQ(l->getContentSize(), Size(45, 80)) << "the shadow does not change the size";
}

TEST_F(Nodes, TrueTypeLabelMeasuresRealGlyphs) {
    const std::string ttf = fixtures::systemFont();
    // Real fonts differ between machines, so the checks below use wide bounds and compare labels
    // with each other, not with fixed widths.
    if (ttf.empty()) GTEST_SKIP() << "no system TrueType font";
    Label* a = Label::createWithTTF("Hello", ttf, 30);
    Label* b = Label::createWithTTF("Hello world", ttf, 30);
    Label* big = Label::createWithTTF("Hello", ttf, 60);
    ASSERT_TRUE(a && b && big);
    EXPECT_FALSE(a->isBitmapFont());
    EXPECT_GT(a->getContentSize().width, 40);
    EXPECT_GT(b->getContentSize().width, a->getContentSize().width + 40);
    EXPECT_NEAR(big->getContentSize().width, 2 * a->getContentSize().width, a->getContentSize().width * 0.15);
    EXPECT_NEAR(a->getContentSize().height, a->getLineHeight(), 1e-3);
    // One unit less than the whole text needs forces a break at its only space.
    b->setWidth(b->getContentSize().width - 1);
    EXPECT_EQ(b->getLineCount(), 2);
    stage.scene()->addChild(b);
    auto draws = frame();
    EXPECT_EQ(draws.size(), 10u) << "one quad per visible glyph";
    EXPECT_EQ(Label::createWithTTF("x", "absent.ttf", 30), nullptr);
    // A file that exists but is no font has to fail the same way as a missing one, with null.
    dir.write("fake.ttf", "not a font");
    EXPECT_EQ(Label::createWithTTF("x", "fake.ttf", 30), nullptr);
}

TEST_F(Nodes, AOneLineLabelEndsInAnEllipsisCutBetweenCharacters) {
    dir.writeSolidPng("m.png", 256, 64, Rgba(255, 255, 255, 255));
    std::string font = monoFont();
    font += "char id=8230 x=0 y=40 width=8 height=4 xoffset=1 yoffset=12 xadvance=10 page=0\n";
    font +=
        "char id=769 x=0 y=40 width=4 height=4 xoffset=-6 yoffset=0 xadvance=3 page=0\n"; // combining acute
    dir.write("e.fnt", font);
    Label* l = Label::createWithBMFont("e.fnt", "AB\nCD");
    ASSERT_NE(l, nullptr);
    l->setOneLine(100);
    EXPECT_EQ(l->getLineCount(), 1) << "a line break shows as a space";
    // The line break is replaced only in what is shown; getString() still returns the text as it
    // was set.
    EXPECT_EQ(l->getShownString(), "AB CD");
    EXPECT_EQ(l->getString(), "AB\nCD");
    // The accented texts below are split into two literals because D, E and F are hex digits and
    // would otherwise be read as part of the \x81 escape.
    const std::string e = "\xE2\x80\xA6", acute = "\xCC\x81";
    struct Case {
        const char* text;
        float width;
        std::string shown;
    } cases[] = {
        {"ABCDE", 50, "ABCDE"},      // fits exactly
        {"ABCDEF", 50, "ABCD" + e},  // 40 + 10
        {"ABCDEF", 49, "ABC" + e},   //
        {"ABC DEFG", 50, "ABC" + e}, // the space it would end in goes too
        {"ABCDEF", 12, e},           // nothing but the ellipsis
        {"ABC\xCC\x81"
         "DEF",
         43, "ABC" + acute + e}, // 33 + 10
        {"ABC\xCC\x81"
         "DEF",
         42, "AB" + e}, // the letter goes with its mark
    };
    // The ellipsis takes 10 of the width. In 49, "ABCD" would need 50, so one more letter goes. In
    // 42, dropping just the accent would leave 30 + 10, which fits, but a letter and its mark are
    // cut as one, so "AB" remains.
    for (const Case& c : cases) {
        l->setString(c.text);
        l->setOneLine(c.width);
        EXPECT_EQ(l->getShownString(), c.shown) << c.text << " in " << c.width;
        EXPECT_LE(l->getContentSize().width, c.width) << c.text;
        EXPECT_EQ(l->getLineCount(), 1);
    }
    // Drawn as shown: four letters and the ellipsis.
    l->setString("ABCDEF");
    l->setOneLine(50);
    stage.scene()->addChild(l);
    EXPECT_EQ(frame().size(), 5u);
    // Width 0 lifts the limit, and the whole text returns without being set again.
    l->setOneLine(0);
    EXPECT_EQ(l->getShownString(), "ABCDEF");
    EXPECT_EQ(frame().size(), 6u);
}

TEST_F(Nodes, AOneLineTrueTypeLabelFitsRealGlyphsAndStaysValidUtf8) {
    const std::string ttf = fixtures::systemFont();
    if (ttf.empty()) GTEST_SKIP() << "no system TrueType font";
    // Two-byte, three-byte and four-byte characters throughout.
    const std::string name = "Ma\xC3\xAD"
                             "a Jos\xC3\xA9 \xE2\x82\xAC\xE2\x82\xAC \xF0\x9F\x98\x80 Gonz\xC3\xA1"
                             "lez";
    Label* l = Label::createWithTTF(name, ttf, 30);
    ASSERT_NE(l, nullptr);
    // Measured before any limit is set, so the widths tried below are fractions of the uncut text.
    const float whole = l->getContentSize().width;
    for (float width : {whole + 1, whole * 0.75f, whole * 0.5f, whole * 0.25f}) {
        l->setOneLine(width);
        const std::string shown = l->getShownString();
        EXPECT_LE(l->getContentSize().width, width + 1e-3f) << width;
        // Whole characters only: decoding and encoding again gives the same bytes.
        std::string again;
        // A character cut in half would decode to something else and come back as different bytes.
        for (char32_t c : utf8::decode(shown))
            again += utf8::encode(c);
        EXPECT_EQ(again, shown);
        // U+FFFD starts with the byte EF in UTF-8, and neither the name's characters nor the
        // ellipsis do, so finding that byte would mean a broken character.
        EXPECT_EQ(shown.find('\xEF'), std::string::npos) << "no replacement character";
        if (width < whole) {
            EXPECT_EQ(utf8::decode(shown).back(), Label::kEllipsis) << width;
        } else {
            EXPECT_EQ(shown, name);
        }
    }
}

// --- clipping --------------------------------------------------------------------------------

TEST_F(Nodes, ClippingNodeDrawsTheStencilAsAMaskAndTheChildrenInside) {
    Sprite* mask = Sprite::createWithSpriteFrameName("panel.png");
    ClippingNode* clip = ClippingNode::create(mask);
    clip->setAlphaThreshold(0.05f);
    Sprite* picture = Sprite::createWithSpriteFrameName("trim.png");
    clip->addChild(picture);
    stage.scene()->addChild(clip);
    // The stencil is handed to create() and not added as a child, yet it has to start and stop
    // running together with the clipping node.
    EXPECT_TRUE(mask->isRunning()) << "the stencil enters with its node";
    auto draws = frame();
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].target, HeadlessRenderer::Target::Stencil);
    EXPECT_EQ(draws[0].texture, mask->getTexture());
    EXPECT_EQ(draws[1].target, HeadlessRenderer::Target::ClipContent);
    EXPECT_EQ(renderer().nestingErrors(), 0);

    // Nested clips and a clip with no stencil.
    ClippingNode* inner = ClippingNode::create(Sprite::createWithSpriteFrameName("panel.png"));
    inner->addChild(Sprite::createWithSpriteFrameName("panel.png"));
    clip->addChild(inner);
    ClippingNode* empty = ClippingNode::create();
    empty->addChild(Sprite::createWithSpriteFrameName("panel.png"));
    stage.scene()->addChild(empty);
    draws = frame();
    // Two draws from before, then the inner clip's stencil and its child; the last of them is
    // draws[3].
    EXPECT_EQ(draws.size(), 4u) << "the stencil-less clip shows nothing";
    EXPECT_EQ(draws[3].depth, 4);
    EXPECT_EQ(renderer().nestingErrors(), 0);
    empty->setInverted(true);
    EXPECT_EQ(frame().size(), 5u) << "inverted without a stencil shows everything";

    // Removing the clip may free it along with its stencil; this reference keeps the mask alive so
    // that it can still be asked whether it runs.
    RefPtr<Sprite> keep = retainRef(mask);
    clip->removeFromParent();
    EXPECT_FALSE(mask->isRunning());
}

// --- particles -------------------------------------------------------------------------------

namespace {
// At 100 a second for 0.2 seconds about 20 particles are born, well under the limit of 50. Each
// lives 0.4 to 0.6 seconds, so the last is gone about 0.8 seconds after the start.
const char* kBurst = R"(<plist><dict>
  <key>duration</key><real>0.2</real><key>maxParticles</key><integer>50</integer>
  <key>particleLifespan</key><real>0.5</real><key>particleLifespanVariance</key><real>0.1</real>
  <key>emissionRate</key><real>100</real><key>speed</key><real>200</real><key>angleVariance</key><real>180</real>
  <key>gravityy</key><real>-100</real>
  <key>startParticleSize</key><real>10</real><key>finishParticleSize</key><real>2</real>
  <key>startColorRed</key><real>1</real><key>startColorGreen</key><real>0.5</real><key>startColorAlpha</key><real>0.5</real>
  <key>finishColorAlpha</key><real>0</real><key>blendAdditive</key><true/>
</dict></plist>)";
}

TEST_F(Nodes, AFiniteParticleSystemEndsAndCanRemoveItself) {
    dir.write("burst.plist", kBurst);
    ParticleSystem* kept = ParticleSystem::create("burst.plist");
    ParticleSystem* leaving = ParticleSystem::create("burst.plist");
    ASSERT_TRUE(kept && leaving);
    EXPECT_FLOAT_EQ(kept->getDuration(), 0.2f);
    leaving->setAutoRemoveOnFinish(true);
    // The last argument is the tag, by which stage.find() looks the systems up further down.
    stage.scene()->addChild(kept, 0, 1);
    stage.scene()->addChild(leaving, 0, 2);
    stage.advance(0.1);
    EXPECT_GT(kept->getParticleCount(), 5);
    EXPECT_TRUE(kept->isActive());
    auto draws = frame();
    ASSERT_FALSE(draws.empty());
    EXPECT_EQ(draws[0].blend, BlendMode::Additive);
    EXPECT_LE(draws[0].color.a, 128) << "alpha 0.5 at birth, fading";
    EXPECT_GT(draws[0].color.a, 0);
    kept->setOpacityModifyRGB(true);
    draws = frame();
    // Red starts at 1, so once it is multiplied by alpha it cannot exceed alpha.
    EXPECT_LE(draws[0].color.r, draws[0].color.a) << "colour scaled by alpha";
    stage.advance(0.2);
    // More than 0.3 seconds have passed, so the emission of 0.2 is over. Being inactive says
    // nothing about particles already born, which may live on for a while.
    EXPECT_FALSE(kept->isActive());
    EXPECT_LE(kept->getParticleCount(), 50);
    // This brings the total past 0.9 seconds, beyond the longest possible life of any particle in
    // the burst.
    stage.advance(0.6);
    EXPECT_EQ(kept->getParticleCount(), 0);
    EXPECT_NE(stage.find({1}), nullptr) << "without auto-remove it stays";
    // Looked up by tag because the pointer may dangle once the system has removed itself.
    EXPECT_EQ(stage.find({2}), nullptr) << "with auto-remove it is gone";
    // A finished system can be started again, and new particles appear without it being added to
    // the scene anew.
    kept->resetSystem();
    stage.advance(0.1);
    EXPECT_GT(kept->getParticleCount(), 0);
    kept->stopSystem();
    EXPECT_FALSE(kept->isActive());
}

TEST_F(Nodes, ParticlesWaitWhileTheDirectorIsPaused) {
    dir.write("burst.plist", kBurst);
    ParticleSystem* p = ParticleSystem::create("burst.plist");
    stage.scene()->addChild(p);
    stage.advance(0.05);
    const int before = p->getParticleCount();
    engine::Director::instance()->pause();
    // One second is longer than the whole burst lasts, so if time still reached the particles the
    // count would have changed.
    stage.advance(1);
    EXPECT_EQ(p->getParticleCount(), before);
    // The Director is a shared instance, so the pause is undone before the test ends.
    engine::Director::instance()->resume();
}
