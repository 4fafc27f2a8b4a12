// The SDL back end's drawing: the frame's draw list played into SDL_RenderGeometry calls,
// layers and clips through target textures.
#include "engine/render/sdl/SdlRenderer.h"

#include "engine/base/Log.h"
#include "engine/render/Texture.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {
const char* kTag = "engine";

// Replace maps to SDL's NONE, which writes the source as it is, alpha included. A value outside
// the enum falls through to ordinary blending.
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

SDL_Rect sdlRect(const PixelRect& r) {
    return SDL_Rect{r.x, r.y, r.w, r.h};
}

} // namespace

// The four composed modes serve layers and masks; plain batches use SDL's built-in ones. If the
// probe texture cannot be created, customBlend_ stays false and clips take the portable path.
SdlRenderer::SdlRenderer(SDL_Renderer* renderer) : sdl_(renderer) {
    // Drawing with straight alpha onto transparent black leaves colours already multiplied by
    // alpha, so a layer is added with factor ONE. White at alpha 128 is stored as 128,128,128,128
    // and gives 128 over black; ordinary blending would multiply again and give 64.
    premultiplied_ = SDL_ComposeCustomBlendMode(SDL_BLENDFACTOR_ONE, SDL_BLENDFACTOR_ONE_MINUS_SRC_ALPHA,
                                                SDL_BLENDOPERATION_ADD, SDL_BLENDFACTOR_ONE,
                                                SDL_BLENDFACTOR_ONE_MINUS_SRC_ALPHA, SDL_BLENDOPERATION_ADD);
    // Adds the layer's colour as stored and leaves the alpha underneath unchanged (source factor
    // ZERO, destination factor ONE).
    additiveLayer_ =
        SDL_ComposeCustomBlendMode(SDL_BLENDFACTOR_ONE, SDL_BLENDFACTOR_ONE, SDL_BLENDOPERATION_ADD,
                                   SDL_BLENDFACTOR_ZERO, SDL_BLENDFACTOR_ONE, SDL_BLENDOPERATION_ADD);
    // Both mask modes ignore the source's colour and scale all four channels of what is already in
    // the target. With mask alpha 255, maskKeep_ leaves a pixel alone and maskCut_ clears it; with
    // alpha 0 it is the other way round.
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
    updateViewport();
}

// The textures belong to the SDL renderer, so this object must go before that renderer does.
SdlRenderer::~SdlRenderer() {
    releaseTextures();
    for (SDL_Texture* t : freeTargets_)
        SDL_DestroyTexture(t);
    if (canvas_) SDL_DestroyTexture(canvas_);
}

// Real output pixels, which on a high-DPI display can be more than the window's nominal size.
bool SdlRenderer::outputSize(int& width, int& height) {
    return SDL_GetRendererOutputSize(sdl_, &width, &height) == 0;
}

// Pooled targets and the canvas are created at the output size, so none of them fits after a
// change. Clearing canvasValid_ makes readLastFrame fail, and canSkip refuse while frames are
// kept, until a new frame is drawn.
void SdlRenderer::outputChanged() {
    for (SDL_Texture* t : freeTargets_)
        SDL_DestroyTexture(t);
    freeTargets_.clear();
    if (canvas_) SDL_DestroyTexture(canvas_);
    canvas_ = nullptr;
    canvasValid_ = false;
}

SDL_Rect SdlRenderer::toPixels(const Rect& r) const {
    return sdlRect(viewport_.toPixels(r));
}

