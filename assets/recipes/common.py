"""Paths, sources and the shared look of every recipe."""
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ASSETS = os.path.dirname(HERE)
ROOT = os.path.dirname(ASSETS)
sys.path.insert(0, os.path.join(ROOT, "tools"))

NODE = os.path.join(ASSETS, "node_modules")
EMOJI_JSON = os.path.join(NODE, "@iconify-json", "fluent-emoji-flat", "icons.json")
FLAGS_JSON = os.path.join(NODE, "@iconify-json", "circle-flags", "icons.json")
NUNITO_DIR = os.path.join(NODE, "@fontsource", "nunito", "files")
NUNITO_PIECES = [os.path.join(NUNITO_DIR, f"nunito-{s}-900-normal.woff2") for s in ("latin", "latin-ext")]

# Bright, friendly colours shared by every picture.
ORANGE = "#ff9f1c"
PINK = "#ff5d8f"
PURPLE = "#8b5cf6"
BLUE = "#3b82f6"
SKY = "#38bdf8"
GREEN = "#22c55e"
YELLOW = "#ffd23f"
RED = "#ef4444"
TEAL = "#14b8a6"
INK = "#2b2350"        # dark outlines and shadows (a deep violet reads softer than black)
PANEL = "#6d4ee8"
PANEL_DARK = "#4f34c7"


class Context:
    def __init__(self, out_dir, cache_dir):
        self.out = out_dir                       # .../iphonehd
        self.cache = cache_dir
        os.makedirs(self.out, exist_ok=True)
        os.makedirs(self.cache, exist_ok=True)

    def path(self, *parts):
        p = os.path.join(self.out, *parts)
        os.makedirs(os.path.dirname(p), exist_ok=True)
        return p


def nunito_ttf(ctx):
    """Nunito Black as one TrueType file (the package ships WOFF2 pieces per script)."""
    import json
    with open(os.path.join(NODE, "@fontsource", "nunito", "package.json"), encoding="utf-8") as f:
        version = json.load(f)["version"]
    dst = os.path.join(ctx.cache, f"Nunito-Black-{version}.ttf")
    if os.path.exists(dst):
        return dst
    from fontTools.ttLib import TTFont
    from fontTools import merge
    pieces = []
    for i, src in enumerate(NUNITO_PIECES):
        f = TTFont(src)
        f.flavor = None
        p = os.path.join(ctx.cache, f"nunito-piece-{i}.{os.getpid()}.ttf")
        f.save(p)
        pieces.append(p)
    merged = merge.Merger().merge(pieces)
    merged["name"].setName("Nunito Black", 4, 3, 1, 0x409)
    tmp = dst + f".{os.getpid()}.tmp"
    merged.save(tmp)
    os.replace(tmp, dst)
    for p in pieces:
        os.remove(p)
    return dst


_sets = {}


def icon_set(which):
    from iconify import IconSet
    if which not in _sets:
        _sets[which] = IconSet(EMOJI_JSON if which == "emoji" else FLAGS_JSON)
    return _sets[which]


def emoji(ctx, name, size, which="emoji"):
    from iconify import render_svg
    return render_svg(icon_set(which).svg(name), size, os.path.join(ctx.cache, "svg"), f"{which}-{name}")


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, **kw)
