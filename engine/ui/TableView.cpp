/*
 * Turns a data source's row count and heights into running sums and keeps nodes just for the rows
 * inside the window. A change of the scroll offset, whether from a drag, the glide and spring
 * after it or a direct call, ends in layoutCells(), which recycles rows that left and asks the
 * source for those that came in. Touch callbacks record finger travel and shift the offset;
 * update() turns that travel into a speed and moves the list after release. A layout needs
 * reloadData() to have run once, since that gives the sums their first entry.
 */
#include "engine/ui/TableView.h"

#include "engine/app/Director.h"
#include "engine/input/Touch.h"
#include "engine/render/Renderer.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {
// Finger travel (design units) after which a touch is a drag, not a tap.
constexpr float kTapSlop = 8.0f;
// Fraction of speed kept after one second of gliding.
constexpr float kDecelerationPerSecond = 0.06f;
// In design units per second. Decay by a factor never reaches zero, so the glide is cut off here;
// the spring at the ends waits for that zero.
constexpr float kStopSpeed = 8.0f;
// How quickly an overscrolled list springs back (per second).
constexpr float kBounceRate = 12.0f;
} // namespace

TableViewCell* TableViewCell::create() {
    return createAutoreleased<TableViewCell>();
}

TableView* TableView::create(TableViewDataSource* source, Size viewSize) {
    return makeAutoreleased(new (std::nothrow) TableView(),
                            [&](TableView* t) { return t->initWithViewSize(source, viewSize); });
}

// The listener's callbacks hold a raw this, so it has to leave the dispatcher before the list is
// gone. The Director may already have been torn down.
TableView::~TableView() {
    reuse_.clear();
    if (listener_ && Director::hasInstance())
        Director::instance()->touchDispatcher().removeListener(listener_.get());
}

// View size and container must be in place before reloadData(), which lays out at once. The source
// is therefore asked for counts, sizes and cells before create() returns.
bool TableView::initWithViewSize(TableViewDataSource* source, Size viewSize) {
    if (!Node::init()) return false;
    source_ = source;
    viewSize_ = viewSize;
    setContentSize(viewSize);
    container_ = Node::create();
    addChild(container_);
    scheduleUpdate();
    reloadData();
    return true;
}

TableViewCell* TableView::dequeueCell() {
    if (reuse_.empty()) return nullptr;
    RefPtr<TableViewCell> cell = std::move(reuse_.front());
    reuse_.pop_front();
    return autoreleased(std::move(cell)); // the queue's reference goes to the caller's frame
}

// Zero when the rows are shorter than the window: 200 of rows in a window of 300 gives 0, not
// -100. The sums are empty only before the first reload.
float TableView::getMaxScrollOffset() const {
    const float total = cellTops_.empty() ? 0.0f : cellTops_.back();
    return std::max(0.0f, total - viewSize_.height);
}

void TableView::setScrollOffset(float offset) {
    offset_ = std::clamp(offset, 0.0f, getMaxScrollOffset());
    velocity_ = 0;
    layoutCells();
}

// A cell already in full view changes nothing, so a running glide goes on. With a window of 300 at
// offset 0, a cell spanning 350 to 450 moves the offset to 150.
void TableView::showCell(std::ptrdiff_t idx) {
    if (idx < 0 || idx >= cellCount()) return;
    const float top = cellTops_[std::size_t(idx)], bottom = cellTops_[std::size_t(idx) + 1];
    if (top < offset_)
        setScrollOffset(top);
    else if (bottom > offset_ + viewSize_.height)
        setScrollOffset(bottom - viewSize_.height);
}

// A plain scan, because cells_ is not sorted: after scrolling back up, the new upper rows are
// appended behind the lower ones.
TableViewCell* TableView::cellAtIndex(std::ptrdiff_t idx) const {
    for (TableViewCell* c : cells_)
        if (c->getIdx() == idx) return c;
    return nullptr;
}

// Leaves cells_ alone because both callers are looping over it; they must drop the pointer
// themselves afterwards.
void TableView::recycle(TableViewCell* cell) {
    reuse_.push_back(retainRef(cell)); // before the container lets it go
    cell->reset();
    container_->removeChild(cell, false);
}

void TableView::reloadData() {
    for (TableViewCell* cell : cells_)
        recycle(cell);
    cells_.clear();
    cellTops_.assign(1, 0.0f);
    const std::ptrdiff_t n =
        source_ ? std::max<std::ptrdiff_t>(0, source_->numberOfCellsInTableView(this)) : 0;
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        const Size s = source_->tableCellSizeForIndex(this, i);
        // One entry more than there are rows: row i spans entries i to i + 1, and the last is the
        // total height. Negative heights count as zero, which keeps the sums ascending for the
        // binary searches in layoutCells().
        cellTops_.push_back(cellTops_.back() + std::max(0.0f, s.height));
    }
    offset_ = std::clamp(offset_, 0.0f, getMaxScrollOffset());
    velocity_ = 0;
    layoutCells();
}

