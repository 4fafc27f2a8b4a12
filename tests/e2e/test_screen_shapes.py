"""Every screen fits every screen shape: portrait phones from 9:16 to 9:21, a tablet upright
(3:4) and on its side (4:3), and a landscape desktop window. The real game runs headless at
each window size; on each screen, every node that shows lies inside the visible design area
(the root's bounds), covers it whole (backgrounds, dimming) or waits wholly outside it
(menus parked off screen). A node cut by the screen's edge is a fault. In English, or in each
language of FLIPNOOK_E2E_LANGUAGES ("ar,ja,hi"; "all": every bundle's)."""
import glob
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from driver import (BOARD, HOLDER, MAIN, GameSession, PlayerHome, by_tags, child_by_tag,  # noqa: E402
                    frames, screen)

SHAPES = {
    "9:16 phone": (720, 1280),
    "9:19.5 phone": (720, 1560),
    "9:21 phone": (720, 1680),
    "3:4 tablet": (768, 1024),
    "4:3 tablet": (1024, 768),
    "landscape window": (1280, 720),
}
OPTIONS, FRAME, SHELF, PLAYERS_MENU, DIFFICULTIES = 20, 1000, 3000, 2100, 2000
STUDIO, RANKINGS, END, PAUSE = 19, 24, 23, 50
FOUR_PLAYERS, COMPUTER_SHARP, VERY_HARD = 4, 7, 4
TEXTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "host", "desktop", "resources",
                     "com", "Pelmarsh", "flipnook", "texts")


def languages():
    wanted = os.environ.get("FLIPNOOK_E2E_LANGUAGES", "en")
    if wanted != "all":
        return [lang for lang in wanted.split(",") if lang]
    return sorted(os.path.basename(p)[len("Texts"):-len(".properties")].lstrip("_") or "en"
                  for p in glob.glob(os.path.join(TEXTS, "Texts*.properties")))


# Drawn within a node of their own that bounds them (or, for particles, meant to fly free).
BOUNDED = {"TableView", "ClippingNode", "ParticleSystem"}


def cut_nodes(root, slack=1.0):
    """Nodes that show and are cut by the edge of the visible design area: [(path, bounds)]."""
    _, _, width, height = root["bounds"]
    out = []

    def visit(node, path):
        if not node.get("visibleInTree", node.get("visible")) or node.get("opacity", 255) == 0:
            return
        x, y, w, h = node["bounds"]
        # Pictures, texts and colour fills; menus and layers only place what they hold.
        draws = "frame" in node or "text" in node or node.get("type") == "ColorLayer"
        if draws and w > 0 and h > 0:
            inside = x >= -slack and y >= -slack and x + w <= width + slack and y + h <= height + slack
            covers = x <= slack and y <= slack and x + w >= width - slack and y + h >= height - slack
            outside = x >= width - slack or y >= height - slack or x + w <= slack or y + h <= slack
            if not (inside or covers or outside):
                out.append(("/".join(path), [round(v, 1) for v in node["bounds"]]))
        if node.get("type") in BOUNDED:
            return
        for child in node.get("children", []):
            visit(child, path + ["%s:%s" % (child.get("type"), child.get("tag"))])

    visit(root, [])
    return out


