"""End to end through the real desktop host and JVM with a ranking service on loopback:
log in with the desktop profile, play a two-minute tournament out, the end screen's top
three in medal frames with the player's own rank, the friends tab, two friends invited
(the host logs the rows), the rankings screen of the time menu with its 50 rows scrolled
by a mouse drag, and a logged-out player offered the login. The full walk (with the
screenshots) runs against ranking_service.py, which also records what the game sent; the
second test runs the same screens against services/' flipnook-service."""
import json
import os
import secrets
import shutil
import string
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request
from hashlib import sha1

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from driver import (BOARD, MAIN, TARGET, session, LayoutChecks, by_tags, child_by_tag,  # noqa: E402
                    frames, screen, texts, walk)
from ranking_service import RankingService  # noqa: E402

BUILD = os.environ.get("FLIPNOOK_BUILD_DIR", "build")
SHOTS = os.environ.get("FLIPNOOK_SHOTS_DIR") or os.path.join(BUILD, "tests", "e2e", "screens")
SECRET = "e2e-Secret_0123456789abcd"
PLAYER = "100004217512345"
LEVEL = 122  # normal, two minutes
END, RANKINGS, INVITE = 23, 24, 25
FIRST_NAMES = ["Mia", "Leo", "Zoe", "Max", "Ivy", "Sam", "Ada", "Tom", "Eva", "Ben", "Lea", "Noa"]
LAST_NAMES = ["Rossi", "Kim", "Novak", "Silva", "Berg", "Dubois", "Meyer", "Costa"]
FRIENDS = ["200000000000003", "200000000000010", "200000000000027"]


def write_config(writable, service):
    """The game's config.ini for `service` (ranking_service.py) with the test secret."""
    with open(os.path.join(writable, "config.ini"), "w") as f:
        f.write("ranking_url=%s\nranking_secret=%s\npicture_url=%s\n"
                % (service.url("api/"), SECRET, service.url("pictures/")))


def cells(table):
    return sorted((n for n in walk(table) if n.get("type") == "TableViewCell"), key=lambda c: c["idx"])


def drag_to_row(game, table, idx):
    """Drags the list up with the mouse, a screenful at a time, until row `idx` shows
    (at most 12 drags); the rows shown then."""
    x, y, w, h = table["bounds"]
    for _ in range(12):
        game.drag(x + w / 2, y + 60, x + w / 2, y + h - 60, frames=10)
        shown = cells(next(n for n in walk(game.wait_dump(1.5)) if n.get("type") == "TableView"))
        if shown[-1]["idx"] == idx:
            break
    return shown


@unittest.skipIf(TARGET == "web", "the web host logs in only at a social-network stand-in, which "
                 "ranking_service.py has not: the page plays the real service's test below")
