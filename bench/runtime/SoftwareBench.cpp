// The software back end on its own, in memory. Large frames: every frame a full-screen
// change, painted in bands by the painter threads. Picture turnover: every frame draws a
// fresh 256 × 256 picture that then dies (remote faces coming and going); "copied_mib" is
// what the renderer still holds of its copies at the end, with no limits (/0, as the
// renderer kept them before eviction) and with its default limits (/1).
#include "engine/base/RefCounted.h"
#include "engine/render/Texture.h"
#include "engine/render/soft/SoftRenderer.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <limits>
#include <vector>

using namespace engine;

namespace {

void BM_SoftwareLargeFrames(benchmark::State& state) {
    SoftRenderer r(720, 1280);
    r.setDesignSize(Size(640, 1136));
    std::vector<std::uint8_t> rgba(std::size_t(512) * 512 * 4);
    for (std::size_t i = 0; i < rgba.size(); ++i)
        rgba[i] = std::uint8_t(i * 7 + i / 2048);
    RefPtr<Texture> picture = retainRef(Texture::createWithPixels(512, 512, rgba));
    AutoreleasePool::current().drain();
    int frame = 0;
    for (auto _ : state) {
        const float shift = float(frame++ % 40) * 4;
        r.beginFrame(Rgba(10, 20, 30, 255));
        r.drawQuad(picture.get(), Rect(0, 0, 640, 1136), Rect(0, 0, 1, 1), false,
                   Transform::translation(shift, 0), Rgba(255, 255, 255, 255), BlendMode::Normal);
        r.endFrame();
    }
    state.counters["painters"] = r.painterThreads();
}

void BM_SoftwarePictureTurnover(benchmark::State& state) {
    SoftRenderer r(360, 640);
    r.setDesignSize(Size(640, 1136));
    if (state.range(0) == 0)
        r.setCopyLimits(std::numeric_limits<std::size_t>::max(), std::numeric_limits<unsigned>::max());
    const std::vector<std::uint8_t> rgba(std::size_t(256) * 256 * 4, 200);
    for (auto _ : state) {
        RefPtr<Texture> face = retainRef(Texture::createWithPixels(256, 256, rgba));
        AutoreleasePool::current().drain();
        r.beginFrame(Rgba(0, 0, 0, 255));
        r.drawQuad(face.get(), Rect(0, 0, 256, 256), Rect(0, 0, 1, 1), false,
                   Transform::translation(100, 100), Rgba(255, 255, 255, 255), BlendMode::Normal);
        r.endFrame();
    }
    state.counters["copied_mib"] = double(r.copiedBytes()) / double(1 << 20);
    state.counters["copies_kept"] = double(r.copiedPictures());
}

} // namespace

BENCHMARK(BM_SoftwareLargeFrames)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SoftwarePictureTurnover)->Arg(0)->Arg(1)->Iterations(3000)->Unit(benchmark::kMicrosecond);