// Hands out a pooled texture, or a new one when the pool is empty, and leaves it bound as the
// render target with clipping off. Each one has the full output size, so it fits any level and
// positions need no shift. Nested levels hold one each until releaseTarget puts it back.
SDL_Texture* SdlRenderer::acquireTarget(const SDL_Rect& area, Rgba clear) {
    SDL_Texture* t = nullptr;
    if (!freeTargets_.empty()) {
        t = freeTargets_.back();
        freeTargets_.pop_back();
    } else {
        t = SDL_CreateTexture(sdl_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_TARGET,
                              std::max(outputWidth(), 1), std::max(outputHeight(), 1));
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
    // Without blending the fill overwrites alpha too. A transparent clear colour drawn with
    // ordinary blending would leave the old pixels standing.
    SDL_SetRenderDrawBlendMode(sdl_, SDL_BLENDMODE_NONE);
    SDL_RenderFillRect(sdl_, &area);
    return t;
}

void SdlRenderer::releaseTarget(SDL_Texture* target) {
    if (target) freeTargets_.push_back(target);
}

// Redraws everything each time and so reports the whole viewport as changed. While play runs, it
// calls back into batch and the open and close methods, which work on levels_ and clipRects_.
void SdlRenderer::drawFrame(const DrawList& frame, const DrawList*, RenderStats& stats,
                            std::vector<PixelRect>& changed) {
    const int outW = outputWidth(), outH = outputHeight();
    // Both stacks must be empty before setTarget, so that the fills below are clipped to the whole
    // output and not to something left over.
    levels_.clear();
    clipRects_.clear();
    SDL_Texture* frameTarget = nullptr;
    // If the canvas cannot be created, frameTarget stays null and the frame goes straight to the
    // window; only reading it back is lost.
    if (keepFrame_) {
        if (!canvas_) {
            canvas_ = SDL_CreateTexture(sdl_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_TARGET,
                                        std::max(outW, 1), std::max(outH, 1));
            if (canvas_) SDL_SetTextureScaleMode(canvas_, SDL_ScaleModeNearest);
        }
        frameTarget = canvas_;
    }
    setTarget(frameTarget);
    // The whole target goes opaque black first, then the design area gets the frame's own colour,
    // so bars around a design of another shape stay black. A 450x800 design at scale 1.5 fills
    // 675x1200 pixels from the viewport's offset.
    SDL_SetRenderDrawColor(sdl_, 0, 0, 0, 255);
    SDL_RenderClear(sdl_);
    const Rgba clear = frame.clearColor();
    SDL_SetRenderDrawColor(sdl_, clear.r, clear.g, clear.b, clear.a);
    SDL_SetRenderDrawBlendMode(sdl_, SDL_BLENDMODE_NONE);
    SDL_FRect area{viewport_.offX, viewport_.offY, viewport_.design.width * viewport_.scale,
                   viewport_.design.height * viewport_.scale};
    SDL_RenderFillRectF(sdl_, &area);
    // The bottom level: closing a layer or clip returns to it, and batch draws nothing without
    // one.
    levels_.push_back(Level{Kind::Frame, frameTarget, SDL_Rect{0, 0, outW, outH}});

    int errors = 0;
    stats = frame.play(*this, errors);
    if (errors > 0) logPrint(LogPriority::Error, kTag, "frame with %d unbalanced begin/end calls", errors);

    // Emptied before setTarget so that the copy to the window is not clipped.
    levels_.clear();
    clipRects_.clear();
    if (keepFrame_ && canvas_) {
        setTarget(nullptr);
        // A plain copy: the canvas's alpha must not mix the frame with the window's old content.
        SDL_SetTextureBlendMode(canvas_, SDL_BLENDMODE_NONE);
        SDL_RenderCopy(sdl_, canvas_, nullptr, nullptr);
        canvasValid_ = true;
    }
    changed.push_back(viewport_.whole());
}

// The back buffer's content is not dependable after this call, which is why readLastFrame reads
// the canvas instead.
void SdlRenderer::present() {
    SDL_RenderPresent(sdl_);
}

// Turns a run of commands into one triangle list for the level on top of the stack. Texture and
// blend mode are taken from the first command and hold for the whole run, so the commands must
// share them and there must be at least one.
void SdlRenderer::batch(const DrawList& list, const DrawCommand* first, std::size_t count,
                        const DrawContext&) {
    if (levels_.empty()) return;
    const Level& level = levels_.back();
    const Texture* texture = first->texture;
    SDL_Texture* sdlTexture = nullptr;
    SDL_BlendMode mode;
    const bool stencil = level.kind == Kind::Stencil;
    int maskLevel = 255;
    if (stencil) {
        // In a stencil only coverage matters: the threshold becomes an alpha level, and the
        // texture is fetched in the variant for that level. Elsewhere -1 asks for the ordinary
        // texture.
        maskLevel = maskLevelFor(level.threshold);
        mode = customBlend_ ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE;
        if (texture && !(sdlTexture = gpuTexture(texture, maskLevel))) return;
    } else {
        if (texture && !(sdlTexture = gpuTexture(texture, -1))) return;
        // Here the target is the white mask itself. Modulate multiplies the content's colour into
        // it and keeps its alpha, so the stencil's shape survives; the command's own blend mode is
        // not used.
        const bool portableContent = level.kind == Kind::ClipContent && !customBlend_ && !level.inverted;
        mode = portableContent ? SDL_BLENDMODE_MOD : sdlBlend(first->blend);
    }
    batch_.clear();
    for (const DrawCommand* c = first; c != first + count; ++c) {
        // A flat shape is all in or all out of the mask.
        if (stencil && !texture && maskLevel != 255 && c->color.a <= maskLevel) continue;
        scratch_.clear();
        list.appendVertices(*c, scratch_);
        for (const Vertex& v : scratch_) {
            SDL_Vertex out;
            const Point p = viewport_.toPixel(v.position);
            out.position = SDL_FPoint{p.x, p.y};
            // Stencil vertices are opaque white, so a command's tint or fading does not weaken the
            // mask.
            out.color = stencil ? SDL_Color{255, 255, 255, 255}
                                : SDL_Color{v.color.r, v.color.g, v.color.b, v.color.a};
            out.tex_coord = SDL_FPoint{v.u, v.v};
            batch_.push_back(out);
        }
    }
    if (batch_.empty()) return;
    if (sdlTexture)
        SDL_SetTextureBlendMode(sdlTexture, mode);
    else
        SDL_SetRenderDrawBlendMode(sdl_, mode);
    // Without indices SDL takes each three vertices as a triangle, so appendVertices must supply
    // whole triangles.
    SDL_RenderGeometry(sdl_, sdlTexture, batch_.data(), int(batch_.size()), nullptr, 0);
}

// acquireTarget has already bound the new texture; applyClip runs after the push because it reads
// the area of the top level.
void SdlRenderer::pushLevel(Kind kind, const SDL_Rect& area, float threshold, bool inverted) {
    // Without custom blend modes a mask starts white and transparent: the stencil sets
    // its alpha, the content is multiplied onto its colour (see endClip).
    const bool portableMask = kind == Kind::Stencil && !customBlend_;
    SDL_Texture* target = acquireTarget(area, portableMask ? Rgba(255, 255, 255, 0) : Rgba(0, 0, 0, 0));
    levels_.push_back(Level{kind, target, area, threshold, inverted});
    applyClip();
}

// Source and destination rectangles are the same, so pixels are copied one to one. A null source,
// from a target that could not be created, is skipped.
void SdlRenderer::composite(SDL_Texture* source, const SDL_Rect& area, SDL_BlendMode mode) {
    if (!source || area.w <= 0 || area.h <= 0) return;
    SDL_SetTextureBlendMode(source, mode);
    SDL_RenderCopy(sdl_, source, &area, &area);
}

// A layer can cover everything its parent can, so it takes over the parent's area.
void SdlRenderer::openLayer() {
    pushLevel(Kind::Layer, levels_.back().area, 1, false);
}

// The layer is popped before setTarget so that the clipping rectangle is worked out for the
// parent. Its texture returns to the pool only after it has been drawn.
void SdlRenderer::closeLayer(BlendMode mode) {
    Level layer = levels_.back();
    levels_.pop_back();
    setTarget(levels_.back().target);
    SDL_BlendMode m = mode == BlendMode::Normal     ? premultiplied_
                      : mode == BlendMode::Additive ? additiveLayer_
                                                    : sdlBlend(mode);
    // Drivers without the composed modes get the nearest built-in one.
    if (!customBlend_ && (mode == BlendMode::Normal || mode == BlendMode::Additive)) m = sdlBlend(mode);
    composite(layer.target, layer.area, m);
    releaseTarget(layer.target);
}

// Opens the mask level. An inverted clip shows content outside the stencil, so it must keep the
// parent's whole area.
void SdlRenderer::openClip(float alphaThreshold, bool inverted, const Rect& area) {
    SDL_Rect pixels = levels_.back().area;
    if (!inverted) {
        // Nothing outside the stencil can show: work on its area only (a pixel of
        // margin for filtered edges).
        SDL_Rect r = toPixels(area);
        r = SDL_Rect{r.x - 1, r.y - 1, r.w + 2, r.h + 2};
        SDL_Rect inter{0, 0, 0, 0};
        // A stencil entirely outside the parent gives an empty area: applyClip then hides all
        // drawing and composite skips it.
        if (!SDL_IntersectRect(&pixels, &r, &inter)) inter = SDL_Rect{0, 0, 0, 0};
        pixels = inter;
    }
    pushLevel(Kind::Stencil, pixels, alphaThreshold, inverted);
}

void SdlRenderer::openClipContent() {
    // A copy, because pushing onto levels_ can move its elements.
    const Level stencil = levels_.back();
    if (!customBlend_ && !stencil.inverted) {
        // The portable way draws the content onto the mask itself.
        levels_.push_back(Level{Kind::ClipContent, stencil.target, stencil.area, stencil.threshold, false});
        return;
    }
    pushLevel(Kind::ClipContent, stencil.area, stencil.threshold, stencil.inverted);
}

// Needs openClip and openClipContent before it, since it pops the content level and then the mask
// under it.
void SdlRenderer::closeClip() {
    Level content = levels_.back();
    levels_.pop_back();
    Level mask = levels_.back();
    levels_.pop_back();
    if (customBlend_) {
        SDL_SetRenderTarget(sdl_, content.target);
        SDL_RenderSetClipRect(sdl_, nullptr);
        // The mask is applied inside the content's own texture first, so what lies below is
        // touched only by the finished result. For an inverted clip, untouched mask pixels have
        // alpha 0 and maskCut_ keeps the content there.
        composite(mask.target, content.area, mask.inverted ? maskCut_ : maskKeep_);
        setTarget(levels_.back().target);
        composite(content.target, content.area, premultiplied_);
    } else if (!mask.inverted) {
        // Content colour times white, under the mask's alpha: right for opaque pictures
        // (the content's own transparency is lost on such drivers).
        setTarget(levels_.back().target);
        composite(mask.target, mask.area, SDL_BLENDMODE_BLEND);
        // Content and mask are the same texture on this path, so it is released once. A second
        // release would put it in the pool twice and two levels could then share it.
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

// Callers change levels_ first, because the clipping rectangle is computed from the level now on
// top.
void SdlRenderer::setTarget(SDL_Texture* target) {
    SDL_SetRenderTarget(sdl_, target);
    applyClip();
}

void SdlRenderer::applyClip() {
    // The clipping rectangle in force, within the current level's area.
    const int outW = outputWidth(), outH = outputHeight();
    SDL_Rect clip = levels_.empty() ? SDL_Rect{0, 0, outW, outH} : levels_.back().area;
    if (!clipRects_.empty()) {
        SDL_Rect inter{0, 0, 0, 0};
        if (!SDL_IntersectRect(&clip, &clipRects_.back(), &inter)) inter = SDL_Rect{0, 0, 0, 0};
        clip = inter;
    }
    // SDL takes an empty rectangle as "no clipping": use one pixel off the target.
    if (clip.w <= 0 || clip.h <= 0) clip = SDL_Rect{-2, -2, 1, 1};
    if (clip.x == 0 && clip.y == 0 && clip.w == outW && clip.h == outH)
        SDL_RenderSetClipRect(sdl_, nullptr);
    else
        SDL_RenderSetClipRect(sdl_, &clip);
}

// Each entry is stored already cut by the one below, so applyClip needs only the last. An outer
// clip from x 0 to 100 and an inner one from 50 to 150 store 50 to 100.
void SdlRenderer::openClipRect(const Rect& r) {
    SDL_Rect clip = toPixels(r);
    if (!clipRects_.empty()) {
        SDL_Rect inter{0, 0, 0, 0};
        if (!SDL_IntersectRect(&clipRects_.back(), &clip, &inter)) inter = SDL_Rect{0, 0, 0, 0};
        clip = inter;
    }
    clipRects_.push_back(clip);
    applyClip();
}

// Dropping the top entry brings the enclosing clip back in force. Each call must match an
// openClipRect, as popping an empty vector is undefined.
void SdlRenderer::closeClipRect() {
    clipRects_.pop_back();
    applyClip();
}

// Gives the kept frame as tightly packed RGBA rows: 450x800 takes 1,440,000 bytes at 1,800 a row.
// Returns false when no frame has been kept since the last size change.
bool SdlRenderer::readLastFrame(std::vector<std::uint8_t>& rgba, int& width, int& height) {
    if (!canvas_ || !canvasValid_) return false;
    SDL_Texture* previous = SDL_GetRenderTarget(sdl_);
    SDL_RenderSetClipRect(sdl_, nullptr);
    SDL_SetRenderTarget(sdl_, canvas_);
    width = outputWidth();
    height = outputHeight();
    rgba.assign(std::size_t(width) * height * 4, 0);
    const bool ok = SDL_RenderReadPixels(sdl_, nullptr, SDL_PIXELFORMAT_RGBA32, rgba.data(), width * 4) == 0;
    // Puts the caller's target back even when the read failed.
    setTarget(previous);
    return ok;
}

} // namespace engine
