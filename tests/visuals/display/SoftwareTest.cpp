// The software back end against the GL window, pixel by pixel, and its redrawing of
// changed rectangles against drawing whole frames.
//
// Tolerance against GL: the two rasterise the same triangles with the same rules, but
// a GL driver rounds filter weights and blends its own way, so single channels may differ
// by a few levels (3 at most with Mesa's llvmpipe) and a pixel whose centre lies exactly
// on a shape's edge may differ more. Over the frame: no channel more than 16 levels apart
// but on at most 0.1 % of the pixels, and under half a level on average.
#include "engine/app/Director.h"
#include "engine/render/Texture.h"
#include "engine/render/sdl/SdlRenderer.h"
#include "engine/render/soft/SoftRenderer.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "tests/visuals/EveryNode.h"
#include "tests/visuals/Fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

using namespace engine;

namespace {

struct Difference {
    int maxChannel = 0;
    double mean = 0;
    double farShare = 0; // pixels with a channel more than 16 apart
};

Difference compare(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    Difference d;
    if (a.size() != b.size() || a.empty()) {
        d.maxChannel = 255;
        d.farShare = 1;
        return d;
    }
    long far = 0;
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); i += 4) {
        int worst = 0;
        for (int c = 0; c < 3; ++c)
            worst = std::max(worst, std::abs(int(a[i + c]) - int(b[i + c])));
        d.maxChannel = std::max(d.maxChannel, worst);
        sum += worst;
        if (worst > 16) ++far;
    }
    d.mean = sum / double(a.size() / 4);
    d.farShare = double(far) / double(a.size() / 4);
    return d;
}

class Software : public ::testing::Test {
protected:
    fixtures::ResourceDir dir;
    void SetUp() override { Director::reset(); }
    void TearDown() override { Director::reset(); }
    static void configure(int w, int h, Renderer* renderer) {
        Director* d = Director::instance();
        d->setFrameSize(Size(float(w), float(h)));
        d->setDesignResolutionFixedWidth(Size(640, 1136));
        d->setRenderer(renderer);
    }
};

} // namespace

TEST_F(Software, DrawsEveryKindOfNodeAsTheGlWindowDoes) {
    ASSERT_TRUE(fixtures::writeEveryNodeAssets(dir));
    std::string error;
    SdlWindow::Options o;
    o.width = 450; // the game's window: the design area scaled down
    o.height = 800;
    o.renderer = RendererChoice::Gl;
    auto window = SdlWindow::open(o, error);
    ASSERT_TRUE(window) << error;
    SdlRenderer gl(window->renderer());
    ASSERT_TRUE(gl.clippingSupported()) << window->driverName();
    configure(gl.outputWidth(), gl.outputHeight(), &gl);
    fixtures::EveryNode every = fixtures::buildEveryNodeScene();
    ASSERT_NE(every.scene, nullptr);
    Director::instance()->runWithScene(every.scene);
    SoftRenderer soft(gl.outputWidth(), gl.outputHeight());
    for (int frame = 1; frame <= 90; ++frame) {
        Director::instance()->setRenderer(&gl);
        Director::instance()->step(1.0f / 60);
        if (frame % 30 != 0) continue; // particles under way, the card turning
        std::vector<std::uint8_t> expected, actual;
        int w = 0, h = 0;
        ASSERT_TRUE(gl.readLastFrame(expected, w, h));
        Director::instance()->setRenderer(&soft);
        Director::instance()->render();
        ASSERT_TRUE(soft.readLastFrame(actual, w, h));
        const Difference d = compare(expected, actual);
        EXPECT_LT(d.mean, 0.5) << "frame " << frame;
        EXPECT_LE(d.farShare, 0.001) << "frame " << frame << ", worst channel " << d.maxChannel;
        EXPECT_EQ(soft.lastFrameStats().batches, gl.lastFrameStats().batches)
            << "one draw list, one batching";
        if (frame == 90)
            if (const char* keep = std::getenv("FLIPNOOK_SOFTWARE_PNG")) soft.saveScreenshot(keep);
    }
}

TEST_F(Software, RedrawsOnlyWhatChangedAndLooksLikeAWholeRedraw) {
    ASSERT_TRUE(fixtures::writeEveryNodeAssets(dir));
    dir.writeSolidPng("ball.png", 40, 40, Rgba(250, 200, 20, 255));
    SoftRenderer changed(450, 800), whole(450, 800);
    whole.setDirtyRects(false);
    configure(450, 800, &changed);
    fixtures::EveryNode every = fixtures::buildEveryNodeScene();
    ASSERT_NE(every.scene, nullptr);
    Sprite* ball = Sprite::create("ball.png");
    ball->setPosition(Point(100, 600));
    every.scene->addChild(ball, 50);
    Director::instance()->runWithScene(every.scene);
    long smallest = -1;
    for (int frame = 1; frame <= 40; ++frame) {
        ball->setPosition(Point(100.0f + 3.5f * float(frame), 600)); // a moving picture on top of the rest
        if (frame == 20) ball->setVisible(false);                    // a draw that goes
        if (frame == 25) ball->setVisible(true);                     // and comes back
        Director::instance()->setRenderer(&changed);
        Director::instance()->step(1.0f / 60);
        long area = 0;
        for (const PixelRect& r : changed.lastChangedRects())
            area += r.area();
        if (frame > 1 && (smallest < 0 || area < smallest)) smallest = area;
        Director::instance()->setRenderer(&whole);
        Director::instance()->render();
        ASSERT_EQ(changed.frameBuffer().pixels.size(), whole.frameBuffer().pixels.size());
        ASSERT_EQ(std::memcmp(changed.frameBuffer().pixels.data(), whole.frameBuffer().pixels.data(),
                              whole.frameBuffer().pixels.size()),
                  0)
            << "frame " << frame << ": the redrawn rectangles differ from a whole redraw";
    }
    EXPECT_GT(smallest, 0);
    EXPECT_LT(smallest, 450L * 800L / 4) << "a small change redraws a small part";
}

