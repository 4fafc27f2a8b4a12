// Picture bytes as a download or an embedded image brings them: decoded from memory.
#include "engine/render/Texture.h"
#include "fuzz/FuzzKit.h"
#include "tests/kit/Stage.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzkit::stage();
    std::string error;
    if (engine::Texture* t =
            engine::TextureCache::decode(std::vector<std::uint8_t>(data, data + size), "fuzz", &error)) {
        const std::uint64_t pixels = std::uint64_t(t->getPixelsWide()) * std::uint64_t(t->getPixelsHigh());
        if (pixels > engine::TextureCache::kMaxDecodedPixels || t->pixels().size() != pixels * 4)
            fuzzkit::fail("decoded picture out of bounds");
        fuzzkit::stage().stepFrames(1); // drains the pool
    }
    return 0;
}
