package com.Pelmarsh.Facebook;

import com.Pelmarsh.flipnook.HostLog;

import java.util.List;
import java.util.Properties;

/**
 * Desktop play without a social network: the player's profile is a small file in the
 * writable folder (facebook-profile.properties: id, name, lastName, email, gender, locale,
 * session). The first login writes a profile for the desktop user; edit the file to change
 * it. A silent login succeeds only if the last session was not logged out. There are no
 * friends and no invitable friends.
 */
final class LocalFacebookBackend implements FacebookBackend {
    private static final String TAG = "FacebookManager";

    private Properties profile; // the file's contents, null until read
    private boolean sessionOpen;
    private boolean invitableLoaded;

    private static Properties readProfile() { return ProfileFile.read(); }

    private static long parseId(String id) { return ProfileFile.parseId(id); }

    private void setSession(Properties p, boolean open) {
        sessionOpen = open;
        profile = p;
        p.setProperty("session", open ? "open" : "closed");
        ProfileFile.write(p);
    }

    @Override
    public synchronized void logIn(long success, long cancel) {
        Properties p = readProfile();
        if (p == null && ProfileFile.exists()) {
            CallbackQueue.post(cancel); // a damaged profile is left for the player to mend
            return;
        }
        if (p == null) {
            p = ProfileFile.create();
            HostLog.info(TAG, "new desktop profile for " + p.getProperty("name") + " in " + ProfileFile.path());
        }
        setSession(p, true);
        CallbackQueue.post(success);
    }

    @Override
    public synchronized void logInShadow(long success) {
        Properties p = readProfile();
        if (p == null || !"open".equals(p.getProperty("session"))) return;
        sessionOpen = true;
        profile = p;
        CallbackQueue.post(success);
    }

    @Override
    public synchronized void logOut() {
        Properties p = profile != null ? profile : readProfile();
        if (p != null) setSession(p, false);
        sessionOpen = false;
        invitableLoaded = false;
    }

    @Override
    public synchronized void logOut(long done, long cancel) {
        logOut();
        CallbackQueue.post(done);
    }

    @Override
    public synchronized boolean isSessionActive() { return sessionOpen; }

    private String field(String key) {
        return sessionOpen && profile != null ? profile.getProperty(key, "") : null;
    }

    @Override
    public synchronized String getUserIDString() {
        String id = field("id");
        return id == null ? null : Long.toString(parseId(id));
    }

    @Override
    public synchronized long getUserID() { return sessionOpen && profile != null ? parseId(profile.getProperty("id")) : 0; }

    @Override
    public synchronized String getUserName() { return field("name"); }

    @Override
    public synchronized String getUserLastName() { return field("lastName"); }

    @Override
    public synchronized String getUserEmail() { return field("email"); }

    @Override
    public synchronized String getUserGender() { return field("gender"); }

    @Override
    public synchronized String getUserLocale() { return field("locale"); }

    @Override
    public synchronized int getFriendsCount() { return 0; }

    @Override
    public synchronized String getFriendIdAt(int index) { return null; }

    @Override
    public synchronized void getInvitableFriendsTokens(long loaded) {
        invitableLoaded = true;
        CallbackQueue.post(loaded);
    }

    @Override
    public synchronized int getInvitableFriendsTokenCount() { return invitableLoaded ? 0 : -1; }

    @Override
    public synchronized String getInvitableFriendTokenImageURLAt(int index) { return null; }

    @Override
    public synchronized String getInvitableFriendToken(int index) { return null; }

    @Override
    public synchronized String getInvitableFriendTokenNameAt(int index) { return null; }

    @Override
    public synchronized void inviteFriends(String rows, long done) {
        List<Integer> chosen = InviteRows.parse(rows, getInvitableFriendsTokenCount());
        HostLog.info(TAG, "desktop has no friends to invite; " + chosen.size() + " invitations sent");
        CallbackQueue.post(done, chosen.size());
    }
}