class EveryScreenFitsEveryShape(PlayerHome, unittest.TestCase):
    def start_at(self, shape, lang="en"):
        width, height = SHAPES[shape]
        game = self.start_game(["--headless", "--width", str(width), "--height", str(height)], lang)
        root = game.wait_dump(4.0)  # splash, then the main screen at 3 s
        self.assertIsNotNone(screen(root, MAIN), "no main screen")
        return game, root

    def start_game(self, extra, lang="en"):
        game = GameSession(self.build, self.writable, extra=extra, lang=lang)
        self.addCleanup(game.close)
        return game

    def assertFits(self, root, shape, what):
        _, _, width, height = root["bounds"]
        self.assertLessEqual(height / width, 21 / 9 + 1e-3, "%s: taller than 9:21" % shape)
        self.assertGreaterEqual(height / width, 4 / 3 - 1e-3, "%s: squatter than 3:4" % shape)
        cut = cut_nodes(root)
        self.assertEqual([], cut, "%s, %s: cut by the edge of the %gx%g screen" % (shape, what, width, height))

    def each_shape(self, flow):
        for lang in languages():
            for shape in SHAPES:
                with self.subTest(lang=lang, shape=shape):
                    game, root = self.start_at(shape, lang)
                    self.assertFits(root, "%s %s" % (lang, shape), "main screen")
                    flow(game, "%s %s" % (lang, shape))
                    game.quit()

    def test_family_flow(self):
        def flow(game, shape):
            root = game.dump()
            game.tap(by_tags(root, [HOLDER, MAIN, 41])["children"][0])  # family mode
            root = game.wait_dump(2.0)
            self.assertFits(root, shape, "family menu")
            game.tap(child_by_tag(by_tags(root, [HOLDER, MAIN, 44]), 0))  # animals
            root = game.wait_dump(0.5)
            self.assertFits(root, shape, "difficulty options with the players' shelf")
            shelf = by_tags(root, [HOLDER, MAIN, OPTIONS, FRAME, SHELF])
            self.assertIsNotNone(shelf, "the players' shelf")
            game.tap(child_by_tag(child_by_tag(shelf, PLAYERS_MENU), PLAYERS_MENU + FOUR_PLAYERS))
            menu = by_tags(root, [HOLDER, MAIN, OPTIONS, FRAME, DIFFICULTIES])
            game.tap(child_by_tag(menu, DIFFICULTIES + VERY_HARD))
            game.tap(menu["children"][-1])  # start
            root = game.wait_dump(1.5)
            board = screen(root, BOARD)
            self.assertIsNotNone(board, "a board after start")
            self.assertFits(root, shape, "very hard board for four players")
            game.tap(child_by_tag(board, 26)["children"][0])  # pause
            root = game.wait_dump(0.5)
            self.assertTrue(child_by_tag(screen(root, BOARD), PAUSE)["visible"], "the pause menu")
            self.assertFits(root, shape, "pause menu")

        self.each_shape(flow)

    def test_tournament_flow(self):
        def flow(game, shape):
            main = screen(game.dump(), MAIN)
            game.tap(child_by_tag(main, 41)["children"][1])  # tournament
            root = game.wait_dump(1.5)
            self.assertFits(root, shape, "tournament difficulties")
            game.tap(by_tags(root, [HOLDER, MAIN, 45])["children"][2])  # insane
            root = game.wait_dump(1.7)
            self.assertFits(root, shape, "tournament times")
            game.tap(by_tags(root, [HOLDER, MAIN, 46])["children"][0])  # 2 minutes
            root = game.wait_dump(1.0)
            self.assertIsNotNone(screen(root, BOARD), "a tournament board")
            self.assertFits(root, shape, "insane tournament board")
            root = game.wait_dump(125)
            self.assertIsNotNone(child_by_tag(screen(root, BOARD), END), "the end screen")
            self.assertFits(root, shape, "tournament end screen")

        self.each_shape(flow)

    def test_overlays_of_the_main_screen(self):
        def flow(game, shape):
            main = screen(game.dump(), MAIN)
            corner = child_by_tag(main, 43)
            game.tap(next(i for i in corner["children"] if "configIcon.png" in frames(i)))
            root = game.wait_dump(0.6)
            self.assertIsNotNone(child_by_tag(screen(root, MAIN), OPTIONS), "the sound and music options")
            self.assertFits(root, shape, "sound and music options")
            game.tap(by_tags(root, [HOLDER, MAIN, OPTIONS, FRAME, DIFFICULTIES])["children"][-1])  # close
            root = game.wait_dump(0.8)
            corner = child_by_tag(screen(root, MAIN), 43)
            game.tap(next(i for i in corner["children"] if "PlmIcon.png" in frames(i)))
            root = game.wait_dump(0.8)
            self.assertIsNotNone(child_by_tag(screen(root, MAIN), STUDIO), "the studio page")
            self.assertFits(root, shape, "studio page")

        self.each_shape(flow)

    def test_rankings_screen(self):
        def flow(game, shape):
            main = screen(game.dump(), MAIN)
            game.tap(child_by_tag(main, 41)["children"][1])  # tournament
            root = game.wait_dump(1.5)
            game.tap(by_tags(root, [HOLDER, MAIN, 45])["children"][0])  # normal
            root = game.wait_dump(1.7)
            game.tap(by_tags(root, [HOLDER, MAIN, 48])["children"][0])  # the two-minute rankings
            root = game.wait_dump(2.0)
            self.assertIsNotNone(child_by_tag(screen(root, MAIN), RANKINGS), "the rankings screen")
            self.assertFits(root, shape, "rankings screen")

        self.each_shape(flow)


if __name__ == "__main__":
    unittest.main(verbosity=2)
