#pragma once
// How a player of a family board looks, so that children who cannot read yet know whose
// turn it is: a colour and a picture of the game's own per seat (the children for people,
// the lion for the computer). The difficulty options and the board draw the same faces.
#include "engine/base/Color.h"

namespace engine {
class Node;
}

namespace playerfaces {

// Seat 0 to 3.
engine::Rgb colour(int seat);
// "kid01.png" to "kid04.png" by seat, "animals.png" for the computer.
const char* picture(int seat, bool computer);
// The seat's shape: "seat-circle.png", "seat-square.png", "seat-triangle.png", "seat-star.png".
const char* shape(int seat);
// The tag of the shape on a face made by create().
constexpr int kShapeTag = 7;
// The picture on a disk of the seat's colour inside a white ring, with the seat's shape on
// the rim unless `withShape` is false (faces too small or too close for it), `diameter`
// across: a node of that size with the face centred in it.
engine::Node* create(int seat, bool computer, float diameter, bool withShape = true);

} // namespace playerfaces
