package com.Pelmarsh.flipnook;

import java.util.ArrayList;
import java.util.List;

/** The host's log: "P/tag: message" lines on stderr, like the native side's log. */
public final class HostLog {
    private static final int MAX_RECORDED = 10_000;
    private static final List<String> recorded = new ArrayList<>();
    private static boolean recording;

    private HostLog() {}

    public static void info(String tag, String message) { write('I', tag, message); }

    public static void warn(String tag, String message) { write('W', tag, message); }

    public static void error(String tag, String message) { write('E', tag, message); }

    public static synchronized void write(char priority, String tag, String message) {
        String line = priority + "/" + tag + ": " + message;
        System.err.println(line);
        if (recording && recorded.size() < MAX_RECORDED) recorded.add(line);
    }

    /** Tests keep the lines to read them back with {@link #takeRecorded()}. */
    public static synchronized void setRecording(boolean on) {
        recording = on;
        if (!on) recorded.clear();
    }

    public static synchronized String[] takeRecorded() {
        String[] lines = recorded.toArray(new String[0]);
        recorded.clear();
        return lines;
    }
}
