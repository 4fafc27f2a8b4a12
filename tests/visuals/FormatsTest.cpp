// Every file format the visuals read: images, sprite sheets, bitmap fonts and particle
// descriptions, good files and broken ones.
#include "engine/render/PropertyList.h"
#include "engine/render/Texture.h"
#include "engine/scene/Label.h"
#include "engine/scene/LabelFont.h"
#include "engine/scene/ParticleSystem.h"
#include "engine/scene/SpriteFrame.h"
#include "tests/kit/Stage.h"
#include "tests/visuals/Fixtures.h"

#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

using namespace engine;

namespace {

// Used to build deeply nested documents; reserving first avoids regrowing the string over hundreds
// of thousands of appends.
std::string repeated(const std::string& piece, int times) {
    std::string out;
    out.reserve(piece.size() * std::size_t(times));
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

// Wraps raw frame entries in a complete sheet. `frames` goes inside the frames dictionary and
// `meta` inside the meta dictionary, so a test can spoil either place while the rest stays valid.
// The stated size is fixed at 64 x 32, so pictures named through `image` should be written at that
// size.
std::string sheet(const std::string& frames, const std::string& image = "sheet.png",
                  const std::string& meta = "") {
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>frames</key><dict>)" +
           frames + R"(</dict>
  <key>meta</key><dict><key>image</key><string>)" +
           image + "</string>" + meta + R"(<key>size</key><string>{64,32}</string></dict>
</dict></plist>)";
}

// a.png gives each of the four keys, while b.png leaves out offset and sourceSize to exercise the
// defaults. The rect of b.png is its area as stored in the sheet, 10 wide and 30 high, before it
// is turned upright.
const char* kTwoFrames = R"(
    <key>a.png</key><dict>
      <key>rect</key><string>{{0,0},{20,10}}</string>
      <key>rotated</key><false/>
      <key>offset</key><string>{1,-2}</string>
      <key>sourceSize</key><string>{24,16}</string>
    </dict>
    <key>b.png</key><dict>
      <key>rect</key><string>{{30,0},{10,30}}</string>
      <key>rotated</key><true/>
    </dict>)";

// Members are destroyed in reverse order, so `dir` empties the caches while `stage` still exists.
// Keep `stage` declared first.
class Formats : public ::testing::Test {
protected:
    testkit::Stage stage;
    fixtures::ResourceDir dir;
    // Writes the picture that `sheet` names by default, at the size its meta entry states, so each
    // test starts with a loadable image.
    void SetUp() override { dir.writeSolidPng("sheet.png", 64, 32, Rgba(10, 20, 30, 255)); }
};

} // namespace

TEST_F(Formats, ImagesAreRecognisedByTheirBytesNotTheirNames) {
    // A PNG named .jpg and a JPEG named .png both load; the name never decides.
    dir.writeSolidPng("real-png.jpg", 8, 4, Rgba(255, 0, 0, 255));
    // JPEG carries no alpha, hence the 24-bit surface. Its content does not matter, because only
    // the width is checked below; JPEG does not promise exact pixel values.
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 6, 3, 24, SDL_PIXELFORMAT_RGB24);
    ASSERT_EQ(IMG_SaveJPG(s, dir.file("real-jpeg.png").c_str(), 90), 0);
    SDL_FreeSurface(s);
    Texture* png = TextureCache::instance().addImage("real-png.jpg");
    Texture* jpeg = TextureCache::instance().addImage("real-jpeg.png");
    ASSERT_NE(png, nullptr);
    ASSERT_NE(jpeg, nullptr);
    EXPECT_EQ(png->getPixelsWide(), 8);
    EXPECT_EQ(png->getPixelsHigh(), 4);
    EXPECT_EQ(png->pixels()[0], 255); // red, RGBA order
    EXPECT_EQ(png->pixels()[3], 255);
    EXPECT_EQ(jpeg->getPixelsWide(), 6);
    EXPECT_EQ(TextureCache::instance().addImage("real-png.jpg"), png) << "cached by path";
}

