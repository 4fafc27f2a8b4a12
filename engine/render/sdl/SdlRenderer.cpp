#include "engine/render/sdl/SdlRenderer.h"

#include "engine/base/Log.h"
#include "engine/render/QuadMesh.h"
#include "engine/render/Texture.h"

#include <SDL_image.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace engine {

namespace {
const char* kTag = "engine";

// Mask variants of a texture: alpha above a threshold (0..254) or full coverage (255).
int maskLevelFor(float threshold) {
    if (threshold >= 1) return 255;
    if (threshold <= 0) return 0;
    return std::clamp(int(std::floor(threshold * 255.0f)), 0, 254);
}

SDL_BlendMode sdlBlend(BlendMode mode) {
    switch (mode) {
    case BlendMode::Normal:
        return SDL_BLENDMODE_BLEND;
    case BlendMode::Additive:
        return SDL_BLENDMODE_ADD;
    case BlendMode::Replace:
        return SDL_BLENDMODE_NONE;
    case BlendMode::Modulate:
        return SDL_BLENDMODE_MOD;
    }
    return SDL_BLENDMODE_BLEND;
}

// Transparent pixels take the colour of an opaque neighbour, so linear filtering at a
// picture's edge blends towards its own colour instead of towards black.
std::vector<std::uint8_t> bleedEdges(const std::vector<std::uint8_t>& src, int w, int h) {
    std::vector<std::uint8_t> out = src;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = out.data() + (std::size_t(y) * w + x) * 4;
            if (p[3] != 0) continue;
            const int nx[4] = {x - 1, x + 1, x, x};
            const int ny[4] = {y, y, y - 1, y + 1};
            for (int k = 0; k < 4; ++k) {
                if (nx[k] < 0 || ny[k] < 0 || nx[k] >= w || ny[k] >= h) continue;
                const std::uint8_t* q = src.data() + (std::size_t(ny[k]) * w + nx[k]) * 4;
                if (q[3] != 0) {
                    std::memcpy(p, q, 3);
                    break;
                }
            }
        }
    }
    return out;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Window

std::unique_ptr<SdlWindow> SdlWindow::open(const Options& options, std::string& error) {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = std::string("cannot open a display: ") + SDL_GetError();
        return nullptr;
    }
    std::unique_ptr<SdlWindow> w(new SdlWindow());
    Uint32 flags = SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_RESIZABLE |
                   (options.hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN);
    w->window_ = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                  options.width, options.height, flags);
    if (!w->window_) {
        error = std::string("cannot create the window: ") + SDL_GetError();
        return nullptr; // the destructor quits the subsystem
    }
    // A driver chosen by hint falls back silently; choose it by index and check it.
    SDL_SetHint(SDL_HINT_RENDER_BATCHING, "1");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
    const char* preferred[] = {"opengl", "opengles2", nullptr};
    const Uint32 rflags = SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE |
                          (options.vsync ? SDL_RENDERER_PRESENTVSYNC : 0);
    for (const char** name = preferred; !w->renderer_; ++name) {
        int index = -1;
        if (*name) {
            for (int i = 0; i < SDL_GetNumRenderDrivers(); ++i) {
                SDL_RendererInfo info;
                if (SDL_GetRenderDriverInfo(i, &info) == 0 && std::strcmp(info.name, *name) == 0) index = i;
            }
            if (index < 0) continue;
            w->renderer_ = SDL_CreateRenderer(w->window_, index, rflags);
        } else {
            w->renderer_ = SDL_CreateRenderer(w->window_, -1, SDL_RENDERER_TARGETTEXTURE);
            if (!w->renderer_) break;
        }
        if (!w->renderer_) continue;
        SDL_RendererInfo info;
        SDL_GetRendererInfo(w->renderer_, &info);
        if (*name && std::strcmp(info.name, *name) != 0) {
            SDL_DestroyRenderer(w->renderer_);
            w->renderer_ = nullptr;
            continue;
        }
        w->driver_ = info.name;
        w->vsync_ = (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
    }
    if (!w->renderer_) {
        error = std::string("cannot create a renderer: ") + SDL_GetError();
        return nullptr;
    }
    if (w->driver_ != "opengl" && w->driver_ != "opengles2")
        logPrint(LogPriority::Warn, kTag, "renderer driver %s: slower, and clipping may not work",
                 w->driver_.c_str());
    return w;
}

