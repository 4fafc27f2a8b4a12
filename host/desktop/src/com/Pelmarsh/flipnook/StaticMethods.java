package com.Pelmarsh.flipnook;

import java.nio.charset.StandardCharsets;

/**
 * The host's platform services for the native game: texts, version and build, the text
 * encoder and interstitial advertisements. Names and signatures are fixed by the native
 * side (class "com/Pelmarsh/flipnook/StaticMethods").
 */
public final class StaticMethods {
    private static final String TAG = "StaticMethods";
    private static int interstitialRequests;

    private StaticMethods() {}

    public static String appVersion() { return BuildInfo.VERSION; }

    public static String appBuild() { return BuildInfo.BUILD; }

    /**
     * The text of a key in the player's language. {@code language}, when not null, asks
     * for another language ("es"); {@code fallback}, when not null, is answered for a key
     * without text. The game sends null for both. A key without text answers the key
     * itself, with one log line.
     */
    public static String getLocalizedString(String key, String language, String fallback) {
        if (key == null) {
            HostLog.warn(TAG, "text asked for without a key");
            return fallback != null ? fallback : "";
        }
        String text = Texts.lookup(key, language);
        if (text != null) return text;
        Texts.reportMissing(key, language != null ? language : Texts.language());
        return fallback != null ? fallback : key;
    }

    /**
     * Percent-encoding of the text's UTF-8 bytes (RFC 3986): letters, digits and "-._~"
     * stay, every other byte becomes "%XX" with upper-case hex digits. Any URL decoder
     * gives the text back. Null encodes as the empty text.
     */
    public static String encodeString(String text) {
        if (text == null) return "";
        byte[] bytes = text.getBytes(StandardCharsets.UTF_8);
        StringBuilder out = new StringBuilder(bytes.length * 3);
        final char[] hex = "0123456789ABCDEF".toCharArray();
        for (byte b : bytes) {
            int c = b & 0xFF;
            boolean unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
                    || c == '-' || c == '.' || c == '_' || c == '~';
            if (unreserved) {
                out.append((char) c);
            } else {
                out.append('%').append(hex[c >> 4]).append(hex[c & 0xF]);
            }
        }
        return out.toString();
    }

    /** Desktop shows no advertisements: the request is counted and logged, never waited on. */
    public static void showAdInterstitial() {
        int n;
        synchronized (StaticMethods.class) {
            n = ++interstitialRequests;
        }
        HostLog.info(TAG, "interstitial advertisement requested (" + n + " so far); none on desktop");
    }

    /**
     * Opens the picture chooser for up to {@code max} files ("My pictures"); false when
     * this desktop has none. The choice is answered by {@link #chosenPictures()}.
     */
    public static boolean choosePictures(int max) { return PictureChooser.open(max); }

    /** The chosen files' paths, one a line ("" for a cancelled choice), once; null when none is waiting. */
    public static String chosenPictures() { return PictureChooser.take(); }

    /** The set in the player's folder changed; the desktop's files are durable as they are. */
    public static void keepPictures(String writableFolder) {}

    public static synchronized int interstitialRequests() { return interstitialRequests; }

    /**
     * The texts' language for this run: one of Texts.LANGUAGES ("ar", "pt_BR": another tag
     * falls back to English); null: the system's. The launcher's --lang and the options call it.
     */
    public static void setLanguage(String language) { Texts.setLanguage(language); }

    /** The language the player saved in the options, unless --lang chose one for this run. */
    public static void useSavedLanguage(String language) { Texts.useSaved(language); }

    public static String getLanguage() { return Texts.language(); }
}
