#pragma once
// The social-network session lives in the host (the Java class
// "com/Pelmarsh/Facebook/FacebookManager", or the page's host module); each operation here
// is one call through the host seam (game/host/HostBridge.h). Answers the host can only
// give later come back through hostcallbacks (game/host/HostCallbacks.h), which calls only
// a callback handed over here.
//
// Text results point into a text owned by the operation, valid until the next call of
// the same operation; a missing host or method, or a null answer, leaves the previous
// text (empty at first). Numbers are 0 when the host cannot be reached. Call from the
// engine's main thread only; the host calls back on that thread too.

class Facebook {
public:
    using Callback = void (*)();
    using IntCallback = void (*)(int);

    static void logIn(Callback success, Callback cancel);
    static void logInShadow(Callback success);
    static void logOut();
    static void logOut(Callback done, Callback cancel);
    // True only when the host answers exactly true.
    static bool isSessionActive();

    static const char* getUserIDString();
    static long long getUserID();
    static const char* getUserName();
    static const char* getUserLastName();
    static const char* getUserEmail();
    static const char* getUserGender();
    static const char* getUserLocale();

    static int getFriendsCount();
    static const char* getFriendIdAt(int index);

    // `loaded` runs once the host has the list; until then the count is -1.
    static void getInvitableFriendsTokens(Callback loaded);
    static int getInvitableFriendsTokenCount();
    static const char* getInvitableFriendTokenImageURLAt(int index);
    static const char* getInvitableFriendToken(int index);
    static const char* getInvitableFriendTokenNameAt(int index);
    // `rows`: the chosen rows of the invitable-friends table, e.g. "4,0,7".
    static void inviteFriends(const char* rows, IntCallback done);

    // The public profile picture address of a user (graph-service address, id,
    // "/picture?width=100&height=100"); each overload has its own 256-byte buffer, valid
    // until that overload is called again. Does not call the host.
    static const char* getUserImageURL(long long id);
    static const char* getUserImageURL(const char* id);

    // Lets the host deliver the callbacks it has queued, on the calling (engine) thread.
    // Cheap when nothing is queued; run once per frame.
    static void deliverHostCallbacks();
    // Adds deliverHostCallbacks as a frame hook of the Director.
    static void installHostCallbackPump();
};
