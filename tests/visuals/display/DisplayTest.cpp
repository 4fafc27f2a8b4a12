// The SDL2 back end in a real window: every kind of node drawn, clipping checked by
// reading pixels back, batches as the headless renderer counts them, and mouse input
// through the desktop loop.
#include "engine/app/Application.h"
#include "engine/app/Director.h"
#include "engine/platform/desktop/Desktop.h"
#include "engine/render/Texture.h"
#include "engine/render/headless/HeadlessRenderer.h"
#include "engine/render/sdl/SdlRenderer.h"
#include "engine/scene/ClippingNode.h"
#include "engine/scene/Label.h"
#include "engine/scene/LabelFont.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/SpriteFrame.h"
#include "engine/ui/Button.h"
#include "tests/visuals/EveryNode.h"
#include "tests/visuals/Fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>

using namespace engine;

namespace {

// Draws scenes through the SDL renderer in a real window and judges them by the pixels, statistics
// and touches that come back. open() makes the window and renderer and points the shared Director
// at them, frames() steps the scene and copies the last picture into pixels, and at() looks a
// design point up in that copy, so drawing tests use them in that order. The compositing test
// drives the renderer directly and fills pixels itself. The mouse tests leave open() out: they
// queue SDL events from an application's launch callback and let runDesktop() run the loop.
class Window : public ::testing::Test {
protected:
    fixtures::ResourceDir dir;
    std::unique_ptr<SdlWindow> window;
    std::unique_ptr<SdlRenderer> renderer;
    std::vector<std::uint8_t> pixels;
    int width = 0, height = 0;

    // Returns void because gtest's ASSERT macros leave the enclosing function with a bare return.
    // The Director is reset first so that no scene or renderer of an earlier test is still in use
    // when the new window opens.
    void open(int w, int h) {
        Director::reset();
        std::string error;
        SdlWindow::Options o;
        o.width = w;
        o.height = h;
        window = SdlWindow::open(o, error);
        ASSERT_TRUE(window) << error;
        renderer = std::make_unique<SdlRenderer>(window->renderer());
        Director* d = Director::instance();
        // Taken from the renderer's output, not from w and h, because on a high-density display
        // the output can have more pixels than the window has units. With a 320 x 568 output and a
        // design width of 640, one design unit is half a pixel.
        d->setFrameSize(Size(float(renderer->outputWidth()), float(renderer->outputHeight())));
        d->setDesignResolutionFixedWidth(Size(640, 1136));
        d->setRenderer(renderer.get());
    }
    void TearDown() override {
        // The order matters: the Director holds a plain pointer to the renderer, and the renderer
        // was built on the window's SDL renderer, so each user goes before what it uses. Tests
        // that skip open() have null pointers here, which reset() accepts.
        Director::reset();
        renderer.reset();
        window.reset();
    }
    // Advances the scene n steps of a sixtieth of a second, but reads back just the last picture.
    // pixels, width and height describe that picture until the next read, so at() must not be used
    // before a read has succeeded.
    void frames(int n) {
        for (int i = 0; i < n; ++i)
            Director::instance()->step(1.0f / 60);
        ASSERT_TRUE(renderer->readLastFrame(pixels, width, height));
    }
    // Turns a design point, with y up, into a pixel of the copied frame, whose rows run top down
    // with four bytes a pixel. In a 320 x 568 window (100, 900) becomes pixel (50, 118). The clamp
    // keeps the index inside the buffer, so a point off the frame yields the nearest edge pixel
    // and not an error.
    Rgba at(Point design) const {
        const SDL_FPoint p = renderer->designToPixel(design);
        const int x = std::clamp(int(p.x), 0, width - 1), y = std::clamp(int(p.y), 0, height - 1);
        const std::uint8_t* q = pixels.data() + (std::size_t(y) * width + x) * 4;
        return Rgba(q[0], q[1], q[2], q[3]);
    }
    // The limits leave room for rounding around the test pictures' red of (230, 30, 40), while the
    // green background (30, 110, 90), black and pure blue fail on the red channel alone.
    static bool isRed(Rgba c) { return c.r > 200 && c.g < 60 && c.b < 70; }
};

} // namespace

