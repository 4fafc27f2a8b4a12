package com.Pelmarsh.Facebook;

import com.Pelmarsh.flipnook.HostLog;

import java.util.ArrayList;
import java.util.List;
import java.util.Properties;

/**
 * Desktop play without a social network: the player's profile is a small file in the
 * writable folder (facebook-profile.properties: id, name, lastName, email, gender, locale,
 * session). The first login writes a profile for the desktop user; edit the file to change
 * it. A silent login succeeds only if the last session was not logged out. Friends and
 * invitable friends are whatever the file lists: "friends" (ids separated by commas) and
 * "invitable.N.token", "invitable.N.name", "invitable.N.picture" for N = 0, 1, ... (none
 * by default). Invitations are only logged.
 */
final class LocalFacebookBackend extends ProfileSession {
    private boolean invitableLoaded;

    private void setSession(Properties p, boolean open) {
        sessionOpen = open;
        profile = p;
        p.setProperty("session", open ? "open" : "closed");
        ProfileFile.write(p);
    }

    @Override
    public synchronized void logIn(long success, long cancel) {
        Properties p = profileForLogin(cancel);
        if (p == null) return;
        setSession(p, true);
        CallbackQueue.post(success);
    }

    @Override
    public synchronized void logInShadow(long success) {
        Properties p = ProfileFile.read();
        if (p == null || !"open".equals(p.getProperty("session"))) return;
        sessionOpen = true;
        profile = p;
        CallbackQueue.post(success);
    }

    @Override
    public synchronized void logOut() {
        Properties p = profile != null ? profile : ProfileFile.read();
        if (p != null) setSession(p, false);
        sessionOpen = false;
        invitableLoaded = false;
    }


    /** The profile's friend ids that are numbers; none without a session. */
    private List<String> friendIds() {
        List<String> ids = new ArrayList<>();
        String list = field("friends");
        if (list == null) return ids;
        for (String id : list.split(",")) {
            long v = ProfileFile.parseId(id);
            if (v != 0) ids.add(Long.toString(v));
        }
        return ids;
    }

    /** How many invitable friends the profile lists: invitable.0.token, invitable.1.token, ... */
    private int invitableCount() {
        if (!sessionOpen || profile == null) return 0;
        int n = 0;
        while (profile.getProperty("invitable." + n + ".token") != null) ++n;
        return n;
    }

    private String invitable(int index, String what) {
        if (!invitableLoaded || index < 0 || index >= invitableCount()) return null;
        return profile.getProperty("invitable." + index + "." + what, "");
    }

    @Override
    public synchronized int getFriendsCount() { return friendIds().size(); }

    @Override
    public synchronized String getFriendIdAt(int index) {
        List<String> ids = friendIds();
        return index >= 0 && index < ids.size() ? ids.get(index) : null;
    }

    @Override
    public synchronized void getInvitableFriendsTokens(long loaded) {
        invitableLoaded = true;
        CallbackQueue.post(loaded);
    }

    @Override
    public synchronized int getInvitableFriendsTokenCount() { return invitableLoaded ? invitableCount() : -1; }

    @Override
    public synchronized String getInvitableFriendTokenImageURLAt(int index) { return invitable(index, "picture"); }

    @Override
    public synchronized String getInvitableFriendToken(int index) { return invitable(index, "token"); }

    @Override
    public synchronized String getInvitableFriendTokenNameAt(int index) { return invitable(index, "name"); }

    @Override
    public synchronized void inviteFriends(String rows, long done) {
        List<Integer> chosen = InviteRows.parse(rows, invitableLoaded ? invitableCount() : 0);
        StringBuilder names = new StringBuilder();
        for (int row : chosen) names.append(names.length() == 0 ? "" : ", ").append(invitable(row, "name"));
        // Desktop has no network to send them through: the choice is only recorded.
        HostLog.info(TAG, "invitations for rows " + chosen + " (" + names + "): " + chosen.size() + " sent");
        CallbackQueue.post(done, chosen.size());
    }
}