TEST_F(Software, AnUnchangedFrameIsNotDrawnAndANestingChangeRedrawsAll) {
    SoftRenderer r(320, 568);
    r.setDesignSize(Size(640, 1136));
    auto frame = [&](float x, bool layer) {
        r.beginFrame(Rgba(10, 20, 30, 255));
        r.drawQuad(nullptr, Rect(0, 0, 640, 1136), Rect(0, 0, 1, 1), false, Transform::identity(),
                   Rgba(200, 200, 200, 255), BlendMode::Normal);
        if (layer) r.beginLayer();
        r.drawQuad(nullptr, Rect(0, 0, 50, 50), Rect(0, 0, 1, 1), false, Transform::translation(x, 300),
                   Rgba(250, 0, 0, 255), BlendMode::Normal);
        if (layer) r.endLayer(BlendMode::Normal);
        r.endFrame();
    };
    frame(100, false);
    ASSERT_FALSE(r.lastFrameSkipped());
    frame(100, false);
    EXPECT_TRUE(r.lastFrameSkipped()) << "the same draws again";
    frame(140, false);
    ASSERT_FALSE(r.lastFrameSkipped());
    ASSERT_EQ(r.lastChangedRects().size(), 1u) << "before and after overlap: one rectangle";
    const PixelRect moved = r.lastChangedRects()[0];
    EXPECT_LE(moved.w, (40 + 50) / 2 + 4);
    EXPECT_LE(moved.h, 50 / 2 + 4);
    frame(140, true);
    ASSERT_EQ(r.lastChangedRects().size(), 1u);
    EXPECT_EQ(r.lastChangedRects()[0], (PixelRect{0, 0, 320, 568})) << "a layer more: all of it";
    r.invalidate();
    frame(140, true);
    EXPECT_FALSE(r.lastFrameSkipped()) << "invalidated: drawn whole";
    EXPECT_EQ(r.lastChangedRects()[0], (PixelRect{0, 0, 320, 568}));
}

TEST_F(Software, PictureCopiesStayWithinTheirLimitsAndComeBackWhenDrawnAgain) {
    SoftRenderer r(64, 64);
    r.setDesignSize(Size(64, 64));
    constexpr std::size_t kPicture = 32 * 32 * 4;
    r.setCopyLimits(3 * kPicture, 4); // three pictures; four frames undrawn and one goes
    auto picture = [](std::uint8_t red) {
        std::vector<std::uint8_t> rgba(kPicture);
        for (std::size_t i = 0; i < rgba.size(); i += 4)
            rgba[i] = red, rgba[i + 3] = 255;
        return retainRef(Texture::createWithPixels(32, 32, rgba));
    };
    auto draw = [&](const std::vector<Texture*>& textures, float x) {
        r.beginFrame(Rgba(0, 0, 0, 255));
        float y = 0;
        for (Texture* t : textures) {
            r.drawQuad(t, Rect(0, 0, 16, 16), Rect(0, 0, 1, 1), false, Transform::translation(x, y),
                       Rgba(255, 255, 255, 255), BlendMode::Normal);
            y += 16;
        }
        r.endFrame();
    };
    std::vector<RefPtr<Texture>> kept;
    for (int i = 0; i < 4; ++i)
        kept.push_back(picture(std::uint8_t(50 * (i + 1))));
    AutoreleasePool::current().drain();

    // A frame that needs more than the budget keeps all it needs.
    draw({kept[0].get(), kept[1].get(), kept[2].get(), kept[3].get()}, 0);
    EXPECT_EQ(r.copiedPictures(), 4u);
    // Beyond the budget the longest unused go first.
    draw({kept[0].get()}, 1);
    EXPECT_EQ(r.copiedPictures(), 3u);
    EXPECT_LE(r.copiedBytes(), 3 * kPicture);
    // Undrawn for long enough, every copy but the one still drawn goes.
    for (int frame = 0; frame < 6; ++frame)
        draw({kept[0].get()}, float(2 + frame % 2));
    EXPECT_EQ(r.copiedPictures(), 1u);
    EXPECT_EQ(r.copiedBytes(), kPicture);

    // An evicted picture is copied again and drawn as before.
    draw({kept[3].get()}, 0);
    std::vector<std::uint8_t> rgba;
    int w = 0, h = 0;
    ASSERT_TRUE(r.readLastFrame(rgba, w, h));
    const std::size_t centre = (std::size_t(h - 8) * std::size_t(w) + 8) * 4; // rows run top down
    EXPECT_EQ(rgba[centre], 200);
    EXPECT_EQ(rgba[centre + 1], 0);
}
