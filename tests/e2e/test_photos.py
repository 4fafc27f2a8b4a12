"""End to end through the real desktop host and JVM (or, with FLIPNOOK_E2E_TARGET=web, the
page, whose set lives in IndexedDB): "My pictures". Pictures the test makes (landscape and
portrait, PNG and JPEG, and three files no game should take) are chosen through the host's
chooser, answered by its test seam (FLIPNOOK_TEST_CHOOSER; the page's server answers the
page's chooser from the same file under test, web_driver.PageServer); a whole
game is played with them and every turned card must show its own picture; the set survives
a restart, the chooser waits for the grown-ups' check when it is on, a choice of nothing
usable changes nothing, and a smaller set is filled up from another family, said once."""
import os
import re
import struct
import sys
import tempfile
import time
import unittest
import zlib

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from driver import (PlayerHome, BOARD, HOLDER, MAIN, TARGET, LayoutChecks, by_tags, session,  # noqa: E402
                    card_at, cards_of, child_by_tag, face_up, frames, screen, texts, walk)

FAMILY_MENU, MY_PICTURES_ITEM, PANEL, FRAME, MENU = 44, 6, 28, 1000, 2000
CHOOSE, PLAY, CLOSE, PICTURES, FIRST_STATUS = 2001, 2002, 2003, 3000, 3100
OPTIONS, NORMAL = 20, 2002
GATE = 80
NUMBERS = "one two three four five six seven eight nine".split()

