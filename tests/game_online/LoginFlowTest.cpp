// The login flow: the host's callbacks, the main menu's login button, and the player's
// registration, refused or unreachable.
#include "OnlineFixture.h"

#include "engine/platform/SettingsStore.h"
#include "engine/scene/Label.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "engine/ui/Menu.h"
#include "engine/ui/MenuItem.h"
#include "game/core/BuildSettings.h"
#include "game/core/Game.h"
#include "game/core/StaticMethods.h"
#include "game/menus/MainScreenLayer.h"
#include "game/social/Facebook.h"
#include "game/social/GameStaticMethods.h"

#include <fstream>

using namespace engine;
using flipnook::test::ScriptedFacebook;

namespace {

// Runs logins from the host's callback to the registration with the ranking service and on to what
// the player sees. Tests set the server's replies and the host's profile or answer first, start
// the login through Facebook, then let settle finish the outstanding work before checking. The
// outcome shows in the button's caption, the loading screen (tag 52), the notifications, the
// stored isSavedUser flag and the recorded host calls.
class LoginFlowTest : public onlinetest::OnlineFixture {
protected:
    // The main screen's login button (18 → menu 41 → button 42), its caption replaced.
    MenuItem* installMainMenu() {
        MainScreenLayer* screen = MainScreenLayer::create(MainScreenLayer::kFromSplash);
        Game::setGameLayer(screen, 0, 18);
        auto* button = dynamic_cast<MenuItem*>(stage->find({17, 18, 41, 42}));
        button->removeChildByTag(45837, true);
        // The new label takes the same tag, so relabelling treats it as the button's caption. Its
        // text is one the game does not use, which lets a test tell an untouched button from a
        // relabelled one.
        button->addChild(Label::createWithTTF("old caption", "rager.otf", 30), 0, 45837);
        return button;
    }
    static Label* caption(Node* button) { return dynamic_cast<Label*>(button->getChildByTag(45837)); }
    static std::string localized(const char* key) {
        return StaticMethods::localizedString(key, nullptr, nullptr);
    }
    Node* loadingScreen() const { return scene()->getChildByTag(52); }
    // Matches the bare name or the name followed by a space, so "logIn" does not match
    // "logInShadow". The whole record is taken even when the first call matches, so a second
    // question about the same step finds nothing.
    bool hostCalled(const std::string& call) {
        for (const std::string& c : ScriptedFacebook::takeCalls())
            if (c == call || c.rfind(call + " ", 0) == 0) return true;
        return false;
    }
};

TEST_F(LoginFlowTest, ALoginOnTheMainScreenRegistersAndRelabelsTheButton) {
    MenuItem* button = installMainMenu();
    server->setReply("/api/user", {204, ""});
    server->setReply("/api/scores", {200, "{}"});
    ScriptedFacebook::setProfile(profile());
    // Put up by hand before the login, so the check that it is gone afterwards means something.
    Game::showLoadingScreen(localized("LOADING_DATA_FACEBOOK_TEXT").c_str(), true);
    Facebook::logIn(&GameStaticMethods::afterFacebookLogin, &GameStaticMethods::cancel);
    ASSERT_TRUE(settle());

    EXPECT_EQ(server->requestsTo("/api/user").size(), 1u);
    Label* label = caption(button);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->getString(), localized("FACEBOOK_LOGOUT"));
    EXPECT_FALSE(label->isBitmapFont());
    EXPECT_EQ(label->getFontFile(), "rager.otf");
    EXPECT_EQ(label->getHorizontalAlignment(), TextHAlignment::Center);
    EXPECT_EQ(label->getPosition(),
              Point(onlinetest::kFacebookButtonWidth / 2 + 20, onlinetest::kFacebookButtonHeight / 2));
    // The caption is scaled down to fit 225, with 5% to spare: a text 300 wide needs a scale of at
    // most 236.25 / 300 = 0.7875.
    EXPECT_LE(label->getContentSize().width * label->getScale(), 225 * 1.05f);
    // A fourth child would mean that the old caption was left under the new one.
    EXPECT_EQ(button->getChildrenCount(), 3u); // normal, pressed, one caption
    // The default is false, so true can only come from a stored value.
    EXPECT_TRUE(SettingsStore::instance().getBool("isSavedUser", false));
    EXPECT_EQ(loadingScreen(), nullptr);

    // And the logout turns it back.
    ScriptedFacebook::takeCalls();
    Facebook::logOut(&GameStaticMethods::logout, &GameStaticMethods::cancel);
    ASSERT_TRUE(settle());
    ASSERT_NE(caption(button), nullptr);
    EXPECT_EQ(caption(button)->getString(), localized("FACEBOOK_LOGIN"));
}

TEST_F(LoginFlowTest, TheMainScreensOwnButtonIsRelabelled) {
    server->setReply("/api/user", {204, ""});
    server->setReply("/api/scores", {200, "{}"});
    // Here the caption is the one the screen made itself, not the one installMainMenu puts in.
    MainScreenLayer* screen = MainScreenLayer::create(13);
    ASSERT_NE(screen, nullptr);
    Game::setGameLayer(screen, 0, 18);
    Node* button = stage->find({17, 18, 41, 42});
    ASSERT_NE(button, nullptr);
    ScriptedFacebook::setProfile(profile());
    Facebook::logIn(&GameStaticMethods::afterFacebookLogin, &GameStaticMethods::cancel);
    ASSERT_TRUE(settle());
    ASSERT_NE(caption(button), nullptr);
    EXPECT_EQ(caption(button)->getString(), localized("FACEBOOK_LOGOUT"));
    // Called directly, without the host: the caption changes at once, with no settle needed.
    GameStaticMethods::logout();
    EXPECT_EQ(caption(button)->getString(), localized("FACEBOOK_LOGIN"));
}

