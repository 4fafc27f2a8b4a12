package com.Pelmarsh.flipnook;

import java.util.ArrayList;
import java.util.List;

/**
 * The desktop application: loads the native game and runs the engine's start hook and
 * frame loop on this (the Java main) thread until the window closes.
 *
 * Flags handled here: --lang xx (texts language; default the system locale's). Every
 * other argument goes to the engine (--width N, --height N, --script FILE, --headless,
 * --writable-dir DIR, ...).
 */
public final class Launcher {
    private Launcher() {}

    public static void main(String[] args) {
        List<String> engineArgs = new ArrayList<>();
        String language = null;
        for (int i = 0; i < args.length; i++) {
            String a = args[i];
            if (a.equals("--lang") || a.equals("--language")) {
                if (i + 1 >= args.length) {
                    System.err.println("flipnook: " + a + " needs a language, e.g. --lang es");
                    System.exit(64);
                }
                language = args[++i];
            } else if (a.startsWith("--lang=")) {
                language = a.substring("--lang=".length());
            } else {
                if (a.equals("--writable-dir") && i + 1 < args.length) {
                    System.setProperty("flipnook.writableDir", args[i + 1]);
                }
                engineArgs.add(a);
            }
        }
        StaticMethods.setLanguage(language);

        try {
            System.loadLibrary("flipnook");
        } catch (UnsatisfiedLinkError e) {
            System.err.println("flipnook: cannot load the native game library: " + e.getMessage());
            System.exit(1);
        }
        int code = nativeRun(engineArgs.toArray(new String[0]));
        // A normal close returns from main, so the JVM and the native library finish their
        // exit-time work in order; only a failure needs an explicit exit code.
        if (code != 0) System.exit(code);
    }

    private static native int nativeRun(String[] args);
}
