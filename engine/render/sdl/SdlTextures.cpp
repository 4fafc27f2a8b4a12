// The SDL back end's textures: the GPU copy of each picture, uploaded on first use, and
// its stencil variants.
#include "engine/base/Log.h"
#include "engine/render/Texture.h"
#include "engine/render/sdl/SdlRenderer.h"

#include <algorithm>

namespace engine {

// Joins one texture to its GPU copies. The texture holds this object through setBackendData, while
// the renderer lists it by raw pointer in textures_, so whichever side goes first has to unhook
// the other.
class SdlRenderer::TextureData : public TextureBackendData {
public:
    SdlRenderer* owner = nullptr; // null once the renderer is gone
    Texture* texture = nullptr;
    SDL_Texture* main = nullptr;
    bool failed = false;
    // Pairs of mask level and stencil texture, one per level asked for so far; gpuTexture searches
    // them in order before it builds a new one.
    std::vector<std::pair<int, SDL_Texture*>> masks;
    ~TextureData() override {
        // With a live owner the entry in textures_ has to go too, or releaseTextures would later
        // follow a dangling pointer.
        if (owner) owner->forget(this);
        freeGpu();
    }
    void freeGpu() {
        if (main) SDL_DestroyTexture(main);
        for (auto& m : masks)
            SDL_DestroyTexture(m.second);
        main = nullptr;
        masks.clear();
    }
};

void SdlRenderer::forget(TextureData* data) {
    textures_.erase(std::remove(textures_.begin(), textures_.end(), data), textures_.end());
}

// Has to run while the SDL renderer still exists, because dropping the data ends in
// SDL_DestroyTexture.
void SdlRenderer::releaseTextures() {
    // Each texture gives its data up; the data must not call back into us.
    std::vector<TextureData*> all;
    // The list is emptied before the walk, so nothing that happens while the data is dropped can
    // change the vector being iterated.
    all.swap(textures_);
    for (TextureData* data : all) {
        // Cleared first: the destructor tests owner and then skips forget.
        data->owner = nullptr;
        data->texture->setBackendData(nullptr);
    }
}

// Returns the picture itself for a negative maskLevel, otherwise a white stencil cut at that alpha
// level. Both are built on first request and then reused. Null means nothing can be drawn: the
// texture belongs to another back end, an upload failed, or its pixels are gone or of the wrong
// size.
SDL_Texture* SdlRenderer::gpuTexture(const Texture* texture, int maskLevel) {
    auto* tex = const_cast<Texture*>(texture);
    TextureBackendData* existing = tex->backendData();
    // Backend data of a different class makes the cast yield null, which the next test tells apart
    // from a texture that has no data yet.
    auto* data = dynamic_cast<TextureData*>(existing);
    if (existing && (!data || data->owner != this)) return nullptr; // another live back end's texture
    if (!data) {
        auto owned = std::make_unique<TextureData>();
        data = owned.get();
        data->owner = this;
        data->texture = tex;
        tex->setBackendData(std::move(owned));
        textures_.push_back(data);
    }
    // A failure is remembered, so a texture drawn every frame is neither retried nor logged each
    // time.
    if (data->failed) return nullptr;
    const int w = tex->getPixelsWide(), h = tex->getPixelsHigh();
    auto upload = [&](const std::vector<std::uint8_t>& pixels) -> SDL_Texture* {
        SDL_Texture* t = SDL_CreateTexture(sdl_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, w, h);
        if (!t) {
            logPrint(LogPriority::Error, "engine", "cannot create a %dx%d texture for %s: %s", w, h,
                     tex->path().empty() ? "(pixels)" : tex->path().c_str(), SDL_GetError());
            data->failed = true;
            return nullptr;
        }
        SDL_UpdateTexture(t, nullptr, pixels.data(), w * 4);
        SDL_SetTextureScaleMode(t, SDL_ScaleModeLinear);
        return t;
    };
    if (!data->main) {
        if (!tex->hasPixels()) {
            // Released for another renderer that is gone: nothing left to upload.
            logPrint(LogPriority::Error, "engine", "texture %s has no pixels left to draw",
                     tex->path().empty() ? "(pixels)" : tex->path().c_str());
            data->failed = true;
            return nullptr;
        }
        if (releasePixels_) {
            tex->bleedEdges(); // they go anyway: no copy
            data->main = upload(tex->pixels());
            if (data->main) tex->releasePixels();
        } else {
            // The pixels stay with the texture here, so the edges are bled in a copy and later
            // readers still get the unaltered picture.
            std::vector<std::uint8_t> bled = tex->pixels();
            Texture::bleedEdges(bled, w, h);
            data->main = upload(bled);
        }
    }
    if (maskLevel < 0) return data->main;
    for (auto& m : data->masks)
        if (m.first == maskLevel) return m.second;
    // The stencil needs the picture's alpha. Once the pixels were released, the GPU copy made
    // above is the source left for it.
    const std::vector<std::uint8_t> readPixels =
        tex->hasPixels() ? std::vector<std::uint8_t>() : readBack(data->main, w, h);
    const std::vector<std::uint8_t>& src = tex->hasPixels() ? tex->pixels() : readPixels;
    if (src.size() != std::size_t(w) * std::size_t(h) * 4) return nullptr;
    std::vector<std::uint8_t> mask(src.size());
    for (std::size_t i = 0; i < mask.size(); i += 4) {
        mask[i] = mask[i + 1] = mask[i + 2] = 255;
        // The comparison is strict: at level 127 an alpha of 127 gives 0 and 128 gives 255. No
        // alpha exceeds 255, so that level is handled apart and makes the whole rectangle opaque.
        mask[i + 3] = (maskLevel == 255 || src[i + 3] > maskLevel) ? 255 : 0;
    }
    SDL_Texture* t = upload(mask);
    if (t) data->masks.emplace_back(maskLevel, t);
    return t;
}

bool SdlRenderer::texturePixels(const Texture* texture, std::vector<std::uint8_t>& rgba) {
    if (texture->hasPixels()) {
        rgba = texture->pixels();
        return true;
    }
    SDL_Texture* gpu = gpuTexture(texture, -1);
    if (!gpu) return false;
    rgba = readBack(gpu, texture->getPixelsWide(), texture->getPixelsHigh());
    return !rgba.empty();
}

// SDL reads pixels from the current render target, not from a static texture, so the texture is
// first drawn into a temporary target of the same size. An empty result means failure.
std::vector<std::uint8_t> SdlRenderer::readBack(SDL_Texture* texture, int w, int h) {
    std::vector<std::uint8_t> out;
    if (!texture) return out;
    SDL_Texture* target = SDL_CreateTexture(sdl_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_TARGET, w, h);
    if (!target) return out;
    SDL_Texture* previous = SDL_GetRenderTarget(sdl_);
    SDL_SetRenderTarget(sdl_, target);
    SDL_RenderSetClipRect(sdl_, nullptr);
    SDL_SetRenderDrawColor(sdl_, 0, 0, 0, 0);
    SDL_RenderClear(sdl_);
    // Without blending the copy carries colour and alpha over unchanged; blending onto the cleared
    // target would alter them.
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);
    SDL_RenderCopy(sdl_, texture, nullptr, nullptr);
    out.resize(std::size_t(w) * std::size_t(h) * 4);
    if (SDL_RenderReadPixels(sdl_, nullptr, SDL_PIXELFORMAT_RGBA32, out.data(), w * 4) != 0) out.clear();
    // The caller may be in the middle of a frame, so its target comes back along with the clipping
    // rectangle that was lifted above.
    setTarget(previous);
    SDL_DestroyTexture(target);
    return out;
}

} // namespace engine
