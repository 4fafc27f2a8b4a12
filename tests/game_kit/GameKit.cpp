/*
 * Gives a test a throwaway folder, process-wide services pointed at it, and small made-up assets
 * to run the game on. Opening a Sandbox redirects the Files, SettingsStore and Audio singletons;
 * the frame helpers then fill the shared sprite frame cache, so pictures are found by name without
 * image files, and the audio helpers read back what the recording back end noted. This state
 * outlives a single test, so endGame() runs first, while the store and folder still exist for the
 * settings Game writes, and close() comes last.
 */
#include "tests/game_kit/GameKit.h"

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
#include <memory>

using namespace engine;

namespace gamekit {

std::string makeTempDir(const std::string& area) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / ("flipnook-" + area + "-XXXXXX")).string();
    // mkdtemp replaces the X's in place and returns a pointer into `pattern`, hence the writable
    // buffer and the copy made before it goes out of scope.
    char* made = mkdtemp(pattern.data());
    return made ? std::string(made) + "/" : std::string();
}

// The close() at the start keeps a second open from leaving the first folder behind. A failed open
// leaves dir_ empty and the writable path unchanged.
bool Sandbox::open(const std::string& area) {
    close();
    dir_ = makeTempDir(area);
    if (dir_.empty()) return false;
    Files::instance().setWritablePath(dir_);
    SettingsStore::resetInstance();
    auto backend = std::make_unique<RecordingAudioBackend>();
    // Taken before the move empties `backend`; good until another back end is installed, as
    // close() does.
    audio_ = backend.get();
    Audio::instance().setBackend(std::move(backend));
    return true;
}

void Sandbox::useOwnResources() const {
    Files::instance().setResourceRoot(dir_ + "resources");
    Files::instance().setSearchPaths({"iphonehd"});
}

// An empty dir_ means closed, so the destructor may follow an explicit call.
void Sandbox::close() {
    if (dir_.empty()) return;
    SpriteFrameCache::instance().removeAll();
    TextureCache::instance().removeAll();
    SettingsStore::resetInstance();
    Audio::instance().setBackend(std::make_unique<RecordingAudioBackend>());
    audio_ = nullptr;
    // The error_code overload reports failure without throwing, which matters as this also runs in
    // the destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    dir_.clear();
}

// The statics are reset after DestroyGame, or the defaults could be saved in place of the run's
// values.
void endGame() {
    if (Game::inst) Game::DestroyGame();
    Game::musicEnabled = true;
    Game::soundEnabled = true;
    Game::difficulty = 2;
    Game::difficultyTournament = 2;
    Game::timerTournament = 0;
    Game::indexMusicSound = 1;
    Game::selectedRanking = 0;
    Game::players = 1;
    Game::paused = false;
    Game::finished = false;
}

void storeSettings(bool music, bool sound, int difficulty, int tournamentDifficulty, float tournamentTime,
                   std::optional<float> selectedRanking) {
    SettingsStore& store = SettingsStore::instance();
    store.setBool("music", music);
    store.setBool("sound", sound);
    store.setInt("difficulty", difficulty);
    store.setInt("tournamentDifficulty", tournamentDifficulty);
    store.setFloat("tournamentTime", tournamentTime);
    if (selectedRanking) store.setFloat("selectedRanking", *selectedRanking);
    store.flush();
}

// Four bytes a pixel, alpha included: 2 x 3 takes 24 bytes, and a fill below 255 is translucent as
// well as darker.
void addFrame(const std::string& name, int w, int h, std::uint8_t fill) {
    std::vector<std::uint8_t> pixels(std::size_t(w) * std::size_t(h) * 4, fill);
    Texture* texture = Texture::createWithPixels(w, h, std::move(pixels));
    SpriteFrameCache::instance().addSpriteFrame(SpriteFrame::createWithTexture(texture), name);
}

