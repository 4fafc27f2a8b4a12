#!/usr/bin/env python3
"""The include fence between the game's folders: each #include "game/...", "engine/..." or
"protocol/..." of a C++ file under game/, engine/ or protocol/ must follow an allowed edge below, so that
dependencies run one way (screens -> rankings -> social -> online -> core -> engine) and no
two folders include each other. Prints every offending include as FILE:LINE: and exits 1.

Usage: tools/layers.py [ROOT]   (default: the repository holding this script)
"""
import os
import re
import subprocess
import sys

# What each unit may include besides itself. A unit is a folder of game/ (the host seam's
# interface and its two implementations apart), the engine, or a single file named below.
ALLOWED = {
    # The library's entry point and the host's implementations sit above everything.
    "entry": {"menus", "play", "rankings", "social", "online", "core", "host-seam", "config", "engine", "protocol"},
    "host-impl": {"social", "core", "host-seam", "config", "engine", "protocol"},
    # Screens: the home screen and its overlays start boards and open the rankings; the
    # boards go home through GameApp::showMainScreen, never through menus/.
    "menus": {"play", "rankings", "social", "online", "core", "config", "engine", "protocol"},
    "play": {"rankings", "social", "online", "core", "config", "engine", "protocol"},
    # The rankings screen, the invitable friends and the rankings area both ranking
    # screens share.
    "rankings": {"social", "online", "core", "config", "engine", "protocol"},
    # The social-network session, the login session and the events screens listen to.
    "social": {"online", "core", "host-seam", "config", "engine", "protocol"},
    # The ranking protocol and remote pictures.
    "online": {"core", "config", "engine", "protocol"},
    "core": {"host-seam", "config", "engine", "protocol"},
    "host-seam": {"config", "engine", "protocol"},
    "config": {"engine", "protocol"},
    "engine": {"protocol"},
    # What the game and the ranking service share; it depends on nothing.
    "protocol": set(),
    # The application object builds the first scene and plugs the layers into core at
    # load time (GameApp::wired); it is the one place that knows them all.
    "root": {"menus", "play", "rankings", "social", "online", "core", "host-seam", "config", "engine", "protocol"},
}

SINGLE_FILES = {
    "game/main.cpp": "entry",
    "game/core/GameApp.cpp": "root",
    "game/BuildConfig.h": "config",
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"((?:game|engine|protocol)/[^"]+)"')


def unit_of(path):
    if path in SINGLE_FILES:
        return SINGLE_FILES[path]
    parts = path.split("/")
    if parts[0] in ("engine", "protocol"):
        return parts[0]
    if parts[0] != "game" or len(parts) < 3:
        return None
    if parts[1] == "host":
        return "host-impl" if len(parts) > 3 else "host-seam"
    return parts[1] if parts[1] in ALLOWED else None


def tracked_sources(root):
    out = subprocess.run(["git", "-C", root, "ls-files", "--cached", "--others", "--exclude-standard", "--",
                          "game", "engine", "protocol"], check=True,
                         capture_output=True, text=True).stdout
    return [p for p in out.splitlines() if p.endswith((".h", ".cpp", ".h.in"))]


def cycle_in_allowed():
    """A circle among the allowed edges themselves, as a list of units, or None."""
    state = {}

    def visit(unit, path):
        state[unit] = "open"
        for to in sorted(ALLOWED[unit]):
            if state.get(to) == "open":
                return path[path.index(to):] + [to] if to in path else path + [to]
            if to not in state:
                found = visit(to, path + [to])
                if found:
                    return found
        state[unit] = "done"
        return None

    for unit in sorted(ALLOWED):
        if unit not in state:
            found = visit(unit, [unit])
            if found:
                return found
    return None


def main():
    cycle = cycle_in_allowed()
    if cycle:
        print("layers: the allowed edges make a circle: " + " -> ".join(cycle), file=sys.stderr)
        return 1
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    offences = []
    for path in tracked_sources(root):
        source = path[:-3] if path.endswith(".in") else path
        unit = unit_of(source)
        if unit is None:
            offences.append(f"{path}:1: in no layer of tools/layers.py; add its folder there")
            continue
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                target = unit_of(m.group(1))
                if target is None:
                    offences.append(f"{path}:{number}: includes {m.group(1)}, in no layer")
                elif target != unit and target not in ALLOWED[unit]:
                    offences.append(f"{path}:{number}: {unit} may not include {target} ({m.group(1)})")
    for offence in offences:
        print(offence, file=sys.stderr)
    if offences:
        print(f"layers: {len(offences)} include(s) against the allowed edges", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
