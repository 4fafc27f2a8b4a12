#include "CoreFixture.h"

#include "engine/app/Director.h"
#include "engine/platform/Files.h"
#include "engine/platform/SettingsStore.h"
#include "engine/render/Texture.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SpriteFrame.h"
#include "game/core/Game.h"

#include <SDL_image.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

using namespace engine;

namespace coretest {

namespace {

void addFrame(const std::string& name, Size size) {
    const int w = int(size.width), h = int(size.height);
    std::vector<std::uint8_t> pixels(std::size_t(w) * std::size_t(h) * 4, 255);
    Texture* texture = Texture::createWithPixels(w, h, std::move(pixels));
    SpriteFrameCache::instance().addSpriteFrame(SpriteFrame::createWithTexture(texture), name);
}

void registerFrames() {
    addFrame("mainBackGround.png", {640, 1136});
    addFrame("gameTitle.png", {400, 200});
    addFrame("button.png", kButtonSize);
    addFrame("button-pressed.png", kButtonSize);
    addFrame("facebookIcon.png", kSpacerSize);
    addFrame("facebook-button.png", kLoginSize);
    addFrame("facebook-button-pressed.png", kLoginSize);
    for (const char* icon : {"PlmIcon.png", "PlmIconPressed.png", "configIcon.png", "configIconPressed.png"})
        addFrame(icon, kCornerIconSize);
    for (const char* family : {"animals", "letters", "jobs", "transports", "flying", "flags"}) {
        addFrame(std::string(family) + ".png", kFamilySize);
        addFrame(std::string(family) + "-pressed.png", kFamilySize);
    }
    addFrame("back.png", kBackSize);
    addFrame("backPressed.png", kBackSize);
    addFrame("rank-icon.png", kRankIconSize);
    addFrame("rank-icon-pressed.png", kRankIconSize);
    addFrame("close-button.png", {60, 60});
    addFrame("pause-frame.png", {60, 60});
    addFrame("selection.png", {40, 40});
    addFrame("notification-box.png", {60, 60});
    addFrame("loading.png", {50, 50});
    // What the boards and their pause menu draw.
    addFrame("blank.png", {250, 250});
    addFrame("backCard.png", {240, 240});
    for (int n = 1; n <= 18; ++n) addFrame("card" + std::to_string(n) + ".png", {240, 240});
    addFrame("backGroundBoard.png", {64, 64});
    for (const char* f : {"pause.png", "pausePressed.png", "resumeGame.png", "resumeGamePressed.png", "restartGame.png",
                          "restartGamePressed.png", "backMenu.png", "backMenuPressed.png"})
        addFrame(f, {100, 100});
}

void writePng(const std::string& path, int w, int h) {
    SDL_Surface* page = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
    SDL_FillRect(page, nullptr, SDL_MapRGBA(page->format, 255, 255, 255, 255));
    IMG_SavePNG(page, path.c_str());
    SDL_FreeSurface(page);
}

// Every printable ASCII glyph is a 10 x 20 box advancing 12.
void writeFont(const std::string& dir) {
    std::filesystem::create_directories(dir + "/fonts");
    writePng(dir + "/fonts/disko.png", 16, 32);
    std::FILE* f = std::fopen((dir + "/fonts/disko.fnt").c_str(), "w");
    if (!f) return;
    std::fprintf(f, "info face=\"Test\" size=20\ncommon lineHeight=24 base=20 scaleW=16 scaleH=32 pages=1\n"
                    "page id=0 file=\"disko.png\"\nchars count=95\n");
    for (int id = 32; id < 127; ++id)
        std::fprintf(f, "char id=%d x=0 y=0 width=%d height=%d xoffset=0 yoffset=2 xadvance=12 page=0 chnl=15\n", id,
                     id == 32 ? 0 : 10, id == 32 ? 0 : 20);
    std::fclose(f);
}

// One sheet per family, each with a frame named after it, so a test can tell which was loaded.
void writeFamilySheets(const std::string& dir) {
    for (const char* name : {"Animals", "FlyingObjects", "Letters", "Transports", "Flags", "Jobs"}) {
        writePng(dir + "/" + name + ".png", 8, 8);
        std::FILE* f = std::fopen((dir + "/" + name + ".plist").c_str(), "w");
        if (!f) continue;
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

std::string makeTempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "flipnook-core-XXXXXX").string();
    char* made = mkdtemp(pattern.data());
    return made ? std::string(made) + "/" : std::string();
}

} // namespace

void CoreFixture::SetUp() {
    log = std::make_unique<testkit::LogCapture>();
    writableDir = makeTempDir();
    ASSERT_FALSE(writableDir.empty());
    Files::instance().setWritablePath(writableDir);
    Files::instance().setResourceRoot(writableDir + "resources");
    Files::instance().setSearchPaths({"iphonehd"});
    writeFont(writableDir + "resources/iphonehd");
    writeFamilySheets(writableDir + "resources/iphonehd");
    SettingsStore::resetInstance();
    stage = std::make_unique<testkit::Stage>();
    auto backend = std::make_unique<RecordingAudioBackend>();
    audio = backend.get();
    Audio::instance().setBackend(std::move(backend));
    registerFrames();
    stage->scene()->addChild(Layer::create(), 0, 17);
    srand48(20261223);
}

void CoreFixture::TearDown() {
    if (Game::inst) Game::DestroyGame();
    stage.reset();
    SpriteFrameCache::instance().removeAll();
    SettingsStore::resetInstance();
    Audio::instance().setBackend(std::make_unique<RecordingAudioBackend>());
    audio = nullptr;
    log.reset();
    // Statics keep their values across DestroyGame; every test starts from the defaults.
    Game::musicEnabled = true;
    Game::soundEnabled = true;
    Game::difficulty = 2;
    Game::difficultyTournament = 2;
    Game::timerTournament = 0;
    Game::indexMusicSound = 1;
    Game::selectedRanking = 0;
    Game::paused = false;
    Game::finished = false;
    std::error_code ec;
    if (!writableDir.empty()) std::filesystem::remove_all(writableDir, ec);
}

void CoreFixture::storeSettings(bool music, bool sound, int difficulty, int tournamentDifficulty,
                                float tournamentTime, float selectedRanking) {
    SettingsStore& store = SettingsStore::instance();
    store.setBool("music", music);
    store.setBool("sound", sound);
    store.setInt("difficulty", difficulty);
    store.setInt("tournamentDifficulty", tournamentDifficulty);
    store.setFloat("tournamentTime", tournamentTime);
    store.setFloat("selectedRanking", selectedRanking);
    store.flush();
}

void CoreFixture::touch(Point p) {
    stage->touchBegan(p.x, p.y);
    stage->touchEnded(p.x, p.y);
}

void CoreFixture::touchNode(Node* node) {
    ASSERT_NE(node, nullptr);
    const Size size = node->getContentSize();
    touch(node->convertToWorldSpace(Point(size.width / 2, size.height / 2)));
}

Node* CoreFixture::holder() const {
    Scene* scene = Director::instance()->getRunningScene();
    return scene ? scene->getChildByTag(17) : nullptr;
}

Node* CoreFixture::screen(int tag) const {
    Node* h = holder();
    return h ? h->getChildByTag(tag) : nullptr;
}

Node* CoreFixture::loadingScreen() const {
    Scene* scene = Director::instance()->getRunningScene();
    return scene ? scene->getChildByTag(52) : nullptr;
}

std::vector<std::string> CoreFixture::effectsPlayed() const {
    std::vector<std::string> out;
    for (const std::string& line : audio->callsStartingWith("playEffect ")) {
        std::string rest = line.substr(11);
        out.push_back(rest.substr(0, rest.find(' ')));
    }
    return out;
}

int CoreFixture::countEffect(const std::string& file) const {
    int n = 0;
    for (const std::string& e : effectsPlayed())
        n += e.size() >= file.size() && e.compare(e.size() - file.size(), file.size(), file) == 0;
    return n;
}

std::vector<std::string> CoreFixture::musicCalls() const {
    std::vector<std::string> out;
    for (const std::string& line : audio->calls)
        if (line.rfind("playMusic", 0) == 0 || line.rfind("stopMusic", 0) == 0) out.push_back(line);
    return out;
}

void CoreFixture::clearAudio() { audio->calls.clear(); }

} // namespace coretest
