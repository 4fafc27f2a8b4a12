"""The browser driver itself, against a small page of ours with the game page's test hook
(fixture_page/): commands reach the page as design coordinates, game time moves only by
the commands, screenshots are the canvas's pixels, the viewport sets the design height,
and a second session in the same player folder is the same browser coming back (its
IndexedDB kept) while another folder starts afresh."""
import os
import shutil
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cdp import BrowserError, chromium_path  # noqa: E402
from driver import child_by_tag  # noqa: E402
from web_driver import WebSession  # noqa: E402

FIXTURE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixture_page")
BUTTON, TOUCHES, STORED, TIME = 7, 8, 9, 10


def pixel(png_path, x, y):
    from PIL import Image
    with Image.open(png_path) as image:
        return image.convert("RGB").getpixel((x, y))


@unittest.skipUnless(chromium_path(), "no chromium (scripts/setup installs it)")
class BrowserDriver(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="flipnook-web-home-")
        self.addCleanup(shutil.rmtree, self.home, True)

    def start(self, home=None, width=320, height=568):
        game = WebSession(None, home or self.home, extra=["--width", str(width), "--height", str(height)],
                          folder=FIXTURE)
        self.addCleanup(game.close)
        return game

    def test_commands_shots_and_time(self):
        game = self.start()
        root = game.dump()
        self.assertEqual([0, 0, 640, 1136], root["bounds"])
        self.assertEqual("0.0000", child_by_tag(root, TIME)["text"], "no frame runs by itself")
        game.tap(child_by_tag(root, BUTTON))
        root = game.wait_dump(1.0)
        self.assertEqual("1", child_by_tag(root, TOUCHES)["text"])
        self.assertEqual("1.0167", child_by_tag(root, TIME)["text"], "one frame for the touch, 60 for the wait")
        game.touch(10, 10)  # beside the button
        game.drag(300, 550, 310, 560, frames=5)  # pressed and released on it
        game.drag(300, 550, 10, 10, frames=5)  # released beside it
        self.assertEqual("2", child_by_tag(game.dump(), TOUCHES)["text"])
        self.assertEqual(1 + 60 + 1 + 2 * (5 + 1), game.stats())
        shot = game.shot("fixture.png")
        # 320 x 568 pixels for 640 x 1136 design units; the button (220..420, 500..600 up) is
        # green after an even number of touches.
        self.assertEqual((0, 255, 0), pixel(shot, 160, 568 - 275))
        self.assertEqual((0x3a, 0x7b, 0xd5), pixel(shot, 20, 300))
        with self.assertRaises(BrowserError):
            game.send("jump 1 2")
        self.assertEqual(0, game.quit())

    def test_viewport_sets_the_design_height(self):
        game = self.start(width=390, height=844)
        _, _, w, h = game.dump()["bounds"]
        self.assertEqual(640, w)
        self.assertAlmostEqual(640 * 844 / 390, h, places=3)
        game.quit()

    def test_the_same_folder_keeps_the_browser_storage(self):
        game = self.start()
        game.tap(child_by_tag(game.dump(), BUTTON))
        game.reload()
        self.assertEqual("1", child_by_tag(game.dump(), STORED)["text"], "kept over a reload")
        self.assertEqual(0, game.quit())
        game = self.start()
        self.assertEqual("1", child_by_tag(game.dump(), STORED)["text"], "kept for the next browser")
        self.assertEqual({"count": 1}, game.stored_settings())
        self.assertTrue(game.launched_at < game.first_frame_at() < time.monotonic())
        game.quit()
        other = tempfile.mkdtemp(prefix="flipnook-web-home-")
        self.addCleanup(shutil.rmtree, other, True)
        self.assertEqual("0", child_by_tag(self.start(other).dump(), STORED)["text"], "another folder starts afresh")


if __name__ == "__main__":
    unittest.main(verbosity=2)
