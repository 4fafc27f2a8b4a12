// The monkey: seeded random touches, drags and waits through the real game (real assets,
// the real host in a JVM with its desktop social-network back end, a ranking service on
// loopback that answers well for the first half of the walk and fails every request in
// the second), from the splash screen on, with the game's invariants checked after every
// step. FLIPNOOK_MONKEY_SEED and FLIPNOOK_MONKEY_STEPS change the run.
#include "engine/app/Application.h"
#include "engine/app/Director.h"
#include "engine/platform/Files.h"
#include "engine/platform/Http.h"
#include "engine/platform/SettingsStore.h"
#include "engine/scene/Scene.h"
#include "engine/ui/Button.h"
#include "engine/ui/Menu.h"
#include "engine/ui/MenuItem.h"
#include "game/core/BuildSettings.h"
#include "game/core/Game.h"
#include "game/core/GameApp.h"
#include "game/core/Random.h"
#include "game/menus/MainScreenLayer.h"
#include "game/play/BoardLayer.h"
#include "game/play/Card.h"
#include "game/play/TournamentBoardLayer.h"
#include "game/play/TournamentEndLayer.h"
#include "game/social/Facebook.h"
#include "tests/game_kit/GameKit.h"
#include "tests/game_online/LoopbackServer.h"
#include "tests/host/JvmEnvironment.h"
#include "tests/kit/Stage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#ifndef FLIPNOOK_TEST_RESOURCES
#error "FLIPNOOK_TEST_RESOURCES must name the generated resource folder"
#endif

using namespace engine;

