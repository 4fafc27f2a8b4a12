/*
 * Builds and restyles nodes for screens that keep them; no state is held here, and the selected
 * tab is stored in Game. Texts start in label(), which the tab, fitted and one-line builders then
 * place and size. Later calls find nodes again by tag, so the tags given at creation must match
 * those used for colouring or removal.
 */
#include "game/online/RankingWidgets.h"

#include "engine/scene/Sprite.h"
#include "engine/ui/MenuItem.h"
#include "game/core/Game.h"
#include "game/core/GameApp.h"
#include "game/core/StaticMethods.h"
#include "game/core/Utilities.h"

using namespace engine;

namespace RankingWidgets {

// A missing text becomes "", because callers build a std::string from the result and that must not
// be done from null.
const char* localized(const char* key) {
    const char* text = StaticMethods::localizedString(key, nullptr, nullptr);
    return text ? text : "";
}

Label* label(const std::string& text, bool shadow) {
    Label* l = Label::createWithBMFont(gameFont, text);
    if (l && shadow) l->enableShadow(Rgba(0, 0, 0, 255), Size(2, -2), 0);
    return l;
}

Button* tab(const char* key, Size size, Point anchor, Point position, int tag, Button::Callback onTouch) {
    Button* button = Button::create("button-rankings.png", "button-rankings.png");
    if (!button) return nullptr;
    button->setScale9Enabled(true);
    button->setContentSize(size);
    button->setAnchorPoint(anchor);
    button->setPosition(position);
    button->setTag(tag);
    button->addTouchEventListener(std::move(onTouch));
    if (Label* caption = label(localized(key), false)) {
        caption->setAlignment(TextHAlignment::Center);
        // On a 200 × 60 button the caption's position is (100, 27) and the box it is fitted into
        // is 180 × 45.
        caption->setPosition(size.width / 2, size.height / 2 - 3);
        Utilities::fitLabelIntoRect(caption, Size(size.width - 20, size.height - 15), false);
        button->addChild(caption, 0, tag);
    }
    return button;
}

void showSelectedTab(Node* panel, int selected, int other) {
    if (!panel) return;
    for (auto [tag, colour] : {std::pair{selected, kSelectedTab}, std::pair{other, kOtherTab}}) {
        // The same tag is looked up twice, first for the button in the panel and then for its
        // caption, which tab() adds under the button's own tag.
        if (Node* button = panel->getChildByTag(tag))
            if (Node* caption = button->getChildByTag(tag)) caption->setColor(colour);
    }
}

void showSelectedTab(Node* panel, unsigned tab) {
    // Any value other than 1 selects the global tab.
    if (tab == 1)
        showSelectedTab(panel, kFriendsTabTag, kGlobalTabTag);
    else
        showSelectedTab(panel, kGlobalTabTag, kFriendsTabTag);
}

bool switchTab(Node* panel, unsigned tab, TouchEventType type, bool listLoaded) {
    if (type != TouchEventType::Ended || !listLoaded || Game::getSelectedTournamentRanking() == tab)
        return false;
    showSelectedTab(panel, tab);
    // Stored even without a panel, since the colouring above just returns on null.
    Game::setSelectedTournamentRanking(tab);
    return true;
}

Label* fittedLabel(const std::string& text, float width, Point anchor, TextHAlignment align, Point position,
                   Size box, float scale) {
    Label* l = label(text, true);
    if (!l) return nullptr;
    l->setWidth(width);
    l->setAlignment(align);
    l->setAnchorPoint(anchor);
    l->setPosition(position);
    l->setScale(scale);
    Utilities::fitLabelIntoRect(l, box, false);
    return l;
}

Label* oneLineLabel(const std::string& text, float room, Point anchor, Point position, float scale) {
    Label* l = label(text, true);
    // Zero, negative and NaN scales all fail this test, which protects the division below; the
    // label then comes back unplaced and at its original scale.
    if (!l || !(scale > 0)) return l;
    l->setAlignment(anchor.x < 0.25f   ? TextHAlignment::Left
                    : anchor.x > 0.75f ? TextHAlignment::Right
                                       : TextHAlignment::Center);
    l->setAnchorPoint(anchor);
    l->setScale(scale);
    // The line width is set in the label's own units, before scaling: a room of 120 at scale 0.6
    // gives 200.
    l->setOneLine(room / scale);
    l->setPosition(position);
    return l;
}

SpriteMenuItem* closeButton(std::function<void()> onClose) {
    Sprite* normal = Sprite::createWithSpriteFrameName("close-button.png");
    Sprite* pressed = Sprite::createWithSpriteFrameName("close-button.png");
    if (!normal || !pressed) return nullptr;
    SpriteMenuItem* close =
        SpriteMenuItem::create(normal, pressed, [onClose = std::move(onClose)](MenuItem*) { onClose(); });
    if (close) close->setBackKey(true);
    return close;
}

void addLoadingIcon(Node* parent, Point position, float scale, int z, int tag) {
    if (!parent) return;
    // Removed before the new icon is made, so two never share the tag; if making it fails, the old
    // one is gone all the same.
    parent->removeChildByTag(tag, true);
    Sprite* icon = Game::generateLoadingIcon();
    if (!icon) return;
    icon->setPosition(position);
    icon->setScale(scale);
    parent->addChild(icon, z, tag);
}

void removeTags(Node* parent, std::initializer_list<int> tags) {
    if (!parent) return;
    for (int tag : tags)
        parent->removeChildByTag(tag, true);
}

// Null and an empty name are treated alike; the null test comes first so that the pointer is read
// only when there is one.
std::string nameOrDashes(const char* name) {
    return name && *name ? std::string(name) : std::string("--");
}

} // namespace RankingWidgets
