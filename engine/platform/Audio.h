#pragma once
// Sound effects and one background music track. Back ends: platform/sdl (SDL2_mixer,
// the default) and the recording one below (lists every call, for tests). Back ends get
// names as the game gives them and resolve them through Files' search paths. A missing
// or broken file is logged once and plays nothing. Main thread only.
#include <memory>
#include <string>
#include <vector>

namespace engine {

class AudioBackend {
public:
    virtual ~AudioBackend() = default;
    virtual void preloadEffect(const std::string& path) = 0;
    // pitch: speed factor (1 unchanged); pan: -1 left .. 1 right; gain: 0 .. 1.
    // Returns an id, 0 when nothing plays.
    virtual unsigned playEffect(const std::string& path, bool loop, float pitch, float pan, float gain) = 0;
    virtual void pauseAllEffects() = 0;
    virtual void resumeAllEffects() = 0;
    virtual void stopAllEffects() = 0;
    virtual void playMusic(const std::string& path, bool loop) = 0;
    // Keeps the decoded track for a quick restart unless releaseData.
    virtual void stopMusic(bool releaseData) = 0;
    virtual void pauseMusic() = 0;
    virtual void resumeMusic() = 0;
    virtual void setMusicVolume(float volume) = 0;
    virtual float getMusicVolume() const = 0;
    // Started and neither paused nor stopped.
    virtual bool isMusicPlaying() const = 0;
};

// The engine's audio: names resolve through Files' search paths.
class Audio {
public:
    static Audio& instance();
    // Replaces the back end (tests install a recording one). Takes ownership; null
    // returns to the SDL back end on next use.
    void setBackend(std::unique_ptr<AudioBackend> backend);
    AudioBackend& backend();
    // Closes the back end (and the audio device) at exit.
    void shutdown();

    void preloadEffect(const std::string& file);
    unsigned playEffect(const std::string& file, bool loop = false, float pitch = 1, float pan = 0,
                        float gain = 1);
    void pauseAllEffects();
    void resumeAllEffects();
    void stopAllEffects();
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
