/*
 * Scales a button's caption and its shadow while the button is held and puts them back on release.
 * The press records the caption's scale and the release restores from that record, so presses and
 * releases must alternate: a second press in a row would record the enlarged scale as the normal
 * one.
 */
#include "game/core/MenuItemSpriteExtend.h"

#include <new>

MenuItemSpriteExtend* MenuItemSpriteExtend::create(engine::Node* normalImage, engine::Node* selectedImage,
                                                   float factor, Callback callback) {
    return engine::makeAutoreleased(
        new (std::nothrow) MenuItemSpriteExtend(), [&](MenuItemSpriteExtend* item) {
            if (!item->initWithImages(normalImage, selectedImage, nullptr, std::move(callback))) return false;
            item->scaleFactor = factor;
            return true;
        });
}

void MenuItemSpriteExtend::selected() {
    SpriteMenuItem::selected();
    if (engine::Node* caption = getChildByTag(kCaptionTag)) {
        originalScale = caption->getScale();
        caption->setScale(originalScale * scaleFactor);
    }
    // The shadow follows the caption's recorded scale, not its own, so both need the same normal
    // scale. With 0.8 and a factor of 1.5 both go to 1.2, and both return to 0.8.
    if (engine::Node* shadow = getChildByTag(kCaptionShadowTag))
        shadow->setScale(originalScale * scaleFactor);
}

void MenuItemSpriteExtend::unselected() {
    SpriteMenuItem::unselected();
    // Without a press that found a caption there is no scale to go back to; 0 would hide it.
    if (originalScale == 0) return;
    if (engine::Node* caption = getChildByTag(kCaptionTag)) caption->setScale(originalScale);
    if (engine::Node* shadow = getChildByTag(kCaptionShadowTag)) shadow->setScale(originalScale);
}
