#pragma once
// A headless stage for the boards and overlays: a temporary writable directory with
// its own settings store, a recording audio back end, the game-layer holder in a
// running scene, and sprite frames of known sizes registered from small textures.
#include "engine/base/Geometry.h"
#include "engine/platform/Audio.h"
#include "game/play/Card.h"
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
inline constexpr float kCardSize = 250;        // "blank.png"
inline constexpr float kPauseButtonSize = 100; // "pause.png"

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

    std::unique_ptr<testkit::Stage> stage;
    // Missing-asset lines of the engine stay out of the test output.
    std::unique_ptr<testkit::LogCapture> log;
    engine::RecordingAudioBackend* audio = nullptr;
    std::string writableDir;
};

// The dealt cards of a board grouped by picture: {first, second} for each pair, in
// dealing order of the first card.
template <class Board> std::vector<std::pair<Card*, Card*>> pairsOf(const Board* board) {
    std::vector<std::pair<Card*, Card*>> out;
    std::vector<Card*> all;
    for (int i = 0; i < board->getColumns(); ++i)
        for (int j = 0; j < board->getRows(); ++j)
            all.push_back(board->getCard(i, j));
    for (std::size_t a = 0; a < all.size(); ++a)
        for (std::size_t b = a + 1; b < all.size(); ++b)
            if (all[a]->getType() == all[b]->getType()) out.emplace_back(all[a], all[b]);
    return out;
}

// Every node of the subtree (depth first), including the root.
void forEachNode(engine::Node* root, const std::function<void(engine::Node*)>& fn);

} // namespace playtest