TEST_F(Window, EveryNodeKindDrawsAndTheRoundMaskReallyClips) {
    ASSERT_TRUE(fixtures::writeEveryNodeAssets(dir));
    open(640, 1136);
    ASSERT_TRUE(renderer->clippingSupported()) << window->driverName();
    fixtures::EveryNode every = fixtures::buildEveryNodeScene();
    ASSERT_NE(every.scene, nullptr);
    Director::instance()->runWithScene(every.scene);
    frames(90); // particles under way
    const std::string out = ::testing::TempDir() + "every-node.png";
    ASSERT_TRUE(renderer->saveScreenshot(out));
    if (const char* copy = std::getenv("FLIPNOOK_EVERY_NODE_PNG")) renderer->saveScreenshot(copy);
    Texture* shot = TextureCache::instance().addImage(out);
    ASSERT_NE(shot, nullptr);
    // width was set by the read in frames(), so this ties the saved file, loaded back as a
    // texture, to the frame that was read.
    EXPECT_EQ(shot->getPixelsWide(), width);

    // Looks at every seventh pixel and packs its red, green and blue into one number, leaving
    // alpha out. The set then holds distinct colours, and a blank or single-coloured frame would
    // leave just one entry.
    std::set<std::uint32_t> colours;
    for (std::size_t i = 0; i < pixels.size(); i += 4 * 7)
        colours.insert(pixels[i] | pixels[i + 1] << 8 | pixels[i + 2] << 16);
    EXPECT_GT(colours.size(), 100u) << "not blank";

    // Inside the circle: the red picture. In the square's corners: the background.
    const Point c = every.clipCentre;
    // These offsets lie up to 95 units from the centre, for instance (60, 60) at about 85. They
    // show that the mask lets the picture through, but would pass without any clipping too; the
    // corners below settle that.
    for (Point d : {Point(0, 0), Point(60, 60), Point(-60, 60), Point(0, -95), Point(95, 0)})
        EXPECT_TRUE(isRed(at(c + d))) << d.x << "," << d.y;
    // The corners are about 127 units from the centre, outside the circle though within the square
    // picture. Comparing with the exact background colour also rules out a mask that paints its
    // own colour there.
    for (Point d : {Point(90, 90), Point(-90, 90), Point(90, -90), Point(-90, -90)}) {
        const Rgba bg = at(c + d);
        EXPECT_FALSE(isRed(bg)) << d.x << "," << d.y;
        EXPECT_EQ(bg, Rgba(30, 110, 90, 255)) << d.x << "," << d.y;
    }
    // The card turned 55 degrees about its vertical axis is narrower but still there.
    const Rgba cardCentre = at(Point(95 + 450, 1020));
    EXPECT_GT(cardCentre.r, 200) << "orange face";
    // Background at 50 units left of the centre means the turned face reaches less far than that
    // on this side. Without the turn being projected, the check on the centre alone would still
    // pass.
    EXPECT_EQ(at(Point(95 + 450 - 50, 1020)), Rgba(30, 110, 90, 255)) << "its sides fold away";
}

