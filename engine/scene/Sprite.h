#pragma once
#include "engine/render/Renderer.h"
#include "engine/scene/Node.h"

#include <string>
#include <vector>

namespace engine {

class SpriteFrame;
class Texture;

// A textured rectangle. Content size is the frame's original size; anchor (0.5, 0.5).
class Sprite : public Node {
public:
    static Sprite* create(); // no texture: draws nothing until given one
    static Sprite* createWithSpriteFrameName(const std::string& frameName); // null if absent
    static Sprite* createWithSpriteFrame(SpriteFrame* frame);
    static Sprite* create(const std::string& imageFile); // an image file; null if absent
    static Sprite* createWithTexture(Texture* texture);
    static Sprite* createWithTexture(Texture* texture, const Rect& rectInPixels);

    bool init() override;
    bool initWithSpriteFrameName(const std::string& frameName);
    bool initWithSpriteFrame(SpriteFrame* frame);
    bool initWithFile(const std::string& imageFile);
    bool initWithTexture(Texture* texture, const Rect& rectInPixels, bool rotated = false);

    void setSpriteFrame(SpriteFrame* frame);
    void setSpriteFrame(const std::string& frameName);
    SpriteFrame* getSpriteFrame() const { return frame_.get(); }
    // The frame name when built from one, else the image path, else "".
    const std::string& getSourceName() const { return sourceName_; }
    void setTexture(Texture* texture);
    Texture* getTexture() const { return texture_.get(); }
    // Also sets the content size to the rectangle's size.
    void setTextureRect(const Rect& rectInPixels, bool rotated = false);
    const Rect& getTextureRect() const { return textureRect_; }
    void setBlendMode(BlendMode mode) { blend_ = mode; }
    BlendMode getBlendMode() const { return blend_; }
    void setFlippedX(bool flipped) { flippedX_ = flipped; }

    void draw(Renderer& renderer, const Transform& world) override;
    const char* typeName() const override { return "Sprite"; }

protected:
    RefPtr<Texture> texture_;
    RefPtr<SpriteFrame> frame_;
    Rect textureRect_;
    bool rectRotated_ = false;
    Point frameOffset_;
    BlendMode blend_ = BlendMode::Normal;
    bool flippedX_ = false;
    std::string sourceName_;
};

// Nine-slice: corners keep their size, edges and centre stretch to the content size
// (corners shrink only when the node is smaller than two of them). Anchor (0.5, 0.5);
// the content size starts as the frame's size.
class NineSliceSprite : public Node {
public:
    static NineSliceSprite* createWithSpriteFrameName(const std::string& frameName);
    // `capInsets` is the centre rectangle in frame pixels from the picture's top-left;
    // a zero rect means a third of each side.
    static NineSliceSprite* createWithSpriteFrameName(const std::string& frameName, const Rect& capInsets);
    bool initWithSpriteFrame(SpriteFrame* frame, const Rect& capInsets);
    void setSpriteFrame(SpriteFrame* frame); // keeps the content size and the insets asked for
    SpriteFrame* getSpriteFrame() const { return frame_.get(); }
    void setCapInsets(const Rect& capInsets);
    Rect getCapInsets() const { return insets_; } // as used, in frame pixels
    const std::string& getSourceName() const { return sourceName_; }

    // One drawn piece: where it goes (node space) and what it shows (picture pixels).
    struct Slice {
        Rect local, picture;
    };
    std::vector<Slice> slices() const;

    void draw(Renderer& renderer, const Transform& world) override;
    const char* typeName() const override { return "NineSliceSprite"; }

private:
    RefPtr<SpriteFrame> frame_;
    Rect insets_, requestedInsets_;
    std::string sourceName_;
};

} // namespace engine