void addBoardFrames() {
    addFrame("blank.png", int(kCardSize), int(kCardSize));
    addFrame("backCard.png", 240, 240);
    // 18 pictures are enough for a 6 x 6 board, whose 36 cards make 18 pairs.
    for (int n = 1; n <= 18; ++n)
        addFrame("card" + std::to_string(n) + ".png", 240, 240);
    addFrame("backGroundBoard.png", 64, 64);
    addFrame("pause.png", int(kPauseButtonSize), int(kPauseButtonSize));
    addFrame("pausePressed.png", int(kPauseButtonSize), int(kPauseButtonSize));
}

void addPauseMenuFrames() {
    addFrame("pause-frame.png", 60, 60);
    addFrame("selection.png", 40, 40);
    for (const char* f : {"resumeGame.png", "resumeGamePressed.png", "restartGame.png",
                          "restartGamePressed.png", "backMenu.png", "backMenuPressed.png"})
        addFrame(f, 100, 100);
}

void writePng(const std::string& path, int w, int h) {
    SDL_Surface* page = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
    if (!page) return;
    SDL_FillRect(page, nullptr, SDL_MapRGBA(page->format, 255, 255, 255, 255));
    IMG_SavePNG(page, path.c_str());
    SDL_FreeSurface(page);
}

void writeTinyFont(const std::string& dir, TinyFont font) {
    std::filesystem::create_directories(dir + "fonts");
    writePng(dir + "fonts/disko.png", 16, 32);
    std::FILE* f = std::fopen((dir + "fonts/disko.fnt").c_str(), "w");
    if (!f) return;
    // Ids run from 32 to lastChar inclusive, so the count is lastChar - 31: 95 glyphs for 126.
    std::fprintf(f,
                 "info face=\"Test\" size=20\ncommon lineHeight=24 base=20 scaleW=16 scaleH=32 pages=1\n"
                 "page id=0 file=\"disko.png\"\nchars count=%d\n",
                 font.lastChar - 31);
    for (int id = 32; id <= font.lastChar; ++id) {
        // Without ink the space is 0 x 0 but still advances the pen.
        const bool box = id != 32 || font.inkedSpace;
        std::fprintf(f,
                     "char id=%d x=0 y=0 width=%d height=%d xoffset=0 yoffset=2 xadvance=%d page=0 chnl=15\n",
                     id, box ? 10 : 0, box ? 20 : 0, font.advance);
    }
    std::fclose(f);
}

Node* addGameLayerHolder(Scene* scene) {
    Layer* layer = Layer::create();
    scene->addChild(layer, 0, 17);
    return layer;
}

Node* holder() {
    Scene* scene = Director::instance()->getRunningScene();
    return scene ? scene->getChildByTag(17) : nullptr;
}

Node* loadingScreen() {
    Scene* scene = Director::instance()->getRunningScene();
    return scene ? scene->getChildByTag(52) : nullptr;
}

std::vector<std::string> effectsPlayed(const RecordingAudioBackend& audio) {
    std::vector<std::string> out;
    for (const std::string& line : audio.callsStartingWith("playEffect ")) {
        // 11 is the length of "playEffect "; the file name then ends at the next space, or at the
        // line's end if there is none.
        std::string rest = line.substr(11);
        out.push_back(rest.substr(0, rest.find(' ')));
    }
    return out;
}

int countEffect(const RecordingAudioBackend& audio, const std::string& file) {
    int n = 0;
    // The size check comes first, since a shorter `e` would make the subtraction wrap round and
    // compare() throw.
    for (const std::string& e : effectsPlayed(audio))
        n += e.size() >= file.size() && e.compare(e.size() - file.size(), file.size(), file) == 0;
    return n;
}

std::vector<std::string> musicCalls(const RecordingAudioBackend& audio) {
    std::vector<std::string> out;
    for (const std::string& line : audio.calls)
        if (line.rfind("playMusic", 0) == 0 || line.rfind("stopMusic", 0) == 0) out.push_back(line);
    return out;
}

} // namespace gamekit
