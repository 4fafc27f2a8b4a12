"""End to end through the real desktop host and JVM: a two-minute normal tournament from
the main screen, pairs and misses checked against the score shown, a cleared board dealt
again, the end screen when the time is over, and back to the time level of the
tournament menu. Unpaced: the 120 s of game time pass as fast as the machine draws."""
import os
import re
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from driver import (BOARD, LOADING, MAIN, session, stored_settings, LayoutChecks, card_at,  # noqa: E402
                    cards_of, child_by_tag, face_up, inside, screen, texts, walk)

BUILD = os.environ.get("FLIPNOOK_BUILD_DIR", "build")
SHOTS = os.environ.get("FLIPNOOK_SHOTS_DIR") or os.path.join(BUILD, "tests", "e2e", "screens")
END = 23
POINTS, PENALTY = 30, 1  # normal


class ScoreModel:
    """The tournament's scoring, kept by the test from what it touched."""

    def __init__(self, groups):
        self.score = 0
        self.picture = {}
        self.clicks = {}
        self.deal(groups)

    def deal(self, groups):
        self.picture = {tuple(c["position"]): p for p, cs in groups.items() for c in cs}
        self.clicks = {k: 0 for k in self.picture}

    def move(self, first, second):
        a, b = tuple(first["position"]), tuple(second["position"])
        self.clicks[a] += 1
        self.clicks[b] += 1
        if self.picture[a] == self.picture[b]:
            fresh = self.clicks[a] == 1 and self.clicks[b] == 1
            self.score += 2 * POINTS if fresh else POINTS
        else:
            partner = next(k for k, p in self.picture.items() if p == self.picture[a] and k != a)
            if self.score >= 1:
                self.score = max(0, self.score - self.clicks[partner] * PENALTY)
        return self.score


def seconds_left(text):
    m = re.fullmatch(r"(\d\d):(\d\d)", text)
    return int(m.group(1)) * 60 + int(m.group(2))