// Refused (any status but 200 and 204) or unreachable: logged out again.
TEST_F(LoginFlowTest, ARefusedOrUnreachableServiceLogsThePlayerOut) {
    // The refused case has to come first: the unreachable one rewrites config.ini, and the service
    // address stays changed from then on.
    for (bool reachable : {true, false}) {
        SCOPED_TRACE(reachable ? "refused" : "unreachable");
        MenuItem* button = installMainMenu();
        if (reachable) {
            server->setReply("/api/user", {403, R"({"error":"bad pass"})"});
        } else {
            // A port that was just free: nothing listens there.
            onlinetest::LoopbackServer closed;
            // The server ends with this block, before the login starts, so its address is well
            // formed but no longer answered.
            const std::string url = closed.url("api/");
            // The temporary stream closes at the end of the statement, so the file is complete
            // when reload reads it.
            std::ofstream(writableDir + "config.ini")
                << "ranking_url=" << url << "\nranking_secret=" << onlinetest::kSecret << "\n";
            BuildSettings::reload();
        }
        ScriptedFacebook::setProfile(profile());
        // Drops earlier calls, so the logOut found below belongs to this pass.
        ScriptedFacebook::takeCalls();
        Game::showLoadingScreen("Connecting", true);
        Facebook::logIn(&GameStaticMethods::afterFacebookLogin, &GameStaticMethods::cancel);
        ASSERT_TRUE(settle());

        EXPECT_TRUE(hostCalled("logOut"));
        EXPECT_FALSE(Facebook::isSessionActive());
        ASSERT_NE(caption(button), nullptr);
        EXPECT_EQ(caption(button)->getString(), localized("FACEBOOK_LOGIN"));
        EXPECT_EQ(loadingScreen(), nullptr);
        EXPECT_TRUE(server->requestsTo("/api/scores").empty());
        // The default is true here, so the check passes only if false was really stored; a missing
        // key would fail it.
        EXPECT_FALSE(SettingsStore::instance().getBool("isSavedUser", true));
        EXPECT_TRUE(notified("LOGIN_FAILED_TITLE")) << "the player who waited is told";
        // Otherwise the second pass could find the first pass's notification and pass without one
        // of its own.
        advance(6); // the notification goes
    }
}

TEST_F(LoginFlowTest, CancelHidesTheLoadingScreenAndNothingElse) {
    MenuItem* button = installMainMenu();
    // The host answers through the cancel callback, so no profile is registered and the server
    // must see no request at all.
    ScriptedFacebook::setAnswer("logIn", ScriptedFacebook::Answer::Cancel);
    Game::showLoadingScreen("Connecting", true);
    Facebook::logIn(&GameStaticMethods::afterFacebookLogin, &GameStaticMethods::cancel);
    ASSERT_TRUE(settle());
    EXPECT_EQ(loadingScreen(), nullptr);
    EXPECT_EQ(caption(button)->getString(), "old caption");
    EXPECT_TRUE(server->requests().empty());
    EXPECT_TRUE(notified("LOGIN_FAILED_TITLE")) << "the player who waited is told";
    // Lets the first notification go, so the empty list below shows that the second cancel adds
    // none.
    advance(6);
    GameStaticMethods::cancel(); // nothing to hide: nothing happens
    EXPECT_EQ(caption(button)->getString(), "old caption");
    EXPECT_TRUE(notificationTexts().empty());
}

TEST_F(LoginFlowTest, ASilentLoginOnlyRegisters) {
    MenuItem* button = installMainMenu();
    server->setReply("/api/user", {204, ""});
    server->setReply("/api/scores", {200, "{}"});
    ScriptedFacebook::setProfile(profile());
    // The silent way in has its own callback, which registers the player but leaves the button's
    // caption alone.
    Facebook::logInShadow(&GameStaticMethods::loginShadow);
    ASSERT_TRUE(settle());
    EXPECT_EQ(server->requestsTo("/api/user").size(), 1u);
    EXPECT_EQ(caption(button)->getString(), "old caption");
}

// Nobody pressed "Log in": a refused silent login at start logs out without a word.
TEST_F(LoginFlowTest, ARefusedSilentLoginSaysNothing) {
    installMainMenu();
    // No loading screen is put up here, unlike in the refused login above. The logout still
    // happens, but no notification may appear.
    server->setReply("/api/user", {500, ""});
    ScriptedFacebook::setProfile(profile());
    Facebook::logInShadow(&GameStaticMethods::loginShadow);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(hostCalled("logOut"));
    EXPECT_TRUE(notificationTexts().empty());
}

TEST_F(LoginFlowTest, WithoutAMainMenuOnlyTheRegistrationHappens) {
    // A plain layer takes the main screen's tag, so the search for the button finds the screen but
    // no menu in it.
    Game::setGameLayer(Layer::create(), 0, 18); // a main screen without its menu
    server->setReply("/api/user", {204, ""});
    server->setReply("/api/scores", {200, "{}"});
    ScriptedFacebook::setProfile(profile());
    Facebook::logIn(&GameStaticMethods::afterFacebookLogin, &GameStaticMethods::cancel);
    ASSERT_TRUE(settle());
    EXPECT_EQ(server->requestsTo("/api/user").size(), 1u);
    // False reports that there was no button to relabel; the login above met the same situation
    // and still registered the player.
    EXPECT_FALSE(GameStaticMethods::relabelLoginButton("FACEBOOK_LOGIN"));
}

} // namespace
