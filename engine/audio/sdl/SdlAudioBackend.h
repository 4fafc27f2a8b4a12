#pragma once
// Audio through SDL2_mixer: effects as decoded chunks (one mixer channel each while
// playing), one music stream. The device opens on first use; without a device every
// call logs once and plays nothing. Mixer callbacks are not used, so nothing of the
// engine ever runs on the audio thread.
#include "engine/audio/Audio.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace engine {

class SdlAudioBackend : public AudioBackend {
public:
    SdlAudioBackend();
    ~SdlAudioBackend() override;

    void preloadEffect(const std::string& path) override;
    std::size_t decodedBytes() const override;
    // 0 when nothing plays (missing or broken file, no free channel, no device).
    unsigned playEffect(const std::string& path, bool loop, float pitch, float pan, float gain) override;
    void pauseAllEffects() override;
    void resumeAllEffects() override;
    void stopAllEffects() override;
    void playMusic(const std::string& path, bool loop) override;
    void stopMusic(bool releaseData) override;
    void pauseMusic() override;
    void resumeMusic() override;
    void setMusicVolume(float volume) override;
    float getMusicVolume() const override;
    // Started, not paused and not finished.
    bool isMusicPlaying() const override;

    // For tests and diagnostics.
    bool deviceOpen() const;
    int effectsPlaying() const; // channels playing, paused ones included
    int effectsPaused() const;
    bool isMusicPaused() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Interleaved signed 16-bit samples played `pitch` times faster (linear interpolation):
// the result has about 1/pitch as many frames. Pitch is clamped to [0.25, 4].
std::vector<std::int16_t> resampleForPitch(const std::int16_t* samples, std::size_t frames, int channels,
                                           float pitch);

} // namespace engine
