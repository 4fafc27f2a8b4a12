#pragma once
// Pieces both boards build the same way.
#include "engine/base/Geometry.h"
#include "engine/scene/Label.h"

#include <functional>
#include <string>

namespace engine {
class Node;
}

namespace board {

inline constexpr int kPauseButtonMenuTag = 26;

// "backGroundBoard.png" at the window centre.
void addBackground(engine::Node* board, engine::Size win);
// The translucent bottom strip and the pause button in the bottom-right corner
// (menu at the window centre, z-order 0, tag kPauseButtonMenuTag).
void addPauseButton(engine::Node* board, engine::Size win, std::function<void()> onPause);
// A bitmap-font label 300 wide with the opaque black shadow of the boards; null when
// the font is missing.
engine::Label* valueLabel(const std::string& text, engine::TextHAlignment alignment, engine::Point anchor,
                          engine::Point position);
// Chooses `pairs` distinct pictures from 1 to 18 and deals each twice, shuffled, into
// `dealt` (2 × pairs entries). Draws from Random::next().
void dealPictures(int pairs, int* dealt);
// The same with pictures 1 to `preferred` chosen first (the family's own photos), and only
// the rest of the pairs drawn from the other pictures.
void dealPictures(int pairs, int* dealt, int preferred);
// "%.2d:%.2d".
std::string clockText(int minutes, int seconds);
// The clocks sum frame times kept in float, which fall short of a whole second by a few
// ulps; a second this close is reached.
inline constexpr double kClockSlack = 1e-4;

} // namespace board
