// A sprite sheet's property list, loaded as the game loads its sheets. Its pictures are
// blank stand-ins of the real sizes, so fuzzed frames meet real bounds.
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/SpriteFrame.h"
#include "fuzz/FuzzKit.h"
#include "tests/kit/Stage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static bool ready = [] {
        fuzzkit::stage();
        fuzzkit::keepPicture(fuzzkit::assetDir() + "Flipnook.png", 2048, 2048);
        for (const char* name : {"Animals.png", "Flags.png", "FlyingObjects.png", "Jobs.png"})
            fuzzkit::keepPicture(fuzzkit::assetDir() + name, 1024, 1024);
        for (const char* name : {"Letters.png", "Transports.png"})
            fuzzkit::keepPicture(fuzzkit::assetDir() + name, 1024, 512);
        return true;
    }();
    (void)ready;
    fuzzkit::writeFile(fuzzkit::assetDir() + "fuzz.plist", data, size);
    auto& cache = engine::SpriteFrameCache::instance();
    if (cache.addSpriteFramesWithFile("fuzz.plist")) {
        // Frames the game asks for by name, drawn once.
        for (const char* name : {"blank.png", "card1.png", "notification-box.png", "pause-frame.png"}) {
            if (engine::Sprite* sprite = engine::Sprite::createWithSpriteFrameName(name))
                fuzzkit::stage().scene()->addChild(sprite);
        }
        fuzzkit::stage().stepFrames(1);
        fuzzkit::stage().scene()->removeAllChildren(true);
        fuzzkit::stage().stepFrames(1); // drains the pool
    }
    cache.removeSpriteFramesFromFile("fuzz.plist");
    return 0;
}
