"""Every language's texts against the room their screens give them, one test per language.
Most labels are fitted by the game; these are not, so a translation that is too long wraps
out of its box or outgrows its selection marker. Widths come from the built bitmap font
(advances and kernings, as the engine lays them out), in design units at the label's scale;
a run of characters that font lacks is shaped by HarfBuzz (hb-shape) in the first fallback
font that has all of it: the game's own stand-in fonts (fonts/, fallback/), else Debian's
Noto fonts. A language whose script no font here covers is skipped, saying so."""
import glob
import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
RESOURCES = os.environ.get("FLIPNOOK_RESOURCES") or os.path.join(ROOT, "out", "resources")
FONTS = os.path.join(RESOURCES, "iphonehd", "fonts")
FONT = os.path.join(FONTS, "disko.fnt")
TEXTS = os.path.join(ROOT, "host", "desktop", "resources", "com", "Pelmarsh", "flipnook", "texts")
# The languages the game ships (game/core/Languages.cpp); each must have its bundle.
LANGUAGES = ["en", "es", "fr", "de", "pt", "it", "nl", "pl", "tr", "el", "ru", "uk", "ar", "he", "hi", "zh",
             "ja", "ko"]
# Debian's fonts for the scripts the bitmap font lacks, bold like it, then regular.
SYSTEM_FALLBACKS = [
    "/usr/share/fonts/truetype/noto/NotoSans-Bold.ttf",  # Greek, Cyrillic
    "/usr/share/fonts/truetype/noto/NotoSansArabic-Bold.ttf",
    "/usr/share/fonts/truetype/noto/NotoSansHebrew-Bold.ttf",
    "/usr/share/fonts/truetype/noto/NotoSansDevanagari-Bold.ttf",
    "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc",
    "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf",
    "/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf",
    "/usr/share/fonts/truetype/noto/NotoSansHebrew-Regular.ttf",
    "/usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf",
    "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
]
HB_SCALE = 1000  # hb-shape's units per em here, so its whole-number advances stay exact enough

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
    # Fitted, but a text wider than its box (before shrinking) wraps onto a second line.
    (r"KIDS_MODE_TEXT", 375, "family button: wraps beyond 375"),
    (r"CHALLENGE_MODE_TEXT", 400, "tournament button: wraps beyond 400"),
    (r"TOURNAMENT_(NORMAL|HARD|INSANE)_MODE_TEXT|TOURNAMENT_[235]_MINUTES_TEXT", 350,
     "tournament menu button: wraps beyond 350"),
    (r"TOURNAMENT_(SCORE|BEST)", 170, "end screen caption: wraps beyond 170"),
]


