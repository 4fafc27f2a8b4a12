#include "game/play/PlayerFaces.h"

#include "engine/scene/Sprite.h"

#include <algorithm>

using namespace engine;

namespace playerfaces {

namespace {

// Far apart for every kind of colour sight: red, blue, yellow, green.
constexpr Rgb kColours[4] = {{235, 64, 72}, {46, 134, 240}, {250, 192, 30}, {60, 186, 92}};
const char* const kKids[4] = {"kid01.png", "kid02.png", "kid03.png", "kid04.png"};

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

const char* picture(int seat, bool computer) {
    return computer ? "animals.png" : kKids[clampedSeat(seat)];
}

Node* create(int seat, bool computer, float diameter) {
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
    return face;
}

} // namespace playerfaces