# Far apart in colour, none near the card's white or the filler animals' browns.
COLOURS = [(230, 30, 40), (30, 90, 230), (20, 170, 60), (250, 200, 0), (150, 40, 200),
           (0, 190, 200), (250, 110, 0), (120, 70, 20), (255, 90, 190), (40, 40, 60)]


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def make_pictures(folder):
    """Good pictures (each a coloured square in the middle of black margins, so a wrong crop
    shows black) and the bad ones, as the chooser will name them."""
    good = []
    for i, colour in enumerate(COLOURS):
        w, h = (300, 200) if i % 2 == 0 else (120, 260)  # landscape and portrait
        side = min(w, h)
        picture = Image.new("RGB", (w, h), (0, 0, 0))
        picture.paste(Image.new("RGB", (side, side), colour), ((w - side) // 2, (h - side) // 2))
        path = os.path.join(folder, "photo-%02d.%s" % (i, "jpg" if i % 3 == 1 else "png"))
        picture.save(path, quality=95) if path.endswith(".jpg") else picture.save(path)
        good.append(path)
    damaged = os.path.join(folder, "damaged.png")
    with open(good[0], "rb") as f:
        whole = f.read()
    with open(damaged, "wb") as f:
        f.write(whole[:len(whole) // 2])
    gif = os.path.join(folder, "drawing.gif")
    Image.new("RGB", (50, 50), (255, 0, 0)).save(gif)
    huge = os.path.join(folder, "huge.png")  # declares 30000 x 30000 pixels in a few bytes
    with open(huge, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", 30000, 30000, 8, 2, 0, 0, 0)) +
                png_chunk(b"IDAT", zlib.compress(b"\0" * 64)) + png_chunk(b"IEND", b""))
    return good, [damaged, gif, huge]


def colour_near(a, b, tolerance=40):
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


class PhotoSetEndToEnd(PlayerHome, unittest.TestCase, LayoutChecks):
    def setUp(self):
        super().setUp()
        self.pictures = tempfile.mkdtemp(prefix="flipnook-e2e-pictures-")
        self.addCleanup(__import__("shutil").rmtree, self.pictures, True)
        self.good, self.bad = make_pictures(self.pictures)
        self.answers = os.path.join(self.pictures, "chooser-answers.txt")

    def start(self):
        game = session(self.build, self.writable, shots_dir=self.shots,
                       env={"FLIPNOOK_TEST_CHOOSER": self.answers})
        self.addCleanup(game.close)
        return game

    def answer_chooser(self, paths):
        with open(self.answers, "w", encoding="utf-8") as f:
            f.write("\n".join(paths))

    def open_panel(self, game, shot=None):
        root = game.wait_dump(4.0)
        game.tap(by_tags(root, [HOLDER, MAIN, 41])["children"][0])  # family mode
        root = game.wait_dump(2.0)
        menu = by_tags(root, [HOLDER, MAIN, FAMILY_MENU])
        item = child_by_tag(menu, MY_PICTURES_ITEM)
        self.assertIsNotNone(item, "a seventh family button")
        self.assertIn("My pictures", texts(item))
        self.assertApart([i for i in menu["children"] if i.get("tag") != 7], "family buttons")
        self.assertOnScreen(root, item, "My pictures button")
        for label in (n for n in walk(item) if n.get("type") == "Label"):
            self.assertTrue(label["bounds"][2] <= item["bounds"][2], "the caption fits the button")
        if shot:
            game.shot(shot)
        game.tap(item)
        root = game.wait_dump(0.5)
        panel = by_tags(root, [HOLDER, MAIN, PANEL, FRAME])
        self.assertIsNotNone(panel, "the My pictures panel opens")
        return root, panel

    def turn_grown_ups_check_on(self, game):
        root = game.wait_dump(4.0)
        corner = by_tags(root, [HOLDER, MAIN, 43])
        game.tap(next(i for i in corner["children"] if "configIcon.png" in frames(i)))
        menu = by_tags(game.wait_dump(0.5), [HOLDER, MAIN, 20, 1000, 2000])
        game.tap(child_by_tag(menu, 2011))  # the grown-ups' check on
        game.tap(menu["children"][-1])  # close
        game.wait_dump(0.5)

    def pass_grown_ups_check(self, game):
        root = game.dump()
        gate = child_by_tag(root, GATE)
        self.assertIsNotNone(gate, "the grown-ups' check before the chooser")
        word = texts(next(n for n in walk(gate) if n.get("tag") == 10))[0]
        digit = NUMBERS.index(word) + 1
        digits = next(n for n in walk(gate) if n.get("tag") == 2000)
        game.tap(child_by_tag(digits, digit))
        return game.wait_dump(0.5)

    def choice_made(self, game, before):
        """The panel once the chooser's answer is in (the page's comes a few frames later)."""
        for _ in range(100):
            panel = by_tags(game.wait_dump(0.1), [HOLDER, MAIN, PANEL, FRAME])
            if self.status(panel) != before:
                return panel
            time.sleep(0.02)
        self.fail("the chooser never answered; the panel still says %s" % before)

    def status(self, panel):
        lines = [child_by_tag(panel, FIRST_STATUS + i) for i in range(4)]
        return [texts(line)[0] for line in lines if line]  # a line's text, then its shadow's

    def thumbnails(self, panel):
        return child_by_tag(panel, PICTURES)["children"]

    def card_colour(self, path, root, card):
        """The colour most pixels of the card's middle have."""
        picture = Image.open(path).convert("RGB")
        design_w, design_h = root["size"]
        sx, sy = picture.width / design_w, picture.height / design_h
        x, y, w, h = card["bounds"]
        box = (int((x + w * 0.4) * sx), int((design_h - y - h * 0.6) * sy),
               int((x + w * 0.6) * sx) + 1, int((design_h - y - h * 0.4) * sy) + 1)
        return max(picture.crop(box).getcolors(1 << 16))[1]

    def start_board(self, game, panel):
        game.tap(child_by_tag(child_by_tag(panel, MENU), PLAY))
        root = game.wait_dump(0.6)
        options = by_tags(root, [HOLDER, MAIN, OPTIONS, FRAME, 2000])
        self.assertIsNotNone(options, "Play opens the difficulty options")
        game.tap(child_by_tag(options, NORMAL))
        root = game.wait_dump(0.1)
        game.tap(by_tags(root, [HOLDER, MAIN, OPTIONS, FRAME, 2000])["children"][-1])  # start
        root = game.wait_dump(0.5)
        board = screen(root, BOARD)
        self.assertIsNotNone(board, "a board of the set")
        return root, board

    def test_photo_set_made_played_kept_and_refused(self):
        chosen = self.good[:8] + self.bad
        self.answer_chooser([chosen[0], self.bad[0], *chosen[1:8], self.bad[1], self.bad[2]])
        game = self.start()
        root, panel = self.open_panel(game, shot="45-family-menu-my-pictures.png")
        self.assertEqual(["No pictures yet. A grown-up can choose up to 18."], self.status(panel))
        self.assertEqual([], self.thumbnails(panel))
        game.tap(child_by_tag(child_by_tag(panel, MENU), PLAY))  # no pictures: nothing to play
        root = game.wait_dump(0.5)
        self.assertIsNone(by_tags(root, [HOLDER, MAIN, OPTIONS]))

        game.tap(child_by_tag(child_by_tag(panel, MENU), CHOOSE))
        panel = self.choice_made(game, self.status(panel))
        root = game.dump()
        status = self.status(panel)
        self.assertEqual("Pictures in the set: 8", status[0], status)
        self.assertEqual(["Not used: damaged.png (damaged)", "Not used: drawing.gif (not a PNG or JPEG picture)",
                          "Not used: huge.png (too large)"], status[1:])
        self.assertEqual(8, len(self.thumbnails(panel)))
        for label in (n for n in walk(panel) if n.get("type") == "Label"):
            self.assertOnScreen(root, label, "panel text %r" % label.get("text"))
        game.shot("46-my-pictures-panel.png")

        root, board = self.start_board(game, panel)
        groups = cards_of(board)
        self.assertEqual(list(range(1, 9)), sorted(groups), "normal: the eight pictures of the set")
        self.assertNotIn("Not enough pictures for this board: animals fill it up.", texts(root))

        # Every card turned with a card of another picture (a miss, so that no burst of
        # stars covers it) shows its own picture, centred: no black margin.
        order = sorted(groups)
        for n, picture in enumerate(order):
            a, b = groups[picture][0], groups[order[(n + 1) % len(order)]][1]
            game.tap(a)
            game.tap(b)
            root = game.wait_dump(0.35)
            board = screen(root, BOARD)
            self.assertTrue(face_up(card_at(board, a)) and face_up(card_at(board, b)))
            path = game.shot("47-photo-cards-board.png" if n == 2 else os.path.join(self.writable, "miss.png"))
            for card, shown in ((a, picture), (b, order[(n + 1) % len(order)])):
                colour = self.card_colour(path, root, card_at(board, card))
                self.assertTrue(colour_near(colour, COLOURS[shown - 1]),
                                "card %d shows %s, not its picture's %s" % (shown, colour, COLOURS[shown - 1]))
            board = screen(game.wait_dump(0.6), BOARD)
            self.assertFalse(face_up(card_at(board, a)) or face_up(card_at(board, b)), "a miss turns back")
        # Then the whole game, pair by pair.
        for picture in order:
            a, b = groups[picture]
            game.tap(a)
            game.tap(b)
            game.wait_dump(0.4)
        board = screen(game.wait_dump(0.3), BOARD)
        self.assertEqual("32", child_by_tag(board, 40)["text"], "8 misses, 8 pairs")
        self.assertEqual(3, len([f for f in frames(board) if re.match(r"^kid0[1-5]\.png$", f)]),
                         "the celebration of a cleared board")
        board = screen(game.wait_dump(3.0), BOARD)
        self.assertEqual(8, len(cards_of(board)), "a fresh deal of the same pictures")
        self.assertEqual(0, game.quit(), game.log())

        # A restart: the set is still there. With the grown-ups' check on, the chooser opens
        # only past it; a choice of nothing usable then changes nothing.
        self.answer_chooser(self.bad)
        game = self.start()
        self.turn_grown_ups_check_on(game)
        root, panel = self.open_panel(game)
        self.assertEqual(8, len(self.thumbnails(panel)), "the set survives a restart")
        game.tap(child_by_tag(child_by_tag(panel, MENU), CHOOSE))
        root = game.wait_dump(0.3)
        self.assertEqual(["Pictures in the set: 8"], self.status(by_tags(root, [HOLDER, MAIN, PANEL, FRAME])),
                         "no choice before the check is passed")
        self.pass_grown_ups_check(game)
        panel = self.choice_made(game, ["Pictures in the set: 8"])
        self.assertEqual("None of these pictures can be used. Nothing was changed.", self.status(panel)[0])
        self.assertEqual(8, len(self.thumbnails(panel)))

        # Three pictures for a board of eight: animals fill it up, said once.
        self.answer_chooser(self.good[7:10])
        game.tap(child_by_tag(child_by_tag(panel, MENU), CHOOSE))
        game.wait_dump(0.3)
        self.pass_grown_ups_check(game)
        panel = self.choice_made(game, self.status(panel))
        self.assertEqual(["Pictures in the set: 3"], self.status(panel))
        root, board = self.start_board(game, panel)
        notice = "Not enough pictures for this board: animals fill it up."
        self.assertIn(notice, texts(root), "said when the board opens")
        groups = cards_of(board)
        self.assertEqual(8, len(groups))
        self.assertTrue({1, 2, 3} <= set(groups), "every picture of the set is dealt: %s" % sorted(groups))
        a, _ = groups[2]
        game.tap(a)
        root = game.wait_dump(0.4)
        path = game.shot("48-photo-cards-filled-up.png")
        colour = self.card_colour(path, root, card_at(screen(root, BOARD), a))
        self.assertTrue(colour_near(colour, COLOURS[8]), colour)
        root = game.wait_dump(5.5)
        self.assertNotIn(notice, texts(root), "the notice has gone")
        # A fresh deal from the pause menu's restart: not said again.
        game.tap(child_by_tag(screen(root, BOARD), 26)["children"][0])
        pause = child_by_tag(screen(game.wait_dump(0.3), BOARD), 50)
        game.tap(by_tags(pause, [51, 2000])["children"][5])
        root = game.wait_dump(1.0)
        self.assertEqual(8, len(cards_of(screen(root, BOARD))), "a fresh board")
        self.assertNotIn(notice, texts(root), "said once")
        self.assertEqual(0, game.quit(), game.log())

    @unittest.skipUnless(TARGET == "web", "the browser's storage: the page only")
    def test_a_set_the_browser_refuses_is_said_and_the_old_one_stays(self):
        self.answer_chooser(self.good[:4])
        game = self.start()
        root, panel = self.open_panel(game)
        game.tap(child_by_tag(child_by_tag(panel, MENU), CHOOSE))
        panel = self.choice_made(game, self.status(panel))
        self.assertEqual(["Pictures in the set: 4"], self.status(panel))
        self.assertEqual(0, game.quit(), game.log())

        # The next visit, with the browser's storage full for this page: every write to it
        # refused as a full store refuses it. (Lowering the origin's quota through the
        # debugging protocol made Chromium refuse only now and then on a busy machine.)
        game = self.start()
        game.page.evaluate("""(() => {
            for (const name of ['put', 'add']) {
                const real = IDBObjectStore.prototype[name];
                IDBObjectStore.prototype[name] = function (...args) {
                    if (this.transaction.db.name !== 'flipnook-photos') return real.apply(this, args);
                    throw new DOMException('the store is full', 'QuotaExceededError');
                };
            }
            return true;
        })()""")
        root, panel = self.open_panel(game)
        self.assertEqual(4, len(self.thumbnails(panel)))
        self.answer_chooser(self.good[4:10])
        game.tap(child_by_tag(child_by_tag(panel, MENU), CHOOSE))
        panel = self.choice_made(game, self.status(panel))
        self.assertEqual(["The pictures could not be saved (is the disk full?). Nothing was changed."],
                         self.status(panel), game.log())
        self.assertEqual(4, len(self.thumbnails(panel)), "the old set stays in play")
        game.shot("web-my-pictures-not-kept.png")
        root, board = self.start_board(game, panel)
        a, _ = cards_of(board)[1]
        game.tap(a)
        root = game.wait_dump(0.4)
        path = game.shot(os.path.join(self.writable, "old-set.png"))
        colour = self.card_colour(path, root, card_at(screen(root, BOARD), a))
        self.assertTrue(colour_near(colour, COLOURS[0]), "the old set's first picture, not %s" % (colour,))

        game.reload()  # and the visit after finds what the panel said
        root, panel = self.open_panel(game)
        self.assertEqual(["Pictures in the set: 4"], self.status(panel))
        self.assertEqual(4, len(self.thumbnails(panel)))
        self.assertEqual(0, game.quit(), game.log())

if __name__ == "__main__":
    unittest.main(verbosity=2)