SdlWindow::~SdlWindow() {
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// ---------------------------------------------------------------------------------------
// Textures

struct SdlRenderer::TextureData {
    SdlRenderer* owner = nullptr;
    Texture* texture = nullptr;
    SDL_Texture* main = nullptr;
    bool failed = false;
    std::vector<std::pair<int, SDL_Texture*>> masks;
    void freeGpu() {
        if (main) SDL_DestroyTexture(main);
        for (auto& m : masks)
            SDL_DestroyTexture(m.second);
        main = nullptr;
        masks.clear();
    }
};

void SdlRenderer::destroyTextureData(void* p) {
    auto* data = static_cast<TextureData*>(p);
    data->owner->forget(data);
    data->freeGpu();
    delete data;
}

void SdlRenderer::forget(TextureData* data) {
    textures_.erase(std::remove(textures_.begin(), textures_.end(), data), textures_.end());
}

SDL_Texture* SdlRenderer::gpuTexture(const Texture* texture, int maskLevel) {
    auto* tex = const_cast<Texture*>(texture);
    auto* data = static_cast<TextureData*>(tex->backendHandle());
    if (data && data->owner != this) return nullptr; // another live renderer's texture
    if (!data) {
        data = new TextureData();
        data->owner = this;
        data->texture = tex;
        tex->setBackendHandle(data, &SdlRenderer::destroyTextureData);
        textures_.push_back(data);
    }
    if (data->failed) return nullptr;
    const int w = tex->getPixelsWide(), h = tex->getPixelsHigh();
    auto upload = [&](const std::vector<std::uint8_t>& pixels) -> SDL_Texture* {
        SDL_Texture* t = SDL_CreateTexture(sdl_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, w, h);
        if (!t) {
            logPrint(LogPriority::Error, kTag, "cannot create a %dx%d texture for %s: %s", w, h,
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
            logPrint(LogPriority::Error, kTag, "texture %s has no pixels left to draw",
                     tex->path().empty() ? "(pixels)" : tex->path().c_str());
            data->failed = true;
            return nullptr;
        }
        data->main = upload(bleedEdges(tex->pixels(), w, h));
        if (data->main && releasePixels_) tex->releasePixels();
    }
    if (maskLevel < 0) return data->main;
    for (auto& m : data->masks)
        if (m.first == maskLevel) return m.second;
    const std::vector<std::uint8_t> readPixels =
        tex->hasPixels() ? std::vector<std::uint8_t>() : readBack(data->main, w, h);
    const std::vector<std::uint8_t>& src = tex->hasPixels() ? tex->pixels() : readPixels;
    if (src.size() != std::size_t(w) * std::size_t(h) * 4) return nullptr;
    std::vector<std::uint8_t> mask(src.size());
    for (std::size_t i = 0; i < mask.size(); i += 4) {
        mask[i] = mask[i + 1] = mask[i + 2] = 255;
        mask[i + 3] = (maskLevel == 255 || src[i + 3] > maskLevel) ? 255 : 0;
    }
    SDL_Texture* t = upload(mask);
    if (t) data->masks.emplace_back(maskLevel, t);
    return t;
}

std::vector<std::uint8_t> SdlRenderer::readBack(SDL_Texture* texture, int w, int h) {
    std::vector<std::uint8_t> out;
    if (!texture) return out;
    flush();
    SDL_Texture* target = SDL_CreateTexture(sdl_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_TARGET, w, h);
    if (!target) return out;
    SDL_Texture* previous = SDL_GetRenderTarget(sdl_);
    SDL_SetRenderTarget(sdl_, target);
    SDL_RenderSetClipRect(sdl_, nullptr);
    SDL_SetRenderDrawColor(sdl_, 0, 0, 0, 0);
    SDL_RenderClear(sdl_);
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);
    SDL_RenderCopy(sdl_, texture, nullptr, nullptr);
    out.resize(std::size_t(w) * std::size_t(h) * 4);
    if (SDL_RenderReadPixels(sdl_, nullptr, SDL_PIXELFORMAT_RGBA32, out.data(), w * 4) != 0) out.clear();
    setTarget(previous);
    SDL_DestroyTexture(target);
    return out;
}

// ---------------------------------------------------------------------------------------
// Renderer

SdlRenderer::SdlRenderer(SDL_Renderer* renderer) : sdl_(renderer) {
    premultiplied_ = SDL_ComposeCustomBlendMode(SDL_BLENDFACTOR_ONE, SDL_BLENDFACTOR_ONE_MINUS_SRC_ALPHA,
                                                SDL_BLENDOPERATION_ADD, SDL_BLENDFACTOR_ONE,
                                                SDL_BLENDFACTOR_ONE_MINUS_SRC_ALPHA, SDL_BLENDOPERATION_ADD);
    additiveLayer_ =
        SDL_ComposeCustomBlendMode(SDL_BLENDFACTOR_ONE, SDL_BLENDFACTOR_ONE, SDL_BLENDOPERATION_ADD,
                                   SDL_BLENDFACTOR_ZERO, SDL_BLENDFACTOR_ONE, SDL_BLENDOPERATION_ADD);
    maskKeep_ =
        SDL_ComposeCustomBlendMode(SDL_BLENDFACTOR_ZERO, SDL_BLENDFACTOR_SRC_ALPHA, SDL_BLENDOPERATION_ADD,
                                   SDL_BLENDFACTOR_ZERO, SDL_BLENDFACTOR_SRC_ALPHA, SDL_BLENDOPERATION_ADD);
    maskCut_ = SDL_ComposeCustomBlendMode(SDL_BLENDFACTOR_ZERO, SDL_BLENDFACTOR_ONE_MINUS_SRC_ALPHA,
                                          SDL_BLENDOPERATION_ADD, SDL_BLENDFACTOR_ZERO,
                                          SDL_BLENDFACTOR_ONE_MINUS_SRC_ALPHA, SDL_BLENDOPERATION_ADD);
    // Custom blend modes are a driver feature: probe them once on a tiny target.
    if (SDL_Texture* probe =
            SDL_CreateTexture(sdl_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_TARGET, 1, 1)) {
        customBlend_ = SDL_SetTextureBlendMode(probe, maskKeep_) == 0 &&
                       SDL_SetTextureBlendMode(probe, premultiplied_) == 0;
        SDL_DestroyTexture(probe);
    }
    updateOutput();
}

SdlRenderer::~SdlRenderer() {
    for (TextureData* data : textures_) {
        data->freeGpu();
        data->texture->setBackendHandle(nullptr, nullptr);
        delete data;
    }
    textures_.clear();
    for (SDL_Texture* t : freeTargets_)
        SDL_DestroyTexture(t);
    if (canvas_) SDL_DestroyTexture(canvas_);
}

void SdlRenderer::setDesignSize(Size design) {
    if (design.width > 0 && design.height > 0 && !(design == design_)) {
        design_ = design;
        invalidate();
    }
    if (updateOutput()) invalidate();
}

bool SdlRenderer::updateOutput() {
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(sdl_, &w, &h);
    const bool changed = w != outW_ || h != outH_;
    if (changed) {
        for (SDL_Texture* t : freeTargets_)
            SDL_DestroyTexture(t);
        freeTargets_.clear();
        if (canvas_) SDL_DestroyTexture(canvas_);
        canvas_ = nullptr;
        canvasValid_ = false;
        outW_ = w;
        outH_ = h;
    }
    // The whole design area fits the window; what is left over stays black.
    scale_ = std::min(float(outW_) / design_.width, float(outH_) / design_.height);
    offX_ = (float(outW_) - design_.width * scale_) * 0.5f;
    offY_ = (float(outH_) - design_.height * scale_) * 0.5f;
    return changed;
}

SDL_FPoint SdlRenderer::designToPixel(Point p) const {
    return SDL_FPoint{offX_ + p.x * scale_, offY_ + (design_.height - p.y) * scale_};
}

Point SdlRenderer::pixelToDesign(float x, float y) const {
    if (scale_ <= 0) return Point(x, y);
    return Point((x - offX_) / scale_, design_.height - (y - offY_) / scale_);
}

SDL_Rect SdlRenderer::toPixels(const Rect& r) const {
    const SDL_FPoint a = designToPixel(Point(r.minX(), r.maxY())),
                     b = designToPixel(Point(r.maxX(), r.minY()));
    SDL_Rect out{int(std::floor(a.x)), int(std::floor(a.y)), 0, 0};
    out.w = std::max(0, int(std::ceil(b.x)) - out.x);
    out.h = std::max(0, int(std::ceil(b.y)) - out.y);
    const SDL_Rect whole{0, 0, outW_, outH_};
    SDL_Rect clipped{0, 0, 0, 0};
    if (!SDL_IntersectRect(&out, &whole, &clipped)) clipped = SDL_Rect{0, 0, 0, 0};
    return clipped;
}

SDL_Texture* SdlRenderer::acquireTarget(const SDL_Rect& area, Rgba clear) {
    SDL_Texture* t = nullptr;
    if (!freeTargets_.empty()) {
        t = freeTargets_.back();
        freeTargets_.pop_back();
    } else {
        t = SDL_CreateTexture(sdl_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_TARGET, std::max(outW_, 1),
                              std::max(outH_, 1));
        if (!t) {
            logPrint(LogPriority::Error, kTag, "cannot create a render target: %s", SDL_GetError());
            return nullptr;
        }
        SDL_SetTextureScaleMode(t, SDL_ScaleModeNearest);
    }
    // Only the level's area is cleared and later composited; the rest may hold
    // anything from an earlier use.
    SDL_SetRenderTarget(sdl_, t);
    SDL_RenderSetClipRect(sdl_, nullptr);
    SDL_SetRenderDrawColor(sdl_, clear.r, clear.g, clear.b, clear.a);
    SDL_SetRenderDrawBlendMode(sdl_, SDL_BLENDMODE_NONE);
    SDL_RenderFillRect(sdl_, &area);
    return t;
}

void SdlRenderer::releaseTarget(SDL_Texture* target) {
    if (target) freeTargets_.push_back(target);
}

void SdlRenderer::doBeginFrame(Rgba clear) {
    current_ = {};
    batchOpen_ = false;
    batch_.clear();
    levels_.clear();
    clipRects_.clear();
    SDL_Texture* frameTarget = nullptr;
    if (keepFrame_) {
        if (!canvas_) {
            canvas_ = SDL_CreateTexture(sdl_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_TARGET,
                                        std::max(outW_, 1), std::max(outH_, 1));
            if (canvas_) SDL_SetTextureScaleMode(canvas_, SDL_ScaleModeNearest);
        }
        frameTarget = canvas_;
    }
    setTarget(frameTarget);
    SDL_SetRenderDrawColor(sdl_, 0, 0, 0, 255);
    SDL_RenderClear(sdl_);
    SDL_SetRenderDrawColor(sdl_, clear.r, clear.g, clear.b, clear.a);
    SDL_SetRenderDrawBlendMode(sdl_, SDL_BLENDMODE_NONE);
    SDL_FRect area{offX_, offY_, design_.width * scale_, design_.height * scale_};
    SDL_RenderFillRectF(sdl_, &area);
    levels_.push_back(Level{Kind::Frame, frameTarget, SDL_Rect{0, 0, outW_, outH_}});
}

void SdlRenderer::flush() {
    if (!batchOpen_) return;
    if (!batch_.empty()) {
        if (batchTexture_)
            SDL_SetTextureBlendMode(batchTexture_, batchBlend_);
        else
            SDL_SetRenderDrawBlendMode(sdl_, batchBlend_);
        SDL_RenderGeometry(sdl_, batchTexture_, batch_.data(), int(batch_.size()), nullptr, 0);
    }
    batch_.clear();
    batchOpen_ = false;
}

void SdlRenderer::append(SDL_Texture* texture, SDL_BlendMode blend, const Vertex* v, std::size_t count,
                         bool stencil) {
    if (!batchOpen_ || texture != batchTexture_ || blend != batchBlend_) {
        flush();
        batchOpen_ = true;
        batchTexture_ = texture;
        batchBlend_ = blend;
        ++current_.batches;
    }
    current_.triangles += count / 3;
    batch_.reserve(batch_.size() + count);
    for (std::size_t i = 0; i < count; ++i) {
        SDL_Vertex out;
        out.position = designToPixel(v[i].position);
        out.color = stencil ? SDL_Color{255, 255, 255, 255}
                            : SDL_Color{v[i].color.r, v[i].color.g, v[i].color.b, v[i].color.a};
        out.tex_coord = SDL_FPoint{v[i].u, v[i].v};
        batch_.push_back(out);
    }
}

void SdlRenderer::doTriangles(const Texture* texture, const Vertex* vertices, std::size_t count,
                              BlendMode blend) {
    if (count < 3 || levels_.empty()) return;
    const Level& level = levels_.back();
    if (level.kind == Kind::Stencil) {
        const int maskLevel = maskLevelFor(level.threshold);
        const SDL_BlendMode mode = customBlend_ ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE;
        if (!texture) {
            // A flat shape is all in or all out of the mask.
            if (maskLevel != 255 && vertices[0].color.a <= maskLevel) return;
            append(nullptr, mode, vertices, count, true);
            return;
        }
        if (SDL_Texture* t = gpuTexture(texture, maskLevel)) append(t, mode, vertices, count, true);
        return;
    }
    SDL_Texture* t = nullptr;
    if (texture && !(t = gpuTexture(texture, -1))) return;
    const bool portableContent = level.kind == Kind::ClipContent && !customBlend_ && !level.inverted;
    append(t, portableContent ? SDL_BLENDMODE_MOD : sdlBlend(blend), vertices, count, false);
}

void SdlRenderer::pushLevel(Kind kind, const SDL_Rect& area, float threshold, bool inverted) {
    flush();
    // Without custom blend modes a mask starts white and transparent: the stencil sets
    // its alpha, the content is multiplied onto its colour (see doEndClip).
    const bool portableMask = kind == Kind::Stencil && !customBlend_;
    SDL_Texture* target = acquireTarget(area, portableMask ? Rgba(255, 255, 255, 0) : Rgba(0, 0, 0, 0));
    levels_.push_back(Level{kind, target, area, threshold, inverted});
    applyClip();
}

void SdlRenderer::composite(SDL_Texture* source, const SDL_Rect& area, SDL_BlendMode mode) {
    if (!source || area.w <= 0 || area.h <= 0) return;
    SDL_SetTextureBlendMode(source, mode);
    SDL_RenderCopy(sdl_, source, &area, &area);
    ++current_.batches;
}

void SdlRenderer::doBeginLayer() {
    const SDL_Rect area = levels_.empty() ? SDL_Rect{0, 0, outW_, outH_} : levels_.back().area;
    pushLevel(Kind::Layer, area, 1, false);
}

void SdlRenderer::doEndLayer(BlendMode mode) {
    if (levels_.size() < 2 || levels_.back().kind != Kind::Layer) {
        logPrint(LogPriority::Error, kTag, "endLayer without beginLayer");
        return;
    }
    flush();
    Level layer = levels_.back();
    levels_.pop_back();
    setTarget(levels_.back().target);
    SDL_BlendMode m = mode == BlendMode::Normal     ? premultiplied_
                      : mode == BlendMode::Additive ? additiveLayer_
                                                    : sdlBlend(mode);
    if (!customBlend_ && (mode == BlendMode::Normal || mode == BlendMode::Additive)) m = sdlBlend(mode);
    composite(layer.target, layer.area, m);
    releaseTarget(layer.target);
}

void SdlRenderer::doBeginClip(float alphaThreshold, bool inverted, const Rect& area) {
    SDL_Rect pixels = levels_.empty() ? SDL_Rect{0, 0, outW_, outH_} : levels_.back().area;
    if (!inverted) {
        // Nothing outside the stencil can show: work on its area only (a pixel of
        // margin for filtered edges).
        SDL_Rect r = toPixels(area);
        r = SDL_Rect{r.x - 1, r.y - 1, r.w + 2, r.h + 2};
        SDL_Rect inter{0, 0, 0, 0};
        if (!SDL_IntersectRect(&pixels, &r, &inter)) inter = SDL_Rect{0, 0, 0, 0};
        pixels = inter;
    }
    pushLevel(Kind::Stencil, pixels, alphaThreshold, inverted);
}

void SdlRenderer::doBeginClipContent() {
    if (levels_.empty() || levels_.back().kind != Kind::Stencil) {
        logPrint(LogPriority::Error, kTag, "beginClipContent without beginClip");
        return;
    }
    const Level stencil = levels_.back();
    if (!customBlend_ && !stencil.inverted) {
        // The portable way draws the content onto the mask itself.
        flush();
        levels_.push_back(Level{Kind::ClipContent, stencil.target, stencil.area, stencil.threshold, false});
        return;
    }
    pushLevel(Kind::ClipContent, stencil.area, stencil.threshold, stencil.inverted);
}

void SdlRenderer::doEndClip() {
    if (levels_.size() < 3 || levels_.back().kind != Kind::ClipContent) {
        logPrint(LogPriority::Error, kTag, "endClip without beginClip and beginClipContent");
        return;
    }
    flush();
    Level content = levels_.back();
    levels_.pop_back();
    Level mask = levels_.back();
    levels_.pop_back();
    if (customBlend_) {
        SDL_SetRenderTarget(sdl_, content.target);
        SDL_RenderSetClipRect(sdl_, nullptr);
        composite(mask.target, content.area, mask.inverted ? maskCut_ : maskKeep_);
        setTarget(levels_.back().target);
        composite(content.target, content.area, premultiplied_);
    } else if (!mask.inverted) {
        // Content colour times white, under the mask's alpha: right for opaque pictures
        // (the content's own transparency is lost on such drivers).
        setTarget(levels_.back().target);
        composite(mask.target, mask.area, SDL_BLENDMODE_BLEND);
        ++current_.batches; // counted as the two steps of the other way
        releaseTarget(mask.target);
        return;
    } else {
        if (!warnedClip_) {
            logPrint(LogPriority::Warn, kTag, "this renderer driver cannot invert a clip: it shows whole");
            warnedClip_ = true;
        }
        setTarget(levels_.back().target);
        composite(content.target, content.area, SDL_BLENDMODE_BLEND);
    }
    releaseTarget(mask.target);
    releaseTarget(content.target);
}

void SdlRenderer::setTarget(SDL_Texture* target) {
    SDL_SetRenderTarget(sdl_, target);
    applyClip();
}

void SdlRenderer::applyClip() {
    // The clipping rectangle in force, within the current level's area.
    SDL_Rect clip = levels_.empty() ? SDL_Rect{0, 0, outW_, outH_} : levels_.back().area;
    if (!clipRects_.empty()) {
        SDL_Rect inter{0, 0, 0, 0};
        if (!SDL_IntersectRect(&clip, &clipRects_.back(), &inter)) inter = SDL_Rect{0, 0, 0, 0};
        clip = inter;
    }
    // SDL takes an empty rectangle as "no clipping": use one pixel off the target.
    if (clip.w <= 0 || clip.h <= 0) clip = SDL_Rect{-2, -2, 1, 1};
    if (clip.x == 0 && clip.y == 0 && clip.w == outW_ && clip.h == outH_)
        SDL_RenderSetClipRect(sdl_, nullptr);
    else
        SDL_RenderSetClipRect(sdl_, &clip);
}

void SdlRenderer::doPushClipRect(const Rect& r) {
    flush();
    SDL_Rect clip = toPixels(r);
    if (!clipRects_.empty()) {
        SDL_Rect inter{0, 0, 0, 0};
        if (!SDL_IntersectRect(&clipRects_.back(), &clip, &inter)) inter = SDL_Rect{0, 0, 0, 0};
        clip = inter;
    }
    clipRects_.push_back(clip);
    applyClip();
}

void SdlRenderer::doPopClipRect() {
    if (clipRects_.empty()) {
        logPrint(LogPriority::Error, kTag, "popClipRect without pushClipRect");
        return;
    }
    flush();
    clipRects_.pop_back();
    applyClip();
}

void SdlRenderer::doEndFrame() {
    flush();
    if (!clipRects_.empty())
        logPrint(LogPriority::Error, kTag, "frame ended with %zu clipping rectangles", clipRects_.size());
    clipRects_.clear();
    if (levels_.size() != 1)
        logPrint(LogPriority::Error, kTag, "frame ended with %zu open layers", levels_.size() - 1);
    while (levels_.size() > 1) {
        releaseTarget(levels_.back().target);
        levels_.pop_back();
    }
    levels_.clear();
    if (keepFrame_ && canvas_) {
        setTarget(nullptr);
        SDL_SetTextureBlendMode(canvas_, SDL_BLENDMODE_NONE);
        SDL_RenderCopy(sdl_, canvas_, nullptr, nullptr);
        canvasValid_ = true;
    }
    // Timed so the desktop loop can tell a present that waits for the display from one
    // that spins or returns at once.
    timespec w0{}, c0{}, w1{}, c1{};
    clock_gettime(CLOCK_MONOTONIC, &w0);
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c0);
    SDL_RenderPresent(sdl_);
    clock_gettime(CLOCK_MONOTONIC, &w1);
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c1);
    auto seconds = [](const timespec& a, const timespec& b) {
        return double(b.tv_sec - a.tv_sec) + double(b.tv_nsec - a.tv_nsec) / 1e9;
    };
    presentWall_ = seconds(w0, w1);
    presentCpu_ = seconds(c0, c1);
    last_ = current_;
}

