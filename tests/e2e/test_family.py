"""End to end through the real desktop host and JVM: launch, splash, main screen, a family
game played to the end, the celebration and the fresh board, the pause menu, music off,
back to the family menu, quit, and a second launch that remembers the music setting."""
import os
import re
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from driver import (PlayerHome, BOARD, HOLDER, LOADING, MAIN, SPLASH, LayoutChecks,  # noqa: E402
                    by_tags, card_at, cards_of, child_by_tag, face_up, frames, marked, screen,
                    texts, walk)

KID_FRAME = re.compile(r"^kid0[1-5]\.png$")


class FamilyGameEndToEnd(PlayerHome, unittest.TestCase, LayoutChecks):
    def open_family_board(self, game):
        """Main screen → family menu → animals → easy → start; returns the board."""
        root = game.dump()
        main_menu = by_tags(root, [HOLDER, MAIN, 41])
        game.tap(main_menu["children"][0])  # family mode
        root = game.wait_dump(1.0)
        game.tap(child_by_tag(by_tags(root, [HOLDER, MAIN, 44]), 0))  # too early: enabled at 1.45 s
        root = game.wait_dump(1.0)  # the back button's fade-in ends at 1.95 s
        self.assertIsNone(by_tags(root, [HOLDER, MAIN, 20]), "a touch at 1.0 s does nothing")
        family_menu = by_tags(root, [HOLDER, MAIN, 44])
        self.assertTrue(all(item["opacity"] == 255 for item in family_menu["children"]))
        self.assertApart([i for i in family_menu["children"] if i.get("tag") != 7], "family buttons")
        for item in family_menu["children"]:
            self.assertOnScreen(root, item, "family item %s" % item.get("tag"))
        game.shot("03-family-menu.png")
        game.tap(child_by_tag(family_menu, 0))  # animals
        root = game.wait_dump(0.5)
        menu = by_tags(root, [HOLDER, MAIN, 20, 1000, 2000])
        self.assertIsNotNone(menu, "the difficulty options open")
        # A fresh store holds the default difficulty: normal.
        self.assertEqual([2002], [i["tag"] for i in menu["children"] if marked(i)])
        game.shot("04-difficulty.png")
        game.tap(child_by_tag(menu, 2001))  # easy
        root = game.wait_dump(0.1)
        menu = by_tags(root, [HOLDER, MAIN, 20, 1000, 2000])
        self.assertEqual([2001], [i["tag"] for i in menu["children"] if marked(i)], "one marker, on easy")
        game.shot("05-easy-chosen.png")
        game.tap(menu["children"][-1])  # start
        root = game.wait_dump(0.5)
        board = screen(root, BOARD)
        self.assertIsNotNone(board, "a board after start")
        self.assertIsNone(child_by_tag(root, LOADING), "the loading screen is gone")
        self.assertIsNone(screen(root, MAIN))
        return board

    def test_family_game_from_launch_to_board_and_back(self):
        game = self.start()
        root = game.wait_dump(0.5)
        splash = screen(root, SPLASH)
        self.assertIsNotNone(splash, "splash screen first")
        version = [t for t in texts(splash) if re.fullmatch(r"\d+(\.\d+)+ \(\S+\)", t)]
        self.assertEqual(1, len(version), texts(splash))
        label = next(n for n in walk(splash) if n.get("text") == version[0])
        self.assertOnScreen(root, label, "version label")
        self.assertGreater(label["bounds"][0] + label["bounds"][2], root["bounds"][2] - 40, "bottom right")
        game.shot("01-splash.png")

        # The desktop loop's own figures: first present on the monotonic clock, frame count.
        first = game.first_frame_at()
        self.assertTrue(game.launched_at < first < time.monotonic(), (game.launched_at, first))
        frames_before = game.stats()
        self.assertGreater(frames_before, 0)

        root = game.wait_dump(2.4)  # 2.9 s: still the splash
        self.assertIsNotNone(screen(root, SPLASH))
        root = game.wait_dump(1.1)  # 4.0 s: the main screen came at 3 s
        self.assertIsNone(screen(root, SPLASH))
        main = screen(root, MAIN)
        self.assertIsNotNone(main, "main screen after 3 s")
        self.assertGreater(game.stats(), frames_before)
        main_menu = child_by_tag(main, 41)
        self.assertEqual(["Family", "Family", "Tournament", "Tournament", "Log in"], texts(main_menu))
        buttons = [i for i in main_menu["children"] if i["opacity"] > 0]
        # Aligned with padding -10: neighbours share 10 units of their transparent rims.
        self.assertApart(buttons + child_by_tag(main, 43)["children"], "main menu items", slack=11)
        self.assertCaptionsFit(main_menu)
        for item in buttons + child_by_tag(main, 43)["children"]:
            self.assertOnScreen(root, item, "main menu item")
        game.shot("02-main.png")

        board = self.open_family_board(game)
        self.assertEqual(("00:00", "0"), (child_by_tag(board, 49)["text"], child_by_tag(board, 40)["text"]))
        groups = cards_of(board)
        self.assertEqual(2, len(groups), "easy: two pictures")
        self.assertTrue(all(len(g) == 2 for g in groups.values()), groups.keys())
        cards = [c for g in groups.values() for c in g]
        self.assertFalse(any(face_up(c) for c in cards))
        self.assertApart(cards, "cards")
        for card in cards:
            self.assertOnScreen(root, card, "card")
        game.shot("06-board.png")

        # A pair of two never-turned cards: cleared, with a burst of stars.
        (a1, a2), (b1, b2) = groups.values()
        game.tap(a1)
        game.tap(a2)
        board = screen(game.wait_dump(0.4), BOARD)
        self.assertEqual("2", child_by_tag(board, 40)["text"])
        self.assertTrue(face_up(card_at(board, a1)) and face_up(card_at(board, a2)))
        self.assertEqual(6, frames(board).count("star.png"), "six stars")
        game.shot("07-pair-with-stars.png")

        # The last pair ends the game: kids fly, the cards tremble and turn face down.
        game.tap(b1)
        game.tap(b2)
        board = screen(game.wait_dump(0.7), BOARD)
        self.assertEqual("4", child_by_tag(board, 40)["text"])
        kids = [f for f in frames(board) if KID_FRAME.match(f)]
        self.assertEqual(3, len(kids), "three children's pictures")
        self.assertEqual(3, len(set(kids)), "three different kids")
        game.shot("08-celebration.png")
        clock = child_by_tag(board, 49)["text"]
        board = screen(game.wait_dump(1.0), BOARD)
        self.assertEqual(clock, child_by_tag(board, 49)["text"], "the clock stops when the game is finished")

        # 2.15 s after the last pair (easy) a fresh board is in place.
        board = screen(game.wait_dump(0.6), BOARD)
        self.assertEqual("00:00", child_by_tag(board, 49)["text"])
        self.assertEqual("0", child_by_tag(board, 40)["text"])
        fresh = cards_of(board)
        self.assertEqual(2, len(fresh), "a fresh easy board")
        self.assertFalse(any(face_up(c) for g in fresh.values() for c in g))
        self.assertEqual([], [f for f in frames(board) if KID_FRAME.match(f)])
        game.shot("09-fresh-board.png")

        # A miss on the fresh board: both cards turn back half a second later.
        (c1, _), (d1, _) = fresh.values()
        game.tap(c1)
        game.tap(d1)
        board = screen(game.wait_dump(0.3), BOARD)
        self.assertTrue(face_up(card_at(board, c1)) and face_up(card_at(board, d1)))
        self.assertEqual([], [f for f in frames(board) if f == "star.png"])
        board = screen(game.wait_dump(0.5), BOARD)
        self.assertFalse(face_up(card_at(board, c1)) or face_up(card_at(board, d1)))
        self.assertEqual("2", child_by_tag(board, 40)["text"])
        board = screen(game.wait_dump(1.0), BOARD)
        running = child_by_tag(board, 49)["text"]
        self.assertRegex(running, r"^00:0[12]$", "the fresh board's clock runs")

        # Pause: the menu shows the settings in force and the clock stands still.
        game.tap(child_by_tag(board, 26)["children"][0])
        board = screen(game.wait_dump(0.2), BOARD)
        pause = child_by_tag(board, 50)
        self.assertTrue(pause["visible"])
        options = by_tags(pause, [51, 2000])
        self.assertEqual([2002, 2004], sorted(i["tag"] for i in options["children"] if marked(i)),
                         "markers on music on and sound on")
        self.assertOnScreen(root, child_by_tag(pause, 51), "pause frame")
        game.shot("10-pause.png")
        board = screen(game.wait_dump(2.0), BOARD)
        self.assertEqual(running, child_by_tag(board, 49)["text"], "the clock stands still while paused")

        game.tap(child_by_tag(options, 2005))  # music off
        options = by_tags(screen(game.wait_dump(0.2), BOARD), [50, 51, 2000])
        self.assertEqual([2002, 2005], sorted(i["tag"] for i in options["children"] if marked(i)),
                         "the music marker moved to off")
        game.shot("11-music-off.png")

        game.tap(options["children"][6])  # back to the main screen
        root = game.wait_dump(0.5)
        main = screen(root, MAIN)
        self.assertIsNotNone(main, "back on the main screen")
        self.assertIsNone(screen(root, BOARD))
        family_menu = child_by_tag(main, 44)
        self.assertTrue(all(item["opacity"] == 255 for item in family_menu["children"]),
                        "entered from a family board: the family menu is shown at once")
        self.assertEqual(0, child_by_tag(main, 41)["opacity"], "the main menu is hidden")
        title = child_by_tag(main, 27)
        self.assertAlmostEqual(root["bounds"][3] / 2 + 50, title["bounds"][1] + title["bounds"][3] / 2, delta=1)
        game.shot("12-back-to-family-menu.png")
        self.assertEqual(0, game.quit(), game.log())
        self.assertEqual(0, self.stored_settings()["music"], "music off is stored at exit")

        # A second launch: the music is still off.
        game = self.start()
        root = game.wait_dump(4.0)
        main = screen(root, MAIN)
        self.assertIsNotNone(main)
        corner = child_by_tag(main, 43)
        options_icon = next(i for i in corner["children"] if "configIcon.png" in frames(i))
        game.tap(options_icon)
        root = game.wait_dump(0.5)
        menu = by_tags(root, [HOLDER, MAIN, 20, 1000, 2000])
        self.assertIsNotNone(menu, "the sound and music options open")
        self.assertEqual([2005, 2008, 2010, 2012, 2014], sorted(i["tag"] for i in menu["children"] if marked(i)),
                         "markers on music off, sound on, little ones and grown-ups check off after a restart, "
                         "and on the language's name")
        game.shot("13-music-still-off.png")
        self.assertEqual(0, game.end_script(), "the end of the command pipe ends the game\n" + game.log())


if __name__ == "__main__":
    unittest.main(verbosity=2)
