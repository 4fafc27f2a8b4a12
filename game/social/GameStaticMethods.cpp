/*
 * Carries out the game's reaction to finished social-network operations: saving the user,
 * notifying the player and posting events to the screens. Whether the player is waiting for a
 * login is read from the loading screen, so it has to be asked before that screen is hidden.
 */
#include "game/social/GameStaticMethods.h"

#include "engine/base/Log.h"
#include "game/core/Game.h"
#include "game/core/StaticMethods.h"
#include "game/online/WebServicesUtilities.h"
#include "game/social/Facebook.h"
#include "game/social/SocialEvents.h"

#include <string>

using Kind = SocialEvent::Kind;

// The event is handled before post returns, so `key` needs to live only for this call. A count of
// 0 means that no running screen acted on it.
bool GameStaticMethods::relabelLoginButton(const char* key) {
    return SocialEvents::post({Kind::LoginButtonCaption, key}) > 0;
}

void GameStaticMethods::afterFacebookLogin() {
    WebServicesUtilities::saveUserToServer();
    relabelLoginButton("FACEBOOK_LOGOUT");
    SocialEvents::post({Kind::LoggedIn});
}

void GameStaticMethods::cancel() {
    // The host gives no reason; the line says at least that it happened.
    engine::logPrint(engine::LogPriority::Warn, "GameStaticMethods",
                     "social-network login or logout cancelled or failed");
    // Must come before the hiding below, which would remove the sign that the player is waiting.
    if (Game::isLoadingScreenShown()) loginFailed();
    Game::hideLoadingScreen();
}

void GameStaticMethods::loginFailed() {
    const std::string title = StaticMethods::localizedString("LOGIN_FAILED_TITLE", nullptr, nullptr);
    const std::string message = StaticMethods::localizedString("TOURNAMENT_NO_CONNECTION", nullptr, nullptr);
    Game::generateNotificacionInGame(nullptr, title.c_str(), message.c_str());
}

// Zero and negative counts both take the failure texts, and then no user id goes with the
// notification.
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
    // A list that arrives after its screen closed finds no listener.
    SocialEvents::post({Kind::InvitableFriendsLoaded});
}