class RankingsEndToEnd(unittest.TestCase, LayoutChecks):
    def setUp(self):
        self.writable = tempfile.mkdtemp(prefix="flipnook-e2e-home-")
        self.addCleanup(shutil.rmtree, self.writable, True)
        self.service = RankingService(SECRET)
        self.addCleanup(self.service.close)
        for i in range(60):
            pid = "2000000000000%02d" % i
            self.service.add_player(pid, FIRST_NAMES[i % len(FIRST_NAMES)], LAST_NAMES[i % len(LAST_NAMES)])
            self.service.set_score(pid, LEVEL, 6000 - 37 * i)
        self.service.set_score(PLAYER, LEVEL, 5600)  # 12th of all, 3rd among friends
        write_config(self.writable, self.service)
        invitable = "".join("invitable.%d.token=tok-%d-%s\ninvitable.%d.name=%s %s\ninvitable.%d.picture=%s\n"
                            % (i, i, "x" * 60, i, FIRST_NAMES[i + 3], LAST_NAMES[i],
                               i, self.service.url("pictures/inv%d/picture" % i)) for i in range(5))
        with open(os.path.join(self.writable, "facebook-profile.properties"), "w") as f:
            f.write("id=%s\nname=Ana\nlastName=Lopez\nemail=ana@example.org\ngender=female\nlocale=en_GB\n"
                    "session=closed\nfriends=%s\n%s" % (PLAYER, ",".join(FRIENDS), invitable))

    def pictures_in(self, game, path, limit=40):
        """The scene once every remote picture under `path` shows its download (bounded)."""
        for _ in range(limit):
            root = game.wait_dump(0.25)
            node = by_tags(root, path)
            waiting = [n for n in walk(node or {}) if n.get("type") == "SpriteFromURL" and
                       n.get("frame") == "user-icon.png"]
            if node is not None and not waiting:
                return root
        return root

    def test_rankings_invitations_and_login(self):
        game = session(BUILD, self.writable, shots_dir=SHOTS)
        self.addCleanup(game.close)
        main = screen(game.wait_dump(4.0), MAIN)
        self.assertIsNotNone(main, "main screen")

        # Log in with the desktop profile: the service knows the player's best score.
        game.tap(by_tags(main, [41, 42]))
        root = game.wait_dump(1.0)
        self.assertEqual(1, len(self.service.paths("/api/user")))
        self.assertEqual(1, len(self.service.paths("/api/scores")))
        main = screen(root, MAIN)
        self.assertIn("Log out", texts(by_tags(main, [41, 42])))

        # A tournament played out: no new best, so the panel loads at once.
        game.tap(child_by_tag(main, 41)["children"][1])
        main = screen(game.wait_dump(1.5), MAIN)
        game.tap(child_by_tag(main, 45)["children"][0])
        main = screen(game.wait_dump(1.7), MAIN)
        game.tap(child_by_tag(main, 46)["children"][0])
        root = game.wait_dump(121.5)
        end = child_by_tag(screen(root, BOARD), END)
        self.assertIsNotNone(end, "the end screen")
        game.wait(6.0)  # the best-score notification has gone
        root = self.pictures_in(game, [17, BOARD, END, 1000])
        end = child_by_tag(screen(root, BOARD), END)
        panel = child_by_tag(end, 1000)
        self.assertEqual(1, len(self.service.paths("/api/leaderboard/2/122/3/")))
        self.assertEqual(1, len(self.service.paths("/api/ranking/2/%s/122/" % PLAYER)))
        self.assertEqual(0, self.service.refused, "every pass digest matched")
        medals = [child_by_tag(panel, 84647 + i) for i in range(3)]
        self.assertTrue(all(m is not None and m["type"] == "ClippingNode" for m in medals))
        self.assertEqual(3, sum(f == "user-icon-frame.png" for f in frames(panel)))
        names = [child_by_tag(panel, 84847 + i)["text"] for i in range(3)]
        self.assertEqual(["Mia", "Leo", "Zoe"], names)
        self.assertEqual(["6000", "5963", "5926"], [child_by_tag(panel, 84947 + i)["text"] for i in range(3)])
        self.assertEqual("Rank: 12", child_by_tag(panel, 85049)["text"])
        self.assertEqual("Score: 5600", child_by_tag(panel, 85050)["text"])
        self.assertEqual("Ana", child_by_tag(panel, 85048)["text"])
        for node in [child_by_tag(panel, t) for t in (85047, 85048, 85049, 85050)] + medals:
            self.assertOnScreen(root, node, "rankings entry")
        pictures = [n for m in medals for n in walk(m) if n.get("type") == "SpriteFromURL"]
        self.assertEqual(3, len(pictures))
        self.assertTrue(all(p["frame"] != "user-icon.png" for p in pictures), "the downloaded pictures show")
        game.shot("23-end-rankings.png")

        # The friends tab: the player's friends and the player.
        game.tap(child_by_tag(panel, 44535))
        root = self.pictures_in(game, [17, BOARD, END, 1000])
        panel = child_by_tag(child_by_tag(screen(root, BOARD), END), 1000)
        self.assertEqual(1, len(self.service.paths("/api/friends_leaderboard/2/122/3/%s/" % PLAYER)))
        self.assertEqual(["Max", "Lea", "Ana"], [child_by_tag(panel, 84847 + i)["text"] for i in range(3)])
        self.assertEqual("Rank: 3", child_by_tag(panel, 85049)["text"])
        game.shot("24-end-friends.png")

        # Invite two friends: the panel leaves, the friends come, two rows ticked and sent.
        invite = by_tags(panel, [2000, 42])
        self.assertIsNotNone(invite, "the invite button while logged in")
        game.tap(invite)
        root = game.wait_dump(1.0)
        root = self.pictures_in(game, [17, BOARD, END, INVITE])
        friends = child_by_tag(child_by_tag(screen(root, BOARD), END), INVITE)
        self.assertIsNotNone(friends, "the invitable-friends screen")
        rows = cells(friends)
        self.assertGreaterEqual(len(rows), 5)
        self.assertEqual(["Max Rossi", "Ivy Kim", "Sam Novak"], [texts(r)[0] for r in rows[:3]])
        game.tap(rows[0])
        game.tap(rows[2])
        root = game.wait_dump(0.2)
        friends = child_by_tag(child_by_tag(screen(root, BOARD), END), INVITE)
        ticked = [r["idx"] for r in cells(friends) if "box-selected.png" in frames(r)]
        self.assertEqual([0, 2], ticked)
        game.shot("25-invite-friends.png")
        send = next(n for n in walk(friends) if n.get("type") == "MenuItemSpriteExtend")
        game.tap(send)
        root = game.wait_dump(1.0)
        end = child_by_tag(screen(root, BOARD), END)
        self.assertIsNone(child_by_tag(end, INVITE))
        self.assertIn("invitations for rows [0, 2]", game.log())
        panel = child_by_tag(end, 1000)
        self.assertOnScreen(root, panel, "the end panel back")

        # The rankings screen from the time menu: 50 rows, scrolled by a mouse drag.
        back = next(b for b in child_by_tag(panel, 2000)["children"] if "backMenu.png" in frames(b))
        game.tap(back)
        main = screen(game.wait_dump(0.8), MAIN)
        game.tap(child_by_tag(main, 48)["children"][0])  # the two-minute ranking icon
        root = game.wait_dump(2.0)
        rankings = child_by_tag(screen(root, MAIN), RANKINGS)
        self.assertIsNotNone(rankings, "the rankings screen")
        # It opens on the tab chosen last, friends; then the world's 50.
        self.assertEqual(1, len(self.service.paths("/api/friends_leaderboard/2/122/50/%s/" % PLAYER)))
        self.assertEqual(4, len(cells(next(n for n in walk(rankings) if n.get("type") == "TableView"))))
        game.tap(child_by_tag(child_by_tag(rankings, 1000), 34535))
        root = self.pictures_in(game, [17, MAIN, RANKINGS, 1000])
        rankings = child_by_tag(screen(root, MAIN), RANKINGS)
        self.assertEqual(1, len(self.service.paths("/api/leaderboard/2/122/50/")))
        table = next(n for n in walk(rankings) if n.get("type") == "TableView")
        shown = cells(table)
        self.assertEqual(0, shown[0]["idx"])
        self.assertEqual(["1", "Mia\nRossi", "6000"], [t for t in texts(shown[0])])
        own = child_by_tag(child_by_tag(rankings, 1000), 1005)
        self.assertEqual("Rank: 12", own["text"])
        game.shot("26-rankings.png")
        shown = drag_to_row(game, table, 49)
        self.assertEqual(49, shown[-1]["idx"], "dragged to the 50th row")
        self.assertEqual("50", texts(shown[-1])[0])
        root = self.pictures_in(game, [17, MAIN, RANKINGS, 1000])
        table = next(n for n in walk(root) if n.get("type") == "TableView")
        last = cells(table)[-1]
        self.assertEqual(49, last["idx"])
        self.assertAlmostEqual(table["bounds"][1], last["bounds"][1], delta=1, msg="the list has settled at its end")
        game.shot("27-rankings-scrolled.png")

        # Logged out: the rankings screen offers the login.
        rankings = child_by_tag(screen(game.dump(), MAIN), RANKINGS)
        close = next(n for n in walk(rankings) if n.get("frame") == "close-button.png")
        game.tap(close)
        main = screen(game.wait_dump(0.5), MAIN)
        self.assertIsNone(child_by_tag(main, RANKINGS))
        game.tap(child_by_tag(main, 48)["children"][-1])       # back to the difficulty level
        main = screen(game.wait_dump(1.7), MAIN)
        game.tap(child_by_tag(main, 47)["children"][-1])       # back to the main level
        main = screen(game.wait_dump(1.7), MAIN)
        game.tap(by_tags(main, [41, 42]))                      # log out
        main = screen(game.wait_dump(0.5), MAIN)
        self.assertIn("Log in", texts(by_tags(main, [41, 42])))
        game.tap(child_by_tag(main, 41)["children"][1])
        main = screen(game.wait_dump(1.5), MAIN)
        game.tap(child_by_tag(main, 45)["children"][0])
        main = screen(game.wait_dump(1.7), MAIN)
        game.tap(child_by_tag(main, 48)["children"][0])
        root = game.wait_dump(1.5)
        rankings = child_by_tag(screen(root, MAIN), RANKINGS)
        panel = child_by_tag(rankings, 1000)
        self.assertIn("Log in with Facebook to save your scores and play with your friends.",
                      child_by_tag(panel, 1100)["text"])
        login = child_by_tag(panel, 1101)
        self.assertIsNotNone(login, "the login button")
        self.assertOnScreen(root, login["children"][0], "login button")
        self.assertIsNone(child_by_tag(panel, 1005), "no own rank without a session")
        game.shot("28-rankings-logged-out.png")
        self.assertEqual(0, self.service.refused)
        self.assertEqual(0, game.quit(), game.log())