class TournamentEndToEnd(unittest.TestCase, LayoutChecks):
    def setUp(self):
        self.writable = tempfile.mkdtemp(prefix="flipnook-e2e-home-")
        self.addCleanup(shutil.rmtree, self.writable, True)

    def stored(self, key):
        return stored_settings(BUILD, self.writable).get(key)

    def test_two_minute_normal_tournament(self):
        game = session(BUILD, self.writable, shots_dir=SHOTS)
        self.addCleanup(game.close)
        root = game.wait_dump(4.0)
        main = screen(root, MAIN)
        self.assertIsNotNone(main, "main screen")

        game.tap(child_by_tag(main, 41)["children"][1])  # tournament mode
        root = game.wait_dump(1.5)  # the last fade-in starts at 0.9 s
        main = screen(root, MAIN)
        difficulty = child_by_tag(main, 45)
        self.assertEqual(["Normal", "Hard", "Super hard"], texts(difficulty)[1::2])
        self.assertTrue(all(i["opacity"] == 255 for i in difficulty["children"]))
        self.assertEqual(0, child_by_tag(main, 41)["opacity"])
        self.assertApart(difficulty["children"], "difficulty buttons", slack=11)
        self.assertCaptionsFit(difficulty)
        game.shot("14-tournament-difficulty.png")

        game.tap(difficulty["children"][0])  # normal
        root = game.wait_dump(1.7)  # the last fade-in starts at 1.1 s
        main = screen(root, MAIN)
        times, extras = child_by_tag(main, 46), child_by_tag(main, 48)
        self.assertEqual(["2 minutes", "3 minutes", "5 minutes"], texts(times)[1::2])
        self.assertTrue(all(i["opacity"] == 255 for i in times["children"] + extras["children"]))
        self.assertTrue(all(i["opacity"] == 0 for i in child_by_tag(main, 45)["children"]))
        self.assertCaptionsFit(times)
        for item in times["children"] + extras["children"]:
            self.assertOnScreen(root, item, "time level item")
        game.shot("15-tournament-time.png")

        game.tap(times["children"][0])  # 2 minutes
        root = game.wait_dump(0.05)
        self.assertIsNotNone(child_by_tag(root, LOADING), "the loading screen comes at once")
        self.assertIsNotNone(screen(root, MAIN), "the board is built 0.1 s later")
        self.assertIn("Loading...", texts(child_by_tag(root, LOADING)))
        game.shot("16-tournament-loading.png")
        root = game.wait_dump(0.3)
        board = screen(root, BOARD)
        self.assertIsNotNone(board, "a tournament board")
        self.assertEqual("TournamentBoardLayer", board["type"])
        self.assertIsNone(child_by_tag(root, LOADING))
        self.assertEqual("01:59", child_by_tag(board, 49)["text"], "counting down from 02:00")
        self.assertEqual("0", child_by_tag(board, 40)["text"])
        groups = cards_of(board)
        self.assertEqual(8, len(groups), "normal: 8 pictures")
        self.assertTrue(all(len(g) == 2 for g in groups.values()))
        cards = [c for g in groups.values() for c in g]
        self.assertApart(cards, "cards")
        for card in cards:
            self.assertOnScreen(root, card, "card")
        game.shot("17-tournament-board.png")

        model = ScoreModel(groups)
        (a1, a2), (b1, b2), (c1, c2), (d1, d2), (e1, e2), (f1, f2) = list(groups.values())[:6]

        def play(first, second, pause=0.8, shot=None):
            game.tap(first)
            game.tap(second)
            expected = model.move(first, second)
            if shot:
                board = screen(game.wait_dump(0.3), BOARD)
                game.shot(shot)
                pause -= 0.3
            board = screen(game.wait_dump(pause), BOARD)  # a miss has turned back by now
            self.assertEqual(str(expected), child_by_tag(board, 40)["text"],
                             "score after %s / %s" % (first["position"], second["position"]))
            return board

        play(a1, a2, shot="18-tournament-pair.png")   # two first-time cards: 2 x 30
        self.assertEqual(60, model.score)
        play(b1, c1, shot="19-tournament-miss.png")   # b's partner never turned: no penalty
        play(c2, b1)                                   # c2's partner c1 turned once: -1
        play(b1, b2)                                   # an earlier-seen card: 30
        play(c1, c2)
        play(d1, e1)
        play(d2, e1)                                   # partner d1 turned once: -1
        board = play(d1, f1)                           # partner d2 turned once: -1
        self.assertEqual(117, model.score)
        for pair in list(groups.values())[3:]:         # clear the board
            board = play(*pair, pause=0.3)
        clock = seconds_left(child_by_tag(board, 49)["text"])
        self.assertTrue(all(face_up(card_at(board, c)) for c in cards), "every card cleared")

        # 2.75 s after the last pair a new deal is in place; score and clock carry on.
        board = screen(game.wait_dump(2.7), BOARD)
        game.shot("20-tournament-redeal.png")
        fresh = cards_of(board)
        self.assertEqual(8, len(fresh))
        self.assertFalse(any(face_up(c) for g in fresh.values() for c in g), "a new deal, face down")
        self.assertEqual(str(model.score), child_by_tag(board, 40)["text"], "the score carries over")
        now = seconds_left(child_by_tag(board, 49)["text"])
        self.assertTrue(clock - 4 <= now <= clock - 2, (clock, now))
        model.deal(fresh)
        (g1, g2), (h1, _) = list(fresh.values())[:2]
        play(g1, h1)
        board = play(g1, g2)
        final = model.score

        # The time runs out: the end screen over the board.
        left = seconds_left(child_by_tag(board, 49)["text"])
        root = game.wait_dump(left + 1.2)  # the clock shows whole seconds, rounded down
        board = screen(root, BOARD)
        end = child_by_tag(board, END)
        self.assertIsNotNone(end, "the end screen after the time is over")
        self.assertEqual("00:00", child_by_tag(board, 49)["text"])
        self.assertEqual(str(final), child_by_tag(board, 40)["text"])
        panel = child_by_tag(end, 1000)
        self.assertIn("Time's up!", texts(panel))
        self.assertOnScreen(root, panel, "end panel")
        game.tap(child_by_tag(board, 26)["children"][0])  # pause does nothing after the end
        root = game.wait_dump(1.5)  # the notification has slid down
        board = screen(root, BOARD)
        self.assertFalse(child_by_tag(board, 50)["visible"], "no pause menu after the end")
        notification = [n for n in root["children"] if "New best score!" in texts(n)]
        self.assertEqual(1, len(notification), "a new best score is announced")
        box = notification[0]
        self.assertOnScreen(root, box["children"][0], "notification picture")
        # Labels are as wide as their layout width, so only their height is telling: a
        # message that wraps hangs out below the box.
        bx, by, bw, bh = box["bounds"]
        for part in box["children"]:
            x, y, w, h = part["bounds"]
            area = (bx, by, bw, bh) if "text" not in part else (x, by, w, bh)
            self.assertTrue(inside(part, area, slack=1), "%s sticks out of the notification: %s in %s"
                            % (part.get("text", part.get("frame")), part["bounds"], box["bounds"]))
        game.shot("21-tournament-end.png")
        self.assertEqual(final, self.stored("BestScore122"), "stored as the level's best score")

        buttons = child_by_tag(child_by_tag(end, 1000), 2000)["children"]
        back = next(b for b in buttons if "backMenu.png" in [n.get("frame") for n in walk(b)])
        game.tap(back)
        root = game.wait_dump(0.5)
        main = screen(root, MAIN)
        self.assertIsNotNone(main, "back on the main screen")
        self.assertIsNone(screen(root, BOARD))
        times, extras = child_by_tag(main, 46), child_by_tag(main, 48)
        self.assertTrue(all(i["opacity"] == 255 for i in times["children"] + extras["children"]),
                        "entered from a tournament: the time level is shown")
        self.assertEqual(0, child_by_tag(main, 41)["opacity"], "the main menu is hidden")
        self.assertTrue(all(i["opacity"] == 0 for i in child_by_tag(main, 45)["children"]))
        title = child_by_tag(main, 27)
        self.assertAlmostEqual(root["bounds"][3] / 2 + 150, title["bounds"][1] + title["bounds"][3] / 2, delta=1)
        root = game.wait_dump(3.5)  # the notification lives 5.25 s, over any screen
        self.assertEqual([], [n for n in root["children"] if "New best score!" in texts(n)])
        game.shot("22-tournament-time-level-again.png")

        # The time level reacts: its back button leads to the difficulty level.
        game.tap(extras["children"][-1])
        main = screen(game.wait_dump(1.7), MAIN)
        self.assertTrue(all(i["opacity"] == 255 for i in child_by_tag(main, 45)["children"]))
        self.assertTrue(all(i["opacity"] == 0 for i in child_by_tag(main, 46)["children"]))
        self.assertEqual(0, game.quit(), game.log())


if __name__ == "__main__":
    unittest.main(verbosity=2)
