// The widget button's touch rules and the table view's cells, reuse and scrolling.
#include "engine/app/Director.h"
#include "engine/input/Touch.h"
#include "engine/render/headless/HeadlessRenderer.h"
#include "engine/scene/Label.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/SpriteFrame.h"
#include "engine/ui/Button.h"
#include "engine/ui/TableView.h"
#include "tests/kit/Stage.h"
#include "tests/visuals/Fixtures.h"

#include <gtest/gtest.h>

#include <set>

using namespace engine;

namespace {

// Drives buttons and table views with simulated touches and frames on a stage, then checks the
// events, scroll offsets and draws that result. The fixture first writes a small sprite sheet and
// loads it, since buttons and sprites look their pictures up by frame name. Touches enter through
// the stage, and listeners or the table's delegate record what comes out in variables that the
// tests compare. In the table tests one object is both data source and delegate: it hands back
// dequeued cells and counts those it had to create. A changed row count is followed by reloadData
// before the table is checked.
class Widgets : public ::testing::Test {
protected:
    testkit::Stage stage;
    fixtures::ResourceDir dir;
    void SetUp() override {
        // The sheet holds two 30 x 30 frames, at x 0..30 and x 32..62. Image and plist must both
        // be written before the load below, because the plist names the image.
        dir.writeSolidPng("sheet.png", 64, 32, Rgba(255, 255, 255, 255));
        dir.write("sheet.plist", R"(<plist><dict><key>frames</key><dict>
          <key>up.png</key><dict><key>rect</key><string>{{0,0},{30,30}}</string></dict>
          <key>down.png</key><dict><key>rect</key><string>{{32,0},{30,30}}</string></dict>
        </dict><key>meta</key><dict><key>image</key><string>sheet.png</string></dict></dict></plist>)");
        // A fatal failure in SetUp makes googletest skip the test body, so no test runs without
        // its frames.
        ASSERT_TRUE(SpriteFrameCache::instance().addSpriteFramesWithFile("sheet.plist"));
    }
};

// Gives event types as words, so that a failed comparison prints a readable sequence. The switch
// has no default, which lets the compiler warn when a new enumerator has no case.
const char* name(TouchEventType t) {
    switch (t) {
    case TouchEventType::Began:
        return "began";
    case TouchEventType::Moved:
        return "moved";
    case TouchEventType::Ended:
        return "ended";
    case TouchEventType::Cancelled:
        return "cancelled";
    }
    return "?";
}

} // namespace

TEST_F(Widgets, ButtonEndsOnlyInsideAndCancelsOutside) {
    Button* b = Button::create("up.png", "down.png");
    ASSERT_NE(b, nullptr);
    b->setScale9Enabled(true);
    b->setContentSize(Size(200, 50));
    b->setPosition(320, 500); // covers x 220..420, y 475..525
    stage.scene()->addChild(b);
    std::vector<std::string> events;
    // The listener holds references to locals of this test, so no touch may reach the button once
    // the test body has returned.
    b->addTouchEventListener([&](Node* sender, TouchEventType type) {
        EXPECT_EQ(sender, b);
        events.push_back(name(type));
    });
    // Each case is one full touch. Sliding out is still reported as "moved"; the end point alone
    // decides between "ended" and "cancelled". With the top edge at y 525, lifting at (300, 600)
    // cancels, while coming back to (410, 520) ends normally. A touch that begins outside is never
    // claimed, even if it moves in.
    struct Case {
        const char* what;
        Point begin, move, end;
        std::vector<std::string> expected;
    } cases[] = {
        {"tap inside", {300, 500}, {301, 500}, {302, 500}, {"began", "moved", "ended"}},
        {"slide out and lift", {300, 500}, {300, 600}, {300, 600}, {"began", "moved", "cancelled"}},
        {"slide out and back", {300, 500}, {300, 600}, {410, 520}, {"began", "moved", "ended"}},
        {"begin outside", {100, 100}, {300, 500}, {300, 500}, {}},
        {"on the border", {420, 525}, {420, 525}, {420, 525}, {"began", "moved", "ended"}},
    };
    for (const Case& c : cases) {
        events.clear();
        stage.touchBegan(c.begin.x, c.begin.y);
        stage.touchMoved(c.move.x, c.move.y);
        stage.touchEnded(c.end.x, c.end.y);
        EXPECT_EQ(events, c.expected) << c.what;
        EXPECT_FALSE(b->isHighlighted()) << c.what;
    }
    events.clear();
    // A cancel from the system, unlike a lift outside, arrives while the finger is still within
    // the button, and the listener hears "cancelled" all the same.
    stage.touchBegan(300, 500);
    EXPECT_TRUE(b->isHighlighted());
    stage.touchCancelled(300, 500);
    EXPECT_EQ(events, (std::vector<std::string>{"began", "cancelled"}));
    b->setEnabled(false);
    events.clear();
    stage.tap(300, 500);
    EXPECT_TRUE(events.empty()) << "a disabled button claims nothing";
}

