"""The pictures of the three ways the game can be drawn, compared pixel by pixel on the
main screen, a turning card, a board with particles and the pause menu (and the main
screen in a landscape window, with the backdrop beside the game):

  - the GL window against the software back end drawing the same frame whole;
  - the software window (which redraws only the rectangles that changed) against the
    same frame drawn whole: they must be identical;
  - a headless screenshot against the GL window's.

Tolerance against GL (see tests/visuals/display/SoftwareTest.cpp): a GL driver rounds
filter weights and blends its own way, a few levels on a channel (3 at most with Mesa's
llvmpipe), more only on a pixel whose centre lies exactly on an edge. Allowed: under half
a level on average, and at most 0.1 % of the pixels more than 16 levels apart."""
import os
import shutil
import sys
import tempfile
import unittest

import numpy as np
from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from driver import BOARD, MAIN, GameSession, by_tags, cards_of, child_by_tag, screen  # noqa: E402

BUILD = os.environ.get("FLIPNOOK_BUILD_DIR", "build")
SHOTS = os.path.join(os.environ.get("FLIPNOOK_SHOTS_DIR") or os.path.join(BUILD, "tests", "e2e", "screens"),
                     "pixels")
STEPS = ("main", "turning-card", "particles", "pause")


def pixels(path):
    return np.asarray(Image.open(path).convert("RGB")).astype(np.int16)


def difference(a, b):
    """(mean of each pixel's worst channel, share of pixels more than 16 levels apart)."""
    pa, pb = pixels(a), pixels(b)
    if pa.shape != pb.shape:
        return 255.0, 1.0
    worst = np.abs(pa - pb).max(axis=2)
    return float(worst.mean()), float((worst > 16).mean())


def play(game, prefix, both=True):
    """Main screen, then an insane tournament board: a card mid-turn, a pair cleared with
    its particles flying, the pause menu. Each step's frame as `shot` and, with `both`,
    as `softshot`. Returns {step: (shot, softshot or None)}."""
    out = {}

    def take(step):
        shot = game.shot("%s-%s.png" % (prefix, step))
        soft = game.shot("%s-%s-soft.png" % (prefix, step), command="softshot") if both else None
        out[step] = (shot, soft)

    root = game.wait_dump(4.0)
    main = screen(root, MAIN)
    if main is None:
        raise AssertionError("no main screen:\n" + game.log())
    take("main")
    if not both:
        return out
    game.tap(child_by_tag(main, 41)["children"][1])  # tournament
    root = game.wait_dump(1.5)
    game.tap(by_tags(root, [17, 18, 45])["children"][2])  # super hard
    root = game.wait_dump(1.7)
    game.tap(by_tags(root, [17, 18, 46])["children"][2])  # 5 minutes
    board = screen(game.wait_dump(1.0), BOARD)
    if board is None:
        raise AssertionError("no board:\n" + game.log())
    a1, a2 = list(cards_of(board).values())[0][:2]
    game.tap(a1)
    game.wait_dump(0.1)
    take("turning-card")
    game.wait_dump(0.4)  # face up, waiting for its pair
    game.tap(a2)
    game.wait_dump(0.35)  # a pair: cleared after 0.25 s, the burst under way
    take("particles")
    board = screen(game.dump(), BOARD)
    game.tap(child_by_tag(board, 26)["children"][0])
    game.wait_dump(0.3)
    take("pause")
    return out


class PixelsAlike(unittest.TestCase):
    def setUp(self):
        self.writable = tempfile.mkdtemp(prefix="flipnook-e2e-home-")
        self.addCleanup(shutil.rmtree, self.writable, True)

    def session(self, *extra):
        game = GameSession(BUILD, self.writable, shots_dir=SHOTS, extra=extra)
        self.addCleanup(game.close)
        return game

    def assertAlike(self, a, b, what):
        mean, far = difference(a, b)
        self.assertLess(mean, 0.5, "%s: %.3f levels apart on average (%s, %s)" % (what, mean, a, b))
        self.assertLessEqual(far, 0.001, "%s: %.2f %% of the pixels far apart (%s, %s)" % (what, far * 100, a, b))

    def test_gl_window_software_window_and_headless_draw_alike(self):
        game = self.session("--renderer", "gl")
        gl = play(game, "gl")
        self.assertEqual(0, game.quit(), game.log())
        self.assertIn("renderer opengl", game.log())
        for step in STEPS:
            self.assertAlike(*gl[step], "GL window and software, " + step)

        game = self.session("--renderer", "software")
        soft = play(game, "software")
        self.assertEqual(0, game.quit(), game.log())
        self.assertIn("renderer software", game.log())
        for step in STEPS:
            shown, whole = soft[step]
            self.assertEqual((0.0, 0.0), difference(shown, whole),
                             "software window, %s: the redrawn rectangles differ from a whole frame" % step)

        game = self.session("--headless")
        headless = play(game, "headless", both=False)
        self.assertEqual(0, game.end_script(), game.log())
        self.assertAlike(headless["main"][0], gl["main"][0], "headless and GL window, main screen")

    def test_a_landscape_window_draws_the_backdrop_alike(self):
        # The portrait game in the middle, the screen's background dimmed beside it, the
        # game clipped to its area: the same pixels from each back end.
        wide = ("--width", "800", "--height", "450")
        game = self.session("--renderer", "gl", *wide)
        gl = play(game, "landscape-gl", both=False)
        gl_soft = game.shot("landscape-gl-main-soft.png", command="softshot")
        self.assertEqual(0, game.quit(), game.log())
        self.assertAlike(gl["main"][0], gl_soft, "GL window and software, landscape main screen")
        game = self.session("--renderer", "software", *wide)
        soft = play(game, "landscape-software", both=False)
        whole = game.shot("landscape-software-main-soft.png", command="softshot")
        self.assertEqual(0, game.quit(), game.log())
        self.assertEqual((0.0, 0.0), difference(soft["main"][0], whole),
                         "software window, landscape: the redrawn rectangles differ from a whole frame")
        picture = pixels(whole)
        self.assertEqual((450, 800, 3), picture.shape)
        # Beside the game (x < 231 of 800): the dimmed sky, not black.
        self.assertGreater(int(picture[225, 100].sum()), 150, "the backdrop beside the game")


if __name__ == "__main__":
    unittest.main()
