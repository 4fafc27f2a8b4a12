/*
 * Draws a frame's command list on the CPU into one RGBA canvas and tells the output which
 * rectangles were drawn. drawFrame compares the list with the one shown before to choose
 * rectangles, gathers the pixels of the textures used in ready_, and cuts large areas into bands.
 * A Painter then plays the whole list once per piece, keeping a stack of levels so that layers and
 * stencils are drawn on canvases of their own and composited into the level below. ThreadPool runs
 * painters of different pieces at the same time, so what they share is prepared before it starts.
 * present hands over the rectangles that the last drawFrame left in toShow_.
 */
#include "engine/render/soft/SoftRenderer.h"

#include "engine/base/Log.h"
#include "engine/render/Texture.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace engine {

namespace {
const char* kTag = "engine";

// More rectangles than this cost more in walks of the list than they save in pixels.
constexpr std::size_t kMaxRects = 8;

soft::Blend drawBlend(BlendMode mode) {
    switch (mode) {
    case BlendMode::Normal:
        return soft::Blend::Blend;
    case BlendMode::Additive:
        return soft::Blend::Add;
    case BlendMode::Replace:
        return soft::Blend::Replace;
    case BlendMode::Modulate:
        return soft::Blend::Modulate;
    }
    // Reached only by a value that matches no case above; it is drawn with ordinary blending.
    return soft::Blend::Blend;
}

// Moves all four edges outwards, so the size grows by twice the margin: {10, 10, 4, 4} grown by 1
// is {9, 9, 6, 6}. The result may reach past the viewport, so callers intersect it afterwards.
PixelRect grow(const PixelRect& r, int by) {
    return PixelRect{r.x - by, r.y - by, r.w + 2 * by, r.h + 2 * by};
}

// Merges rectangles until few are left; the union of the result covers the union of the
// input. Many small ones (particles) are first gathered on a grid of tiles.
std::vector<PixelRect> simplify(std::vector<PixelRect> rects, const PixelRect& whole) {
    // Draws outside the viewport arrive here as empty rectangles; they would count towards the
    // limits below without covering a pixel.
    rects.erase(std::remove_if(rects.begin(), rects.end(), [](const PixelRect& r) { return r.empty(); }),
                rects.end());
    // The merge loop further down starts over after each merge, so its cost can rise with the cube
    // of the count. Above 32 rectangles the grid reduces them first.
    if (rects.size() > 4 * kMaxRects) {
        constexpr int kTile = 16;
        // Rounded up so that a partly covered last tile counts: a width of 100 needs 7 columns.
        const int cols = (whole.w + kTile - 1) / kTile, rows = (whole.h + kTile - 1) / kTile;
        std::vector<char> touched(std::size_t(cols) * rows, 0);
        // Right and bottom edges are exclusive, hence the - 1: x 10 with width 6 ends at 16 and
        // touches only column 0. Coordinates must not be negative, or the index would fall outside
        // the grid.
        for (const PixelRect& r : rects)
            for (int ty = r.y / kTile; ty <= (r.bottom() - 1) / kTile && ty < rows; ++ty)
                for (int tx = r.x / kTile; tx <= (r.right() - 1) / kTile && tx < cols; ++tx)
                    touched[std::size_t(ty) * cols + tx] = 1;
        // Runs of touched tiles in each row, grown downwards while the next row has the same run.
        std::vector<PixelRect> runs, open;
        // Goes one row past the end. That row has no runs, so whatever is still open at the bottom
        // edge is moved to runs instead of being lost.
        for (int ty = 0; ty <= rows; ++ty) {
            std::vector<PixelRect> row;
            for (int tx = 0; ty < rows && tx < cols;) {
                if (!touched[std::size_t(ty) * cols + tx]) {
                    ++tx;
                    continue;
                }
                const int start = tx;
                while (tx < cols && touched[std::size_t(ty) * cols + tx])
                    ++tx;
                row.push_back(PixelRect{start * kTile, ty * kTile, (tx - start) * kTile, kTile});
            }
            std::vector<PixelRect> next;
            for (PixelRect& r : row) {
                // A run continues the one above only with the same left edge and width. The match
                // moves from open to next, so that open ends up holding just the runs that
                // stopped.
                auto same = std::find_if(open.begin(), open.end(), [&](const PixelRect& o) {
                    return o.x == r.x && o.w == r.w && o.bottom() == r.y;
                });
                if (same != open.end()) {
                    same->h += kTile;
                    next.push_back(*same);
                    open.erase(same);
                } else {
                    next.push_back(r);
                }
            }
            // These found no continuation in this row and are final.
            runs.insert(runs.end(), open.begin(), open.end());
            open.swap(next);
        }
        // Tiles can stick out past the right and bottom edges (7 columns reach 112 for a width of
        // 100), so the rectangles are cut back to the viewport.
        rects.clear();
        for (const PixelRect& r : runs)
            rects.push_back(r.intersect(whole));
    }
    bool merged = true;
    // A union can come close to a rectangle that was already compared, so the search restarts
    // after each merge. Stopping both loops at once also keeps the indices valid after the erase.
    while (merged) {
        merged = false;
        for (std::size_t i = 0; i < rects.size() && !merged; ++i)
            for (std::size_t j = i + 1; j < rects.size() && !merged; ++j) {
                const PixelRect u = rects[i].unite(rects[j]);
                // Rectangles that overlap or lie less than 4 pixels apart become one. Two of 10 by
                // 10 at x 0 and x 13 merge into 23 by 10; with the second at x 14 they stay
                // separate.
                if (!grow(rects[i], 4).intersect(rects[j]).empty() ||
                    u.area() <= rects[i].area() + rects[j].area()) {
                    rects[i] = u;
                    rects.erase(rects.begin() + std::ptrdiff_t(j));
                    merged = true;
                }
            }
    }
    while (rects.size() > kMaxRects) {
        std::size_t bi = 0, bj = 1;
        long best = -1;
        for (std::size_t i = 0; i < rects.size(); ++i)
            for (std::size_t j = i + 1; j < rects.size(); ++j) {
                // The pixels a union would add: two 10 by 10 rectangles in a row with a gap of 30
                // have a union of 500 pixels, 300 more than their own 200.
                const long waste = rects[i].unite(rects[j]).area() - rects[i].area() - rects[j].area();
                if (best < 0 || waste < best) best = waste, bi = i, bj = j;
            }
        rects[bi] = rects[bi].unite(rects[bj]);
        // bj is greater than bi, so erasing it does not move the united rectangle.
        rects.erase(rects.begin() + std::ptrdiff_t(bj));
    }
    return rects;
}

} // namespace

