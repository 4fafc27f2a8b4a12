package com.Pelmarsh.flipnook;

import java.util.ArrayList;
import java.util.List;

/**
 * The desktop application: loads the native game and runs the engine's start hook and
 * frame loop on this (the Java main) thread until the window closes.
 *
 * Flags handled here: --lang xx (texts language; default the system locale's), --help and
 * --version. Every other argument goes to the engine (--width N, --height N, --script FILE,
 * --headless, --writable-dir DIR, ...), which refuses what it does not know.
 *
 * Exit status: 0 after a normal close, 2 for a user's mistake on the command line (an
 * unknown flag, a missing or bad value), 1 for any other failure.
 */
public final class Launcher {
    static final int EXIT_USAGE = 2;

    private Launcher() {}

    public static void main(String[] args) {
        List<String> engineArgs = new ArrayList<>();
        String language = null;
        for (int i = 0; i < args.length; i++) {
            String a = args[i];
            if (a.equals("--help") || a.equals("-h")) {
                System.out.print(usage());
                return;
            } else if (a.equals("--version")) {
                System.out.println("flipnook " + BuildInfo.VERSION + " (build " + BuildInfo.BUILD + ")");
                return;
            } else if (a.equals("--lang") || a.equals("--language")) {
                if (i + 1 >= args.length) usageError(a + " needs a language, e.g. --lang es");
                language = checkedLanguage(a, args[++i]);
            } else if (a.startsWith("--lang=") || a.startsWith("--language=")) {
                language = checkedLanguage("--lang", a.substring(a.indexOf('=') + 1));
            } else {
                if (a.equals("--writable-dir") && i + 1 < args.length) {
                    System.setProperty("flipnook.writableDir", args[i + 1]);
                } else if (a.startsWith("--writable-dir=")) {
                    System.setProperty("flipnook.writableDir", a.substring("--writable-dir=".length()));
                }
                engineArgs.add(a);
            }
        }
        StaticMethods.setLanguage(language);

        loadNativeLibrary();
        int code = nativeRun(engineArgs.toArray(new String[0]));
        // A normal close returns from main, so the JVM and the native library finish their
        // exit-time work in order; only a failure needs an explicit exit code.
        if (code != 0) System.exit(code);
    }

    private static String checkedLanguage(String flag, String value) {
        if (value.isEmpty() || !Texts.hasTexts(value)) {
            usageError(flag + " wants one of " + String.join(", ", Texts.LANGUAGES) + ", not \"" + value + "\"");
        }
        return value;
    }

    private static void usageError(String message) {
        System.err.println("flipnook: " + message + " (--help lists the flags)");
        System.exit(EXIT_USAGE);
    }

    private static void loadNativeLibrary() {
        try {
            System.loadLibrary("flipnook");
        } catch (UnsatisfiedLinkError e) {
            System.err.println("flipnook: cannot load the native game library: " + e.getMessage());
            System.exit(1);
        }
    }

    /** Every flag, one line each: the host's, the engine's (from the native library), then ours. */
    static String usage() {
        List<String[]> flags = new ArrayList<>();
        flags.add(new String[] {"--lang LANG",
            "texts in LANG: " + String.join(", ", Texts.LANGUAGES) + " (default: the system's language)"});
        loadNativeLibrary();
        addFlagLines(flags, nativeFlagHelp());
        // The start script's own flags (such as --no-service), "flag<TAB>what it does" lines.
        addFlagLines(flags, System.getenv("FLIPNOOK_LAUNCHER_FLAGS"));
        flags.add(new String[] {"--help", "show this help and quit"});
        flags.add(new String[] {"--version", "show the version and build and quit"});
        int width = 0;
        for (String[] f : flags) width = Math.max(width, f[0].length());
        StringBuilder out = new StringBuilder();
        out.append("Usage: flipnook [FLAG]...\n");
        out.append("Flipnook, a card-matching game for children and families.\n\n");
        for (String[] f : flags) {
            out.append("  ").append(f[0]).append(" ".repeat(width - f[0].length() + 2)).append(f[1]).append('\n');
        }
        out.append("\nEnvironment: FLIPNOOK_WRITABLE_DIR, FLIPNOOK_RESOURCES, FLIPNOOK_JAVA, FLIPNOOK_JAVA_OPTS.\n");
        return out.toString();
    }

    private static void addFlagLines(List<String[]> flags, String lines) {
        if (lines == null) return;
        for (String line : lines.split("\n")) {
            int tab = line.indexOf('\t');
            if (tab > 0) flags.add(new String[] {line.substring(0, tab), line.substring(tab + 1)});
        }
    }

    private static native int nativeRun(String[] args);

    private static native String nativeFlagHelp();
}
