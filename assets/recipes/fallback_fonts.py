"""Stand-in fonts for the scripts the display font lacks (Arabic, Hebrew, Devanagari,
Greek and Cyrillic, Chinese, Japanese and Korean): Debian's Noto fonts, each cut down to the
characters of the game's texts (every Texts*.properties bundle) that no earlier font has."""
import glob
import os
import re

from fontTools import subset
from fontTools.ttLib import TTFont

from common import ROOT, nunito_ttf

TEXTS = os.path.join(ROOT, "host", "desktop", "resources", "com", "Pelmarsh", "flipnook", "texts")
NOTO = "/usr/share/fonts/truetype/noto"
NOTO_CJK = "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc"

# In the order the engine tries them (the game passes the same order).
FONTS = [
    ("fallback/arabic.ttf", os.path.join(NOTO, "NotoSansArabic-Bold.ttf"), 0),
    ("fallback/hebrew.ttf", os.path.join(NOTO, "NotoSansHebrew-Bold.ttf"), 0),
    ("fallback/devanagari.ttf", os.path.join(NOTO, "NotoSansDevanagari-Bold.ttf"), 0),
    ("fallback/sans.ttf", os.path.join(NOTO, "NotoSans-Bold.ttf"), 0),
    # The collection's first face; its other languages' letter forms stay reachable
    # through the font's own language rules, which the subset keeps.
    ("fallback/cjk.otf", NOTO_CJK, 0),
]
OUTPUTS = [name for name, _, _ in FONTS]
# Kept although no text has them: the space between words of a script, the joiners,
# and the mark a shaper shows for a lone vowel sign.
ALWAYS = {0x20, 0x200C, 0x200D, 0x25CC}


def INPUTS():
    return sorted(glob.glob(os.path.join(TEXTS, "Texts*.properties")))


def text_characters(paths):
    """Every character of every value, with the bundles' \\uXXXX escapes decoded."""
    chars = set()
    for path in paths:
        with open(path, encoding="utf-8") as f:
            for line in f:
                line = line.strip()
                if not line or line[0] in "#!":
                    continue
                value = re.split(r"\s*[=:]\s*", line, maxsplit=1)[1:] or [""]
                value = re.sub(r"\\u([0-9a-fA-F]{4})", lambda m: chr(int(m.group(1), 16)), value[0])
                chars.update(ord(c) for c in value if c not in "\r\n\t")
    return chars


def cmap_of(path, number):
    font = TTFont(path, fontNumber=number, lazy=True)
    try:
        return set(font.getBestCmap())
    finally:
        font.close()


def build(ctx):
    wanted = text_characters(INPUTS())
    have = cmap_of(nunito_ttf(ctx), 0)
    left = {c for c in wanted if c not in have}
    info = {}
    for name, source, number in FONTS:
        if not os.path.exists(source):
            raise FileNotFoundError(f"{source} is missing (Debian fonts-noto-core, fonts-noto-cjk: scripts/setup)")
        cmap = cmap_of(source, number)
        mine = {c for c in left if c in cmap}
        left -= mine
        keep = sorted(mine | {c for c in ALWAYS if c in cmap})
        options = subset.Options()
        # The features a shaper applies by itself (joining, conjuncts, marks, language forms),
        # the defaults; alternates nobody asks for are left out.
        options.name_IDs = ["*"]              # the font's own name and licence notice
        options.hinting = False
        options.notdef_outline = True
        options.font_number = number
        font = subset.load_font(source, options, dontLoadGlyphNames=True)
        sub = subset.Subsetter(options)
        sub.populate(unicodes=keep)
        sub.subset(font)
        out = ctx.path(name)
        subset.save_font(font, out + ".tmp", options)
        font.close()
        os.replace(out + ".tmp", out)
        info[name] = {"characters": len(mine), "bytes": os.path.getsize(out)}
    info["not covered"] = [f"U+{c:04X}" for c in sorted(left) if c > 0x20][:20]
    return info