// ---------------------------------------------------------------------------------------
// Recording: a frame is kept as a list of commands and sent to SDL at its end, unless it
// is the very frame already on screen.

void SdlRenderer::record(Command c) {
    commands_.push_back(c);
}

void SdlRenderer::beginFrame(Rgba clear) {
    if (updateOutput()) invalidate();
    commands_.clear();
    vertices_.clear();
    clear_ = clear;
}

void SdlRenderer::drawQuad(const Texture* texture, const Rect& local, const Rect& uv, bool uvRotated,
                           const Transform& world, Rgba color, BlendMode blend) {
    const std::size_t first = vertices_.size();
    appendQuadTriangles(vertices_, local, uv, uvRotated, world, color);
    Command c = Command::make(Op::Triangles);
    c.texture = texture;
    c.serial = texture ? texture->serial() : 0;
    c.blend = blend;
    c.first = first;
    c.count = vertices_.size() - first;
    c.quad = true;
    record(c);
}

void SdlRenderer::drawTriangles(const Texture* texture, const Vertex* vertices, std::size_t count,
                                BlendMode blend) {
    if (count < 3) return;
    const std::size_t first = vertices_.size();
    vertices_.insert(vertices_.end(), vertices, vertices + count);
    Command c = Command::make(Op::Triangles);
    c.texture = texture;
    c.serial = texture ? texture->serial() : 0;
    c.blend = blend;
    c.first = first;
    c.count = count;
    record(c);
}

