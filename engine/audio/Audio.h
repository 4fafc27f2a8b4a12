#pragma once
// Sound effects and one background music track. Back ends: audio/sdl (SDL2_mixer, the
// desktop's default), audio/web (Web Audio, the browser's) and audio/recording (lists
// every call, for tests). Back ends get names as the game gives them and resolve them
// through Files' search paths. A missing or broken file is logged once and plays nothing.
// Main thread only.
#include <cstddef>
#include <memory>
#include <string>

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
    // Bytes of decoded sound held (memory figures).
    virtual std::size_t decodedBytes() const { return 0; }
};

// The engine's audio: names resolve through Files' search paths.
class Audio {
public:
    static Audio& instance();
    // Replaces the back end (tests install a recording one). Takes ownership; null
    // returns to the platform's own (SDL; Web Audio in the browser) on next use.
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
    std::size_t decodedBytes() const { return backend_ ? backend_->decodedBytes() : 0; }

private:
    std::unique_ptr<AudioBackend> backend_;
};

} // namespace engine
