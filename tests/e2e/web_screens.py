"""Screenshots of the web page in headless Chromium on a phone-shaped (390 x 844), a
tablet-shaped (768 x 1024) and a landscape laptop (1280 x 720) viewport: the main screen,
the difficulty options with the players' shelf (the computer chosen), and a family board
for two with a pair just found. Not a test: it makes docs/screens/web-*.png.

    bash scripts/web && /usr/bin/python3 tests/e2e/web_screens.py docs/screens"""
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from driver import BOARD, HOLDER, MAIN, by_tags, cards_of, child_by_tag, screen  # noqa: E402
from web_driver import WebSession  # noqa: E402

SHAPES = (("phone", 390, 844), ("tablet", 768, 1024), ("landscape", 1280, 720))
OPTIONS, FRAME, SHELF, PLAYERS_MENU, DIFFICULTIES = 20, 1000, 3000, 2100, 2000
COMPUTER_CLEVER, HARD = 6, 3


def take(out, name, width, height):
    home = tempfile.mkdtemp(prefix="flipnook-web-screens-")
    game = WebSession(None, home, shots_dir=out, extra=["--width", str(width), "--height", str(height)])
    try:
        root = game.wait_dump(4.0)
        game.shot("web-%s-main.png" % name)
        game.tap(by_tags(root, [HOLDER, MAIN, 41])["children"][0])  # family mode
        root = game.wait_dump(2.0)
        game.tap(child_by_tag(by_tags(root, [HOLDER, MAIN, 44]), 0))  # animals
        root = game.wait_dump(0.5)
        game.tap(child_by_tag(by_tags(root, [HOLDER, MAIN, OPTIONS, FRAME, SHELF, PLAYERS_MENU]),
                              PLAYERS_MENU + COMPUTER_CLEVER))
        game.wait(0.3)
        game.shot("web-%s-players.png" % name)
        menu = by_tags(root, [HOLDER, MAIN, OPTIONS, FRAME, DIFFICULTIES])
        game.tap(child_by_tag(menu, DIFFICULTIES + HARD))
        game.tap(menu["children"][-1])  # start
        board = screen(game.wait_dump(1.5), BOARD)
        first, second = list(cards_of(board).values())[0][:2]
        game.tap(first)
        game.tap(second)
        game.wait(0.35)
        game.shot("web-%s-board.png" % name)
        game.quit()
    finally:
        game.close()
        shutil.rmtree(home, ignore_errors=True)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "docs/screens"
    for name, width, height in SHAPES:
        take(out, name, width, height)
        print("web-%s-*.png written" % name)


if __name__ == "__main__":
    main()
