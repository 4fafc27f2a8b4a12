/*
 * Tests the audio code at three levels. A recording backend behind the Audio facade shows which
 * calls are passed on and in what form, the pitch resampler is checked on plain numbers, and the
 * SDL backend plays small generated files through SDL's dummy driver. The SDL tests look up their
 * files through the shared Files instance, which the fixture points at a temporary folder and
 * resets afterwards. Failures are judged by the number of logged problems as well as by the
 * silence.
 */
#include "engine/audio/recording/RecordingAudioBackend.h"
#include "engine/audio/sdl/SdlAudioBackend.h"
#include "engine/platform/Files.h"

#include "TestKit.h"

#include <SDL_mixer.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using engine::Audio;
using engine::Files;
using engine::RecordingAudioBackend;
using engine::SdlAudioBackend;
using testkit::LogCapture;
using testkit::ScopedEnv;
using testkit::TempDir;

namespace {

// A mono 16-bit WAV with a quiet tone.
std::string wav(double seconds, int rate = 22050) {
    // Half a second at the default rate gives 11025 frames, which is 22050 bytes of samples.
    const std::uint32_t frames = static_cast<std::uint32_t>(seconds * rate);
    std::string data;
    for (std::uint32_t i = 0; i < frames; ++i) {
        auto s = static_cast<std::int16_t>(3000 * std::sin(i * 2 * M_PI * 440 / rate));
        data.append(reinterpret_cast<const char*>(&s), 2);
    }
    // These copy the number's bytes in the machine's order, which is the order WAV wants on a
    // little-endian machine.
    auto u32 = [](std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [](std::uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
    // The first size leaves out the 8 bytes of "RIFF" and of the size itself, so it is 36 header
    // bytes plus the samples: 22086 for that half second. One mono 16-bit frame takes 2 bytes,
    // hence rate * 2 bytes per second.
    return "RIFF" + u32(36 + static_cast<std::uint32_t>(data.size())) + "WAVEfmt " + u32(16) + u16(1) +
           u16(1) + u32(rate) + u32(rate * 2) + u16(2) + u16(16) + "data" +
           u32(static_cast<std::uint32_t>(data.size())) + data;
}

TEST(AudioTest, RecordingBackendListsEveryCallThroughTheFacade) {
    auto owned = std::make_unique<RecordingAudioBackend>();
    // Ownership moves to the facade below, so this plain pointer is kept for reading the record.
    // It is last used before the backend is replaced at the end.
    RecordingAudioBackend* rec = owned.get();
    Audio& audio = Audio::instance();
    audio.setBackend(std::move(owned));
    ASSERT_EQ(&audio.backend(), rec);

    audio.preloadEffect("effects/flip.ogg");
    EXPECT_NE(audio.playEffect("effects/flip.ogg"), 0u);
    audio.playEffect("effects/glitter.ogg", true, 1.5f, -0.5f, 0.25f);
    EXPECT_FALSE(audio.isBackgroundMusicPlaying());
    audio.playBackgroundMusic("music/game-01.mp3");
    EXPECT_TRUE(audio.isBackgroundMusicPlaying());
    audio.setBackgroundMusicVolume(0.5f);
    EXPECT_FLOAT_EQ(audio.getBackgroundMusicVolume(), 0.5f);
    audio.pauseAllEffects();
    audio.pauseBackgroundMusic();
    EXPECT_FALSE(audio.isBackgroundMusicPlaying());
    audio.resumeAllEffects();
    audio.resumeBackgroundMusic();
    EXPECT_TRUE(audio.isBackgroundMusicPlaying());
    audio.stopBackgroundMusic();
    EXPECT_FALSE(audio.isBackgroundMusicPlaying());
    audio.resumeBackgroundMusic(); // a stopped track stays stopped
    EXPECT_FALSE(audio.isBackgroundMusicPlaying());
    audio.playBackgroundMusic("music/main-menu.mp3", false);
    audio.stopBackgroundMusic(true);
    audio.stopAllEffects();

    // Queries such as isBackgroundMusicPlaying leave no entry. Pitch, pan and gain show up for the
    // call that set them, while the plain call lists its loop flag alone. The second resumeMusic
    // is recorded even though it starts nothing.
    const std::vector<std::string> expected = {
        "preloadEffect effects/flip.ogg",
        "playEffect effects/flip.ogg loop=0",
        "playEffect effects/glitter.ogg loop=1 pitch=1.5 pan=-0.5 gain=0.25",
        "playMusic music/game-01.mp3 loop=1",
        "setMusicVolume 0.5",
        "pauseAllEffects",
        "pauseMusic",
        "resumeAllEffects",
        "resumeMusic",
        "stopMusic release=0",
        "resumeMusic",
        "playMusic music/main-menu.mp3 loop=0",
        "stopMusic release=1",
        "stopAllEffects",
    };
    EXPECT_EQ(rec->calls, expected);
    // The filter goes by the start of the entry, so the preload of the same file and the other
    // effect are left out.
    EXPECT_EQ(rec->callsStartingWith("playEffect effects/flip.ogg"),
              std::vector<std::string>{"playEffect effects/flip.ogg loop=0"});
    audio.setBackend(nullptr);
}

// A straight ramp makes the right answer easy to work out: source frame n holds 10 * n on the left
// and the negative on the right. Swapped channels or a wrong reading position would show at once.
TEST(AudioTest, PitchResamplingKeepsTheWaveShape) {
    std::vector<std::int16_t> ramp; // stereo: left rises, right falls
    for (int i = 0; i < 1000; ++i) {
        ramp.push_back(static_cast<std::int16_t>(i * 10));
        ramp.push_back(static_cast<std::int16_t>(-i * 10));
    }
    struct Case {
        float pitch;
        std::size_t frames;
    };
    // The output has 1000 / pitch frames, rounded down, so 1.5 gives 666. Pitch is held between
    // 0.25 and 4, which is why 10 gives 250 frames and 0.01 gives 4000.
    for (Case c :
         {Case{1, 1000}, Case{2, 500}, Case{0.5f, 2000}, Case{1.5f, 666}, Case{10, 250}, Case{0.01f, 4000}}) {
        SCOPED_TRACE(c.pitch);
        auto out = engine::resampleForPitch(ramp.data(), 1000, 2, c.pitch);
        ASSERT_EQ(out.size(), c.frames * 2);
        float p = std::clamp(c.pitch, 0.25f, 4.f);
        for (std::size_t f = 0; f < c.frames; f += 97) {
            // Output frame f reads the source at f * p, no further than the last frame, 999. At
            // pitch 1.5, frame 97 falls on 145.5, between two source frames, and should hold about
            // 1455.
            double expected = std::min(static_cast<double>(f) * p, 999.0) * 10;
            EXPECT_NEAR(out[f * 2], expected, 1.0) << f;
            EXPECT_NEAR(out[f * 2 + 1], -expected, 1.0) << f;
        }
    }
    EXPECT_TRUE(engine::resampleForPitch(ramp.data(), 0, 2, 1).empty());
}

// Runs the real SDL backend on files written for each test. The two broken files exist and have
// fitting names but hold no decodable sound, so they fail later than a missing file does.
class SdlAudioTest : public ::testing::Test {
protected:
    void SetUp() override {
        tmp.write("iphonehd/effects/tone.wav", wav(0.5));
        tmp.write("iphonehd/music/loop.wav", wav(2.0, 44100));
        tmp.write("iphonehd/effects/broken.ogg", "OggS but not really an ogg stream at all");
        tmp.write("iphonehd/music/broken.mp3", std::string(64, '\x07'));
        Files::instance().setResourceRoot(tmp.path());
        Files::instance().setSearchPaths({"iphonehd"});
    }
    // Files is shared by the whole process, so the root and search paths are cleared before the
    // temporary folder they point to goes away.
    void TearDown() override {
        Files::instance().setResourceRoot("");
        Files::instance().setSearchPaths({});
    }
    // Members are built before SetUp and the test body, so the driver choice is in place by the
    // time a test creates its SdlAudioBackend.
    ScopedEnv driver{"SDL_AUDIODRIVER", std::string("dummy")};
    ScopedEnv noResEnv{"FLIPNOOK_RESOURCES", std::nullopt};
    TempDir tmp;
};

TEST_F(SdlAudioTest, EffectsPlayPauseResumeAndStop) {
    LogCapture log;
    SdlAudioBackend sdl;
    sdl.preloadEffect("effects/tone.wav");
    ASSERT_TRUE(sdl.deviceOpen());
    EXPECT_NE(sdl.playEffect("effects/tone.wav", false, 1, 0, 1), 0u);
    EXPECT_NE(sdl.playEffect("effects/tone.wav", true, 1.5f, -0.5f, 0.3f), 0u);
    // A full path works as well as a name found through the search paths. A gain of 0 is silent
    // but still counts as a playing effect, which makes three.
    EXPECT_NE(sdl.playEffect(tmp.path() + "iphonehd/effects/tone.wav", true, 0.5f, 1, 0), 0u);
    EXPECT_EQ(sdl.effectsPlaying(), 3);
    sdl.pauseAllEffects();
    EXPECT_EQ(sdl.effectsPaused(), 3);
    sdl.resumeAllEffects();
    EXPECT_EQ(sdl.effectsPaused(), 0);
    EXPECT_EQ(sdl.effectsPlaying(), 3);
    sdl.stopAllEffects();
    EXPECT_EQ(sdl.effectsPlaying(), 0);
    EXPECT_TRUE(log.problems("Audio").empty());
}

TEST_F(SdlAudioTest, MusicPlaysPausesResumesAndStops) {
    LogCapture log;
    SdlAudioBackend sdl;
    EXPECT_FALSE(sdl.isMusicPlaying());
    sdl.playMusic("music/loop.wav", true);
    EXPECT_TRUE(sdl.isMusicPlaying());
    sdl.setMusicVolume(0.25f);
    EXPECT_FLOAT_EQ(sdl.getMusicVolume(), 0.25f);
    // Passing -1 reads SDL's volume without changing it. A quarter of MIX_MAX_VOLUME, which is
    // 128, is 32.
    EXPECT_EQ(Mix_VolumeMusic(-1), MIX_MAX_VOLUME / 4);
    sdl.pauseMusic();
    EXPECT_FALSE(sdl.isMusicPlaying());
    EXPECT_TRUE(sdl.isMusicPaused());
    sdl.resumeMusic();
    EXPECT_TRUE(sdl.isMusicPlaying());
    sdl.stopMusic(false);
    EXPECT_FALSE(sdl.isMusicPlaying());
    // Resuming acts on a paused track and does not restart a stopped one, even though the track
    // was kept.
    sdl.resumeMusic();
    EXPECT_FALSE(sdl.isMusicPlaying());
    sdl.playMusic("music/loop.wav", false); // the kept track starts again
    EXPECT_TRUE(sdl.isMusicPlaying());
    // The volume set before the stop still applies to the new start.
    EXPECT_EQ(Mix_VolumeMusic(-1), MIX_MAX_VOLUME / 4);
    // Values above the range are held at 1.
    sdl.setMusicVolume(7);
    EXPECT_FLOAT_EQ(sdl.getMusicVolume(), 1);
    sdl.stopMusic(true);
    EXPECT_FALSE(sdl.isMusicPlaying());
    EXPECT_TRUE(log.problems("Audio").empty());
}

TEST_F(SdlAudioTest, MissingOrBrokenFilesLogOnceAndPlayNothing) {
    LogCapture log;
    SdlAudioBackend sdl;
    for (const char* name : {"effects/none.ogg", "effects/broken.ogg"}) {
        SCOPED_TRACE(name);
        // Both names write to the same log, so the count is taken afresh for each. One preload and
        // three plays must add a single problem that names the file.
        const std::size_t before = log.problems("Audio").size();
        sdl.preloadEffect(name);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(sdl.playEffect(name, false, 1, 0, 1), 0u);
        EXPECT_EQ(sdl.effectsPlaying(), 0);
        ASSERT_EQ(log.problems("Audio").size(), before + 1);
        EXPECT_NE(log.problems("Audio").back().message.find(name), std::string::npos);
    }
    // A working track plays first, so the check below shows that asking for an unplayable one ends
    // the current music instead of leaving it on.
    sdl.playMusic("music/loop.wav", true);
    for (const char* name : {"music/none.mp3", "music/broken.mp3"}) {
        SCOPED_TRACE(name);
        const std::size_t before = log.problems("Audio").size();
        for (int i = 0; i < 3; ++i)
            sdl.playMusic(name, true);
        EXPECT_FALSE(sdl.isMusicPlaying());
        EXPECT_EQ(log.problems("Audio").size(), before + 1);
    }
    // Working files still play afterwards.
    EXPECT_NE(sdl.playEffect("effects/tone.wav", false, 1, 0, 1), 0u);
    sdl.playMusic("music/loop.wav", true);
    EXPECT_TRUE(sdl.isMusicPlaying());
}

TEST_F(SdlAudioTest, NoDeviceLogsOnceAndPlaysNothing) {
    // This replaces the fixture's dummy driver for the length of the test, and must come before
    // the backend is created.
    ScopedEnv noDriver("SDL_AUDIODRIVER", std::string("no-such-driver"));
    LogCapture log;
    SdlAudioBackend sdl;
    EXPECT_EQ(sdl.playEffect("effects/tone.wav", false, 1, 0, 1), 0u);
    sdl.playMusic("music/loop.wav", true);
    sdl.pauseAllEffects();
    sdl.resumeMusic();
    EXPECT_FALSE(sdl.deviceOpen());
    EXPECT_FALSE(sdl.isMusicPlaying());
    // Four calls needed the device, yet its absence is reported once.
    EXPECT_EQ(log.problems("Audio").size(), 1u);
}

} // namespace
