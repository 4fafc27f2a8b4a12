#pragma once
// What the three ranking screens (the end screen's panel, the rankings screen and the
// invitable-friends screen) build alike: their labels, their two tabs, their loading
// icons and the formatting of the numbers they show.
#include "engine/base/Geometry.h"
#include "engine/scene/Label.h"
#include "engine/ui/Button.h"

#include <cstdint>
#include <functional>
#include <string>

namespace engine {
class Node;
class SpriteMenuItem;
} // namespace engine

namespace RankingWidgets {

// The two tabs of both ranking screens, on their panels.
inline constexpr int kGlobalTabTag = 34535;
inline constexpr int kFriendsTabTag = 44535;

inline constexpr engine::Rgb kSelectedTab{255, 255, 255};
inline constexpr engine::Rgb kOtherTab{166, 166, 166};

const char* localized(const char* key);

// A left-aligned label in the game font with no line width, optionally with the black
// (2, -2) shadow; null without the font.
engine::Label* label(const std::string& text, bool shadow);

// A tab: "button-rankings.png" nine-sliced to `size`, its localized caption (tag `tag`,
// no shadow) centred 3 below the middle and fitted into the button less 20 × 15.
engine::Button* tab(const char* key, engine::Size size, engine::Point anchor, engine::Point position, int tag,
                    engine::Button::Callback onTouch);
// Colours the caption of the tab `selected` white and that of `other` grey.
void showSelectedTab(engine::Node* panel, int selected, int other);
// The tab order of both ranking screens (0 global, 1 friends) on `panel`'s tabs
// kGlobalTabTag and kFriendsTabTag: colours the captions for `tab`.
void showSelectedTab(engine::Node* panel, unsigned tab);
// A touch on tab `tab`: only the end of a touch on the tab that is not selected, and
// only once the current list is back (`listLoaded`), switches; then the captions are
// coloured, the choice stored, and true returned.
bool switchTab(engine::Node* panel, unsigned tab, engine::TouchEventType type, bool listLoaded);

// Names, scores and ranks of both ranking screens: one scale for all, so that a score or a
// rank is never smaller than the name beside it.
inline constexpr float kEntryScale = 0.6f;
// A shadowed label at `scale` on one line no wider than `room` (on screen): a longer text
// ends in an ellipsis (engine::Label::setOneLine). Aligned as its anchor.
engine::Label* oneLineLabel(const std::string& text, float room, engine::Point anchor, engine::Point position,
                            float scale = kEntryScale);

// A shadowed label of layout `width` and alignment, placed, scaled, then fitted into `box`.
engine::Label* fittedLabel(const std::string& text, float width, engine::Point anchor,
                           engine::TextHAlignment align, engine::Point position, engine::Size box,
                           float scale = 1);
// The "close-button.png" item of the rankings and invitable-friends screens.
engine::SpriteMenuItem* closeButton(std::function<void()> onClose);

// The spinning loading icon at `position` (replacing one with the same tag).
void addLoadingIcon(engine::Node* parent, engine::Point position, float scale, int z, int tag);
// Removes each of `tags` from `parent` where present.
void removeTags(engine::Node* parent, std::initializer_list<int> tags);

// The player's first name, or "--" when the host gives none.
std::string nameOrDashes(const char* name);

} // namespace RankingWidgets
