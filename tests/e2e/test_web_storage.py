"""A new best score set in the browser is kept: after the page is reloaded, and after the
browser is killed outright the moment the end screen announced it (a write reported
durable survives a killed tab). The page that comes back reads it from the browser's
storage, and the game knows it: the same tournament played again without a pair is no
new best score."""
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cdp import chromium_path  # noqa: E402
from driver import BOARD, MAIN, by_tags, cards_of, child_by_tag, screen, texts  # noqa: E402
from web_driver import WebSession, web_build_present  # noqa: E402

BUILD = os.environ.get("FLIPNOOK_BUILD_DIR", "build")
END, SCORE = 23, 40
KEY = "BestScore122"  # normal, two minutes


def tournament(game, pairs):
    """A normal two-minute tournament from the main screen with `pairs` pairs found, played
    out: (final score, whether a new best score was announced)."""
    main = screen(game.dump(), MAIN)
    game.tap(child_by_tag(main, 41)["children"][1])  # tournament
    root = game.wait_dump(1.5)
    game.tap(by_tags(root, [17, 18, 45])["children"][0])  # normal
    root = game.wait_dump(1.7)
    game.tap(by_tags(root, [17, 18, 46])["children"][0])  # 2 minutes
    board = screen(game.wait_dump(1.0), BOARD)
    if board is None:
        raise AssertionError("no tournament board")
    for first, second in list(cards_of(board).values())[:pairs]:
        game.tap(first)
        game.tap(second)
        game.wait(0.8)
    root = game.wait_dump(121.0)  # the time is out
    board = screen(root, BOARD)
    if child_by_tag(board, END) is None:
        raise AssertionError("no end screen")
    announced = any("New best score!" in texts(n) for n in root["children"])
    return int(child_by_tag(board, SCORE)["text"]), announced


@unittest.skipUnless(chromium_path(), "no chromium (scripts/setup installs it)")
@unittest.skipUnless(web_build_present(), "no web build (bash scripts/web)")
class BestScoreKeptInTheBrowser(unittest.TestCase):
    def check(self, come_back):
        home = tempfile.mkdtemp(prefix="flipnook-e2e-home-")
        self.addCleanup(shutil.rmtree, home, True)
        game = WebSession(BUILD, home)
        self.addCleanup(game.close)
        game.wait(4.0)
        score, announced = tournament(game, pairs=2)
        self.assertGreater(score, 0)
        self.assertTrue(announced, "a new best score is announced")
        self.assertEqual(score, game.durable_settings().get(KEY), "in the browser's storage at once")

        game = come_back(game, home)
        self.assertEqual(score, game.stored_settings().get(KEY), "the page read it as it started")
        root = game.wait_dump(4.0)
        self.assertIsNotNone(screen(root, MAIN))
        again, announced = tournament(game, pairs=0)
        self.assertEqual(0, again)
        self.assertFalse(announced, "a score of 0 is no new best over the kept one")
        self.assertEqual(score, game.durable_settings().get(KEY))
        self.assertEqual(0, game.quit())

    def test_kept_over_a_reload(self):
        def reload(game, home):
            game.reload()
            return game

        self.check(reload)

    def test_kept_when_the_browser_is_killed(self):
        def killed(game, home):
            game.kill()  # nothing gets to run: no unload, no background path
            again = WebSession(BUILD, home)
            self.addCleanup(again.close)
            return again

        self.check(killed)


if __name__ == "__main__":
    unittest.main(verbosity=2)
