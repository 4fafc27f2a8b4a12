package com.Pelmarsh.Facebook;

import com.Pelmarsh.flipnook.HostLog;

import java.util.Properties;

/**
 * What the back ends that log in as the desktop player's profile file share: the session
 * flag, the profile read once a session opens, and the profile's fields, answered only while
 * the session is open.
 */
abstract class ProfileSession implements FacebookBackend {
    protected static final String TAG = "FacebookManager";

    protected Properties profile; // the file's contents, null until read
    protected boolean sessionOpen;

    /**
     * The profile to log in with: the file's, or a new one for the desktop user. Null (with
     * `cancel` posted) when the file is damaged: it is left for the player to mend.
     */
    protected static Properties profileForLogin(long cancel) {
        Properties p = ProfileFile.read();
        if (p == null && ProfileFile.exists()) {
            CallbackQueue.post(cancel);
            return null;
        }
        if (p == null) {
            p = ProfileFile.create();
            HostLog.info(TAG, "new desktop profile for " + p.getProperty("name") + " in " + ProfileFile.path());
        }
        return p;
    }

    protected String field(String key) {
        return sessionOpen && profile != null ? profile.getProperty(key, "") : null;
    }

    @Override
    public synchronized void logOut(long done, long cancel) {
        logOut();
        CallbackQueue.post(done);
    }

    @Override
    public synchronized boolean isSessionActive() { return sessionOpen; }

    @Override
    public synchronized String getUserIDString() {
        String id = field("id");
        return id == null ? null : Long.toString(ProfileFile.parseId(id));
    }

    @Override
    public synchronized long getUserID() {
        return sessionOpen && profile != null ? ProfileFile.parseId(profile.getProperty("id")) : 0;
    }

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
}
