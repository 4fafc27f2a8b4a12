#pragma once
// A headless stage for the boards and overlays: a temporary writable directory with
// its own settings store, a recording audio back end, the game-layer holder in a
// running scene, and sprite frames of known sizes registered from small textures.
#include "engine/audio/recording/RecordingAudioBackend.h"
#include "engine/base/Geometry.h"
#include "game/play/Card.h"
#include "tests/game_kit/GameKit.h"
#include "tests/kit/Stage.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace engine {
class Node;
class Label;
} // namespace engine

namespace playtest {

// Frame sizes the tests rely on.
using gamekit::kCardSize;
using gamekit::kPauseButtonSize;

class PlayFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes settings to the store and makes Game again so that it loads them.
    void storeSettings(bool music, bool sound, int difficulty, int tournamentDifficulty,
                       float tournamentTime);

    // Steps the director in frames of 1/60 s, then one shorter frame for the rest.
    void advance(float seconds);
    // A whole touch (began + ended) at a design point, without stepping time.
    void tap(engine::Point p);
    void tapNode(engine::Node* node); // at the centre of its bounding box, in world space

    engine::Node* holder() const;
    engine::Node* currentScreen(int tag = 21) const;
    // Text of a label child, "" when missing.
    static std::string labelText(engine::Node* parent, int tag);

    // Recorded audio calls.
    std::vector<std::string> effectsPlayed() const; // e.g. "effects/flip.ogg"
    int countEffect(const std::string& file) const;
    std::vector<std::string> musicCalls() const; // playMusic/stopMusic lines
    void clearAudio();

    gamekit::Sandbox sandbox;
    std::unique_ptr<testkit::Stage> stage;
    // Missing-asset lines of the engine stay out of the test output.
    std::unique_ptr<testkit::LogCapture> log;
    engine::RecordingAudioBackend* audio = nullptr;
    std::string writableDir;
};

using gamekit::pairsOf;

// Every node of the subtree (depth first), including the root.
void forEachNode(engine::Node* root, const std::function<void(engine::Node*)>& fn);

} // namespace playtest
