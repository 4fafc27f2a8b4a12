// The web bridge compiled for node (bridge.test.js): the game's side of the seam, driven
// from JavaScript, so that the EM_JS glue meets the real host.js.
#include "engine/base/Log.h"
#include "game/core/StaticMethods.h"
#include "game/host/HostBridge.h"

#include <emscripten/emscripten.h>

#include <string>

namespace {

// Exports plain C functions through which JavaScript calls the game's side of the host bridge.
// Calls that need a callback hand out the numeric address of one of three static functions, which
// record what happened in these globals. JavaScript starts an action, has pending callbacks
// delivered, then reads the counters and the last value back through the getters. Nothing resets
// the globals, so a test compares against earlier counts.
int gSuccess = 0, gCancel = 0, gValue = -1;
std::string gText;

void onSuccess() {
    ++gSuccess;
}
void onCancel() {
    ++gCancel;
}
// Keeps only the latest value, unlike the two counters; -1 remains until the first call.
void onValue(int v) {
    gValue = v;
}

const char* keep(const hostbridge::Text& t) {
    gText = t ? *t : std::string("<none>");
    return gText.c_str();
}

} // namespace

extern "C" {

// The keepalive mark exports the function and stops the linker from dropping it, as no C++ code
// calls it.
EMSCRIPTEN_KEEPALIVE const char* t_localized(const char* key) {
    return StaticMethods::localizedString(key, nullptr, nullptr);
}
EMSCRIPTEN_KEEPALIVE const char* t_localized_in(const char* key, const char* language, const char* fallback) {
    return StaticMethods::localizedString(key, language, fallback);
}
EMSCRIPTEN_KEEPALIVE const char* t_encode(const char* text) {
    return StaticMethods::encodeString(text);
}
EMSCRIPTEN_KEEPALIVE const char* t_version() {
    return StaticMethods::appVersion();
}
EMSCRIPTEN_KEEPALIVE const char* t_build() {
    return StaticMethods::appBuild();
}
EMSCRIPTEN_KEEPALIVE void t_ad() {
    StaticMethods::showAdInterstitial();
}
EMSCRIPTEN_KEEPALIVE void t_login() {
    hostbridge::logIn(hostcallbacks::handOut(onSuccess), hostcallbacks::handOut(onCancel));
}
// Zero takes the overload without callbacks, so neither counter can move through this call.
EMSCRIPTEN_KEEPALIVE void t_logout_with(int withCallbacks) {
    if (withCallbacks)
        hostbridge::logOut(hostcallbacks::handOut(onSuccess), hostcallbacks::handOut(onCancel));
    else
        hostbridge::logOut();
}
EMSCRIPTEN_KEEPALIVE int t_active() {
    return hostbridge::isSessionActive();
}
EMSCRIPTEN_KEEPALIVE const char* t_user_name() {
    return keep(hostbridge::userField(hostbridge::UserField::Name));
}
EMSCRIPTEN_KEEPALIVE const char* t_user_id_string() {
    return keep(hostbridge::userField(hostbridge::UserField::IdString));
}
// The 64-bit id as text, so that JavaScript sees every digit.
EMSCRIPTEN_KEEPALIVE const char* t_user_id() {
    // A JavaScript number is exact only up to 2^53: 9007199254740993 would arrive as
    // 9007199254740992.
    gText = std::to_string(hostbridge::userId());
    return gText.c_str();
}
EMSCRIPTEN_KEEPALIVE int t_friends() {
    return hostbridge::friendsCount();
}
EMSCRIPTEN_KEEPALIVE const char* t_friend(int i) {
    return keep(hostbridge::friendIdAt(i));
}
EMSCRIPTEN_KEEPALIVE void t_load_invitable() {
    hostbridge::loadInvitableFriends(hostcallbacks::handOut(onSuccess));
}
EMSCRIPTEN_KEEPALIVE int t_invitable_count() {
    return hostbridge::invitableFriendsCount();
}
EMSCRIPTEN_KEEPALIVE const char* t_invitable_name(int i) {
    return keep(hostbridge::invitableFriendField(hostbridge::InvitableField::Name, i));
}
EMSCRIPTEN_KEEPALIVE void t_invite(const char* rows) {
    hostbridge::inviteFriends(rows, hostcallbacks::handOut(onValue));
}
EMSCRIPTEN_KEEPALIVE void t_deliver() {
    hostbridge::deliverPendingCallbacks();
}
EMSCRIPTEN_KEEPALIVE int t_success() {
    return gSuccess;
}
EMSCRIPTEN_KEEPALIVE int t_cancel() {
    return gCancel;
}
EMSCRIPTEN_KEEPALIVE int t_value() {
    return gValue;
}
// The addresses handed out for the success callback and the value callback.
EMSCRIPTEN_KEEPALIVE double t_success_address() {
    return static_cast<double>(hostcallbacks::handOut(onSuccess));
}
EMSCRIPTEN_KEEPALIVE double t_value_address() {
    return static_cast<double>(hostcallbacks::handOut(onValue));
}

} // extern "C"

int main() {
    engine::setLogSink([](engine::LogPriority, std::string_view tag, std::string_view text) {
        // A string_view need not end in a zero, which UTF8ToString relies on, so the line is built
        // as a std::string.
        std::string line = "[" + std::string(tag) + "] " + std::string(text);
        // The array is created by the first message; UTF8ToString copies the text, so the line may
        // go out of scope afterwards.
        EM_ASM({ (Module.logLines = Module.logLines || []).push(UTF8ToString($0)); }, line.c_str());
    });
    return 0;
}
