// Game's overlays: the loading screen, the loading icon and the in-game notification.
#include "OnlineFixture.h"

#include "engine/app/Director.h"
#include "engine/platform/Http.h"
#include "engine/scene/Label.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "engine/ui/Menu.h"
#include "engine/ui/MenuItem.h"
#include "game/core/Game.h"
#include "game/online/SpriteFromURL.h"
#include "tests/kit/Stage.h"

using namespace engine;
using onlinetest::kGlyphWidth;

namespace {

// The overlays are found by their place in the tree: loading screens by tag 52 on the scene,
// notifications by their type among the scene's children. The helpers look at direct children
// only.
class OverlaysTest : public onlinetest::OnlineFixture {
protected:
    Node* loadingScreen() const { return scene()->getChildByTag(52); }
    static Node* boxOf(Node* backdrop) {
        // The box is taken to be the backdrop's first child, so a node added before it would break
        // the tests that use this.
        return backdrop && !backdrop->getChildren().empty() ? backdrop->getChildren().front() : nullptr;
    }
    // Returns the first match, and a subclass matches too: asking for a Sprite can give a
    // SpriteFromURL. Tests that need the plain kind have to check for it separately.
    template <class T> static T* childOfType(Node* parent) {
        for (Node* child : parent->getChildren())
            if (auto* t = dynamic_cast<T*>(child)) return t;
        return nullptr;
    }
    // The notification boxes: nine-slice children of the scene.
    std::vector<Node*> notifications() const {
        // The box of a loading screen is not counted, because it hangs below the backdrop and not
        // directly on the scene.
        std::vector<Node*> out;
        for (Node* child : scene()->getChildren())
            if (dynamic_cast<NineSliceSprite*>(child)) out.push_back(child);
        return out;
    }
    static std::vector<Label*> labelsOf(Node* box) {
        std::vector<Label*> out;
        for (Node* child : box->getChildren())
            if (auto* l = dynamic_cast<Label*>(child)) out.push_back(l);
        return out;
    }
};

TEST_F(OverlaysTest, LoadingScreenLayoutWithAndWithoutIcon) {
    const Size win = stage->winSize();
    struct Case {
        bool icon;
        Size box;
        float labelY;
    };
    // Without the icon the label sits at half the box height, 125 / 2 = 62.5. With it the box
    // grows to 400 × 400, the icon sits at 275 and the label 175 below that, at 100.
    for (Case c : {Case{false, Size(400, 125), 62.5f}, Case{true, Size(400, 400), 275 - 175}}) {
        SCOPED_TRACE(c.icon ? "with icon" : "without icon");
        Game::showLoadingScreen("Loading", c.icon);
        Node* backdrop = loadingScreen();
        ASSERT_NE(dynamic_cast<ColorLayer*>(backdrop), nullptr);
        EXPECT_EQ(backdrop->getLocalZOrder(), 10);
        EXPECT_EQ(backdrop->getOpacity(), 150);
        EXPECT_EQ(backdrop->getColor(), colors::black);
        Node* box = boxOf(backdrop);
        ASSERT_NE(dynamic_cast<NineSliceSprite*>(box), nullptr);
        EXPECT_EQ(box->getContentSize(), c.box);
        // The box stands 50 above the middle of the window in both layouts.
        EXPECT_EQ(box->getPosition(), Point(win.width * 0.5f, win.height * 0.5f + 50));
        EXPECT_EQ(box->getOpacity(), 175);

        Sprite* icon = childOfType<Sprite>(box);
        Label* label = childOfType<Label>(box);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->getString(), "Loading");
        EXPECT_EQ(label->getHorizontalAlignment(), TextHAlignment::Center);
        EXPECT_TRUE(label->isShadowEnabled());
        EXPECT_EQ(label->getShadowOffset(), Size(2, -2));
        EXPECT_EQ(label->getShadowColor(), Rgba(0, 0, 0, 255));
        EXPECT_EQ(label->getPosition(), Point(200, c.labelY));
        if (c.icon) {
            ASSERT_NE(icon, nullptr);
            EXPECT_EQ(icon->getSourceName(), "loading.png");
            EXPECT_FLOAT_EQ(icon->getScale(), 1.5f);
            EXPECT_EQ(icon->getPosition(), Point(200, 275));
        } else {
            EXPECT_EQ(icon, nullptr);
        }
        // Each round must take its own screen away, or the next one would find this one first
        // under the same tag.
        Game::hideLoadingScreen();
        EXPECT_EQ(loadingScreen(), nullptr);
    }
}