// Covers a file that does not exist and three whose bytes cannot be decoded. Each must give null
// and exactly one log line naming the file, so a failure is reported once and can be traced.
TEST_F(Formats, MissingOrUndecodableImagesGiveNullAndOneLogLine) {
    dir.write("garbage.png", "this is not a picture");
    // The length 13 is given because the literal contains zero bytes, at which a plain conversion
    // to a string would stop. With the 20 zero bytes appended the file is 33 bytes long.
    dir.write("error.gif", std::string("GIF89a\x01\x00\x01\x00\x80\x00\x00", 13) + std::string(20, '\0'));
    dir.write("cut.png", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR");
    for (const char* name : {"absent.png", "garbage.png", "error.gif", "cut.png"}) {
        // A new capture for each name keeps the count of one line from including messages of the
        // name before.
        testkit::LogCapture log;
        EXPECT_EQ(TextureCache::instance().addImage(name), nullptr) << name;
        ASSERT_EQ(log.lines().size(), 1u) << name;
        EXPECT_NE(log.lines()[0].find(name), std::string::npos) << log.lines()[0];
    }
    // `decode` is also called directly with no bytes at all, which must be refused like bad data
    // and not read.
    EXPECT_EQ(TextureCache::decode({}, "empty"), nullptr);
}

// Checks that the values written in `kTwoFrames` arrive unchanged for a.png, and that b.png gets
// its size by default: a stored area of 10 x 30 that is turned gives an upright 30 x 10. Both
// frames must point to the same texture object, so one sheet means one picture.
TEST_F(Formats, SheetFramesCarryRectRotationOffsetAndSourceSize) {
    dir.write("s.plist", sheet(kTwoFrames));
    ASSERT_TRUE(SpriteFrameCache::instance().addSpriteFramesWithFile("s.plist"));
    SpriteFrame* a = SpriteFrameCache::instance().getSpriteFrameByName("a.png");
    SpriteFrame* b = SpriteFrameCache::instance().getSpriteFrameByName("b.png");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->getRect(), Rect(0, 0, 20, 10));
    EXPECT_FALSE(a->isRotated());
    EXPECT_EQ(a->getOffset(), Point(1, -2));
    EXPECT_EQ(a->getOriginalSize(), Size(24, 16));
    EXPECT_TRUE(b->isRotated());
    EXPECT_EQ(b->getOriginalSize(), Size(30, 10)) << "a turned frame's default size is its upright size";
    EXPECT_EQ(a->getTexture(), b->getTexture());
    EXPECT_EQ(a->getName(), "a.png");
    EXPECT_TRUE(SpriteFrameCache::instance().isSheetLoaded("s.plist"));
}

