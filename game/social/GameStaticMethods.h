#pragma once
// What the game does after a social-network operation: the host calls these back
// (through the exported functions of FacebookNatives.h) on the engine's thread, and the
// ranking service's refusal of a user runs logout() too. No state of their own; the
// screens on stage are told through SocialEvents and act for themselves.
class GameStaticMethods {
public:
    // Login succeeded: registers the player at the ranking service, relabels the main
    // menu's login button, and lets a waiting tournament end screen reload.
    static void afterFacebookLogin();
    // Login or logout cancelled or failed: hides the loading screen and, when the player
    // was waiting for a login, says that it did not work.
    static void cancel();
    // A login the player waited for was refused or could not reach the ranking service.
    static void loginFailed();
    // The host's answer to the invitations: how many were sent; the player is told.
    static void invitationsSent(int sent);
    // Logout finished (or the service refused the user): relabels the login button and
    // hides the loading screen.
    static void logout();
    // A session was restored without a dialog: registers the player.
    static void loginShadow();
    // The host has loaded the invitable friends.
    static void updateInvitableFriendsTable();

    // Gives the main menu's login button a fresh caption with the localized text of
    // `key`. False if no main screen with its menu is on stage.
    static bool relabelLoginButton(const char* key);
};
