/*
 * Checks how a Menu turns touches into selected, unselected and callback events on its items, how
 * it lays the items out, and how sprite and label items show their state. Touches enter through
 * the stage in design coordinates, the menu finds the item under the finger, and the item's
 * handlers run. In the fixture those handlers append to one journal, which tests compare as a
 * whole, so a missing, extra or misplaced event fails alike. The journal is cleared between
 * gestures where a test makes several. The item tests at the end build their own stage instead.
 */
#include "engine/ui/Menu.h"
#include "engine/app/Director.h"
#include "engine/input/Touch.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Scene.h"
#include "engine/ui/MenuItem.h"
#include "tests/kit/Stage.h"

#include <gtest/gtest.h>

using namespace engine;

namespace {

using J = std::vector<std::string>;

// An item that journals its handlers.
class Spy : public MenuItem {
public:
    // The callback outlives this call, so it copies the name and the journal pointer. The builder
    // closure runs at once and may capture by reference. journal_ is set only after
    // initialisation, so the handlers must not run before make returns.
    static Spy* make(const std::string& name, J* journal, Size size = {100, 40}) {
        auto* s = makeAutoreleased(new Spy(), [&](Spy* m) {
            return m->initWithCallback(
                [journal, name](MenuItem*) { journal->push_back(name + " callback"); });
        });
        s->name_ = name;
        s->journal_ = journal;
        s->setContentSize(size);
        return s;
    }
    void selected() override {
        MenuItem::selected();
        journal_->push_back(name_ + " selected");
    }
    void unselected() override {
        MenuItem::unselected();
        journal_->push_back(name_ + " unselected");
    }

private:
    std::string name_;
    J* journal_ = nullptr;
};

// A coloured box standing in for a sprite (content size only matters here).
Node* box(float w, float h) {
    Node* n = Node::create();
    n->setContentSize({w, h});
    return n;
}

class Menus : public testing::Test {
protected:
    // Two items stacked at the window centre (320, 568): "a" above, "b" below.
    void SetUp() override {
        a = Spy::make("a", &journal);
        b = Spy::make("b", &journal);
        a->setPosition(0, 50);
        // Positions are relative to the menu at (320, 568). With 40-high boxes, a covers y 598 to
        // 638 and b 498 to 538, which leaves a gap of 60 between them.
        b->setPosition(0, -50);
        menu = Menu::create({a, b});
        // The tag is how a later test looks the menu up in the scene.
        stage.scene()->addChild(menu, 0, 41);
    }
    testkit::Stage stage;
    J journal;
    // Plain pointers that own nothing. The items stay alive through the menu and the menu through
    // the scene, so a test that removes the menu must not use them after a frame.
    Spy* a = nullptr;
    Spy* b = nullptr;
    Menu* menu = nullptr;
};

TEST_F(Menus, TapOnAnItemUnselectsThenActivates) {
    EXPECT_EQ(menu->getPosition(), (Point{320, 568}));
    stage.tap(320, 618);
    EXPECT_EQ(journal, (J{"a selected", "a unselected", "a callback"}));
    journal.clear();
    stage.tap(369, 519); // inside b's 100 x 40 box around (320, 518), near its corner
    EXPECT_EQ(journal, (J{"b selected", "b unselected", "b callback"}));
    journal.clear();
    EXPECT_EQ(testkit::Stage::worldCentre(a), (Point{320, 618}));
    stage.tapNode(a);
    EXPECT_EQ(journal, (J{"a selected", "a unselected", "a callback"}));
}

TEST_F(Menus, SelectionFollowsTheFingerAndOnlyTheLastItemFires) {
    stage.touchBegan(320, 618);
    // At y 570 the finger is in the gap, so a is unselected at once; at 520 it is over b, which
    // takes the selection although the press began on a.
    stage.touchMoved(320, 570); // between the items
    stage.touchMoved(320, 520);
    stage.touchEnded(320, 520);
    EXPECT_EQ(journal, (J{"a selected", "a unselected", "b selected", "b unselected", "b callback"}));
    journal.clear();
    stage.touchBegan(320, 618);
    stage.touchMoved(600, 100);
    // The move had already unselected a, so the release finds no item and fires nothing.
    stage.touchEnded(600, 100); // released away from every item
    EXPECT_EQ(journal, (J{"a selected", "a unselected"}));
}

TEST_F(Menus, DisabledOrInvisibleMenusClaimNothing) {
    int behind = 0;
    Node* back = Node::create();
    // Placed at z -1, behind the menu, so its listener hears a touch only when the menu lets it
    // pass.
    stage.scene()->addChild(back, -1);
    auto* l = TouchListener::create();
    l->onBegan = [&](const Touch&) {
        ++behind;
        return true;
    };
    Director::instance()->touchDispatcher().addListener(l, back);

    stage.tap(320, 618); // the menu swallows
    EXPECT_EQ(behind, 0);
    menu->setEnabled(false);
    stage.tap(320, 618);
    EXPECT_EQ(behind, 1);
    menu->setEnabled(true);
    menu->setVisible(false);
    stage.tap(320, 618);
    EXPECT_EQ(behind, 2);
    menu->setVisible(true);
    stage.tap(100, 100); // not on an item: the touch passes
    EXPECT_EQ(behind, 3);
    // Of the four taps only the first reached an item. The other three went to the listener
    // behind.
    EXPECT_EQ(journal, (J{"a selected", "a unselected", "a callback"}));
}

TEST_F(Menus, DisabledItemsAreNotSelectable) {
    a->setEnabled(false);
    stage.tap(320, 618);
    EXPECT_TRUE(journal.empty());
}

TEST_F(Menus, DisablingTheMenuDuringAPressFiresNothing) {
    stage.touchBegan(320, 618);
    // Disabling drops the current selection right away, which gives the "a unselected" entry. The
    // release that follows then has nothing to activate.
    menu->setEnabled(false);
    stage.touchEnded(320, 618);
    EXPECT_EQ(journal, (J{"a selected", "a unselected"}));
}

TEST_F(Menus, PausedDirectorStillDeliversMenuTouches) {
    // Pausing stops timers and actions but not touches, so a menu shown over a paused game can
    // still be used.
    Director::instance()->pause();
    stage.tap(320, 618);
    EXPECT_EQ(journal, (J{"a selected", "a unselected", "a callback"}));
    Director::instance()->resume();
}

TEST_F(Menus, ACallbackMayRemoveTheWholeMenu) {
    // Replaces the journalling callback with one that takes the menu, its items and its listener
    // away while the menu is still handling the touch.
    a->setCallback([this](MenuItem*) { menu->removeFromParent(true); });
    stage.tap(320, 618);
    EXPECT_EQ(stage.find({41}), nullptr);
    EXPECT_EQ(Director::instance()->touchDispatcher().listenerCount(), 0u);
    // Expects nothing beyond getting through: the tap must not reach the removed menu.
    stage.tap(320, 618);
}

TEST_F(Menus, VerticalAlignmentStacksAroundTheOrigin) {
    Spy* c = Spy::make("c", &journal, {100, 60});
    menu->addChild(c);
    // The stack runs from 80 down to -80 in child order. a has its centre at 80 - 20 = 60, b at 60
    // - 20 - 10 - 20 = 10, and c at 10 - 20 - 10 - 30 = -50.
    menu->alignItemsVerticallyWithPadding(10);
    // Heights 40, 40, 60 plus two gaps: 160, centred.
    EXPECT_EQ(a->getPosition(), (Point{0, 60}));
    EXPECT_EQ(b->getPosition(), (Point{0, 10}));
    EXPECT_EQ(c->getPosition(), (Point{0, -50}));
    // Three widths of 100 without gaps give centres at -100, 0 and 100. The other axis goes back
    // to 0, so nothing of the vertical layout is left.
    menu->alignItemsHorizontallyWithPadding(0);
    EXPECT_EQ(a->getPosition(), (Point{-100, 0}));
    EXPECT_EQ(c->getPosition(), (Point{100, 0}));
}

TEST_F(Menus, OpacityCascadesToItems) {
    menu->setOpacity(0);
    EXPECT_EQ(a->getDisplayedOpacity(), 0);
    menu->setOpacity(255);
    EXPECT_EQ(b->getDisplayedOpacity(), 255);
    // Menus pass their opacity on by default, unlike plain nodes. With the cascade off, items fall
    // back to their own 255 whatever the menu is set to.
    menu->setCascadeOpacityEnabled(false);
    menu->setOpacity(10);
    EXPECT_EQ(b->getDisplayedOpacity(), 255);
}

TEST(MenuItems, SpriteItemSwapsImages) {
    testkit::Stage stage;
    Node* normal = box(80, 30);
    Node* pressed = box(80, 30);
    Node* disabled = box(80, 30);
    int calls = 0;
    auto* item = SpriteMenuItem::create(normal, pressed, disabled, [&](MenuItem*) { ++calls; });
    EXPECT_EQ(item->getContentSize(), (Size{80, 30}));
    EXPECT_EQ(normal->getAnchorPoint(), (Point{0, 0}));
    EXPECT_EQ(normal->getParent(), item);
    // Spells out which images are visible, so one comparison proves both that the right image is
    // shown and that the others are hidden.
    auto shown = [&] {
        std::string s;
        s += normal->isVisible() ? "N" : "-";
        s += pressed->isVisible() ? "S" : "-";
        s += disabled->isVisible() ? "D" : "-";
        return s;
    };
    EXPECT_EQ(shown(), "N--");
    stage.scene()->addChild(Menu::create({item}));
    stage.touchBegan(320, 568);
    EXPECT_EQ(shown(), "-S-");
    stage.touchEnded(320, 568);
    EXPECT_EQ(shown(), "N--");
    EXPECT_EQ(calls, 1);
    item->setEnabled(false);
    EXPECT_EQ(shown(), "--D");
    stage.tap(320, 568);
    EXPECT_EQ(calls, 1);
    // Without a disabled image the normal one stays.
    auto* plain = SpriteMenuItem::create(box(10, 10), box(10, 10), nullptr);
    plain->setEnabled(false);
    EXPECT_TRUE(plain->getNormalImage()->isVisible());
    // The normal image is the only required one; without it no item is created.
    EXPECT_EQ(SpriteMenuItem::create(nullptr, box(1, 1), nullptr), nullptr);
}

TEST(MenuItems, LabelItemZoomsWhilePressedAndScalesBack) {
    testkit::Stage stage;
    Node* label = box(200, 50);
    int calls = 0;
    auto* item = LabelMenuItem::create(label, [&](MenuItem*) { ++calls; });
    EXPECT_EQ(item->getContentSize(), (Size{200, 50}));
    stage.scene()->addChild(Menu::create({item}));
    stage.touchBegan(320, 568);
    // The zoom goes from 1 to 1.2 in 0.1 s, so half of that time gives 1.1.
    stage.advance(0.05);
    EXPECT_NEAR(item->getScale(), 1.1f, 1e-3);
    stage.advance(0.05);
    EXPECT_FLOAT_EQ(item->getScale(), 1.2f);
    // Released away from the item: back to 1 in 0.1 s, no callback.
    stage.touchMoved(10, 10);
    stage.advance(0.05);
    EXPECT_NEAR(item->getScale(), 1.1f, 1e-3);
    stage.advance(0.05);
    // An exact comparison: the way back must end on 1 itself, or small errors would add up over
    // many presses.
    EXPECT_EQ(item->getScale(), 1);
    stage.touchEnded(10, 10);
    EXPECT_EQ(calls, 0);
    // Released on the item: the callback runs and the scale is back at once.
    stage.touchBegan(320, 568);
    stage.advance(0.1);
    stage.touchEnded(320, 568);
    EXPECT_EQ(item->getScale(), 1);
    EXPECT_EQ(calls, 1);
    // Twice the length of the zoom. An animation still running after the release would move the
    // scale away from 1 in this time.
    stage.advance(0.2);
    EXPECT_EQ(item->getScale(), 1);
}

TEST(MenuItems, LabelItemFollowsItsLabelsSizeAndGreysWhenDisabled) {
    testkit::Stage stage;
    Node* label = box(100, 40);
    label->setColor({200, 10, 10});
    auto* item = LabelMenuItem::create(label, nullptr);
    stage.scene()->addChild(Menu::create({item}));
    label->setContentSize({300, 40}); // the text grew
    // The new size is promised only once a frame has passed, not right after the label changes.
    stage.stepFrames(1);
    EXPECT_EQ(item->getContentSize(), (Size{300, 40}));
    item->setEnabled(false);
    // Disabling overwrites the label's own colour, so the item must remember the old one to bring
    // it back when it is enabled.
    EXPECT_EQ(label->getColor(), (Rgb{126, 126, 126}));
    item->setEnabled(true);
    EXPECT_EQ(label->getColor(), (Rgb{200, 10, 10}));
}

} // namespace