// Plays a frame into the canvas within one rectangle. Painters of different
// rectangles share only what they read (the list, the prepared pictures), so they can
// work side by side.
class SoftRenderer::Painter : public DrawSink {
public:
    Painter(const SoftRenderer& renderer, soft::Canvas& canvas) : r_(renderer), canvas_(canvas) {}

    RenderStats paint(const DrawList& frame, const PixelRect& rect, int& errors) {
        const PixelRect drawing = rect.intersect(r_.viewport_.whole());
        // Black goes over the whole piece and the clear colour over the scaled design area, which
        // leaves black borders where the viewport has another shape. Both fills are cut to the
        // piece, so a neighbouring painter's pixels stay untouched.
        if (!drawing.empty()) {
            const Viewport& v = r_.viewport_;
            soft::fillRect(canvas_, drawing, 0, 0, float(canvas_.width), float(canvas_.height),
                           Rgba(0, 0, 0, 255));
            soft::fillRect(canvas_, drawing, v.offX, v.offY, v.offX + v.design.width * v.scale,
                           v.offY + v.design.height * v.scale, frame.clearColor());
        }
        levels_.assign(1, Level{Kind::Frame, &canvas_, drawing});
        clipRects_.clear();
        // Played even when the piece is empty: batch then returns early, but the statistics and
        // the count of unbalanced calls still come out.
        const RenderStats stats = frame.play(*this, errors);
        levels_.clear();
        return stats;
    }

private:
    // Only Stencil changes how batch draws; the other kinds take the normal path.
    enum class Kind { Frame, Layer, Stencil, ClipContent };
    struct Level {
        Kind kind;
        soft::Canvas* target;
        PixelRect area; // pixels this level can change (within the rectangle being drawn)
        // Both settings matter for clips only: batch reads the threshold while the stencil is
        // drawn, and closeClip reads the inversion.
        float threshold = 1;
        bool inverted = false;
    };