TEST_F(OverlaysTest, LongLoadingTextIsShrunkToFit) {
    // 60 glyphs of 10 each. To fit a width of 350 the scale must drop to about 0.58.
    const std::string text(60, 'x'); // 600 wide at scale 1
    Game::showLoadingScreen(text.c_str(), false);
    Label* label = childOfType<Label>(boxOf(loadingScreen()));
    ASSERT_NE(label, nullptr);
    const float shown = label->getContentSize().width * label->getScale();
    EXPECT_LT(label->getScale(), 1.0f);
    // 5 % of tolerance on the limits, so 367.5 wide here and 84 high below.
    EXPECT_LE(shown, 350 * 1.05f);
    EXPECT_LE(label->getContentSize().height * label->getScale(), 80 * 1.05f);
}

TEST_F(OverlaysTest, LoadingScreenSwallowsTouchesUntilHidden) {
    int activations = 0;
    auto* item = SpriteMenuItem::create(Sprite::createWithSpriteFrameName("restartGame.png"),
                                        Sprite::createWithSpriteFrameName("restartGamePressed.png"),
                                        [&](MenuItem*) { ++activations; });
    Menu* menu = Menu::create({item});
    // With the menu at the origin, the item's position (100, 100) is also the point that the test
    // taps.
    menu->setPosition(0, 0);
    item->setPosition(100, 100);
    holder()->addChild(menu);
    // A frame with the menu in place before the first tap.
    stage->stepFrames(1);

    Game::showLoadingScreen("Wait", true);
    // A second call adds a screen on top of the first and does not replace it, so two calls to
    // hide are needed below.
    Game::showLoadingScreen("Wait more", false);
    tap(Point(100, 100));
    EXPECT_EQ(activations, 0);
    Game::hideLoadingScreen(); // one call, one screen
    ASSERT_NE(loadingScreen(), nullptr);
    tap(Point(100, 100));
    EXPECT_EQ(activations, 0);
    Game::hideLoadingScreen();
    EXPECT_EQ(loadingScreen(), nullptr);
    Game::hideLoadingScreen(); // none left: nothing happens
    tap(Point(100, 100));
    // The same tap now reaches the item, which shows that the earlier ones were stopped by the
    // screens and did not just miss.
    EXPECT_EQ(activations, 1);
}

TEST_F(OverlaysTest, LoadingIconSpinsForEver) {
    Sprite* icon = Game::generateLoadingIcon();
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->getSourceName(), "loading.png");
    // The icon comes without a parent, and its action only runs once it is part of the running
    // scene.
    scene()->addChild(icon);
    advance(1.0);
    // 300 degrees a second. After three seconds the angle is 900 and not 180, so the rotation adds
    // up without being wrapped.
    EXPECT_NEAR(icon->getRotation(), 300, 0.01);
    advance(2.0);
    EXPECT_NEAR(icon->getRotation(), 900, 0.01);
}

