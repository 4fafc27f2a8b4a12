/*
 * Paints a set of pictures, particle and font files into a resource root, then builds one scene
 * that puts them to use. writeEveryNodeAssets has to succeed first, and its ResourceDir has to
 * stay alive, because buildEveryNodeScene loads every.plist, sparks.plist, fixture.fnt and
 * label.ttf by name. The two halves share the sheet layout: regions painted pixel by pixel in
 * every.png are listed again as rectangles in every.plist. The table's data source travels back to
 * the caller beside the scene, since the table is given only a raw pointer to it.
 */
#include "tests/visuals/EveryNode.h"

#include "engine/render/Texture.h"
#include "engine/scene/ClippingNode.h"
#include "engine/scene/Label.h"
#include "engine/scene/Layer.h"
#include "engine/scene/ParticleSystem.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/SpriteFrame.h"
#include "engine/ui/Button.h"
#include "engine/ui/TableView.h"
#include "tests/visuals/Fixtures.h"

#include <cmath>
#include <cstdio>

using namespace engine;

namespace fixtures {

namespace {

// Takes coordinates local to the card, so one function paints both cards on the sheet; the caller
// subtracts the card's left edge first.
Rgba card(int x, int y, Rgba face) {
    // Rounded-corner card with a white rim.
    const int w = 120, h = 160, r = 16;
    // Compares squared distances, so no root is needed. For the top-left corner the centre is (16,
    // 16): pixel (0, 0) gives 256 + 256 = 512 > 256 and is cut away, while (5, 5) gives 242 and
    // stays.
    auto outside = [&](int cx, int cy) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) > r * r; };
    if ((x < r && y < r && outside(r, r)) || (x >= w - r && y < r && outside(w - r - 1, r)) ||
        (x < r && y >= h - r && outside(r, h - r - 1)) ||
        (x >= w - r && y >= h - r && outside(w - r - 1, h - r - 1)))
        return Rgba(0, 0, 0, 0);
    // The rim test comes after the corner test; the other way round, white would fill the cut
    // corners.
    if (x < 6 || y < 6 || x >= w - 6 || y >= h - 6) return Rgba(255, 255, 255, 255);
    return face;
}

// Data source for the table. Cells are recycled, so a cell's children are built once and only the
// text changes from row to row.
class Rows : public TableViewDataSource {
public:
    // 260 is also the width given to the table in buildEveryNodeScene; change both together.
    Size tableCellSizeForIndex(TableView*, std::ptrdiff_t) override { return Size(260, 60); }
    TableViewCell* tableCellAtIndex(TableView* table, std::ptrdiff_t idx) override {
        TableViewCell* cell = table->dequeueCell();
        // Null means there is no used cell to take over, so a new one is built here.
        if (!cell) {
            cell = TableViewCell::create();
            auto* bar = NineSliceSprite::createWithSpriteFrameName("panel.png");
            bar->setContentSize(Size(250, 54));
            bar->setPosition(130, 30);
            cell->addChild(bar, 0, 1);
            Label* text = Label::createWithBMFont("fixture.fnt", "");
            text->setColor(Rgb{90, 40, 120});
            text->setScale(0.8f);
            text->setPosition(130, 30);
            // Tag 2 is how a recycled cell finds its label again below; z-order 1 keeps the text
            // in front of the bar.
            cell->addChild(text, 1, 2);
        }
        char line[32];
        // Indices start at 0 and the labels at 1, so index 0 reads "Row 1". %td is the format for
        // ptrdiff_t.
        std::snprintf(line, sizeof line, "Row %td", idx + 1);
        // The cast is unchecked and relies on tag 2 belonging to the Label added above.
        static_cast<Label*>(cell->getChildByTag(2))->setString(line);
        return cell;
    }
    // 20 rows of 60 units make 1200, three times the table's height of 400, so the table has
    // something to scroll.
    std::ptrdiff_t numberOfCellsInTableView(TableView*) override { return 20; }
};

} // namespace

