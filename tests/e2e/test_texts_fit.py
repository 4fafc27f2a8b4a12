"""Every language's texts against the room their screens give them. Most labels are fitted
by the game; these are not, so a translation that is too long wraps out of its box or
outgrows its selection marker. Widths come from the built bitmap font (advances and
kernings, as the engine lays them out), in design units at the label's scale."""
import glob
import os
import re
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
RESOURCES = os.environ.get("FLIPNOOK_RESOURCES") or os.path.join(ROOT, "out", "resources")
FONT = os.path.join(RESOURCES, "iphonehd", "fonts", "disko.fnt")
TEXTS = os.path.join(ROOT, "host", "desktop", "resources", "com", "Pelmarsh", "flipnook", "texts")

# key pattern -> (widest, where): the unfitted labels and the room they have.
ROOM = [
    (r"BEST_SCORE_TEXT", 700, "notification message: wraps beyond its layout width of 700"),
    (r"DIFFICULTY_\w+_TEXT", 200, "difficulty item: inside the 225-wide selection marker"),
    (r"(MUSIC|SOUND)_(ON|OFF)_TEXT", 130, "switch item: an on and an off item share 300 units"),
    (r"(FAMILY_GAME_(TIME|CLICKS)|TOURNAMENT_(TIME|SCORE))", 250, "board caption: left of the value"),
    (r"PAUSE_TEXT", 440, "pause title: centred in the 500-wide frame"),
    (r"(MUSIC|SOUND)_TEXT", 400, "switch caption: from x 50 in the 500-wide frame"),
    (r"PLAYERS_TEXT", 600, "players' caption: at 0.65 scale, centred in the 500-wide shelf"),
    (r"TOURNAMENT_END_TEXT", 540, "end screen title: centred in the 600-wide panel"),
]


def load_font(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    advance = {int(m.group(1)): int(m.group(2))
               for m in re.finditer(r"^char id=(\d+)\b.*?\bxadvance=(-?\d+)", text, re.M)}
    kerning = {(int(m.group(1)), int(m.group(2))): int(m.group(3))
               for m in re.finditer(r"^kerning first=(\d+)\s+second=(\d+)\s+amount=(-?\d+)", text, re.M)}
    return advance, kerning


def load_texts(path):
    texts = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line and not line.startswith("#") and "=" in line:
                key, value = line.split("=", 1)
                texts[key.strip()] = value
    return texts


class TextsFitTheirScreens(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.path.exists(FONT):
            raise unittest.SkipTest("no built font at %s (build the assets target)" % FONT)
        cls.advance, cls.kerning = load_font(FONT)
        cls.languages = {}
        for path in sorted(glob.glob(os.path.join(TEXTS, "Texts*.properties"))):
            name = os.path.basename(path)[len("Texts"):-len(".properties")].lstrip("_") or "en"
            cls.languages[name] = load_texts(path)

    def width(self, text):
        total, prev = 0, None
        for ch in map(ord, text):
            self.assertIn(ch, self.advance, "the font has no glyph for %r" % chr(ch))
            total += self.advance[ch] + self.kerning.get((prev, ch), 0)
            prev = ch
        return total

    def test_every_language_fits(self):
        base = self.languages["en"]
        self.assertGreater(len(self.languages), 1)
        for lang, texts in self.languages.items():
            for key in base:
                for pattern, widest, where in ROOM:
                    if re.fullmatch(pattern, key):
                        text = texts.get(key, base[key])  # a missing key falls back to English
                        with self.subTest(lang=lang, key=key):
                            self.assertLessEqual(self.width(text), widest, "%r: %s" % (text, where))


if __name__ == "__main__":
    unittest.main(verbosity=2)
