// The splash screen and the main screen's login button with the real host in a JVM:
// version texts, localized captions and the social-network calls.
#include "CoreFixture.h"

#include "engine/platform/Files.h"
#include "engine/platform/SettingsStore.h"
#include "engine/scene/Label.h"
#include "engine/ui/Menu.h"
#include "game/BuildConfig.h"
#include "game/core/Game.h"
#include "game/core/MenuItemLabelExtend.h"
#include "game/core/MenuItemSpriteExtend.h"
#include "game/core/StaticMethods.h"
#include "game/menus/MainOptionsLayer.h"
#include "game/menus/MainScreenLayer.h"
#include "game/menus/SplashLayer.h"
#include "game/social/Facebook.h"
#include "tests/host/JvmEnvironment.h"

#include <algorithm>
#include <filesystem>

using namespace engine;
using coretest::CoreFixture;
using flipnook::test::ScriptedFacebook;

namespace {

// Runs the splash and main screens against a host in a JVM, with ScriptedFacebook recording the
// social calls and giving the answers a test has set. A typical test builds a screen, discards the
// calls made so far, then touches a button or advances time and looks at the names of the new
// calls. Most expected captions are fetched through StaticMethods::localizedString. The host
// language and the script outlive a single test, so SetUp sets both again before each one.
class HostTextsTest : public CoreFixture {
protected:
    void SetUp() override {
        // The base part comes first because the font copy below needs the writable directory it
        // prepares.
        CoreFixture::SetUp();
        ASSERT_TRUE(flipnook::test::JvmEnvironment::env());
        flipnook::test::setHostLanguage("en");
        ScriptedFacebook::reset();
        // The login button's TrueType font: any font file under the game's name will do.
        std::error_code ec;
        // Passing ec keeps a missing source font or an existing target from ending SetUp with an
        // exception.
        std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                                   writableDir + "resources/iphonehd/rager.otf", ec);
    }
    static std::string localized(const char* key) {
        return StaticMethods::localizedString(key, nullptr, nullptr);
    }
    // Cuts each recorded call at its first space, leaving the bare name. For a call without a
    // space, find returns npos and substr keeps the whole string.
    std::vector<std::string> hostCalls() {
        std::vector<std::string> names;
        for (const std::string& c : ScriptedFacebook::takeCalls())
            names.push_back(c.substr(0, c.find(' ')));
        return names;
    }
    // Compares whole names, so a silent "logInShadow" is not taken for "logIn".
    bool called(const std::vector<std::string>& calls, const char* name) {
        return std::find(calls.begin(), calls.end(), name) != calls.end();
    }
    // Neither lookup is checked for null, so the screen must already have its menu and login
    // button.
    Node* loginButton(MainScreenLayer* ms) { return ms->getChildByTag(41)->getChildByTag(42); }
};

TEST_F(HostTextsTest, SplashShowsVersionAndBuildAndLogsInSilently) {
    Game::setGameLayer(SplashLayer::create(), 0, 22);
    Label* version = nullptr;
    for (Node* child : screen(22)->getChildren())
        if (auto* l = dynamic_cast<Label*>(child)) version = l;
    ASSERT_NE(version, nullptr);
    // Same pattern as without a host, where the two empty texts give " ()"; here the build
    // configuration fills both places.
    EXPECT_EQ(version->getString(), std::string(FLIPNOOK_CFG_VERSION) + " (" + FLIPNOOK_CFG_BUILD + ")");

    ScriptedFacebook::takeCalls();
    // 0.45 and then 0.55 seconds bracket the silent login at half a second, so it must come
    // neither with the splash itself nor much later.
    stage->advance(0.45);
    EXPECT_FALSE(called(hostCalls(), "logInShadow"));
    stage->advance(0.1);
    EXPECT_TRUE(called(hostCalls(), "logInShadow"));
}