bool writeEveryNodeAssets(const ResourceDir& dir) {
    // One sheet: two cards, a panel for nine-slicing, a round mask, a checker picture.
    const int W = 640, H = 256;
    // Called for each pixel of the sheet. What no region claims stays transparent, which leaves
    // gaps of at least 4 pixels between neighbours. Moving a region means changing its rectangle
    // in every.plist too.
    dir.writePng("every.png", W, H, [&](int x, int y) -> Rgba {
        if (x < 120 && y < 160) return card(x, y, Rgba(70, 160, 240, 255));
        if (x >= 128 && x < 248 && y < 160) return card(x - 128, y, Rgba(250, 170, 40, 255));
        if (x >= 256 && x < 316 && y < 60) { // panel: dark rim, light inside
            const int px = x - 256, py = y;
            if (px < 4 || py < 4 || px >= 56 || py >= 56) return Rgba(90, 40, 120, 255);
            return Rgba(240, 220, 255, 230);
        }
        if (x >= 320 && x < 520 && y < 200) { // mask: opaque circle of radius 100
            // 99.5 is the middle of pixels 0 to 199, so the circle is symmetrical. The leftmost
            // pixel of row 99 gives 9900.25 + 0.25, within 10000 and opaque; a corner gives about
            // 19800 and is transparent.
            const float dx = float(x - 320) - 99.5f, dy = float(y) - 99.5f;
            return dx * dx + dy * dy <= 100.0f * 100.0f ? Rgba(255, 255, 255, 255) : Rgba(255, 255, 255, 0);
        }
        return Rgba(0, 0, 0, 0);
    });
    dir.writeSolidPng("red.png", 200, 200, Rgba(230, 30, 40, 255));
    dir.writePng("dot.png", 32, 32, [](int x, int y) {
        // Alpha falls in a straight line from the middle to the edge: pixel (15, 15) is about
        // 0.044 away and gets 243. A corner is about 1.37 away, so the clamp to 0 is needed before
        // the conversion to an unsigned byte.
        const float d = std::hypot(float(x) - 15.5f, float(y) - 15.5f) / 16.0f;
        return Rgba(255, 255, 255, std::uint8_t(std::max(0.0f, 1.0f - d) * 255));
    });
    dir.write("every.plist", R"(<plist><dict><key>frames</key><dict>
      <key>blue.png</key><dict><key>rect</key><string>{{0,0},{120,160}}</string></dict>
      <key>orange.png</key><dict><key>rect</key><string>{{128,0},{120,160}}</string></dict>
      <key>panel.png</key><dict><key>rect</key><string>{{256,0},{60,60}}</string></dict>
      <key>mask.png</key><dict><key>rect</key><string>{{320,0},{200,200}}</string></dict>
    </dict><key>meta</key><dict><key>image</key><string>every.png</string></dict></dict></plist>)");
    // Particles shrink from 26 to 6 and fade from alpha 1 to 0 over their life. The texture is the
    // dot.png written above.
    dir.write("sparks.plist", R"(<plist><dict>
      <key>duration</key><real>-1</real><key>maxParticles</key><integer>120</integer>
      <key>particleLifespan</key><real>1.2</real><key>particleLifespanVariance</key><real>0.4</real>
      <key>angle</key><real>90</real><key>angleVariance</key><real>40</real>
      <key>speed</key><real>160</real><key>speedVariance</key><real>40</real><key>gravityy</key><real>-120</real>
      <key>startParticleSize</key><real>26</real><key>finishParticleSize</key><real>6</real>
      <key>startColorRed</key><real>1</real><key>startColorGreen</key><real>0.85</real><key>startColorBlue</key><real>0.2</real>
      <key>startColorAlpha</key><real>1</real><key>finishColorRed</key><real>1</real><key>finishColorAlpha</key><real>0</real>
      <key>blendAdditive</key><true/><key>textureFileName</key><string>dot.png</string>
    </dict></plist>)");
    const std::string ttf = systemFont();
    if (ttf.empty()) return false;
    // Copies the system font into the resource root, so that the scene can load it by a relative
    // name. The lambda is called on the spot to produce the bytes.
    dir.write("label.ttf", [&] {
        std::FILE* f = std::fopen(ttf.c_str(), "rb");
        std::string bytes;
        if (!f) return bytes;
        char buf[65536];
        std::size_t n;
        // fread gives 0 at the end of the file. Appending by length keeps the NUL bytes a font
        // file contains.
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            bytes.append(buf, n);
        std::fclose(f);
        return bytes;
    }());
    return bakeBitmapFont(dir, "fixture", ttf, 40);
}

