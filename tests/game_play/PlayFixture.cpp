#include "PlayFixture.h"

#include "engine/app/Director.h"
#include "engine/input/Touch.h"
#include "engine/platform/Files.h"
#include "engine/platform/SettingsStore.h"
#include "engine/render/Texture.h"
#include "engine/scene/Label.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SpriteFrame.h"
#include "game/core/Game.h"
#include "tests/kit/Stage.h"

#include <SDL_image.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

using namespace engine;

namespace playtest {

namespace {

void addFrame(const std::string& name, int w, int h) {
    std::vector<std::uint8_t> pixels(std::size_t(w) * std::size_t(h) * 4, 255);
    Texture* texture = Texture::createWithPixels(w, h, std::move(pixels));
    SpriteFrameCache::instance().addSpriteFrame(SpriteFrame::createWithTexture(texture), name);
}

void registerFrames() {
    addFrame("blank.png", int(kCardSize), int(kCardSize));
    addFrame("backCard.png", 240, 240);
    for (int n = 1; n <= 18; ++n)
        addFrame("card" + std::to_string(n) + ".png", 240, 240);
    addFrame("backGroundBoard.png", 64, 64);
    addFrame("pause.png", int(kPauseButtonSize), int(kPauseButtonSize));
    addFrame("pausePressed.png", int(kPauseButtonSize), int(kPauseButtonSize));
    addFrame("pause-frame.png", 60, 60);
    addFrame("selection.png", 40, 40);
    addFrame("resumeGame.png", 100, 100);
    addFrame("resumeGamePressed.png", 100, 100);
    addFrame("restartGame.png", 100, 100);
    addFrame("restartGamePressed.png", 100, 100);
    addFrame("backMenu.png", 100, 100);
    addFrame("backMenuPressed.png", 100, 100);
    addFrame("star.png", 32, 32);
    for (int n = 1; n <= 5; ++n)
        addFrame("kid0" + std::to_string(n) + ".png", 80, 120);
    addFrame("close-button.png", 60, 60);
    addFrame("Pelmarsh.png", 200, 100);
    for (const char* icon : {"facebookIcon", "twitterIcon", "googlePlusIcon", "MoreApps"}) {
        addFrame(std::string(icon) + ".png", 80, 80);
        addFrame(std::string(icon) + "Pressed.png", 80, 80);
    }
}

// A bitmap font under the game's font name: every printable ASCII glyph is a 10 x 20
// box advancing 12, so label sizes are known.
void writeFont(const std::string& iphonehd) {
    std::filesystem::create_directories(iphonehd + "/fonts");
    SDL_Surface* page = SDL_CreateRGBSurfaceWithFormat(0, 16, 32, 32, SDL_PIXELFORMAT_RGBA32);
    SDL_FillRect(page, nullptr, SDL_MapRGBA(page->format, 255, 255, 255, 255));
    IMG_SavePNG(page, (iphonehd + "/fonts/disko.png").c_str());
    SDL_FreeSurface(page);
    std::FILE* f = std::fopen((iphonehd + "/fonts/disko.fnt").c_str(), "w");
    if (!f) return;
    std::fprintf(f, "info face=\"Test\" size=20\ncommon lineHeight=24 base=20 scaleW=16 scaleH=32 pages=1\n"
                    "page id=0 file=\"disko.png\"\nchars count=95\n");
    for (int id = 32; id < 127; ++id)
        std::fprintf(f,
                     "char id=%d x=0 y=0 width=%d height=%d xoffset=0 yoffset=2 xadvance=12 page=0 chnl=15\n",
                     id, id == 32 ? 0 : 10, id == 32 ? 0 : 20);
    std::fclose(f);
}

std::string makeTempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "flipnook-play-XXXXXX").string();
    char* made = mkdtemp(pattern.data());
    return made ? std::string(made) + "/" : std::string();
}

} // namespace

void PlayFixture::SetUp() {
    log = std::make_unique<testkit::LogCapture>();
    writableDir = makeTempDir();
    ASSERT_FALSE(writableDir.empty());
    Files::instance().setWritablePath(writableDir);
    // No game assets in unit tests: a resource root holding only a small font.
    Files::instance().setResourceRoot(writableDir + "resources");
    Files::instance().setSearchPaths({"iphonehd"});
    writeFont(writableDir + "resources/iphonehd");
    SettingsStore::resetInstance();
    stage = std::make_unique<testkit::Stage>();
    auto backend = std::make_unique<RecordingAudioBackend>();
    audio = backend.get();
    Audio::instance().setBackend(std::move(backend));

    registerFrames();
    stage->scene()->addChild(Layer::create(), 0, 17);
    srand48(20261223);
    Game::instance();
}

void PlayFixture::TearDown() {
    if (Game::inst) Game::DestroyGame();
    stage.reset();
    SpriteFrameCache::instance().removeAll();
    SettingsStore::resetInstance();
    Audio::instance().setBackend(std::make_unique<RecordingAudioBackend>());
    audio = nullptr;
    log.reset();
    std::error_code ec;
    if (!writableDir.empty()) std::filesystem::remove_all(writableDir, ec);
}

void PlayFixture::storeSettings(bool music, bool sound, int difficulty, int tournamentDifficulty,
                                float tournamentTime) {
    // Game reads the store when it is made and writes it when it goes: start it again.
    Game::DestroyGame();
    SettingsStore& store = SettingsStore::instance();
    store.setBool("music", music);
    store.setBool("sound", sound);
    store.setInt("difficulty", difficulty);
    store.setInt("tournamentDifficulty", tournamentDifficulty);
    store.setFloat("tournamentTime", tournamentTime);
    store.flush();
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
    ASSERT_NE(node, nullptr);
    Size size = node->getContentSize();
    tap(node->convertToWorldSpace(Point(size.width / 2, size.height / 2)));
}

Node* PlayFixture::holder() const {
    Scene* scene = Director::instance()->getRunningScene();
    return scene ? scene->getChildByTag(17) : nullptr;
}

Node* PlayFixture::currentScreen(int tag) const {
    Node* h = holder();
    return h ? h->getChildByTag(tag) : nullptr;
}

std::string PlayFixture::labelText(Node* parent, int tag) {
    auto* label = parent ? dynamic_cast<Label*>(parent->getChildByTag(tag)) : nullptr;
    return label ? label->getString() : std::string();
}

std::vector<std::string> PlayFixture::effectsPlayed() const {
    std::vector<std::string> out;
    for (const std::string& line : audio->callsStartingWith("playEffect ")) {
        std::string rest = line.substr(11);
        out.push_back(rest.substr(0, rest.find(' ')));
    }
    return out;
}

int PlayFixture::countEffect(const std::string& file) const {
    int n = 0;
    // The back end may receive a resolved path; match on its end.
    for (const std::string& e : effectsPlayed())
        n += e.size() >= file.size() && e.compare(e.size() - file.size(), file.size(), file) == 0;
    return n;
}

std::vector<std::string> PlayFixture::musicCalls() const {
    std::vector<std::string> out;
    for (const std::string& line : audio->calls)
        if (line.rfind("playMusic", 0) == 0 || line.rfind("stopMusic", 0) == 0) out.push_back(line);
    return out;
}

void PlayFixture::clearAudio() {
    audio->calls.clear();
}

void forEachNode(Node* root, const std::function<void(Node*)>& fn) {
    if (!root) return;
    fn(root);
    for (Node* child : root->getChildren())
        forEachNode(child, fn);
}

} // namespace playtest
