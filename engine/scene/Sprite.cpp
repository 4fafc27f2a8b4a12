/*
 * Draws pictures cut from textures, either as one quad or as up to nine stretched ones. A source
 * rectangle is kept in texture pixels, possibly turned by a quarter in the sheet, while node sizes
 * are in design units; the content scale factor converts between them. Setting a frame or
 * rectangle stores the source, and in Sprite also resizes the node. Drawing then works out the
 * local quad and the texture coordinates afresh from that stored state. Lookups that fail by frame
 * name are logged and leave an existing sprite as it was.
 */
#include "engine/scene/Sprite.h"

#include "engine/app/Director.h"
#include "engine/base/Log.h"
#include "engine/render/Texture.h"
#include "engine/scene/SpriteFrame.h"

#include <algorithm>

namespace engine {

namespace {

// Design units per texture pixel: with a scale factor of 2, a picture 100 pixels wide covers 50
// units. A factor that is zero or negative counts as 1.
float pointsPerPixel() {
    const float f = Director::instance()->getContentScaleFactor();
    return f > 0 ? 1.0f / f : 1.0f;
}

// The picture's size in pixels as shown, whatever way the sheet stores it.
Size uprightSize(const Rect& stored, bool rotated) {
    // A turned picture stored 30 wide and 50 high is shown 50 wide and 30 high.
    return rotated ? Size(stored.size.height, stored.size.width) : stored.size;
}

// Pixels to texture coordinates from 0 to 1: x 64 in a texture 256 wide gives 0.25. The texture
// must not be null; both draw methods check before they call this.
Rect normalised(const Texture* texture, const Rect& px) {
    const float w = float(texture->getPixelsWide()), h = float(texture->getPixelsHigh());
    return Rect(px.origin.x / w, px.origin.y / h, px.size.width / w, px.size.height / h);
}

} // namespace

// ---------------------------------------------------------------------------------------
// Sprite

Sprite* Sprite::create() {
    return createAutoreleased<Sprite>();
}

Sprite* Sprite::createWithSpriteFrameName(const std::string& frameName) {
    return makeAutoreleased(new (std::nothrow) Sprite(),
                            [&](Sprite* s) { return s->initWithSpriteFrameName(frameName); });
}

Sprite* Sprite::createWithSpriteFrame(SpriteFrame* frame) {
    return makeAutoreleased(new (std::nothrow) Sprite(),
                            [&](Sprite* s) { return s->initWithSpriteFrame(frame); });
}

Sprite* Sprite::create(const std::string& imageFile) {
    return makeAutoreleased(new (std::nothrow) Sprite(),
                            [&](Sprite* s) { return s->initWithFile(imageFile); });
}

// Uses the whole texture as the source rectangle. The null test has to come first because the size
// is read from the texture.
Sprite* Sprite::createWithTexture(Texture* texture) {
    if (!texture) return nullptr;
    return createWithTexture(texture, Rect(Point(), texture->getContentSize()));
}

Sprite* Sprite::createWithTexture(Texture* texture, const Rect& rectInPixels) {
    return makeAutoreleased(new (std::nothrow) Sprite(),
                            [&](Sprite* s) { return s->initWithTexture(texture, rectInPixels, false); });
}

// Sprites are anchored at their centre. One made this way has no texture yet, and draw does
// nothing until it gets one.
bool Sprite::init() {
    if (!Node::init()) return false;
    setAnchorPoint(Point(0.5f, 0.5f));
    return true;
}

bool Sprite::initWithSpriteFrameName(const std::string& frameName) {
    SpriteFrame* frame = SpriteFrameCache::instance().getSpriteFrameByName(frameName);
    if (!frame) {
        logPrint(LogPriority::Error, "engine", "sprite frame not found: %s", frameName.c_str());
        return false;
    }
    if (!initWithSpriteFrame(frame)) return false;
    // Replaces the name that setSpriteFrame took from the frame with the one the caller asked for.
    // It must follow the init call, which would overwrite it.
    sourceName_ = frameName;
    return true;
}

bool Sprite::initWithSpriteFrame(SpriteFrame* frame) {
    if (!frame || !init()) return false;
    setSpriteFrame(frame);
    return true;
}

bool Sprite::initWithFile(const std::string& imageFile) {
    Texture* texture = TextureCache::instance().addImage(imageFile);
    if (!texture) return false;
    if (!initWithTexture(texture, Rect(Point(), texture->getContentSize()), false)) return false;
    // Set after initWithTexture, which records the texture's own path as the source name.
    sourceName_ = imageFile;
    return true;
}

bool Sprite::initWithTexture(Texture* texture, const Rect& rectInPixels, bool rotated) {
    if (!texture || !init()) return false;
    texture_ = retainRef(texture);
    setTextureRect(rectInPixels, rotated);
    sourceName_ = texture->path();
    return true;
}

// Null leaves the current picture in place. The texture is retained separately from the frame, so
// draw needs only the fields copied here.
void Sprite::setSpriteFrame(SpriteFrame* frame) {
    if (!frame) return;
    frame_ = retainRef(frame);
    texture_ = retainRef(frame->getTexture());
    textureRect_ = frame->getRect();
    rectRotated_ = frame->isRotated();
    frameOffset_ = frame->getOffset();
    sourceName_ = frame->getName();
    // Sized by the original picture, not by the stored rectangle, which may have had its empty
    // margins trimmed. Animation frames trimmed differently thus keep the node's size steady, and
    // draw places the stored part using the offset.
    setContentSize(frame->getOriginalSize() * pointsPerPixel());
}

// An unknown name keeps the picture already shown.
void Sprite::setSpriteFrame(const std::string& frameName) {
    SpriteFrame* frame = SpriteFrameCache::instance().getSpriteFrameByName(frameName);
    if (!frame) {
        logPrint(LogPriority::Error, "engine", "sprite frame not found: %s", frameName.c_str());
        return;
    }
    setSpriteFrame(frame);
    sourceName_ = frameName;
}

// Swaps the texture under the current rectangle; a non-empty one keeps its rotation, offset and
// content size. Only an empty one is widened to the full texture. Null leaves the sprite with
// nothing to draw, though its rectangle and source name remain.
void Sprite::setTexture(Texture* texture) {
    texture_ = retainRef(texture);
    frame_.reset();
    if (texture && (textureRect_.size.width <= 0 || textureRect_.size.height <= 0))
        setTextureRect(Rect(Point(), texture->getContentSize()));
    if (texture) sourceName_ = texture->path();
}

void Sprite::setTextureRect(const Rect& rectInPixels, bool rotated) {
    textureRect_ = rectInPixels;
    rectRotated_ = rotated;
    // The offset belonged to a trimmed frame. A plain rectangle fills the content box exactly, so
    // an old offset would push it aside.
    frameOffset_ = Point();
    setContentSize(uprightSize(rectInPixels, rotated) * pointsPerPixel());
}

void Sprite::draw(Renderer& renderer, const Transform& world) {
    if (!texture_ || textureRect_.size.width <= 0 || textureRect_.size.height <= 0) return;
    const float k = pointsPerPixel();
    const Size content = getContentSize();
    Size shown = uprightSize(textureRect_, rectRotated_) * k;
    // Centres the stored part in the content box, then applies the trim offset. At k = 1, a 60x40
    // part in a 100x80 box with offset (5, -3) starts at (25, 17).
    const Rect local((content.width - shown.width) * 0.5f + frameOffset_.x * k,
                     (content.height - shown.height) * 0.5f + frameOffset_.y * k, shown.width, shown.height);
    Transform t = world;
    // Maps x to width - x, so the mirror line is the middle of the content box and the trim offset
    // is mirrored too: x 25 in a width of 100 lands at 75.
    if (flippedX_) t = world * Transform::translation(content.width, 0) * Transform::scaling(-1, 1);
    renderer.drawQuad(texture_.get(), local, normalised(texture_.get(), textureRect_), rectRotated_, t,
                      Rgba(getDisplayedColor(), getDisplayedOpacity()), blend_);
}

// ---------------------------------------------------------------------------------------
// NineSliceSprite

NineSliceSprite* NineSliceSprite::createWithSpriteFrameName(const std::string& frameName) {
    // An empty rectangle asks setCapInsets for its default split into thirds.
    return createWithSpriteFrameName(frameName, Rect());
}

NineSliceSprite* NineSliceSprite::createWithSpriteFrameName(const std::string& frameName,
                                                            const Rect& capInsets) {
    SpriteFrame* frame = SpriteFrameCache::instance().getSpriteFrameByName(frameName);
    if (!frame) {
        logPrint(LogPriority::Error, "engine", "sprite frame not found: %s", frameName.c_str());
        return nullptr;
    }
    return makeAutoreleased(new (std::nothrow) NineSliceSprite(), [&](NineSliceSprite* s) {
        if (!s->initWithSpriteFrame(frame, capInsets)) return false;
        // Runs after initialisation so that the requested name replaces the frame's own.
        s->sourceName_ = frameName;
        return true;
    });
}

bool NineSliceSprite::initWithSpriteFrame(SpriteFrame* frame, const Rect& capInsets) {
    if (!frame || !Node::init()) return false;
    setAnchorPoint(Point(0.5f, 0.5f));
    frame_ = retainRef(frame);
    sourceName_ = frame->getName();
    // Needs frame_ to be set already, because the insets are limited by the frame's size.
    setCapInsets(capInsets);
    // Starts at the stored picture's natural size, so nothing is stretched until the caller
    // resizes the node.
    setContentSize(uprightSize(frame->getRect(), frame->isRotated()) * pointsPerPixel());
    return true;
}

void NineSliceSprite::setSpriteFrame(SpriteFrame* frame) {
    if (!frame) return;
    frame_ = retainRef(frame);
    sourceName_ = frame->getName();
    // Works from the insets as requested, not as last clamped, so a small frame in between does
    // not shrink them for good. The content size is left alone: a new frame fills the size the
    // node already has.
    setCapInsets(requestedInsets_);
}

// capInsets marks the stretchable centre in picture pixels from the top-left. Without a frame
// there is nothing to clamp against; the request is remembered and resolved when setSpriteFrame
// brings one.
void NineSliceSprite::setCapInsets(const Rect& capInsets) {
    requestedInsets_ = capInsets;
    if (!frame_) {
        insets_ = capInsets;
        return;
    }
    const Size px = uprightSize(frame_->getRect(), frame_->isRotated());
    // A wholly empty request means equal thirds: a 30x60 picture gets a centre at (10, 20) sized
    // 10x20.
    if (capInsets.size.width <= 0 && capInsets.size.height <= 0 && capInsets.origin == Point())
        insets_ = Rect(px.width / 3, px.height / 3, px.width / 3, px.height / 3);
    else
        insets_ = capInsets;
    // Keep the centre inside the picture whatever was asked.
    insets_.origin.x = std::clamp(insets_.origin.x, 0.0f, px.width);
    insets_.origin.y = std::clamp(insets_.origin.y, 0.0f, px.height);
    // The origin has to be clamped first, since it sets the room left for the size: in a width of
    // 30, an origin of 25 cuts a width of 10 to 5. It also keeps the upper limit from going
    // negative, which std::clamp does not allow.
    insets_.size.width = std::clamp(insets_.size.width, 0.0f, px.width - insets_.origin.x);
    insets_.size.height = std::clamp(insets_.size.height, 0.0f, px.height - insets_.origin.y);
}

// Pairs each source cell of the 3x3 grid with its place in the node. Corners keep their size,
// edges stretch one way and the centre both ways. Empty without a frame.
std::vector<NineSliceSprite::Slice> NineSliceSprite::slices() const {
    std::vector<Slice> out;
    if (!frame_) return out;
    const float k = pointsPerPixel();
    const Size px = uprightSize(frame_->getRect(), frame_->isRotated());
    const Size content = getContentSize();
    // Source columns and rows in picture pixels (from the top-left).
    const float sx[4] = {0, insets_.minX(), insets_.maxX(), px.width};
    const float sy[4] = {0, insets_.minY(), insets_.maxY(), px.height};
    // Corners keep their size unless the node is smaller than both together.
    auto destinations = [](float first, float last, float total, float out[4]) {
        const float edges = first + last;
        // Two edges of 10 in a total of 10 give 0.5, so each takes 5 and the middle has no width
        // left. The test for edges above zero avoids dividing by zero.
        const float shrink = (edges > total && edges > 0) ? total / edges : 1.0f;
        out[0] = 0;
        out[1] = first * shrink;
        out[2] = total - last * shrink;
        out[3] = total;
    };
    float dx[4], dyFromTop[4];
    destinations(sx[1] * k, (sx[3] - sx[2]) * k, content.width, dx);
    destinations(sy[1] * k, (sy[3] - sy[2]) * k, content.height, dyFromTop);
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            const float dw = dx[col + 1] - dx[col], dh = dyFromTop[row + 1] - dyFromTop[row];
            const float sw = sx[col + 1] - sx[col], sh = sy[row + 1] - sy[row];
            // Drops cells with no area on either side, such as borders with zero insets or a
            // centre squeezed out by shrinking.
            if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) continue;
            Slice s;
            // Rows are counted from the top but the node's y grows upwards, so the bottom edge is
            // measured from the height: in a height of 100, a top row 10 high starts at y 90.
            s.local = Rect(dx[col], content.height - dyFromTop[row + 1], dw, dh);
            s.picture = Rect(sx[col], sy[row], sw, sh);
            out.push_back(s);
        }
    }
    return out;
}

