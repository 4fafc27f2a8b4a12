#pragma once
// The player's login at the ranking service: whether the service has saved the player
// ("isSavedUser") and how many friends its last accepted record listed
// ("numFacebookFriendsSaved"), kept in the settings store. Both are recorded only on an
// accepted answer; a screen waiting for the saved player is told once it is, instead of
// reading the setting again and again.
#include "engine/base/WeakPtr.h"
#include "engine/scene/Node.h"
#include "game/online/WebServicesUtilities.h"

#include <functional>
#include <string>
#include <vector>

class LoginSession : public WebServicesUtilities::Session {
public:
    static LoginSession& instance();

    bool isSavedUser() const;
    int savedFriendCount() override;

    // `done` runs once, the next time the player is saved, while `screen` lives; a screen
    // that has died by then is not called.
    void whenUserSaved(engine::Node* screen, std::function<void()> done);

    // --- what the ranking service's answers mean (WebServicesUtilities::Session) ---------
    WebServicesUtilities::UserRecord player() override;
    std::string playerId() override;
    void uploadStarted() override;
    void userTaken(int friendsSent) override;
    // Logs the player out again; a player who waited on the loading screen is told.
    void userRefused() override;
    void progressSaved() override;

    static constexpr const char* kSavedUserKey = "isSavedUser";
    static constexpr const char* kFriendsSavedKey = "numFacebookFriendsSaved";

private:
    LoginSession() = default;

    struct Waiter {
        engine::WeakPtr<engine::Node> screen;
        std::function<void()> done;
    };
    std::vector<Waiter> waiters_;
};