void SdlRenderer::beginLayer() {
    record(Command::make(Op::BeginLayer));
}

void SdlRenderer::endLayer(BlendMode composite) {
    Command c = Command::make(Op::EndLayer);
    c.blend = composite;
    record(c);
}

void SdlRenderer::beginClip(float alphaThreshold, bool inverted, const Rect& area) {
    Command c = Command::make(Op::BeginClip);
    c.threshold = alphaThreshold;
    c.inverted = inverted;
    c.rect = area;
    record(c);
}

void SdlRenderer::beginClipContent() {
    record(Command::make(Op::BeginClipContent));
}
void SdlRenderer::endClip() {
    record(Command::make(Op::EndClip));
}

void SdlRenderer::pushClipRect(const Rect& designRect) {
    Command c = Command::make(Op::PushClipRect);
    c.rect = designRect;
    record(c);
}

void SdlRenderer::popClipRect() {
    record(Command::make(Op::PopClipRect));
}

bool SdlRenderer::sameAsShown() const {
    if (!skipUnchanged_ || mustDraw_ || !shownValid_) return false;
    if (keepFrame_ && !canvasValid_) return false;
    if (!(clear_ == shownClear_) || commands_.size() != shownCommands_.size() ||
        vertices_.size() != shownVertices_.size())
        return false;
    for (std::size_t i = 0; i < commands_.size(); ++i)
        if (!(commands_[i] == shownCommands_[i])) return false;
    return vertices_.empty() ||
           std::memcmp(vertices_.data(), shownVertices_.data(), vertices_.size() * sizeof(Vertex)) == 0;
}