TEST_F(Widgets, ButtonSwallowsWhatItClaimsAndStretchesItsImages) {
    auto* behind = Button::create("up.png", "down.png");
    // The front button has no pressed picture: an empty second name must still give a working
    // button. It is added last at the same spot, so it is asked first.
    auto* front = Button::create("up.png", "");
    behind->setPosition(100, 100);
    front->setPosition(100, 100);
    stage.scene()->addChild(behind);
    stage.scene()->addChild(front);
    int behindTouches = 0, frontTouches = 0;
    behind->addTouchEventListener([&](Node*, TouchEventType) { ++behindTouches; });
    // This counter takes ended touches alone, while the one behind counts every event, so a single
    // leaked "began" would show there.
    front->addTouchEventListener(
        [&](Node*, TouchEventType t) { frontTouches += t == TouchEventType::Ended; });
    stage.tap(100, 100);
    EXPECT_EQ(frontTouches, 1);
    EXPECT_EQ(behindTouches, 0);
    // Hidden, the front button no longer claims touches, and the same tap reaches the one behind.
    front->setVisible(false);
    stage.tap(100, 100);
    EXPECT_EQ(behindTouches, 2) << "began and ended";

    Button* stretched = Button::create("up.png", "down.png");
    EXPECT_EQ(stretched->getContentSize(), Size(30, 30));
    stretched->setContentSize(Size(120, 40));
    // The cast relies on the button's first child being its nine-slice picture.
    auto* image = static_cast<NineSliceSprite*>(stretched->getChildren()[0]);
    EXPECT_EQ(image->getContentSize(), Size(30, 30)) << "own size until nine-slice is on";
    stretched->setScale9Enabled(true);
    EXPECT_EQ(image->getContentSize(), Size(120, 40));
    // The picture sits in the middle of the button: half of 120 x 40 is (60, 20).
    EXPECT_EQ(image->getPosition(), Point(60, 20));
}

// The listener detaches its own button while the event is still being delivered, so the dispatch
// has to survive losing its target. Tag 7 lets the test look the button up again instead of using
// a pointer that may have died.
TEST_F(Widgets, ButtonCallbackMayRemoveTheButton) {
    Button* b = Button::create("up.png", "down.png");
    b->setPosition(100, 100);
    stage.scene()->addChild(b, 0, 7);
    b->addTouchEventListener([](Node* sender, TouchEventType t) {
        if (t == TouchEventType::Ended) sender->removeFromParent();
    });
    stage.tap(100, 100);
    EXPECT_EQ(stage.find({7}), nullptr);
    stage.tap(100, 100); // nothing left to touch, nothing crashes
}

// --- table view ------------------------------------------------------------------------------

namespace {

class Rows : public TableViewDataSource, public TableViewDelegate {
public:
    std::ptrdiff_t count = 100;
    float height = 100;
    int created = 0;
    std::vector<std::ptrdiff_t> touched;
    Size tableCellSizeForIndex(TableView*, std::ptrdiff_t) override { return Size(400, height); }
    // Asks the table for a used cell first and creates one if there is none. Size and tag are set
    // on both paths, because a reused cell still carries those of its former row.
    TableViewCell* tableCellAtIndex(TableView* table, std::ptrdiff_t idx) override {
        TableViewCell* cell = table->dequeueCell();
        if (!cell) {
            cell = TableViewCell::create();
            ++created;
        }
        cell->setContentSize(Size(400, height));
        cell->setTag(int(idx));
        return cell;
    }
    std::ptrdiff_t numberOfCellsInTableView(TableView*) override { return count; }
    void tableCellTouched(TableView*, TableViewCell* cell) override { touched.push_back(cell->getIdx()); }
};

// Collects the row numbers of the cells now attached to the container. Every child there must be a
// cell, as the cast is unchecked. The set is sorted, so its last element is the lowest row shown.
std::set<std::ptrdiff_t> visible(TableView* t) {
    std::set<std::ptrdiff_t> out;
    for (Node* n : t->getContainer()->getChildren())
        out.insert(static_cast<TableViewCell*>(n)->getIdx());
    return out;
}

} // namespace