class RealService:
    """flipnook-service on a free loopback port with its SQLite store in `folder`, the
    players seeded through the game's own protocol (user record, then scores)."""

    def __init__(self, folder):
        self.secret = "".join(secrets.choice(string.ascii_letters + string.digits) for _ in range(25))
        self.folder = folder
        self.program = os.path.join(BUILD, "flipnook-service")
        port_file = os.path.join(folder, "port")
        env = dict(os.environ, FLIPNOOK_SERVICE_SECRET=self.secret)
        self.log = open(os.path.join(folder, "service.log"), "wb")
        self.proc = subprocess.Popen([self.program, "serve", "--port", "0", "--port-file", port_file,
                                      "--data-dir", folder], env=env, stdout=self.log, stderr=subprocess.STDOUT)
        def port():
            if not os.path.exists(port_file):
                return ""
            with open(port_file) as f:
                return f.read().strip()

        deadline = time.monotonic() + 60
        while not port():
            if self.proc.poll() is not None or time.monotonic() > deadline:
                raise AssertionError("flipnook-service did not start")
            time.sleep(0.05)
        self.port = int(port())

    def url(self, path=""):
        return "http://127.0.0.1:%d/%s" % (self.port, path)

    def post(self, endpoint, body):
        request = urllib.request.Request(self.url("api/" + endpoint), data=json.dumps(body).encode(), method="POST")
        with urllib.request.urlopen(request, timeout=30) as r:
            return r.status

    def add_player(self, pid, name, last_name, score, friends=()):
        user = {"idGame": 2, "id": pid, "name": name, "mail": "", "lastName": last_name, "gender": "",
                "locale": "en_GB", "platform": "Android", "pass": sha1((pid + "Android" + self.secret).encode()).hexdigest(),
                "friends": [int(f) for f in friends]}
        self.post("user", user)
        self.post("scores", {"idGame": 2, "id": pid, "pass": sha1((pid + self.secret + "2").encode()).hexdigest(),
                             "scores": [{"score": score, "level": LEVEL}]})

    def close(self):
        self.proc.terminate()
        self.proc.wait(timeout=30)
        self.log.close()


