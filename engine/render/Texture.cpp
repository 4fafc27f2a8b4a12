/*
 * Loads PNG and JPEG files into reference-counted textures and keeps them in one process-wide list
 * keyed by full path. A name goes through addImage to be resolved, addImageFullPath to be looked
 * up or read, decode to be checked and decoded, and createWithPixels to become a texture. The list
 * holds one reference per entry, which is what removeUnusedTextures counts on. Nothing here locks
 * the list, so calls on the cache must not overlap between threads.
 */
#include "engine/render/Texture.h"

#include "engine/base/Log.h"
#include "engine/platform/Files.h"
#include "engine/render/AssetPath.h"
#include "engine/render/ImageCodec.h"
#include "engine/render/ImageHeader.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace engine {

Texture* Texture::createWithPixels(int width, int height, std::vector<std::uint8_t> rgba) {
    // The sign checks come first because a negative int cast to size_t turns huge. A 2x3 picture
    // must bring exactly 2 * 3 * 4 = 24 bytes.
    if (width <= 0 || height <= 0 || rgba.size() != std::size_t(width) * std::size_t(height) * 4) {
        logPrint(LogPriority::Error, "engine", "texture: %dx%d needs %zu bytes of RGBA, got %zu", width,
                 height, std::size_t(std::max(width, 0)) * std::size_t(std::max(height, 0)) * 4, rgba.size());
        return nullptr;
    }
    auto* t = new (std::nothrow) Texture();
    if (!t) return nullptr;
    static std::atomic<std::uint64_t> nextSerial{0};
    // Counting starts at 1, so 0 stays the value of a texture that was never numbered; the atomic
    // keeps numbers distinct across threads.
    t->serial_ = ++nextSerial;
    t->width_ = width;
    t->height_ = height;
    t->pixels_ = std::move(rgba);
    // The caller gets a pointer it does not own and must retain it to keep it, as the cache does.
    t->autorelease();
    return t;
}

Texture::~Texture() = default;

void Texture::releasePixels() {
    // Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
    // Width and height stay valid.
    std::vector<std::uint8_t>().swap(pixels_);
}

void Texture::setBackendData(std::unique_ptr<TextureBackendData> data) {
    // Moved out first: the old data's destructor may look at this texture.
    std::unique_ptr<TextureBackendData> old = std::move(backend_);
    // The old data dies on return, when backend_ already holds its replacement. Passing null just
    // drops what was there.
    backend_ = std::move(data);
}

void Texture::bleedEdges() {
    // Without pixels bled_ stays false, so the work is not marked as done when nothing was
    // changed.
    if (bled_ || pixels_.empty()) return;
    bleedEdges(pixels_, width_, height_);
    bled_ = true;
}

void Texture::bleedEdges(std::vector<std::uint8_t>& rgba, int w, int h) {
    // In place: a pixel changes only while transparent and copies only from opaque
    // ones, so no pixel read has been changed.
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = rgba.data() + (std::size_t(y) * w + x) * 4;
            if (p[3] != 0) continue;
            const int nx[4] = {x - 1, x + 1, x, x};
            const int ny[4] = {y, y, y - 1, y + 1};
            for (int k = 0; k < 4; ++k) {
                if (nx[k] < 0 || ny[k] < 0 || nx[k] >= w || ny[k] >= h) continue;
                const std::uint8_t* q = rgba.data() + (std::size_t(ny[k]) * w + nx[k]) * 4;
                // Any alpha above 0 counts as a source, tried in the order left, right, row above,
                // row below.
                if (q[3] != 0) {
                    // Three bytes only: alpha stays 0, so a filled pixel never becomes a source
                    // itself and the colour spreads one pixel. In a row of red, clear, clear, the
                    // second turns to clear red and the third is left alone.
                    std::memcpy(p, q, 3);
                    break;
                }
            }
        }
    }
}

TextureCache& TextureCache::instance() {
    static TextureCache cache;
    return cache;
}

Texture* TextureCache::addImage(const std::string& file) {
    const std::string full = resolveAssetPath(file);
    if (full.empty()) {
        logPrint(LogPriority::Error, "engine", "image not found: %s", file.c_str());
        return nullptr;
    }
    return addImageFullPath(full);
}

Texture* TextureCache::addImageFullPath(const std::string& full, std::string* error) {
    // Paths are compared as plain text, so two spellings of one file make two entries.
    for (auto& [path, tex] : textures_)
        if (path == full) return tex.get();
    auto bytes = Files::instance().readFile(full);
    if (!bytes) {
        const std::string why = "image missing or unreadable: " + full;
        if (error)
            *error = why;
        else
            logWrite(LogPriority::Error, "engine", why);
        return nullptr;
    }
    Texture* texture = decode(*bytes, full, error);
    if (!texture) return nullptr;
    texture->setPath(full);
    // Only successes are stored; after a failure the next call reads the file again.
    textures_.emplace_back(full, retainRef(texture));
    return texture;
}

Texture* TextureCache::decode(const std::vector<std::uint8_t>& bytes, const std::string& nameForLog,
                              std::string* error) {
    // Every failure in decode ends here, so it is either described in `error` or logged, not both.
    auto fail = [&](const std::string& why) -> Texture* {
        const std::string text = why + ": " + nameForLog;
        if (error)
            *error = text;
        else
            logWrite(LogPriority::Error, "engine", text);
        return nullptr;
    };
    if (bytes.empty()) return fail("image empty");
    // The decoder allocates what the header declares: a few bytes can ask for gigabytes.
    std::uint32_t declaredW = 0, declaredH = 0;
    if (!readImageSize(bytes.data(), bytes.size(), declaredW, declaredH))
        return fail("image not PNG or JPEG, or its header is broken");
    // The product is taken in 64 bits: 65536x65536 would wrap to 0 in 32 bits and pass. The limit
    // is 16777216 pixels, 64 MiB as RGBA8, and a picture of exactly that size, such as 8192x2048,
    // is accepted.
    if (declaredW == 0 || declaredH == 0 || std::uint64_t(declaredW) * declaredH > kMaxDecodedPixels)
        return fail("image of " + std::to_string(declaredW) + "x" + std::to_string(declaredH) +
                    " pixels refused (at most " + std::to_string(kMaxDecodedPixels) + " pixels)");
    DecodedImage image;
    std::string why;
    if (!decodeImage(bytes, image, why)) return fail(why);
    return Texture::createWithPixels(image.width, image.height, std::move(image.rgba));
}

void TextureCache::removeTexture(Texture* texture) {
    // Matches by address; a texture that is not cached changes nothing. If the cache held the last
    // reference, the caller's pointer is dead afterwards.
    textures_.erase(std::remove_if(textures_.begin(), textures_.end(),
                                   [&](const auto& e) { return e.second.get() == texture; }),
                    textures_.end());
}

std::size_t TextureCache::removeUnusedTextures() {
    const std::size_t before = textures_.size();
    textures_.erase(std::remove_if(textures_.begin(), textures_.end(),
                                   [](const auto& e) { return e.second->refCount() == 1; }),
                    textures_.end());
    return before - textures_.size();
}

void TextureCache::removeAll() {
    // Textures retained elsewhere live on, but asking for their path again loads a second copy.
    textures_.clear();
}

std::size_t TextureCache::count() const {
    return textures_.size();
}

std::size_t TextureCache::pixelBytes() const {
    std::size_t total = 0;
    for (const auto& entry : textures_)
        total += entry.second->pixelBytes();
    return total;
}

} // namespace engine