TEST_F(OverlaysTest, NotificationSlidesDownAndRemovesItselfAfter5_25s) {
    const Size win = stage->winSize();
    // Without a user id there is no picture to look up, so the default frame is shown.
    Game::generateNotificacionInGame(nullptr, "New best", "You did it");
    ASSERT_EQ(notifications().size(), 1u);
    Node* box = notifications()[0];
    EXPECT_EQ(box->getLocalZOrder(), 10);
    EXPECT_EQ(box->getContentSize(), Size(win.width + 20, 100));
    EXPECT_EQ(box->getPosition(), Point(win.width * 0.5f, win.height + 100));
    EXPECT_EQ(box->getOpacity(), 175);

    Sprite* picture = childOfType<Sprite>(box);
    ASSERT_NE(picture, nullptr);
    // Needed because childOfType<Sprite> would also accept a SpriteFromURL.
    EXPECT_EQ(dynamic_cast<SpriteFromURL*>(picture), nullptr); // the default picture
    EXPECT_EQ(picture->getSourceName(), "user-icon.png");
    EXPECT_EQ(picture->getPosition(), Point(80, 50));
    // 75 / 50 = 1.5, so the small default frame is shown 75 wide, like a 100-pixel player picture
    // at 0.75.
    EXPECT_FLOAT_EQ(picture->getScale(), 75 / onlinetest::kUserIconSize) << "the size of a player's picture";
    EXPECT_EQ(picture->getLocalZOrder(), 1);

    struct Expected {
        const char* text;
        Point position, anchor;
        float scale;
        int z;
        bool shadow;
    };
    // Each text appears twice: in its own colour, and as a black copy 2 to the right, 2 down and
    // one z-order lower. The message is anchored at its top right corner, 40 in from the right
    // edge of a box that is 20 wider than the window.
    const Expected expected[] = {
        {"New best", Point(155, 50), Point(0, 0), 0.75f, 2, false},
        {"New best", Point(157, 48), Point(0, 0), 0.75f, 1, true},
        {"You did it", Point(win.width + 20 - 40, 35), Point(1, 1), 0.5f, 2, false},
        {"You did it", Point(win.width + 20 - 38, 33), Point(1, 1), 0.5f, 1, true},
    };
    std::vector<Label*> labels = labelsOf(box);
    ASSERT_EQ(labels.size(), 4u);
    for (const Expected& e : expected) {
        // Both copies carry the same string, so only the colour tells the shadow from the text.
        auto it = std::find_if(labels.begin(), labels.end(), [&](Label* l) {
            return l->getString() == e.text && (l->getColor() == colors::black) == e.shadow;
        });
        ASSERT_NE(it, labels.end()) << e.text << (e.shadow ? " shadow" : "");
        Label* l = *it;
        EXPECT_EQ(l->getPosition(), e.position) << e.text;
        EXPECT_EQ(l->getAnchorPoint(), e.anchor) << e.text;
        EXPECT_FLOAT_EQ(l->getScale(), e.scale) << e.text;
        EXPECT_EQ(l->getLocalZOrder(), e.z) << e.text;
        EXPECT_FLOAT_EQ(l->getWidth(), 700) << e.text;
    }

    // The box has come down by 275, from 100 above the window's top edge to 175 below it, and the
    // slide is over.
    advance(1.25);
    EXPECT_EQ(box->getPosition(), Point(win.width * 0.5f, win.height - 175));
    // A change of screen underneath does not touch it.
    Game::setGameLayer(Layer::create(), 0, 18);
    // 4.25 s in all: the box still has its full opacity of 175, so the fade has not begun.
    advance(3.0);
    EXPECT_EQ(box->getOpacity(), 175);
    // 5.15 s: nearly transparent, but the node is still in the scene.
    advance(0.9);
    EXPECT_EQ(notifications().size(), 1u);
    EXPECT_LT(picture->getOpacity(), 60);
    advance(0.2); // 5.35 s
    EXPECT_TRUE(notifications().empty());
}

TEST_F(OverlaysTest, NotificationShowsTheUsersCachedPicture) {
    // The file name is the user id plus ".png", the name under which the picture cache looks for
    // it.
    writeFile("100004217512345.png", onlinetest::pngBytes(100, 100), 60);
    Game::generateNotificacionInGame("100004217512345", "Ana", "Welcome");
    ASSERT_EQ(notifications().size(), 1u);
    auto* picture = childOfType<SpriteFromURL>(notifications()[0]);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->getContentSize(), Size(100, 100));
    // 100 × 0.75 = 75, the same size on screen as the default picture.
    EXPECT_FLOAT_EQ(picture->getScale(), 0.75f);
    EXPECT_EQ(picture->getPosition(), Point(80, 50));
    // A cached picture must not lead to a download.
    EXPECT_EQ(HttpClient::getInstance()->pendingCount(), 0u);
}

TEST_F(OverlaysTest, NotificationDownloadsAPictureNotInTheCache) {
    const std::string png = onlinetest::pngBytes(100, 100);
    // The prefix leaves out the query, so the reply is found whatever size the game asks for; the
    // exact target is checked below.
    server->setReply("/pictures/555/picture", {200, png, "image/png"});
    Game::generateNotificacionInGame("555", "Bo", "Welcome");
    ASSERT_EQ(notifications().size(), 1u);
    auto* picture = childOfType<SpriteFromURL>(notifications()[0]);
    ASSERT_NE(picture, nullptr);
    // Until the download arrives, the sprite shows the default frame.
    EXPECT_EQ(picture->getSourceName(), "user-icon.png");
    ASSERT_TRUE(settle());
    ASSERT_EQ(server->requests().size(), 1u);
    EXPECT_EQ(server->requests()[0].target, "/pictures/555/picture?width=100&height=100");
    // The same sprite object has taken on the downloaded picture, and its scale now follows the
    // new size: 75 / 100.
    EXPECT_EQ(picture->getContentSize(), Size(100, 100));
    EXPECT_FLOAT_EQ(picture->getScale(), 0.75f);
    // The bytes are stored as received, under the user id, so the next notification for this user
    // can take them from the cache.
    EXPECT_EQ(onlinetest::readWholeFile(writableDir + "555.png"), png);
}

} // namespace
