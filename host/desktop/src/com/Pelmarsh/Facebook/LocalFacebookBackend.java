package com.Pelmarsh.Facebook;

import com.Pelmarsh.flipnook.HostLog;
import com.Pelmarsh.flipnook.HostPaths;

import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.nio.file.AtomicMoveNotSupportedException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardCopyOption;
import java.security.SecureRandom;
import java.util.List;
import java.util.Locale;
import java.util.Properties;

/**
 * Desktop play without a social network: the player's profile is a small file in the
 * writable folder (facebook-profile.properties: id, name, lastName, email, gender, locale,
 * session). The first login writes a profile for the desktop user; edit the file to change
 * it. A silent login succeeds only if the last session was not logged out. There are no
 * friends and no invitable friends.
 */
final class LocalFacebookBackend implements FacebookBackend {
    static final String PROFILE_FILE = "facebook-profile.properties";
    private static final String TAG = "FacebookManager";

    private Properties profile; // the file's contents, null until read
    private boolean sessionOpen;
    private boolean invitableLoaded;

    private Path profilePath() { return Paths.get(HostPaths.writableDir(), PROFILE_FILE); }

    /** The profile file, read again each time (it may have been edited). Null if absent or unreadable. */
    private Properties readProfile() {
        Path path = profilePath();
        if (!Files.isRegularFile(path)) return null;
        Properties p = new Properties();
        try (InputStream in = Files.newInputStream(path)) {
            p.load(in);
        } catch (IOException | IllegalArgumentException e) {
            HostLog.warn(TAG, "cannot read the profile " + path + ": " + e.getMessage());
            return null;
        }
        if (parseId(p.getProperty("id")) == 0) {
            HostLog.warn(TAG, "the profile " + path + " has no valid numeric id");
            return null;
        }
        return p;
    }

    private boolean writeProfile(Properties p) {
        Path path = profilePath();
        Path tmp = path.resolveSibling(PROFILE_FILE + ".tmp");
        try {
            try (OutputStream out = Files.newOutputStream(tmp)) {
                p.store(out, "Flipnook desktop player profile");
            }
            try {
                Files.move(tmp, path, StandardCopyOption.REPLACE_EXISTING, StandardCopyOption.ATOMIC_MOVE);
            } catch (AtomicMoveNotSupportedException e) {
                Files.move(tmp, path, StandardCopyOption.REPLACE_EXISTING);
            }
            return true;
        } catch (IOException e) {
            HostLog.warn(TAG, "cannot write the profile " + path + ": " + e.getMessage());
            return false;
        }
    }

    private static Properties newProfile() {
        Properties p = new Properties();
        // A positive 15-digit id, like the network's own.
        long id = 100_000_000_000_000L + (new SecureRandom().nextLong() & Long.MAX_VALUE) % 900_000_000_000_000L;
        String user = System.getProperty("user.name", "");
        String name = user.isEmpty() ? "Player"
                : user.substring(0, 1).toUpperCase(Locale.ROOT) + user.substring(1);
        p.setProperty("id", Long.toString(id));
        p.setProperty("name", name);
        p.setProperty("lastName", "");
        p.setProperty("email", "");
        p.setProperty("gender", "");
        p.setProperty("locale", Locale.getDefault().toString());
        return p;
    }

    private static long parseId(String id) {
        if (id == null) return 0;
        try {
            long v = Long.parseLong(id.trim());
            return v > 0 ? v : 0;
        } catch (NumberFormatException e) {
            return 0;
        }
    }

    private void setSession(Properties p, boolean open) {
        sessionOpen = open;
        profile = p;
        p.setProperty("session", open ? "open" : "closed");
        writeProfile(p);
    }

    @Override
    public synchronized void logIn(long success, long cancel) {
        Properties p = readProfile();
        if (p == null && Files.isRegularFile(profilePath())) {
            CallbackQueue.post(cancel); // a damaged profile is left for the player to mend
            return;
        }
        if (p == null) {
            p = newProfile();
            HostLog.info(TAG, "new desktop profile for " + p.getProperty("name") + " in " + profilePath());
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
