"""The click that gives the window the focus back is a click like any other: a child who
clicked the desktop and then a card must not have to click twice. Real X events through
xdotool, on an X server of this test's own with a click-to-focus window manager, so the
focus change comes just before the click as it does on a family's desktop."""
import os
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from driver import HOLDER, MAIN, GameSession, PlayerHome, by_tags, center, own_x_server  # noqa: E402


@unittest.skipUnless(shutil.which("openbox") and shutil.which("xdotool"), "needs openbox and xdotool")
class FocusClickEndToEnd(PlayerHome, unittest.TestCase):
    def setUp(self):
        super().setUp()
        self.env = dict(os.environ, DISPLAY=own_x_server(self))
        wm = subprocess.Popen(["openbox"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (wm.terminate(), wm.wait()))
        # The window manager is there once it names itself on the root window.
        deadline = time.monotonic() + 60
        while "window id" not in subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env,
                                                capture_output=True, text=True).stdout:
            self.assertLess(time.monotonic(), deadline, "openbox did not start")
            time.sleep(0.1)

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], check=True, capture_output=True, text=True,
                              timeout=30, env=self.env).stdout

    @staticmethod
    def family_menu_shown(root):
        menu = by_tags(root, [HOLDER, MAIN, 44])
        return bool(menu) and any(item["opacity"] > 0 for item in menu["children"])

    def test_the_click_that_focuses_the_window_is_taken(self):
        game = GameSession(self.build, self.writable, env={"DISPLAY": self.env["DISPLAY"]}, paced=True)
        self.addCleanup(game.close)
        game.wait(4)  # past the splash, into the main screen
        root = game.dump()
        family = by_tags(root, [HOLDER, MAIN, 41])["children"][0]
        self.assertFalse(self.family_menu_shown(root), "no family menu before the click")
        window = self.xdotool("search", "--sync", "--onlyvisible", "--pid", str(game.proc.pid)).split()[0]
        geometry = dict(line.split("=") for line in self.xdotool("getwindowgeometry", "--shell", window).split())
        width, height = int(geometry["WIDTH"]), int(geometry["HEIGHT"])
        design_w, design_h = root["size"]
        x, y = center(family)
        px, py = int(x * width / design_w), int(height - y * height / design_h)

        # Paced: the game runs these seconds in real time and takes the window system's
        # events as they come, as it does when nobody scripts it.
        game.wait(8)
        self.xdotool("mousemove", "50", "50", "click", "1")  # the desktop takes the focus
        time.sleep(0.5)
        self.xdotool("mousemove", "--window", window, str(px), str(py), "click", "1")
        root = game.wait_dump(2.5)  # the family menu fades in
        self.assertTrue(self.family_menu_shown(root), "the family menu opens on the first click")


if __name__ == "__main__":
    unittest.main()
