#pragma once
// A text menu item that keeps its size while pressed.
#include "engine/ui/MenuItem.h"

class MenuItemLabelExtend : public engine::LabelMenuItem {
public:
    static MenuItemLabelExtend* create(engine::Node* label, Callback callback);
    void selected() override;
    const char* typeName() const override { return "MenuItemLabelExtend"; }

protected:
    MenuItemLabelExtend() = default;
    ~MenuItemLabelExtend() override = default;
};