// Each case must leave the frame cache as if the load had never been tried: no frames added and
// the sheet not marked as loaded. The log must name both the file and the problem.
TEST_F(Formats, BrokenSheetsFailClearlyAndAddNoFrame) {
    // `text` is the whole file, and `logWords` is a fragment that must appear in the log, so a
    // case cannot pass by failing for some other reason.
    struct Case {
        const char* what;
        std::string text;
        const char* logWords;
    };
    const std::string good = sheet(kTwoFrames);
    // Apart from the named defect the sheets are kept valid where possible. For example, the frame
    // outside the image starts at x=60 and is 8 wide, so it ends at 68 in a picture 64 wide. The
    // bad integer sits in the meta dictionary, beside a good frame, and must still reject the
    // whole file.
    const Case cases[] = {
        {"truncated", good.substr(0, good.size() / 2), "XML"},
        {"no frames",
         R"(<plist><dict><key>meta</key><dict><key>image</key><string>sheet.png</string></dict></dict></plist>)",
         "frames"},
        {"no meta image", R"(<plist><dict><key>frames</key><dict/></dict></plist>)", "meta.image"},
        {"no rect", sheet("<key>x.png</key><dict><key>rotated</key><false/></dict>"), "rect"},
        {"bad rect number",
         sheet("<key>x.png</key><dict><key>rect</key><string>{{0,zero},{4,4}}</string></dict>"), "rect"},
        {"bad integer",
         sheet("<key>x.png</key><dict><key>rect</key><string>{{0,0},{4,4}}</string></dict>", "sheet.png",
               "<key>version</key><integer>1x</integer>"),
         "bad number"},
        {"frame outside image",
         sheet("<key>x.png</key><dict><key>rect</key><string>{{60,0},{8,8}}</string></dict>"), "outside"},
        {"missing image",
         sheet("<key>x.png</key><dict><key>rect</key><string>{{0,0},{4,4}}</string></dict>", "nope.png"),
         "image"},
        {"rotated not boolean",
         sheet("<key>x.png</key><dict><key>rect</key><string>{{0,0},{4,4}}</string><key>rotated</"
               "key><string>yes</string></dict>"),
         "rotated"},
        // Used to overflow the stack of the reader.
        {"nested 200000 deep",
         "<plist>" + repeated("<array>", 200000) + repeated("</array>", 200000) + "</plist>",
         "nested deeper"},
        {"huge offset",
         sheet("<key>x.png</key><dict><key>rect</key><string>{{0,0},{4,4}}</string><key>offset</key>"
               "<string>{1e30,0}</string></dict>"),
         "out of range"},
        {"huge source size",
         sheet("<key>x.png</key><dict><key>rect</key><string>{{0,0},{4,4}}</string><key>sourceSize</key>"
               "<string>{4,1e20}</string></dict>"),
         "out of range"},
    };
    for (const Case& c : cases) {
        // The cases share one file name, so a sheet wrongly remembered as loaded would also show
        // up in the cases after it.
        dir.write("broken.plist", c.text);
        testkit::LogCapture log;
        EXPECT_FALSE(SpriteFrameCache::instance().addSpriteFramesWithFile("broken.plist")) << c.what;
        EXPECT_EQ(SpriteFrameCache::instance().count(), 0u) << c.what;
        EXPECT_FALSE(SpriteFrameCache::instance().isSheetLoaded("broken.plist")) << c.what;
        EXPECT_TRUE(log.contains(c.logWords) && log.contains("broken.plist"))
            << c.what << ": " << (log.lines().empty() ? "" : log.lines().back());
    }
    // A sheet that is not there at all takes a different path from one that cannot be parsed, but
    // must also fail and be named in the log.
    testkit::LogCapture log;
    EXPECT_FALSE(SpriteFrameCache::instance().addSpriteFramesWithFile("absent.plist"));
    EXPECT_TRUE(log.contains("absent.plist"));
}

