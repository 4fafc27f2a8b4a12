/*
 * Plays sound in the browser by handing each request to a script object on the page. A name is
 * first turned into a source the page can load, and a name without one is logged once and not sent
 * on. Effects are numbered here, and the started and paused flags for music are kept here too;
 * only whether a track has run out is asked of the page. The last function offers the page a
 * Vorbis decoder of its own.
 */
#include "engine/audio/web/WebAudioBackend.h"

#include "engine/base/Log.h"
#include "engine/platform/Files.h"

#include <emscripten.h>

#include <cstdlib>
#include <set>

// Tells whether the page lists this relative path among its resources; without a list the answer
// is no.
EM_JS(int, flipnook_js_resource_known, (const char* relative), {
    const known = Module["flipnookResources"];
    return known && known.has(UTF8ToString(relative)) ? 1 : 0;
});
EM_JS(void, flipnook_js_audio_preload, (const char* source),
      { Module["flipnookAudio"].preload(UTF8ToString(source)); });
EM_JS(void, flipnook_js_audio_play,
      (unsigned id, const char* source, int loop, float pitch, float pan, float gain),
      { Module["flipnookAudio"].play(id, UTF8ToString(source), loop != 0, pitch, pan, gain); });
EM_JS(void, flipnook_js_audio_effects, (int what), { Module["flipnookAudio"].effects(what); });
EM_JS(void, flipnook_js_music_play, (const char* source, int loop, float volume),
      { Module["flipnookAudio"].musicPlay(UTF8ToString(source), loop != 0, volume); });
EM_JS(void, flipnook_js_music, (int what, float value), { Module["flipnookAudio"].music(what, value); });
EM_JS(int, flipnook_js_music_ended, (), { return Module["flipnookAudio"].musicEnded() ? 1 : 0; });
EM_JS(double, flipnook_js_audio_bytes, (), { return Module["flipnookAudio"].decodedBytes(); });

namespace engine {

namespace {

const char* kTag = "Audio";
// These values cross to the page as plain numbers, so its script must give them the same meaning;
// change both together.
enum EffectsOp { kPause = 0, kResume = 1, kStop = 2 };
enum MusicOp { kMusicStop = 0, kMusicRelease = 1, kMusicPause = 2, kMusicResume = 3, kMusicVolume = 4 };

void logMissingOnce(const std::string& name) {
    static std::set<std::string> logged;
    if (logged.insert(name).second) logPrint(LogPriority::Warn, kTag, "sound %s: not found", name.c_str());
}

} // namespace

// Resolves a name to a file already in memory, or else to an address the page knows, or to an
// empty string. With the search path "music", the name "a.ogg" is tried as "music/a.ogg" and then
// as "a.ogg"; a hit on the first gives "resources/music/a.ogg".
std::string webSoundSource(const std::string& name) {
    if (name.empty()) return {};
    Files& files = Files::instance();
    const std::string inMemory = files.fullPathForFilename(name);
    if (!inMemory.empty()) return inMemory;
    // Fetched on demand (music): the same candidates as the files' search, by address.
    const std::string root = files.getResourceRoot() + "/";
    std::vector<std::string> candidates;
    // Absolute directories are skipped because the page's list is asked by relative path.
    for (const std::string& dir : files.getSearchPaths())
        if (!dir.empty() && dir.front() != '/')
            candidates.push_back((dir.back() == '/' ? dir : dir + "/") + name);
    // The bare name goes last, so a match in a search path wins.
    candidates.push_back(name);
    for (const std::string& relative : candidates)
        if (relative.find("..") == std::string::npos && flipnook_js_resource_known(relative.c_str()))
            return "resources/" + relative;
    return {};
}

void WebAudioBackend::preloadEffect(const std::string& path) {
    const std::string source = webSoundSource(path);
    if (source.empty()) return logMissingOnce(path);
    flipnook_js_audio_preload(source.c_str());
}

unsigned WebAudioBackend::playEffect(const std::string& path, bool loop, float pitch, float pan, float gain) {
    static unsigned nextId = 0;
    const std::string source = webSoundSource(path);
    if (source.empty()) {
        logMissingOnce(path);
        return 0;
    }
    // 0 means that nothing plays, so the counter steps over it when it wraps: after 4294967295
    // comes 1.
    if (++nextId == 0) ++nextId;
    flipnook_js_audio_play(nextId, source.c_str(), loop, pitch, pan, gain);
    return nextId;
}

void WebAudioBackend::pauseAllEffects() {
    flipnook_js_audio_effects(kPause);
}
void WebAudioBackend::resumeAllEffects() {
    flipnook_js_audio_effects(kResume);
}
void WebAudioBackend::stopAllEffects() {
    flipnook_js_audio_effects(kStop);
}

void WebAudioBackend::playMusic(const std::string& path, bool loop) {
    const std::string source = webSoundSource(path);
    if (source.empty()) {
        logMissingOnce(path);
        musicStarted_ = false;
        return;
    }
    musicStarted_ = true;
    musicPaused_ = false;
    // The volume goes along with the start, so one set earlier applies to this track.
    flipnook_js_music_play(source.c_str(), loop, volume_);
}

void WebAudioBackend::stopMusic(bool releaseData) {
    musicStarted_ = musicPaused_ = false;
    flipnook_js_music(releaseData ? kMusicRelease : kMusicStop, 0);
}

void WebAudioBackend::pauseMusic() {
    // Forwards only a real change: a second pause, or one with no music started, does not reach
    // the page.
    if (!musicStarted_ || musicPaused_) return;
    musicPaused_ = true;
    flipnook_js_music(kMusicPause, 0);
}

void WebAudioBackend::resumeMusic() {
    if (!musicStarted_ || !musicPaused_) return;
    musicPaused_ = false;
    flipnook_js_music(kMusicResume, 0);
}

void WebAudioBackend::setMusicVolume(float volume) {
    // Clamped to 0 .. 1 and kept, so getMusicVolume and the next track use the clamped value: 1.5
    // is stored as 1.
    volume_ = volume < 0 ? 0 : volume > 1 ? 1 : volume;
    flipnook_js_music(kMusicVolume, volume_);
}

bool WebAudioBackend::isMusicPlaying() const {
    // musicStarted_ stays true when a track ends by itself, so the page has the last word; it is
    // asked only when both flags allow it.
    return musicStarted_ && !musicPaused_ && !flipnook_js_music_ended();
}

std::size_t WebAudioBackend::decodedBytes() const {
    return std::size_t(flipnook_js_audio_bytes());
}

} // namespace engine

// Ogg Vorbis for a browser whose own decoder refuses it (older Safari): interleaved 16-bit
// samples, malloc'd (the page frees them), or null when the bytes are no Vorbis stream.
#define STB_VORBIS_NO_STDIO
#include <stb/stb_vorbis.h>

extern "C" EMSCRIPTEN_KEEPALIVE short* flipnook_web_decode_vorbis(const unsigned char* bytes, int size,
                                                                  int* channels, int* rate, int* frames) {
    // Starts as null so that the free on the failure path is harmless when the decoder has
    // allocated nothing.
    short* samples = nullptr;
    // The result counts samples per channel and is negative on failure. 100 frames of stereo
    // therefore mean 200 values in the buffer.
    const int n = stb_vorbis_decode_memory(bytes, size, channels, rate, &samples);
    // An empty stream counts as a failure too; *frames is then left unwritten, so the caller must
    // check the returned pointer first.
    if (n <= 0 || *channels <= 0) {
        std::free(samples);
        return nullptr;
    }
    *frames = n;
    return samples;
}
