#include "game/social/GameStaticMethods.h"

#include "engine/base/Log.h"
#include "engine/scene/Label.h"
#include "game/core/Game.h"
#include "game/core/StaticMethods.h"
#include "game/core/Utilities.h"
#include "game/online/WebServicesUtilities.h"
#include "game/play/TournamentEndLayer.h"

namespace {

constexpr int kMainScreenTag = 18;
constexpr int kBoardTag = 21;
constexpr int kTournamentEndTag = 23;
constexpr int kMainMenuTag = 41;
constexpr int kLoginButtonTag = 42;
constexpr int kCaptionTag = 45837;

engine::Node* child(engine::Node* parent, int tag) {
    return parent ? parent->getChildByTag(tag) : nullptr;
}

} // namespace

bool GameStaticMethods::relabelLoginButton(const char* key) {
    engine::Node* button =
        child(child(child(Game::getGameLayer(), kMainScreenTag), kMainMenuTag), kLoginButtonTag);
    if (!button) return false;
    button->removeChildByTag(kCaptionTag, true);

    const char* caption = StaticMethods::localizedString(key, nullptr, nullptr);
    engine::Label* label = engine::Label::createWithTTF(caption ? caption : "", "rager.otf", 30);
    if (!label) return false;
    label->setAlignment(engine::TextHAlignment::Center);
    const engine::Size size = button->getContentSize();
    label->setPosition(size.width / 2 + 20, size.height / 2);
    Utilities::fitLabelIntoRect(label, engine::Size(225, 50), false);
    button->addChild(label, 0, kCaptionTag);
    return true;
}

void GameStaticMethods::afterFacebookLogin() {
    WebServicesUtilities::saveUserToServer();

    engine::Node* holder = Game::getGameLayer();
    if (!holder) return;
    if (engine::Node* mainScreen = child(holder, kMainScreenTag)) {
        if (child(mainScreen, kMainMenuTag)) relabelLoginButton("FACEBOOK_LOGOUT");
        // Left out until the rankings screen exists: an open one (tag 24) starts its
        // wait for the saved user here (loadRankingsFromLogin).
        return;
    }
    if (auto* endScreen =
            dynamic_cast<TournamentEndLayer*>(child(child(holder, kBoardTag), kTournamentEndTag)))
        endScreen->loadMyRankingFromLogin();
}

void GameStaticMethods::cancel() {
    // The host gives no reason; the line says at least that it happened.
    engine::logPrint(engine::LogPriority::Warn, "GameStaticMethods",
                     "social-network login or logout cancelled or failed");
    Game::hideLoadingScreen();
}

void GameStaticMethods::logout() {
    relabelLoginButton("FACEBOOK_LOGIN");
    Game::hideLoadingScreen();
}

void GameStaticMethods::loginShadow() {
    WebServicesUtilities::saveUserToServer();
}

void GameStaticMethods::updateInvitableFriendsTable() {
    // Left out until the two screens exist: with the main screen current, an open
    // rankings screen (18 → 24) runs loadRankingsFromLogin; otherwise an invitable-friends
    // screen on the end screen (21 → 23 → 25) runs updateTable.
}