TEST_F(HostTextsTest, LoginButtonFollowsTheSession) {
    struct Case {
        bool session;
        const char* key;
        const char* call;
        bool loading;
    };
    for (const Case& c :
         {Case{false, "FACEBOOK_LOGIN", "logIn", true}, Case{true, "FACEBOOK_LOGOUT", "logOut", false}}) {
        SCOPED_TRACE(c.key);
        // SetUp resets the script, so the session state and the answer have to be set after it,
        // and before the screen that reads them is created.
        TearDown();
        SetUp();
        ScriptedFacebook::setSessionActive(c.session);
        // Holding the answer back leaves a login pending, so its loading screen is still up when
        // the test looks for it. A logout shows none.
        ScriptedFacebook::setAnswer(c.call, ScriptedFacebook::Answer::Hold);
        auto* ms = MainScreenLayer::create(13);
        ASSERT_NE(ms, nullptr);
        Game::setGameLayer(ms, 0, 18);

        auto* label = dynamic_cast<Label*>(loginButton(ms)->getChildByTag(MenuItemSpriteExtend::kCaptionTag));
        ASSERT_NE(label, nullptr);
        // If the key had no text, both sides of the next comparison could be empty and still
        // match.
        EXPECT_FALSE(localized(c.key).empty());
        EXPECT_EQ(label->getString(), localized(c.key));
        EXPECT_FALSE(label->isBitmapFont());
        // The caption sits 20 units right of the button's middle; on a 320 x 90 button that is
        // (180, 45).
        EXPECT_EQ(label->getPosition(), Point(loginButton(ms)->getContentSize().width / 2 + 20,
                                              loginButton(ms)->getContentSize().height / 2));
        EXPECT_EQ(label->getWidth(), 225);

        // Discards the calls made while the screen was built, so that those found below come from
        // the touch.
        ScriptedFacebook::takeCalls();
        touchNode(loginButton(ms));
        EXPECT_TRUE(called(hostCalls(), c.call));
        EXPECT_EQ(loadingScreen() != nullptr, c.loading);
    }
}

TEST_F(HostTextsTest, ModeButtonCaptionsAreLocalizedAndFitted) {
    auto* ms = MainScreenLayer::create(13);
    ASSERT_NE(ms, nullptr);
    Game::setGameLayer(ms, 0, 18);
    // The loop relies on the order of the menu's children: the first two must be the family and
    // challenge buttons, matching the table below.
    const auto& items = ms->getChildByTag(41)->getChildren();
    const std::pair<const char*, float> captions[] = {{"KIDS_MODE_TEXT", 275}, {"CHALLENGE_MODE_TEXT", 300}};
    for (std::size_t i = 0; i < 2; ++i) {
        auto* label = dynamic_cast<Label*>(items[i]->getChildByTag(MenuItemSpriteExtend::kCaptionTag));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->getString(), localized(captions[i].first));
        EXPECT_FALSE(label->getString().empty());
        // The content height is unscaled, so it is multiplied by the label's scale. The limit is
        // 50 with five percent of slack, that is 52.5.
        EXPECT_LE(double(label->getScale()) * label->getContentSize().height, 50 * 1.05);
        EXPECT_EQ(label->getWidth(), captions[i].second);
    }
}

