package com.Pelmarsh.Facebook;

import com.Pelmarsh.flipnook.HostLog;

/**
 * The social-network session for the native game (class
 * "com/Pelmarsh/Facebook/FacebookManager"). Delegates to the back end named by the system
 * property flipnook.facebook: "local" (default; a profile file in the writable folder),
 * "service" (that profile logged in at flipnook-service's social-network stand-in) or
 * "scripted" (tests decide every answer).
 *
 * Answers that come later are queued and handed to the native side by
 * {@link #deliverPendingCallbacks()}, which the engine calls once per frame on its thread.
 */
public final class FacebookManager {
    private static final FacebookBackend backend = chooseBackend();

    private FacebookManager() {}

    private static FacebookBackend chooseBackend() {
        String name = System.getProperty("flipnook.facebook", "local");
        switch (name) {
            case "scripted":
                return ScriptedFacebookBackend.instance();
            case "local":
                return new LocalFacebookBackend();
            case "service":
                return new ServiceFacebookBackend();
            default:
                HostLog.warn("FacebookManager", "unknown back end \"" + name + "\"; using local");
                return new LocalFacebookBackend();
        }
    }

    public static void logIn(long success, long cancel) { backend.logIn(success, cancel); }

    public static void logInShadow(long success) { backend.logInShadow(success); }

    public static void logOut() { backend.logOut(); }

    public static void logOut(long done, long cancel) { backend.logOut(done, cancel); }

    public static boolean isSessionActive() { return backend.isSessionActive(); }

    public static String getUserIDString() { return backend.getUserIDString(); }

    public static long getUserID() { return backend.getUserID(); }

    public static String getUserName() { return backend.getUserName(); }

    public static String getUserLastName() { return backend.getUserLastName(); }

    public static String getUserEmail() { return backend.getUserEmail(); }

    public static String getUserGender() { return backend.getUserGender(); }

    public static String getUserLocale() { return backend.getUserLocale(); }

    public static int getFriendsCount() { return backend.getFriendsCount(); }

    public static String getFriendIdAt(int index) { return backend.getFriendIdAt(index); }

    public static void getInvitableFriendsTokens(long loaded) { backend.getInvitableFriendsTokens(loaded); }

    public static int getInvitableFriendsTokenCount() { return backend.getInvitableFriendsTokenCount(); }

    public static String getInvitableFriendTokenImageURLAt(int index) {
        return backend.getInvitableFriendTokenImageURLAt(index);
    }

    public static String getInvitableFriendToken(int index) { return backend.getInvitableFriendToken(index); }

    public static String getInvitableFriendTokenNameAt(int index) {
        return backend.getInvitableFriendTokenNameAt(index);
    }

    public static void inviteFriends(String rows, long done) { backend.inviteFriends(rows, done); }

    /** Runs the queued callbacks on the calling (engine) thread; returns how many ran. */
    public static int deliverPendingCallbacks() { return CallbackQueue.deliver(); }

    static native void nativeFacebookCallback(long address);

    static native void nativeFacebookIntCallback(long address, int value);
}
