#!/usr/bin/env python3
"""The stand-in fonts, cut down to the texts' characters, shape every text exactly as the
whole Noto fonts do: for each run of a bundle's text that a cut font covers, hb-shape gives
the same clusters, advances and offsets with the cut font as with its source (the glyph
numbers differ: a cut font numbers its glyphs anew)."""
import argparse
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "assets", "recipes"))
from fallback_fonts import FONTS, INPUTS  # noqa: E402

from fontTools.ttLib import TTFont  # noqa: E402


def runs(text, covered):
    """Maximal pieces of `text` made of covered characters (spaces inside them kept)."""
    piece = ""
    for ch in text + "\0":
        if ord(ch) in covered or (ch == " " and piece):
            piece += ch
        else:
            if piece.strip():
                yield piece.strip()
            piece = ""


def shape(hb_shape, font, number, text):
    out = subprocess.run([hb_shape, "--font-size=2048", "--output-format=json", "--no-glyph-names",
                          f"--face-index={number}", font, text], check=True, capture_output=True,
                         text=True).stdout
    return [(g["cl"], g["ax"], g["dx"], g["dy"]) for g in json.loads(out)]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--res", required=True)
    ap.add_argument("--hb-shape", default="hb-shape")
    a = ap.parse_args()
    texts = []
    for path in INPUTS():
        with open(path, encoding="utf-8") as f:
            texts += [line.split("=", 1)[1].strip() for line in f if "=" in line and line[0] not in "#!"]
    failures, checked = [], 0
    for name, source, number in FONTS:
        cut = os.path.join(a.res, "iphonehd", name)
        covered = set(TTFont(cut, lazy=True).getBestCmap()) - {0x20}
        for text in texts:
            for run in runs(text, covered):
                checked += 1
                if shape(a.hb_shape, cut, 0, run) != shape(a.hb_shape, source, number, run):
                    failures.append(f"{name}: {run!r} shapes otherwise than with {os.path.basename(source)}")
    for f in failures[:20]:
        print(f, file=sys.stderr)
    print(f"check_fallback_fonts: {checked} runs of {len(texts)} texts, {len(failures)} shaped otherwise")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
