// The generated assets as the engine reads them: every sheet, the bitmap and TrueType
// fonts, the particle burst and the launch picture load and have the sizes layouts need.
#include "engine/base/Utf8.h"
#include "engine/platform/Files.h"
#include "engine/scene/Label.h"
#include "engine/scene/LabelFont.h"
#include "engine/scene/ParticleSystem.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/SpriteFrame.h"
#include "tests/kit/Stage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#ifndef FLIPNOOK_TEST_RESOURCES
#error "FLIPNOOK_TEST_RESOURCES must name the generated resource folder"
#endif
#ifndef FLIPNOOK_TEST_TEXTS
#error "FLIPNOOK_TEST_TEXTS must name the folder of the Texts*.properties bundles"
#endif

namespace {

// The file lookup and the frame cache are shared by the whole process, so the cache is emptied
// before and after each test. Otherwise a frame left by one test could satisfy a lookup in the
// next and hide a sheet that lacks it.
class GeneratedAssets : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come before the first load: the tests name files such as "Flipnook.plist" without a
        // folder, and these are found through this root and search path.
        engine::Files::instance().setResourceRoot(FLIPNOOK_TEST_RESOURCES);
        engine::Files::instance().setSearchPaths({"iphonehd"});
        engine::SpriteFrameCache::instance().removeAll();
    }
    void TearDown() override { engine::SpriteFrameCache::instance().removeAll(); }
    // Built before SetUp runs and destroyed after TearDown, so it is there for the whole test
    // body.
    testkit::Stage stage;
};

TEST_F(GeneratedAssets, EverySheetLoadsWithItsFrames) {
    auto& cache = engine::SpriteFrameCache::instance();
    // Fatal, since the lookups below would otherwise just repeat the same failure for each name.
    ASSERT_TRUE(cache.addSpriteFramesWithFile("Flipnook.plist"));
    for (const char* name : {"blank.png", "backCard.png", "pause-frame.png", "star.png", "kid05.png",
                             "user-icon-mask.png", "Pelmarsh.png", "facebook-button-pressed.png"}) {
        EXPECT_NE(cache.getSpriteFrameByName(name), nullptr) << name;
    }
    engine::SpriteFrame* blank = cache.getSpriteFrameByName("blank.png");
    // Checked before use because the size is read through it. The pointer is used again in the
    // card loop, so Flipnook.plist has to stay loaded while the other sheets come and go.
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(blank->getOriginalSize().width, 250);
    EXPECT_EQ(blank->getOriginalSize().height, 250);
    // A trimmed frame keeps its full size as the sprite's content size.
    engine::Sprite* pause = engine::Sprite::createWithSpriteFrameName("pause.png");
    ASSERT_NE(pause, nullptr);
    // 140 is the width before trimming. Layouts place the button by this number, so a frame that
    // reported its trimmed width would shift them.
    EXPECT_EQ(pause->getContentSize().width, 140);

    // These sheets share the names card1.png to card18.png, so they are loaded one at a time and
    // each is removed before the next.
    for (const char* sheet : {"Animals.plist", "FlyingObjects.plist", "Letters.plist", "Transports.plist",
                              "Flags.plist", "Jobs.plist"}) {
        ASSERT_TRUE(cache.addSpriteFramesWithFile(sheet)) << sheet;
        for (int i = 1; i <= 18; ++i) {
            std::string name = "card" + std::to_string(i) + ".png";
            engine::SpriteFrame* f = cache.getSpriteFrameByName(name);
            ASSERT_NE(f, nullptr) << sheet << " " << name;
            // Card pictures must be narrower than the 250 of blank.png, the card they are compared
            // with.
            EXPECT_LT(f->getOriginalSize().width, blank->getOriginalSize().width) << sheet << " " << name;
        }
        cache.removeSpriteFramesFromFile(sheet);
        // Proves that the removal worked. If card1.png were still cached, the next sheet could
        // pass its check with this sheet's picture.
        EXPECT_EQ(cache.getSpriteFrameByName("card1.png"), nullptr) << sheet;
    }
}

