"""The web build draws what the desktop draws: the page in headless Chromium against the
desktop game's software renderer (`--renderer software`), both in a 450 x 800 window and
stepped through the same commands, compared pixel by pixel on the main screen, an insane
tournament board and its end screen. The page draws with the same software back end into
its canvas, so the tolerance is test_pixels.py's against GL: under half a level on average
and at most 0.1 % of the pixels more than 16 levels apart (what the two builds may differ
in: the font rasteriser's rounding, the browser's canvas copy)."""
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cdp import chromium_path  # noqa: E402
from driver import BOARD, MAIN, GameSession, by_tags, child_by_tag, screen  # noqa: E402
from test_pixels import difference  # noqa: E402
from web_driver import WebSession, web_build_present  # noqa: E402

BUILD = os.environ.get("FLIPNOOK_BUILD_DIR", "build")
SHOTS = os.path.join(os.environ.get("FLIPNOOK_SHOTS_DIR") or os.path.join(BUILD, "tests", "e2e", "screens"),
                     "web-pixels")
SIZE = ["--width", "450", "--height", "800"]
END = 23


def play(game, prefix):
    """Main screen, an insane two-minute tournament's board (cards face down, so any deal
    looks alike) and its end screen: {step: screenshot}."""
    out = {}
    root = game.wait_dump(4.0)
    main = screen(root, MAIN)
    if main is None:
        raise AssertionError("no main screen")
    out["main"] = game.shot(prefix + "-main.png")
    game.tap(child_by_tag(main, 41)["children"][1])  # tournament
    root = game.wait_dump(1.5)
    game.tap(by_tags(root, [17, 18, 45])["children"][2])  # super hard
    root = game.wait_dump(1.7)
    game.tap(by_tags(root, [17, 18, 46])["children"][0])  # 2 minutes
    root = game.wait_dump(1.0)
    if screen(root, BOARD) is None:
        raise AssertionError("no board")
    out["board"] = game.shot(prefix + "-board.png")
    root = game.wait_dump(122.0)  # out of time, the end screen settled
    if child_by_tag(screen(root, BOARD), END) is None:
        raise AssertionError("no end screen")
    out["end"] = game.shot(prefix + "-end.png")
    return out


@unittest.skipUnless(chromium_path(), "no chromium (scripts/setup installs it)")
@unittest.skipUnless(web_build_present(), "no web build (bash scripts/web)")
class WebDrawsAsTheDesktop(unittest.TestCase):
    def home(self):
        folder = tempfile.mkdtemp(prefix="flipnook-e2e-home-")
        self.addCleanup(shutil.rmtree, folder, True)
        return folder

    def test_main_screen_board_and_end_screen(self):
        desktop = GameSession(BUILD, self.home(), shots_dir=SHOTS, extra=["--renderer", "software", *SIZE])
        self.addCleanup(desktop.close)
        expected = play(desktop, "desktop")
        self.assertEqual(0, desktop.quit(), desktop.log())
        self.assertIn("renderer software", desktop.log())

        web = WebSession(BUILD, self.home(), shots_dir=SHOTS, extra=SIZE)
        self.addCleanup(web.close)
        shown = play(web, "web")
        self.assertEqual(0, web.quit())
        for step in expected:
            mean, far = difference(expected[step], shown[step])
            with self.subTest(step=step):
                self.assertLess(mean, 0.5, "%s: %.3f levels apart on average (%s, %s)"
                                % (step, mean, expected[step], shown[step]))
                self.assertLessEqual(far, 0.001, "%s: %.2f %% of the pixels far apart (%s, %s)"
                                     % (step, far * 100, expected[step], shown[step]))


if __name__ == "__main__":
    unittest.main(verbosity=2)
