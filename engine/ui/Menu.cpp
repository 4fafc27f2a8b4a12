/*
 * Turns touches into selection and activation of the menu's child items, and lays the children out
 * in a centred column or row. Entering the scene registers one listener, whose callbacks lead to
 * the touch handlers; leaving removes it. A touch is claimed only if it begins on a usable item,
 * and from then on tracking_ and selected_ carry it from handler to handler until it ends, is
 * cancelled or the menu exits. selected_ is a plain pointer to a child that may be removed
 * mid-touch, so the later handlers check it with holds() before calling through it.
 */
#include "engine/ui/Menu.h"

#include "engine/app/Director.h"
#include "engine/input/Touch.h"
#include "engine/ui/MenuItem.h"

#include <algorithm>

namespace engine {

Menu* Menu::create() {
    return createWithArray({});
}

Menu* Menu::create(std::initializer_list<MenuItem*> items) {
    return createWithArray(std::vector<MenuItem*>(items));
}

Menu* Menu::createWithArray(const std::vector<MenuItem*>& items) {
    return makeAutoreleased(new (std::nothrow) Menu(), [&](Menu* m) { return m->initWithArray(items); });
}

bool Menu::initWithArray(const std::vector<MenuItem*>& items) {
    if (!Layer::init()) return false;
    const Size win = Director::instance()->getWinSize();
    setPosition(win.width / 2, win.height / 2);
    setCascadeColorEnabled(true);
    setCascadeOpacityEnabled(true);
    // Null entries are skipped, so a list with a missing item still makes a menu.
    for (MenuItem* item : items)
        if (item) addChild(item);
    return true;
}

Menu::~Menu() = default;

// Compares addresses and never looks inside the item, so a pointer to an item that is already gone
// may be passed.
bool Menu::holds(const MenuItem* item) const {
    if (!item) return false;
    const auto& children = getChildren();
    return std::find(children.begin(), children.end(), item) != children.end();
}

void Menu::onEnter() {
    Layer::onEnter();
    // The listener is made once and kept across exits, so entering again adds the same one.
    if (!listener_) {
        listener_ = retainRef(TouchListener::create());
        listener_->setSwallowTouches(true);
        listener_->onBegan = [this](const Touch& t) { return onTouchBegan(t); };
        listener_->onMoved = [this](const Touch& t) { onTouchMoved(t); };
        listener_->onEnded = [this](const Touch& t) { onTouchEnded(t); };
        listener_->onCancelled = [this](const Touch& t) { onTouchCancelled(t); };
        // Answers whether onTouchBegan would take a touch here, without selecting anything. Its
        // conditions must stay in step with the ones there.
        listener_->wouldClaim = [this](Point world) {
            Touch probe;
            probe.location = world;
            return !tracking_ && enabled_ && isVisibleInTree() && itemForTouch(probe);
        };
        listener_->focusTargets = [this](std::vector<Node*>& out) { addFocusTargets(out); };
    }
    Director::instance()->touchDispatcher().addListener(listener_.get(), this);
}

void Menu::addFocusTargets(std::vector<Node*>& out) {
    if (!enabled_ || !isVisibleInTree()) return;
    for (Node* c : getChildren())
        if (auto* item = dynamic_cast<MenuItem*>(c); item && item->isVisible() && item->isEnabled()) {
            item->refreshContentSize();
            out.push_back(item);
        }
}

void Menu::onExit() {
    // A touch still in progress is dropped without activating its item; with tracking_ cleared, a
    // late moved or ended call returns at once.
    if (tracking_) {
        tracking_ = false;
        if (holds(selected_)) selected_->unselected();
        selected_ = nullptr;
    }
    if (listener_ && Director::hasInstance())
        Director::instance()->touchDispatcher().removeListener(listener_.get());
    Layer::onExit();
}

void Menu::cleanup() {
    selected_ = nullptr;
    tracking_ = false;
    Layer::cleanup();
}

// Walks from the last child to the first, so where two items overlap the later one wins. Sizes are
// refreshed before the test because rect() depends on them.
MenuItem* Menu::itemForTouch(const Touch& touch) const {
    const Point local = convertToNodeSpace(touch.location);
    const auto& children = getChildren();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        auto* item = dynamic_cast<MenuItem*>(*it);
        if (!item || !item->isVisible() || !item->isEnabled()) continue;
        item->refreshContentSize();
        if (item->rect().containsPoint(local)) return item;
    }
    return nullptr;
}

