/*
 * Decides whether a recorded frame has to reach the window, and keeps the last one presented for
 * comparison. Each frame begins by refreshing the viewport, and a changed size forces a full draw.
 * finishFrame then either skips or draws, presents and remembers the frame, in that order.
 */
#include "engine/render/WindowRenderer.h"

#include "engine/base/Log.h"
#include "engine/render/ImageCodec.h"

#include <ctime>

namespace engine {

void WindowRenderer::setDesignSize(Size design) {
    if (design.width > 0 && design.height > 0 && !(design == design_)) {
        design_ = design;
        invalidate();
    }
    if (updateViewport()) invalidate();
}

bool WindowRenderer::updateViewport() {
    int w = 0, h = 0;
    // An unknown size counts as 0 x 0, so losing the size and getting it back both register as
    // changes.
    if (!outputSize(w, h)) w = h = 0;
    const bool changed = w != viewport_.width || h != viewport_.height;
    // Refitted even at the same output size, since setDesignSize may just have changed design_.
    viewport_.fit(w, h, design_);
    if (changed) outputChanged();
    return changed;
}

void WindowRenderer::beginFrame(Rgba clearColor) {
    if (updateViewport()) invalidate();
    DrawListRenderer::beginFrame(clearColor);
}

void WindowRenderer::finishFrame(DrawList& frame, RenderStats& stats) {
    if (skipUnchanged_ && !mustDraw_ && shownValid_ && canSkip() && frame.sameAs(shown_)) {
        skipped_ = true; // the window still shows exactly this
        stats = last_;
        return;
    }
    skipped_ = false;
    changed_.clear();
    // A null pointer tells the back end that it cannot build on what is on screen.
    drawFrame(frame, shownValid_ && !mustDraw_ ? &shown_ : nullptr, stats, changed_);
    // Timed so the desktop loop can tell a present that waits for the display from one
    // that spins or returns at once.
    timespec w0{}, c0{}, w1{}, c1{};
    clock_gettime(CLOCK_MONOTONIC, &w0);
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c0);
    present();
    clock_gettime(CLOCK_MONOTONIC, &w1);
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c1);
    // The nanosecond part may be negative: from 1.9 s to 2.1 s gives 1 - 0.8 = 0.2.
    auto seconds = [](const timespec& a, const timespec& b) {
        return double(b.tv_sec - a.tv_sec) + double(b.tv_nsec - a.tv_nsec) / 1e9;
    };
    presentWall_ = seconds(w0, w1);
    presentCpu_ = seconds(c0, c1);
    // Swapping avoids a copy; `frame` is left with the previously shown list.
    shown_.swap(frame);
    shownValid_ = true;
    mustDraw_ = false;
}

bool WindowRenderer::saveScreenshot(const std::string& pngPath) {
    std::vector<std::uint8_t> pixels;
    int w = 0, h = 0;
    if (!readLastFrame(pixels, w, h)) {
        logPrint(LogPriority::Error, "engine", "screenshot %s: no finished frame to save%s", pngPath.c_str(),
                 keepFrame() ? "" : " (frames are not kept)");
        return false;
    }
    std::string error;
    if (!writePng(pngPath, w, h, pixels.data(), error)) {
        logPrint(LogPriority::Error, "engine", "screenshot %s not written: %s", pngPath.c_str(),
                 error.c_str());
        return false;
    }
    return true;
}

} // namespace engine
