/*
 * Passes the game's sound calls to a single back end, chosen at compile time unless one is
 * installed. Commands go through backend(), which creates the default when none is held, so even a
 * stop can create one; the queries read backend_ directly and fall back to fixed answers.
 */
#include "engine/audio/Audio.h"

#ifdef __EMSCRIPTEN__
#include "engine/audio/web/WebAudioBackend.h"
using DefaultAudioBackend = engine::WebAudioBackend;
#else
#include "engine/audio/sdl/SdlAudioBackend.h"
using DefaultAudioBackend = engine::SdlAudioBackend;
#endif

namespace engine {

Audio& Audio::instance() {
    static Audio audio;
    return audio;
}

// The previous back end is destroyed here, and its music volume is not carried over.
void Audio::setBackend(std::unique_ptr<AudioBackend> backend) {
    backend_ = std::move(backend);
}

AudioBackend& Audio::backend() {
    if (!backend_) backend_ = std::make_unique<DefaultAudioBackend>();
    return *backend_;
}

// Not final: a later command builds a new back end.
void Audio::shutdown() {
    backend_.reset();
}

void Audio::preloadEffect(const std::string& file) {
    backend().preloadEffect(file);
}

unsigned Audio::playEffect(const std::string& file, bool loop, float pitch, float pan, float gain) {
    return backend().playEffect(file, loop, pitch, pan, gain);
}

void Audio::pauseAllEffects() {
    backend().pauseAllEffects();
}
void Audio::resumeAllEffects() {
    backend().resumeAllEffects();
}
void Audio::stopAllEffects() {
    backend().stopAllEffects();
}
void Audio::playBackgroundMusic(const std::string& file, bool loop) {
    backend().playMusic(file, loop);
}
void Audio::stopBackgroundMusic(bool releaseData) {
    backend().stopMusic(releaseData);
}
void Audio::pauseBackgroundMusic() {
    backend().pauseMusic();
}
void Audio::resumeBackgroundMusic() {
    backend().resumeMusic();
}
void Audio::setBackgroundMusicVolume(float volume) {
    backend().setMusicVolume(volume);
}
float Audio::getBackgroundMusicVolume() const {
    // 1 is the answer while no back end exists, so asking does not create one.
    return backend_ ? backend_->getMusicVolume() : 1.f;
}
bool Audio::isBackgroundMusicPlaying() const {
    return backend_ && backend_->isMusicPlaying();
}

} // namespace engine
