// Laying out one label again (setString), as the game does for its counters and
// captions: Latin text in the bitmap and the TrueType font (the path every Latin
// language takes), and shaped text (Arabic, Hindi, wrapped Japanese) through the stand-in
// fonts. No window: the layout alone.
#include "engine/scene/Label.h"
#include "engine/scene/LabelFont.h"
#include "tests/kit/Stage.h"
#include "tests/visuals/Fixtures.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

using namespace engine;

namespace {

struct Fonts {
    testkit::Stage stage;
    fixtures::ResourceDir dir;
    bool ready = false;
    Fonts() {
        const std::string noto = "/usr/share/fonts/truetype/noto/";
        const std::pair<const char*, std::string> files[] = {
            {"latin.ttf", noto + "NotoSans-Bold.ttf"},
            {"arabic.ttf", noto + "NotoSansArabic-Bold.ttf"},
            {"devanagari.ttf", noto + "NotoSansDevanagari-Bold.ttf"},
            {"cjk.otf", "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc"}};
        for (const auto& [name, source] : files) {
            std::error_code ec;
            std::filesystem::create_symlink(source, dir.file(name), ec);
            if (ec) return;
        }
        if (!fixtures::bakeBitmapFont(dir, "plain", files[0].second, 40)) return;
        // The game font's look for the stand-ins, as the asset build writes it.
        std::ifstream in(dir.file("plain.fnt"));
        std::string fnt((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::size_t common = fnt.find('\n', fnt.find("common "));
        dir.write("game.fnt", fnt.substr(0, common + 1) +
                                  "fallback size=40 outline=3 soft=1.2 color=30,20,60,200\n" +
                                  fnt.substr(common + 1));
        ready = true;
        LabelFont::setFallbackFonts({"arabic.ttf", "devanagari.ttf", "cjk.otf"});
    }
};

Fonts& fonts() {
    static Fonts f;
    return f;
}

void relayout(benchmark::State& state, bool bitmap, const char* a, const char* b, float width) {
    if (!fonts().ready) {
        state.SkipWithError("fonts missing");
        return;
    }
    Label* label = bitmap ? Label::createWithBMFont("game.fnt", a, TextHAlignment::Center, width)
                          : Label::createWithTTF(a, "latin.ttf", 30, Size(width, 0), TextHAlignment::Center);
    RefPtr<Label> keep = retainRef(label);
    bool flip = false;
    for (auto _ : state) {
        label->setString((flip = !flip) ? b : a);
        benchmark::DoNotOptimize(label->getContentSize());
    }
}

} // namespace

BENCHMARK_CAPTURE(relayout, latin_bitmap, true, "Well done! You beat your record.",
                  "Well done! You beat your record!", 0);
BENCHMARK_CAPTURE(relayout, latin_bitmap_wrapped, true, "Log in with Facebook to see how you rank!",
                  "Log in with Facebook to see how you rank?", 400);
BENCHMARK_CAPTURE(relayout, latin_ttf, false, "Invite your friends", "Invite your friends!", 0);
BENCHMARK_CAPTURE(relayout, arabic_bitmap, true, "أحسنت! لقد تفوّقت على رقمك.", "أحسنت! لقد تفوّقت على رقمك!",
                  0);
BENCHMARK_CAPTURE(relayout, hindi_ttf, false, "शाबाश! तुमने अपना रिकॉर्ड तोड़ दिया।",
                  "शाबाश! तुमने अपना रिकॉर्ड तोड़ दिया!", 0);
BENCHMARK_CAPTURE(relayout, japanese_ttf_wrapped, false, "やったね！ きろくを こえたよ。",
                  "やったね！ きろくを こえたよ！", 200);

BENCHMARK_MAIN();
