package com.Pelmarsh.Facebook;

import java.util.ArrayList;
import java.util.List;

/** The game's invitation text: row indices from 0, joined by "," ("4,0,7"). */
final class InviteRows {
    private InviteRows() {}

    /** The valid indices below {@code count}, in the order given, each once. */
    static List<Integer> parse(String rows, int count) {
        List<Integer> out = new ArrayList<>();
        if (rows == null) return out;
        for (String part : rows.split(",")) {
            String p = part.trim();
            if (p.isEmpty() || p.length() > 9 || !p.chars().allMatch(Character::isDigit)) continue;
            int i = Integer.parseInt(p);
            if (i < count && !out.contains(i)) out.add(i);
        }
        return out;
    }
}
