// A bitmap font file, read and then used: a label with letters, digits, accents and a
// kerning pair laid out and drawn.
#include "engine/scene/Label.h"
#include "engine/scene/LabelFont.h"
#include "engine/scene/Scene.h"
#include "fuzz/FuzzKit.h"
#include "tests/kit/Stage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static bool ready = [] {
        fuzzkit::stage();
        fuzzkit::keepPicture(fuzzkit::assetDir() + "fonts/disko.png", 1024, 1024);
        return true;
    }();
    (void)ready;
    fuzzkit::writeFile(fuzzkit::assetDir() + "fonts/fuzz.fnt", data, size);
    engine::LabelFont::clearCache();
    if (engine::Label* label = engine::Label::createWithBMFont(
            "fonts/fuzz.fnt", "Ana 1234 \xc3\xa9\xc3\xb1 AVAT\nWo", engine::TextHAlignment::Center, 300)) {
        label->setPosition(320, 568);
        fuzzkit::stage().scene()->addChild(label);
        fuzzkit::stage().stepFrames(1);
        fuzzkit::stage().scene()->removeAllChildren(true);
        fuzzkit::stage().stepFrames(1);
    }
    engine::LabelFont::clearCache();
    return 0;
}
