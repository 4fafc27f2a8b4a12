#include "OnlineFixture.h"

#include "engine/app/Director.h"
#include "engine/platform/Files.h"
#include "engine/platform/Http.h"
#include "engine/scene/Label.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "game/core/BuildSettings.h"
#include "game/core/Game.h"
#include "game/core/Random.h"
#include "game/core/StaticMethods.h"
#include "game/social/Facebook.h"
#include "tests/kit/Stage.h"

#include <SDL.h>
#include <SDL_image.h>
#include <openssl/evp.h>
#include <sys/time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

using namespace engine;
using flipnook::test::ScriptedFacebook;

namespace onlinetest {

namespace {

void registerFrames() {
    gamekit::addBoardFrames(); // a tournament board, for the restart button
    gamekit::addFrame("notification-box.png", 60, 60);
    gamekit::addFrame("loading.png", int(kLoadingIconSize), int(kLoadingIconSize));
    gamekit::addFrame("user-icon.png", int(kUserIconSize), int(kUserIconSize));
    gamekit::addFrame("pause-frame.png", 60, 60);
    gamekit::addFrame("restartGame.png", int(kRestartWidth), int(kRestartHeight));
    gamekit::addFrame("restartGamePressed.png", int(kRestartWidth), int(kRestartHeight));
    gamekit::addFrame("backMenu.png", int(kBackWidth), int(kBackHeight));
    gamekit::addFrame("backMenuPressed.png", int(kBackWidth), int(kBackHeight));
    gamekit::addFrame("facebook-button.png", int(kFacebookButtonWidth), int(kFacebookButtonHeight));
    gamekit::addFrame("facebook-button-pressed.png", int(kFacebookButtonWidth), int(kFacebookButtonHeight));
    // The rankings screens.
    for (const char* name : {"button-rankings.png", "close-button.png", "table-view-rank.png"})
        gamekit::addFrame(name, 60, 60);
    gamekit::addFrame("no-connection.png", 120, 120);
    gamekit::addFrame("user-icon-frame.png", 110, 110);
    gamekit::addFrame("user-icon-mask.png", 100, 100);
    gamekit::addFrame("facebookIcon.png", int(kLoginIconSize), int(kLoginIconSize));
    gamekit::addFrame("facebookIconPressed.png", int(kLoginIconSize), int(kLoginIconSize));
    gamekit::addFrame("box-selection.png", int(kBoxSize), int(kBoxSize));
    gamekit::addFrame("box-selected.png", 40, 40);
}

// Binary mode keeps the bytes as given, so a PNG can go through here as well as text. The stream
// is a temporary, closed at the end of its statement, so callers may reload or re-date the file at
// once.
void writeText(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

} // namespace

// The steps depend on each other: the writable directory must be known before config.ini goes into
// it, and the server must have its port before its URLs are written there.
void OnlineFixture::SetUp() {
    ASSERT_TRUE(sandbox.open("online"));
    writableDir = sandbox.dir();
    audio = sandbox.audio();
    // The flag tells a variable that was unset from one set to an empty string, so TearDown can
    // restore either state.
    if (const char* old = std::getenv("FLIPNOOK_WRITABLE_DIR")) {
        hadWritableEnv = true;
        previousWritableEnv = old;
    }
    setenv("FLIPNOOK_WRITABLE_DIR", writableDir.c_str(), 1);

    sandbox.useOwnResources();
    gamekit::writeTinyFont(sandbox.assetDir(), {int(kGlyphWidth), 255, true});
    const char* ttf = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    ASSERT_TRUE(fileExists(ttf)) << "the test TrueType font (Debian fonts-dejavu-core) is missing";
    // copy_file throws when the target exists, so the asset directory must not hold a rager.otf
    // yet.
    std::filesystem::copy_file(ttf, sandbox.assetDir() + "rager.otf");

    stage = std::make_unique<testkit::Stage>();
    registerFrames();
    gamekit::addGameLayerHolder(stage->scene());
    // A fixed seed makes the game's random choices repeat from run to run.
    Random::setFixedSeed(20261223);

    server = std::make_unique<LoopbackServer>();
    // The secret is the same constant the tests hash with, and both URLs end in a slash, so
    // requests arrive under /api/ and /pictures/.
    writeText(writableDir + "config.ini", "ranking_url=" + server->url("api/") + "\nranking_secret=" +
                                              kSecret + "\npicture_url=" + server->url("pictures/") + "\n");
    BuildSettings::reload();
    // The player's picture is in the cache, so no welcome or best-score notification
    // ever asks the real picture service.
    writeFile(profile().id + ".png", pngBytes(100, 100), 60);

    ASSERT_TRUE(flipnook::test::JvmEnvironment::env());
    flipnook::test::setHostLanguage("en");
    ScriptedFacebook::reset();
    Facebook::installHostCallbackPump();
}

void OnlineFixture::TearDown() {
    // Google Test runs TearDown even after a failed assertion in SetUp, so the stage may be
    // missing. A timeout here is ignored, since the client is destroyed next anyway.
    if (stage) settle(10);
    // No answer of this test may reach the next one.
    HttpClient::destroyInstance();
    gamekit::endGame();
    stage.reset();
    server.reset();
    if (hadWritableEnv)
        setenv("FLIPNOOK_WRITABLE_DIR", previousWritableEnv.c_str(), 1);
    else
        unsetenv("FLIPNOOK_WRITABLE_DIR");
    // Reloaded after the environment is restored, so the settings are not read again under this
    // test's directory.
    BuildSettings::reload();
    sandbox.close();
    // The sandbox owns the back end, so the pointer is dropped with it.
    audio = nullptr;
}

Scene* OnlineFixture::scene() const {
    return Director::instance()->getRunningScene();
}

Node* OnlineFixture::holder() const {
    return gamekit::holder();
}

// Unlike settle and stepUntil, this passes game time, so animations and timers move on.
void OnlineFixture::advance(double seconds) {
    stage->advance(seconds);
}

void OnlineFixture::tap(Point p) {
    stage->touchBegan(p.x, p.y);
    stage->touchEnded(p.x, p.y);
    stage->stepFrames(1);
}

// Touches the middle of the node's own box: a 100 × 90 button is hit at local (50, 45), then
// converted to world space. The assertion returns from this helper only, and the calling test goes
// on.
void OnlineFixture::tapNode(Node* node) {
    ASSERT_NE(node, nullptr);
    const Size size = node->getContentSize();
    tap(node->convertToWorldSpace(Point(size.width / 2, size.height / 2)));
}

bool OnlineFixture::settle(double limitSeconds) {
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::duration<double>(limitSeconds);
    HttpClient* http = HttpClient::getInstance();
    int quiet = 0;
    while (clock::now() < deadline) {
        // Frames of no game time: what a test sees does not depend on how long the
        // network took, only on the answers.
        stage->stepFrames(1, 0.0f);
        // deliver() runs only when no request is pending, because && stops early, so host
        // callbacks wait for the network. A frame that delivered something counts as busy, as a
        // callback may have started new work.
        const bool idle = http->pendingCount() == 0 && ScriptedFacebook::deliver() == 0;
        // Two idle frames in a row: an answer's callback may have sent another request.
        if (idle && ++quiet >= 2) return true;
        if (!idle) quiet = 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Checks the condition before stepping, so one that already holds costs no frame. Host callbacks
// are delivered in each round, even while requests are pending, which lets a test wait for a held
// request.
bool OnlineFixture::stepUntil(const std::function<bool()>& done, double limitSeconds) {
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::duration<double>(limitSeconds);
    while (clock::now() < deadline) {
        if (done()) return true;
        stage->stepFrames(1, 0.0f);
        ScriptedFacebook::deliver();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The last step may have met the condition just as the time ran out.
    return done();
}

// The id also names the picture SetUp puts in the cache, so a test that changes the id has no
// cached picture for it.
flipnook::test::ScriptedProfile OnlineFixture::profile() {
    flipnook::test::ScriptedProfile p;
    p.id = "100004217512345";
    p.name = "Ana";
    p.lastName = "Lopez";
    p.email = "ana@example.org";
    p.gender = "female";
    p.locale = "es_ES";
    return p;
}

void OnlineFixture::logInHost(const flipnook::test::ScriptedProfile& who,
                              const std::vector<std::string>& friends) {
    ScriptedFacebook::setProfile(who);
    ScriptedFacebook::setFriends(friends);
    ScriptedFacebook::setSessionActive(true);
}

std::string OnlineFixture::sha1Hex(const std::string& text) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), md, &length, EVP_sha1(), nullptr);
    std::string hex;
    char buf[3];
    for (unsigned i = 0; i < length; ++i) {
        // Two digits with a leading zero: byte 10 gives "0a". SHA-1's 20 bytes therefore make 40
        // characters.
        std::snprintf(buf, sizeof buf, "%02x", md[i]);
        hex += buf;
    }
    return hex;
}

// Goes through a temporary file, named by process id so test processes running side by side do not
// share it. Returns an empty string on failure.
std::string pngBytes(int width, int height) {
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGBA32);
    if (!surface) return "";
    SDL_FillRect(surface, nullptr, SDL_MapRGBA(surface->format, 200, 120, 40, 255));
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("flipnook-online-png-" + std::to_string(::getpid()) + ".png"))
                                 .string();
    const bool saved = IMG_SavePNG(surface, path.c_str()) == 0;
    SDL_FreeSurface(surface);
    std::string bytes = saved ? readWholeFile(path) : std::string();
    std::remove(path.c_str());
    return bytes;
}

