/*
 * Builds a framed panel over a dimming layer, slides the pair in and out, and makes the marker and
 * shadowed texts that go with them. No state is kept here: panel and backdrop are children of the
 * overlay and are found again by tag, so both must be in place before slideIn. The text helpers
 * build on one another, from localized key to plain text to a placed and fitted label.
 */
#include "game/core/OverlayPanel.h"

#include "engine/action/Actions.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Sprite.h"
#include "game/core/Game.h"
#include "game/core/GameApp.h"
#include "game/core/StaticMethods.h"
#include "game/core/Utilities.h"

using namespace engine;

Node* OverlayPanel::frame(Size size) {
    Node* panel = NineSliceSprite::createWithSpriteFrameName("pause-frame.png");
    if (!panel) { // no picture, same layout
        panel = Node::create();
        panel->setAnchorPoint(Point(0.5f, 0.5f));
    }
    panel->setContentSize(size);
    return panel;
}

Node* OverlayPanel::addSliding(Layer* overlay, Size size, Point start) {
    ColorLayer* dim = ColorLayer::create(Rgba(0, 0, 0, 100));
    if (!dim) return nullptr;
    // Starts clear whatever the colour's own alpha; slideIn fades it up to 175 and slideOut back
    // to 0.
    dim->setOpacity(0);
    overlay->addChild(dim, 0, kDimTag);

    Node* panel = frame(size);
    panel->setPosition(start);
    panel->setScale(0.75f);
    overlay->addChild(panel, 0, kFrameTag);
    return panel;
}

void OverlayPanel::slideIn(Node* overlay, float scale) {
    Node* panel = overlay->getChildByTag(kFrameTag);
    Node* dim = overlay->getChildByTag(kDimTag);
    if (!panel || !dim) return;
    // The panel runs the backdrop's fade as well, through TargetedAction, so all three changes
    // start together and last 0.2 seconds. Only x moves; the height stays the one given to
    // addSliding.
    panel->runAction(Sequence::create({Spawn::create({
        MoveTo::create(0.2f, Point(Game::getWinSize().width / 2, panel->getPosition().y)),
        ScaleTo::create(0.2f, scale),
        TargetedAction::create(dim, FadeTo::create(0.2f, 175)),
    })}));
}

void OverlayPanel::slideOut(Node* overlay, Point to, const std::vector<std::function<void()>>& then) {
    Game::playSound(kSoundSelect);
    Node* panel = overlay->getChildByTag(kFrameTag);
    // With no panel there is nothing to run the sequence, so neither `then` nor the removal
    // happens. A missing backdrop only drops the fade.
    if (!panel) return;
    std::vector<FiniteTimeAction*> out{
        MoveTo::create(0.2f, to),
        ScaleTo::create(0.2f, 0.75f),
    };
    if (Node* dim = overlay->getChildByTag(kDimTag))
        out.push_back(TargetedAction::create(dim, FadeTo::create(0.2f, 0)));
    std::vector<FiniteTimeAction*> steps{Spawn::create(out)};
    for (const std::function<void()>& step : then)
        steps.push_back(Call::create(step));
    // Removal has to come last, because the panel running this sequence is a child of the overlay.
    // The overlay is captured as a bare pointer, so the steps in `then` must leave it alive.
    steps.push_back(Call::create([overlay] { overlay->removeFromParent(true); }));
    panel->runAction(Sequence::create(steps));
}

void OverlayPanel::addMarker(Node* item) {
    if (!item) return;
    Sprite* marker = Sprite::createWithSpriteFrameName("selection.png");
    if (!marker) return;
    marker->setScale(0.75f);
    const Size size = item->getContentSize();
    marker->setPosition(size.width / 2, size.height / 2);
    item->addChild(marker, 0, kMarkerTag);
}

void OverlayPanel::moveMarker(Node* menu, int fromTag, int toTag) {
    if (!menu) return;
    // kMarkerTag has the same value as kFrameTag, but the marker is looked up under a menu item
    // and the frame under the overlay. Removing before adding leaves one marker even when both
    // tags name the same item.
    if (Node* from = menu->getChildByTag(fromTag)) from->removeChildByTag(kMarkerTag, true);
    addMarker(menu->getChildByTag(toTag));
}

Label* OverlayPanel::shadowedLabel(const char* key, TextHAlignment alignment) {
    const char* text = StaticMethods::localizedString(key, nullptr, nullptr);
    // The text is copied into a string here, so a later localizedString call cannot change this
    // label's caption.
    return shadowedText(text ? text : "", alignment);
}

Label* OverlayPanel::shadowedText(const std::string& text, TextHAlignment alignment) {
    Label* label = Label::createWithBMFont(gameFont, text, alignment, 0, Point());
    if (label) label->enableShadow(Rgba(0, 0, 0, 255), Size(2, -2), 0);
    return label;
}

Label* OverlayPanel::addCentredText(Node* parent, const std::string& text, Point at, float scale, Size box,
                                    int z, int tag) {
    Label* label = shadowedText(text, TextHAlignment::Center);
    if (!label || !parent) return label;
    label->setPosition(at);
    label->setScale(scale);
    // Must follow setScale: the fitting starts from the label's current scale and only ever
    // shrinks it.
    Utilities::fitLabelIntoRect(label, box, false);
    parent->addChild(label, z, tag);
    return label;
}
