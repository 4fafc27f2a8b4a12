/*
 * Checks how keyboard focus is chosen, moved, drawn and pressed. The first tests hand plain
 * rectangles to the static layout functions of FocusManager; the rest run a small scene on a
 * headless stage, send keys to the Director's focus manager, step a frame and read back the name
 * of the focused node. Menu items record their presses by name in a shared journal, so a test can
 * tell moving the focus from pressing what has it. The target list is read fresh from the scene,
 * while changes in the focus itself are read after a frame has run.
 */
#include "engine/app/Director.h"
#include "engine/input/Touch.h"
#include "engine/render/Texture.h"
#include "engine/render/headless/HeadlessRenderer.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SpriteFrame.h"
#include "engine/ui/Button.h"
#include "engine/ui/FocusManager.h"
#include "engine/ui/Menu.h"
#include "engine/ui/MenuItem.h"
#include "engine/ui/TableView.h"
#include "tests/kit/Stage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace engine;

namespace {

using Order = std::vector<std::size_t>;

// --- the layout rules, on rectangles --------------------------------------------------------

struct OrderCase {
    // Printed when the case fails, since the cases share one EXPECT.
    const char* what;
    std::vector<Rect> rects;
    // Indices into rects in the order they should be visited, not positions after sorting.
    Order expected;
};

TEST(FocusLayout, ReadingOrderIsRowsTopToBottomEachLeftToRight) {
    // Here y grows upwards, so a larger y is read earlier. In the first case the row at y 100
    // gives 1 then 4 by x, and the row at y 0 gives 3, 2, 0. In the third the heights 10, 0 and
    // -20 differ by less than a card's 80, so x alone decides.
    const OrderCase cases[] = {
        {"a grid given in any order",
         {{200, 0, 80, 80}, {0, 100, 80, 80}, {100, 0, 80, 80}, {0, 0, 80, 80}, {200, 100, 80, 80}},
         {1, 4, 3, 2, 0}},
        {"a column of menu items", {{0, 0, 300, 60}, {0, 140, 300, 60}, {0, 70, 300, 60}}, {1, 2, 0}},
        {"a row a little out of line stays a row",
         {{300, 10, 80, 80}, {0, 0, 80, 80}, {150, -20, 80, 80}},
         {1, 2, 0}},
        {"a small icon beside a tall button joins its row",
         {{0, 0, 100, 200}, {120, 60, 40, 40}, {0, -150, 100, 100}},
         {0, 1, 2}},
        {"a corner button under the grid is last",
         {{500, -300, 60, 60}, {0, 0, 80, 80}, {100, 0, 80, 80}},
         {1, 2, 0}},
        {"nothing", {}, {}},
    };
    for (const OrderCase& c : cases)
        EXPECT_EQ(FocusManager::readingOrder(c.rects), c.expected) << c.what;
}

struct MoveCase {
    const char* what;
    Rect from;
    NavKey key;
    // A card's number in the full grid, or -1 when there is nowhere to go; it is not an index into
    // the target list.
    std::ptrdiff_t expected;
};

TEST(FocusLayout, ArrowsGoToTheNearestTargetTheirWay) {
    // A 3 x 3 grid of cards 80 wide with 20 between, numbered in reading order; the centre
    // card (4) and the right column's middle one (5) are turned up: no targets.
    std::vector<Rect> cells;
    // Row 0 gets y 200, the top, so that index row * 3 + col runs in reading order.
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            cells.emplace_back(float(col * 100), float(200 - row * 100), 80.0f, 80.0f);
    // Maps an index in targets back to its card number. With 4 and 5 left out the two differ from
    // there on: target 4 is card 6.
    const std::vector<int> shown = {0, 1, 2, 3, 6, 7, 8};
    std::vector<Rect> targets;
    for (int i : shown)
        targets.push_back(cells[std::size_t(i)]);
    // For Right from the centre card, cards 2 and 8 are both 100 across and 100 off the line, so
    // the case also pins the tie: the one earlier in the list wins.
    const MoveCase cases[] = {
        {"right along a row", cells[0], NavKey::Right, 1},
        {"down a column", cells[0], NavKey::Down, 3},
        {"nothing above the top row", cells[0], NavKey::Up, -1},
        {"nothing left of the left column", cells[0], NavKey::Left, -1},
        {"up from the centre", cells[4], NavKey::Up, 1},
        {"down from the centre", cells[4], NavKey::Down, 7},
        {"left from the centre", cells[4], NavKey::Left, 3},
        {"right of the centre is turned: the nearer of that column's corners", cells[4], NavKey::Right, 2},
        {"down past a turned card to the one beyond", cells[1], NavKey::Down, 7},
        {"right along the bottom row", cells[7], NavKey::Right, 8},
        {"next and previous are not directions", cells[4], NavKey::Next, -1},
    };
    for (const MoveCase& c : cases) {
        const std::ptrdiff_t i = FocusManager::nearest(targets, c.from, c.key);
        // The result indexes targets, so it is translated before comparing. Down from card 1 gives
        // target 5, which is card 7. A negative result must not reach the lookup.
        EXPECT_EQ(i < 0 ? -1 : shown[std::size_t(i)], c.expected) << c.what;
    }
}

TEST(FocusLayout, DownFromAPanelsCornerGoesToItsFirstChoiceNotAFarButtonBelow) {
    // A close button in the top right corner, the choices in a centred column under it
    // and a start button far down in the close button's column.
    const std::vector<Rect> panel = {{272, 745, 96, 48}, {245, 645, 150, 48}, {450, 269, 120, 120}};
    // The first choice is 240 across but only 90 down, centre to centre; the start button is 50
    // across but 530 down. Lining up with the column must not outweigh that distance.
    EXPECT_EQ(FocusManager::nearest(panel, Rect(518, 817, 84, 84), NavKey::Down), 0);
    EXPECT_EQ(FocusManager::nearest(panel, panel[0], NavKey::Down), 1);
    // The start button lies 340 lower, yet it is the only target whose centre is further right, so
    // Right still reaches it.
    EXPECT_EQ(FocusManager::nearest(panel, panel[1], NavKey::Right), 2);
}

// --- the focus on a running scene --------------------------------------------------------

using J = std::vector<std::string>;

// Makes an item that writes its name to the journal when activated. The callback keeps its own
// copy of the name but only a pointer to the journal, so the journal must be there for as long as
// the item can be pressed.
MenuItem* item(const std::string& name, J* journal, Point at, Size size = {200, 60}) {
    MenuItem* i = MenuItem::create([journal, name](MenuItem*) { journal->push_back(name); });
    i->setContentSize(size);
    // With the anchor in the middle, the position given is the item's centre; the tests work out
    // covered points and ring corners from that.
    i->setAnchorPoint({0.5f, 0.5f});
    i->setPosition(at);
    i->setName(name);
    return i;
}

// Accepts null, so a lost focus shows up as a readable name in a failed comparison.
std::string nameOf(const Node* n) {
    return n ? n->getName() : "(none)";
}

// Gives each test a fresh stage with one menu. The menu sits at the window's centre, (320, 568),
// so the items' positions are offsets from there: "a" is centred on (320, 668) in the window.
class Focus : public testing::Test {
protected:
    // A column of three items at the window's centre: "a" on top, "b", "c".
    void SetUp() override {
        a = item("a", &journal, {0, 100});
        b = item("b", &journal, {0, 0});
        c = item("c", &journal, {0, -100});
        menu = Menu::create({a, b, c});
        stage.scene()->addChild(menu);
        stage.stepFrames(1);
    }
    FocusManager& focus() { return Director::instance()->focus(); }
    // Sends a key, runs one frame and tells where the focus ended up. It drops the result of
    // handleKey, so tests that ask whether a key was taken call handleKey themselves.
    std::string key(NavKey k) {
        focus().handleKey(k);
        stage.stepFrames(1);
        return nameOf(focus().getFocused());
    }
    // Asks for the targets without stepping a frame, so a change to the scene must show in them at
    // once.
    std::vector<std::string> targetNames() {
        std::vector<std::string> out;
        for (const FocusManager::Target& t : focus().targets())
            out.push_back(nameOf(t.node));
        return out;
    }
    testkit::Stage stage;
    J journal;
    // Plain pointers: the tree is what keeps the items alive, so one that has been removed must
    // not be used afterwards.
    MenuItem *a = nullptr, *b = nullptr, *c = nullptr;
    Menu* menu = nullptr;
};

// The first key is spent on showing the ring, so reaching "b" takes two Downs. Arrows stop at the
// end of the column, while Next and Previous wrap round.
TEST_F(Focus, TheFirstKeyShowsTheRingOnTheFirstItemThenKeysMoveAndPress) {
    EXPECT_FALSE(focus().isRingShown());
    EXPECT_EQ(key(NavKey::Down), "a") << "shown where it starts, not moved";
    EXPECT_TRUE(focus().isRingShown());
    EXPECT_TRUE(journal.empty());
    EXPECT_EQ(key(NavKey::Down), "b");
    EXPECT_EQ(key(NavKey::Down), "c");
    EXPECT_EQ(key(NavKey::Down), "c") << "nothing below the last";
    EXPECT_EQ(key(NavKey::Up), "b");
    key(NavKey::Press);
    EXPECT_EQ(journal, (J{"b"}));
    EXPECT_EQ(key(NavKey::Next), "c");
    EXPECT_EQ(key(NavKey::Next), "a") << "Tab goes round";
    EXPECT_EQ(key(NavKey::Previous), "c") << "and back";
}

TEST_F(Focus, HiddenDisabledFadedAndOffScreenItemsAreNeverTargets) {
    b->setEnabled(false);
    EXPECT_EQ(targetNames(), (J{"a", "c"}));
    b->setEnabled(true);
    b->setVisible(false);
    EXPECT_EQ(targetNames(), (J{"a", "c"}));
    b->setVisible(true);
    // Without the cascade the menu's opacity would stay its own and the items would still count as
    // fully shown.
    menu->setCascadeOpacityEnabled(true);
    menu->setOpacity(20); // fading in
    EXPECT_EQ(targetNames(), J{});
    menu->setOpacity(255);
    // The offset is from the menu's centre, so this puts "c" at y -1432 in the window.
    c->setPosition(0, -2000); // slid off screen
    EXPECT_EQ(targetNames(), (J{"a", "b"}));
    menu->setEnabled(false); // a menu waiting for its fade-in
    EXPECT_EQ(targetNames(), J{});
    menu->setEnabled(true);
    EXPECT_EQ(key(NavKey::Down), "a");
    // With "b" disabled and "c" still off screen there is no target below "a", so the focus stays.
    b->setEnabled(false);
    EXPECT_EQ(key(NavKey::Down), "a") << "the disabled item is passed over... and nothing is below";
}

TEST_F(Focus, OnlyTheTopPanelGetsTheFocusAndItReturnsWhenThePanelCloses) {
    EXPECT_EQ(key(NavKey::Down), "a");
    EXPECT_EQ(key(NavKey::Down), "b");
    Layer* panel = Layer::create();
    // Being modal is what cuts the focus off from the menu behind.
    panel->setModal(true);
    MenuItem* close = item("close", &journal, {500, 1000}, {80, 80});
    // Marks the item that Back presses. It comes first in the target list, yet the panel's opening
    // focus must go to "yes".
    close->setBackKey(true);
    MenuItem* yes = item("yes", &journal, {320, 600});
    MenuItem* no = item("no", &journal, {320, 500});
    Menu* panelMenu = Menu::create({close, yes, no});
    // Moves the menu's origin to the window's corner, so the item positions above are window
    // coordinates.
    panelMenu->setPosition(0, 0);
    panel->addChild(panelMenu);
    stage.scene()->addChild(panel, 5);
    stage.stepFrames(1);
    EXPECT_EQ(targetNames(), (J{"close", "yes", "no"})) << "the menu behind is out of reach";
    EXPECT_EQ(nameOf(focus().getFocused()), "yes") << "a panel's first choice, not its close button";
    EXPECT_EQ(key(NavKey::Down), "no");
    // The item "c" behind the panel is centred at y 468, just below "no" at 500, so a focus that
    // ignored the panel would move there.
    EXPECT_EQ(key(NavKey::Down), "no") << "never out of the panel";
    focus().handleKey(NavKey::Back);
    EXPECT_EQ(journal, (J{"close"})) << "Back presses the panel's back item";
    panel->removeFromParent();
    // The focus goes back to its earlier place during a frame, so one has to run before it is
    // read.
    stage.stepFrames(1);
    EXPECT_EQ(nameOf(focus().getFocused()), "b") << "back where it was before the panel";
}

// The result of handleKey tells whether Back found something to press. With no back item, or only
// a disabled one, it is false.
TEST_F(Focus, BackPressesTheFrontMostBackItemShownOrNothing) {
    EXPECT_FALSE(focus().handleKey(NavKey::Back));
    c->setBackKey(true);
    EXPECT_TRUE(focus().handleKey(NavKey::Back));
    EXPECT_EQ(journal, (J{"c"}));
    EXPECT_FALSE(focus().isRingShown()) << "Back acts without showing the ring";
    c->setEnabled(false);
    EXPECT_FALSE(focus().handleKey(NavKey::Back));
}

TEST_F(Focus, NothingBehindAListenerThatTakesEveryTouchIsATarget) {
    EXPECT_EQ(key(NavKey::Down), "a");
    Node* loading = Node::create();
    stage.scene()->addChild(loading, 10);
    auto* all = TouchListener::create();
    // Swallowing and accepting every touch together leave nothing for the menu behind. The node
    // itself has no size or picture; its listener alone blocks the targets.
    all->setSwallowTouches(true);
    all->onBegan = [](const Touch&) { return true; };
    Director::instance()->touchDispatcher().addListener(all, loading);
    EXPECT_EQ(targetNames(), J{});
    // The target list is empty at once, but the focus is let go only when a frame runs.
    stage.stepFrames(1);
    EXPECT_EQ(focus().getFocused(), nullptr) << "no ring over the loading screen";
    // The listener leaves with its node, so the items are targets again without a frame in
    // between.
    loading->removeFromParent();
    EXPECT_EQ(targetNames(), (J{"a", "b", "c"}));
}

TEST_F(Focus, AnItemCoveredByAnotherMenuIsNotATarget) {
    // Spans x 170 to 470 and y 618 to 718, which takes in the centre of "a" at (320, 668) but not
    // that of "b" at (320, 568).
    MenuItem* cover = item("cover", &journal, {320, 668}, {300, 100});
    Menu* front = Menu::create({cover});
    front->setPosition(0, 0);
    stage.scene()->addChild(front, 3);
    EXPECT_EQ(targetNames(), (J{"cover", "b", "c"})) << "a touch on a's centre would reach the cover";
}

TEST_F(Focus, TheMouseOrAFingerHidesTheRingAndAKeyBringsItBackInPlace) {
    key(NavKey::Down);
    EXPECT_EQ(key(NavKey::Down), "b");
    // Lands in an empty corner: the ring goes, but the focus must still be remembered on "b".
    stage.tap(10, 10);
    EXPECT_FALSE(focus().isRingShown());
    EXPECT_EQ(key(NavKey::Down), "b") << "the first key after the mouse only shows it";
    EXPECT_TRUE(focus().isRingShown());
    key(NavKey::Press);
    EXPECT_TRUE(focus().isRingShown()) << "the key's own press is no pointer";
}

TEST_F(Focus, ARingIsDrawnOverTheSceneOnlyWhileShown) {
    // Has to be on before the frames whose draws are read.
    stage.renderer()->setRecording(true);
    // Counts only the triangles of draws that are not quads, which is how the ring is told apart
    // from the rest.
    auto triangles = [&] {
        std::size_t n = 0;
        for (const HeadlessRenderer::Draw& d : stage.renderer()->lastFrameDraws())
            if (!d.quad) n += d.triangles;
        return n;
    };
    stage.stepFrames(1);
    EXPECT_EQ(triangles(), 0u);
    key(NavKey::Down);
    const auto& draws = stage.renderer()->lastFrameDraws();
    ASSERT_FALSE(draws.empty());
    EXPECT_FALSE(draws.back().quad) << "drawn last, over everything";
    // Item "a" is 200 by 60 about (320, 668), so this is its lower left corner; a ring around the
    // item has to take it in.
    EXPECT_TRUE(draws.back().worldBounds.containsPoint({320 - 100, 668 - 30})) << "round item a";
    EXPECT_GT(triangles(), 0u);
    stage.tap(10, 10);
    EXPECT_EQ(triangles(), 0u);
}

TEST_F(Focus, AFocusThatGoesPassesToItsNearestSibling) {
    key(NavKey::Down);
    key(NavKey::Down);
    EXPECT_EQ(key(NavKey::Down), "c");
    c->removeFromParent(); // a matched card taken away
    stage.stepFrames(1);
    EXPECT_EQ(nameOf(focus().getFocused()), "b");
}

TEST_F(Focus, AFocusedItemDisabledForAMomentKeepsTheRing) {
    key(NavKey::Down);
    EXPECT_EQ(key(NavKey::Down), "b");
    // Unlike a removed item, a disabled one keeps the focus even though it is no longer a target.
    b->setEnabled(false); // a card while a miss turns back
    stage.stepFrames(3);
    EXPECT_EQ(nameOf(focus().getFocused()), "b");
    key(NavKey::Press);
    EXPECT_TRUE(journal.empty()) << "nothing pressed while it cannot be";
    // A move needs only the place it starts from, so "b" can be left while it is not itself a
    // target.
    EXPECT_EQ(key(NavKey::Up), "a") << "but the arrows still move from it";
}

TEST_F(Focus, AScreensFirstItemIsJudgedAgainUntilAKeyMovesTheFocus) {
    menu->removeFromParent();
    stage.stepFrames(1);
    key(NavKey::Down); // the ring is shown; nothing to focus yet
    // Items fading in from the bottom up: the ring must end on the top one.
    MenuItem* low = item("low", &journal, {320, 300});
    MenuItem* high = item("high", &journal, {320, 800});
    high->setVisible(false);
    stage.scene()->addChild(Menu::createWithArray({low, high}));
    // Reaches the new menu through its child, whose parent is typed as a plain Node.
    auto* m = dynamic_cast<Menu*>(low->getParent());
    m->setPosition(0, 0);
    stage.stepFrames(1);
    EXPECT_EQ(nameOf(focus().getFocused()), "low");
    // No key has been pressed since "low" got the focus, so the choice is still open: "high" comes
    // first by position, though it is second in the array.
    high->setVisible(true);
    stage.stepFrames(1);
    EXPECT_EQ(nameOf(focus().getFocused()), "high");
}

TEST(FocusWidgets, ButtonsArePressedAndListsScrollRowByRow) {
    testkit::Stage stage;
    int presses = 0;
    // 4 x 4 pixels of four bytes each make the 64 bytes, all at 255.
    Texture* pixels = Texture::createWithPixels(4, 4, std::vector<std::uint8_t>(64, 255));
    SpriteFrameCache::instance().addSpriteFrame(SpriteFrame::createWithTexture(pixels), "focus-button.png");
    Button* button = Button::create("focus-button.png", "");
    ASSERT_NE(button, nullptr);
    button->setContentSize({200, 80});
    button->setPosition(320, 1000);
    // Adds the comparison as 0 or 1, so only the end of a touch counts as a press.
    button->addTouchEventListener(
        [&](Node*, TouchEventType type) { presses += type == TouchEventType::Ended; });
    stage.scene()->addChild(button);

    struct Rows : TableViewDataSource, TableViewDelegate {
        Size tableCellSizeForIndex(TableView*, std::ptrdiff_t) override { return {400, 100}; }
        TableViewCell* tableCellAtIndex(TableView* t, std::ptrdiff_t idx) override {
            // A reused cell still has the name of its former row, so size and name are set whether
            // the cell is new or not.
            TableViewCell* cell = t->dequeueCell();
            if (!cell) cell = TableViewCell::create();
            cell->setContentSize({400, 100});
            cell->setName("row " + std::to_string(idx));
            return cell;
        }
        // Ten rows of 100 make 1000 of content behind a view 300 high, so most rows can be reached
        // only by scrolling.
        std::ptrdiff_t numberOfCellsInTableView(TableView*) override { return 10; }
        void tableCellTouched(TableView*, TableViewCell* cell) override { touched.push_back(cell->getIdx()); }
        std::vector<std::ptrdiff_t> touched;
    } rows;
    TableView* table = TableView::create(&rows, {400, 300}); // three rows show
    table->setDelegate(&rows);
    table->setPosition(120, 500);
    stage.scene()->addChild(table);
    table->reloadData();
    stage.stepFrames(1);

    FocusManager& focus = Director::instance()->focus();
    auto key = [&](NavKey k) {
        focus.handleKey(k);
        stage.stepFrames(1);
        return nameOf(focus.getFocused());
    };
    // The first key shows the ring on the button, which stands above the list and so comes first.
    key(NavKey::Down);
    EXPECT_EQ(focus.getFocused(), button);
    key(NavKey::Press);
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(key(NavKey::Down), "row 0");
    for (int i = 1; i <= 6; ++i)
        key(NavKey::Down);
    EXPECT_EQ(nameOf(focus.getFocused()), "row 6") << "past the rows that showed";
    // Each step onto a row below the view scrolls just far enough: the bottom of row 6 is at 700,
    // less the 300 in view leaves 400.
    EXPECT_EQ(table->getScrollOffset(), 400) << "rows 4 to 6 show";
    key(NavKey::Press);
    EXPECT_EQ(rows.touched, (std::vector<std::ptrdiff_t>{6}));
    for (int i = 0; i < 6; ++i)
        key(NavKey::Up);
    EXPECT_EQ(nameOf(focus.getFocused()), "row 0");
    EXPECT_EQ(table->getScrollOffset(), 0);
    // Row 0 is at the top with nothing left to scroll, so Up leaves the list.
    key(NavKey::Up);
    EXPECT_EQ(focus.getFocused(), button) << "out of the list at its top";
}

} // namespace
