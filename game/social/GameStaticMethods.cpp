#include "game/social/GameStaticMethods.h"

#include "engine/base/Log.h"
#include "engine/scene/Label.h"
#include "game/core/Game.h"
#include "game/core/StaticMethods.h"
#include "game/core/Utilities.h"
#include "game/online/FacebookInvitableFriendsLayer.h"
#include "game/online/GameRankingLayer.h"
#include "game/online/WebServicesUtilities.h"
#include "game/play/TournamentEndLayer.h"
#include "game/social/Facebook.h"

#include <string>

namespace {

constexpr int kMainScreenTag = 18;
constexpr int kBoardTag = 21;
constexpr int kTournamentEndTag = 23;
constexpr int kMainMenuTag = 41;
constexpr int kLoginButtonTag = 42;
constexpr int kCaptionTag = 45837;
constexpr int kRankingLayerTag = 24;
constexpr int kInvitableFriendsTag = 25;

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
        if (auto* rankings = dynamic_cast<GameRankingLayer*>(child(mainScreen, kRankingLayerTag)))
            rankings->loadRankingsFromLogin();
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
    if (Game::isLoadingScreenShown()) loginFailed();
    Game::hideLoadingScreen();
}

void GameStaticMethods::loginFailed() {
    const std::string title = StaticMethods::localizedString("LOGIN_FAILED_TITLE", nullptr, nullptr);
    const std::string message = StaticMethods::localizedString("TOURNAMENT_NO_CONNECTION", nullptr, nullptr);
    Game::generateNotificacionInGame(nullptr, title.c_str(), message.c_str());
}

void GameStaticMethods::invitationsSent(int sent) {
    const std::string title = StaticMethods::localizedString(
        sent > 0 ? "INVITES_SENT_TITLE" : "INVITES_FAILED_TITLE", nullptr, nullptr);
    const std::string message = StaticMethods::localizedString(
        sent > 0 ? "INVITES_SENT_TEXT" : "TOURNAMENT_NO_CONNECTION", nullptr, nullptr);
    const std::string userId = Facebook::getUserIDString();
    Game::generateNotificacionInGame(sent > 0 ? userId.c_str() : nullptr, title.c_str(), message.c_str());
}

void GameStaticMethods::logout() {
    relabelLoginButton("FACEBOOK_LOGIN");
    Game::hideLoadingScreen();
}

void GameStaticMethods::loginShadow() {
    WebServicesUtilities::saveUserToServer();
}

void GameStaticMethods::updateInvitableFriendsTable() {
    engine::Node* holder = Game::getGameLayer();
    if (!holder) return;
    if (engine::Node* mainScreen = child(holder, kMainScreenTag)) {
        if (auto* rankings = dynamic_cast<GameRankingLayer*>(child(mainScreen, kRankingLayerTag)))
            rankings->loadRankingsFromLogin();
        return;
    }
    // A list that arrives after the screen closed finds nothing here.
    if (auto* friends = dynamic_cast<FacebookInvitableFriendsLayer*>(
            child(child(child(holder, kBoardTag), kTournamentEndTag), kInvitableFriendsTag)))
        friends->updateTable();
}
