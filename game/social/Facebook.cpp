/*
 * Forwards the social-network operations to the host bridge and keeps the texts it returns.
 * Callbacks are turned into addresses by handOut before they cross to the host, and the answers
 * come back when deliverHostCallbacks runs, once per frame after installHostCallbackPump has
 * hooked it in. Text getters each keep their answer in a static of their own, so texts of
 * different getters can be held side by side. Only the picture addresses are built here, without
 * the host.
 */
#include "game/social/Facebook.h"

#include "engine/app/Director.h"
#include "game/core/BuildSettings.h"
#include "game/core/StaticMethods.h"
#include "game/host/HostBridge.h"

#include <cstdio>

using hostbridge::InvitableField;
using hostbridge::UserField;
using hostcallbacks::handOut;

namespace {

constexpr const char* kPictureSuffix = "/picture?width=100&height=100";

} // namespace

// The addresses are taken in separate declarators, so success is handed out before cancel; as two
// arguments of one call their order would be unspecified.
void Facebook::logIn(Callback success, Callback cancel) {
    hostcallbacks::Address s = handOut(success), c = handOut(cancel);
    hostbridge::logIn(s, c);
}

void Facebook::logInShadow(Callback success) {
    hostbridge::logInShadow(handOut(success));
}

void Facebook::logOut() {
    hostbridge::logOut();
}

void Facebook::logOut(Callback done, Callback cancel) {
    hostcallbacks::Address d = handOut(done), c = handOut(cancel);
    hostbridge::logOut(d, c);
}

bool Facebook::isSessionActive() {
    return hostbridge::isSessionActive();
}

const char* Facebook::getUserIDString() {
    static HostResultText result;
    return result.keep(hostbridge::userField(UserField::IdString));
}

long long Facebook::getUserID() {
    return hostbridge::userId();
}

const char* Facebook::getUserName() {
    static HostResultText result;
    return result.keep(hostbridge::userField(UserField::Name));
}

const char* Facebook::getUserLastName() {
    static HostResultText result;
    return result.keep(hostbridge::userField(UserField::LastName));
}

const char* Facebook::getUserEmail() {
    static HostResultText result;
    return result.keep(hostbridge::userField(UserField::Email));
}

const char* Facebook::getUserGender() {
    static HostResultText result;
    return result.keep(hostbridge::userField(UserField::Gender));
}

const char* Facebook::getUserLocale() {
    static HostResultText result;
    return result.keep(hostbridge::userField(UserField::Locale));
}

int Facebook::getFriendsCount() {
    return hostbridge::friendsCount();
}

// All indexes share one text: asking for friend 1 ends the use of the text got for friend 0, so
// copy each id before the next call.
const char* Facebook::getFriendIdAt(int index) {
    static HostResultText result;
    return result.keep(hostbridge::friendIdAt(index));
}

void Facebook::getInvitableFriendsTokens(Callback loaded) {
    hostbridge::loadInvitableFriends(handOut(loaded));
}

int Facebook::getInvitableFriendsTokenCount() {
    return hostbridge::invitableFriendsCount();
}

const char* Facebook::getInvitableFriendTokenImageURLAt(int index) {
    static HostResultText result;
    return result.keep(hostbridge::invitableFriendField(InvitableField::ImageUrl, index));
}

const char* Facebook::getInvitableFriendToken(int index) {
    static HostResultText result;
    return result.keep(hostbridge::invitableFriendField(InvitableField::Token, index));
}

const char* Facebook::getInvitableFriendTokenNameAt(int index) {
    static HostResultText result;
    return result.keep(hostbridge::invitableFriendField(InvitableField::Name, index));
}

void Facebook::inviteFriends(const char* rows, IntCallback done) {
    hostbridge::inviteFriends(rows, handOut(done));
}

// Nothing is put between the service address and the id, so the address has to bring its own
// separator. Id 42 gives the address, then "42/picture?width=100&height=100"; snprintf cuts
// anything past 255 characters and still ends the text.
const char* Facebook::getUserImageURL(long long id) {
    static char buffer[256];
    std::snprintf(buffer, sizeof buffer, "%s%lld%s", BuildSettings::pictureServiceUrl().c_str(), id,
                  kPictureSuffix);
    return buffer;
}

// A null id counts as empty, because a null pointer for %s is undefined.
const char* Facebook::getUserImageURL(const char* id) {
    static char buffer[256];
    std::snprintf(buffer, sizeof buffer, "%s%s%s", BuildSettings::pictureServiceUrl().c_str(), id ? id : "",
                  kPictureSuffix);
    return buffer;
}

void Facebook::deliverHostCallbacks() {
    hostbridge::deliverPendingCallbacks();
}

// The hook makes the later answers arrive: a login's callback waits in the host's queue until a
// frame runs it.
void Facebook::installHostCallbackPump() {
    engine::Director::instance()->addFrameHook(&Facebook::deliverHostCallbacks);
}