def load_font(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    advance = {int(m.group(1)): int(m.group(2))
               for m in re.finditer(r"^char id=(\d+)\b.*?\bxadvance=(-?\d+)", text, re.M)}
    kerning = {(int(m.group(1)), int(m.group(2))): int(m.group(3))
               for m in re.finditer(r"^kerning first=(\d+)\s+second=(\d+)\s+amount=(-?\d+)", text, re.M)}
    size = re.search(r"^info\b.*?\bsize=(-?\d+)", text, re.M)
    # The em of the bitmap font: a fallback glyph is drawn at the same em.
    return advance, kerning, abs(int(size.group(1))) if size else 40


def load_texts(path):
    texts = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line and not line.startswith("#") and "=" in line:
                key, value = line.split("=", 1)
                texts[key.strip()] = value
    return texts


def bundle_path(lang):
    return os.path.join(TEXTS, "Texts.properties" if lang == "en" else "Texts_%s.properties" % lang)


def fallback_fonts():
    found = glob.glob(os.path.join(FONTS, "*")) + glob.glob(os.path.join(RESOURCES, "iphonehd", "fallback", "*"))
    own = sorted(p for p in found if p.lower().endswith((".ttf", ".otf", ".ttc")))
    return own + [p for p in SYSTEM_FALLBACKS if os.path.exists(p)]


def shaped_widths(font, runs):
    """Each run's advance in ems, shaped by hb-shape in `font`; None where it needs a glyph
    the font lacks."""
    with tempfile.NamedTemporaryFile("w", encoding="utf-8", suffix=".txt", delete=False) as f:
        f.write("\n".join(runs) + "\n")
        name = f.name
    try:
        out = subprocess.run(["hb-shape", "--output-format=json", "--no-glyph-names",
                              "--font-size=%d" % HB_SCALE, "--text-file=" + name, font],
                             capture_output=True, text=True, check=True).stdout
    finally:
        os.unlink(name)
    lines = [line for line in out.splitlines() if line.strip()]
    assert len(lines) == len(runs), "hb-shape answered %d lines for %d runs" % (len(lines), len(runs))
    widths = []
    for line in lines:
        glyphs = json.loads(line)
        widths.append(None if any(g["g"] == 0 for g in glyphs) else sum(g["ax"] for g in glyphs) / HB_SCALE)
    return widths


class TextsFitTheirScreens(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.path.exists(FONT):
            raise unittest.SkipTest("no built font at %s (build the assets target)" % FONT)
        cls.advance, cls.kerning, cls.em = load_font(FONT)
        cls.base = load_texts(bundle_path("en"))

    def test_the_languages_are_the_bundles(self):
        found = sorted(os.path.basename(p)[len("Texts"):-len(".properties")].lstrip("_") or "en"
                       for p in glob.glob(os.path.join(TEXTS, "Texts*.properties")))
        self.assertEqual(found, sorted(LANGUAGES))

    def runs(self, text):
        """The text cut into runs the bitmap font has (True) and runs it lacks (False)."""
        out = []
        for ch in text:
            has = ord(ch) in self.advance
            if out and out[-1][0] == has:
                out[-1][1] += ch
            else:
                out.append([has, ch])
        return out

    def bitmap_width(self, run, prev):
        total = 0
        for ch in map(ord, run):
            total += self.advance[ch] + self.kerning.get((prev, ch), 0)
            prev = ch
        return total

    def check_language(self, lang):
        texts = load_texts(bundle_path(lang))
        checked = []
        for key in self.base:
            for pattern, widest, where in ROOM:
                if re.fullmatch(pattern, key):
                    checked.append((key, texts.get(key, self.base[key]), widest, where))
        self.assertTrue(checked)

        missing = sorted({run for _, text, _, _ in checked for has, run in self.runs(text) if not has})
        shaped = {}
        if missing:
            if not shutil.which("hb-shape"):
                self.skipTest("%s needs shaping and there is no hb-shape (libharfbuzz-bin)" % lang)
            for font in fallback_fonts():
                todo = [r for r in missing if r not in shaped]
                if not todo:
                    break
                for run, width in zip(todo, shaped_widths(font, todo)):
                    if width is not None:
                        shaped[run] = width * self.em
            uncovered = [r for r in missing if r not in shaped]
            if uncovered:
                self.skipTest("%s: no font here has %r" % (lang, uncovered[0]))

        for key, text, widest, where in checked:
            width, prev = 0.0, None
            for has, run in self.runs(text):
                width += self.bitmap_width(run, prev) if has else shaped[run]
                prev = ord(run[-1]) if has else None
            with self.subTest(key=key):
                self.assertLessEqual(width, widest, "%s %r is %.0f wide: %s" % (lang, text, width, where))


def _language_test(lang):
    def test(self):
        self.check_language(lang)
    test.__name__ = "test_%s_fits" % lang
    test.__doc__ = "The %s texts fit their boxes." % lang
    return test


for _lang in LANGUAGES:
    setattr(TextsFitTheirScreens, "test_%s_fits" % _lang, _language_test(_lang))


if __name__ == "__main__":
    unittest.main(verbosity=2)