// Both sheets define a.png, and the later one takes the name over: its rect is 5 x 5 where the
// first had 20 x 10. Removal must therefore go by which sheet supplied the frame now in the cache,
// not by the names listed in the file.
TEST_F(Formats, RemovingASheetRemovesOnlyItsOwnFrames) {
    dir.write("one.plist", sheet(kTwoFrames));
    dir.write("two.plist", sheet(R"(<key>a.png</key><dict><key>rect</key><string>{{0,0},{5,5}}</string></dict>
                                    <key>c.png</key><dict><key>rect</key><string>{{8,0},{5,5}}</string></dict>)"));
    auto& cache = SpriteFrameCache::instance();
    ASSERT_TRUE(cache.addSpriteFramesWithFile("one.plist"));
    ASSERT_TRUE(cache.addSpriteFramesWithFile("two.plist"));
    EXPECT_EQ(cache.getSpriteFrameByName("a.png")->getRect().size, Size(5, 5))
        << "the later sheet's frame wins";
    // b.png still belongs to one.plist and goes; a.png now belongs to two.plist and must survive.
    cache.removeSpriteFramesFromFile("one.plist");
    EXPECT_EQ(cache.getSpriteFrameByName("b.png"), nullptr);
    ASSERT_NE(cache.getSpriteFrameByName("a.png"), nullptr) << "replaced by two.plist, so it stays";
    EXPECT_NE(cache.getSpriteFrameByName("c.png"), nullptr);
    cache.removeSpriteFramesFromFile("two.plist");
    // A count of zero shows that a.png was removed with its new owner and was not left behind by
    // the change of hands.
    EXPECT_EQ(cache.count(), 0u);
    // Loading again after removal brings the frames back.
    EXPECT_TRUE(cache.addSpriteFramesWithFile("one.plist"));
    EXPECT_NE(cache.getSpriteFrameByName("b.png"), nullptr);
}

// Follows a picture from being shown to being dropped. A texture must outlive its sheet while
// something holds it, and must be gone from the cache once nothing does and another sheet has been
// loaded.
TEST_F(Formats, ASheetsPictureIsFreedOnceNothingShowsIt) {
    dir.writeSolidPng("other.png", 64, 32, Rgba(1, 2, 3, 255));
    dir.write("one.plist", sheet(kTwoFrames));
    // Uses the same frame names with another picture, so the path checked at the end tells which
    // sheet a.png came from.
    dir.write("two.plist", sheet(kTwoFrames, "other.png"));
    auto& frames = SpriteFrameCache::instance();
    auto& textures = TextureCache::instance();
    ASSERT_TRUE(frames.addSpriteFramesWithFile("one.plist"));
    // Empties the autorelease pool so that references waiting there cannot keep a picture alive
    // and blur the counts below.
    AutoreleasePool::current().drain();
    // Holds its own reference, playing the part of a sprite that is still showing the picture.
    RefPtr<Texture> shown = retainRef(frames.getSpriteFrameByName("a.png")->getTexture());
    frames.removeSpriteFramesFromFile("one.plist");
    EXPECT_EQ(textures.count(), 1u) << "still on screen";
    shown.reset();
    // The count is taken after this load: 1 means that sheet.png has left the cache and other.png
    // has come in. A leak would give 2.
    ASSERT_TRUE(frames.addSpriteFramesWithFile("two.plist"));
    EXPECT_EQ(textures.count(), 1u) << "only the new sheet's picture is left";
    EXPECT_EQ(frames.getSpriteFrameByName("a.png")->getTexture()->path(), dir.file("other.png"));
}

// Differs from the test above in that one.plist is never removed; its frames are merely replaced
// by name. Loading it again must give frames with a live picture, even if that load also clears
// out pictures nothing uses.
TEST_F(Formats, ASheetComingBackAfterAnotherKeepsItsPicture) {
    // A tournament re-deal loads family sheets one after another: a family can come back
    // while its picture is held only by the cache.
    dir.writeSolidPng("other.png", 64, 32, Rgba(1, 2, 3, 255));
    dir.write("one.plist", sheet(kTwoFrames));
    dir.write("two.plist", sheet(kTwoFrames, "other.png"));
    auto& frames = SpriteFrameCache::instance();
    ASSERT_TRUE(frames.addSpriteFramesWithFile("one.plist"));
    AutoreleasePool::current().drain();
    // Keeps the first picture alive while two.plist takes over both frame names, as a board still
    // on screen would.
    RefPtr<Texture> onScreen = retainRef(frames.getSpriteFrameByName("a.png")->getTexture());
    ASSERT_TRUE(frames.addSpriteFramesWithFile("two.plist")); // replaces a.png and b.png
    AutoreleasePool::current().drain();
    onScreen.reset(); // the old board goes; only the cache holds one.plist's picture
    ASSERT_TRUE(frames.addSpriteFramesWithFile("one.plist"));
    // Draining after the reload drops any reference held only by the pool, so a frame left with a
    // freed picture would be noticed in the checks below.
    AutoreleasePool::current().drain();
    SpriteFrame* a = frames.getSpriteFrameByName("a.png");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(a->getTexture(), nullptr);
    EXPECT_EQ(a->getTexture()->path(), dir.file("sheet.png"));
    // Both frames must share one texture again, not one old and one newly loaded copy.
    EXPECT_EQ(a->getTexture(), frames.getSpriteFrameByName("b.png")->getTexture());
}

// Needs no stage or files, since these functions work on strings alone. Spaces around and between
// the numbers are accepted.
TEST(PropertyList, GeometryStringsAndBase64) {
    Rect r;
    EXPECT_TRUE(plist::parseRect("{{1.5, 2},{3,4}}", r));
    EXPECT_EQ(r, Rect(1.5f, 2, 3, 4));
    Point p;
    EXPECT_TRUE(plist::parsePoint(" {-3,7} ", p));
    EXPECT_EQ(p, Point(-3, 7));
    for (const char* bad : {"", "{1,2", "{1,2,3}", "{{1,2},{3}}", "{a,b}", "{{1,2},{-3,4}}", "1,2"}) {
        EXPECT_FALSE(plist::parseRect(bad, r) && plist::parsePoint(bad, p)) << bad;
    }
    Size s;
    // A negative width is refused in a size, although negative numbers are fine in a point, as
    // {-3,7} above shows.
    EXPECT_FALSE(plist::parseSize("{-1,2}", s));
    // The line break in the middle has to be skipped, because property lists may wrap long data.
    // Eight letters with one "=" of padding give five bytes.
    auto bytes = plist::decodeBase64("aGVs\nbG8=");
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "hello");
    // A character outside the base64 alphabet makes the whole text invalid; it is not skipped as
    // the line break is.
    EXPECT_FALSE(plist::decodeBase64("ab!c"));
}

