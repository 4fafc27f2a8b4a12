"""End to end through the real desktop host and JVM against a ranking service and a
picture service that misbehave: slow answers, bodies cut short, reset connections,
redirect loops, 500s, huge and deeply nested bodies, pictures that are not pictures. The
player's session is restored at start (silent login), so the first request goes out at
once. In every case the game keeps working, shows its logged-out state when the service
did not take the player, leaves no loading screen up, and loses no best score, also one
set while the service fails."""
import os
import shutil
import sqlite3
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from driver import (BOARD, HOLDER, LOADING, MAIN, GameSession, by_tags, cards_of,  # noqa: E402
                    child_by_tag, screen, texts)
from fault_server import FaultServer  # noqa: E402

BUILD = os.environ.get("FLIPNOOK_BUILD_DIR", "build")
SHOTS = os.environ.get("FLIPNOOK_SHOTS_DIR") or os.path.join(BUILD, "tests", "e2e", "screens")
END = 23
LEVELS = (122, 123, 124, 182, 183, 184, 302, 303, 304)
SEEDED = {level: 10 + i for i, level in enumerate(LEVELS)}

PROFILE = """id=100004217512345
name=Ana
lastName=Lopez
email=ana@example.org
gender=female
locale=es_ES
session=open
"""


class ServiceFaultsEndToEnd(unittest.TestCase):
    def prepare(self, fault):
        self.writable = tempfile.mkdtemp(prefix="flipnook-e2e-faults-")
        self.addCleanup(shutil.rmtree, self.writable, True)
        self.server = FaultServer(fault, delay=3.0)
        self.addCleanup(self.server.close)
        with open(os.path.join(self.writable, "config.ini"), "w") as f:
            f.write("ranking_url=%s\npicture_url=%s\n" % (self.server.url("api/"), self.server.url("pictures/")))
        with open(os.path.join(self.writable, "facebook-profile.properties"), "w") as f:
            f.write(PROFILE)
        # A player who has played before: a best score on every level, all sent.
        with sqlite3.connect(os.path.join(self.writable, "settings.sqlite")) as db:
            db.execute("CREATE TABLE settings(key TEXT PRIMARY KEY NOT NULL, value)")
            for level, best in SEEDED.items():
                db.execute("INSERT INTO settings VALUES(?, ?)", ("BestScore%d" % level, best))
                db.execute("INSERT INTO settings VALUES(?, ?)", ("ScoreSaved_%d" % level, 1))
        game = GameSession(BUILD, self.writable, shots_dir=SHOTS)
        self.addCleanup(game.close)
        return game

    def stored(self):
        with sqlite3.connect(os.path.join(self.writable, "settings.sqlite")) as db:
            return dict(db.execute("SELECT key, value FROM settings"))

    def await_request(self, game, prefix, limit=60):
        """Game time in small steps (it only runs on a wait) until the service was asked."""
        deadline = time.monotonic() + limit
        while not self.server.asked(prefix):
            self.assertLess(time.monotonic(), deadline, "no request to %s:\n%s" % (prefix, game.log()))
            game.wait_dump(0.2)

    def settle(self, game, seconds=1.0, rounds=40):
        """Game time in steps until no loading screen is up (a slow answer takes a while)."""
        for _ in range(rounds):
            root = game.wait_dump(seconds)
            if child_by_tag(root, LOADING) is None:
                return root
            time.sleep(0.1)
        self.fail("the loading screen stays up")

    def login_caption(self, root):
        return texts(by_tags(root, [HOLDER, MAIN, 41, 42]))

    def play_a_tournament(self, game, shot):
        """Normal, two minutes: one fresh pair (60 points), then the time runs out."""
        root = game.dump()
        game.tap(by_tags(root, [HOLDER, MAIN, 41])["children"][1])  # tournament mode
        root = game.wait_dump(1.5)
        game.tap(by_tags(root, [HOLDER, MAIN, 45])["children"][0])  # normal
        root = game.wait_dump(1.7)
        game.tap(by_tags(root, [HOLDER, MAIN, 46])["children"][0])  # 2 minutes
        board = screen(game.wait_dump(0.4), BOARD)
        self.assertIsNotNone(board, "a tournament board")
        first, second = list(cards_of(board).values())[0]
        game.tap(first)
        game.tap(second)
        root = game.wait_dump(122)
        board = screen(root, BOARD)
        self.assertIsNotNone(child_by_tag(board, END), "the end screen")
        self.assertEqual("60", child_by_tag(board, 40)["text"])
        root = self.settle(game)
        game.shot(shot)
        return root

    def run_fault(self, fault, logged_in_after, tournament):
        game = self.prepare(fault)
        self.await_request(game, "/api/user")
        root = self.settle(game, seconds=4.0)
        self.assertIsNotNone(screen(root, MAIN), "the main screen")
        caption = "Log out" if logged_in_after else "Log in"
        self.assertIn(caption, self.login_caption(root), "after the silent login")
        if tournament:
            self.play_a_tournament(game, "faults-%s-end.png" % fault)
            if logged_in_after:
                self.await_request(game, "/api/score")
                # A slow answer still arrives (and marks the level saved) if we wait for it.
                until = time.monotonic() + self.server.delay + 2
                while time.monotonic() < until:
                    game.wait_dump(0.2)
        else:
            game.shot("faults-%s-main.png" % fault)
        # A login by hand meets the same service.
        if not logged_in_after:
            root = game.dump()
            main = screen(root, MAIN)
            if main is not None and by_tags(root, [HOLDER, MAIN, 41, 42]) is not None:
                asked = len(self.server.asked("/api/user"))
                game.tap(by_tags(root, [HOLDER, MAIN, 41, 42]))
                root = self.settle(game)
                self.assertGreater(len(self.server.asked("/api/user")), asked, "a second try")
                self.assertIn("Log in", self.login_caption(root))
        self.assertEqual(0, game.quit(), game.log())
        log = game.log()
        self.assertNotIn("Sanitizer", log)
        stored = self.stored()
        best = dict(SEEDED)
        if tournament:
            best[122] = 60
        for level, score in best.items():
            self.assertEqual(score, stored.get("BestScore%d" % level), "level %d after %s" % (level, fault))
        if tournament:
            # A new best the service did not confirm goes up with the next login's upload.
            self.assertEqual(1 if fault == "slow" else 0, stored.get("ScoreSaved_122"))
        return log

    # The service never takes the player: logged out again, best scores kept.
    def test_cut_bodies(self):
        self.run_fault("cut", logged_in_after=False, tournament=False)

    def test_reset_connections(self):
        self.run_fault("reset", logged_in_after=False, tournament=True)

    def test_redirect_loops(self):
        self.run_fault("redirect", logged_in_after=False, tournament=False)

    def test_server_errors(self):
        self.run_fault("error", logged_in_after=False, tournament=True)

    def test_huge_bodies(self):
        log = self.run_fault("huge", logged_in_after=False, tournament=False)
        self.assertIn("larger than", log)

    # The service takes the player but its answers carry nothing usable, or come late.
    def test_deeply_nested_bodies(self):
        self.run_fault("nested", logged_in_after=True, tournament=False)

    def test_slow_answers(self):
        self.run_fault("slow", logged_in_after=True, tournament=True)

    def test_pictures_that_are_not_pictures(self):
        self.run_fault("not-image", logged_in_after=True, tournament=False)
        self.assertTrue(self.server.asked("/pictures/"), "the welcome asked for the player's picture")


if __name__ == "__main__":
    unittest.main(verbosity=2)