// Gives back a null scene and null rows when the sheet cannot be loaded. The labels also need both
// fonts, so call this only after writeEveryNodeAssets returned true.
EveryNode buildEveryNodeScene() {
    EveryNode out;
    if (!SpriteFrameCache::instance().addSpriteFramesWithFile("every.plist")) return out;
    Scene* scene = Scene::create();
    scene->addChild(ColorLayer::create(Rgba(30, 110, 90, 255)), -10);

    // Sprites: a row of cards, one tinted, one turned, one turning edge-on.
    const char* faces[] = {"blue.png", "orange.png", "blue.png", "orange.png"};
    // Centres fall at x = 95, 245, 395 and 545. With cards 120 wide that leaves gaps of 30 and a
    // margin of 35 on both sides of the 640 design width.
    for (int i = 0; i < 4; ++i) {
        Sprite* s = Sprite::createWithSpriteFrameName(faces[i]);
        s->setPosition(95 + 150 * i, 1020);
        if (i == 1) s->setRotation(-12);
        if (i == 2) s->setColor(Rgb{255, 150, 150});
        if (i == 3) s->setVerticalRotation(55);
        scene->addChild(s);
    }

    // A nine-slice panel with a bitmap-font title (with shadow) and a TrueType label.
    auto* panel = NineSliceSprite::createWithSpriteFrameName("panel.png");
    panel->setContentSize(Size(580, 190));
    panel->setPosition(320, 800);
    scene->addChild(panel);
    Label* title = Label::createWithBMFont("fixture.fnt", "Every node", TextHAlignment::Center);
    title->setTextColor(Rgba(255, 230, 80, 255));
    title->enableShadow(Rgba(0, 0, 0, 255), Size(3, -3), 0);
    title->setPosition(320, 845);
    // The labels are siblings of the panel, not children: their positions are in scene units, and
    // z-order 1 keeps them in front of it.
    scene->addChild(title, 1);
    Label* ttf = Label::createWithTTF("TrueType text, wrapped at a width of four hundred units", "label.ttf",
                                      26, Size(420, 0), TextHAlignment::Center);
    ttf->setTextColor(Rgba(60, 20, 90, 255));
    ttf->setPosition(320, 765);
    scene->addChild(ttf, 1);

    // A picture clipped to a circle.
    out.clipCentre = Point(170, 480);
    // Mask and picture are both 200 x 200 and share one centre, so the circle just touches the
    // sides of the square. The clipping node itself is not moved, which is why clipCentre is also
    // a scene position.
    Node* stencil = Node::create();
    Sprite* mask = Sprite::createWithSpriteFrameName("mask.png");
    mask->setPosition(out.clipCentre);
    stencil->addChild(mask);
    ClippingNode* clip = ClippingNode::create(stencil);
    // mask.png has alpha 255 inside the circle and 0 around it, so the cut follows the alpha and
    // not the square outline of the sprite.
    clip->setAlphaThreshold(0);
    Sprite* picture = Sprite::create("red.png");
    picture->setPosition(out.clipCentre);
    clip->addChild(picture);
    scene->addChild(clip);

    // Particles rising from below the circle.
    ParticleSystem* sparks = ParticleSystem::create("sparks.plist");
    // Same x as the circle, whose lowest point is y = 480 - 100 = 380, so the sparks start 220
    // units beneath it.
    sparks->setPosition(170, 160);
    scene->addChild(sparks, 2);

    // A table view on the right.
    auto rows = std::make_unique<Rows>();
    TableView* table = TableView::create(rows.get(), Size(260, 400));
    table->setPosition(350, 250);
    scene->addChild(table);

    // A widget button at the bottom.
    Button* button = Button::create("panel.png", "panel.png");
    button->setScale9Enabled(true);
    button->setContentSize(Size(300, 80));
    button->setPosition(320, 130);
    scene->addChild(button);
    Label* caption = Label::createWithBMFont("fixture.fnt", "Button", TextHAlignment::Center);
    caption->setColor(Rgb{90, 40, 120});
    // Half of 300 x 80: a child's position is measured in the button's own space.
    caption->setPosition(150, 40);
    button->addChild(caption, 1);

    out.scene = scene;
    // Moving the unique_ptr does not move the Rows object, so the pointer held by the table stays
    // valid.
    out.rows = std::move(rows);
    return out;
}

} // namespace fixtures
