"""A whole family game with the keyboard alone: real key presses (xdotool, through the X
server) to the game's window, from the main screen through the options and the family
menu to the end card, the pause menu on the way. The test reads where the ring is from
the scene dump ("focused") and steers it with the arrows the way a child would."""
import os
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from driver import (BOARD, HOLDER, MAIN, GameSession, PlayerHome, own_x_server, by_tags, card_at, cards_of,  # noqa: E402
                    center, child_by_tag, face_up, frames, marked, screen, walk)

OPTIONS, FAMILY_MENU, MAIN_MENU, CORNER = 20, 44, 41, 43
PAUSE, PAUSE_FRAME, WELL_DONE = 50, 51, 70
EASY, NORMAL, LITTLE_ONES_ON = 2001, 2002, 2009


def focused(root):
    found = [n for n in walk(root) if n.get("focused")]
    return found[0] if len(found) == 1 else None


def same(a, b):
    return a is not None and b is not None and (a["type"], a["tag"], a["bounds"]) == (b["type"], b["tag"], b["bounds"])


@unittest.skipUnless(shutil.which("xdotool"), "needs xdotool")
class KeyboardGameEndToEnd(PlayerHome, unittest.TestCase):
    def setUp(self):
        super().setUp()
        # An X server of our own: the keys go to whichever window has the focus.
        self.display = own_x_server(self)

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], check=True, capture_output=True, text=True, timeout=30,
                              env=dict(os.environ, DISPLAY=self.display)).stdout

    def key(self, name):
        """One key press to the window; returns the scene once the game has taken it."""
        self.game.dump()  # every command before has run: the key comes after them
        before = self.game.log().count("D/engine: key ")
        self.xdotool("key", "--clearmodifiers", name)
        deadline = time.monotonic() + 30
        while self.game.log().count("D/engine: key ") <= before:
            self.assertLess(time.monotonic(), deadline, "the game never took the key %s" % name)
            time.sleep(0.01)
        return self.game.dump()

    def steer(self, find, what):
        """Arrows towards the node `find(root)` picks until the ring is on it: the longer
        way first, and from a place seen before the other one (turned cards are skipped,
        so a straight line can jump past the target), Tab as the last resort."""
        root = self.game.dump()
        path, tried = [], {}
        for _ in range(40):
            target, ring = find(root), focused(root)
            self.assertIsNotNone(target, "no %s on screen" % what)
            self.assertIsNotNone(ring, "no ring while steering to %s" % what)
            if same(ring, target):
                return root
            (rx, ry), (tx, ty) = center(ring), center(target)
            path.append((rx, ry))
            dx, dy = tx - rx, ty - ry  # y grows upwards
            sideways = "Right" if dx > 0 else "Left"
            upright = "Up" if dy > 0 else "Down"
            keys = [k for k, d in sorted([(sideways, abs(dx)), (upright, abs(dy))], key=lambda kd: -kd[1]) if d > 1]
            done = tried.setdefault((rx, ry), set())
            k = next((k for k in keys if k not in done), "Tab")
            done.add(k)
            root = self.key(k)
        self.fail("the ring never reached %s at %s: %s" % (what, center(find(root)), path))

    def press(self, seconds):
        self.key("Return")
        return self.game.wait_dump(seconds)

    def test_a_family_game_from_the_main_screen_to_the_end_card_with_keys_only(self):
        self.game = game = GameSession(self.build, self.writable, shots_dir=self.shots,
                                       env={"DISPLAY": self.display})
        self.addCleanup(game.close)
        root = game.wait_dump(4.0)  # past the splash
        self.assertIsNone(focused(root), "no ring before a key")
        window = self.xdotool("search", "--sync", "--onlyvisible", "--pid", str(game.proc.pid)).split()[0]
        self.xdotool("windowfocus", "--sync", window)

        # The first key shows the ring on the first menu item; Tab and Shift+Tab go round.
        root = self.key("Down")
        main_menu = by_tags(root, [HOLDER, MAIN, MAIN_MENU])
        shown = [i for i in main_menu["children"] if i["opacity"] > 0]
        self.assertTrue(same(focused(root), shown[0]), "the ring starts on %s" % focused(root))
        game.shot("keyboard-01-main.png")
        seen = [focused(root)]
        for _ in range(5):
            seen.append(focused(self.key("Tab")))
        # Reading order: the menu's buttons top down, then the corner buttons left to right.
        corner = sorted(by_tags(root, [HOLDER, MAIN, CORNER])["children"], key=lambda n: n["bounds"][0])
        expected = shown + corner
        self.assertEqual(5, len(expected))
        for i, (got, want) in enumerate(zip(seen, expected + expected[:1])):
            self.assertTrue(same(got, want), "Tab %d lands on %s" % (i, got and got["bounds"]))
        back = focused(self.key("shift+Tab"))
        self.assertTrue(same(back, seen[-2]), "Shift+Tab goes back: %s" % back)

        # A click hides the ring; the next key brings it back where it was.
        self.xdotool("mousemove", "--window", window, "5", "5", "click", "1")
        root = game.wait_dump(0.1)
        self.assertIsNone(focused(root), "the mouse hides the ring")
        root = self.key("Tab")
        self.assertTrue(same(focused(root), back), "shown again on the same button")

        # The options: little ones on (so the game ends on the end card), then Escape closes them.
        gear = lambda r: next(i for i in by_tags(r, [HOLDER, MAIN, CORNER])["children"]
                              if "configIcon.png" in frames(i))
        self.steer(gear, "the options button")
        root = self.press(0.6)
        options = by_tags(root, [HOLDER, MAIN, OPTIONS, 1000, 2000])
        self.assertIsNotNone(options, "the options open")
        ring = focused(root)
        self.assertTrue(any(same(ring, i) for i in options["children"]), "the ring moves into the panel")
        self.steer(lambda r: child_by_tag(by_tags(r, [HOLDER, MAIN, OPTIONS, 1000, 2000]), LITTLE_ONES_ON),
                   "little ones on")
        root = self.press(0.2)
        options = by_tags(root, [HOLDER, MAIN, OPTIONS, 1000, 2000])
        self.assertTrue(marked(child_by_tag(options, LITTLE_ONES_ON)), "little ones on, by Enter")
        self.key("Escape")
        root = game.wait_dump(0.8)
        self.assertIsNone(by_tags(root, [HOLDER, MAIN, OPTIONS]), "Escape closes the options")
        self.assertTrue(same(focused(root), gear(root)), "the ring is back on the options button")

        # Family → the family menu, where the ring starts on the first family.
        self.steer(lambda r: by_tags(r, [HOLDER, MAIN, MAIN_MENU])["children"][0], "Family")
        root = self.press(2.0)
        family_menu = by_tags(root, [HOLDER, MAIN, FAMILY_MENU])
        families = [i for i in family_menu["children"] if i["tag"] != 7]
        ring = focused(root)
        self.assertTrue(any(same(ring, f) for f in families), "on a family, not the back button: %s" % ring)
        top = max(f["bounds"][1] for f in families)
        self.assertEqual(top, ring["bounds"][1], "the first row")
        self.assertEqual(min(f["bounds"][0] for f in families if f["bounds"][1] == top), ring["bounds"][0])
        game.shot("keyboard-02-family-menu.png")
        self.steer(lambda r: child_by_tag(by_tags(r, [HOLDER, MAIN, FAMILY_MENU]), 0), "the animals")
        root = self.press(0.6)
        menu = lambda r: by_tags(r, [HOLDER, MAIN, OPTIONS, 1000, 2000])
        self.assertTrue(same(focused(root), child_by_tag(menu(root), EASY)), "the first difficulty, not the close button")
        root = self.press(0.1)
        self.assertEqual([EASY], [i["tag"] for i in menu(root)["children"] if marked(i)], "easy, by Enter")
        self.key("Down")
        root = self.press(0.1)
        self.assertEqual([NORMAL], [i["tag"] for i in menu(root)["children"] if marked(i)], "normal, by Enter")
        game.shot("keyboard-03-difficulty.png")
        self.steer(lambda r: menu(r)["children"][-1], "the start button")
        root = self.press(1.0)
        board = screen(root, BOARD)
        self.assertIsNotNone(board, "the board")
        groups = cards_of(board)
        self.assertEqual(8, len(groups), "normal: eight pairs")
        cards = [c for g in groups.values() for c in g]
        first = min(cards, key=lambda c: (-c["bounds"][1], c["bounds"][0]))
        self.assertTrue(same(focused(root), first), "the ring starts on the first card")
        game.shot("keyboard-04-board.png")

        # A miss: both cards turn back, the ring stays where the child left it.
        (a1, a2), (b1, b2) = list(groups.values())[:2]
        self.steer(lambda r: card_at(screen(r, BOARD), a1), "a card")
        self.press(0.3)
        self.steer(lambda r: card_at(screen(r, BOARD), b1), "a card of another picture")
        root = self.press(0.3)
        self.assertTrue(face_up(card_at(screen(root, BOARD), a1)) and face_up(card_at(screen(root, BOARD), b1)))
        root = game.wait_dump(1.8)  # little ones see a miss for 1.5 s
        self.assertFalse(face_up(card_at(screen(root, BOARD), a1)) or face_up(card_at(screen(root, BOARD), b1)))
        self.assertTrue(same(focused(root), card_at(screen(root, BOARD), b1)), "the ring stayed on the card")

        # Escape pauses; the ring is in the pause menu; Escape again plays on, the ring
        # back on the card.
        self.key("Escape")
        root = game.wait_dump(0.2)
        pause = child_by_tag(screen(root, BOARD), PAUSE)
        self.assertTrue(pause["visible"], "Escape opens the pause menu")
        self.assertTrue(any(same(focused(root), n) for n in walk(child_by_tag(pause, PAUSE_FRAME))),
                        "the ring is in the pause menu, not on the cards behind it")
        game.shot("keyboard-05-pause.png")
        self.key("Escape")
        root = game.wait_dump(0.2)
        self.assertFalse(child_by_tag(screen(root, BOARD), PAUSE)["visible"], "Escape again resumes")
        self.assertTrue(same(focused(root), card_at(screen(root, BOARD), b1)), "the ring is back on its card")

        # Every pair, card by card with the arrows and Enter.
        for pair in groups.values():
            for card in pair:
                self.steer(lambda r, c=card: card_at(screen(r, BOARD), c), "a card")
                root = self.press(0.3)
                self.assertTrue(face_up(card_at(screen(root, BOARD), card)), "Enter turns the card")
            root = game.wait_dump(0.3)
        self.assertEqual(str(len(cards) + 2), child_by_tag(screen(root, BOARD), 40)["text"], "every turn counted")

        # The celebration, then the end card little ones wait on; Escape goes home.
        root = game.wait_dump(4.0)
        end = child_by_tag(screen(root, BOARD), WELL_DONE)
        self.assertIsNotNone(end, "the end card")
        ring = focused(root)
        self.assertTrue(ring and any(same(ring, n) for n in walk(end)), "the ring is on the end card")
        game.shot("keyboard-06-end-card.png")
        self.key("Escape")
        root = game.wait_dump(1.0)
        self.assertIsNone(screen(root, BOARD), "Escape on the end card leaves the board")
        self.assertIsNotNone(screen(root, MAIN))
        self.assertEqual(0, game.quit(), game.log())


if __name__ == "__main__":
    unittest.main(verbosity=2)
