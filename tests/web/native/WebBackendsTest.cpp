// The browser's back ends that are plain C++ over a thin page side: the settings store
// (its typed values, its flush through the journal, a refused flush), the picture codec
// and the TrueType face. Built to WebAssembly and run by node (tests/web/native/setup.js
// stands in for the page).
#include "engine/font/TrueTypeFace.h"
#include "engine/platform/SettingsStore.h"
#include "engine/render/ImageCodec.h"

#include <emscripten.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>

using namespace engine;

namespace {

// Glue and tests for three browser back ends. The settings tests share state that lives on the
// page's Module object: a starting text, an array of flushed records and a flag that refuses
// writes. The small JavaScript functions here change or count that state, and the fixture resets
// it before each store test, so a test sets it up first and constructs its SettingsStore
// afterwards. The picture and font tests don't use that state; they work on bytes read from the
// virtual file system.
EM_JS(void, reloadSettings, (), { Module["flipnookReload"](); });
EM_JS(void, refuseWrites, (int refuse), { Module["flipnookSettings"].refuse = refuse != 0; });
EM_JS(int, recordCount, (), { return Module["flipnookSettings"].records.length; });
// Replaces the text and drops the records, but leaves the refuse flag as it was, which is why
// SetUp clears that one separately.
EM_JS(void, startWith, (const char* text), {
    Module["flipnookSettingsText"] = UTF8ToString(text);
    Module["flipnookSettings"].records = [];
});

// A file that can't be opened gives an empty vector, not an error, so a wrong path shows up later
// as a failed decode or a face that doesn't open.
std::vector<std::uint8_t> fileBytes(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class WebStore : public ::testing::Test {
protected:
    void SetUp() override {
        startWith("{}");
        refuseWrites(0);
    }
};

TEST_F(WebStore, ValuesReadAsEveryTypeAsOnTheDesktop) {
    SettingsStore store("test");
    store.setInt("int", -42);
    store.setFloat("float", 2.75f);
    // Leading spaces are skipped and reading stops at the first character that isn't part of the
    // number, so this text reads as 17.
    store.setString("lead", "  17 apples");
    store.setString("word", "true");
    store.setString("none", "apples");
    store.setBool("flag", true);
    store.setFloat("nan", NAN);
    EXPECT_EQ(store.getString("int"), "-42");
    EXPECT_FLOAT_EQ(store.getFloat("int"), -42.0f);
    // The fraction is cut off, not rounded: 2.75 gives 2, where rounding would give 3.
    EXPECT_EQ(store.getInt("float"), 2);
    EXPECT_EQ(store.getString("float"), "2.75");
    EXPECT_EQ(store.getInt("lead"), 17);
    EXPECT_FLOAT_EQ(store.getFloat("lead"), 17.0f);
    EXPECT_TRUE(store.getBool("word"));
    // The defaults here and below are not zero, so a failed parse that returned 0 can't pass for
    // the default.
    EXPECT_EQ(store.getInt("none", 9), 9);
    EXPECT_FLOAT_EQ(store.getFloat("none", 1.5f), 1.5f);
    EXPECT_TRUE(store.getBool("none", true));
    EXPECT_EQ(store.getInt("flag"), 1);
    // NaN has no stored form: the key is there, every read gives the default.
    EXPECT_TRUE(store.hasKey("nan"));
    EXPECT_FLOAT_EQ(store.getFloat("nan", 3.0f), 3.0f);
    store.remove("int");
    EXPECT_FALSE(store.hasKey("int"));
    EXPECT_EQ(store.getInt("int", 5), 5);
}

TEST_F(WebStore, AFlushedValueComesBackAfterAReloadWithItsType) {
    {
        SettingsStore store("test");
        // The largest 32-bit int. A float can't hold it exactly, so a store that passed ints
        // through float would bring back 2147483648.
        store.setInt("big", 2147483647);
        // One third has no exact binary form; the exact comparison after the reload fails if the
        // stored text loses even the last bit.
        store.setFloat("third", 1.0f / 3.0f);
        store.setString("text", "quote \" backslash \\ tab \t ünïcödé");
        store.setString("gone", "x");
        ASSERT_TRUE(store.flush());
        store.remove("gone");
        ASSERT_TRUE(store.flush());
        // One record per flush that had changes: the four values went out in the first, the
        // removal alone in the second.
        EXPECT_EQ(recordCount(), 2);
        // Nothing new: nothing written, and still durable.
        EXPECT_TRUE(store.flush());
        EXPECT_EQ(recordCount(), 2);
    }
    // The first store is destroyed by now, so the new one can only see what the flushes left on
    // the page side.
    reloadSettings();
    SettingsStore again("test");
    EXPECT_EQ(again.getInt("big"), 2147483647);
    EXPECT_EQ(again.getString("big"), "2147483647");
    EXPECT_EQ(again.getFloat("third"), 1.0f / 3.0f);
    EXPECT_EQ(again.getString("text"), "quote \" backslash \\ tab \t ünïcödé");
    EXPECT_FALSE(again.hasKey("gone"));
}

TEST_F(WebStore, ARefusedFlushSaysSoAndTheNextOneWritesEverything) {
    SettingsStore store("test");
    store.setInt("a", 1);
    refuseWrites(1);
    EXPECT_FALSE(store.flush());
    EXPECT_EQ(recordCount(), 0);
    refuseWrites(0);
    store.setInt("b", 2);
    // This flush must carry both "a", still unsaved after the refusal, and "b", set since.
    EXPECT_TRUE(store.flush());
    reloadSettings();
    SettingsStore again("test");
    EXPECT_EQ(again.getInt("a"), 1);
    EXPECT_EQ(again.getInt("b"), 2);
}

TEST_F(WebStore, RecordsOfAnotherVersionOrDamagedTextReadAsAbsent) {
    // Each entry pairs a type tag with a value. Only "ok" is whole; the others have an unknown
    // tag, no value, and text where the int tag needs a number.
    startWith(R"({"ok":["i",3],"future":["q",1],"short":["i"],"wrongType":["i","x"]})");
    SettingsStore store("test");
    EXPECT_EQ(store.getInt("ok"), 3);
    EXPECT_EQ(store.getInt("future", -1), -1);
    EXPECT_EQ(store.getInt("short", -1), -1);
    EXPECT_EQ(store.getInt("wrongType", -1), -1);
    startWith("{not json");
    SettingsStore broken("test");
    EXPECT_FALSE(broken.hasKey("ok"));
}

TEST(WebImageCodec, APngWrittenReadsBackAndOtherBytesAreRefused) {
    // The alphas are 255, 128, 0 and 4. The fully transparent pixel still has blue 255, so a codec
    // that multiplied colour by alpha would fail the comparison.
    const std::uint8_t rgba[2 * 2 * 4] = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 1, 2, 3, 4};
    std::string error;
    ASSERT_TRUE(writePng("/tmp/t.png", 2, 2, rgba, error)) << error;
    DecodedImage image;
    ASSERT_TRUE(decodeImage(fileBytes("/tmp/t.png"), image, error)) << error;
    EXPECT_EQ(image.width, 2);
    EXPECT_EQ(image.height, 2);
    EXPECT_EQ(image.rgba, std::vector<std::uint8_t>(rgba, rgba + sizeof rgba));

    EXPECT_FALSE(decodeImage({'G', 'I', 'F', '8', '9', 'a', 0, 0}, image, error));
    EXPECT_EQ(error, "image not PNG or JPEG");
    std::vector<std::uint8_t> cut = fileBytes("/tmp/t.png");
    // Forty bytes keep the PNG signature and header chunk, so the data is still recognised as PNG
    // and the failure comes from decoding it.
    cut.resize(40);
    EXPECT_FALSE(decodeImage(cut, image, error));
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(error.rfind("image undecodable", 0), 0u) << error;
    EXPECT_FALSE(decodeImage({}, image, error));
}

TEST(WebTrueType, TheGamesFontLaysOutAndRendersItsGlyphs) {
    std::string error;
    std::unique_ptr<TrueTypeFace> face = TrueTypeFace::open(fileBytes("/fonts/rager.otf"), 40, error);
    ASSERT_TRUE(face) << error;
    EXPECT_GT(face->ascent(), 20);
    EXPECT_GE(face->lineSkip(), face->ascent());
    RasterGlyph a;
    ASSERT_TRUE(face->render(U'A', true, a));
    EXPECT_GT(a.advance, 10);
    EXPECT_GT(a.maxX, a.minX);
    ASSERT_FALSE(a.rgba.empty());
    EXPECT_EQ(a.rgba.size(), std::size_t(a.width) * std::size_t(a.height) * 4);
    EXPECT_GE(a.width, a.advance);
    int ink = 0;
    // Starts at 3 and steps by 4 to visit the alpha byte of each pixel, counting those more than
    // half opaque.
    for (std::size_t i = 3; i < a.rgba.size(); i += 4)
        ink += a.rgba[i] > 128;
    EXPECT_GT(ink, 50);
    RasterGlyph space;
    ASSERT_TRUE(face->render(U' ', true, space));
    // A space renders successfully without pixels, yet must still move the pen.
    EXPECT_TRUE(space.rgba.empty());
    EXPECT_GT(space.advance, 0);
    RasterGlyph missing;
    EXPECT_FALSE(face->render(char32_t(0x10FFFD), true, missing));

    EXPECT_FALSE(TrueTypeFace::open(std::vector<std::uint8_t>(64, 7), 40, error));
    EXPECT_FALSE(error.empty());
}

} // namespace