    // The last clip rectangle already includes the outer ones, so one intersection is enough. Clip
    // rectangles are not tied to a level: one opened around a layer also limits what is drawn
    // inside it.
    PixelRect currentClip() const {
        PixelRect clip = levels_.back().area;
        if (!clipRects_.empty()) clip = clip.intersect(clipRects_.back());
        return clip;
    }

    // Texture and blend mode are taken from the first command for the whole batch, so its commands
    // must share both.
    void batch(const DrawList& list, const DrawCommand* first, std::size_t count,
               const DrawContext&) override {
        const Level& level = levels_.back();
        const PixelRect clip = currentClip();
        if (clip.empty()) return;
        const bool stencil = level.kind == Kind::Stencil;
        const int maskLevel = stencil ? maskLevelFor(level.threshold) : -1;
        const Texture* texture = first->texture;
        soft::Sampler sampler;
        if (texture) {
            // A missing or null entry means the texture has no usable pixels, and the batch draws
            // nothing. The lookup uses find because painters on other threads read the same map,
            // and operator[] could insert.
            auto it = r_.ready_.find(texture);
            if (it == r_.ready_.end() || !it->second) return;
            sampler =
                soft::Sampler{it->second, texture->getPixelsWide(), texture->getPixelsHigh(), maskLevel};
        }
        // Stencil shapes are laid over each other with plain blending, whatever mode their
        // commands ask for.
        const soft::Blend blend = stencil ? soft::Blend::Blend : drawBlend(first->blend);
        // With a mask level of 127 a flat shape of alpha 127 is skipped and one of 128 is drawn.
        // Level 255 bypasses the test, because no alpha exceeds 255 and nothing would pass.
        for (const DrawCommand* c = first; c != first + count; ++c) {
            // A flat shape is all in or all out of the mask.
            if (stencil && !texture && maskLevel != 255 && c->color.a <= maskLevel) continue;
            // Rejects a command by its bounds before its vertices are built, which matters when a
            // small piece replays a long list.
            if (r_.pixelBounds(list, *c).intersect(clip).empty()) continue;
            scratch_.clear();
            list.appendVertices(*c, scratch_);
            auto convert = [&](const Vertex& v) {
                const Point p = r_.viewport_.toPixel(v.position);
                // Opaque white replaces the vertex colour, so the tint and fade of a textured
                // shape do not weaken the mask.
                if (stencil) return soft::RasterVertex{p.x, p.y, 255, 255, 255, 255, v.u, v.v};
                return soft::RasterVertex{
                    p.x, p.y, float(v.color.r), float(v.color.g), float(v.color.b), float(v.color.a),
                    v.u, v.v};
            };
            // Three vertices make a triangle; an incomplete group at the end is ignored, so 7
            // vertices give two triangles.
            for (std::size_t i = 0; i + 2 < scratch_.size(); i += 3)
                soft::fillTriangle(*level.target, clip, convert(scratch_[i]), convert(scratch_[i + 1]),
                                   convert(scratch_[i + 2]), texture ? &sampler : nullptr, blend);
        }
    }

    // Canvases have the size of the viewport, so every level uses the frame's own pixel
    // coordinates. Closed levels return theirs, and the pool grows no further than the deepest
    // nesting this painter has met.
    soft::Canvas* acquire(const PixelRect& area) {
        soft::Canvas* c = nullptr;
        if (!free_.empty()) {
            c = free_.back();
            free_.pop_back();
        } else {
            pool_.push_back(std::make_unique<soft::Canvas>());
            c = pool_.back().get();
            c->resize(r_.viewport_.width, r_.viewport_.height);
        }
        // Only the level's area is cleared and later composited.
        soft::fillRect(*c, area, float(area.x), float(area.y), float(area.right()), float(area.bottom()),
                       Rgba(0, 0, 0, 0));
        return c;
    }

    void release(soft::Canvas* canvas) {
        // The frame's canvas must never enter the free list, or the next layer would clear and
        // draw over the frame.
        if (canvas && canvas != &canvas_) free_.push_back(canvas);
    }

    void pushLevel(Kind kind, const PixelRect& area, float threshold, bool inverted) {
        levels_.push_back(Level{kind, acquire(area), area, threshold, inverted});
    }