bool Menu::onTouchBegan(const Touch& touch) {
    // One touch at a time: a second finger is refused while the first is tracked.
    if (tracking_ || !enabled_ || !isVisibleInTree()) return false;
    MenuItem* item = itemForTouch(touch);
    if (!item) return false;
    tracking_ = true;
    selected_ = item;
    item->selected();
    return true;
}

void Menu::onTouchMoved(const Touch& touch) {
    if (!tracking_) return;
    if (!holds(selected_)) selected_ = nullptr;
    MenuItem* item = itemForTouch(touch);
    // Off every item, both become null and the touch stays tracked, so sliding back onto an item
    // selects it again.
    if (item == selected_) return;
    if (selected_) selected_->unselected();
    selected_ = item;
    if (item) item->selected();
}

void Menu::onTouchEnded(const Touch& touch) {
    if (!tracking_) return;
    tracking_ = false;
    // The touch state is cleared before any item code runs, so a callback that comes back into
    // this menu finds it idle.
    MenuItem* item = std::exchange(selected_, nullptr);
    if (!holds(item)) return;
    // The callback may remove the menu or the item; these references keep both alive until the
    // handler returns.
    RefPtr<Menu> keepMenu = retainRef(this);
    RefPtr<MenuItem> keepItem = retainRef(item);
    item->unselected();
    // A menu disabled while the finger was down (an overlay opened) fires nothing.
    if (enabled_) item->activate();
}

void Menu::onTouchCancelled(const Touch&) {
    if (!tracking_) return;
    tracking_ = false;
    MenuItem* item = std::exchange(selected_, nullptr);
    if (holds(item)) item->unselected();
}

void Menu::alignItemsVertically() {
    alignItemsVerticallyWithPadding(5);
}

void Menu::refreshItemSizes() {
    for (Node* c : getChildren())
        if (auto* item = dynamic_cast<MenuItem*>(c)) item->refreshContentSize();
}

void Menu::alignItemsVerticallyWithPadding(float padding) {
    refreshItemSizes();
    const auto& children = getChildren();
    if (children.empty()) return;
    // Starting at -padding cancels the one gap too many that the loop adds. Two items 40 high with
    // padding 5 give -5 + 45 + 45 = 85, so y starts at 42.5 and the centres land at 22.5 and
    // -22.5. This relies on items anchored at their middle, as initWithCallback sets them.
    float height = -padding;
    for (Node* c : children)
        height += c->getContentSize().height * c->getScaleY() + padding;
    float y = height / 2;
    for (Node* c : children) {
        const float h = c->getContentSize().height * c->getScaleY();
        c->setPosition(0, y - h / 2);
        y -= h + padding;
    }
}

void Menu::alignItemsHorizontallyWithPadding(float padding) {
    refreshItemSizes();
    const auto& children = getChildren();
    if (children.empty()) return;
    // The same sum along x, left to right: widths 100 and 60 with padding 10 give 170, so x starts
    // at -85 and the centres land at -35 and 55.
    float width = -padding;
    for (Node* c : children)
        width += c->getContentSize().width * c->getScaleX() + padding;
    float x = -width / 2;
    for (Node* c : children) {
        const float w = c->getContentSize().width * c->getScaleX();
        c->setPosition(x + w / 2, 0);
        x += w + padding;
    }
}

} // namespace engine
