#pragma once
// The one way into the host. StaticMethods and Facebook call only these functions; the
// build picks one implementation: jni/ (the Java host, through the engine's JNI utility)
// or web/ (the page's JavaScript module `flipnookHost`, under emscripten).
//
// A text answer is nullopt when the host, the operation or the answer is missing: the
// caller then keeps its previous text. Numbers and flags are 0/false in that case. Every
// function runs on the engine's thread, and the host never calls back from inside one:
// its answers wait in its queue until deliverPendingCallbacks.
#include "game/host/HostCallbacks.h"

#include <optional>
#include <string>

namespace hostbridge {

using Text = std::optional<std::string>;

// Platform services (the Java class com/Pelmarsh/flipnook/StaticMethods).
Text appVersion();
Text appBuild();
Text localizedString(const char* key, const char* second, const char* third);
Text encodeString(const char* text);
void showAdInterstitial();
// The host's picture chooser ("My pictures"): opens it for up to `max` files; false when the
// host has none. chosenPictures then answers nullopt while it is open, "" when the choice
// was cancelled, else the chosen files' paths, one a line; it answers a choice only once.
bool choosePictures(int max);
Text chosenPictures();
// The set in `writableFolder` changed: a host whose files do not outlast the visit (the
// page) begins a durable copy of it and answers true. keptPictures then answers nullopt
// while the copy is being made, "" once it is kept, else why it is not: the host has then
// put the set kept before back into the folder. It answers a copy only once.
bool keepPictures(const char* writableFolder);
Text keptPictures();
// The texts' language ("en", "ar", ...): the one in force, the player's choice for this run
// (applied at once), and the saved choice at start (yields to a language chosen for the run).
Text language();
void setLanguage(const char* code);
void useSavedLanguage(const char* code);

// The social-network session (the Java class com/Pelmarsh/Facebook/FacebookManager).
// Addresses come from hostcallbacks::handOut; 0 means no callback.
void logIn(hostcallbacks::Address success, hostcallbacks::Address cancel);
void logInShadow(hostcallbacks::Address success);
void logOut();
void logOut(hostcallbacks::Address done, hostcallbacks::Address cancel);
bool isSessionActive();

enum class UserField { IdString, Name, LastName, Email, Gender, Locale };
Text userField(UserField field);
long long userId();

int friendsCount();
Text friendIdAt(int index);

void loadInvitableFriends(hostcallbacks::Address loaded);
int invitableFriendsCount(); // -1 until loaded
enum class InvitableField { ImageUrl, Token, Name };
Text invitableFriendField(InvitableField field, int index);
void inviteFriends(const char* rows, hostcallbacks::Address done);

// Lets the host run the callbacks it queued before this call, in order, through
// hostcallbacks::call / callWithInt. Once per frame; cheap when nothing is queued.
void deliverPendingCallbacks();

} // namespace hostbridge