// The options' language row: the language by its own name; a step saves the choice, and
// the main screen comes back at once in the new language with the panel open on it.
TEST_F(HostTextsTest, TheLanguageRowChoosesSavesAndRebuildsTheScreenInTheNewLanguage) {
    auto* ms = MainScreenLayer::create(MainScreenLayer::kFromSplash);
    ASSERT_NE(ms, nullptr);
    Game::setGameLayer(ms, 0, MainScreenLayer::kTag);
    ms->showMainOptionsMenu();
    stage->advance(0.3);
    // Looks the panel up afresh on each call, because a language step replaces the whole screen
    // and a kept pointer would refer to the old one.
    auto options = [&] {
        Node* s = screen(MainScreenLayer::kTag);
        return s ? dynamic_cast<MainOptionsLayer*>(s->getChildByTag(MainScreenLayer::kOptionsOverlayTag))
                 : nullptr;
    };
    // A wrong item or label type gives "(none)", which fails as a readable mismatch. The panel,
    // its frame and its menu must exist, as they are used unchecked.
    auto shownName = [&] {
        Node* menu =
            options()->getChildByTag(MainOptionsLayer::kFrameTag)->getChildByTag(MainOptionsLayer::kMenuTag);
        auto* item = dynamic_cast<MenuItemLabelExtend*>(menu->getChildByTag(MainOptionsLayer::kLanguageTag));
        auto* label = item ? dynamic_cast<Label*>(item->getLabel()) : nullptr;
        return label ? label->getString() : std::string("(none)");
    };
    auto kidsCaption = [&] {
        Node* item =
            screen(MainScreenLayer::kTag)->getChildByTag(MainScreenLayer::kMainMenuTag)->getChildren()[0];
        return dynamic_cast<Label*>(item->getChildByTag(MenuItemSpriteExtend::kCaptionTag))->getString();
    };
    ASSERT_NE(options(), nullptr);
    EXPECT_EQ(shownName(), "English");
    // Forgets the music calls made so far, so the check after the loop covers the language changes
    // alone.
    clearAudio();

    struct Step {
        int steps;
        const char* language;
        const char* name;
        const char* kids;
    };
    // The steps count from the language reached before, not from English. Added up, Spanish lies
    // at +1, Korean at -1 and Arabic at -6 from the start.
    for (const Step& s : {Step{1, "es", "Español", "Familia"}, Step{-2, "ko", "한국어", "가족"},
                          Step{-5, "ar", "العربية", "العائلة"}}) {
        SCOPED_TRACE(s.language);
        options()->stepLanguage(s.steps);
        EXPECT_EQ(SettingsStore::instance().getString("language"), s.language);
        EXPECT_EQ(Game::getLanguage(), s.language);
        // The saved choice and the current language are checked before this frame, since they
        // change at once; the rebuilt screen is looked for after it.
        stage->advance(1.0 / 60);
        ASSERT_NE(screen(MainScreenLayer::kTag), ms) << "the screen is built again";
        ms = dynamic_cast<MainScreenLayer*>(screen(MainScreenLayer::kTag));
        ASSERT_NE(options(), nullptr) << "with the panel open";
        Node* frame = options()->getChildByTag(MainOptionsLayer::kFrameTag);
        // One frame after the rebuild the panel is already centred, at 640 / 2 = 320, and the
        // dimming is at 175. It does not slide in again, although the first opening was given 0.3
        // seconds.
        EXPECT_EQ(frame->getPosition().x, Game::getWinSize().width / 2);
        EXPECT_EQ(options()->getChildByTag(MainOptionsLayer::kDimTag)->getOpacity(), 175);
        EXPECT_EQ(shownName(), s.name);
        EXPECT_EQ(kidsCaption(), s.kids);
    }
    EXPECT_TRUE(musicCalls().empty()) << "the music plays on";
    Game::setLanguage("xx"); // no texts: refused, nothing saved
    EXPECT_EQ(Game::getLanguage(), "ar");
    EXPECT_EQ(SettingsStore::instance().getString("language"), "ar");
    // The next start: the saved language, unless --lang chose one.
    Game::DestroyGame();
    // With no language from the host, the saved "ar" decides. The game was destroyed just before,
    // so the next getLanguage starts it anew.
    flipnook::test::setHostLanguage(nullptr);
    EXPECT_EQ(Game::getLanguage(), "ar");
    Game::DestroyGame();
    // A language given by the host wins over the saved "ar". The game is destroyed again first, so
    // that the choice is made afresh.
    flipnook::test::setHostLanguage("de");
    EXPECT_EQ(Game::getLanguage(), "de");
}

} // namespace
