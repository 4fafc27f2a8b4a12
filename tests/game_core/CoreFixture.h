#pragma once
// A headless stage for the core tests: a temporary writable directory with its own
// settings store, a resource root holding only a small bitmap font and tiny family
// sheets, a recording audio back end, the game-layer holder in a running scene, and
// sprite frames of known sizes.
#include "engine/audio/recording/RecordingAudioBackend.h"
#include "engine/base/Geometry.h"
#include "tests/game_kit/GameKit.h"
#include "tests/kit/Stage.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace engine {
class Node;
class Label;
} // namespace engine

namespace coretest {

// Frame sizes the tests rely on.
inline constexpr engine::Size kButtonSize{300, 100};   // "button.png"
inline constexpr engine::Size kFamilySize{150, 150};   // family buttons
inline constexpr engine::Size kBackSize{100, 80};      // "back.png"
inline constexpr engine::Size kRankIconSize{70, 70};   // "rank-icon.png"
inline constexpr engine::Size kSpacerSize{80, 80};     // "facebookIcon.png"
inline constexpr engine::Size kLoginSize{320, 90};     // "facebook-button.png"
inline constexpr engine::Size kCornerIconSize{90, 90}; // "PlmIcon.png", "configIcon.png"
// Glyphs of the test font: 10 x 20 boxes advancing 12, lines of 24.
inline constexpr float kGlyphAdvance = 12;

class CoreFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes settings to the store before Game loads them.
    void storeSettings(bool music, bool sound, int difficulty, int tournamentDifficulty, float tournamentTime,
                       float selectedRanking = 0);
    // A whole touch (began + ended) at a design point, without stepping time.
    void touch(engine::Point p);
    // At the centre of the node's content, in world space.
    void touchNode(engine::Node* node);

    engine::Node* holder() const;
    engine::Node* screen(int tag) const;
    // The loading screen (tag 52 of the running scene), or null.
    engine::Node* loadingScreen() const;

    std::vector<std::string> effectsPlayed() const; // e.g. "effects/select.ogg"
    int countEffect(const std::string& file) const;
    std::vector<std::string> musicCalls() const; // playMusic/stopMusic lines
    void clearAudio();

    gamekit::Sandbox sandbox;
    std::unique_ptr<testkit::Stage> stage;
    std::unique_ptr<testkit::LogCapture> log;
    engine::RecordingAudioBackend* audio = nullptr;
    std::string writableDir;
};

} // namespace coretest
