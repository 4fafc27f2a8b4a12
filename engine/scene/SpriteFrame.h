#pragma once
// A named rectangle of a sheet image, and the cache of every loaded sheet's frames.
#include "engine/base/Geometry.h"
#include "engine/base/RefCounted.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace engine {

class Texture;

class SpriteFrame : public RefCounted {
public:
    static SpriteFrame* create(Texture* texture, const Rect& rectInPixels, bool rotated, Point offset,
                               Size originalSize);
    static SpriteFrame* createWithTexture(Texture* texture); // the whole texture
    Texture* getTexture() const { return texture_.get(); }
    const Rect& getRect() const { return rect_; } // as stored (turned if rotated)
    bool isRotated() const { return rotated_; }
    Point getOffset() const { return offset_; }
    Size getOriginalSize() const { return originalSize_; }
    const std::string& getName() const { return name_; }
    void setName(std::string n) { name_ = std::move(n); }

private:
    SpriteFrame() = default;
    RefPtr<Texture> texture_;
    Rect rect_;
    bool rotated_ = false;
    Point offset_;
    Size originalSize_;
    std::string name_;
};

class SpriteFrameCache {
public:
    static SpriteFrameCache& instance();
    // Loads a sheet plist (see docs/FORMATS.md) and its image. False, with one log
    // line, when the file is missing or broken; then no frame of it is added.
    bool addSpriteFramesWithFile(const std::string& plist);
    // Removes only the frames that came from this sheet.
    void removeSpriteFramesFromFile(const std::string& plist);
    void removeAll();
    SpriteFrame* getSpriteFrameByName(const std::string& name) const; // null when absent
    void addSpriteFrame(SpriteFrame* frame, const std::string& name);
    // Removes one frame by name, whichever sheet or caller added it.
    void removeSpriteFrameByName(const std::string& name);
    std::size_t count() const { return frames_.size(); }
    bool isSheetLoaded(const std::string& plist) const;

private:
    std::unordered_map<std::string, RefPtr<SpriteFrame>> frames_;
    std::unordered_map<std::string, std::vector<std::string>> framesBySheet_; // by full path
    std::unordered_map<std::string, std::string> sheetOfFrame_;               // name -> sheet
};

} // namespace engine
