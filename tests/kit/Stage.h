#pragma once
// The engine test kit. A Stage owns one fresh director for a test: design size 640 x 1136
// (fixed width), a headless renderer, and exact stepped time. Typical use:
//
//   testkit::Stage stage;                        // or Stage({750, 1334}) for a frame size
//   auto* menu = engine::Menu::create({item});
//   stage.scene()->addChild(menu, 0, 41);
//   stage.tap(320, 568);                         // design coordinates, y up
//   stage.advance(0.5);                          // 30 frames of 1/60 s
//   EXPECT_EQ(stage.find({41}), menu);
//
// Nothing reads the wall clock. The destructor resets the director, so every test
// starts from an empty engine.
#include "engine/base/Geometry.h"
#include "engine/base/Log.h"

#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

namespace engine {
class HeadlessRenderer;
class Node;
class Scene;
} // namespace engine

namespace testkit {

inline constexpr float kFrame = 1.0f / 60;

class Stage {
public:
    struct Options {
        engine::Size frame{640, 1136}; // window pixels; the design height follows
        bool render = true;            // draw every frame through the headless renderer
    };
    Stage();
    explicit Stage(Options options);
    ~Stage();
    Stage(const Stage&) = delete;
    Stage& operator=(const Stage&) = delete;

    // The running scene; an empty one is started on first use.
    engine::Scene* scene();
    // Runs `scene` at once (replacing the current one); returns it.
    engine::Scene* run(engine::Scene* scene);
    engine::Size winSize() const;

    // Steps whole frames of frameDt, then one shorter frame for any remainder, so
    // the game time advances by exactly `seconds`.
    void advance(double seconds, float frameDt = kFrame);
    void stepFrames(int frames, float frameDt = kFrame);

    // Touches at design coordinates, delivered as the platform does (before a step).
    void touchBegan(float x, float y, int id = 0);
    void touchMoved(float x, float y, int id = 0);
    void touchEnded(float x, float y, int id = 0);
    void touchCancelled(float x, float y, int id = 0);
    // Began and ended at one point, then one frame.
    void tap(float x, float y, int id = 0);
    // A tap at the world position of the node's centre (of its content rectangle).
    void tapNode(const engine::Node* node, int id = 0);
    static engine::Point worldCentre(const engine::Node* node);

    // Follows a path of child tags from the running scene; null when a step is missing.
    engine::Node* find(std::initializer_list<int> tags);
    template <class T> T* findAs(std::initializer_list<int> tags) { return dynamic_cast<T*>(find(tags)); }

    // Null when built with render = false.
    engine::HeadlessRenderer* renderer() { return renderer_; }

private:
    engine::HeadlessRenderer* renderer_ = nullptr; // owned
};

// Collects log lines ("D/tag: message") while alive, instead of writing to stderr.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    std::vector<std::string> lines() const;
    bool contains(const std::string& fragment) const;

private:
    std::vector<std::string> lines_;
    mutable std::mutex mutex_; // lines may come from worker threads
    engine::LogSink previous_;
};

} // namespace testkit