    void openLayer() override { pushLevel(Kind::Layer, levels_.back().area, 1, false); }

    void closeLayer(BlendMode mode) override {
        // Copied, because the pop below destroys the element. The pop must come before
        // currentClip, which has to give the clip of the level that receives the layer.
        const Level layer = levels_.back();
        levels_.pop_back();
        // Colours in a layer were already weighted by alpha when they were blended onto
        // transparent pixels. Plain Blend would weight them again: white at alpha 128 is held as
        // about 128 and would come out near 64.
        const soft::Blend blend = mode == BlendMode::Normal     ? soft::Blend::Premultiplied
                                  : mode == BlendMode::Additive ? soft::Blend::AddLayer
                                                                : drawBlend(mode);
        soft::composite(*levels_.back().target, *layer.target, layer.area.intersect(currentClip()), blend);
        release(layer.target);
    }

    void openClip(float alphaThreshold, bool inverted, const Rect& area) override {
        // An inverted clip keeps the full area, since its content shows outside the stencil.
        PixelRect pixels = levels_.back().area;
        // Nothing outside the stencil can show: work on its area only.
        if (!inverted) pixels = pixels.intersect(grow(r_.viewport_.toPixels(area), 1));
        pushLevel(Kind::Stencil, pixels, alphaThreshold, inverted);
    }

    void openClipContent() override {
        const Level stencil = levels_.back();
        // The stencil's level stays on the stack beneath the content until closeClip needs it.
        // Both use the same area, so the mask covers each content pixel.
        pushLevel(Kind::ClipContent, stencil.area, stencil.threshold, stencil.inverted);
    }

    void closeClip() override {
        const Level content = levels_.back();
        levels_.pop_back();
        const Level mask = levels_.back();
        levels_.pop_back();
        // The mask is applied to the content on its own canvas first, and only the result goes to
        // the level below. In the other order, unmasked content would reach that level.
        soft::composite(*content.target, *mask.target, content.area,
                        mask.inverted ? soft::Blend::MaskCut : soft::Blend::MaskKeep);
        soft::composite(*levels_.back().target, *content.target, content.area.intersect(currentClip()),
                        soft::Blend::Premultiplied);
        release(mask.target);
        release(content.target);
    }

    void openClipRect(const Rect& rect) override {
        PixelRect clip = r_.viewport_.toPixels(rect);
        if (!clipRects_.empty()) clip = clip.intersect(clipRects_.back());
        // Pushed even when empty, so that each closeClipRect removes the entry of its own opening.
        clipRects_.push_back(clip);
    }

    void closeClipRect() override {
        if (!clipRects_.empty()) clipRects_.pop_back();
    }

    const SoftRenderer& r_;
    soft::Canvas& canvas_;
    // The bottom entry points at the shared frame canvas, the ones above it at canvases owned by
    // pool_.
    std::vector<Level> levels_;
    std::vector<PixelRect> clipRects_;
    // Kept between commands so that its memory is reused.
    std::vector<Vertex> scratch_;
    // Owns the canvases; free_ lists those no level is using. Held by pointer so that their
    // addresses survive growth of the vector.
    std::vector<std::unique_ptr<soft::Canvas>> pool_;
    std::vector<soft::Canvas*> free_;
};