TEST_F(Window, ClippingHonoursInversionThresholdAndNesting) {
    // Mask: left half opaque, right half alpha 100 (0.39).
    dir.writePng("mask.png", 100, 100, [](int x, int) { return Rgba(255, 255, 255, x < 50 ? 255 : 100); });
    dir.writeSolidPng("red.png", 100, 100, Rgba(230, 30, 40, 255));
    dir.writeSolidPng("white.png", 100, 100, Rgba(255, 255, 255, 255));
    open(320, 568);
    Scene* scene = Scene::create();
    scene->addChild(ColorLayer::create(Rgba(0, 0, 0, 255)), -1);
    // Builds one masked red square and adds it to the scene. The mask covers 50 units to either
    // side of the given point and the red, scaled to 140 units, covers 70, so a ring 20 units wide
    // shows whether clipping happens outside the mask. The node is returned so that another clip
    // can be nested in it.
    auto clipped = [&](float threshold, bool inverted, Point at) {
        ClippingNode* clip = ClippingNode::create(Sprite::create("mask.png"));
        clip->setAlphaThreshold(threshold);
        clip->setInverted(inverted);
        clip->setPosition(at);
        Sprite* red = Sprite::create("red.png");
        red->setScale(1.4f); // reaches beyond the mask
        clip->addChild(red);
        scene->addChild(clip);
        return clip;
    };
    clipped(0.5f, false, Point(100, 900));
    clipped(0.2f, false, Point(300, 900));
    clipped(0.5f, true, Point(500, 900));
    // Nested: the inner clip's picture shows only where both masks pass.
    ClippingNode* outer = clipped(1.0f, false, Point(300, 500));
    ClippingNode* inner = ClippingNode::create(Sprite::create("mask.png"));
    inner->setAlphaThreshold(0.5f);
    // Relative to the outer clip at (300, 500), so the inner mask is centred on (350, 500) and its
    // opaque half shares x 300 to 350 with the outer mask.
    inner->setPosition(Point(50, 0));
    Sprite* blue = Sprite::create("white.png");
    blue->setColor(Rgb{0, 0, 255});
    inner->addChild(blue);
    // The higher z order draws the inner clip over the outer's red square; otherwise the red would
    // cover the blue in the strip they share.
    outer->addChild(inner, 1);
    Director::instance()->runWithScene(scene);
    frames(2);
    EXPECT_TRUE(isRed(at(Point(80, 900))));
    EXPECT_FALSE(isRed(at(Point(120, 900)))) << "alpha 100 is below 0.5";
    EXPECT_FALSE(isRed(at(Point(100, 970)))) << "outside the mask";
    EXPECT_TRUE(isRed(at(Point(320, 900)))) << "alpha 100 is above 0.2";
    // With inversion the opaque half is what gets hidden, so x 480, left of the mask's centre,
    // loses its red, while x 520 has alpha 0.39, fails the 0.5 threshold and therefore shows.
    EXPECT_FALSE(isRed(at(Point(480, 900))));
    EXPECT_TRUE(isRed(at(Point(520, 900)))) << "inverted";
    EXPECT_TRUE(isRed(at(Point(500, 965)))) << "inverted: outside the mask shows";
    // Outer mask spans x 250..350 (threshold 1: all of it), the inner one 300..400
    // (threshold 0.5: its opaque half 300..350).
    EXPECT_TRUE(isRed(at(Point(260, 500)))) << "the outer picture";
    EXPECT_GT(at(Point(310, 500)).b, 200) << "the inner picture";
    EXPECT_GT(at(Point(340, 500)).b, 200) << "threshold 1 keeps the stencil's faint half";
    EXPECT_EQ(at(Point(360, 500)), Rgba(0, 0, 0, 255)) << "outside the outer mask";
}

TEST_F(Window, BatchesAsTheHeadlessRendererCounts) {
    ASSERT_TRUE(fixtures::writeEveryNodeAssets(dir));
    open(320, 568);
    fixtures::EveryNode every = fixtures::buildEveryNodeScene();
    ASSERT_NE(every.scene, nullptr);
    Director::instance()->runWithScene(every.scene);
    frames(1);
    const RenderStats sdl = renderer->lastFrameStats();
    HeadlessRenderer headless;
    Director::instance()->setRenderer(&headless);
    // render() draws the scene as it stands. Another step() would move the particles and
    // animations on, and the two counts would then belong to different pictures.
    Director::instance()->render();
    const RenderStats counted = headless.lastFrameStats();
    EXPECT_EQ(sdl.quads, counted.quads);
    EXPECT_EQ(sdl.batches, counted.batches);
    EXPECT_EQ(sdl.triangles, counted.triangles);
    // Fewer batches than half the quads means more than two quads to a batch on average. The
    // division is whole-numbered: 41 quads would allow at most 19 batches.
    EXPECT_LT(sdl.batches, sdl.quads / 2) << "quads of one texture go out together";
    // headless is a local and is destroyed before TearDown() runs, so the Director must be pointed
    // back at a renderer that is still alive.
    Director::instance()->setRenderer(renderer.get());
}

