// Every JSON answer of the ranking service through the game's own handler, with the game
// built as it runs: real assets, the main screen with its rankings screen open, and a
// tournament board with its end screen (behind the main screen). The first byte picks
// the answer ('0' to '9'), the rest is its body. Whatever the body, no best score goes
// down and nothing piles up in the scene.
#include "engine/app/Director.h"
#include "engine/platform/Http.h"
#include "engine/scene/Scene.h"
#include "fuzz/FuzzKit.h"
#include "game/core/BuildSettings.h"
#include "game/core/Game.h"
#include "game/menus/MainScreenLayer.h"
#include "game/online/WebServicesUtilities.h"
#include "game/play/TournamentBoardLayer.h"
#include "game/play/TournamentEndLayer.h"
#include "game/rankings/GameRankingLayer.h"
#include "tests/game_kit/GameKit.h"
#include "tests/kit/Stage.h"

#include <array>
#include <vector>

using namespace engine;

namespace {

constexpr std::array<int, 9> kLevels = {122, 123, 124, 182, 183, 184, 302, 303, 304};

TournamentBoardLayer* board = nullptr; // kept behind the main screen, in the running scene

TournamentEndLayer* endScreen() {
    return board ? dynamic_cast<TournamentEndLayer*>(board->getChildByTag(23)) : nullptr;
}

GameRankingLayer* rankings() {
    Node* main = gamekit::holder() ? gamekit::holder()->getChildByTag(18) : nullptr;
    return main ? dynamic_cast<GameRankingLayer*>(main->getChildByTag(24)) : nullptr;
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
    board = TournamentBoardLayer::create();
    if (!board) fuzzkit::fail("the tournament board does not build");
    stage.scene()->addChild(board, -1);
    TournamentEndLayer* end = TournamentEndLayer::create(10);
    if (!end) fuzzkit::fail("the end screen does not build");
    board->addChild(end, 10, 23);
    MainScreenLayer* main = MainScreenLayer::create(MainScreenLayer::kFromTournament);
    if (!main) fuzzkit::fail("the main screen does not build");
    Game::setGameLayer(main, 0, 18);
    stage.advance(1.0);
    main->showRankingLayer();
    stage.advance(1.0);
    if (!rankings()) fuzzkit::fail("the rankings screen does not open");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static bool ready = (buildScreens(), true);
    (void)ready;
    if (size == 0) return 0;
    testkit::Stage& stage = fuzzkit::stageWithGameAssets();
    const int which = data[0] >= '0' && data[0] <= '9' ? data[0] - '0' : data[0] % 10;
    const std::vector<char> body(data + 1, data + size);

    std::array<int, 9> before{};
    for (std::size_t i = 0; i < kLevels.size(); ++i)
        before[i] = Game::getBestScore(kLevels[i]);

    RefPtr<HttpRequest> request = retainRef(HttpRequest::create());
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
    case 4: // "leaderboard" and "friends_leaderboard" go to the same handler
    case 5:
        if (GameRankingLayer* r = rankings()) r->onRankingDownloaded(client, response);
        break;
    case 6: // "ranking"
        if (GameRankingLayer* r = rankings()) r->onUserGeneralRankDownloaded(client, response);
        break;
    case 7: // "friends_ranking"
        if (GameRankingLayer* r = rankings()) r->onUserFriendsRankDownloaded(client, response);
        break;
    case 8: // the end screen's top three
        if (TournamentEndLayer* end = endScreen()) end->onRankingDownloaded(client, response);
        break;
    case 9: // the end screen's own rank
        if (TournamentEndLayer* end = endScreen()) end->onMyRankingDownloaded(client, response);
        break;
    }
    response->release();

    for (std::size_t i = 0; i < kLevels.size(); ++i)
        if (Game::getBestScore(kLevels[i]) < before[i])
            fuzzkit::fail("a best score went down", std::to_string(kLevels[i]));
    // A welcome removes itself after 5.25 s; the failed requests' answers arrive.
    stage.advance(which <= 1 ? 6.0 : 0.25, 0.25f);
    // Requests still on their way are dropped now and then, so none piles up.
    static unsigned runs = 0;
    if (++runs % 64 == 0) HttpClient::destroyInstance();
    while (stage.scene()->getChildByTag(52))
        Game::hideLoadingScreen();
    if (stage.scene()->getChildrenCount() > 5) fuzzkit::fail("nodes pile up in the scene");
    if (!endScreen()) fuzzkit::fail("the end screen is gone");
    if (!rankings()) fuzzkit::fail("the rankings screen is gone");
    if (rankings()->entryCount() > std::size_t(GameRankingLayer::kListCount))
        fuzzkit::fail("more rows than asked for", std::to_string(rankings()->entryCount()));
    return 0;
}
