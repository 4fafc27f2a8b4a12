package com.Pelmarsh.Facebook;

import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;

/**
 * A session that tests drive (system property flipnook.facebook=scripted): they set the
 * session, profile and friend lists, and decide for each operation whether its callbacks
 * are answered at once (queued), held until {@link #fire}, or dropped. Every call the game
 * makes is recorded.
 */
public final class ScriptedFacebookBackend implements FacebookBackend {
    private static final ScriptedFacebookBackend INSTANCE = new ScriptedFacebookBackend();

    private enum Answer { SUCCESS, CANCEL, HOLD, NEVER }

    private record Held(long first, long second) {}

    private boolean sessionActive;
    private String id, name, lastName, email, gender, locale;
    private String[] friends = new String[0];
    private String[] tokens = new String[0], tokenNames = new String[0], tokenImages = new String[0];
    private boolean invitableLoaded;
    private boolean nullTexts;
    private final Map<String, Answer> answers = new HashMap<>();
    private final Map<String, Held> held = new HashMap<>();
    private final List<String> calls = new ArrayList<>();

    private ScriptedFacebookBackend() {}

    static ScriptedFacebookBackend instance() { return INSTANCE; }

    // --- what tests call --------------------------------------------------------------

    public static void reset() {
        synchronized (INSTANCE) {
            ScriptedFacebookBackend s = INSTANCE;
            s.sessionActive = false;
            s.id = s.name = s.lastName = s.email = s.gender = s.locale = null;
            s.friends = new String[0];
            s.tokens = s.tokenNames = s.tokenImages = new String[0];
            s.invitableLoaded = false;
            s.nullTexts = false;
            s.answers.clear();
            s.held.clear();
            s.calls.clear();
        }
        CallbackQueue.clear();
    }

    public static void setSessionActive(boolean active) {
        synchronized (INSTANCE) { INSTANCE.sessionActive = active; }
    }

    public static void setProfile(String id, String name, String lastName, String email, String gender,
                                  String locale) {
        synchronized (INSTANCE) {
            ScriptedFacebookBackend s = INSTANCE;
            s.id = id;
            s.name = name;
            s.lastName = lastName;
            s.email = email;
            s.gender = gender;
            s.locale = locale;
        }
    }

    public static void setFriends(String[] ids) {
        synchronized (INSTANCE) { INSTANCE.friends = ids.clone(); }
    }

    /** The list the next getInvitableFriendsTokens loads; the count stays -1 until then. */
    public static void setInvitableFriends(String[] tokens, String[] names, String[] imageUrls) {
        if (tokens.length != names.length || tokens.length != imageUrls.length) {
            throw new IllegalArgumentException("tokens, names and picture addresses differ in number");
        }
        synchronized (INSTANCE) {
            INSTANCE.tokens = tokens.clone();
            INSTANCE.tokenNames = names.clone();
            INSTANCE.tokenImages = imageUrls.clone();
            INSTANCE.invitableLoaded = false;
        }
    }

    /** answer: "success", "cancel", "hold" or "never". */
    public static void setAnswer(String operation, String answer) {
        Answer a = Answer.valueOf(answer.toUpperCase(java.util.Locale.ROOT));
        synchronized (INSTANCE) { INSTANCE.answers.put(operation, a); }
    }

    /** Queues a held callback: the first or the second; value goes with inviteFriends'. */
    public static boolean fire(String operation, boolean first, int value) {
        synchronized (INSTANCE) {
            Held h = INSTANCE.held.remove(operation);
            if (h == null) return false;
            INSTANCE.answer(operation, first ? Answer.SUCCESS : Answer.CANCEL, h.first(), h.second(), value);
            return true;
        }
    }

    public static void setNullTexts(boolean on) {
        synchronized (INSTANCE) { INSTANCE.nullTexts = on; }
    }

    public static String[] takeCalls() {
        synchronized (INSTANCE) {
            String[] out = INSTANCE.calls.toArray(new String[0]);
            INSTANCE.calls.clear();
            return out;
        }
    }

    public static void postCallback(long address) { CallbackQueue.post(address); }

    public static void postIntCallback(long address, int value) { CallbackQueue.post(address, value); }

    // --- the session ------------------------------------------------------------------

    private void record(String call) { calls.add(call); }

