package com.Pelmarsh.flipnook;

import java.awt.FileDialog;
import java.awt.Frame;
import java.awt.GraphicsEnvironment;
import java.io.File;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Locale;

/**
 * The desktop's picture chooser for "My pictures": the system's file dialog, several files
 * at a time, showing picture files. The game reads and judges the files itself; this only
 * names them.
 *
 * <p>Test seam: with {@code FLIPNOOK_TEST_CHOOSER=FILE} no dialog opens; every choice
 * answers the paths listed in FILE (one a line, read afresh each time; an empty or missing
 * FILE is a cancelled choice), so that tests can drive the chooser.
 */
final class PictureChooser {
    private static final String TAG = "PictureChooser";
    static final String TEST_ANSWERS = "FLIPNOOK_TEST_CHOOSER";

    private static String answer; // the last choice, until the game takes it

    private PictureChooser() {}

    static synchronized boolean open(int max) {
        answer = null;
        String scripted = System.getenv(TEST_ANSWERS);
        if (scripted != null && !scripted.isEmpty()) {
            answer = scriptedAnswer(Path.of(scripted));
            return true;
        }
        try {
            if (GraphicsEnvironment.isHeadless()) {
                HostLog.warn(TAG, "no picture chooser: the Java runtime has no graphical toolkit");
                return false;
            }
            answer = showDialog(max);
            return true;
        } catch (Throwable e) { // a runtime without the desktop toolkit's libraries
            HostLog.warn(TAG, "no picture chooser: " + e);
            return false;
        }
    }

    /** The last choice once, then null until the next. */
    static synchronized String take() {
        String a = answer;
        answer = null;
        return a;
    }

    private static String scriptedAnswer(Path file) {
        try {
            return Files.readString(file, StandardCharsets.UTF_8).trim();
        } catch (IOException e) {
            return "";
        }
    }

    private static String title() {
        String t = Texts.lookup("MY_PICTURES_CHOOSE_TEXT", null);
        return t != null ? t : "Choose pictures";
    }

    private static boolean looksLikePicture(String name) {
        String n = name.toLowerCase(Locale.ROOT);
        return n.endsWith(".png") || n.endsWith(".jpg") || n.endsWith(".jpeg");
    }

    private static String showDialog(int max) {
        Frame owner = new Frame();
        try {
            FileDialog dialog = new FileDialog(owner, title(),
                    FileDialog.LOAD);
            dialog.setMultipleMode(true);
            // Where a family's photos usually are, when there is such a folder.
            File pictures = new File(System.getProperty("user.home", ""), "Pictures");
            if (pictures.isDirectory()) dialog.setDirectory(pictures.getAbsolutePath());
            dialog.setFilenameFilter((dir, name) -> looksLikePicture(name));
            dialog.setVisible(true); // modal: returns when the dialog closes
            File[] files = dialog.getFiles();
            StringBuilder out = new StringBuilder();
            for (File f : files) {
                if (out.length() > 0) out.append('\n');
                out.append(f.getAbsolutePath());
            }
            HostLog.info(TAG, files.length + " files chosen (up to " + max + " are kept)");
            return out.toString();
        } finally {
            owner.dispose();
        }
    }
}
