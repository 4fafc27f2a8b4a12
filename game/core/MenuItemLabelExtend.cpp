#include "game/core/MenuItemLabelExtend.h"

#include <new>

MenuItemLabelExtend* MenuItemLabelExtend::create(engine::Node* label, Callback callback) {
    return engine::makeAutoreleased(new (std::nothrow) MenuItemLabelExtend(), [&](MenuItemLabelExtend* item) {
        return item->initWithLabel(label, std::move(callback));
    });
}

// Pressing shows no zoom; release and activation stay the label item's.
void MenuItemLabelExtend::selected() {}
