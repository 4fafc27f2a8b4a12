"""End to end with the real ranking service: `scripts/play` on a fresh player folder
starts flipnook-service (SQLite in the folder, a new shared secret), the game through
the real desktop host logs in at the social-network stand-in at the first touch of
"Log in", the service registers the player, the greeting shows, the best score kept on
the machine is uploaded and ranked; quitting the game stops the service."""
import json
import os
import re
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request
from hashlib import sha1

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from driver import LOADING, MAIN, GameSession, child_by_tag, screen, texts, walk  # noqa: E402

BUILD = os.environ.get("FLIPNOOK_BUILD_DIR", "build")
SHOTS = os.environ.get("FLIPNOOK_SHOTS_DIR") or os.path.join(BUILD, "tests", "e2e", "screens")
ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))


def config_of(folder):
    values = {}
    with open(os.path.join(folder, "config.ini"), encoding="utf-8") as f:
        for line in f:
            if "=" in line and not line.lstrip().startswith("#"):
                key, value = line.split("=", 1)
                values[key.strip()] = value.strip()
    return values


def get_json(url, timeout=30):
    with urllib.request.urlopen(url, timeout=timeout) as r:
        return r.status, json.loads(r.read().decode("utf-8"))


class ServiceEndToEnd(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="flipnook-e2e-service-")
        self.addCleanup(shutil.rmtree, self.home, True)
        # A best score played before the first login, not yet at the service.
        with sqlite3.connect(os.path.join(self.home, "settings.sqlite")) as db:
            db.execute("CREATE TABLE settings(key TEXT PRIMARY KEY NOT NULL, value)")
            db.execute("INSERT INTO settings VALUES('BestScore183', 140)")

    def wait_for(self, game, check, what, limit=120):
        """Lets game time pass in small steps until `check(root)` holds (network answers
        arrive in wall-clock time)."""
        deadline = time.monotonic() + limit
        while True:
            root = game.wait_dump(0.2)
            if check(root):
                return root
            if time.monotonic() > deadline:
                self.fail("no %s after %ss:\n%s" % (what, limit, game.log()))
            time.sleep(0.05)

    def test_first_login_through_play_registers_greets_and_uploads(self):
        env = {"FLIPNOOK_PLAY_PREBUILT": os.path.abspath(BUILD), "FLIPNOOK_WRITABLE_DIR": self.home,
               "FLIPNOOK_JAVA_OPTS": ""}
        game = GameSession(BUILD, self.home, shots_dir=SHOTS, env=env,
                           program=["bash", os.path.join(ROOT, "scripts", "play")])
        self.addCleanup(game.close)
        root = game.wait_dump(4.0)
        main = screen(root, MAIN)
        self.assertIsNotNone(main, "main screen:\n" + game.log())
        config = config_of(self.home)
        secret = config["ranking_secret"]
        self.assertRegex(secret, r"^[A-Za-z0-9]{25}$")
        self.assertRegex(config["ranking_url"], r"^http://127\.0\.0\.1:\d+/api/$")
        self.assertEqual(config["ranking_url"].replace("/api/", "/social/"), config["picture_url"])
        self.assertNotIn(secret, game.log(), "the secret stays out of every log")

        login = child_by_tag(child_by_tag(main, 41), 42)
        self.assertIn("Log in", texts(login))
        game.tap(login)
        root = self.wait_for(game, lambda r: any("Welcome" in t for t in texts(r)), "greeting")
        game.wait_dump(0.8)  # the notification has slid in
        game.shot("service-01-welcome.png")
        profile = {}
        with open(os.path.join(self.home, "facebook-profile.properties"), encoding="utf-8") as f:
            for line in f:
                if "=" in line and not line.startswith("#"):
                    k, v = line.rstrip("\n").split("=", 1)
                    profile[k] = v
        self.assertIn(profile["name"], texts(root), "the greeting names the player")
        root = self.wait_for(game, lambda r: child_by_tag(r, LOADING) is None, "loading screen gone")
        self.assertIn("Log out", texts(child_by_tag(child_by_tag(screen(root, MAIN), 41), 42)))

        # The service holds the player and the uploaded best score.
        user = profile["id"]
        ranking = "%sranking/2/%s/183/%s" % (config["ranking_url"], user,
                                            sha1(("2%s%s183" % (user, secret)).encode()).hexdigest())
        deadline = time.monotonic() + 60
        while True:
            status, answer = get_json(ranking)
            if answer["rank"] or time.monotonic() > deadline:
                break
            game.wait_dump(0.2)
        self.assertEqual((200, {"rank": 1, "score": 140}), (status, answer))
        top = "%sleaderboard/2/183/3/%s" % (config["ranking_url"],
                                           sha1(("3183%s2" % secret).encode()).hexdigest())
        status, board = get_json(top)
        self.assertEqual([{"idUser": int(user), "name": profile["name"], "lastName": "", "score": 140}], board)
        # Its picture comes from the stand-in.
        with urllib.request.urlopen("%s%s/picture?width=100&height=100" % (config["picture_url"], user),
                                    timeout=30) as r:
            self.assertEqual(b"\x89PNG", r.read()[:4])
        listing = subprocess.run([os.path.join(BUILD, "flipnook-service"), "list", "--data-dir",
                                  os.path.join(self.home, "service")], capture_output=True, text=True, timeout=60)
        self.assertIn("%s  %s" % (user, profile["name"]), listing.stdout)
        self.assertIn("[plays]", listing.stdout)

        self.assertEqual(0, game.quit())
        with self.assertRaises(OSError):
            urllib.request.urlopen(config["ranking_url"].replace("/api/", "/health"), timeout=5)
        with open(os.path.join(self.home, "service", "service.log"), encoding="utf-8") as f:
            self.assertNotIn(secret, f.read())


if __name__ == "__main__":
    unittest.main()
