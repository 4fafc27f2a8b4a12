#!/usr/bin/env python3
"""Screenshots of the game in other languages through the real desktop host: the main
screen, its options (the language row), a tournament board and the tournament's end
screen, one set per language, named lang-XX-main.png and so on.

    python3 tests/e2e/language_screens.py [--build build] [--out docs/screens] [--size 640x1136] [ar ja hi]

Unpaced: the two minutes of the tournament pass as fast as the machine draws. Without
DISPLAY it starts its own X server."""
import argparse
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from driver import BOARD, MAIN, GameSession, child_by_tag, frames, screen  # noqa: E402

END, CORNER_MENU, MAIN_MENU, DIFFICULTIES, TIMES = 23, 43, 41, 45, 46


def shoot(build, out, lang):
    home = tempfile.mkdtemp(prefix="flipnook-lang-home-")
    try:
        game = GameSession(build, home, shots_dir=out, lang=lang)
        try:
            main = screen(game.wait_dump(4.0), MAIN)
            if main is None:
                raise SystemExit("%s: no main screen" % lang)
            game.shot("lang-%s-main.png" % lang)
            corner = child_by_tag(main, CORNER_MENU)["children"]
            game.tap(next(i for i in corner if "configIcon.png" in frames(i)))
            game.wait_dump(0.5)
            game.shot("lang-%s-options.png" % lang)
        finally:
            game.close()

        game = GameSession(build, home, shots_dir=out, lang=lang)
        try:
            main = screen(game.wait_dump(4.0), MAIN)
            game.tap(child_by_tag(main, MAIN_MENU)["children"][1])  # tournament mode
            main = screen(game.wait_dump(1.5), MAIN)
            game.tap(child_by_tag(main, DIFFICULTIES)["children"][0])  # normal
            main = screen(game.wait_dump(1.7), MAIN)
            game.tap(child_by_tag(main, TIMES)["children"][0])  # 2 minutes
            board = screen(game.wait_dump(1.0), BOARD)
            if board is None:
                raise SystemExit("%s: no tournament board" % lang)
            game.shot("lang-%s-board.png" % lang)
            # The time runs out; the best-score notification has slid down.
            board = screen(game.wait_dump(121.5), BOARD)
            if board is None or child_by_tag(board, END) is None:
                raise SystemExit("%s: no end screen" % lang)
            game.shot("lang-%s-end.png" % lang)
        finally:
            game.close()
    finally:
        shutil.rmtree(home, True)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--build", default=os.environ.get("FLIPNOOK_BUILD_DIR", "build"))
    ap.add_argument("--out", default="docs/screens")
    ap.add_argument("--size", default="640x1136", help="window size (the design size by default)")
    ap.add_argument("languages", nargs="*", default=["ar", "ja", "hi"])
    a = ap.parse_args()
    os.environ["FLIPNOOK_E2E_WINDOW"] = a.size
    for lang in a.languages:
        shoot(a.build, a.out, lang)
        print("%s: %s" % (lang, ", ".join("lang-%s-%s.png" % (lang, s) for s in ("main", "options", "board", "end"))))


if __name__ == "__main__":
    main()