TEST_F(Widgets, TableViewKeepsOnlyVisibleCellsAndReusesThem) {
    Rows rows;
    TableView* table = TableView::create(&rows, Size(400, 900)); // 9 rows visible
    table->setDelegate(&rows);
    table->setPosition(100, 100);
    stage.scene()->addChild(table);
    EXPECT_EQ(visible(table), (std::set<std::ptrdiff_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(table->getMaxScrollOffset(), 100 * 100 - 900);
    // Cell 0 is at the top of the view.
    EXPECT_EQ(table->cellAtIndex(0)->convertToWorldSpace(Point(0, 100)), Point(100, 1000));
    // Steps of 37 do not divide the row height of 100, so the view mostly cuts through rows. At
    // offset 37 it covers 37..937, which touches rows 0 to 9: ten cells, one more than when
    // aligned.
    for (float offset = 0; offset <= table->getMaxScrollOffset(); offset += 37) {
        table->setScrollOffset(offset);
        EXPECT_LE(table->visibleCellCount(), 10u) << offset;
        EXPECT_LE(table->getContainer()->getChildrenCount(), 10u) << offset;
    }
    EXPECT_LE(rows.created, 11) << "scrolling reuses the cells";
    // An offset far past the end is clamped to 9100, where rows 91 to 99 fill the view.
    table->setScrollOffset(1e9);
    EXPECT_EQ(table->getScrollOffset(), table->getMaxScrollOffset());
    EXPECT_EQ(*visible(table).rbegin(), 99);

    // Three rows are 300 high in a view of 900, so there is nothing to scroll and the offset falls
    // from 9100 to 0. The rows hang from the top edge at y 1000.
    rows.count = 3;
    table->reloadData();
    EXPECT_EQ(table->getScrollOffset(), 0) << "clamped to the shorter list";
    EXPECT_EQ(visible(table), (std::set<std::ptrdiff_t>{0, 1, 2}));
    EXPECT_EQ(table->cellAtIndex(0)->convertToWorldSpace(Point(0, 100)), Point(100, 1000))
        << "filled from the top";
    rows.count = 0;
    table->reloadData();
    EXPECT_EQ(table->visibleCellCount(), 0u);
    // Refilling after an empty list must draw on the cells made earlier; the creation count stays
    // within the same limit.
    rows.count = 50;
    table->reloadData();
    EXPECT_EQ(table->visibleCellCount(), 9u);
    EXPECT_LE(rows.created, 11);
}

TEST_F(Widgets, TableViewTapTouchesACellAndADragScrolls) {
    Rows rows;
    TableView* table = TableView::create(&rows, Size(400, 900));
    table->setDelegate(&rows);
    table->setPosition(100, 100);
    stage.scene()->addChild(table);
    stage.tap(200, 950); // row 0 spans y 900..1000
    // The view's top is at y 1000, so y 130 lies 870 below it, in row 8 (800..900).
    stage.tap(200, 130); // row 8
    EXPECT_EQ(rows.touched, (std::vector<std::ptrdiff_t>{0, 8}));

    // Drag up by 300 over 10 frames, then let go: the list glides on and slows down.
    rows.touched.clear();
    stage.touchBegan(200, 300);
    // One frame passes per move, so the finger has a steady speed of 30 units a frame for the
    // glide to start from.
    for (int i = 1; i <= 10; ++i) {
        stage.touchMoved(200, 300 + 30.0f * i);
        stage.stepFrames(1);
    }
    EXPECT_NEAR(table->getScrollOffset(), 300, 1);
    stage.touchEnded(200, 600);
    EXPECT_TRUE(rows.touched.empty()) << "a drag is not a tap";
    stage.stepFrames(1);
    const float afterOne = table->getScrollOffset();
    EXPECT_GT(afterOne, 300);
    stage.advance(3);
    const float settled = table->getScrollOffset();
    EXPECT_GT(settled, afterOne);
    stage.advance(1);
    // The comparison is exact: a glide that merely became very slow would fail here.
    EXPECT_EQ(table->getScrollOffset(), settled) << "it comes to rest";

    // Pull past the top: it follows at half speed and springs back.
    table->setScrollOffset(0);
    // The finger goes down this time, which lowers the offset below zero.
    stage.touchBegan(200, 600);
    stage.touchMoved(200, 400);
    stage.stepFrames(1);
    EXPECT_LT(table->getScrollOffset(), 0);
    EXPECT_FLOAT_EQ(table->getScrollOffset(), -100) << "half of the 200 pulled";
    stage.touchEnded(200, 400);
    stage.advance(2);
    EXPECT_EQ(table->getScrollOffset(), 0);
    EXPECT_LE(table->visibleCellCount(), 10u);
}

TEST_F(Widgets, TableViewClipsToItsRectangle) {
    Rows rows;
    // Three rows of 100 in a view 250 high: the last is cut in half but still has a cell, hence
    // three draws.
    rows.count = 3;
    TableView* table = TableView::create(&rows, Size(400, 250));
    stage.scene()->addChild(table);
    // Cells that draw something: a sprite in each.
    for (Node* cell : table->getContainer()->getChildren())
        cell->addChild(Sprite::createWithSpriteFrameName("up.png"));
    // Recording has to be on before the frame is stepped, or there would be no draws to inspect.
    stage.renderer()->setRecording(true);
    stage.stepFrames(1);
    const auto& draws = stage.renderer()->lastFrameDraws();
    ASSERT_EQ(draws.size(), 3u);
    for (const auto& d : draws) {
        EXPECT_TRUE(d.clipped);
        EXPECT_EQ(d.clipRect, Rect(0, 0, 400, 250));
    }
    EXPECT_EQ(stage.renderer()->nestingErrors(), 0);
}
