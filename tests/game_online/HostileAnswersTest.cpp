// What a hostile or broken ranking service and picture service can send: answers nested
// hundreds of thousands deep, answers too large, long score lists with levels that do
// not exist, huge pictures in a few bytes. The game keeps running and its best scores.
#include "OnlineFixture.h"

#include "engine/platform/SettingsStore.h"
#include "engine/render/Texture.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/SpriteFrame.h"
#include "game/core/Game.h"
#include "game/online/JsonAnswer.h"
#include "game/online/SpriteFromURL.h"
#include "game/online/WebServicesUtilities.h"
#include "game/social/GameStaticMethods.h"

#include <fstream>
#include <random>

using namespace engine;
using onlinetest::LoopbackServer;

namespace {

class HostileAnswersTest : public onlinetest::OnlineFixture {
protected:
    SettingsStore& store() { return SettingsStore::instance(); }
    Node* loadingScreen() const { return scene()->getChildByTag(52); }
    std::size_t notificationCount() const {
        std::size_t n = 0;
        for (Node* child : scene()->getChildren())
            if (dynamic_cast<NineSliceSprite*>(child)) ++n;
        return n;
    }
    // The login's two requests answered as given, from the loading screen on.
    void logInWith(const LoopbackServer::Reply& user, const LoopbackServer::Reply& scores) {
        server->setReply("/api/user", user);
        server->setReply("/api/scores", scores);
        logInHost(profile());
        Game::showLoadingScreen("loading", true);
        GameStaticMethods::afterFacebookLogin();
        ASSERT_TRUE(settle());
    }
};

std::string nested(std::size_t depth, const std::string& inner = "") {
    return std::string(depth, '[') + inner + std::string(depth, ']');
}

TEST_F(HostileAnswersTest, DeeplyNestedAnswersAreNoDataAndTheLoginGoesOn) {
    // Used to overflow the stack of the JSON reader at every start (silent login).
    Game::setBestScore(183, 50);
    logInWith({200, "{\"scores\":" + nested(300000) + "}"},
              {200, "{\"scoresSaved\":" + nested(300000) + "}"});
    EXPECT_TRUE(store().getBool("isSavedUser", false));
    EXPECT_EQ(loadingScreen(), nullptr);
    EXPECT_EQ(notificationCount(), 1u); // the welcome
    EXPECT_EQ(Game::getBestScore(183), 50);
    // The read answers give nothing either.
    const std::string deep = nested(300000, "{\"rank\":1,\"score\":2}");
    EXPECT_TRUE(WebServicesUtilities::parseLeaderboard(std::vector<char>(deep.begin(), deep.end())).empty());
    EXPECT_FALSE(WebServicesUtilities::parseRank(std::vector<char>(deep.begin(), deep.end())));
    rapidjson::Document doc;
    EXPECT_FALSE(parseJsonAnswer(std::string(kMaxJsonAnswerBytes + 1, ' '), doc));
}

TEST_F(HostileAnswersTest, AnAnswerOverItsLimitIsAFailedRequest) {
    // 2 MiB of score entries: refused while it arrives, so the service has not taken
    // the user and the player is logged out again, as for any failed "user" request.
    std::string big = "{\"scores\":[";
    while (big.size() < 2 * 1024 * 1024)
        big += "{\"level\":183,\"score\":1},";
    big += "{\"level\":183,\"score\":1}]}";
    testkit::LogCapture log;
    logInWith({200, big}, {200, "{}"});
    EXPECT_FALSE(store().getBool("isSavedUser", false));
    EXPECT_EQ(loadingScreen(), nullptr);
    EXPECT_TRUE(server->requestsTo("/api/scores").empty());
    EXPECT_TRUE(log.contains("W/WebServicesUtilities: login:")) << "a failed login logs a line";
}

TEST_F(HostileAnswersTest, ALongUserAnswerMergesOnlyTheNineLevels) {
    // 20,000 entries: used to be 20,000 commits on the main thread and as many keys.
    std::mt19937 rng(7);
    const int levels[] = {122, 123, 124, 182, 183, 184, 302, 303, 304};
    std::string body = "{\"scores\":[";
    int best183 = 0;
    for (int i = 0; i < 20000; ++i) {
        const bool real = i % 4 == 0;
        const int level = real ? levels[rng() % 9] : int(rng() % 100000);
        const int score = int(rng() % 5000);
        if (level == 183) best183 = std::max(best183, score);
        body += (i ? "," : "") + std::string("{\"level\":") + std::to_string(level) +
                ",\"score\":" + std::to_string(score) + "}";
    }
    body += "]}";
    ASSERT_LT(body.size(), kMaxJsonAnswerBytes);
    logInWith({200, body}, {200, "{\"scoresSaved\":[{\"level\":99},{\"level\":183}]}"});

    EXPECT_EQ(Game::getBestScore(183), best183);
    EXPECT_TRUE(Game::isScoreSaved(183));
    for (const char* key : {"BestScore99", "ScoreSaved_99", "BestScore5", "ScoreSaved_5"})
        EXPECT_FALSE(store().hasKey(key)) << key;
    // Every key in the file is one the game knows.
    SettingsStore::resetInstance();
    testkit::LogCapture log;
    EXPECT_EQ(store().getInt("BestScore183"), best183);
    EXPECT_FALSE(log.contains("SettingsStore"));
}

TEST_F(HostileAnswersTest, PicturesDeclaringTooManyPixelsAreRefusedBeforeDecoding) {
    // A few hundred bytes that declare 16000 x 16000 (PNG) or 65000 x 65000 (JPEG).
    std::string png = onlinetest::pngBytes(4, 4);
    ASSERT_GT(png.size(), 24u);
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            png[at + i] = char(v >> (24 - 8 * i));
    };
    put32(16, 16000);
    put32(20, 16000);
    const unsigned char jpegHeader[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 0x00, 0x00, 0xFF, 0xC0,
                                        0x00, 0x11, 0x08, 0xFD, 0xE8, 0xFD, 0xE8, 0x03, 0x01, 0x22,
                                        0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01, 0xFF, 0xD9};
    const std::string jpeg(reinterpret_cast<const char*>(jpegHeader), sizeof jpegHeader);
    for (const std::string& bytes : {png, jpeg}) {
        std::string error;
        EXPECT_EQ(
            TextureCache::decode(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), "picture", &error),
            nullptr);
        EXPECT_NE(error.find("refused"), std::string::npos) << error;
    }
    // Through a remote picture: the placeholder stays and nothing is cached.
    server->setReply("/pictures/huge", {200, png, "image/png"});
    SpriteFromURL* sprite = SpriteFromURL::spriteFromURL(server->url("pictures/huge").c_str(), "huge",
                                                         "user-icon.png", Size(75, 75), true);
    ASSERT_NE(sprite, nullptr);
    scene()->addChild(sprite);
    ASSERT_TRUE(settle());
    EXPECT_EQ(sprite->getContentSize(), Size(onlinetest::kUserIconSize, onlinetest::kUserIconSize));
    EXPECT_FALSE(onlinetest::fileExists(writableDir + "huge.png"));
}