void SdlRenderer::endFrame() {
    if (sameAsShown()) {
        skipped_ = true;
        return; // the window still shows exactly this
    }
    skipped_ = false;
    doBeginFrame(clear_);
    for (const Command& c : commands_) {
        switch (c.op) {
        case Op::Triangles:
            if (c.quad) ++current_.quads;
            doTriangles(c.texture, vertices_.data() + c.first, c.count, c.blend);
            break;
        case Op::BeginLayer:
            doBeginLayer();
            break;
        case Op::EndLayer:
            doEndLayer(c.blend);
            break;
        case Op::BeginClip:
            doBeginClip(c.threshold, c.inverted, c.rect);
            break;
        case Op::BeginClipContent:
            doBeginClipContent();
            break;
        case Op::EndClip:
            doEndClip();
            break;
        case Op::PushClipRect:
            doPushClipRect(c.rect);
            break;
        case Op::PopClipRect:
            doPopClipRect();
            break;
        }
    }
    doEndFrame();
    shownCommands_.swap(commands_);
    shownVertices_.swap(vertices_);
    shownClear_ = clear_;
    shownValid_ = true;
    mustDraw_ = false;
}

bool SdlRenderer::readLastFrame(std::vector<std::uint8_t>& rgba, int& width, int& height) {
    if (!canvas_ || !canvasValid_) return false;
    SDL_Texture* previous = SDL_GetRenderTarget(sdl_);
    SDL_RenderSetClipRect(sdl_, nullptr);
    SDL_SetRenderTarget(sdl_, canvas_);
    width = outW_;
    height = outH_;
    rgba.assign(std::size_t(width) * height * 4, 0);
    const bool ok = SDL_RenderReadPixels(sdl_, nullptr, SDL_PIXELFORMAT_RGBA32, rgba.data(), width * 4) == 0;
    setTarget(previous);
    return ok;
}

bool SdlRenderer::saveScreenshot(const std::string& pngPath) {
    std::vector<std::uint8_t> pixels;
    int w = 0, h = 0;
    if (!readLastFrame(pixels, w, h)) {
        logPrint(LogPriority::Error, kTag, "screenshot %s: no finished frame to save%s", pngPath.c_str(),
                 keepFrame_ ? "" : " (frames are not kept)");
        return false;
    }
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), w, h, 32, w * 4, SDL_PIXELFORMAT_RGBA32);
    if (!surface) return false;
    // Written aside and renamed, so a reader never sees half a picture.
    const std::string part = pngPath + ".part" + std::to_string(::getpid());
    bool ok = IMG_SavePNG(surface, part.c_str()) == 0;
    SDL_FreeSurface(surface);
    if (ok) ok = std::rename(part.c_str(), pngPath.c_str()) == 0;
    if (!ok) {
        logPrint(LogPriority::Error, kTag, "screenshot %s not written: %s", pngPath.c_str(), IMG_GetError());
        std::remove(part.c_str());
    }
    return ok;
}

} // namespace engine
