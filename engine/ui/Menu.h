#pragma once
// A menu holds items and one swallowing touch listener: the item under the finger is
// selected on began, selection follows the finger, and the item is activated when the
// touch ends on it. An invisible or disabled menu claims nothing. Its colour and
// opacity cascade to the items (so a fading menu fades its items).
#include "engine/scene/Layer.h"

#include <functional>
#include <initializer_list>
#include <vector>

namespace engine {

class MenuItem;
class TouchListener;
struct Touch;

class Menu : public Layer {
public:
    static Menu* create();
    static Menu* create(std::initializer_list<MenuItem*> items);
    static Menu* createWithArray(const std::vector<MenuItem*>& items);
    bool initWithArray(const std::vector<MenuItem*>& items);

    void setEnabled(bool enabled) { enabled_ = enabled; }
    bool isEnabled() const { return enabled_; }
    // Stacks the items top to bottom, centred on the menu's origin (default padding 5).
    void alignItemsVertically();
    void alignItemsVerticallyWithPadding(float padding);
    void alignItemsHorizontallyWithPadding(float padding);

    void onEnter() override;
    void onExit() override;
    void cleanup() override;
    const char* typeName() const override { return "Menu"; }

protected:
    ~Menu() override;
    bool holds(const MenuItem* item) const;
    void refreshItemSizes();
    MenuItem* itemForTouch(const Touch& touch) const;
    void addFocusTargets(std::vector<Node*>& out);
    bool onTouchBegan(const Touch& touch);
    void onTouchMoved(const Touch& touch);
    void onTouchEnded(const Touch& touch);
    void onTouchCancelled(const Touch& touch);

private:
    bool enabled_ = true;
    MenuItem* selected_ = nullptr; // a child
    bool tracking_ = false;
    RefPtr<TouchListener> listener_;
};

} // namespace engine