// Draws one translucent quad straight onto the frame and then again inside a layer that is blended
// onto the same background. Both must give the same colour, which fails if the layer's alpha is
// applied to its colour twice.
TEST_F(Window, TranslucentLayersCompositeLikeDirectDrawing) {
    dir.writeSolidPng("white.png", 50, 50, Rgba(255, 255, 255, 255));
    open(320, 568);
    std::vector<std::uint8_t> direct, layered;
    for (bool useLayer : {false, true}) {
        renderer->beginFrame(Rgba(20, 40, 200, 255));
        if (useLayer) renderer->beginLayer();
        Texture* t = TextureCache::instance().addImage("white.png");
        renderer->drawQuad(t, Rect(0, 0, 200, 200), Rect(0, 0, 1, 1), false, Transform::translation(100, 100),
                           Rgba(250, 120, 0, 140), BlendMode::Normal);
        if (useLayer) renderer->endLayer(BlendMode::Normal);
        renderer->endFrame();
        ASSERT_TRUE(renderer->readLastFrame(useLayer ? layered : direct, width, height));
    }
    // at() reads the member pixels, so each saved frame is put there in turn. Both have the same
    // size, so width and height fit either one.
    pixels = direct;
    const Rgba a = at(Point(200, 200));
    pixels = layered;
    const Rgba b = at(Point(200, 200));
    EXPECT_NEAR(a.r, b.r, 2);
    EXPECT_NEAR(a.g, b.g, 2);
    EXPECT_NEAR(a.b, b.b, 2);
    // The expected red from plain source-over blending: (250 * 140 + 20 * 115) / 255 = 146.
    // Weighting the quad's colour by its alpha twice would give about 84, far beyond the tolerance
    // of 2. This check also catches both paths being wrong in the same way.
    EXPECT_NEAR(a.r, (250 * 140 + 20 * 115) / 255, 2);
}

namespace {

// Shows two buttons and queues a left click on one of them while launching. runDesktop() is not
// handed this object, so it has to exist before that call, and it must outlive the buttons, whose
// listeners write to its counters by reference.
class ClickApp : public Application {
public:
    int ended = 0, decoy = 0;
    bool applicationDidFinishLaunching() override {
        Director* d = Director::instance();
        d->setDesignResolutionFixedWidth(Size(640, 1136));
        Scene* scene = Scene::create();
        // Window pixel (80, 100) of a 320-wide window is design (161, 935).
        auto button = [&](Point at, int& counter) {
            auto* b = Button::create("white.png", "white.png");
            // Lets the 8 x 8 picture stretch to the 40 x 40 content size, which gives the click 20
            // units of room on each side of the button's centre.
            b->setScale9Enabled(true);
            b->setContentSize(Size(40, 40));
            b->setPosition(at);
            b->addTouchEventListener(
                [&counter](Node*, TouchEventType t) { counter += t == TouchEventType::Ended; });
            scene->addChild(b);
        };
        button(Point(161, 935), ended);
        button(Point(161, 1136 - 935), decoy); // where a y-down mix-up would land
        d->runWithScene(scene);
        // SDL copies pushed events into its queue, so these locals may go out of scope. They wait
        // there until the desktop loop polls for them, after the scene has been set.
        SDL_Event down{};
        down.type = SDL_MOUSEBUTTONDOWN;
        down.button.button = SDL_BUTTON_LEFT;
        down.button.x = 80;
        down.button.y = 100;
        SDL_PushEvent(&down);
        // Copying the press keeps the button and position the same, so the release falls on the
        // button that was pressed and its listener gets an Ended.
        SDL_Event up = down;
        up.type = SDL_MOUSEBUTTONUP;
        SDL_PushEvent(&up);
        return true;
    }
    void applicationDidEnterBackground() override {}
    void applicationWillEnterForeground() override {}
};

} // namespace

TEST_F(Window, MouseClicksArriveAsTouchesInDesignCoordinates) {
    dir.writeSolidPng("white.png", 8, 8, Rgba(255, 255, 255, 255));
    // The buttons look their picture up by frame name, so the frame must be cached before the
    // application launches. The test relies on it outlasting the Director::reset() that follows.
    SpriteFrameCache::instance().addSpriteFrame(
        SpriteFrame::createWithTexture(TextureCache::instance().addImage("white.png")), "white.png");
    Director::reset();
    ClickApp app;
    std::vector<std::string> args = {"flipnook", "--width", "320", "--height", "568", "--quit-after", "0.2"};
    // argv points into the strings of args, so args must not grow or change until runDesktop() has
    // returned. The time given after --quit-after lets the loop end without anybody closing the
    // window.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    EXPECT_EQ(runDesktop(int(argv.size()), argv.data()), 0);
    // Exactly one also catches a click delivered twice, for example as both a mouse and a touch
    // event.
    EXPECT_EQ(app.ended, 1);
    EXPECT_EQ(app.decoy, 0);
}

