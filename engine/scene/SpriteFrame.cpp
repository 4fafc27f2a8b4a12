/*
 * Turns sprite sheets, property lists naming rectangles of one image, into frames that can be
 * looked up by name. A load parses and checks the whole sheet before it swaps any frame in, so a
 * failed load leaves the cached frames as they were. Three maps work together: the frames by name,
 * the names each sheet listed, and the sheet that owns each name now. When two sheets share a name
 * the later one owns it, so reloading and removing both check ownership before trusting a sheet's
 * list.
 */
#include "engine/scene/SpriteFrame.h"

#include "engine/base/Log.h"
#include "engine/platform/Files.h"
#include "engine/render/AssetPath.h"
#include "engine/render/PropertyList.h"
#include "engine/render/Texture.h"

#include <algorithm>
#include <cmath>

namespace engine {

// The result is autoreleased: a caller that keeps the frame must retain it, as the cache does.
SpriteFrame* SpriteFrame::create(Texture* texture, const Rect& rectInPixels, bool rotated, Point offset,
                                 Size originalSize) {
    auto* f = new (std::nothrow) SpriteFrame();
    if (!f) return nullptr;
    f->texture_ = retainRef(texture);
    f->rect_ = rectInPixels;
    f->rotated_ = rotated;
    f->offset_ = offset;
    f->originalSize_ = originalSize;
    f->autorelease();
    return f;
}

SpriteFrame* SpriteFrame::createWithTexture(Texture* texture) {
    if (!texture) return nullptr;
    const Size s = texture->getContentSize();
    return create(texture, Rect(Point(), s), false, Point(), s);
}

SpriteFrameCache& SpriteFrameCache::instance() {
    static SpriteFrameCache cache;
    return cache;
}

namespace {

// Different spellings of a path that resolve to one file share one key; a path that doesn't
// resolve is looked up as given.
std::string sheetKey(const std::string& plist) {
    const std::string full = resolveAssetPath(plist);
    return full.empty() ? plist : full;
}

struct ParsedFrame {
    std::string name;
    Rect rect;
    bool rotated = false;
    Point offset;
    Size source;
};

// On failure `error` is set and `frames` may already hold the entries read before the bad one, so
// the caller must discard them.
bool parseSheet(const plist::Value& root, std::vector<ParsedFrame>& frames, std::string& image,
                std::string& error) {
    const plist::Value* framesDict = root.find("frames");
    if (!framesDict || !framesDict->isDict()) {
        error = "no \"frames\" dictionary";
        return false;
    }
    const plist::Value* meta = root.find("meta");
    const plist::Value* imageValue = meta ? meta->find("image") : nullptr;
    if (!imageValue || imageValue->type != plist::Value::Type::String || imageValue->text.empty()) {
        error = "no \"meta.image\"";
        return false;
    }
    image = imageValue->text;
    for (auto& [name, desc] : framesDict->dict) {
        ParsedFrame f;
        f.name = name;
        const plist::Value* rect = desc.find("rect");
        if (!rect || rect->type != plist::Value::Type::String || !plist::parseRect(rect->text, f.rect)) {
            error = "frame \"" + name + "\": missing or bad \"rect\"";
            return false;
        }
        // Optional keys keep their defaults when absent, but a present one of the wrong type fails
        // the whole sheet.
        if (const plist::Value* rot = desc.find("rotated")) {
            if (rot->type != plist::Value::Type::Bool) {
                error = "frame \"" + name + "\": \"rotated\" is not a boolean";
                return false;
            }
            f.rotated = rot->boolean;
        }
        if (const plist::Value* off = desc.find("offset")) {
            if (off->type != plist::Value::Type::String || !plist::parsePoint(off->text, f.offset)) {
                error = "frame \"" + name + "\": bad \"offset\"";
                return false;
            }
        }
        // The rectangle is stored turned, so the upright size swaps its sides: a rotated 30x50
        // rectangle gives a 50x30 source. A "sourceSize" entry replaces this default.
        f.source = f.rotated ? Size(f.rect.size.height, f.rect.size.width) : f.rect.size;
        if (const plist::Value* src = desc.find("sourceSize")) {
            if (src->type != plist::Value::Type::String || !plist::parseSize(src->text, f.source)) {
                error = "frame \"" + name + "\": bad \"sourceSize\"";
                return false;
            }
        }
        // Beyond any picture the renderer takes; keeps sizes and offsets finite.
        constexpr float kMaxCoordinate = 65536;
        for (float v : {f.rect.origin.x, f.rect.origin.y, f.rect.size.width, f.rect.size.height, f.offset.x,
                        f.offset.y, f.source.width, f.source.height}) {
            // Written as a negated <= so that NaN, which fails every ordered comparison, is
            // rejected too; a plain > test would let it through.
            if (!(std::fabs(v) <= kMaxCoordinate)) {
                error = "frame \"" + name + "\": a number is out of range";
                return false;
            }
        }
        frames.push_back(std::move(f));
    }
    return true;
}

} // namespace

bool SpriteFrameCache::isSheetLoaded(const std::string& plist) const {
    return framesBySheet_.count(sheetKey(plist)) != 0;
}

bool SpriteFrameCache::addSpriteFramesWithFile(const std::string& plistFile) {
    const std::string full = resolveAssetPath(plistFile);
    if (full.empty()) {
        logPrint(LogPriority::Error, "engine", "sprite sheet not found: %s", plistFile.c_str());
        return false;
    }
    if (auto it = framesBySheet_.find(full); it != framesBySheet_.end()) {
        // A loaded sheet is read again only if it has lost a name. Once sheet B brings its own x,
        // sheet A, which also lists x, is no longer intact, and loading A again takes x back.
        const bool intact = std::all_of(it->second.begin(), it->second.end(), [&](const std::string& n) {
            auto owner = sheetOfFrame_.find(n);
            return owner != sheetOfFrame_.end() && owner->second == full;
        });
        if (intact) return true;
    }
    auto text = Files::instance().readText(full);
    if (!text) {
        logPrint(LogPriority::Error, "engine", "sprite sheet unreadable: %s", full.c_str());
        return false;
    }
    std::string error;
    auto root = plist::parse(*text, error);
    std::vector<ParsedFrame> parsed;
    std::string image;
    if (!root || !parseSheet(*root, parsed, image, error)) {
        logPrint(LogPriority::Error, "engine", "sprite sheet %s is broken: %s", full.c_str(), error.c_str());
        return false;
    }
    std::string why;
    // Held here: removing this sheet's old frames below may leave the picture held by the
    // cache alone, and the purge of unused pictures must not take it.
    RefPtr<Texture> texture =
        retainRef(TextureCache::instance().addImageFullPath(folderOfPath(full) + image, &why));
    if (!texture) {
        logPrint(LogPriority::Error, "engine", "sprite sheet %s is broken: %s", full.c_str(), why.c_str());
        return false;
    }
    const Rect bounds(Point(), texture->getContentSize());
    for (const ParsedFrame& f : parsed) {
        // Edges may touch the border: in a 256-wide image, x 200 with width 56 ends at 256 and
        // passes, while width 57 fails. The rectangle is tested as stored, so a rotated frame
        // needs no swap.
        if (f.rect.minX() < 0 || f.rect.minY() < 0 || f.rect.maxX() > bounds.maxX() ||
            f.rect.maxY() > bounds.maxY()) {
            logPrint(LogPriority::Error, "engine",
                     "sprite sheet %s is broken: frame \"%s\" lies outside its %gx%g image", full.c_str(),
                     f.name.c_str(), double(bounds.size.width), double(bounds.size.height));
            return false;
        }
    }
    // Waits until every check has passed. It also clears the sheet's old name list, which the loop
    // below would otherwise append to, and drops frames the file no longer lists.
    removeSpriteFramesFromFile(plistFile);
    std::vector<std::string>& names = framesBySheet_[full];
    for (const ParsedFrame& f : parsed) {
        SpriteFrame* frame = SpriteFrame::create(texture.get(), f.rect, f.rotated, f.offset, f.source);
        frame->setName(f.name);
        frames_[f.name] = retainRef(frame);
        sheetOfFrame_[f.name] = full;
        names.push_back(f.name);
    }
    // An earlier sheet whose frames this one replaced may now be unused.
    TextureCache::instance().removeUnusedTextures();
    return true;
}

void SpriteFrameCache::removeSpriteFramesFromFile(const std::string& plist) {
    auto it = framesBySheet_.find(sheetKey(plist));
    if (it == framesBySheet_.end()) return;
    for (const std::string& name : it->second) {
        // A later sheet may have replaced the frame: that one stays.
        auto owner = sheetOfFrame_.find(name);
        if (owner == sheetOfFrame_.end() || owner->second != it->first) continue;
        sheetOfFrame_.erase(owner);
        frames_.erase(name);
    }
    // Erased last, because `name` and `it->first` in the loop refer into this entry.
    framesBySheet_.erase(it);
    TextureCache::instance().removeUnusedTextures();
}

void SpriteFrameCache::removeAll() {
    frames_.clear();
    framesBySheet_.clear();
    sheetOfFrame_.clear();
}

// The pointer is borrowed: replacing or removing the entry drops the cache's reference, so a
// caller that keeps the frame must retain it.
SpriteFrame* SpriteFrameCache::getSpriteFrameByName(const std::string& name) const {
    auto it = frames_.find(name);
    return it == frames_.end() ? nullptr : it->second.get();
}

void SpriteFrameCache::addSpriteFrame(SpriteFrame* frame, const std::string& name) {
    if (!frame) return;
    frames_[name] = retainRef(frame);
    // With no owner recorded, removing a sheet that listed this name leaves the frame in place,
    // while loading that sheet again counts the name as lost and replaces the frame.
    sheetOfFrame_.erase(name);
    if (frame->getName().empty()) frame->setName(name);
}

// The name stays in its sheet's list, so the next load of that sheet finds it lost and reads the
// file again.
void SpriteFrameCache::removeSpriteFrameByName(const std::string& name) {
    frames_.erase(name);
    sheetOfFrame_.erase(name);
}

} // namespace engine
