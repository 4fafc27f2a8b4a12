// A particle description, loaded and run for a second of game time as the card burst is.
#include "engine/scene/ParticleSystem.h"
#include "engine/scene/Scene.h"
#include "fuzz/FuzzKit.h"
#include "tests/kit/Stage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static bool ready = [] {
        fuzzkit::stage();
        fuzzkit::keepPicture(fuzzkit::assetDir() + "cardClear.png", 64, 64);
        return true;
    }();
    (void)ready;
    fuzzkit::writeFile(fuzzkit::assetDir() + "fuzz-particles.plist", data, size);
    if (engine::ParticleSystem* p = engine::ParticleSystem::create("fuzz-particles.plist")) {
        p->setAutoRemoveOnFinish(true);
        p->setPosition(320, 568);
        fuzzkit::stage().scene()->addChild(p);
        fuzzkit::stage().advance(1.0, 0.25f);
        fuzzkit::stage().scene()->removeAllChildren(true);
        fuzzkit::stage().stepFrames(1);
    }
    return 0;
}