// Helper threads started with the renderer and kept: a large frame hands them its bands
// and waits for them, instead of starting and joining threads every time.
class SoftRenderer::ThreadPool {
public:
    explicit ThreadPool(int helpers) {
        for (int i = 0; i < helpers; ++i)
            threads_.emplace_back([this, i] { work(std::size_t(i) + 1); });
    }
    ~ThreadPool() {
        {
            // Set under the lock, so a helper that has just tested the condition cannot miss the
            // wake-up and sleep on while join waits for it.
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : threads_)
            t.join();
    }
    std::size_t helpers() const { return threads_.size(); }
    // Runs job(0) here and job(1..count-1) on the helpers (count ≤ helpers + 1); returns
    // when all have ended.
    void run(std::size_t count, const std::function<void(std::size_t)>& job) {
        {
            std::lock_guard lock(mutex_);
            job_ = &job;
            count_ = count;
            // Job 0 is not counted, as the caller runs it. The count must be at least 1, since 0
            // would wrap around here.
            pending_ = count - 1;
            ++generation_;
        }
        wake_.notify_all();
        job(0);
        std::unique_lock lock(mutex_);
        // Helpers use the caller's function object through a pointer, so returning before they
        // finish would leave them with a dangling one.
        done_.wait(lock, [this] { return pending_ == 0; });
        job_ = nullptr;
    }

private:
    void work(std::size_t index) {
        std::uint64_t seen = 0;
        std::unique_lock lock(mutex_);
        for (;;) {
            // Comparing generations makes a helper run each job once, even after a spurious
            // wake-up or when it finishes before the others.
            wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
            if (stopping_) return;
            seen = generation_;
            // Such a helper is not part of pending_ and must not count it down: with a count of 2,
            // only helper 1 does.
            if (index >= count_) continue;
            const std::function<void(std::size_t)>* job = job_;
            // The job runs without the lock, otherwise the bands would be painted one after
            // another.
            lock.unlock();
            (*job)(index);
            lock.lock();
            if (--pending_ == 0) done_.notify_one();
        }
    }

    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    const std::function<void(std::size_t)>* job_ = nullptr;
    std::size_t count_ = 0, pending_ = 0;
    std::uint64_t generation_ = 0;
    bool stopping_ = false;
};

namespace {
// Painters for a whole frame: a few cores' worth, leaving the machine some.
int defaultPainterThreads() {
#ifdef __EMSCRIPTEN__
    return 1; // a page's code has one thread
#else
    // Half the cores, between 1 and 4: 6 cores give 3 and 16 give 4. An unknown count is reported
    // as 0 and gives 1.
    const unsigned cores = std::thread::hardware_concurrency();
    return int(std::clamp(cores / 2, 1u, 4u));
#endif
}
} // namespace

SoftRenderer::SoftRenderer(Output* output) : output_(output), threads_(defaultPainterThreads()) {
    // Called from this body because the output is set by now and virtual calls reach this class's
    // overrides.
    updateViewport();
}

SoftRenderer::SoftRenderer(int width, int height)
    : fixedW_(width), fixedH_(height), threads_(defaultPainterThreads()) {
    updateViewport();
}

SoftRenderer::~SoftRenderer() = default; // the pool joins its threads

bool SoftRenderer::outputSize(int& width, int& height) {
    if (output_) return output_->size(width, height);
    width = fixedW_;
    height = fixedH_;
    return true;
}

void SoftRenderer::outputChanged() {
    // The painters go too, because their pooled canvases still have the old size. The invalid mark
    // makes the next frame a whole one.
    canvas_.resize(viewport_.width, viewport_.height);
    canvasValid_ = false;
    painters_.clear();
}

bool SoftRenderer::readLastFrame(std::vector<std::uint8_t>& rgba, int& width, int& height) {
    // False until a frame has been drawn at the current size.
    if (!canvasValid_) return false;
    rgba = canvas_.pixels;
    width = canvas_.width;
    height = canvas_.height;
    return true;
}

PixelRect SoftRenderer::pixelBounds(const DrawList& list, const DrawCommand& c) const {
    // A pixel of margin: edges are sampled at pixel centres and textures filtered.
    return grow(viewport_.toPixels(list.bounds(c)), 1).intersect(viewport_.whole());
}

