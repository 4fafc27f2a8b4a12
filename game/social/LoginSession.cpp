/*
 * Keeps two facts about the player in the settings store and runs the callbacks of screens waiting
 * for the player to be saved. An upload clears the saved flag in uploadStarted, userTaken records
 * the friend count, and progressSaved sets the flag and empties the waiting list.
 */
#include "game/social/LoginSession.h"

#include "engine/platform/SettingsStore.h"
#include "game/core/Game.h"
#include "game/social/Facebook.h"
#include "game/social/GameStaticMethods.h"

#include <algorithm>

namespace {

std::string text(const char* s) {
    return s ? std::string(s) : std::string();
}

// Flushes at once, so the flag does not wait for some later change to be written out.
void store(const char* key, bool value) {
    auto& settings = engine::SettingsStore::instance();
    settings.setBool(key, value);
    settings.flush();
}

} // namespace

LoginSession& LoginSession::instance() {
    static LoginSession session;
    return session;
}

bool LoginSession::isSavedUser() const {
    return engine::SettingsStore::instance().getBool(kSavedUserKey, false);
}

int LoginSession::savedFriendCount() {
    return engine::SettingsStore::instance().getInt(kFriendsSavedKey, 0);
}

// Does not look at the saved flag: a screen that asks when the player is already saved waits for
// the next save. One screen may wait several times, and each callback runs.
void LoginSession::whenUserSaved(engine::Node* screen, std::function<void()> done) {
    if (!screen || !done) return;
    // A login that never succeeds leaves its waiters: the dead go as new ones come.
    waiters_.erase(
        std::remove_if(waiters_.begin(), waiters_.end(), [](const Waiter& w) { return !w.screen; }),
        waiters_.end());
    waiters_.push_back({engine::WeakPtr<engine::Node>(screen), std::move(done)});
}

WebServicesUtilities::UserRecord LoginSession::player() {
    // Each host text lives only until the next call of its operation: copied at once.
    WebServicesUtilities::UserRecord user;
    user.id = text(Facebook::getUserIDString());
    user.name = text(Facebook::getUserName());
    user.mail = text(Facebook::getUserEmail());
    user.lastName = text(Facebook::getUserLastName());
    user.gender = text(Facebook::getUserGender());
    user.locale = text(Facebook::getUserLocale());
    const int friends = Facebook::getFriendsCount();
    for (int i = 0; i < friends; ++i)
        user.friendIds.push_back(text(Facebook::getFriendIdAt(i)));
    return user;
}

std::string LoginSession::playerId() {
    return text(Facebook::getUserIDString());
}

void LoginSession::uploadStarted() {
    store(kSavedUserKey, false);
}

void LoginSession::userTaken(int friendsSent) {
    // A negative count leaves the stored one as it was.
    if (friendsSent < 0) return;
    auto& settings = engine::SettingsStore::instance();
    settings.setInt(kFriendsSavedKey, friendsSent);
    settings.flush();
}

void LoginSession::userRefused() {
    // Read first, because logout() hides the loading screen and the answer would then be false.
    const bool playerWaits = Game::isLoadingScreenShown();
    Facebook::logOut();
    GameStaticMethods::logout();
    if (playerWaits) GameStaticMethods::loginFailed();
}

void LoginSession::progressSaved() {
    // Stored before the waiters run, so one that reads isSavedUser() sees true.
    store(kSavedUserKey, true);
    // A waiter may start another wait: tell only those waiting now.
    std::vector<Waiter> now;
    // The swap leaves waiters_ empty: a callback that calls whenUserSaved adds to the new list,
    // not to the one being walked, and is run at the next save.
    now.swap(waiters_);
    for (Waiter& waiter : now)
        if (engine::RefPtr<engine::Node> screen = waiter.screen.lock()) waiter.done();
}
