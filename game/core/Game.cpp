/*
 * Holds the process-wide settings and board flags in static fields and fills the stored ones from
 * the settings store when an accessor first asks for the singleton, which also preloads the sheet,
 * sounds and fonts. The setters of those fields do not write to the store; saveCommonData writes
 * them back together, and the exit handler reaches it through DestroyGame. Best scores and their
 * saved flags go straight to the store, flushed at once or, while a StoreBatch lives, when the
 * outermost batch ends. Screens change by replacing the children of one holder node in the running
 * scene.
 */
#include "game/core/Game.h"

#include "engine/app/Director.h"
#include "engine/audio/Audio.h"
#include "engine/platform/SettingsStore.h"
#include "engine/scene/Label.h"
#include "engine/scene/LabelFont.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SpriteFrame.h"
#include "game/core/GameApp.h"
#include "game/core/Languages.h"
#include "game/core/StaticMethods.h"
#include "protocol/Protocol.h"

#include <cstdio>
#include <cstdlib>

using namespace engine;

Game* Game::inst = nullptr;
// The starting values of the stored settings equal the fallbacks in loadCommonData, so an empty
// store leaves them as they are here.
bool Game::musicEnabled = true;
bool Game::soundEnabled = true;
unsigned Game::difficulty = 2;
unsigned Game::difficultyTournament = 2;
float Game::timerTournament = 0;
// Not stored: a run starts with 1, the second entry of musicTracks, and playBackGroundMusic sets
// it from then on.
int Game::indexMusicSound = 1;
unsigned Game::selectedRanking = 0;
unsigned Game::players = 1;
// The two board flags are not stored either, and loading the settings does not reset them.
bool Game::paused = false;
bool Game::finished = false;

namespace {

// Both counts must equal the lengths of soundEffects and musicTracks, because the index checks
// below rely on them to stay inside the arrays.
constexpr int kSoundEffectCount = 6;
constexpr int kMusicTrackCount = 3;

// The format must hold exactly one int conversion: "BestScore%d" with level 183 gives
// "BestScore183". These texts are the stored keys, so changing a format loses sight of the scores
// already kept.
std::string levelKey(const char* format, int level) {
    char key[256];
    std::snprintf(key, sizeof key, format, level);
    return key;
}

// Float to unsigned, truncated toward zero; a negative or non-finite stored value reads 0.
unsigned truncatedUnsigned(float value) {
    // Written as a negated comparison because every comparison with NaN is false, so NaN lands
    // here together with the negatives.
    if (!(value >= 0)) return 0;
    // As a float this constant rounds up to 4294967296, one past the largest unsigned. Anything
    // from there on, positive infinity included, is capped, since casting it would be undefined;
    // smaller values such as 2.9 go on to the cast and give 2.
    if (value >= 4294967295.0f) return 4294967295u;
    return static_cast<unsigned>(value);
}

void exitHandler() {
    Game::DestroyGame();
}

// Number of StoreBatch objects alive. It is a count and not a flag so that batches can nest.
int g_batchDepth = 0;

// Inside a batch this answers true without flushing, so there true means only that the flush was
// left to the batch, not that the value is durable.
bool flushUnlessBatched() {
    return g_batchDepth > 0 || SettingsStore::instance().flush();
}

} // namespace

Game* Game::instance() {
    if (!inst) {
        // Assigned before loading, so an accessor called during the load finds the singleton and
        // does not start a second load.
        inst = new Game();
        loadCommonData();
        static bool registered = false;
        if (!registered) {
            registered = true;
            // Registered once even if the singleton is destroyed and made again. Since this comes
            // after the first load, function-local statics constructed during that load are
            // destroyed only after the handler has run.
            std::atexit(exitHandler);
        }
    }
    return inst;
}

void Game::DestroyGame() {
    // Without a singleton nothing is saved, so starting values that were never loaded cannot
    // overwrite the stored ones.
    if (!inst) return;
    saveCommonData();
    delete inst;
    inst = nullptr;
}

