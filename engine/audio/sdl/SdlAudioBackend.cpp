/*
 * Plays sound effects and music through SDL2_mixer and caches decoded effects by resolved path. An
 * effect goes from chunkFor, which opens the device and loads the file, through pitchedChunk,
 * which may swap in a resampled copy, to a free mixer channel. The shared state sits in Impl and
 * has no lock, so calls must not overlap. Methods that only control playback check the open flag
 * and never open the device themselves.
 */
#include "engine/audio/sdl/SdlAudioBackend.h"

#include "engine/base/Log.h"
#include "engine/platform/Files.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace engine {
namespace {

const char* kTag = "Audio";
constexpr int kChannels = 32;

// NaN becomes 1, full volume, because std::clamp would pass it through and rounding NaN to an
// integer gives no usable result.
float clamp01(float v) {
    return std::isnan(v) ? 1.f : std::clamp(v, 0.f, 1.f);
}

} // namespace

// Each output frame f reads the input at position f * pitch and blends the two frames around it.
// Mono samples 0, 100, 200, 300 at pitch 1.5 give floor(4 / 1.5) = 2 frames: 0, then 150 from
// position 1.5.
std::vector<std::int16_t> resampleForPitch(const std::int16_t* samples, std::size_t frames, int channels,
                                           float pitch) {
    if (std::isnan(pitch)) pitch = 1;
    pitch = std::clamp(pitch, 0.25f, 4.f);
    if (channels <= 0 || frames == 0) return {};
    // At least one frame comes out: a single frame at pitch 4 would otherwise round down to none.
    const std::size_t outFrames =
        std::max<std::size_t>(1, static_cast<std::size_t>(std::floor(frames / pitch)));
    std::vector<std::int16_t> out(outFrames * channels);
    for (std::size_t f = 0; f < outFrames; ++f) {
        double pos = f * static_cast<double>(pitch);
        std::size_t i = static_cast<std::size_t>(pos);
        double t = pos - i;
        // Both indexes stop at the last frame, so positions past it repeat that frame instead of
        // reading beyond the input.
        std::size_t j = std::min(i + 1, frames - 1);
        i = std::min(i, frames - 1);
        for (int c = 0; c < channels; ++c) {
            double a = samples[i * channels + c];
            double b = samples[j * channels + c];
            out[f * channels + c] = static_cast<std::int16_t>(std::lround(a + (b - a) * t));
        }
    }
    return out;
}

struct SdlAudioBackend::Impl {
    // Set before the attempt, so a failed open is not tried again.
    bool triedOpen = false;
    bool open = false;
    int deviceChannels = 2;
    SDL_AudioFormat deviceFormat = AUDIO_S16SYS;
    // A null value marks a file that failed to load.
    std::map<std::string, Mix_Chunk*> chunks; // by resolved path
    // The chunk points into samples without owning them, so the vector must outlive the chunk and
    // must not be resized.
    struct Pitched {
        std::vector<std::int16_t> samples;
        Mix_Chunk* chunk = nullptr;
    };
    // The base pointer can serve as a key because base chunks stay alive until close, which clears
    // this map too.
    std::map<std::pair<Mix_Chunk*, int>, Pitched> pitched; // (chunk, pitch in 1/100)
    std::set<std::string> reported;                        // names already logged
    Mix_Music* music = nullptr;
    std::string musicPath;
    float musicVolume = 1;
    // Starts at 1 because playEffect returns 0 for "nothing plays".
    unsigned nextId = 1;

