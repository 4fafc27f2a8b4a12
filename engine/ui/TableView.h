#pragma once
// A vertical list filled from the top down. Only visible cells exist as nodes; cells
// that scroll out wait in a reuse queue. Drag scrolls with deceleration and bounces at
// the ends; a tap without scrolling touches a cell. Cells are placed with anchor (0, 0)
// at x = 0; the view clips what lies outside its rectangle.
#include "engine/scene/Node.h"

#include <cstddef>
#include <deque>
#include <vector>

namespace engine {

class TableView;
class TouchListener;

class TableViewCell : public Node {
public:
    static TableViewCell* create();
    std::ptrdiff_t getIdx() const { return idx_; }
    void setIdx(std::ptrdiff_t idx) { idx_ = idx; }
    // Called before the cell goes to the reuse queue.
    virtual void reset() { idx_ = -1; }
    const char* typeName() const override { return "TableViewCell"; }

private:
    std::ptrdiff_t idx_ = -1;
};

class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual Size tableCellSizeForIndex(TableView* table, std::ptrdiff_t idx) = 0;
    virtual TableViewCell* tableCellAtIndex(TableView* table, std::ptrdiff_t idx) = 0;
    virtual std::ptrdiff_t numberOfCellsInTableView(TableView* table) = 0;
};

class TableViewDelegate {
public:
    virtual ~TableViewDelegate() = default;
    virtual void tableCellTouched(TableView* table, TableViewCell* cell) = 0;
};

class TableView : public Node {
public:
    // `viewSize` is the visible window; the view's origin is its bottom-left corner.
    static TableView* create(TableViewDataSource* source, Size viewSize);
    bool initWithViewSize(TableViewDataSource* source, Size viewSize);
    void setDelegate(TableViewDelegate* delegate) { delegate_ = delegate; }
    void setDataSource(TableViewDataSource* source) { source_ = source; }
    // A cell from the reuse queue, or null.
    TableViewCell* dequeueCell();
    void reloadData();
    Size getViewSize() const { return viewSize_; }
    // Scroll offset: 0 shows the first cell at the top; grows as the list moves up.
    float getScrollOffset() const { return offset_; }
    void setScrollOffset(float offset);
    float getMaxScrollOffset() const;
    std::size_t visibleCellCount() const { return cells_.size(); }
    TableViewCell* cellAtIndex(std::ptrdiff_t idx) const; // null unless visible
    std::ptrdiff_t cellCount() const { return std::ptrdiff_t(cellTops_.size()) - 1; }
    // Scrolls the least that shows the whole cell (the keyboard's focus moving down the list).
    void showCell(std::ptrdiff_t idx);
    Node* getContainer() const { return container_; }

    void update(float dt) override;
    void onEnter() override;
    void onExit() override;
    void visit(Renderer& renderer, const Transform& parent) override;
    const char* typeName() const override { return "TableView"; }
    ~TableView() override;

private:
    void layoutCells();
    void recycle(TableViewCell* cell);
    void scrollBy(float delta);
    TableViewDataSource* source_ = nullptr;
    TableViewDelegate* delegate_ = nullptr;
    Size viewSize_;
    Node* container_ = nullptr;               // child holding the cells
    std::vector<TableViewCell*> cells_;       // visible, children of container_
    std::deque<RefPtr<TableViewCell>> reuse_; // out of the tree, waiting for dequeueCell
    std::vector<float> cellTops_;             // cumulative heights
    float offset_ = 0;
    float velocity_ = 0;
    bool dragging_ = false;
    bool moved_ = false;
    float dragDelta_ = 0;    // finger travel since the last update
    float fingerOffset_ = 0; // where the finger would put the list, without the resistance at the ends
    RefPtr<TouchListener> listener_;
};

} // namespace engine