// --- bitmap fonts ------------------------------------------------------------------------

namespace {
// Glyph A: 8 wide, advance 10; B: 10 wide, advance 12; space advance 5; kerning A→B -2.
const char* kFont = R"(info face="fixture" size=16
common lineHeight=20 base=16 scaleW=64 scaleH=64 pages=1 packed=0
page id=0 file="font.png"
chars count=3
char id=65 x=0 y=0 width=8 height=14 xoffset=1 yoffset=2 xadvance=10 page=0 chnl=15
char id=66 x=10 y=0 width=10 height=14 xoffset=0 yoffset=2 xadvance=12 page=0 chnl=15
char id=32 x=0 y=0 width=0 height=0 xoffset=0 yoffset=0 xadvance=5 page=0 chnl=15
kernings count=1
kerning first=65 second=66 amount=-2
)";
} // namespace

// Reads `kFont` back through the public getters. A glyph the file does not list gives null, and
// kerning depends on order: A then B is -2, while B then A has no entry and gives 0. Asking for
// the same file again must return the same object.
TEST_F(Formats, BitmapFontReadsMetricsAndKerning) {
    dir.writeSolidPng("font.png", 64, 64, Rgba(255, 255, 255, 255));
    dir.write("font.fnt", kFont);
    std::string error;
    LabelFont* font = LabelFont::bitmap("font.fnt", error);
    ASSERT_NE(font, nullptr) << error;
    EXPECT_EQ(font->lineHeight(), 20);
    EXPECT_EQ(font->base(), 16);
    ASSERT_NE(font->glyph(U'B'), nullptr);
    EXPECT_EQ(font->glyph(U'B')->rect, Rect(10, 0, 10, 14));
    EXPECT_EQ(font->glyph(U'Z'), nullptr);
    EXPECT_EQ(font->kerning(U'A', U'B'), -2);
    EXPECT_EQ(font->kerning(U'B', U'A'), 0);
    EXPECT_EQ(LabelFont::bitmap("font.fnt", error), font) << "cached";
}