// The answer holds only if the canvas still contains the shown frame; drawFrame checks that before
// calling.
std::vector<PixelRect> SoftRenderer::changedSince(const DrawList& frame, const DrawList& shown) const {
    const std::vector<PixelRect> whole{viewport_.whole()};
    if (!(frame.clearColor() == shown.clearColor())) return whole;
    const auto& a = frame.commands();
    const auto& b = shown.commands();
    const Vertex* va = frame.vertices().data();
    const Vertex* vb = shown.vertices().data();
    // Equal commands at both ends are set aside. If A B C becomes A N B C, the prefix is 1 and the
    // suffix 2, so only N remains to be drawn.
    std::size_t prefix = 0;
    while (prefix < a.size() && prefix < b.size() && a[prefix].sameAs(b[prefix], va, vb))
        ++prefix;
    std::size_t suffix = 0;
    // Limited to what the prefix left, so no command is counted twice: A A against A A A gives
    // prefix 2 and suffix 0.
    while (suffix < a.size() - prefix && suffix < b.size() - prefix &&
           a[a.size() - 1 - suffix].sameAs(b[b.size() - 1 - suffix], va, vb))
        ++suffix;
    const std::size_t na = a.size() - prefix - suffix, nb = b.size() - prefix - suffix;
    // Outside the bounds of the draws that differ, every pixel is made by the same draws
    // in the same order as before, so it is unchanged. A change of nesting changes
    // what all the draws inside it do: everything is drawn again.
    std::vector<PixelRect> rects;
    auto add = [&](const DrawList& list, const DrawCommand& c) {
        if (c.op != DrawOp::Triangles) return false;
        rects.push_back(pixelBounds(list, c));
        return true;
    };
    // With equal counts the commands are compared in pairs, and equal ones in between cost
    // nothing. A changed one adds its old place, where the background must return, and its new
    // place.
    if (na == nb) {
        for (std::size_t i = prefix; i < prefix + na; ++i) {
            if (a[i].sameAs(b[i], va, vb)) continue;
            if (!add(frame, a[i]) || !add(shown, b[i])) return whole;
        }
    } else {
        // Without a pairing, all the remaining commands of both lists count as changed.
        for (std::size_t i = prefix; i < prefix + na; ++i)
            if (!add(frame, a[i])) return whole;
        for (std::size_t i = prefix; i < prefix + nb; ++i)
            if (!add(shown, b[i])) return whole;
    }
    rects = simplify(std::move(rects), viewport_.whole());
    long area = 0;
    for (const PixelRect& r : rects)
        area += r.area();
    if (area * 10 > viewport_.whole().area() * 6) return whole; // nearly all of it: one pass
    return rects;
}

void SoftRenderer::drawFrame(const DrawList& frame, const DrawList* shown, RenderStats& stats,
                             std::vector<PixelRect>& changed) {
    if (canvas_.width != viewport_.width || canvas_.height != viewport_.height) {
        canvas_.resize(viewport_.width, viewport_.height);
        canvasValid_ = false;
    }
    if (dirtyRects_ && shown && canvasValid_)
        changed = changedSince(frame, *shown);
    else
        changed.assign(1, viewport_.whole());
    // The pictures first, here: painters only read them.
    ready_.clear();
    // Each texture is prepared once. pixelsFor can alter pictures and copies_, so this must be
    // finished before painters run on other threads.
    for (const DrawCommand& c : frame.commands())
        if (c.texture && !ready_.count(c.texture)) ready_.emplace(c.texture, pixelsFor(c.texture));
    // A large area is cut into bands that painters draw side by side (a screen sliding
    // in); what play changes is small and drawn on this thread.
    std::vector<PixelRect> pieces;
    for (const PixelRect& rect : changed) {
        const int bands = rect.area() * 4 >= viewport_.whole().area() ? threads_ : 1;
        for (int i = 0; i < bands; ++i) {
            // Both ends come from the same formula, so bands meet without gap or overlap: height
            // 10 in 4 bands splits at 0, 2, 5, 7 and 10. Bands without rows are dropped below.
            const int y0 = rect.y + rect.h * i / bands, y1 = rect.y + rect.h * (i + 1) / bands;
            if (y1 > y0) pieces.push_back(PixelRect{rect.x, y0, rect.w, y1 - y0});
        }
    }
    int errors = 0;
    if (pieces.empty()) {
        stats = painter(0).paint(frame, PixelRect{}, errors); // counts only: nothing to draw
    } else if (pieces.size() == 1 || threads_ <= 1) {
        for (const PixelRect& piece : pieces) {
            // Every pass plays the same full list, so the errors start again at zero instead of
            // adding up per piece.
            errors = 0;
            stats = painter(0).paint(frame, piece, errors);
        }
    } else {
        if (!pool_) pool_ = std::make_unique<ThreadPool>(threads_ - 1);
        // All painters are made before the threads start, because growing painters_ during a job
        // would move what other threads are reading.
        for (std::size_t i = 0; i < pieces.size(); ++i)
            painter(i);
        // A slot for each piece keeps threads from writing to the same counter. Only piece 0
        // reports errors and statistics, as the others would repeat them.
        std::vector<int> helperErrors(pieces.size(), 0);
        // More pieces than painters (several large rectangles): in rounds.
        const std::size_t width = pool_->helpers() + 1;
        // With 4 threads, 9 pieces run as 4, 4 and 1.
        for (std::size_t start = 0; start < pieces.size(); start += width) {
            const std::size_t count = std::min(width, pieces.size() - start);
            pool_->run(count, [&](std::size_t k) {
                const std::size_t i = start + k;
                if (i == 0)
                    stats = painters_[0]->paint(frame, pieces[0], errors);
                else
                    painters_[i]->paint(frame, pieces[i], helperErrors[i]);
            });
        }
    }
    if (errors > 0) logPrint(LogPriority::Error, kTag, "frame with %d unbalanced begin/end calls", errors);
    // Emptied before evictCopies, which may free the pixels these pointers refer to.
    ready_.clear();
    canvasValid_ = true;
    toShow_ = changed;
    // Runs before the frame number rises, so copies used by this frame still carry the current
    // number and are kept.
    evictCopies();
    ++frameNumber_;
}

