#pragma once
// A picture the renderer can draw. Created by the texture cache from image files
// (format recognised from the bytes) or from decoded pixels.
#include "engine/base/Geometry.h"
#include "engine/base/RefCounted.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace engine {

// What a back end keeps for a texture (its GPU copy, its prepared pixels). Owned by the
// texture, so it goes when the texture goes; a back end that goes first takes it back.
class TextureBackendData {
public:
    virtual ~TextureBackendData() = default;
};

class Texture : public RefCounted {
public:
    // RGBA8 pixels, rows top to bottom.
    static Texture* createWithPixels(int width, int height, std::vector<std::uint8_t> rgba);
    int getPixelsWide() const { return width_; }
    int getPixelsHigh() const { return height_; }
    Size getContentSize() const { return Size(float(width_), float(height_)); }
    // Empty once a back end that keeps its own copy released them (see SdlRenderer).
    const std::vector<std::uint8_t>& pixels() const { return pixels_; }
    bool hasPixels() const { return !pixels_.empty(); }
    void releasePixels();
    // Transparent pixels take the colour of an opaque neighbour, so linear filtering at
    // a picture's edge blends towards its own colour instead of towards black. Only
    // fully transparent pixels change.
    void bleedEdges();
    static void bleedEdges(std::vector<std::uint8_t>& rgba, int width, int height);
    // Back-end data, created lazily by the back end that draws the texture first.
    TextureBackendData* backendData() const { return backend_.get(); }
    void setBackendData(std::unique_ptr<TextureBackendData> data);
    // Bytes of decoded pixels held (memory figures).
    std::size_t pixelBytes() const { return pixels_.size(); }
    const std::string& path() const { return path_; }
    // Unique for the life of the process (addresses are reused, serials are not).
    std::uint64_t serial() const { return serial_; }
    void setPath(std::string p) { path_ = std::move(p); }

private:
    Texture() = default;
    ~Texture() override;
    int width_ = 0, height_ = 0;
    std::vector<std::uint8_t> pixels_;
    std::unique_ptr<TextureBackendData> backend_;
    bool bled_ = false;
    std::string path_;
    std::uint64_t serial_ = 0;
};

class TextureCache {
public:
    static TextureCache& instance();
    // Resolves `file` through the search paths; null (one log line) when missing or
    // undecodable. Cached by full path.
    Texture* addImage(const std::string& file);
    // The same for a path already resolved (a sheet's image beside its plist). With
    // `error`, a failure is described there instead of logged (the caller logs once).
    Texture* addImageFullPath(const std::string& fullPath, std::string* error = nullptr);
    // Decodes the bytes of a PNG or JPEG (recognised from the bytes; anything else is
    // refused) without caching. Null and one log line (or `error`) on failure, also when
    // the header declares more than kMaxDecodedPixels (checked before decoding).
    static constexpr std::uint64_t kMaxDecodedPixels = 4096ull * 4096ull;
    static Texture* decode(const std::vector<std::uint8_t>& bytes, const std::string& nameForLog,
                           std::string* error = nullptr);
    void removeTexture(Texture* texture);
    // Drops the textures nothing but the cache holds (a family's sheet whose frames
    // are gone); their memory, and their GPU copies, go with them.
    std::size_t removeUnusedTextures();
    void removeAll();
    std::size_t count() const;
    // Decoded bytes of the cached pictures that still hold their pixels.
    std::size_t pixelBytes() const;

private:
    std::vector<std::pair<std::string, RefPtr<Texture>>> textures_;
};

} // namespace engine
