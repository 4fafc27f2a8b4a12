/*
 * Drives the engine's single Director by hand, so that a test decides when frames run and which
 * touches arrive. A Stage resets the director and sets it up again, and its other methods reach it
 * through Director::instance(), so two stages alive at once would disturb each other. Time moves
 * only when a method steps the director. LogCapture works beside this: it replaces the engine's
 * log sink while it lives and puts the earlier one back at its end.
 */
#include "tests/kit/Stage.h"

#include "engine/app/Director.h"
#include "engine/input/Touch.h"
#include "engine/render/headless/HeadlessRenderer.h"
#include "engine/scene/Scene.h"

#include <cmath>

namespace testkit {

using engine::Director;

Stage::Stage() : Stage(Options{}) {}

Stage::Stage(Options options) {
    Director::reset();
    Director* d = Director::instance();
    d->setFrameSize(options.frame);
    d->setDesignResolutionFixedWidth({640, 1136});
    if (options.render) {
        renderer_ = new engine::HeadlessRenderer();
        d->setRenderer(renderer_);
    }
}

Stage::~Stage() {
    // The director was given a plain pointer to the renderer, so it is reset before the renderer
    // is deleted.
    Director::reset();
    delete renderer_;
}

engine::Scene* Stage::scene() {
    Director* d = Director::instance();
    if (!d->getRunningScene()) d->runWithScene(engine::Scene::create());
    return d->getRunningScene();
}

engine::Scene* Stage::run(engine::Scene* next) {
    Director* d = Director::instance();
    if (!d->getRunningScene()) {
        d->runWithScene(next);
    } else {
        // The swap happens at the start of a step; a paused one advances no timer or action.
        d->replaceScene(next);
        // The earlier pause state is remembered, so a scene swapped in during a pause stays
        // paused.
        const bool wasPaused = d->isPaused();
        d->pause();
        d->step(0);
        if (!wasPaused) d->resume();
    }
    return d->getRunningScene();
}

engine::Size Stage::winSize() const {
    return Director::instance()->getWinSize();
}

void Stage::advance(double seconds, float frameDt) {
    if (seconds <= 0 || frameDt <= 0) return;
    // The small term lifts a quotient just under a whole number: 1/60 s over the float kFrame is
    // about 0.99999995 and still counts as one frame. For 0.5 s the quotient is about 29.9999984,
    // so 29 whole frames run and the remainder of about 0.0166666 s makes the thirtieth step.
    const auto frames = static_cast<long long>(std::floor(seconds / frameDt + 1e-6));
    for (long long i = 0; i < frames; ++i)
        Director::instance()->step(frameDt);
    const double rest = seconds - static_cast<double>(frames) * frameDt;
    // The remainder can be a rounding trace or slightly negative, and neither deserves a frame.
    if (rest > 1e-7) Director::instance()->step(static_cast<float>(rest));
}

void Stage::stepFrames(int frames, float frameDt) {
    for (int i = 0; i < frames; ++i)
        Director::instance()->step(frameDt);
}

void Stage::touchBegan(float x, float y, int id) {
    Director::instance()->touchDispatcher().touchBegan(id, {x, y});
}
void Stage::touchMoved(float x, float y, int id) {
    Director::instance()->touchDispatcher().touchMoved(id, {x, y});
}
void Stage::touchEnded(float x, float y, int id) {
    Director::instance()->touchDispatcher().touchEnded(id, {x, y});
}
void Stage::touchCancelled(float x, float y, int id) {
    Director::instance()->touchDispatcher().touchCancelled(id, {x, y});
}

void Stage::tap(float x, float y, int id) {
    touchBegan(x, y, id);
    touchEnded(x, y, id);
    stepFrames(1);
}

engine::Point Stage::worldCentre(const engine::Node* node) {
    const engine::Size s = node->getContentSize();
    return node->convertToWorldSpace({s.width / 2, s.height / 2});
}

void Stage::tapNode(const engine::Node* node, int id) {
    const engine::Point p = worldCentre(node);
    tap(p.x, p.y, id);
}

engine::Node* Stage::find(std::initializer_list<int> tags) {
    // With no running scene the result is null, and with no tags it is the scene itself.
    engine::Node* node = Director::instance()->getRunningScene();
    for (int tag : tags) {
        if (!node) return nullptr;
        node = node->getChildByTag(tag);
    }
    return node;
}

LogCapture::LogCapture() {
    previous_ = engine::setLogSink([this](engine::LogPriority p, std::string_view tag, std::string_view msg) {
        // The priority's number is the index, so 3 gives "D" and 5 gives "W". Numbers outside 0 to
        // 6 give "?".
        static const char letters[] = "??VDIWE";
        const int i = static_cast<int>(p);
        std::string line(1, i >= 0 && i < 7 ? letters[i] : '?');
        line += '/';
        line += tag;
        line += ": ";
        line += msg;
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(line));
    });
}

LogCapture::~LogCapture() {
    // The installed sink holds a pointer to this object, so it must be replaced before the members
    // go. Nested captures have to end in reverse order, or an outdated sink is put back.
    engine::setLogSink(std::move(previous_));
}

std::vector<std::string> LogCapture::lines() const {
    std::lock_guard lock(mutex_);
    // Returns a copy made under the lock, so the caller can walk it while other threads go on
    // logging.
    return lines_;
}

bool LogCapture::contains(const std::string& fragment) const {
    std::lock_guard lock(mutex_);
    for (const auto& l : lines_)
        if (l.find(fragment) != std::string::npos) return true;
    return false;
}

} // namespace testkit