std::string OnlineFixture::writeFile(const std::string& name, const std::string& bytes,
                                     double ageSeconds) const {
    const std::string path = writableDir + name;
    writeText(path, bytes);
    // The date is set after writing, since writing would renew it. With an age of 60 the file
    // looks one minute old.
    const double when = double(std::time(nullptr)) - ageSeconds;
    struct timeval times[2];
    times[0].tv_sec = times[1].tv_sec = time_t(when);
    times[0].tv_usec = times[1].tv_usec = 0;
    utimes(path.c_str(), times);
    return path;
}

// The error-code overload reports a path that cannot be examined as absent instead of throwing.
bool fileExists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

// A missing file gives an empty string, just like an empty one.
std::string readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::vector<std::string> OnlineFixture::effectsPlayed() const {
    return gamekit::effectsPlayed(*audio);
}

// A notification is recognised by its type, a nine-slice sprite directly on the scene. Each of its
// labels is listed, so a title with a shadow appears twice.
std::vector<std::string> OnlineFixture::notificationTexts() const {
    std::vector<std::string> out;
    for (engine::Node* box : scene()->getChildren())
        if (dynamic_cast<engine::NineSliceSprite*>(box))
            for (engine::Node* child : box->getChildren())
                if (auto* label = dynamic_cast<engine::Label*>(child)) out.push_back(label->getString());
    return out;
}

bool OnlineFixture::notified(const char* key) const {
    const auto texts = notificationTexts();
    return std::find(texts.begin(), texts.end(), StaticMethods::localizedString(key, nullptr, nullptr)) !=
           texts.end();
}

} // namespace onlinetest