void NineSliceSprite::draw(Renderer& renderer, const Transform& world) {
    if (!frame_ || !frame_->getTexture()) return;
    const Texture* texture = frame_->getTexture();
    const Rect& stored = frame_->getRect();
    const bool rotated = frame_->isRotated();
    const Size px = uprightSize(stored, rotated);
    const Rgba color(getDisplayedColor(), getDisplayedOpacity());
    // In a turned frame, the picture's top edge lies along the right side of the stored rectangle.
    // For a 50x30 picture stored at (100, 0), the slice at (0, 0) sized 10x5 is found at x 100 +
    // 30 - 5 = 125, y 0, sized 5x10.
    for (const Slice& s : slices()) {
        // Picture rectangle to the sheet's stored (possibly turned) rectangle.
        Rect sheet =
            rotated ? Rect(stored.origin.x + px.height - s.picture.maxY(), stored.origin.y + s.picture.minX(),
                           s.picture.size.height, s.picture.size.width)
                    : Rect(stored.origin.x + s.picture.minX(), stored.origin.y + s.picture.minY(),
                           s.picture.size.width, s.picture.size.height);
        renderer.drawQuad(texture, s.local, normalised(texture, sheet), rotated, world, color,
                          BlendMode::Normal);
    }
}

} // namespace engine