// Each case spoils one detail of a good font. `LabelFont::bitmap` must return null and explain why
// in `error`, and a label made from the same file must be null with a single log line naming it.
TEST_F(Formats, BrokenBitmapFontsFailClearlyWithoutACrash) {
    dir.writeSolidPng("font.png", 64, 64, Rgba(255, 255, 255, 255));
    const std::string good = kFont;
    // Changes the first match only, so `from` has to be long enough to pick the right line:
    // "xadvance=12 page=0" reaches glyph B, whereas "page=0" alone would hit glyph A. Text that
    // does not occur makes `replace` throw `out_of_range`, so update these strings together with
    // `kFont`.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string s = good;
        s.replace(s.find(from), from.size(), to);
        return s;
    };
    // `words` is looked for in the error string returned by `LabelFont::bitmap`, not in the log.
    struct Case {
        const char* what;
        std::string text;
        const char* words;
    };
    // The glyph outside its page is B moved to x=60: at 10 wide it ends at 70 on a page 64 wide.
    // The fallback cases insert their record just before the page line, leaving the rest of the
    // font valid.
    const Case cases[] = {
        {"missing page file", replaced("file=\"font.png\"", "file=\"gone.png\""), "page 0"},
        {"char on a missing page", replaced("xadvance=12 page=0", "xadvance=12 page=3"), "missing page 3"},
        {"bad number", replaced("xadvance=10", "xadvance=ten"), "bad number"},
        {"no common", replaced("common lineHeight=20 base=16", "commonz lineHeight=20 base=16"), "common"},
        {"missing key", replaced(" xoffset=1", ""), "xoffset"},
        {"char outside its page", replaced("x=10 y=0", "x=60 y=0"), "outside"},
        {"truncated", good.substr(0, good.find("page id")), "pages"},
        {"empty", "", "common"},
        // Numbers that become counts, indices and code points: checked before they
        // become integers (1e20 used to be converted with undefined behaviour).
        {"huge page count", replaced("pages=1", "pages=1e20"), "pages=1e20"},
        {"fractional page count", replaced("pages=1", "pages=1.5"), "pages=1.5"},
        {"huge glyph page", replaced("xadvance=12 page=0", "xadvance=12 page=1e20"), "page=1e20"},
        {"negative glyph page", replaced("xadvance=12 page=0", "xadvance=12 page=-1"), "page=-1"},
        {"huge code point", replaced("char id=66", "char id=1e20"), "id=1e20"},
        {"fractional code point", replaced("char id=66", "char id=66.5"), "id=66.5"},
        {"huge kerning pair", replaced("first=65", "first=1e20"), "first=1e20"},
        {"negative kerning pair", replaced("second=66", "second=-66"), "second=-66"},
        {"huge page id", replaced("page id=0", "page id=1e20"), "id=1e20"},
        {"huge advance", replaced("xadvance=10", "xadvance=1e300"), "xadvance"},
        {"huge line height", replaced("lineHeight=20", "lineHeight=1e38"), "lineHeight"},
        // How stand-in fonts are drawn: a size, an outline and a colour in range.
        {"stand-ins without a size", replaced("page id=0", "fallback outline=3\npage id=0"), "size"},
        {"stand-ins of no size", replaced("page id=0", "fallback size=0\npage id=0"), "size=0"},
        {"stand-ins' outline too wide", replaced("page id=0", "fallback size=40 outline=1e9\npage id=0"),
         "outline"},
        {"stand-ins' blur negative", replaced("page id=0", "fallback size=40 soft=-1\npage id=0"), "soft"},
        {"stand-ins' colour out of range",
         replaced("page id=0", "fallback size=40 color=300,0,0,255\npage id=0"), "color"},
        {"stand-ins' colour not a colour", replaced("page id=0", "fallback size=40 color=dark\npage id=0"),
         "color"},
    };
    for (const Case& c : cases) {
        // Fonts are cached by file name and the cases share one name, so the cache is emptied to
        // make each case read its own text.
        LabelFont::clearCache();
        dir.write("broken.fnt", c.text);
        std::string error;
        EXPECT_EQ(LabelFont::bitmap("broken.fnt", error), nullptr) << c.what;
        EXPECT_NE(error.find(c.words), std::string::npos) << c.what << ": " << error;
        // The capture starts after the direct call above, so the one line counted comes from
        // making the label.
        testkit::LogCapture log;
        EXPECT_EQ(Label::createWithBMFont("broken.fnt", "AB"), nullptr) << c.what;
        EXPECT_EQ(log.lines().size(), 1u) << c.what;
        EXPECT_TRUE(log.contains("broken.fnt")) << c.what;
    }
}

// --- particle descriptions ------------------------------------------------------------------

namespace {
// A valid description that names no texture. `extra` is added at the end of the dictionary, so a
// test can supply a texture or a bad value without repeating the rest.
std::string particles(const std::string& extra) {
    return R"(<plist version="1.0"><dict>
      <key>duration</key><real>0.5</real>
      <key>maxParticles</key><integer>20</integer>
      <key>particleLifespan</key><real>1</real>
      <key>emissionRate</key><real>40</real>
      <key>speed</key><real>100</real>
      <key>startParticleSize</key><real>8</real>
      <key>finishParticleSize</key><real>-1</real>
      <key>startColorRed</key><real>1</real><key>startColorAlpha</key><real>1</real>
      <key>finishColorAlpha</key><real>0</real>
      <key>blendAdditive</key><true/>)" +
           extra + "</dict></plist>";
}
} // namespace