    bool ensureOpen() {
        if (triedOpen) return open;
        triedOpen = true;
        // Must come before SDL starts, or SDL may install its own handlers for interrupt and
        // terminate signals.
        SDL_SetHintWithPriority(SDL_HINT_NO_SIGNAL_HANDLERS, "1", SDL_HINT_DEFAULT);
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            logPrint(LogPriority::Error, kTag, "no audio: %s", SDL_GetError());
            return false;
        }
        Mix_Init(MIX_INIT_OGG | MIX_INIT_MP3);
        if (Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 1024) != 0) {
            logPrint(LogPriority::Error, kTag, "no audio device: %s", Mix_GetError());
            Mix_Quit();
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return false;
        }
        // The device may differ from what was requested. pitchedChunk needs the actual format and
        // channel count to interpret decoded bytes.
        int freq = 0, channels = 0;
        Uint16 format = 0;
        Mix_QuerySpec(&freq, &format, &channels);
        deviceChannels = channels;
        deviceFormat = format;
        Mix_AllocateChannels(kChannels);
        open = true;
        return true;
    }

    // Logs a missing or broken file once per name.
    void reportOnce(const std::string& name, const char* what, const char* why) {
        if (reported.insert(name).second)
            logPrint(LogPriority::Error, kTag, "%s %s: %s", what, name.c_str(), why);
    }

    // The device must be open first because the mixer converts samples to the device format while
    // loading. Names that resolve to the same path share one chunk.
    Mix_Chunk* chunkFor(const std::string& name) {
        if (!ensureOpen()) return nullptr;
        std::string full = Files::instance().fullPathForFilename(name);
        if (full.empty()) {
            reportOnce(name, "missing sound", "no such file");
            return nullptr;
        }
        auto it = chunks.find(full);
        if (it != chunks.end()) return it->second;
        Mix_Chunk* chunk = Mix_LoadWAV(full.c_str());
        if (!chunk) reportOnce(name, "broken sound", Mix_GetError());
        chunks.emplace(full, chunk); // a broken file is not retried
        return chunk;
    }

    // Pitch is rounded to hundredths to limit the number of cached copies: 1.004 gives key 100 and
    // returns the base chunk, while 1.256 gives 126. If no copy can be made, the effect plays at
    // its normal pitch.
    Mix_Chunk* pitchedChunk(Mix_Chunk* base, float pitch) {
        int key = static_cast<int>(std::lround(std::clamp(pitch, 0.25f, 4.f) * 100));
        if (key == 100 || deviceFormat != AUDIO_S16SYS) return base;
        auto k = std::make_pair(base, key);
        auto it = pitched.find(k);
        if (it != pitched.end()) return it->second.chunk;
        Pitched p;
        // alen counts bytes, so 4096 bytes of 16-bit stereo are 4096 / (2 * 2) = 1024 frames.
        std::size_t frames = base->alen / (sizeof(std::int16_t) * deviceChannels);
        p.samples = resampleForPitch(reinterpret_cast<const std::int16_t*>(base->abuf), frames,
                                     deviceChannels, key / 100.f);
        if (p.samples.empty()) return base;
        p.chunk = Mix_QuickLoad_RAW(reinterpret_cast<Uint8*>(p.samples.data()),
                                    static_cast<Uint32>(p.samples.size() * sizeof(std::int16_t)));
        if (!p.chunk) return base;
        // Moving the vector keeps its heap buffer, so the pointer inside the chunk stays valid.
        return pitched.emplace(k, std::move(p)).first->second.chunk;
    }

    void releaseMusic() {
        if (!music) return;
        Mix_HaltMusic();
        Mix_FreeMusic(music);
        music = nullptr;
        musicPath.clear();
    }

    // Channels stop before their chunks are freed, and pitched chunks go before the sample buffers
    // they point into. The mixer closes last. triedOpen stays set, so ensureOpen will not reopen
    // the device.
    void close() {
        if (!open) return;
        Mix_HaltChannel(-1);
        for (auto& [k, p] : pitched)
            Mix_FreeChunk(p.chunk);
        pitched.clear();
        for (auto& [path, chunk] : chunks)
            if (chunk) Mix_FreeChunk(chunk);
        chunks.clear();
        releaseMusic();
        Mix_CloseAudio();
        Mix_Quit();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        open = false;
    }
};

SdlAudioBackend::SdlAudioBackend() : impl_(std::make_unique<Impl>()) {}
SdlAudioBackend::~SdlAudioBackend() {
    impl_->close();
}

void SdlAudioBackend::preloadEffect(const std::string& path) {
    impl_->chunkFor(path);
}

