#pragma once
// A headless stage for the online pieces: a temporary writable directory with its own
// settings store and config.ini (ranking service and picture service on a loopback
// server, a test secret), a recording audio back end, the game-layer holder in a running
// scene, sprite frames of known sizes, a tiny bitmap font and a TrueType font, and the
// real host in an embedded JVM with its scripted social-network back end.
#include "LoopbackServer.h"

#include "engine/audio/recording/RecordingAudioBackend.h"
#include "engine/base/Geometry.h"
#include "tests/game_kit/GameKit.h"
#include "tests/host/JvmEnvironment.h"
#include "tests/kit/Stage.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace engine {
class Node;
class Scene;
} // namespace engine

namespace onlinetest {

// 25 printable characters, like the real one.
inline constexpr const char* kSecret = "Tst-secret_0123456789ABCD";
inline constexpr float kGlyphWidth = 10; // every glyph of the test bitmap font

// Sizes of the registered frames.
inline constexpr float kUserIconSize = 50;                       // "user-icon.png"
inline constexpr float kLoadingIconSize = 64;                    // "loading.png"
inline constexpr float kRestartWidth = 100, kRestartHeight = 90; // "restartGame.png"
inline constexpr float kBackWidth = 110, kBackHeight = 80;       // "backMenu.png"
inline constexpr float kFacebookButtonWidth = 300, kFacebookButtonHeight = 80;
inline constexpr float kLoginIconSize = 90; // "facebookIcon.png"
inline constexpr float kBoxSize = 60;       // "box-selection.png"

// A PNG of width × height opaque pixels.
std::string pngBytes(int width, int height);
bool fileExists(const std::string& path);
std::string readWholeFile(const std::string& path);

class OnlineFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    engine::Scene* scene() const;
    engine::Node* holder() const;
    void advance(double seconds);
    void tap(engine::Point p);
    void tapNode(engine::Node* node); // the centre of its box, in world space

    // Steps frames of zero game time until every request sent has been answered and its
    // answer delivered, and the host's queued callbacks have run. False after
    // `limitSeconds` of waiting (a bound, never a timing the test relies on).
    bool settle(double limitSeconds = 20);
    // Steps frames of zero game time until `done` holds; false after `limitSeconds`.
    bool stepUntil(const std::function<bool()>& done, double limitSeconds = 20);

    // The scripted host with an open session for this profile and these friends.
    static flipnook::test::ScriptedProfile profile();
    void logInHost(const flipnook::test::ScriptedProfile& who, const std::vector<std::string>& friends = {});

    // Lower-case hex SHA-1, by OpenSSL.
    static std::string sha1Hex(const std::string& text);
    // Writes a file into the writable directory and dates it `ageSeconds` back.
    std::string writeFile(const std::string& name, const std::string& bytes, double ageSeconds = 0) const;

    std::vector<std::string> effectsPlayed() const;
    // The texts of the in-game notifications on the scene, and whether one shows the
    // localized text of `key`.
    std::vector<std::string> notificationTexts() const;
    bool notified(const char* key) const;

    gamekit::Sandbox sandbox;
    std::unique_ptr<testkit::Stage> stage;
    std::unique_ptr<LoopbackServer> server;
    engine::RecordingAudioBackend* audio = nullptr;
    std::string writableDir;
    std::string previousWritableEnv;
    bool hadWritableEnv = false;
};

} // namespace onlinetest