// First loads a texture named by file, then one embedded in the description as base64. The second
// file names a picture that does not exist, so it can succeed only through the embedded data.
TEST_F(Formats, ParticleTextureComesFromTheFileOrTheEmbeddedImage) {
    dir.writeSolidPng("spark.png", 4, 4, Rgba(255, 255, 255, 255));
    dir.write("file.plist", particles("<key>textureFileName</key><string>spark.png</string>"));
    EXPECT_NE(ParticleSystem::create("file.plist"), nullptr);

    // The embedded data is the PNG file itself, not its pixels, so the bytes are read in binary
    // mode and encoded as they are.
    std::ifstream png(dir.file("spark.png"), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(png)), std::istreambuf_iterator<char>());
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string b64;
    // Packs three bytes into 24 bits and writes them as four letters of 6 bits. Missing bytes at
    // the end count as zero and their letters become "=": a single last byte 0xFF gives
    // v=0xFF0000, the indices 63 and 48, and so "/w==".
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // The cast to `unsigned char` matters because PNG data has bytes above 127; as a signed
        // char these would be negative and spoil the other bits of `v`.
        unsigned v = (unsigned char)bytes[i] << 16;
        if (i + 1 < bytes.size()) v |= (unsigned char)bytes[i + 1] << 8;
        if (i + 2 < bytes.size()) v |= (unsigned char)bytes[i + 2];
        b64 += alphabet[(v >> 18) & 63];
        b64 += alphabet[(v >> 12) & 63];
        b64 += i + 1 < bytes.size() ? alphabet[(v >> 6) & 63] : '=';
        b64 += i + 2 < bytes.size() ? alphabet[v & 63] : '=';
    }
    dir.write("embedded.plist", particles("<key>textureFileName</key><string>absent.png</string>"
                                          "<key>textureImageData</key><string>" +
                                          b64 + "</string>"));
    EXPECT_NE(ParticleSystem::create("embedded.plist"), nullptr) << "the data stands in for the missing file";
}

// Each spoiled description must give null and exactly one log line that names the file, so nothing
// is reported twice on the way up.
TEST_F(Formats, BrokenParticleFilesGiveNull) {
    const std::string good = particles("");
    struct Case {
        const char* what;
        std::string text;
    };
    // Cutting 30 characters removes the closing tags and ends the text inside the blendAdditive
    // key. Where `replace` is used, the position is found in a second, identical string, and 11
    // and 8 are the lengths of "<integer>20" and "<real>40"; change them if the values in
    // `particles` change.
    const Case cases[] = {
        {"truncated", good.substr(0, good.size() - 30)},
        {"bad number", particles("<key>angle</key><real>north</real>")},
        {"no particles", particles("").replace(particles("").find("<integer>20"), 11, "<integer>0")},
        {"missing texture", particles("<key>textureFileName</key><string>absent.png</string>")},
        {"not a dictionary", "<plist><array/></plist>"},
        {"huge particle count", particles("").replace(particles("").find("<integer>20"), 11, "<real>1e20")},
        {"fractional particle count",
         particles("").replace(particles("").find("<integer>20"), 11, "<real>2.5")},
        {"huge speed", particles("<key>speedVariance</key><real>1e300</real>")},
        {"huge emission rate", particles("").replace(particles("").find("<real>40"), 8, "<real>1e30")},
        {"nested deep", particles(repeated("<key>k</key><dict>", 5000) + repeated("</dict>", 5000))},
    };
    for (const Case& c : cases) {
        dir.write("broken.plist", c.text);
        // Created after the file is written and renewed for each case, so the count covers this
        // one load.
        testkit::LogCapture log;
        EXPECT_EQ(ParticleSystem::create("broken.plist"), nullptr) << c.what;
        EXPECT_EQ(log.lines().size(), 1u) << c.what;
        EXPECT_TRUE(log.contains("broken.plist")) << c.what;
    }
    // A file that does not exist must give null as well, just like one that cannot be used.
    EXPECT_EQ(ParticleSystem::create("absent.plist"), nullptr);
}