unsigned SdlAudioBackend::playEffect(const std::string& path, bool loop, float pitch, float pan, float gain) {
    Mix_Chunk* chunk = impl_->chunkFor(path);
    if (!chunk) return 0;
    chunk = impl_->pitchedChunk(chunk, std::isnan(pitch) ? 1.f : pitch);
    // Picks a free channel from all of them. Volume and panning stay on a channel between sounds,
    // so both are set again for each effect.
    int channel = Mix_GroupAvailable(-1);
    if (channel < 0) return 0; // every channel busy: this one is dropped
    // Set up the channel before it starts so no buffer plays at the old settings.
    Mix_Volume(channel, static_cast<int>(std::lround(clamp01(gain) * MIX_MAX_VOLUME)));
    // Panning only lowers the opposite side: 0 gives 255 on both, and 0.5 gives left 128, right
    // 255.
    float p = std::isnan(pan) ? 0.f : std::clamp(pan, -1.f, 1.f);
    Uint8 left = static_cast<Uint8>(std::lround(255 * (p <= 0 ? 1 : 1 - p)));
    Uint8 right = static_cast<Uint8>(std::lround(255 * (p >= 0 ? 1 : 1 + p)));
    Mix_SetPanning(channel, left, right);
    if (Mix_PlayChannel(channel, chunk, loop ? -1 : 0) < 0) return 0;
    return impl_->nextId++;
}

void SdlAudioBackend::pauseAllEffects() {
    if (impl_->open) Mix_Pause(-1);
}

void SdlAudioBackend::resumeAllEffects() {
    if (impl_->open) Mix_Resume(-1);
}

void SdlAudioBackend::stopAllEffects() {
    if (impl_->open) Mix_HaltChannel(-1);
}

// Asking for the file already loaded restarts it without loading it again. A missing file still
// stops and releases the current music.
void SdlAudioBackend::playMusic(const std::string& path, bool loop) {
    Impl& d = *impl_;
    if (!d.ensureOpen()) return;
    std::string full = Files::instance().fullPathForFilename(path);
    if (full.empty()) {
        d.releaseMusic();
        d.reportOnce(path, "missing music", "no such file");
        return;
    }
    if (full != d.musicPath || !d.music) {
        d.releaseMusic();
        d.music = Mix_LoadMUS(full.c_str());
        if (!d.music) {
            d.reportOnce(path, "broken music", Mix_GetError());
            return;
        }
        d.musicPath = full;
    }
    Mix_HaltMusic();
    // For music a count of 1 means play once, whereas Mix_PlayChannel above takes 0 for that.
    if (Mix_PlayMusic(d.music, loop ? -1 : 1) != 0) {
        d.reportOnce(path, "unplayable music", Mix_GetError());
        return;
    }
    // Applies a volume that may have been set before the device opened.
    Mix_VolumeMusic(static_cast<int>(std::lround(d.musicVolume * MIX_MAX_VOLUME)));
}

// Without releaseData the music stays loaded, so playing the same path again skips the load.
void SdlAudioBackend::stopMusic(bool releaseData) {
    if (!impl_->open) return;
    Mix_HaltMusic();
    if (releaseData) impl_->releaseMusic();
}

void SdlAudioBackend::pauseMusic() {
    if (impl_->open) Mix_PauseMusic();
}

void SdlAudioBackend::resumeMusic() {
    if (impl_->open) Mix_ResumeMusic();
}

void SdlAudioBackend::setMusicVolume(float volume) {
    impl_->musicVolume = clamp01(volume);
    if (impl_->open) Mix_VolumeMusic(static_cast<int>(std::lround(impl_->musicVolume * MIX_MAX_VOLUME)));
}

float SdlAudioBackend::getMusicVolume() const {
    return impl_->musicVolume;
}

bool SdlAudioBackend::isMusicPlaying() const {
    // The mixer still reports paused music as playing, hence the separate pause check.
    return impl_->open && Mix_PlayingMusic() && !Mix_PausedMusic();
}

bool SdlAudioBackend::deviceOpen() const {
    return impl_->open;
}
int SdlAudioBackend::effectsPlaying() const {
    return impl_->open ? Mix_Playing(-1) : 0;
}
int SdlAudioBackend::effectsPaused() const {
    return impl_->open ? Mix_Paused(-1) : 0;
}
bool SdlAudioBackend::isMusicPaused() const {
    return impl_->open && Mix_PausedMusic();
}

// Counts base chunks and their pitched copies, but not music. Null entries of broken files are
// skipped.
std::size_t SdlAudioBackend::decodedBytes() const {
    std::size_t total = 0;
    for (const auto& entry : impl_->chunks)
        if (entry.second) total += entry.second->alen;
    for (const auto& entry : impl_->pitched)
        total += entry.second.samples.size() * sizeof(std::int16_t);
    return total;
}

} // namespace engine
