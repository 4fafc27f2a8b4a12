#pragma once
// An image button whose caption (tag 45837) and caption shadow (tag 45835) are scaled by
// a factor while the button is held.
#include "engine/ui/MenuItem.h"

class MenuItemSpriteExtend : public engine::SpriteMenuItem {
public:
    static constexpr int kCaptionTag = 45837;
    static constexpr int kCaptionShadowTag = 45835;

    static MenuItemSpriteExtend* create(engine::Node* normalImage, engine::Node* selectedImage, float factor,
                                        Callback callback);
    void selected() override;
    void unselected() override;
    float getOriginalScale() const { return originalScale; }
    float getScaleFactor() const { return scaleFactor; }
    const char* typeName() const override { return "MenuItemSpriteExtend"; }

protected:
    MenuItemSpriteExtend() = default;
    ~MenuItemSpriteExtend() override = default;

private:
    float originalScale = 0;
    float scaleFactor = 0;
};
