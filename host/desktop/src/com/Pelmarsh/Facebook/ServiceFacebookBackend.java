package com.Pelmarsh.Facebook;

import com.Pelmarsh.flipnook.HostConfig;
import com.Pelmarsh.flipnook.HostLog;

import java.net.URI;
import java.net.http.HttpClient;
import java.net.http.HttpRequest;
import java.net.http.HttpResponse;
import java.nio.charset.StandardCharsets;
import java.security.GeneralSecurityException;
import java.time.Duration;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.Properties;
import java.util.concurrent.CompletableFuture;
import javax.crypto.Mac;
import javax.crypto.spec.SecretKeySpec;

/**
 * The social network of flipnook-service's stand-in (docs/SERVICE.md): the desktop
 * player's profile file (as the local back end keeps it) logs in at the stand-in, which
 * knows the player's friends and the friends who could be invited, and takes the
 * invitations. The stand-in's address is the game's picture_url and its requests are
 * signed with ranking_secret, both from config.ini.
 *
 * Requests run on the HTTP client's threads; every answer reaches the game through
 * {@link CallbackQueue}, so on the engine's thread.
 */
final class ServiceFacebookBackend extends ProfileSession {
    private static final Duration TIMEOUT = Duration.ofSeconds(20);

    private record Invitable(String token, String name, String picture) {}

    private final HttpClient http = HttpClient.newBuilder().connectTimeout(Duration.ofSeconds(5)).build();
    private List<String> friends = new ArrayList<>();
    private List<Invitable> invitable; // null until loaded
    private long generation; // a login or logout makes older answers stale

    // --- the stand-in -----------------------------------------------------------------

    private record Endpoint(String base, String secret) {}

    private static Endpoint endpoint() {
        String base = HostConfig.get("picture_url");
        String secret = HostConfig.get("ranking_secret");
        if (base == null || base.isEmpty() || secret == null || secret.isEmpty()) {
            HostLog.warn(TAG, "config.ini lacks picture_url or ranking_secret: no social-network service");
            return null;
        }
        return new Endpoint(base.endsWith("/") ? base : base + "/", secret);
    }

    /** "SECONDS:HEX": signed with the time, so that the stand-in refuses an old copy. */
    private static String signature(String secret, String method, String path, String body) {
        try {
            String seconds = Long.toString(System.currentTimeMillis() / 1000);
            Mac mac = Mac.getInstance("HmacSHA256");
            mac.init(new SecretKeySpec(secret.getBytes(StandardCharsets.UTF_8), "HmacSHA256"));
            byte[] sum = mac.doFinal((method + "\n" + path + "\n" + seconds + "\n" + body)
                    .getBytes(StandardCharsets.UTF_8));
            StringBuilder hex = new StringBuilder(seconds).append(':');
            for (byte b : sum) hex.append(String.format("%02x", b & 0xff));
            return hex.toString();
        } catch (GeneralSecurityException e) {
            throw new IllegalStateException("no HmacSHA256", e);
        }
    }

    /** A signed request; the future holds the answer's JSON object, or fails. */
    private CompletableFuture<Map<String, Object>> call(String method, String relative, String body) {
        Endpoint e = endpoint();
        if (e == null) return CompletableFuture.failedFuture(new IllegalStateException("not configured"));
        URI uri = URI.create(e.base()).resolve(relative);
        String path = uri.getRawPath();
        HttpRequest.Builder request = HttpRequest.newBuilder(uri).timeout(TIMEOUT)
                .header("X-Flipnook-Signature", signature(e.secret(), method, path, body))
                .header("Content-Type", "application/json");
        request.method(method, body.isEmpty() ? HttpRequest.BodyPublishers.noBody()
                : HttpRequest.BodyPublishers.ofString(body, StandardCharsets.UTF_8));
        return http.sendAsync(request.build(), HttpResponse.BodyHandlers.ofString(StandardCharsets.UTF_8))
                .thenApply(r -> {
                    if (r.statusCode() != 200) {
                        throw new IllegalStateException(method + " " + path + " answered " + r.statusCode());
                    }
                    return Json.object(Json.parse(r.body()));
                });
    }

    private static String loginBody(Properties p) {
        StringBuilder b = new StringBuilder("{");
        String[] keys = {"id", "name", "lastName", "email", "gender", "locale"};
        for (int i = 0; i < keys.length; i++) {
            if (i > 0) b.append(',');
            String v = keys[i].equals("id") ? Long.toString(ProfileFile.parseId(p.getProperty("id")))
                    : p.getProperty(keys[i], "");
            b.append(Json.quote(keys[i])).append(':').append(Json.quote(v));
        }
        return b.append('}').toString();
    }

    private static List<String> friendIds(Map<String, Object> answer) {
        List<String> ids = new ArrayList<>();
        for (Object f : Json.array(answer.get("friends"))) ids.add(Json.string(Json.object(f), "id"));
        return ids;
    }

