#include "game/play/PlayerFaces.h"

#include "engine/scene/Sprite.h"

#include <algorithm>

using namespace engine;

namespace playerfaces {

namespace {

// Red, sky blue, yellow and deep blue: apart for normal sight and for each of the common
// colour-vision deficiencies (red and green, the usual pair, are not). Each seat also has a
// shape of its own on the badge, so that no child needs the colour at all.
constexpr Rgb kColours[4] = {{235, 64, 72}, {86, 180, 233}, {240, 228, 66}, {30, 60, 160}};
const char* const kKids[4] = {"kid01.png", "kid02.png", "kid03.png", "kid04.png"};
const char* const kShapes[4] = {"seat-circle.png", "seat-square.png", "seat-triangle.png", "seat-star.png"};

int clampedSeat(int seat) {
    return std::clamp(seat, 0, 3);
}

// A sprite of `frame` scaled so that its wider side is `size`; an empty sprite when the
// frame is missing.
Sprite* fitted(const char* frame, float size) {
    Sprite* sprite = Sprite::createWithSpriteFrameName(frame);
    if (!sprite) return Sprite::create();
    const Size content = sprite->getContentSize();
    const float side = std::max(content.width, content.height);
    if (side > 0) sprite->setScale(size / side);
    return sprite;
}

} // namespace

Rgb colour(int seat) {
    return kColours[clampedSeat(seat)];
}

const char* shape(int seat) {
    return kShapes[clampedSeat(seat)];
}

const char* picture(int seat, bool computer) {
    return computer ? "animals.png" : kKids[clampedSeat(seat)];
}

Node* create(int seat, bool computer, float diameter, bool withShape) {
    Node* face = Node::create();
    face->setAnchorPoint(Point(0.5f, 0.5f));
    face->setContentSize(Size(diameter, diameter));
    face->setCascadeOpacityEnabled(true);
    const Point centre(diameter / 2, diameter / 2);
    // White rim, the seat's colour inside it, the picture on top.
    Sprite* rim = fitted("user-icon-mask.png", diameter);
    Sprite* disk = fitted("user-icon-mask.png", diameter * 0.88f);
    disk->setColor(colour(seat));
    Sprite* picturePart = fitted(picture(seat, computer), diameter * (computer ? 0.86f : 0.8f));
    for (Sprite* part : {rim, disk, picturePart}) {
        part->setPosition(centre);
        face->addChild(part);
    }
    if (!withShape) return face;
    // The seat's shape, in its colour, on the lower right of the rim.
    Sprite* mark = fitted(shape(seat), diameter * 0.38f);
    mark->setColor(colour(seat));
    mark->setPosition(centre.x + diameter * 0.36f, centre.y - diameter * 0.36f);
    face->addChild(mark, 1, kShapeTag);
    return face;
}

} // namespace playerfaces
