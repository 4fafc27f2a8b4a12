#pragma once
#include "engine/audio/Audio.h"

#include <string>
#include <vector>

namespace engine {

// Records calls as lines for tests: "preloadEffect N", "playEffect N loop=0" (then
// " pitch=P", " pan=P", " gain=G" when not 1, 0, 1), "pauseAllEffects", "resumeAllEffects",
// "stopAllEffects", "playMusic N loop=1", "stopMusic release=0", "pauseMusic",
// "resumeMusic", "setMusicVolume 0.5".
class RecordingAudioBackend : public AudioBackend {
public:
    std::vector<std::string> calls;
    void preloadEffect(const std::string& path) override;
    unsigned playEffect(const std::string& path, bool loop, float pitch, float pan, float gain) override;
    void pauseAllEffects() override;
    void resumeAllEffects() override;
    void stopAllEffects() override;
    void playMusic(const std::string& path, bool loop) override;
    void stopMusic(bool releaseData) override;
    void pauseMusic() override;
    void resumeMusic() override;
    void setMusicVolume(float volume) override;
    float getMusicVolume() const override { return volume_; }
    bool isMusicPlaying() const override { return state_ == Music::Playing; }
    // Calls that start with `prefix`.
    std::vector<std::string> callsStartingWith(const std::string& prefix) const;

private:
    enum class Music { Stopped, Playing, Paused };
    float volume_ = 1;
    Music state_ = Music::Stopped;
    unsigned nextId_ = 1;
};

} // namespace engine