class RankingsWithTheRealService(unittest.TestCase):
    """The same screens against services/' flipnook-service: what it ranks is what they show."""

    def setUp(self):
        self.writable = tempfile.mkdtemp(prefix="flipnook-e2e-home-")
        self.addCleanup(shutil.rmtree, self.writable, True)
        self.service = RealService(self.writable)
        self.addCleanup(self.service.close)
        for i in range(55):
            self.service.add_player("3000000000000%02d" % i, FIRST_NAMES[i % len(FIRST_NAMES)],
                                    LAST_NAMES[i % len(LAST_NAMES)], 6000 - 37 * i)
        self.service.add_player(PLAYER, "Ana", "Lopez", 5600, friends=["300000000000004", "300000000000020"])
        with open(os.path.join(self.writable, "config.ini"), "w") as f:
            f.write("ranking_url=%s\nranking_secret=%s\npicture_url=%s\n"
                    % (self.service.url("api/"), self.service.secret, self.service.url("social/")))
        with open(os.path.join(self.writable, "facebook-profile.properties"), "w") as f:
            f.write("id=%s\nname=Ana\nlastName=Lopez\nemail=\ngender=\nlocale=en_GB\nsession=open\n" % PLAYER)

    def test_end_screen_and_rankings_show_what_the_service_ranks(self):
        game = session(BUILD, self.writable)
        self.addCleanup(game.close)
        main = screen(game.wait_dump(4.0), MAIN)  # the silent login restores the session
        self.assertIsNotNone(main, "main screen")
        deadline = time.monotonic() + 60
        while "Log out" not in texts(by_tags(main, [41, 42])) and time.monotonic() < deadline:
            main = screen(game.wait_dump(0.2), MAIN)
        game.tap(child_by_tag(main, 41)["children"][1])
        main = screen(game.wait_dump(1.5), MAIN)
        game.tap(child_by_tag(main, 45)["children"][0])
        main = screen(game.wait_dump(1.7), MAIN)
        game.tap(child_by_tag(main, 46)["children"][0])
        game.wait(121.5)

        def end_panel():
            end = child_by_tag(screen(game.dump(), BOARD), END)
            return child_by_tag(end, 1000) if end else None

        def settled(check):
            deadline = time.monotonic() + 60
            while time.monotonic() < deadline:
                panel = end_panel()
                if panel and check(panel):
                    return panel
                game.wait_dump(0.2)
            self.fail("the panel never showed it:\n" + game.log())

        panel = settled(lambda p: child_by_tag(p, 85049) is not None and child_by_tag(p, 84849) is not None)
        self.assertEqual(["Mia", "Leo", "Zoe"], [child_by_tag(panel, 84847 + i)["text"] for i in range(3)])
        self.assertEqual("Rank: 12", child_by_tag(panel, 85049)["text"])
        game.tap(child_by_tag(panel, 44535))
        panel = settled(lambda p: child_by_tag(p, 85049) is not None and child_by_tag(p, 84849) is not None
                        and child_by_tag(p, 85049)["text"] != "Rank: 12")
        self.assertEqual(["Ivy", "Ana", "Eva"], [child_by_tag(panel, 84847 + i)["text"] for i in range(3)])
        self.assertEqual("Rank: 2", child_by_tag(panel, 85049)["text"])

        back = next(b for b in child_by_tag(panel, 2000)["children"] if "backMenu.png" in frames(b))
        game.tap(back)
        main = screen(game.wait_dump(0.8), MAIN)
        game.tap(child_by_tag(main, 48)["children"][0])
        game.wait(0.5)
        rankings = child_by_tag(screen(game.dump(), MAIN), RANKINGS)
        game.tap(child_by_tag(child_by_tag(rankings, 1000), 34535))  # opened on friends: the world
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            table = next(n for n in walk(game.wait_dump(0.2)) if n.get("type") == "TableView")
            if len(cells(table)) > 3:
                break
        self.assertEqual(["1", "Mia\nRossi", "6000"], texts(cells(table)[0]))
        shown = drag_to_row(game, table, 49)
        self.assertEqual("50", texts(shown[-1])[0], "50 rows of the service's 56 players")
        self.assertEqual(0, game.quit(), game.log())


