#pragma once
// The engine's own software back end: plays each frame's draw list into an RGBA frame in
// memory, pixel for pixel as a GL driver draws it, and redraws only the rectangles that
// changed since the frame shown (what moved, before and after). For machines whose only
// GL driver draws in software, for headless screenshots, and for tests.
#include "engine/render/WindowRenderer.h"
#include "engine/render/soft/Raster.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace engine {

class SoftRenderer : public WindowRenderer {
public:
    // Where frames are shown: told the rectangles that changed.
    class Output {
    public:
        virtual ~Output() = default;
        virtual bool size(int& width, int& height) = 0;
        virtual void show(const soft::Canvas& frame, const std::vector<PixelRect>& changed) = 0;
    };
    // Frames shown on `output` (not owned; must outlive this).
    explicit SoftRenderer(Output* output);
    // Frames in memory only, of this many pixels.
    SoftRenderer(int width, int height);
    ~SoftRenderer() override;

    // The pictures' pixels are the only copy and ours to prepare in place (the desktop
    // window); otherwise each picture is prepared in a copy of this renderer's own.
    void setOwnsPictures(bool on) { ownsPictures_ = on; }
    // Pixels of a texture that has let go of its own (a GL back end holds them).
    void setPixelSource(std::function<bool(const Texture*, std::vector<std::uint8_t>&)> source) {
        pixelSource_ = std::move(source);
    }
    // Off: every frame is drawn whole (to compare with the rectangles' way).
    void setDirtyRects(bool on) { dirtyRects_ = on; }
    void setKeepFrame(bool) override {}
    bool keepFrame() const override { return true; }
    bool readLastFrame(std::vector<std::uint8_t>& rgba, int& width, int& height) override;
    const soft::Canvas& frameBuffer() const { return canvas_; }

    // Copies of pictures this renderer does not own are kept while they are drawn. One
    // not drawn for `idleFrames` frames goes, and beyond `budgetBytes` the longest unused
    // go first (never one the frame being drawn needs).
    void setCopyLimits(std::size_t budgetBytes, unsigned idleFrames) {
        copyBudget_ = budgetBytes;
        copyIdleFrames_ = idleFrames;
    }
    std::size_t copiedBytes() const { return copiedBytes_; }
    std::size_t copiedPictures() const { return copies_.size(); }
    // Threads that paint a large frame beside the drawing thread, started once.
    int painterThreads() const { return threads_; }

protected:
    bool outputSize(int& width, int& height) override;
    void outputChanged() override;
    void drawFrame(const DrawList& frame, const DrawList* shown, RenderStats& stats,
                   std::vector<PixelRect>& changed) override;
    void present() override;

private:
    class Painter;
    class ThreadPool;
    struct Copy {
        std::vector<std::uint8_t> pixels; // empty: cannot be drawn
        std::uint64_t lastFrame = 0;
    };
    void evictCopies();
    std::vector<PixelRect> changedSince(const DrawList& frame, const DrawList& shown) const;
    PixelRect pixelBounds(const DrawList& list, const DrawCommand& c) const;
    const std::uint8_t* pixelsFor(const Texture* texture);
    Painter& painter(std::size_t index);

    Output* output_ = nullptr;
    int fixedW_ = 0, fixedH_ = 0;
    bool ownsPictures_ = false, dirtyRects_ = true;
    std::function<bool(const Texture*, std::vector<std::uint8_t>&)> pixelSource_;
    soft::Canvas canvas_;
    bool canvasValid_ = false;
    std::vector<PixelRect> toShow_;
    int threads_ = 1;
    std::vector<std::unique_ptr<Painter>> painters_;
    std::unique_ptr<ThreadPool> pool_;
    // This frame's pictures, ready to sample (null: cannot be drawn).
    std::unordered_map<const Texture*, const std::uint8_t*> ready_;
    // Prepared copies of pictures this renderer does not own, by texture serial.
    std::unordered_map<std::uint64_t, Copy> copies_;
    std::size_t copiedBytes_ = 0;
    std::size_t copyBudget_ = std::size_t(64) << 20;
    unsigned copyIdleFrames_ = 600; // ten seconds at 60 frames a second
    std::uint64_t frameNumber_ = 0;
};

} // namespace engine