void Game::loadCommonData() {
    SettingsStore& store = SettingsStore::instance();
    musicEnabled = store.getBool("music", true);
    soundEnabled = store.getBool("sound", true);
    difficulty = static_cast<unsigned>(store.getInt("difficulty", 2));
    difficultyTournament = static_cast<unsigned>(store.getInt("tournamentDifficulty", 2));
    timerTournament = store.getFloat("tournamentTime", 0.0f);
    // Kept as a float in the store, which is exact for whole numbers up to 16777216;
    // saveCommonData must write the same type.
    selectedRanking = truncatedUnsigned(store.getFloat("selectedRanking", 0.0f));
    players = static_cast<unsigned>(store.getInt("players", 1));
    const std::string language = store.getString("language");
    // The saved language has to reach the host before the next line asks for the language in
    // force. With none saved, the host's own choice stands.
    if (!language.empty()) StaticMethods::useSavedLanguage(language.c_str());
    // The labels' direction and letter forms follow the texts' language.
    Label::setDefaultLanguage(StaticMethods::language());
    preloadGraphics();
    preloadSounds();
    preloadFonts();
}

void Game::saveCommonData() {
    SettingsStore& store = SettingsStore::instance();
    store.setBool("music", musicEnabled);
    store.setBool("sound", soundEnabled);
    store.setInt("difficulty", static_cast<int>(difficulty));
    store.setInt("tournamentDifficulty", static_cast<int>(difficultyTournament));
    store.setFloat("tournamentTime", timerTournament);
    store.setFloat("selectedRanking", static_cast<float>(selectedRanking));
    store.setInt("players", static_cast<int>(players));
    store.flush();
}

void Game::preloadGraphics() {
    SpriteFrameCache::instance().addSpriteFramesWithFile(gameSpriteSheet);
}

void Game::preloadSounds() {
    for (const std::string& effect : soundEffects)
        Audio::instance().preloadEffect(effect);
}

void Game::preloadFonts() {
    // The other scripts' letters (made by the asset build, cut to the texts' characters);
    // the game font's look is kept for them by its "fallback" record.
    LabelFont::setFallbackFonts({"fallback/arabic.ttf", "fallback/hebrew.ttf", "fallback/devanagari.ttf",
                                 "fallback/sans.ttf", "fallback/cjk.otf"});
    // Loading the font once caches it before the first screen; the label itself is
    // left to the pool.
    Label::createWithBMFont(gameFont, "", TextHAlignment::Left, 0, Point());
}

// Every accessor goes through the singleton, so the stored settings are in force before
// the first screen reads or changes one.
void Game::setDifficulty(unsigned value) {
    instance();
    difficulty = value;
}
unsigned Game::getDifficulty() {
    instance();
    return difficulty;
}
void Game::setTournamentDifficulty(unsigned value) {
    instance();
    difficultyTournament = value;
}
unsigned Game::getTournamentDifficulty() {
    instance();
    return difficultyTournament;
}
void Game::setTournamentTime(float seconds) {
    instance();
    timerTournament = seconds;
}
float Game::getTournamentTime() {
    instance();
    return timerTournament;
}
void Game::setPlayers(unsigned choice) {
    instance();
    players = choice;
}
unsigned Game::getPlayers() {
    instance();
    return players;
}
void Game::setSelectedTournamentRanking(unsigned tab) {
    instance();
    selectedRanking = tab;
}
unsigned Game::getSelectedTournamentRanking() {
    instance();
    return selectedRanking;
}
bool Game::isMusicEnabled() {
    instance();
    return musicEnabled;
}
bool Game::isSoundEnabled() {
    instance();
    return soundEnabled;
}
int Game::getIndexMusic() {
    instance();
    return indexMusicSound;
}
void Game::setIsSoundEnabled(bool enabled) {
    instance();
    soundEnabled = enabled;
}
// Read from the store on every call without going through instance(), so asking does not trigger
// the preloading. The setter flushes at once and saveCommonData has no part in it; the parent gate
// works the same way.
bool Game::isForLittleOnes() {
    return SettingsStore::instance().getBool("forLittleOnes", false);
}
void Game::setForLittleOnes(bool on) {
    SettingsStore& store = SettingsStore::instance();
    store.setBool("forLittleOnes", on);
    store.flush();
}
bool Game::isParentGateOn() {
    return SettingsStore::instance().getBool("parentGate", false);
}
void Game::setParentGateOn(bool on) {
    SettingsStore& store = SettingsStore::instance();
    store.setBool("parentGate", on);
    store.flush();
}

std::string Game::getLanguage() {
    instance(); // the saved choice reaches the host first
    return StaticMethods::language();
}
void Game::setLanguage(const std::string& code) {
    // An unknown code changes neither the store nor the language in force.
    if (!languages::isKnown(code)) return;
    SettingsStore& store = SettingsStore::instance();
    store.setString("language", code);
    store.flush();
    StaticMethods::setLanguage(code.c_str());
    // Asks the host again instead of passing the code on, so the labels follow the language really
    // in force.
    Label::setDefaultLanguage(StaticMethods::language());
}