// Rows are measured from the top while y grows upwards, so positions are turned round here. With a
// window of 300, a total of 1000 and offset 0, the container sits at -700 and a first row of 100
// at 900, which shows it from 200 to 300.
void TableView::layoutCells() {
    const std::ptrdiff_t n = std::ptrdiff_t(cellTops_.size()) - 1;
    const float total = cellTops_.back();
    container_->setPosition(Point(0, viewSize_.height - total + offset_));
    // Cells whose span [top, bottom) meets the window [offset, offset + height).
    std::ptrdiff_t first = 0, last = -1;
    if (n > 0 && viewSize_.height > 0) {
        // The last row whose top is at or above the offset. With tops 0, 100, 200, 300 and offset
        // 100 the search gives 2, so row 1 comes first; an overscroll of -20 gives -1, which the
        // clamp lifts to 0.
        first = std::ptrdiff_t(std::upper_bound(cellTops_.begin(), cellTops_.end(), offset_) -
                               cellTops_.begin()) -
                1;
        first = std::clamp<std::ptrdiff_t>(first, 0, n - 1);
        // A row that starts exactly at the window's lower edge stays out: in the same example a
        // window of 200 ends at 300, the search gives 3 and row 2 is last.
        last =
            std::ptrdiff_t(std::lower_bound(cellTops_.begin(), cellTops_.end(), offset_ + viewSize_.height) -
                           cellTops_.begin()) -
            1;
        last = std::clamp<std::ptrdiff_t>(last, first, n - 1);
    }
    std::vector<TableViewCell*> keep;
    // Runs before the source is asked for new cells, so that rows leaving now can already be
    // dequeued for the rows coming in. An empty range (last = -1) recycles them all.
    for (TableViewCell* cell : cells_) {
        if (cell->getIdx() >= first && cell->getIdx() <= last)
            keep.push_back(cell);
        else
            recycle(cell);
    }
    cells_.swap(keep);
    if (!source_) return;
    for (std::ptrdiff_t i = first; i <= last; ++i) {
        if (cellAtIndex(i)) continue;
        TableViewCell* cell = source_->tableCellAtIndex(this, i);
        // A row without a cell stays blank and is asked for again at the next layout.
        if (!cell) continue;
        cell->setIdx(i);
        cell->setAnchorPoint(Point());
        cell->setPosition(Point(0, total - cellTops_[std::size_t(i) + 1]));
        if (cell->getParent() != container_) {
            if (cell->getParent()) cell->removeFromParent(false);
            container_->addChild(cell);
        }
        cells_.push_back(cell);
    }
    // Positions may be stale for kept cells after a reload changed heights.
    for (TableViewCell* cell : cells_)
        cell->setPosition(Point(0, total - cellTops_[std::size_t(cell->getIdx()) + 1]));
}

void TableView::scrollBy(float delta) {
    // Past an end the list follows the finger at half speed: the finger's own offset
    // is kept apart from the one shown.
    const float maxOffset = getMaxScrollOffset();
    fingerOffset_ += delta;
    // With a maximum of 500 and the finger at 540, the list shows 520.
    const float inside = std::clamp(fingerOffset_, 0.0f, maxOffset);
    offset_ = inside + (fingerOffset_ - inside) * 0.5f;
    layoutCells();
}

void TableView::update(float dt) {
    // Also keeps the division by dt below from meeting zero.
    if (dt <= 0) return;
    if (dragging_) {
        // Speed of the finger over the last frames, for the glide after release.
        const float instant = dragDelta_ / dt;
        // Half old, half new, which smooths out uneven frames. A finger that rests before letting
        // go halves the speed each frame, so the list hardly glides.
        velocity_ = velocity_ * 0.5f + instant * 0.5f;
        dragDelta_ = 0;
        return;
    }
    const float maxOffset = getMaxScrollOffset();
    bool changed = false;
    if (velocity_ != 0) {
        offset_ += velocity_ * dt;
        // Raised to dt so that the slowdown is the same at any frame rate.
        velocity_ *= std::pow(kDecelerationPerSecond, dt);
        if (offset_ < 0 || offset_ > maxOffset) velocity_ *= std::pow(0.001f, dt); // brake hard past an end
        if (std::fabs(velocity_) < kStopSpeed) velocity_ = 0;
        changed = true;
    }
    if (velocity_ == 0 && (offset_ < 0 || offset_ > maxOffset)) {
        const float target = offset_ < 0 ? 0.0f : maxOffset;
        // At 60 frames per second this closes a fifth of the gap each frame. The cap at 1 keeps a
        // long frame from shooting past the end.
        offset_ += (target - offset_) * std::min(1.0f, kBounceRate * dt);
        if (std::fabs(target - offset_) < 0.5f) offset_ = target;
        changed = true;
    }
    if (changed) layoutCells();
}

