package com.Pelmarsh.flipnook;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.HashMap;
import java.util.List;
import java.util.Map;

/**
 * The player's config.ini in the writable folder, as the native game reads it: key=value
 * lines, '#' comments, spaces around keys and values trimmed. Read afresh on each call.
 * Values may be secrets: never logged.
 */
public final class HostConfig {
    private HostConfig() {}

    public static String get(String key) {
        Path path = Paths.get(HostPaths.writableDir(), "config.ini");
        if (!Files.isRegularFile(path)) return null;
        List<String> lines;
        try {
            lines = Files.readAllLines(path, StandardCharsets.UTF_8);
        } catch (IOException e) {
            HostLog.warn("HostConfig", "config.ini cannot be read");
            return null;
        }
        Map<String, String> values = new HashMap<>();
        for (String raw : lines) {
            String line = raw.strip();
            if (line.isEmpty() || line.startsWith("#")) continue;
            int eq = line.indexOf('=');
            if (eq < 0) continue;
            values.put(line.substring(0, eq).strip(), line.substring(eq + 1).strip());
        }
        return values.get(key);
    }
}
