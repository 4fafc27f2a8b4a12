#pragma once
// Audio in the browser: effects decoded by the browser into Web Audio buffers (pitch,
// pan and gain per play), the music streamed by a media element. The page's audio
// module (web/shell/page.js, Module.flipnookAudio) does the playing; the browser lets
// sound start only after the player's first touch, and the page resumes it then.
#include "engine/audio/Audio.h"

#include <string>

namespace engine {

class WebAudioBackend : public AudioBackend {
public:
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
    bool isMusicPlaying() const override;
    std::size_t decodedBytes() const override;

private:
    float volume_ = 1;
    bool musicStarted_ = false, musicPaused_ = false;
};

// Where a sound's name leads: the in-memory file (a path below the resource root) when the
// page fetched it before the start, else the page-relative address of a file the page knows
// of ("resources/..."), else "".
std::string webSoundSource(const std::string& name);

} // namespace engine