void TableView::onEnter() {
    Node::onEnter();
    if (!listener_) {
        listener_ = retainRef(TouchListener::create());
        listener_->setSwallowTouches(true);
        listener_->onBegan = [this](const Touch& t) {
            const Point p = convertToNodeSpace(t.location);
            if (!Rect(0, 0, viewSize_.width, viewSize_.height).containsPoint(p)) return false;
            dragging_ = true;
            moved_ = false;
            velocity_ = 0;
            dragDelta_ = 0;
            const float inside = std::clamp(offset_, 0.0f, getMaxScrollOffset());
            // The inverse of the halving in scrollBy(): a list caught at 520 with a maximum of 500
            // puts the finger at 540, so it does not jump on the first move.
            fingerOffset_ = inside + (offset_ - inside) * 2.0f;
            return true;
        };
        listener_->onMoved = [this](const Touch& t) {
            const Point now = convertToNodeSpace(t.location);
            const Point start = convertToNodeSpace(t.startLocation);
            const Point before = convertToNodeSpace(t.previousLocation);
            // Exactly 8 units is still a tap. The move that passes the limit scrolls by the whole
            // way from the start, so the list catches up with the finger.
            if (!moved_ && std::fabs(now.y - start.y) > kTapSlop) {
                moved_ = true;
                scrollBy(now.y - start.y);
                dragDelta_ += now.y - start.y;
                return;
            }
            if (moved_) {
                scrollBy(now.y - before.y);
                dragDelta_ += now.y - before.y;
            }
        };
        listener_->onEnded = [this](const Touch& t) {
            dragging_ = false;
            if (moved_) return; // glides on in update()
            velocity_ = 0;
            // Bounding boxes of the cells are in the container's space, which moves with the
            // scroll offset, so the touch is taken there too.
            const Point p = container_->convertToNodeSpace(t.location);
            for (TableViewCell* cell : cells_) {
                if (!cell->getBoundingBox().containsPoint(p)) continue;
                if (delegate_) {
                    const RefPtr<TableView> keepList = retainRef(this); // the delegate may close the list
                    const RefPtr<TableViewCell> keepCell = retainRef(cell);
                    delegate_->tableCellTouched(this, cell);
                }
                // The loop must not go on after the delegate ran: it may have reloaded the list
                // and changed cells_, or released the list itself.
                return;
            }
        };
        // The speed measured so far is kept, so a cancelled drag glides on as a released one does.
        listener_->onCancelled = [this](const Touch&) { dragging_ = false; };
        listener_->wouldClaim = [this](Point world) {
            return Rect(0, 0, viewSize_.width, viewSize_.height).containsPoint(convertToNodeSpace(world));
        };
        // Rows whose middle shows; the focus scrolls them fully into view (showCell).
        listener_->focusTargets = [this](std::vector<Node*>& out) {
            const Rect view(0, 0, viewSize_.width, viewSize_.height);
            for (TableViewCell* cell : cells_) {
                const Rect box = cell->getBoundingBox();
                const Point middle =
                    convertToNodeSpace(container_->convertToWorldSpace(Point(box.midX(), box.midY())));
                if (view.containsPoint(middle)) out.push_back(cell);
            }
        };
    }
    Director::instance()->touchDispatcher().addListener(listener_.get(), this);
}

void TableView::onExit() {
    if (listener_ && Director::hasInstance())
        Director::instance()->touchDispatcher().removeListener(listener_.get());
    // Without this, a list removed in mid-drag would come back with update() still waiting for the
    // finger.
    dragging_ = false;
    Node::onExit();
}

void TableView::visit(Renderer& renderer, const Transform& parent) {
    if (!isVisible()) return;
    const Transform world = parent * nodeToParentTransform();
    const Rect view(0, 0, viewSize_.width, viewSize_.height);
    // An unrotated list clips with a rectangle; anything else through a stencil.
    const bool axisAligned = world.isAffine() && world.m[0][1] == 0 && world.m[1][0] == 0;
    if (axisAligned) {
        renderer.pushClipRect(world.applyToRect(view));
        Node::visit(renderer, parent);
        renderer.popClipRect();
    } else {
        renderer.beginClip(1.0f, false);
        renderer.drawQuad(nullptr, view, Rect(0, 0, 1, 1), false, world, Rgba(255, 255, 255, 255),
                          BlendMode::Normal);
        renderer.beginClipContent();
        Node::visit(renderer, parent);
        renderer.endClip();
    }
}

} // namespace engine