namespace {

// A landscape window shows a 3:4 design area in its middle; a press beside it must not
// reach a button parked off the design area where that press lands in design units.
class BesideApp : public Application {
public:
    int inside = 0, parked = 0;
    bool applicationDidFinishLaunching() override {
        Director* d = Director::instance();
        d->setDesignResolutionFixedWidth(Size(640, 1136));
        // The limits are height over width. A 640 x 400 window has 0.625, below the lower limit of
        // 4 / 3, so the design area becomes 640 x 853.3 and leaves bars at its sides.
        d->setDesignAspectLimits(4.0f / 3, 21.0f / 9);
        Scene* scene = Scene::create();
        // 640 x 400 window: the 640 x 853.3 area at scale 0.46875, from x = 170 to 470.
        auto button = [&](Point at, int& counter) {
            auto* b = Button::create("white.png", "white.png");
            b->setScale9Enabled(true);
            b->setContentSize(Size(60, 60));
            b->setPosition(at);
            b->addTouchEventListener(
                [&counter](Node*, TouchEventType t) { counter += t == TouchEventType::Ended; });
            scene->addChild(b);
        };
        button(Point(320, 426.67f), inside);      // window pixel (320, 200)
        // Derived from (100 - 170) / 0.46875 = -149.33, with the same height as the other button.
        // The parked button therefore sits exactly under the press in design units, and only a
        // check against the design area can keep the press from it.
        button(Point(-149.33f, 426.67f), parked); // window pixel (100, 200), beside the game
        d->runWithScene(scene);
        // The press beside the area goes first and the one in the middle second, so the test also
        // shows that a rejected press does not block the next one.
        for (const int x : {100, 320}) {
            SDL_Event down{};
            down.type = SDL_MOUSEBUTTONDOWN;
            down.button.button = SDL_BUTTON_LEFT;
            down.button.x = x;
            down.button.y = 200;
            SDL_PushEvent(&down);
            SDL_Event up = down;
            up.type = SDL_MOUSEBUTTONUP;
            SDL_PushEvent(&up);
        }
        return true;
    }
    void applicationDidEnterBackground() override {}
    void applicationWillEnterForeground() override {}
};

} // namespace

TEST_F(Window, APressBesideTheGameInAWideWindowReachesNothing) {
    dir.writeSolidPng("white.png", 8, 8, Rgba(255, 255, 255, 255));
    SpriteFrameCache::instance().addSpriteFrame(
        SpriteFrame::createWithTexture(TextureCache::instance().addImage("white.png")), "white.png");
    Director::reset();
    BesideApp app;
    std::vector<std::string> args = {"flipnook", "--width", "640", "--height", "400", "--quit-after", "0.2"};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    EXPECT_EQ(runDesktop(int(argv.size()), argv.data()), 0);
    // Proves that input arrives at all; without it, a parked count of zero could simply mean that
    // no event was handled.
    EXPECT_EQ(app.inside, 1);
    EXPECT_EQ(app.parked, 0);
}

TEST_F(Window, AnUnchangedFrameIsNotSentAgain) {
    dir.writeSolidPng("white.png", 50, 50, Rgba(255, 255, 255, 255));
    open(320, 568);
    Scene* scene = Scene::create();
    Sprite* s = Sprite::create("white.png");
    s->setPosition(320, 568);
    scene->addChild(s);
    Director::instance()->runWithScene(scene);
    frames(1);
    EXPECT_FALSE(renderer->lastFrameSkipped());
    frames(1);
    EXPECT_TRUE(renderer->lastFrameSkipped()) << "nothing moved";
    // A skipped frame must still be readable, since frames() copies the picture back whether or
    // not anything was drawn.
    EXPECT_EQ(at(Point(320, 568)), Rgba(255, 255, 255, 255)) << "the kept frame is still the picture";
    s->setColor(Rgb{255, 0, 0});
    frames(1);
    EXPECT_FALSE(renderer->lastFrameSkipped());
    EXPECT_EQ(at(Point(320, 568)), Rgba(255, 0, 0, 255));
    // Nothing in the scene has changed since the last frame, so without this call the next one
    // would be skipped like the second.
    renderer->invalidate(); // as when the window is uncovered
    frames(1);
    EXPECT_FALSE(renderer->lastFrameSkipped());
    // A texture replaced by another at the same place with the same geometry still redraws.
    Texture* other = Texture::createWithPixels(50, 50, std::vector<std::uint8_t>(50 * 50 * 4, 0x80));
    // Both pictures are 50 x 50 and the sprite keeps its place and tint, so the texture is the one
    // thing that differs. Comparing geometry and colour alone would wrongly keep the old frame.
    s->setTexture(other);
    frames(1);
    EXPECT_FALSE(renderer->lastFrameSkipped());
}