TEST_F(GeneratedAssets, PanelsStretchAsNineSlicesAtTheirSmallestUse) {
    ASSERT_TRUE(engine::SpriteFrameCache::instance().addSpriteFramesWithFile("Flipnook.plist"));
    // The smallest content size each panel is given by the screens: corners keep their size.
    const struct {
        const char* name;
        engine::Size size;
    } uses[] = {{"pause-frame.png", {500, 400}},
                {"notification-box.png", {400, 100}},
                {"table-view-rank.png", {540, 490}},
                {"button-rankings.png", {270, 50}}};
    for (const auto& use : uses) {
        engine::NineSliceSprite* s = engine::NineSliceSprite::createWithSpriteFrameName(use.name);
        ASSERT_NE(s, nullptr) << use.name;
        // The size is set before the slices are asked for, because they are laid out for the
        // current content size.
        s->setContentSize(use.size);
        auto slices = s->slices();
        ASSERT_EQ(slices.size(), 9u) << use.name;
        for (const auto& slice : slices) {
            // The corners keep their size, so the middle slices take what is left. If the top and
            // bottom borders of the notification box together reached its height of 100, the
            // middle row would have no height and this would fail.
            EXPECT_GT(slice.local.size.width, 0) << use.name;
            EXPECT_GT(slice.local.size.height, 0) << use.name;
        }
        // local is the size drawn and picture the size in the image; equal values mean that the
        // corner is not scaled. The front slice stands for the corners here.
        EXPECT_FLOAT_EQ(slices.front().local.size.width, slices.front().picture.size.width) << use.name;
        EXPECT_FLOAT_EQ(slices.front().local.size.height, slices.front().picture.size.height) << use.name;
    }
}

TEST_F(GeneratedAssets, BitmapFontCoversTheHostLanguages) {
    // Each sample mixes accented letters of a different language group. "Ő ű" is the shortest, at
    // three characters.
    const std::string samples[] = {"Pause",     "Música ¿Sí?", "Größe Übung", "Œuvre ça",
                                   "Łódź Żółć", "Şişli Ğ",     "Čeština řeč", "Ő ű"};
    float lineHeight = 0;
    for (const std::string& text : samples) {
        engine::Label* label = engine::Label::createWithBMFont("fonts/disko.fnt", text);
        ASSERT_NE(label, nullptr) << text;
        // The bound is 20 units for each of three characters, so 60. The shortest sample must pass
        // it as well, which it could not if its accented letters took no width.
        EXPECT_GT(label->getContentSize().width, 20 * 3) << text;
        // Keeps the height of the last sample, which the two-line check after the loop uses as the
        // height of one line.
        lineHeight = label->getContentSize().height;
        EXPECT_GE(lineHeight, 40) << text;
        EXPECT_LE(lineHeight, 56) << text;
    }
    // Two lines are twice as tall as one.
    engine::Label* two = engine::Label::createWithBMFont("fonts/disko.fnt", "One\nTwo");
    ASSERT_NE(two, nullptr);
    // Exactly double, with no extra gap between lines: a line height of 48 would have to give 96.
    EXPECT_FLOAT_EQ(two->getContentSize().height, 2 * lineHeight);
}

TEST_F(GeneratedAssets, TrueTypeFileRendersCaptions) {
    engine::Label* label = engine::Label::createWithTTF("Log in · Anmelden · Connexion", "rager.otf", 30);
    ASSERT_NE(label, nullptr);
    // The bounds are loose on purpose. They catch a font that fails to draw, or draws next to
    // nothing at size 30, without depending on exact letter widths.
    EXPECT_GT(label->getContentSize().width, 200);
    EXPECT_GT(label->getContentSize().height, 25);
}

