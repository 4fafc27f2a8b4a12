/*
 * Builds a self-contained stage for each play test and puts short helpers in front of the shared
 * game kit. SetUp opens the sandbox first, because the store, the font and the audio recorder live
 * in it, and makes Game last; TearDown starts with the game and ends with the log. The recorder is
 * borrowed from the sandbox, so the audio helpers work only between the two.
 */
#include "PlayFixture.h"

#include "engine/scene/Label.h"
#include "game/core/Game.h"
#include "game/core/Random.h"

#include <cstdlib>
#include <memory>

using namespace engine;

namespace playtest {

namespace {

void registerFrames() {
    gamekit::addBoardFrames();
    gamekit::addPauseMenuFrames();
    gamekit::addFrame("star.png", 32, 32);
    // Gives kid01.png to kid05.png.
    for (int n = 1; n <= 5; ++n)
        gamekit::addFrame("kid0" + std::to_string(n) + ".png", 80, 120);
    gamekit::addFrame("close-button.png", 60, 60);
    gamekit::addFrame("Pelmarsh.png", 200, 100);
    for (const char* icon : {"facebookIcon", "twitterIcon", "googlePlusIcon", "MoreApps"}) {
        gamekit::addFrame(std::string(icon) + ".png", 80, 80);
        gamekit::addFrame(std::string(icon) + "Pressed.png", 80, 80);
    }
}

} // namespace

void PlayFixture::SetUp() {
    log = std::make_unique<testkit::LogCapture>();
    // On failure GoogleTest skips the test body but still runs TearDown.
    ASSERT_TRUE(sandbox.open("play"));
    // No game assets in unit tests: a resource root holding only a small font.
    sandbox.useOwnResources();
    writableDir = sandbox.dir();
    audio = sandbox.audio();
    gamekit::writeTinyFont(sandbox.assetDir());
    stage = std::make_unique<testkit::Stage>();
    registerFrames();
    gamekit::addGameLayerHolder(stage->scene());
    // A fixed seed makes the deals repeat from run to run.
    Random::setFixedSeed(20261223);
    Game::instance();
}

void PlayFixture::TearDown() {
    // Game writes its settings as it goes, so it has to end while the sandbox is still open.
    gamekit::endGame();
    stage.reset();
    sandbox.close();
    audio = nullptr;
    log.reset();
}

void PlayFixture::storeSettings(bool music, bool sound, int difficulty, int tournamentDifficulty,
                                float tournamentTime) {
    // Game reads the store when it is made and writes it when it goes: start it again.
    Game::DestroyGame();
    // Written only after the old Game is gone, which would otherwise save its own settings over
    // these.
    gamekit::storeSettings(music, sound, difficulty, tournamentDifficulty, tournamentTime);
    Game::instance();
}

void PlayFixture::advance(float seconds) {
    stage->advance(seconds);
}

void PlayFixture::tap(Point p) {
    stage->touchBegan(p.x, p.y);
    stage->touchEnded(p.x, p.y);
}

void PlayFixture::tapNode(Node* node) {
    // Ends only this helper; the calling test runs on.
    ASSERT_NE(node, nullptr);
    Size size = node->getContentSize();
    // Converting from the node's own space takes in scale, anchor and parents. An 80 x 80 node is
    // touched at its local (40, 40).
    tap(node->convertToWorldSpace(Point(size.width / 2, size.height / 2)));
}

Node* PlayFixture::holder() const {
    return gamekit::holder();
}

Node* PlayFixture::currentScreen(int tag) const {
    Node* h = holder();
    return h ? h->getChildByTag(tag) : nullptr;
}

std::string PlayFixture::labelText(Node* parent, int tag) {
    // A missing parent, a missing child and a child that is no label give the same empty text.
    auto* label = parent ? dynamic_cast<Label*>(parent->getChildByTag(tag)) : nullptr;
    return label ? label->getString() : std::string();
}

std::vector<std::string> PlayFixture::effectsPlayed() const {
    return gamekit::effectsPlayed(*audio);
}

int PlayFixture::countEffect(const std::string& file) const {
    return gamekit::countEffect(*audio, file);
}

std::vector<std::string> PlayFixture::musicCalls() const {
    return gamekit::musicCalls(*audio);
}

void PlayFixture::clearAudio() {
    audio->calls.clear();
}

void forEachNode(Node* root, const std::function<void(Node*)>& fn) {
    if (!root) return;
    // Runs before the children are read, so children added by the callback are visited too.
    fn(root);
    for (Node* child : root->getChildren())
        forEachNode(child, fn);
}

} // namespace playtest