TEST_F(HostileAnswersTest, TheWelcomeComesAlsoBeforeAnyScreenLoadedTheCommonSheet) {
    // The silent login is answered while the splash screen shows: no screen has called
    // Game yet, so its common sheet (which holds the notification's box) is not loaded.
    gamekit::endGame();
    SpriteFrameCache::instance().removeAll();
    gamekit::addFrame("user-icon.png", int(onlinetest::kUserIconSize), int(onlinetest::kUserIconSize));
    gamekit::writePng(sandbox.assetDir() + "sheet.png", 64, 64);
    std::ofstream(sandbox.assetDir() + "Flipnook.plist")
        << "<plist><dict><key>frames</key><dict><key>notification-box.png</key><dict><key>rect</key>"
           "<string>{{0,0},{60,60}}</string></dict></dict><key>meta</key><dict><key>image</key>"
           "<string>sheet.png</string></dict></dict></plist>";
    server->setReply("/api/user", {204, ""});
    server->setReply("/api/scores", {200, "{}"});
    logInHost(profile());
    GameStaticMethods::loginShadow();
    ASSERT_TRUE(settle());
    EXPECT_EQ(notificationCount(), 1u);
}

TEST_F(HostileAnswersTest, ACancelledLoginLogsALine) {
    testkit::LogCapture log;
    GameStaticMethods::cancel();
    EXPECT_TRUE(log.contains("W/GameStaticMethods: "));
}

} // namespace