void Game::setIsMusicEnabled(int index, bool enabled, bool loop) {
    instance();
    musicEnabled = enabled;
    if (enabled) {
        // An index outside 0 to 2 still switches the setting on but starts no track.
        if (index >= 0 && index < kMusicTrackCount)
            Audio::instance().playBackgroundMusic(musicTracks[index], loop);
    } else {
        Audio::instance().stopBackgroundMusic(false);
    }
}

void Game::setFinished(bool value) {
    instance();
    finished = value;
}
bool Game::isFinished() {
    instance();
    return finished;
}
void Game::setGamePaused(bool value) {
    instance();
    paused = value;
}
bool Game::isGamePaused() {
    instance();
    return paused;
}

void Game::playSound(int index) {
    instance();
    if (!soundEnabled || index < 0 || index >= kSoundEffectCount) return;
    Audio::instance().playEffect(soundEffects[index], false, 1.0f, 0.0f, 1.0f);
}

void Game::playBackGroundMusic(int index, bool loop) {
    instance();
    // An index out of range leaves the playing track and the remembered index as they were.
    if (index < 0 || index >= kMusicTrackCount) return;
    Audio& audio = Audio::instance();
    audio.playBackgroundMusic(musicTracks[index], loop);
    audio.setBackgroundMusicVolume(0.5f);
    indexMusicSound = index;
    if (!musicEnabled) audio.stopBackgroundMusic(false);
}

unsigned Game::getLevel() {
    instance();
    // The sum is made in float and then cut: a time of 180.9 with difficulty 3 gives 183.9 and so
    // level 183.
    return truncatedUnsigned(timerTournament + static_cast<float>(difficultyTournament));
}

unsigned Game::getLevel(unsigned difficultyValue, unsigned time) {
    return flipnook::protocol::tournamentLevel(difficultyValue, time);
}

bool Game::isTournamentLevel(int level) {
    // The sign is tested before the cast, which would turn a negative level into a large unsigned
    // one.
    return level > 0 && flipnook::protocol::isLevel(unsigned(level));
}

Game::StoreBatch::StoreBatch() {
    ++g_batchDepth;
}

Game::StoreBatch::~StoreBatch() {
    // Only the outermost batch flushes: with two nested, the inner end takes the count from 2 to 1
    // and does nothing. The flush result is not reported, so a caller that needs it cannot rely on
    // the setters' answers inside the batch.
    if (--g_batchDepth == 0) SettingsStore::instance().flush();
}

int Game::getBestScore(int level) {
    return SettingsStore::instance().getInt(levelKey("BestScore%d", level), 0);
}

bool Game::setBestScore(int level, int score) {
    // With 4321 stored, 4321 or 4000 returns true with no write and leaves the saved flag alone,
    // while 4322 goes on. A level without a record counts as 0, so a score of 0 is not written.
    if (getBestScore(level) >= score) return true;
    SettingsStore& store = SettingsStore::instance();
    store.setInt(levelKey("BestScore%d", level), score);
    // The service holds an older score at most: the new one still has to be sent (the
    // callers that know better set the flag right after, in the same flush).
    store.setBool(levelKey("ScoreSaved_%d", level), false);
    return flushUnlessBatched();
}

bool Game::isScoreSaved(int level) {
    return SettingsStore::instance().getBool(levelKey("ScoreSaved_%d", level), false);
}

bool Game::setScoreSaved(int level, bool saved) {
    SettingsStore::instance().setBool(levelKey("ScoreSaved_%d", level), saved);
    return flushUnlessBatched();
}

void Game::setGameLayer(Node* layer, int zOrder, int tag) {
    Node* holder = getGameLayer();
    // Without a holder the new layer is not attached anywhere.
    if (!holder) return;
    RefPtr<Node> keep = retainRef(layer); // survives the clearing even if it was already a child
    holder->removeAllChildren(true);
    if (layer) holder->addChild(layer, zOrder, tag);
}

// Null when there is no director, no running scene or no child with the holder's tag; callers have
// to check.
Node* Game::getGameLayer() {
    if (!Director::hasInstance()) return nullptr;
    Scene* scene = Director::instance()->getRunningScene();
    return scene ? scene->getChildByTag(GameApp::kGameLayerHolderTag) : nullptr;
}

Size Game::getWinSize() {
    return Director::instance()->getWinSize();
}