void SoftRenderer::evictCopies() {
    // Pictures die without telling the renderer: a copy nobody draws any more goes idle.
    for (auto it = copies_.begin(); it != copies_.end();) {
        // With a limit of 600, a copy last drawn in frame 100 is dropped in frame 701.
        if (frameNumber_ - it->second.lastFrame > copyIdleFrames_) {
            copiedBytes_ -= it->second.pixels.size();
            it = copies_.erase(it);
        } else {
            ++it;
        }
    }
    if (copiedBytes_ <= copyBudget_) return;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> byAge; // last frame, serial
    // Copies drawn in this frame are no candidates, so a frame that needs more than the budget
    // keeps them all and stays above it.
    for (const auto& [serial, copy] : copies_)
        if (copy.lastFrame != frameNumber_) byAge.emplace_back(copy.lastFrame, serial);
    std::sort(byAge.begin(), byAge.end());
    for (const auto& [last, serial] : byAge) {
        if (copiedBytes_ <= copyBudget_) break;
        auto it = copies_.find(serial);
        copiedBytes_ -= it->second.pixels.size();
        copies_.erase(it);
    }
}

void SoftRenderer::present() {
    // An unchanged frame leaves no rectangles, and the output is not called.
    if (output_ && !toShow_.empty()) output_->show(canvas_, toShow_);
}

const std::uint8_t* SoftRenderer::pixelsFor(const Texture* texture) {
    if (ownsPictures_ && texture->hasPixels()) {
        // Edges are bled in the texture's own pixels, hence the cast, and the returned pointer
        // refers to them without a copy.
        const_cast<Texture*>(texture)->bleedEdges();
        return texture->pixels().data();
    }
    // Found by serial and not by address, since a new texture can be given the address of a
    // destroyed one.
    auto it = copies_.find(texture->serial());
    if (it == copies_.end()) {
        std::vector<std::uint8_t> copy;
        if (texture->hasPixels())
            copy = texture->pixels();
        else if (!pixelSource_ || !pixelSource_(texture, copy))
            copy.clear();
        // Four bytes a pixel: 16 by 8 needs 512. On a mismatch an empty copy is stored, so the
        // error is logged once and not in each frame while that copy is kept.
        if (copy.size() != std::size_t(texture->getPixelsWide()) * texture->getPixelsHigh() * 4) {
            logPrint(LogPriority::Error, kTag, "texture %s has no pixels to draw",
                     texture->path().empty() ? "(pixels)" : texture->path().c_str());
            copy.clear();
        } else {
            Texture::bleedEdges(copy, texture->getPixelsWide(), texture->getPixelsHigh());
        }
        copiedBytes_ += copy.size();
        it = copies_.emplace(texture->serial(), Copy{std::move(copy), frameNumber_}).first;
    }
    it->second.lastFrame = frameNumber_;
    return it->second.pixels.empty() ? nullptr : it->second.pixels.data();
}

SoftRenderer::Painter& SoftRenderer::painter(std::size_t index) {
    while (painters_.size() <= index)
        painters_.push_back(std::make_unique<Painter>(*this, canvas_));
    return *painters_[index];
}

} // namespace engine