    /** Logs the profile in at the stand-in; `done` runs with true on success. */
    private void startLogin(Properties p, long gen, java.util.function.Consumer<Boolean> done) {
        call("POST", "login", loginBody(p)).whenComplete((answer, failure) -> {
            synchronized (this) {
                if (gen != generation) return; // logged out meanwhile
                if (failure != null) {
                    HostLog.warn(TAG, "social-network login failed: " + cause(failure));
                    done.accept(false);
                    return;
                }
                try {
                    friends = friendIds(answer);
                } catch (IllegalArgumentException e) {
                    HostLog.warn(TAG, "social-network login: unexpected answer: " + e.getMessage());
                    done.accept(false);
                    return;
                }
                profile = p;
                sessionOpen = true;
                done.accept(true);
            }
        });
    }

    private static String cause(Throwable t) {
        while (t.getCause() != null && t != t.getCause()) t = t.getCause();
        return t.getMessage() != null ? t.getMessage() : t.toString();
    }

    // --- the session --------------------------------------------------------------------

    @Override
    public synchronized void logIn(long success, long cancel) {
        Properties p = profileForLogin(cancel);
        if (p == null) return;
        p.setProperty("session", "open");
        final Properties chosen = p;
        long gen = ++generation;
        startLogin(chosen, gen, ok -> {
            if (ok) ProfileFile.write(chosen);
            CallbackQueue.post(ok ? success : cancel);
        });
    }

    @Override
    public synchronized void logInShadow(long success) {
        Properties p = ProfileFile.read();
        if (p == null || !"open".equals(p.getProperty("session"))) return;
        startLogin(p, ++generation, ok -> {
            if (ok) CallbackQueue.post(success);
        });
    }

    @Override
    public synchronized void logOut() {
        ++generation;
        Properties p = profile != null ? profile : ProfileFile.read();
        if (p != null) {
            p.setProperty("session", "closed");
            ProfileFile.write(p);
        }
        sessionOpen = false;
        friends = new ArrayList<>();
        invitable = null;
    }


    @Override
    public synchronized int getFriendsCount() { return sessionOpen ? friends.size() : 0; }

    @Override
    public synchronized String getFriendIdAt(int index) {
        return sessionOpen && index >= 0 && index < friends.size() ? friends.get(index) : null;
    }

    // --- invitable friends and invitations ---------------------------------------------

    @Override
    public synchronized void getInvitableFriendsTokens(long loaded) {
        invitable = null;
        String id = getUserIDString();
        if (id == null) {
            invitable = new ArrayList<>();
            CallbackQueue.post(loaded);
            return;
        }
        long gen = generation;
        Endpoint e = endpoint();
        call("GET", id + "/invitable", "").whenComplete((answer, failure) -> {
            List<Invitable> list = new ArrayList<>();
            if (failure != null) {
                HostLog.warn(TAG, "invitable friends not loaded: " + cause(failure));
            } else {
                try {
                    for (Object o : Json.array(answer.get("invitable"))) {
                        Map<String, Object> f = Json.object(o);
                        String picture = URI.create(e.base()).resolve(Json.string(f, "picture")).toString();
                        list.add(new Invitable(Json.string(f, "token"), Json.string(f, "name"), picture));
                    }
                } catch (IllegalArgumentException ex) {
                    HostLog.warn(TAG, "invitable friends: unexpected answer: " + ex.getMessage());
                    list.clear();
                }
            }
            synchronized (this) {
                if (gen != generation) return;
                invitable = list; // an empty list when loading failed: the screen stops waiting
                CallbackQueue.post(loaded);
            }
        });
    }

    @Override
    public synchronized int getInvitableFriendsTokenCount() { return invitable == null ? -1 : invitable.size(); }

    private Invitable invitableAt(int index) {
        return invitable != null && index >= 0 && index < invitable.size() ? invitable.get(index) : null;
    }

    @Override
    public synchronized String getInvitableFriendTokenImageURLAt(int index) {
        Invitable i = invitableAt(index);
        return i == null ? null : i.picture();
    }

    @Override
    public synchronized String getInvitableFriendToken(int index) {
        Invitable i = invitableAt(index);
        return i == null ? null : i.token();
    }

    @Override
    public synchronized String getInvitableFriendTokenNameAt(int index) {
        Invitable i = invitableAt(index);
        return i == null ? null : i.name();
    }

    @Override
    public synchronized void inviteFriends(String rows, long done) {
        String id = getUserIDString();
        List<Integer> chosen = InviteRows.parse(rows, getInvitableFriendsTokenCount());
        if (id == null || chosen.isEmpty()) {
            CallbackQueue.post(done, 0);
            return;
        }
        StringBuilder body = new StringBuilder("{\"tokens\":[");
        for (int k = 0; k < chosen.size(); k++) {
            if (k > 0) body.append(',');
            body.append(Json.quote(invitable.get(chosen.get(k)).token()));
        }
        body.append("]}");
        call("POST", id + "/invitations", body.toString()).whenComplete((answer, failure) -> {
            int sent = 0;
            if (failure != null) {
                HostLog.warn(TAG, "invitations not sent: " + cause(failure));
            } else if (answer.get("sent") instanceof Double d) {
                sent = d.intValue();
            }
            HostLog.info(TAG, sent + " invitations sent");
            CallbackQueue.post(done, sent);
        });
    }
}