namespace {

std::string& homeDir() {
    static std::string dir;
    return dir;
}

constexpr int kHolderTag = 17, kMainTag = 18, kBoardTag = 21, kLoadingTag = 52;

long envNumber(const char* name, long fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::strtol(v, nullptr, 10) : fallback;
}

// Nodes a finger can usefully aim at: enabled menu items of enabled menus, buttons and
// cards, each visible and running.
void collectTargets(Node* node, std::vector<Node*>& out) {
    if (!node->isVisible()) return;
    if (auto* item = dynamic_cast<MenuItem*>(node)) {
        auto* menu = dynamic_cast<Menu*>(node->getParent());
        if (item->isEnabled() && (!menu || menu->isEnabled())) out.push_back(node);
    } else if (dynamic_cast<Button*>(node) || dynamic_cast<Card*>(node)) {
        out.push_back(node);
    }
    for (Node* child : node->getChildren())
        collectTargets(child, out);
}

template <class Board> std::string dealtTwice(const Board* board) {
    std::map<int, int> count;
    for (int k = 0; k < board->getColumns() * board->getRows(); ++k)
        ++count[board->getDealtType(k)];
    for (auto [type, n] : count)
        if (n != 2) return "picture " + std::to_string(type) + " dealt " + std::to_string(n) + " times";
    return "";
}

// Links are checked, not opened: no browser starts in a test.
class MonkeyApp : public GameApp {
public:
    bool openURL(const std::string& url) override {
        opened.push_back(url);
        return isOpenableUrl(url);
    }
    std::vector<std::string> opened;
};

class Monkey : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sandbox.open("monkey"));
        // The host's desktop back end keeps its profile in the folder it was started with.
        Files::instance().setWritablePath(homeDir());
        SettingsStore::resetInstance();
        Files::instance().setResourceRoot(FLIPNOOK_TEST_RESOURCES);
        server = std::make_unique<onlinetest::LoopbackServer>();
        serviceAnswers(true);
        std::ofstream(homeDir() + "config.ini")
            << "ranking_url=" << server->url("api/") << "\npicture_url=" << server->url("pictures/") << "\n";
        BuildSettings::reload();
        ASSERT_TRUE(flipnook::test::JvmEnvironment::env());
        stage = std::make_unique<testkit::Stage>();
        ASSERT_TRUE(app.applicationDidFinishLaunching());
        Facebook::installHostCallbackPump();
    }
    // A service that takes the player and has rankings, or one that fails everything
    // (the no-connection states).
    void serviceAnswers(bool good) {
        const int status = good ? 200 : 500;
        server->setReply("/api/user", {good ? 204 : 500, ""});
        server->setReply("/api/scores", {status, R"({"scoresSaved":[{"level":122},{"level":183}]})"});
        server->setReply("/api/score", {status, "{}"});
        const std::string board =
            R"([{"idUser":100004217512345,"name":"Ana","lastName":"Lopez","score":420},)"
            R"({"idUser":7,"name":"Bo","lastName":"","score":300}])";
        server->setReply("/api/leaderboard", {status, board});
        server->setReply("/api/friends_leaderboard", {status, board});
        server->setReply("/api/ranking", {status, R"({"rank":3,"score":120})"});
        server->setReply("/api/friends_ranking", {status, R"({"rank":1,"score":120})"});
        server->setReply("/pictures/", {404, ""});
    }

    void TearDown() override {
        HttpClient::destroyInstance();
        gamekit::endGame();
        stage.reset();
        server.reset();
        sandbox.close();
    }

    Node* holder() { return Director::instance()->getRunningScene()->getChildByTag(kHolderTag); }

    // "" when every invariant holds.
    std::string check(double now) {
        Scene* scene = Director::instance()->getRunningScene();
        if (!scene) return "no running scene";
        Node* h = holder();
        if (!h) return "no game-layer holder";
        if (h->getChildrenCount() != 1)
            return std::to_string(h->getChildrenCount()) + " screens under the holder";
        Node* screen = h->getChildren().front();
        if (auto* t = dynamic_cast<TournamentBoardLayer*>(screen)) {
            if (t->getScore() < 0) return "tournament score " + std::to_string(t->getScore());
            if (std::string e = dealtTwice(t); !e.empty()) return e;
        }
        if (auto* b = dynamic_cast<BoardLayer*>(screen))
            if (std::string e = dealtTwice(b); !e.empty()) return e;
        // The loading screen may stay while a request or a host answer is on its way, and
        // for the moment a board takes to build; never beyond that.
        if (scene->getChildByTag(kLoadingTag)) {
            if (HttpClient::getInstance()->pendingCount() > 0 || loadingSince < 0) loadingSince = now;
            if (now - loadingSince > 10) return "loading screen up for 10 s with nothing pending";
        } else {
            loadingSince = -1;
        }
        return "";
    }

    void noteScreen() {
        Node* screen = holder()->getChildren().front();
        std::string name = screen->typeName();
        if (auto* b = dynamic_cast<BoardLayer*>(screen))
            name += " " + std::to_string(b->getColumns()) + "x" + std::to_string(b->getRows());
        if (auto* t = dynamic_cast<TournamentBoardLayer*>(screen)) {
            name += " " + std::to_string(t->getColumns()) + "x" + std::to_string(t->getRows());
            if (Node* end = screen->getChildByTag(23)) {
                visited.insert("TournamentEndLayer");
                if (end->getChildByTag(25)) visited.insert("invitable friends on TournamentEndLayer");
            }
        }
        visited.insert(name);
        for (Node* child : screen->getChildren())
            if (child->getTag() == 50 || child->getTag() == 19 || child->getTag() == 20 ||
                child->getTag() == 24)
                visited.insert(std::string(child->typeName()) + " on " + screen->typeName());
    }

    // Puts the game on one of its screens through the game's own calls, so that every
    // screen gets its share of the walk whatever the dice say.
    void startEpisode(int which, const std::function<void(int, float)>& frames) {
        Director::instance()->resume();
        Game::setGamePaused(false);
        while (Director::instance()->getRunningScene()->getChildByTag(kLoadingTag))
            Game::hideLoadingScreen();
        auto* main = MainScreenLayer::create(MainScreenLayer::kFromSplash);
        ASSERT_NE(main, nullptr);
        Game::setGameLayer(main, 0, kMainTag);
        frames(120, testkit::kFrame);
        switch (which) {
        case 0:
        case 1:
        case 2:
        case 3: // a family board of each difficulty
            main->startAnimals();
            Game::setDifficulty(unsigned(which + 1));
            main->startGame(0);
            break;
        case 4:
        case 5:
        case 6: // a tournament board of each difficulty
            Game::setTournamentDifficulty(unsigned(which - 2));
            Game::setTournamentTime(120);
            Game::setGameLayer(TournamentBoardLayer::create(), 0, kBoardTag);
            break;
        case 7:
            main->showRankingLayer();
            break;
        case 8:
            main->showMainOptionsMenu();
            break;
        case 9:
            main->showPlmMenu();
            break;
        case 10: { // logged in, a tournament to its end, and the invitations from there
            if (!Facebook::isSessionActive()) main->showFacebookScreen();
            for (int n = 0; n < 100 && !Facebook::isSessionActive(); ++n) {
                frames(2, testkit::kFrame);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            Game::setTournamentDifficulty(2);
            Game::setTournamentTime(120);
            Game::setGameLayer(TournamentBoardLayer::create(), 0, kBoardTag);
            frames(490, 0.25f);
            if (auto* end =
                    dynamic_cast<TournamentEndLayer*>(holder()->getChildren().front()->getChildByTag(23)))
                end->inviteFriends();
            break;
        }
        default:
            break; // the main screen itself
        }
        frames(30, testkit::kFrame);
    }

    gamekit::Sandbox sandbox;
    std::unique_ptr<onlinetest::LoopbackServer> server;
    std::unique_ptr<testkit::Stage> stage;
    MonkeyApp app;
    double loadingSince = -1;
    std::set<std::string> visited;
};

