#include "engine/render/Texture.h"

#include "engine/base/Log.h"
#include "engine/platform/Files.h"
#include "engine/render/AssetPath.h"
#include "engine/render/ImageHeader.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace engine {

Texture* Texture::createWithPixels(int width, int height, std::vector<std::uint8_t> rgba) {
    if (width <= 0 || height <= 0 || rgba.size() != std::size_t(width) * std::size_t(height) * 4) {
        logPrint(LogPriority::Error, "engine", "texture: %dx%d needs %zu bytes of RGBA, got %zu", width,
                 height, std::size_t(std::max(width, 0)) * std::size_t(std::max(height, 0)) * 4, rgba.size());
        return nullptr;
    }
    auto* t = new (std::nothrow) Texture();
    if (!t) return nullptr;
    static std::atomic<std::uint64_t> nextSerial{0};
    t->serial_ = ++nextSerial;
    t->width_ = width;
    t->height_ = height;
    t->pixels_ = std::move(rgba);
    t->autorelease();
    return t;
}

Texture::~Texture() {
    if (handle_ && destroy_) destroy_(handle_);
}

void Texture::releasePixels() {
    std::vector<std::uint8_t>().swap(pixels_);
}

void Texture::setBackendHandle(void* handle, void (*destroy)(void*)) {
    handle_ = handle;
    destroy_ = destroy;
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
    textures_.emplace_back(full, RefPtr<Texture>(texture));
    return texture;
}

Texture* TextureCache::decode(const std::vector<std::uint8_t>& bytes, const std::string& nameForLog,
                              std::string* error) {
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
    if (declaredW == 0 || declaredH == 0 || std::uint64_t(declaredW) * declaredH > kMaxDecodedPixels)
        return fail("image of " + std::to_string(declaredW) + "x" + std::to_string(declaredH) +
                    " pixels refused (at most " + std::to_string(kMaxDecodedPixels) + " pixels)");
    SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), int(bytes.size()));
    if (!rw) return fail("image unreadable");
    // Only the two formats the game ships; anything else (a GIF error page, HTML) is
    // refused whatever the file is called.
    if (!IMG_isPNG(rw) && !IMG_isJPG(rw)) {
        SDL_RWclose(rw);
        return fail("image not PNG or JPEG");
    }
    SDL_Surface* decoded = IMG_Load_RW(rw, 1);
    if (!decoded) return fail(std::string("image undecodable (") + IMG_GetError() + ")");
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(decoded, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(decoded);
    if (!rgba) return fail(std::string("image conversion failed (") + SDL_GetError() + ")");
    const int w = rgba->w, h = rgba->h;
    std::vector<std::uint8_t> pixels(std::size_t(w) * std::size_t(h) * 4);
    SDL_LockSurface(rgba);
    for (int y = 0; y < h; ++y)
        std::memcpy(pixels.data() + std::size_t(y) * w * 4,
                    static_cast<const std::uint8_t*>(rgba->pixels) + y * rgba->pitch, std::size_t(w) * 4);
    SDL_UnlockSurface(rgba);
    SDL_FreeSurface(rgba);
    return Texture::createWithPixels(w, h, std::move(pixels));
}

void TextureCache::removeTexture(Texture* texture) {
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
    textures_.clear();
}

std::size_t TextureCache::count() const {
    return textures_.size();
}

} // namespace engine
