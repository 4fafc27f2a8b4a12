/*
 * Writes each audio call as a line of text and plays nothing. Beside the list it keeps a music
 * state, a volume and an id counter, so that callers get plausible answers back.
 */
#include "engine/audio/recording/RecordingAudioBackend.h"

#include <cstdio>

namespace engine {
namespace {

std::string number(float v) {
    char buf[32];
    // The %g format drops trailing zeros, so 0.5f reads "0.5" and 1.0f reads "1".
    std::snprintf(buf, sizeof buf, "%g", static_cast<double>(v));
    return buf;
}

} // namespace

void RecordingAudioBackend::preloadEffect(const std::string& path) {
    calls.push_back("preloadEffect " + path);
}

unsigned RecordingAudioBackend::playEffect(const std::string& path, bool loop, float pitch, float pan,
                                           float gain) {
    // The plain case reads "playEffect effects/flip.ogg loop=0"; the rest only when set.
    std::string line = "playEffect " + path + " loop=" + (loop ? "1" : "0");
    if (pitch != 1) line += " pitch=" + number(pitch);
    if (pan != 0) line += " pan=" + number(pan);
    if (gain != 1) line += " gain=" + number(gain);
    calls.push_back(line);
    // Ids count up from 1 because 0 tells the caller that nothing plays.
    return nextId_++;
}

void RecordingAudioBackend::pauseAllEffects() {
    calls.push_back("pauseAllEffects");
}
void RecordingAudioBackend::resumeAllEffects() {
    calls.push_back("resumeAllEffects");
}
void RecordingAudioBackend::stopAllEffects() {
    calls.push_back("stopAllEffects");
}

void RecordingAudioBackend::playMusic(const std::string& path, bool loop) {
    calls.push_back("playMusic " + path + " loop=" + (loop ? "1" : "0"));
    state_ = Music::Playing;
}

void RecordingAudioBackend::stopMusic(bool releaseData) {
    calls.push_back(std::string("stopMusic release=") + (releaseData ? "1" : "0"));
    state_ = Music::Stopped;
}

void RecordingAudioBackend::pauseMusic() {
    calls.push_back("pauseMusic");
    // Only playing music can become paused, so a pause and resume after a stop leave it stopped,
    // though both calls are listed.
    if (state_ == Music::Playing) state_ = Music::Paused;
}

void RecordingAudioBackend::resumeMusic() {
    calls.push_back("resumeMusic");
    if (state_ == Music::Paused) state_ = Music::Playing;
}

void RecordingAudioBackend::setMusicVolume(float volume) {
    calls.push_back("setMusicVolume " + number(volume));
    // The line above keeps the volume as given, while the stored one is clamped: 1.5 is listed as
    // 1.5 but reads back as 1.
    volume_ = volume < 0 ? 0 : volume > 1 ? 1 : volume;
}

std::vector<std::string> RecordingAudioBackend::callsStartingWith(const std::string& prefix) const {
    std::vector<std::string> out;
    // Matches keep their call order, and an empty prefix returns the whole list.
    for (const std::string& c : calls)
        if (c.compare(0, prefix.size(), prefix) == 0) out.push_back(c);
    return out;
}

} // namespace engine