TEST_F(Monkey, TenThousandRandomStepsThroughEveryScreen) {
    const long seed = envNumber("FLIPNOOK_MONKEY_SEED", 20261223);
    const long steps = envNumber("FLIPNOOK_MONKEY_STEPS", 10000);
    std::mt19937 rng(static_cast<unsigned>(seed));
    Random::setFixedSeed(seed);
    auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    const Size win = stage->winSize();
    double now = 0;
    auto frames = [&](int n, float dt) {
        stage->stepFrames(n, dt);
        now += double(n) * dt;
    };
    frames(200, 1.0f / 60); // the splash screen's 3 s
    long done = 0;
    constexpr int kEpisodes = 12;
    const long episodeLength = std::max(1L, steps / (2 * kEpisodes));
    std::function<void(int, float)> frameFn = frames;
    for (; done < steps; ++done) {
        if (done == steps / 2) serviceAnswers(false);
        if (done % episodeLength == 0) {
            startEpisode(int(done / episodeLength) % kEpisodes, frameFn);
            if (HasFatalFailure()) return;
        }
        const double roll = uniform(0, 1);
        std::vector<Node*> targets;
        collectTargets(Director::instance()->getRunningScene(), targets);
        if (roll < 0.5 && !targets.empty()) {
            stage->tapNode(targets[rng() % targets.size()]);
            now += testkit::kFrame;
        } else if (roll < 0.65) {
            stage->tap(float(uniform(0, win.width)), float(uniform(0, win.height)));
            now += testkit::kFrame;
        } else if (roll < 0.75) {
            float x = float(uniform(0, win.width)), y = float(uniform(0, win.height));
            stage->touchBegan(x, y);
            for (int m = int(rng() % 6); m >= 0; --m) {
                x += float(uniform(-120, 120));
                y += float(uniform(-120, 120));
                stage->touchMoved(x, y);
                frames(1, testkit::kFrame);
            }
            stage->touchEnded(x, y);
            frames(1, testkit::kFrame);
        } else if (roll < 0.99) {
            frames(1 + int(rng() % 30), testkit::kFrame);
        } else {
            // Long enough for a tournament to run out, in coarser frames.
            frames(int(uniform(20, 560)), 0.25f);
        }
        // Answers come in wall-clock time; give them a moment now and then.
        if (done % 50 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::string broken = check(now);
        for (const std::string& url : app.opened)
            if (broken.empty() && !isOpenableUrl(url)) broken = "asked to open " + url;
        ASSERT_EQ(broken, "") << "after step " << done + 1 << " (seed " << seed << ")";
        noteScreen();
    }
    std::string list;
    for (const std::string& s : visited)
        list += "\n  " + s;
    std::printf("monkey: %ld steps (seed %ld), %.0f s of game time; screens:%s\n", done, seed, now,
                list.c_str());
    RecordProperty("steps", int(done));
    // The seed is fixed, so the walk is the same each run; these it must have reached.
    for (const char* must :
         {"MainScreenLayer", "OptionsLayer on MainScreenLayer", "MainOptionsLayer on MainScreenLayer",
          "Pelmarsh on MainScreenLayer", "GameRankingLayer on MainScreenLayer", "BoardLayer 2x2",
          "BoardLayer 4x4", "BoardLayer 4x5", "BoardLayer 6x6", "Layer on BoardLayer",
          "TournamentBoardLayer 4x4", "TournamentBoardLayer 4x5", "TournamentBoardLayer 6x6",
          "Layer on TournamentBoardLayer", "TournamentEndLayer", "invitable friends on TournamentEndLayer"})
        EXPECT_TRUE(visited.count(must)) << must << " never reached:" << list;
}

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    homeDir() = gamekit::makeTempDir("monkey-home");
    setenv("FLIPNOOK_WRITABLE_DIR", homeDir().c_str(), 1);
    flipnook::test::JvmEnvironment::addOption("-Dflipnook.facebook=local");
    ::testing::AddGlobalTestEnvironment(new flipnook::test::JvmEnvironment);
    const int result = RUN_ALL_TESTS();
    std::error_code ec;
    std::filesystem::remove_all(homeDir(), ec);
    return result;
}
