"""The four players of a family game can be told apart by every child: the colours of their
badges, read off a real screenshot, stay apart when the screenshot is seen as a child with
one of the common colour-vision deficiencies sees it (the simulation matrices of Machado,
Oliveira and Fernandes, full severity), and each badge carries a shape of its own."""
import itertools
import os
import sys
import unittest

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_together  # noqa: E402
from driver import BOARD, PlayerHome, child_by_tag, screen  # noqa: E402

FOUR_PLAYERS, SHAPE_TAG, FACE_TAG = 4, 7, 1
# Linear RGB → linear RGB as seen with each deficiency.
SIGHTS = {
    "normal": ((1, 0, 0), (0, 1, 0), (0, 0, 1)),
    "protanopia": ((0.152286, 1.052583, -0.204868), (0.114503, 0.786281, 0.099216),
                   (-0.003882, -0.048116, 1.051998)),
    "deuteranopia": ((0.367322, 0.860646, -0.227968), (0.280085, 0.672501, 0.047413),
                     (-0.011820, 0.042940, 0.968881)),
    "tritanopia": ((1.255528, -0.076749, -0.178779), (-0.078411, 0.930809, 0.147602),
                   (0.004733, 0.691367, 0.303900)),
}
# CIE 1976 distance: about 2.3 is just noticeable; below 25 two badges would be easy to mix up.
APART = 25


def linear(c):
    c = c / 255
    return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4


def lab(rgb):
    r, g, b = rgb
    x = (0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047
    y = 0.2126 * r + 0.7152 * g + 0.0722 * b
    z = (0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883
    f = [t ** (1 / 3) if t > 0.008856 else 7.787 * t + 16 / 116 for t in (x, y, z)]
    return 116 * f[1] - 16, 500 * (f[0] - f[1]), 200 * (f[1] - f[2])


def seen(pixel, matrix):
    lin = [linear(c) for c in pixel[:3]]
    return lab([min(1.0, max(0.0, sum(m * v for m, v in zip(row, lin)))) for row in matrix])


class PlayerColoursEndToEnd(PlayerHome, unittest.TestCase):
    def test_four_badges_stay_apart_for_every_kind_of_colour_sight(self):
        game = self.start()
        test_together.PlayTogetherEndToEnd.open_options(self, game)
        board = test_together.PlayTogetherEndToEnd.choose(self, game, FOUR_PLAYERS, 2)
        # Each badge read while its player is in turn, at its full size and opacity: a miss
        # passes the turn to the next one.
        shapes, colours = [], []
        for turn in range(4):
            root = game.dump()
            board = screen(root, BOARD)
            self.assertEqual(turn, test_together.current_seat(board))
            shot = os.path.join(self.writable, "turn-%d.png" % turn)
            game.shot(shot)
            picture = Image.open(shot).convert("RGB")
            design_w, design_h = root["size"]
            scale_x, scale_y = picture.width / design_w, picture.height / design_h
            mark = child_by_tag(child_by_tag(test_together.badges(board)[turn], FACE_TAG), SHAPE_TAG)
            self.assertIsNotNone(mark, "a shape on every badge")
            shapes.append(mark["frame"])
            x, y, w, h = mark["bounds"]
            # The middle of the shape, its white picture tinted with the seat's colour: the
            # colour most of its pixels there have (edges and outline are blends).
            box = (int((x + w * 0.35) * scale_x), int((design_h - y - h * 0.65) * scale_y),
                   int((x + w * 0.65) * scale_x) + 1, int((design_h - y - h * 0.35) * scale_y) + 1)
            colours.append(max(picture.crop(box).getcolors(1 << 16))[1])
            down = test_together.in_play(board)
            first, second = list(down.values())[:2]
            test_together.PlayTogetherEndToEnd.play(self, game, first[0], second[0], wait=1.5)
        self.assertEqual(4, len(colours))
        self.assertEqual(4, len(set(shapes)), shapes)

        for sight, matrix in SIGHTS.items():
            for (i, a), (j, b) in itertools.combinations(enumerate(colours), 2):
                la, lb = seen(a, matrix), seen(b, matrix)
                distance = sum((p - q) ** 2 for p, q in zip(la, lb)) ** 0.5
                self.assertGreaterEqual(distance, APART, "%s: players %d and %d (%s, %s) look alike"
                                        % (sight, i + 1, j + 1, a, b))


if __name__ == "__main__":
    unittest.main()
