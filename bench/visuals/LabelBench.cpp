// Laying out one label again (setString), as the game does for its counters and
// captions: Latin text in the bitmap and the TrueType font (the path every Latin
// language takes), and shaped text (Arabic, Hindi, wrapped Japanese) through the stand-in
// fonts. No window: the layout alone.
#include "engine/scene/Label.h"
#include "engine/scene/LabelFont.h"
#include "tests/kit/Stage.h"
#include "tests/visuals/Fixtures.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace engine;

namespace {

struct Fonts {
    testkit::Stage stage;
    fixtures::ResourceDir dir;
    bool ready = false;
    Fonts() {
        ready = fixtures::linkNotoFonts(dir) &&
                fixtures::bakeOutlinedBitmapFont(dir, "game", fixtures::notoFont("latin.ttf"), 40);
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
