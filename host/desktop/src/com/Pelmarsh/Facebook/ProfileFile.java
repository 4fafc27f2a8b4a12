package com.Pelmarsh.Facebook;

import com.Pelmarsh.flipnook.HostLog;
import com.Pelmarsh.flipnook.HostPaths;

import java.io.IOException;
import java.io.StringReader;
import java.io.OutputStream;
import java.nio.ByteBuffer;
import java.nio.charset.CharacterCodingException;
import java.nio.charset.CodingErrorAction;
import java.nio.charset.StandardCharsets;
import java.nio.file.AtomicMoveNotSupportedException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardCopyOption;
import java.security.SecureRandom;
import java.util.Locale;
import java.util.Properties;

/**
 * The desktop player's profile: facebook-profile.properties in the writable folder (id,
 * name, lastName, email, gender, locale, session). Written on the first login, editable
 * by hand, read again at every login.
 */
final class ProfileFile {
    static final String NAME = "facebook-profile.properties";
    private static final String TAG = "FacebookManager";

    private ProfileFile() {}

    static Path path() { return Paths.get(HostPaths.writableDir(), NAME); }

    static boolean exists() { return Files.isRegularFile(path()); }

    /** The file's contents; null if absent, unreadable or without a valid id. */
    static Properties read() {
        Path path = path();
        if (!Files.isRegularFile(path)) return null;
        Properties p = new Properties();
        try {
            p.load(new StringReader(decode(Files.readAllBytes(path))));
        } catch (IOException | IllegalArgumentException e) {
            HostLog.warn(TAG, "cannot read the profile " + path + ": " + e.getMessage());
            return null;
        }
        if (parseId(p.getProperty("id")) == 0) {
            HostLog.warn(TAG, "the profile " + path + " has no valid numeric id");
            return null;
        }
        warnIfNotRanked(path, p.getProperty("id"));
        return p;
    }

    /**
     * A profile edited by hand is most often saved as UTF-8 ("Jörg"); the files written here
     * are plain ASCII with escapes, and an older hand-edited file may be Latin-1. So: UTF-8
     * when every byte sequence is valid UTF-8, Latin-1 otherwise.
     */
    static String decode(byte[] bytes) {
        try {
            return StandardCharsets.UTF_8.newDecoder()
                    .onMalformedInput(CodingErrorAction.REPORT)
                    .onUnmappableCharacter(CodingErrorAction.REPORT)
                    .decode(ByteBuffer.wrap(bytes))
                    .toString();
        } catch (CharacterCodingException e) {
            return new String(bytes, StandardCharsets.ISO_8859_1);
        }
    }

    /** The ranking service takes only ids written as 15 digits or more (like the network's own). */
    static final int MIN_RANKED_ID_DIGITS = 15;

    private static String warnedId; // said once for each id, not at every login

    /** True if `id` is digits only and, as sent (no leading zeros), 15 digits or more. */
    static boolean isRankedId(String id) {
        if (id == null) return false;
        String t = id.trim();
        return t.matches("[0-9]+") && Long.toString(parseId(t)).length() >= MIN_RANKED_ID_DIGITS;
    }

    private static synchronized void warnIfNotRanked(Path path, String id) {
        if (isRankedId(id) || id.equals(warnedId)) return;
        warnedId = id;
        HostLog.warn(TAG, "the profile id \"" + id.trim() + "\" in " + path + " is not " + MIN_RANKED_ID_DIGITS
                + " digits or more: the ranking service refuses it, so this player's scores are not saved"
                + " and no ranks are shown. Remove the id line to be given a new id, or write one of "
                + MIN_RANKED_ID_DIGITS + " digits.");
    }

    static boolean write(Properties p) {
        Path path = path();
        Path tmp = path.resolveSibling(NAME + ".tmp");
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

    /** A profile for the desktop user, not yet written. */
    static Properties create() {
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

    static long parseId(String id) {
        if (id == null) return 0;
        try {
            long v = Long.parseLong(id.trim());
            return v > 0 ? v : 0;
        } catch (NumberFormatException e) {
            return 0;
        }
    }
}
