// Every JSON answer of the ranking service through the game's own handler, with the game
// built as it runs: real assets, the game-layer holder, a tournament board with its end
// screen. The first byte picks the answer, the rest is its body. Whatever the body, no
// best score goes down and nothing piles up in the scene.
#include "engine/app/Director.h"
#include "engine/platform/Http.h"
#include "engine/scene/Scene.h"
#include "fuzz/FuzzKit.h"
#include "game/core/BuildSettings.h"
#include "game/core/Game.h"
#include "game/online/WebServicesUtilities.h"
#include "game/play/TournamentBoardLayer.h"
#include "game/play/TournamentEndLayer.h"
#include "tests/game_kit/GameKit.h"
#include "tests/kit/Stage.h"

#include <array>
#include <vector>

using namespace engine;

namespace {

constexpr std::array<int, 9> kLevels = {122, 123, 124, 182, 183, 184, 302, 303, 304};

TournamentEndLayer* endScreen() {
    Node* board = gamekit::holder() ? gamekit::holder()->getChildByTag(21) : nullptr;
    return board ? dynamic_cast<TournamentEndLayer*>(board->getChildByTag(23)) : nullptr;
}

void buildScreens() {
    testkit::Stage& stage = fuzzkit::stageWithGameAssets();
    // Every request goes to a closed port on loopback and fails at once.
    BuildSettings::loadFromText(
        "ranking_url=http://127.0.0.1:1/api/\npicture_url=http://127.0.0.1:1/pictures/\n");
    gamekit::addGameLayerHolder(stage.scene());
    Game::instance();
    Game::setTournamentTime(180);
    Game::setTournamentDifficulty(3);
    Game::setGameLayer(TournamentBoardLayer::create(), 0, 21);
    TournamentEndLayer* end = TournamentEndLayer::create(10);
    if (!end) fuzzkit::fail("the end screen does not build");
    gamekit::holder()->getChildByTag(21)->addChild(end, 10, 23);
    stage.advance(1.0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static bool ready = (buildScreens(), true);
    (void)ready;
    if (size == 0) return 0;
    testkit::Stage& stage = fuzzkit::stageWithGameAssets();
    const int which = data[0] % 8;
    const std::vector<char> body(data + 1, data + size);

    std::array<int, 9> before{};
    for (std::size_t i = 0; i < kLevels.size(); ++i)
        before[i] = Game::getBestScore(kLevels[i]);

    RefPtr<HttpRequest> request(HttpRequest::create());
    auto* response = new HttpResponse(request.get());
    response->code_ = which == 1 ? 204 : 200;
    response->body_ = body;
    HttpClient* client = HttpClient::getInstance();
    switch (which) {
    case 0:
    case 1:
        WebServicesUtilities::onUserSaved(client, response);
        break; // "user"
    case 2:
        WebServicesUtilities::onProgressSaved(client, response);
        break; // "scores"
    case 3:    // "score", through the end screen's own request
        if (TournamentEndLayer* end = endScreen()) {
            HttpRequest::Callback callback = end->getScoreRequest()->getResponseCallback();
            if (callback) callback(client, response);
        }
        break;
    case 4: // "leaderboard" and "friends_leaderboard" share their reader
    case 5:
        WebServicesUtilities::parseLeaderboard(body);
        break;
    case 6: // "ranking" and "friends_ranking"
    case 7:
        WebServicesUtilities::parseRank(body);
        break;
    }
    response->release();

    for (std::size_t i = 0; i < kLevels.size(); ++i)
        if (Game::getBestScore(kLevels[i]) < before[i])
            fuzzkit::fail("a best score went down", std::to_string(kLevels[i]));
    // Notifications remove themselves after 5.25 s; the failed requests' answers arrive.
    stage.advance(6.0, 0.5f);
    HttpClient::destroyInstance();
    while (stage.scene()->getChildByTag(52))
        Game::hideLoadingScreen();
    if (stage.scene()->getChildrenCount() > 4) fuzzkit::fail("nodes pile up in the scene");
    if (!endScreen()) fuzzkit::fail("the end screen is gone");
    return 0;
}
