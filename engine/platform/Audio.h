#pragma once
// Sound effects and one background music track. Back ends: platform/sdl (SDL2_mixer)
// and platform/recording (lists every call, for tests).
#include <memory>
#include <string>
#include <vector>

namespace engine {

class AudioBackend {
public:
    virtual ~AudioBackend() = default;
    virtual void preloadEffect(const std::string& path) = 0;
    virtual unsigned playEffect(const std::string& path, bool loop, float pitch, float pan, float gain) = 0;
    virtual void pauseAllEffects() = 0;
    virtual void resumeAllEffects() = 0;
    virtual void stopAllEffects() = 0;
    virtual void playMusic(const std::string& path, bool loop) = 0;
    virtual void stopMusic(bool releaseData) = 0;
    virtual void pauseMusic() = 0;
    virtual void resumeMusic() = 0;
    virtual void setMusicVolume(float volume) = 0;
    virtual float getMusicVolume() const = 0;
    virtual bool isMusicPlaying() const = 0;
};

// The engine's audio: names resolve through Files' search paths.
class Audio {
public:
    static Audio& instance();
    // Replaces the back end (tests install a recording one). Takes ownership.
    void setBackend(std::unique_ptr<AudioBackend> backend);
    AudioBackend& backend();

    void preloadEffect(const std::string& file);
    unsigned playEffect(const std::string& file, bool loop = false, float pitch = 1, float pan = 0,
                        float gain = 1);
    void pauseAllEffects();
    void resumeAllEffects();
    void playBackgroundMusic(const std::string& file, bool loop = true);
    void stopBackgroundMusic(bool releaseData = false);
    void pauseBackgroundMusic();
    void resumeBackgroundMusic();
    void setBackgroundMusicVolume(float volume);
    float getBackgroundMusicVolume() const;
    bool isBackgroundMusicPlaying() const;

private:
    std::unique_ptr<AudioBackend> backend_;
};

// Records calls as lines such as "playEffect effects/flip.ogg loop=0" for tests.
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
    bool isMusicPlaying() const override { return playing_; }
    // Calls that start with `prefix`.
    std::vector<std::string> callsStartingWith(const std::string& prefix) const;

private:
    float volume_ = 1;
    bool playing_ = false;
    unsigned nextId_ = 1;
};

} // namespace engine
