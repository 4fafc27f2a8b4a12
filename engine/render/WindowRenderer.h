#pragma once
// What the back ends that draw pixels share: the design area fitted to the output, a
// frame identical to the one shown is not drawn or presented, timed presents, and
// screenshots of the last finished frame.
#include "engine/render/DrawList.h"
#include "engine/render/Viewport.h"

#include <cstdint>
#include <string>
#include <vector>

namespace engine {

class WindowRenderer : public DrawListRenderer {
public:
    void setDesignSize(Size design) override;
    void beginFrame(Rgba clearColor) override;
    bool saveScreenshot(const std::string& pngPath) override;

    // A frame that would draw exactly what is on screen is not sent at all (no drawing,
    // no present) unless invalidated (the window was uncovered or resized).
    void setSkipUnchanged(bool on) { skipUnchanged_ = on; }
    void invalidate() { mustDraw_ = true; }
    bool lastFrameSkipped() const { return skipped_; }
    // Wall and processor seconds the last present took (this thread).
    double lastPresentSeconds() const { return presentWall_; }
    double lastPresentCpuSeconds() const { return presentCpu_; }
    // Frames kept so they can be read after the present (screenshots). Back ends whose
    // frame is in memory anyway always keep it.
    virtual void setKeepFrame(bool on) { keepFrame_ = on; }
    virtual bool keepFrame() const { return keepFrame_; }
    // Let go of a texture's decoded pixels once the back end has its own copy.
    virtual void setReleasePixelsAfterUpload(bool) {}
    // RGBA pixels of the last finished frame (window pixels, rows top to bottom).
    virtual bool readLastFrame(std::vector<std::uint8_t>& rgba, int& width, int& height) = 0;
    // Design point to output pixel (y down), for tests that sample pixels, and back.
    Point designToPixel(Point design) const { return viewport_.toPixel(design); }
    Point pixelToDesign(float x, float y) const { return viewport_.toDesign(x, y); }
    int outputWidth() const { return viewport_.width; }
    int outputHeight() const { return viewport_.height; }
    const Viewport& viewport() const { return viewport_; }
    // Pixels changed by the last frame drawn (the whole output when it was drawn whole).
    const std::vector<PixelRect>& lastChangedRects() const { return changed_; }

protected:
    void finishFrame(DrawList& frame, RenderStats& stats) final;
    // The output's size now; false when it cannot be known.
    virtual bool outputSize(int& width, int& height) = 0;
    // The output changed size: anything sized to it must go.
    virtual void outputChanged() {}
    // May the frame on screen stand for an unchanged frame (e.g. a kept copy exists)?
    virtual bool canSkip() const { return true; }
    // Draw `frame`; `shown` is the frame on screen (null: nothing known). Fills `changed`
    // with the pixels that were redrawn and `stats` with the counts.
    virtual void drawFrame(const DrawList& frame, const DrawList* shown, RenderStats& stats,
                           std::vector<PixelRect>& changed) = 0;
    virtual void present() = 0;
    bool updateViewport(); // true when the output size changed

    Viewport viewport_;
    bool keepFrame_ = true;

private:
    DrawList shown_;
    std::vector<PixelRect> changed_;
    double presentWall_ = 0, presentCpu_ = 0;
    bool shownValid_ = false, mustDraw_ = true, skipUnchanged_ = true, skipped_ = false;
};

} // namespace engine
