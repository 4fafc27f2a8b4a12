/*
 * Builds a small, repeatable world for tests of the core game and takes it down again afterwards.
 * SetUp opens a sandbox with its own resources, writes a tiny font and the card sheets into it,
 * then creates a stage, registers the frames and adds the game layer holder. Tests then tap points
 * or nodes, look up screens under the holder by tag, and read back which sounds were asked for.
 * Most of these helpers hand over to gamekit. The audio pointer comes from the sandbox and is
 * usable only between SetUp and TearDown.
 */
#include "CoreFixture.h"

#include "engine/scene/Node.h"
#include "game/core/Random.h"

#include <cstdio>
#include <cstdlib>

using namespace engine;

namespace coretest {

namespace {

// Registers frames by name and size. A button and its pressed picture get the same size, so a
// press does not change the area that touches are aimed at.
void registerFrames() {
    gamekit::addFrame("mainBackGround.png", {640, 1136});
    gamekit::addFrame("gameTitle.png", {400, 200});
    gamekit::addFrame("button.png", kButtonSize);
    gamekit::addFrame("button-pressed.png", kButtonSize);
    gamekit::addFrame("facebookIcon.png", kSpacerSize);
    gamekit::addFrame("facebook-button.png", kLoginSize);
    gamekit::addFrame("facebook-button-pressed.png", kLoginSize);
    for (const char* icon : {"PlmIcon.png", "PlmIconPressed.png", "configIcon.png", "configIconPressed.png"})
        gamekit::addFrame(icon, kCornerIconSize);
    for (const char* family : {"animals", "letters", "jobs", "transports", "flying", "flags"}) {
        gamekit::addFrame(std::string(family) + ".png", kFamilySize);
        gamekit::addFrame(std::string(family) + "-pressed.png", kFamilySize);
    }
    gamekit::addFrame("back.png", kBackSize);
    gamekit::addFrame("backPressed.png", kBackSize);
    gamekit::addFrame("rank-icon.png", kRankIconSize);
    gamekit::addFrame("rank-icon-pressed.png", kRankIconSize);
    gamekit::addFrame("close-button.png", {60, 60});
    gamekit::addFrame("notification-box.png", {60, 60});
    gamekit::addFrame("loading.png", {50, 50});
    // What the boards and their pause menu draw.
    gamekit::addBoardFrames();
    gamekit::addPauseMenuFrames();
}

// One sheet per family, each with a frame named after it, so a test can tell which was loaded.
void writeFamilySheets(const std::string& dir) {
    for (const char* name : {"Animals", "FlyingObjects", "Letters", "Transports", "Flags", "Jobs"}) {
        gamekit::writePng(dir + name + ".png", 8, 8);
        std::FILE* f = std::fopen((dir + name + ".plist").c_str(), "w");
        if (!f) continue;
        // The name fills both gaps: for "Jobs" the sheet holds one frame, Jobs-mark.png, covering
        // the whole 8 by 8 picture Jobs.png. Finding that frame later shows that the Jobs sheet
        // was loaded.
        std::fprintf(f,
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                     "<key>frames</key><dict>\n<key>%s-mark.png</key><dict>"
                     "<key>rect</key><string>{{0,0},{8,8}}</string></dict>\n</dict>\n"
                     "<key>meta</key><dict><key>image</key><string>%s.png</string>"
                     "<key>size</key><string>{8,8}</string></dict>\n</dict>\n</plist>\n",
                     name, name);
        std::fclose(f);
    }
}

} // namespace

void CoreFixture::SetUp() {
    log = std::make_unique<testkit::LogCapture>();
    // A failed ASSERT leaves SetUp here, and GoogleTest then skips the test body but still runs
    // TearDown. The stage is still null in that case.
    ASSERT_TRUE(sandbox.open("core"));
    sandbox.useOwnResources();
    writableDir = sandbox.dir();
    audio = sandbox.audio();
    gamekit::writeTinyFont(sandbox.assetDir());
    // The files go into the folder the sandbox provides, so this has to follow open().
    writeFamilySheets(sandbox.assetDir());
    stage = std::make_unique<testkit::Stage>();
    registerFrames();
    gamekit::addGameLayerHolder(stage->scene());
    // With a fixed seed, the game's random draws come out the same on each run, so tests can count
    // on them.
    Random::setFixedSeed(20261223);
}

// Takes things down roughly in reverse: the game ends while its stage still exists, and the
// sandbox closes after the stage is gone. The audio pointer is then cleared, as it came from the
// sandbox. The log capture, made first, goes last and so covers both setup and teardown.
void CoreFixture::TearDown() {
    gamekit::endGame();
    stage.reset();
    sandbox.close();
    audio = nullptr;
    log.reset();
}

void CoreFixture::storeSettings(bool music, bool sound, int difficulty, int tournamentDifficulty,
                                float tournamentTime, float selectedRanking) {
    gamekit::storeSettings(music, sound, difficulty, tournamentDifficulty, tournamentTime, selectedRanking);
}

// Began and ended at the same point, with no move between them, make a plain tap.
void CoreFixture::touch(Point p) {
    stage->touchBegan(p.x, p.y);
    stage->touchEnded(p.x, p.y);
}

void CoreFixture::touchNode(Node* node) {
    ASSERT_NE(node, nullptr);
    const Size size = node->getContentSize();
    // The centre is worked out in the node's own space and then converted to the world: a node of
    // 60 by 60 is touched at its local point (30, 30), wherever its parents place it.
    touch(node->convertToWorldSpace(Point(size.width / 2, size.height / 2)));
}

Node* CoreFixture::holder() const {
    return gamekit::holder();
}

// Null both when there is no holder and when no child has the tag, so a test can use it to check
// that a screen is absent.
Node* CoreFixture::screen(int tag) const {
    Node* h = holder();
    return h ? h->getChildByTag(tag) : nullptr;
}

Node* CoreFixture::loadingScreen() const {
    return gamekit::loadingScreen();
}

std::vector<std::string> CoreFixture::effectsPlayed() const {
    return gamekit::effectsPlayed(*audio);
}

int CoreFixture::countEffect(const std::string& file) const {
    return gamekit::countEffect(*audio, file);
}

std::vector<std::string> CoreFixture::musicCalls() const {
    return gamekit::musicCalls(*audio);
}

// Forgets the calls recorded so far, effects and music alike, so that later counts cover only what
// happens from here on.
void CoreFixture::clearAudio() {
    audio->calls.clear();
}

} // namespace coretest