TEST_F(GeneratedAssets, SparkleBurstEndsWithinASecond) {
    engine::ParticleSystem* burst = engine::ParticleSystem::create("cardClear.plist");
    ASSERT_NE(burst, nullptr);
    // Both ends matter: a duration of zero or less fails too, not just one of a second or longer.
    EXPECT_GT(burst->getDuration(), 0);
    EXPECT_LT(burst->getDuration(), 1);
    // The burst has to be in the stage's scene before time is advanced, so that the stage's steps
    // reach it.
    stage.scene()->addChild(burst);
    stage.advance(0.1);
    EXPECT_GT(burst->getParticleCount(), 10);
    // This makes 1.1 seconds in total. By then emission must have stopped and the last particles
    // must have died, so duration and particle life are tested together.
    stage.advance(1.0);
    EXPECT_EQ(burst->getParticleCount(), 0);
}

TEST_F(GeneratedAssets, LaunchPictureCoversTheDesignSize) {
    engine::Sprite* splash = engine::Sprite::create("Default.png");
    ASSERT_NE(splash, nullptr);
    // At least the design size in both directions, so that no edge of the screen is left
    // uncovered; a larger picture is fine.
    EXPECT_GE(splash->getContentSize().width, 640);
    EXPECT_GE(splash->getContentSize().height, 1136);
}

} // namespace

// Every text of every language's bundle, in the game's bitmap font and its TrueType font,
// is drawn with real letters: the stand-in fonts the asset build cuts down hold every
// character the game font lacks (no "?" in place of a letter, none left to the font's
// empty box).
TEST_F(GeneratedAssets, EveryTextOfEveryLanguageHasItsLetters) {
    // The setting is static and so outlives this test; the call after the loop clears it again for
    // the tests that follow.
    engine::LabelFont::setFallbackFonts({"fallback/arabic.ttf", "fallback/hebrew.ttf",
                                         "fallback/devanagari.ttf", "fallback/sans.ttf", "fallback/cjk.otf"});
    // Counted so that the test cannot pass by reading nothing: a wrong folder or a changed file
    // format would leave the loops empty and the glyph checks unrun.
    int bundles = 0, texts = 0;
    for (const auto& entry : std::filesystem::directory_iterator(FLIPNOOK_TEST_TEXTS)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("Texts", 0) != 0 || entry.path().extension() != ".properties") continue;
        ++bundles;
        std::ifstream in(entry.path());
        std::string line;
        while (std::getline(in, line)) {
            // The first "=" ends the key, so a text may contain further ones. Comment lines, blank
            // lines and lines without "=" are passed over.
            const std::size_t eq = line.find('=');
            if (line.empty() || line[0] == '#' || line[0] == '!' || eq == std::string::npos) continue;
            std::string text = line.substr(eq + 1);
            // For a value of nothing but spaces the search gives npos, which is capped to the
            // length. The text then becomes empty and is skipped on the next line.
            text.erase(0, std::min(text.find_first_not_of(' '), text.size()));
            if (text.empty()) continue;
            ++texts;
            std::replace(text.begin(), text.end(), '?', '!'); // so that any "?" shown stands in for a letter
            // The same text is laid out twice, in the TrueType font at 0 and in the bitmap font at
            // 1, as the two may lack different letters.
            for (int bitmap = 0; bitmap < 2; ++bitmap) {
                engine::Label* label = bitmap ? engine::Label::createWithBMFont("fonts/disko.fnt", text)
                                              : engine::Label::createWithTTF(text, "rager.otf", 30);
                ASSERT_NE(label, nullptr) << name << ": " << text;
                long shown = 0;
                // The text has no "?" of its own any more, so each one found here replaced a
                // missing letter. Glyphs marked as shaped are left out of the count.
                for (const auto& g : label->placedGlyphs())
                    shown += !g.shaped && g.glyph == U'?';
                EXPECT_EQ(shown, 0) << name << (bitmap ? " (bitmap font): " : " (TrueType font): ") << text;
            }
        }
    }
    engine::LabelFont::setFallbackFonts({});
    EXPECT_GE(bundles, 6);
    EXPECT_GT(texts, 100);
}