TEST_F(Window, ReleasedPicturesStillDrawAndStillMask) {
    dir.writePng("disc.png", 100, 100, [](int x, int y) {
        const float dx = float(x) - 49.5f, dy = float(y) - 49.5f;
        return Rgba(255, 255, 255, dx * dx + dy * dy <= 50 * 50 ? 255 : 0);
    });
    dir.writeSolidPng("red.png", 100, 100, Rgba(230, 30, 40, 255));
    open(320, 568);
    // Has to be set before the first frame, because that frame uploads the disc and is what lets
    // its pixels go.
    renderer->setReleasePixelsAfterUpload(true);
    Scene* scene = Scene::create();
    scene->addChild(ColorLayer::create(Rgba(0, 0, 0, 255)), -1);
    Sprite* plain = Sprite::create("disc.png");
    plain->setPosition(100, 900);
    scene->addChild(plain);
    Director::instance()->runWithScene(scene);
    frames(1);
    EXPECT_FALSE(plain->getTexture()->hasPixels()) << "the GPU copy is enough";
    // Now the same picture as a stencil: its mask comes from the GPU copy.
    ClippingNode* clip = ClippingNode::create(Sprite::create("disc.png"));
    clip->setAlphaThreshold(0.5f);
    clip->addChild(Sprite::create("red.png"));
    clip->setPosition(400, 600);
    scene->addChild(clip);
    // The clip joined the scene after the disc's pixels had been released, so this frame is the
    // first to need the mask, and it has no pixels in main memory to build it from.
    frames(1);
    EXPECT_EQ(at(Point(100, 900)), Rgba(255, 255, 255, 255));
    EXPECT_TRUE(isRed(at(Point(400, 600))));
    // 45 units each way is about 64 from the centre, outside the radius of 50 but still within the
    // red square, which reaches 50 along each axis. Red here would mean that the mask was ignored.
    EXPECT_FALSE(isRed(at(Point(400 + 45, 600 + 45)))) << "outside the disc";
}

TEST_F(Window, TurnedSheetFramesShowUpright) {
    // Upright the picture is 40 x 20, red on its left, blue on its right. Stored a
    // quarter turn clockwise it is 20 x 40: red on top, blue below.
    dir.writePng("turned.png", 20, 40,
                 [](int, int y) { return y < 20 ? Rgba(230, 30, 40, 255) : Rgba(30, 40, 230, 255); });
    // The rect gives the size as stored in the sheet, 20 x 40, and the rotated flag tells the
    // reader to swap the sides, which makes the upright content size 40 x 20.
    dir.write("turned.plist", R"(<plist><dict><key>frames</key><dict>
      <key>pic.png</key><dict><key>rect</key><string>{{0,0},{20,40}}</string><key>rotated</key><true/></dict>
    </dict><key>meta</key><dict><key>image</key><string>turned.png</string></dict></dict></plist>)");
    // The frames are loaded before open(), so the test relies on the cache keeping them through
    // the Director::reset() made there.
    ASSERT_TRUE(SpriteFrameCache::instance().addSpriteFramesWithFile("turned.plist"));
    open(320, 568);
    Scene* scene = Scene::create();
    Sprite* sprite = Sprite::createWithSpriteFrameName("pic.png");
    sprite->setScale(4);
    sprite->setPosition(200, 800);
    scene->addChild(sprite);
    auto* panel = NineSliceSprite::createWithSpriteFrameName("pic.png");
    panel->setContentSize(Size(300, 100));
    panel->setPosition(320, 300);
    scene->addChild(panel);
    Director::instance()->runWithScene(scene);
    frames(1);
    EXPECT_EQ(sprite->getContentSize(), Size(40, 20));
    // Scaled by 4 the picture is 160 units wide, so 60 to either side falls well inside its
    // halves. A turn undone the wrong way would swap red and blue.
    EXPECT_TRUE(isRed(at(Point(200 - 60, 800))));
    EXPECT_GT(at(Point(200 + 60, 800)).b, 200);
    // The panel takes a different path from the sprite, with its pieces cut from the turned frame.
    // Its sides are at x 170 and 470, so these points lie 10 units inside them.
    EXPECT_TRUE(isRed(at(Point(320 - 140, 300)))) << "nine-slice: left column";
    EXPECT_GT(at(Point(320 + 140, 300)).b, 200) << "nine-slice: right column";
}