if __name__ == "__main__":
    unittest.main(verbosity=2)


# The longest names of each language's test data (tests/game_online/LongNames.h): first
# name, last name.
LONG_NAMES = [
    ("Christopher-Alexander", "Montgomery-Whitfield"),
    ("Mar\u00eda de los \u00c1ngeles", "Fern\u00e1ndez de Villaverde"),
    ("Marie-Fran\u00e7oise", "Dupont-Aignan de Saint-Exup\u00e9ry"),
    ("Maximilian-J\u00f6rg", "M\u00fcller-L\u00fcdenscheidt von Schwarzenberg"),
    ("Jo\u00e3o Concei\u00e7\u00e3o", "Gon\u00e7alves de Magalh\u00e3es e Albuquerque"),
    ("Giovanbattista Pierluigi", "D'Alessandro-Colombo"),
]


@unittest.skipIf(TARGET == "web", "logs in only at ranking_service.py, as above")
class LongNamesEndToEnd(unittest.TestCase, LayoutChecks):
    """The end panel and the rankings screen at the longest names: every name on one line,
    shortened with an ellipsis where it needs to be, inside the screen."""

    def setUp(self):
        self.writable = tempfile.mkdtemp(prefix="flipnook-e2e-home-")
        self.addCleanup(shutil.rmtree, self.writable, True)
        self.service = RankingService(SECRET)
        self.addCleanup(self.service.close)
        for i, (name, last) in enumerate(LONG_NAMES * 2):
            pid = "2000000000000%02d" % i
            self.service.add_player(pid, name, last)
            self.service.set_score(pid, LEVEL, 987654 - 1111 * i)
        self.service.set_score(PLAYER, LEVEL, 5600)
        write_config(self.writable, self.service)
        # A properties file: Latin-1, other characters as \uXXXX escapes.
        name, last = ("".join(c if ord(c) < 128 else "\\u%04x" % ord(c) for c in n) for n in LONG_NAMES[3])
        with open(os.path.join(self.writable, "facebook-profile.properties"), "w", encoding="ascii") as f:
            f.write("id=%s\nname=%s\nlastName=%s\nemail=\ngender=\nlocale=de_DE\nsession=closed\n"
                    % (PLAYER, name, last))

    def assertOneLine(self, root, label, whole):
        self.assertIsNotNone(label)
        self.assertEqual(whole, label["text"])
        self.assertEqual(1, label["lines"], whole)
        shown = label.get("shown", label["text"])
        flat = whole.replace("\n", " ")
        if shown != flat:
            self.assertTrue(shown.endswith("\u2026"), shown)
            self.assertTrue(flat.startswith(shown[:-1]), shown)
        self.assertOnScreen(root, label, whole)
        return shown != flat

    def test_long_names_stay_on_one_line(self):
        game = session(BUILD, self.writable, shots_dir=SHOTS)
        self.addCleanup(game.close)
        main = screen(game.wait_dump(4.0), MAIN)
        game.tap(by_tags(main, [41, 42]))
        main = screen(game.wait_dump(1.0), MAIN)
        game.tap(child_by_tag(main, 41)["children"][1])
        main = screen(game.wait_dump(1.5), MAIN)
        game.tap(child_by_tag(main, 45)["children"][0])
        main = screen(game.wait_dump(1.7), MAIN)
        game.tap(child_by_tag(main, 46)["children"][0])
        game.wait_dump(121.5)
        game.wait(6.0)
        root = game.wait_dump(1.0)
        panel = child_by_tag(child_by_tag(screen(root, BOARD), END), 1000)
        self.assertIsNotNone(panel, "the end panel")
        shortened = 0
        for i in range(3):
            shortened += self.assertOneLine(root, child_by_tag(panel, 84847 + i), LONG_NAMES[i][0])
        shortened += self.assertOneLine(root, child_by_tag(panel, 85048), LONG_NAMES[3][0])
        second, third = child_by_tag(panel, 84848)["bounds"], child_by_tag(panel, 84849)["bounds"]
        self.assertLess(second[0] + second[2], third[0], "second and third place side by side")
        game.shot("end-long-names.png")

        back = next(b for b in child_by_tag(panel, 2000)["children"] if "backMenu.png" in frames(b))
        game.tap(back)
        main = screen(game.wait_dump(0.8), MAIN)
        game.tap(child_by_tag(main, 48)["children"][0])
        root = game.wait_dump(2.0)
        rankings = child_by_tag(screen(root, MAIN), RANKINGS)
        table = next(n for n in walk(rankings) if n.get("type") == "TableView")
        rows = cells(table)
        self.assertGreaterEqual(len(rows), 5)
        for row in rows[:5]:
            name, last = LONG_NAMES[row["idx"] % len(LONG_NAMES)]
            label = child_by_tag(row, 1001)
            shortened += self.assertOneLine(root, label, name + "\n" + last)
            score = child_by_tag(row, 1002)
            self.assertLess(label["bounds"][0] + label["bounds"][2], score["bounds"][0], "name clear of score")
        self.assertGreater(shortened, 0, "the longest names need the ellipsis")
        game.shot("rankings-long-names.png")
        self.assertEqual(0, game.quit(), game.log())
