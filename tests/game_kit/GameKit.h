#pragma once
// Set-up shared by the game's tests and benchmarks, free of any test framework. Typical
// use in a fixture:
//
//   ASSERT_TRUE(sandbox.open("play"));      // writable dir, settings store, audio
//   sandbox.useOwnResources();              // resource root inside it, no game assets
//   gamekit::writeTinyFont(sandbox.assetDir());
//   stage = std::make_unique<testkit::Stage>();
//   gamekit::addBoardFrames();
//   gamekit::addGameLayerHolder(stage->scene());
//   ...
//   gamekit::endGame();                     // before the director goes
//   stage.reset();
//   sandbox.close();
#include "engine/audio/recording/RecordingAudioBackend.h"
#include "engine/base/Geometry.h"
#include "game/play/Card.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace engine {
class Node;
class Scene;
} // namespace engine

namespace gamekit {

// A fresh "<tmp>/flipnook-<area>-XXXXXX/" (with the trailing "/"), or "" on failure.
std::string makeTempDir(const std::string& area);

// A private writable directory, a fresh settings store and a recording audio back end
// for one test or benchmark run.
class Sandbox {
public:
    Sandbox() = default;
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;
    ~Sandbox() { close(); }

    // False when the directory cannot be made.
    bool open(const std::string& area);
    // Resource root "<dir>resources" with the search path "iphonehd": no game asset is found.
    void useOwnResources() const;
    // Drops the frames, textures and settings store, installs a fresh recording back end
    // and removes the directory. Call it once the director is gone.
    void close();

    const std::string& dir() const { return dir_; }
    std::string assetDir() const { return dir_ + "resources/iphonehd/"; }
    engine::RecordingAudioBackend* audio() const { return audio_; }

private:
    std::string dir_;
    engine::RecordingAudioBackend* audio_ = nullptr; // owned by the audio engine
};

// Destroys Game (which writes its settings) and puts its statics back to their defaults,
// which outlive DestroyGame.
void endGame();

// Writes the six player settings to the store (selectedRanking only when given) and
// flushes, as a previous run would have left them.
void storeSettings(bool music, bool sound, int difficulty, int tournamentDifficulty, float tournamentTime,
                   std::optional<float> selectedRanking = std::nullopt);

// Sizes of the board frames below.
inline constexpr float kCardSize = 250;        // "blank.png"
inline constexpr float kPauseButtonSize = 100; // "pause.png"

// A sprite frame of its own w x h texture of one grey level.
void addFrame(const std::string& name, int w, int h, std::uint8_t fill = 255);
inline void addFrame(const std::string& name, engine::Size size) {
    addFrame(name, int(size.width), int(size.height));
}
// What every board deals and draws: "blank.png", "backCard.png" and "card1.png" to
// "card18.png" (240), "backGroundBoard.png" (64), "pause.png" and "pausePressed.png".
void addBoardFrames();
// The pause menu's frame, selection marker and its three buttons (100 x 100).
void addPauseMenuFrames();

// A white w x h PNG file.
void writePng(const std::string& path, int w, int h);

// "fonts/disko.fnt" (the game's font name) under `dir`: every glyph from space to
// `lastChar` is a 10 x 20 box advancing `advance`, on lines of 24, so label sizes are known.
struct TinyFont {
    int advance = 12;
    int lastChar = 126;
    bool inkedSpace = false; // the space a 10 x 20 box as well
};
void writeTinyFont(const std::string& dir, TinyFont font = {});

// The game-layer holder (tag 17) added to `scene`.
engine::Node* addGameLayerHolder(engine::Scene* scene);
// The running scene's game-layer holder and its loading screen (tag 52), or null.
engine::Node* holder();
engine::Node* loadingScreen();

// Recorded audio: effect files as played ("effects/flip.ogg"), how often one was played
// (matched on its end, as the back end may get a resolved path), and the
// playMusic/stopMusic lines.
std::vector<std::string> effectsPlayed(const engine::RecordingAudioBackend& audio);
int countEffect(const engine::RecordingAudioBackend& audio, const std::string& file);
std::vector<std::string> musicCalls(const engine::RecordingAudioBackend& audio);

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

} // namespace gamekit
