package com.Pelmarsh.flipnook;

/**
 * A host that is out of step with the game: no appBuild, no showAdInterstitial, no
 * social-network class at all, an encoder that answers null, and texts that show what
 * arrived ("KEY|second|third", nulls as "null"), answer null or throw.
 */
public final class StaticMethods {
    private StaticMethods() {}

    public static String appVersion() { return "partial-version"; }

    public static String getLocalizedString(String key, String second, String third) {
        if ("NULL_ANSWER".equals(key)) return null;
        if ("THROWS".equals(key)) throw new IllegalStateException("texts are broken");
        return key + "|" + second + "|" + third;
    }

    public static String encodeString(String text) { return null; }
}
