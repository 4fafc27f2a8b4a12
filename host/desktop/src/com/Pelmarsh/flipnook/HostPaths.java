package com.Pelmarsh.flipnook;

import java.io.File;

/**
 * The player's writable folder, found the way the engine finds it:
 * $FLIPNOOK_WRITABLE_DIR, else --writable-dir (system property flipnook.writableDir),
 * else $XDG_DATA_HOME/flipnook/, else ~/.local/share/flipnook/. Always ends in "/".
 */
public final class HostPaths {
    private HostPaths() {}

    public static String writableDir() {
        String dir = System.getenv("FLIPNOOK_WRITABLE_DIR");
        if (isBlank(dir)) dir = System.getProperty("flipnook.writableDir");
        if (isBlank(dir)) {
            String xdg = System.getenv("XDG_DATA_HOME");
            if (isBlank(xdg)) xdg = System.getProperty("user.home") + "/.local/share";
            dir = xdg + "/flipnook";
        }
        if (!dir.endsWith("/")) dir += "/";
        File folder = new File(dir);
        if (!folder.isDirectory() && !folder.mkdirs()) {
            HostLog.warn("HostPaths", "cannot create the writable folder " + dir);
        }
        return dir;
    }

    private static boolean isBlank(String s) { return s == null || s.isEmpty(); }
}
