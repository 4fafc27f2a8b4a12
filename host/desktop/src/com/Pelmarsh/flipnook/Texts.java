package com.Pelmarsh.flipnook;

import java.util.HashSet;
import java.util.Locale;
import java.util.Map;
import java.util.MissingResourceException;
import java.util.ResourceBundle;
import java.util.Set;

/**
 * The game's texts, one resource bundle per language (texts/Texts_xx.properties, UTF-8);
 * English is the base bundle and stands in for any language without texts.
 */
final class Texts {
    static final String[] LANGUAGES = {"en", "es", "fr", "de", "pt", "it", "ar", "he", "zh", "ja", "ko", "hi", "ru",
        "uk", "pl", "nl", "tr", "el"};
    private static final String BUNDLE = "com.Pelmarsh.flipnook.texts.Texts";
    private static final String TAG = "StaticMethods";

    private static String language;
    // Chosen for this run (--lang, or the player in the options): a saved choice yields to it.
    private static boolean chosen;
    private static final Set<String> reportedMissing = new HashSet<>();

    private Texts() {}

    /** Picks the language: "xx" (or "xx_YY"), or null for the system locale's. */
    static synchronized void setLanguage(String requested) {
        chosen = requested != null;
        String lang = requested == null ? systemLanguage(System.getenv()) : baseLanguage(requested);
        if (!isSupported(lang)) {
            HostLog.warn(TAG, "no texts for language \"" + (requested == null ? lang : requested)
                    + "\"; using English");
            lang = "en";
        }
        language = lang;
    }

    /**
     * The player's saved choice, applied unless a language was chosen for this run; one
     * without texts (or none) leaves the language as it is.
     */
    static synchronized void useSaved(String saved) {
        if (chosen || saved == null || saved.isEmpty()) return;
        if (!hasTexts(saved)) {
            HostLog.warn(TAG, "no texts for the saved language \"" + saved + "\"; keeping " + language());
            return;
        }
        language = baseLanguage(saved);
    }

    static synchronized String language() {
        if (language == null) setLanguage(null);
        return language;
    }

    /** The text of a key in a language (the current one when null); null if missing. */
    static String lookup(String key, String lang) {
        String l = lang == null ? language() : baseLanguage(lang);
        if (!isSupported(l)) l = "en";
        ResourceBundle bundle = ResourceBundle.getBundle(BUNDLE, Locale.forLanguageTag(l),
                ResourceBundle.Control.getNoFallbackControl(ResourceBundle.Control.FORMAT_PROPERTIES));
        try {
            return bundle.getString(key);
        } catch (MissingResourceException e) {
            return null;
        }
    }

    /**
     * The system's language as the desktop's programs take it: the first of LANGUAGE's
     * list with texts, else LC_ALL, LC_MESSAGES or LANG ("ru_RU.UTF-8": "ru"), else Java's
     * default locale. Java's own reading needs the locale generated on the machine; the
     * variables say what the user asked for even where it is not.
     */
    static String systemLanguage(Map<String, String> env) {
        String messages = null;
        for (String name : new String[] {"LC_ALL", "LC_MESSAGES", "LANG"}) {
            String v = env.get(name);
            if (v != null && !v.isEmpty()) {
                messages = v;
                break;
            }
        }
        boolean plain = messages == null || messages.equals("C") || messages.startsWith("C.")
                || messages.equals("POSIX");
        String preferred = env.get("LANGUAGE");
        if (!plain && preferred != null) { // as gettext: ignored under the C locale
            for (String tag : preferred.split(":")) {
                if (!tag.isEmpty() && hasTexts(tag)) return baseLanguage(tag);
            }
        }
        if (!plain) {
            int cut = messages.length();
            for (char c : new char[] {'.', '@'}) {
                int at = messages.indexOf(c);
                if (at >= 0) cut = Math.min(cut, at);
            }
            return baseLanguage(messages.substring(0, cut));
        }
        return Locale.getDefault().getLanguage();
    }

    /** One log line per key and language, however often the key is asked for. */
    static synchronized void reportMissing(String key, String lang) {
        if (reportedMissing.add(lang + "/" + key)) {
            HostLog.warn(TAG, "no text for key \"" + key + "\" in language " + lang);
        }
    }

    /** Whether there are texts for "xx" (or "xx_YY", "xx-YY"). */
    static boolean hasTexts(String tag) { return isSupported(baseLanguage(tag)); }

    private static String baseLanguage(String tag) {
        String t = tag.trim().replace('_', '-');
        int dash = t.indexOf('-');
        if (dash >= 0) t = t.substring(0, dash);
        t = t.toLowerCase(Locale.ROOT);
        return t.equals("iw") ? "he" : t; // Hebrew's old code, still in some systems' locales
    }

    private static boolean isSupported(String lang) {
        for (String l : LANGUAGES) {
            if (l.equals(lang)) return true;
        }
        return false;
    }
}