    private void request(String operation, long first, long second, int value) {
        Answer a = answers.getOrDefault(operation, Answer.SUCCESS);
        if (a == Answer.HOLD) {
            held.put(operation, new Held(first, second));
        } else if (a != Answer.NEVER) {
            answer(operation, a, first, second, value);
        }
    }

    private void answer(String operation, Answer a, long first, long second, int value) {
        boolean ok = a == Answer.SUCCESS;
        switch (operation) {
            case "logIn":
                if (ok) sessionActive = true;
                CallbackQueue.post(ok ? first : second);
                break;
            case "logInShadow":
                if (ok) {
                    sessionActive = true;
                    CallbackQueue.post(first);
                }
                break;
            case "logOut":
                if (ok) sessionActive = false;
                CallbackQueue.post(ok ? first : second);
                break;
            case "getInvitableFriendsTokens":
                if (ok) {
                    invitableLoaded = true;
                    CallbackQueue.post(first);
                }
                break;
            case "inviteFriends":
                CallbackQueue.post(first, ok ? value : 0);
                break;
            default:
                throw new IllegalArgumentException("no such operation: " + operation);
        }
    }

    private String text(String s) { return nullTexts ? null : s; }

    private static String at(String[] list, int index) {
        return index >= 0 && index < list.length ? list[index] : null;
    }

    @Override
    public synchronized void logIn(long success, long cancel) {
        record("logIn " + success + " " + cancel);
        request("logIn", success, cancel, 0);
    }

    @Override
    public synchronized void logInShadow(long success) {
        record("logInShadow " + success);
        request("logInShadow", success, 0, 0);
    }

    @Override
    public synchronized void logOut() {
        record("logOut");
        sessionActive = false;
    }

    @Override
    public synchronized void logOut(long done, long cancel) {
        record("logOut " + done + " " + cancel);
        request("logOut", done, cancel, 0);
    }

    @Override
    public synchronized boolean isSessionActive() {
        record("isSessionActive");
        return sessionActive;
    }

    @Override
    public synchronized String getUserIDString() {
        record("getUserIDString");
        return text(id);
    }

    @Override
    public synchronized long getUserID() {
        record("getUserID");
        try {
            return id == null ? 0 : Long.parseLong(id);
        } catch (NumberFormatException e) {
            return 0;
        }
    }

    @Override
    public synchronized String getUserName() {
        record("getUserName");
        return text(name);
    }

    @Override
    public synchronized String getUserLastName() {
        record("getUserLastName");
        return text(lastName);
    }

    @Override
    public synchronized String getUserEmail() {
        record("getUserEmail");
        return text(email);
    }

    @Override
    public synchronized String getUserGender() {
        record("getUserGender");
        return text(gender);
    }

    @Override
    public synchronized String getUserLocale() {
        record("getUserLocale");
        return text(locale);
    }

    @Override
    public synchronized int getFriendsCount() {
        record("getFriendsCount");
        return friends.length;
    }

    @Override
    public synchronized String getFriendIdAt(int index) {
        record("getFriendIdAt " + index);
        return text(at(friends, index));
    }

    @Override
    public synchronized void getInvitableFriendsTokens(long loaded) {
        record("getInvitableFriendsTokens " + loaded);
        request("getInvitableFriendsTokens", loaded, 0, 0);
    }

    @Override
    public synchronized int getInvitableFriendsTokenCount() {
        record("getInvitableFriendsTokenCount");
        return invitableLoaded ? tokens.length : -1;
    }

    @Override
    public synchronized String getInvitableFriendTokenImageURLAt(int index) {
        record("getInvitableFriendTokenImageURLAt " + index);
        return text(invitableLoaded ? at(tokenImages, index) : null);
    }

    @Override
    public synchronized String getInvitableFriendToken(int index) {
        record("getInvitableFriendToken " + index);
        return text(invitableLoaded ? at(tokens, index) : null);
    }

    @Override
    public synchronized String getInvitableFriendTokenNameAt(int index) {
        record("getInvitableFriendTokenNameAt " + index);
        return text(invitableLoaded ? at(tokenNames, index) : null);
    }

    @Override
    public synchronized void inviteFriends(String rows, long done) {
        record("inviteFriends " + rows + " " + done);
        int sent = InviteRows.parse(rows, invitableLoaded ? tokens.length : 0).size();
        request("inviteFriends", done, 0, sent);
    }
}
