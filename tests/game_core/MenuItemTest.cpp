// The two menu-item variants.
#include "CoreFixture.h"

#include "engine/scene/Label.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "engine/ui/Menu.h"
#include "game/core/GameApp.h"
#include "game/core/MenuItemLabelExtend.h"
#include "game/core/MenuItemSpriteExtend.h"

using namespace engine;
using coretest::CoreFixture;

namespace {

// Drives both item variants through simulated touches and reads back scale, visible image and
// number of activations. Each test puts an item in a menu at (320, 568), the same point its
// presses hit. The callback increments a counter local to the test through a pointer or reference,
// so that counter must outlive the touches.
class MenuItemTest : public CoreFixture {
protected:
    // The 0.9f is the scale the captions are expected to take while held. EXPECT_NE does not stop
    // the helper, so callers check for null themselves.
    MenuItemSpriteExtend* button(int* fired) {
        auto* item = MenuItemSpriteExtend::create(Sprite::createWithSpriteFrameName("button.png"),
                                                  Sprite::createWithSpriteFrameName("button-pressed.png"),
                                                  0.9f, [fired](MenuItem*) { ++*fired; });
        EXPECT_NE(item, nullptr);
        return item;
    }
    Menu* place(MenuItem* item) {
        Menu* menu = Menu::create({item});
        menu->setPosition(320, 568);
        stage->scene()->addChild(menu);
        return menu;
    }
};

TEST_F(MenuItemTest, CaptionAndShadowShrinkWhileHeld) {
    int fired = 0;
    MenuItemSpriteExtend* item = button(&fired);
    ASSERT_NE(item, nullptr);
    Node* caption = Label::createWithBMFont(gameFont, "PLAY");
    Node* shadow = Label::createWithBMFont(gameFont, "PLAY");
    item->addChild(caption, 1, MenuItemSpriteExtend::kCaptionTag);
    item->addChild(shadow, 0, MenuItemSpriteExtend::kCaptionShadowTag);
    place(item);

    stage->touchBegan(320, 568);
    EXPECT_TRUE(item->getSelectedImage()->isVisible());
    // The two tagged children carry the shrink, 1.0 x 0.9 = 0.9, while the original scale the item
    // reports stays 1.0.
    EXPECT_FLOAT_EQ(caption->getScale(), 0.9f);
    EXPECT_FLOAT_EQ(shadow->getScale(), 0.9f);
    EXPECT_FLOAT_EQ(item->getOriginalScale(), 1.0f);
    stage->touchEnded(320, 568);
    EXPECT_FLOAT_EQ(caption->getScale(), 1.0f);
    EXPECT_FLOAT_EQ(shadow->getScale(), 1.0f);
    EXPECT_FALSE(item->getSelectedImage()->isVisible());
    EXPECT_EQ(fired, 1);

    // A finger that slides off restores the caption and fires nothing.
    stage->touchBegan(320, 568);
    // The point (20, 20) is far from the menu's position, so the move alone has to undo the press,
    // before the finger lifts.
    stage->touchMoved(20, 20);
    EXPECT_FLOAT_EQ(caption->getScale(), 1.0f);
    stage->touchEnded(20, 20);
    EXPECT_EQ(fired, 1);
}

TEST_F(MenuItemTest, ButtonWithoutCaptionIsAPlainSpriteItem) {
    int fired = 0;
    MenuItemSpriteExtend* item = button(&fired);
    ASSERT_NE(item, nullptr);
    place(item);
    item->unselected(); // a release without a press changes nothing
    stage->touchBegan(320, 568);
    EXPECT_TRUE(item->getSelectedImage()->isVisible());
    EXPECT_FALSE(item->getNormalImage()->isVisible());
    stage->touchEnded(320, 568);
    EXPECT_TRUE(item->getNormalImage()->isVisible());
    // With no tagged children the press shows only as a swap of images; the item's own scale is
    // not touched.
    EXPECT_EQ(item->getScale(), 1.0f);
    EXPECT_EQ(fired, 1);
}

TEST_F(MenuItemTest, LabelItemKeepsItsSizeWhilePressed) {
    int fired = 0;
    Label* label = Label::createWithBMFont(gameFont, "EASY");
    ASSERT_NE(label, nullptr);
    MenuItemLabelExtend* item = MenuItemLabelExtend::create(label, [&fired](MenuItem*) { ++fired; });
    ASSERT_NE(item, nullptr);
    place(item);
    stage->touchBegan(320, 568);
    // Waiting 0.2 s after the press, and again after the release, gives a zoom animation time to
    // show up in the exact comparison with 1.0.
    stage->advance(0.2);
    EXPECT_EQ(item->getScale(), 1.0f);
    stage->touchEnded(320, 568);
    stage->advance(0.2);
    EXPECT_EQ(item->getScale(), 1.0f);
    EXPECT_EQ(fired, 1);
}

} // namespace