// Arabic, Hindi and Japanese labels in a real window: a bitmap font's stand-in letters in
// its outlined look (white fill over a dark outline) and a TrueType label's in its own
// colour, each where the label is.
TEST_F(Window, LabelsOfOtherScriptsDrawTheirStandInLetters) {
    if (!fixtures::linkNotoFonts(dir)) GTEST_SKIP() << "Debian's Noto fonts are missing (scripts/setup)";
    ASSERT_TRUE(fixtures::bakeOutlinedBitmapFont(dir, "game", fixtures::notoFont("latin.ttf"), 40));
    LabelFont::setFallbackFonts({"arabic.ttf", "devanagari.ttf", "cjk.otf"});

    open(450, 800);
    Scene* scene = Scene::create();
    // This sky blue meets none of the three colour tests below: its green of 189 is too low for
    // the white fill and too high for the outline and the caption ink.
    scene->addChild(ColorLayer::create(Rgba(56, 189, 248, 255)), -1);
    const struct {
        const char* language;
        const char* title;   // bitmap font
        const char* caption; // TrueType
    } rows[] = {{"ar", "أهلًا بك! هيا نلعب!", "من يلعب؟"},
                {"hi", "स्वागत है! चलो खेलें!", "कौन खेलेगा?"},
                {"ja", "ようこそ！ いっしょに あそぼう！", "だれが あそぶ？"}};
    std::vector<Label*> titles, captions;
    for (int i = 0; i < 3; ++i) {
        // The default language is shared by all labels, so it is set for each row before that
        // row's labels are created, and put back after the loop.
        Label::setDefaultLanguage(rows[i].language);
        Label* title = Label::createWithBMFont("game.fnt", rows[i].title, TextHAlignment::Center);
        Label* caption =
            Label::createWithTTF(rows[i].caption, "latin.ttf", 44, Size(), TextHAlignment::Center);
        ASSERT_NE(title, nullptr);
        ASSERT_NE(caption, nullptr);
        caption->setTextColor(Rgba(60, 20, 90, 255));
        title->setPosition(320, 900 - 300 * i);
        caption->setPosition(320, 820 - 300 * i);
        scene->addChild(title);
        scene->addChild(caption);
        titles.push_back(title);
        captions.push_back(caption);
    }
    Label::setDefaultLanguage("");
    Director::instance()->runWithScene(scene);
    frames(2);
    if (const char* copy = std::getenv("FLIPNOOK_SHAPED_TEXT_PNG")) renderer->saveScreenshot(copy);
    // The fallback list is shared too and would carry over into later tests. It is cleared only
    // once the frames have been drawn and read.
    LabelFont::setFallbackFonts({});

    // Counts the samples in a label's box whose colour passes the test. The box serves as design
    // coordinates because the labels are direct children of the scene. Steps of one design unit
    // are finer than the pixels, 640 / 450 = 1.42 units each, so a pixel is counted about twice on
    // average and 200 samples stand for roughly 100 pixels.
    auto count = [&](Label* label, auto&& wanted) {
        const Rect box = label->getBoundingBox();
        int n = 0;
        for (float y = box.minY(); y < box.maxY(); y += 1)
            for (float x = box.minX(); x < box.maxX(); x += 1)
                n += wanted(at(Point(x, y)));
        return n;
    };
    for (int i = 0; i < 3; ++i) {
        const int fill = count(titles[i], [](Rgba c) { return c.r > 235 && c.g > 235 && c.b > 235; });
        const int outline = count(titles[i], [](Rgba c) { return c.r < 60 && c.g < 60 && c.b < 110; });
        const int ink = count(captions[i], [](Rgba c) { return c.r < 90 && c.g < 50 && c.b < 120; });
        // These are low floors that show letters were drawn in each colour, not exact amounts, so
        // small differences in shaping or smoothing do not matter.
        EXPECT_GT(fill, 200) << rows[i].language;
        EXPECT_GT(outline, 100) << rows[i].language;
        EXPECT_GT(ink, 200) << rows[i].language;
    }
}
