#!/usr/bin/env python3
"""Renders the review contact sheets into docs/assets/ from built assets.

Usage: python3 assets/contact_sheets.py [--res out/resources] [--docs docs/assets]
"""
import argparse
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
try:
    import PIL  # noqa: F401
except ImportError:
    if os.path.exists("/usr/bin/python3") and os.path.realpath(sys.executable) != "/usr/bin/python3":
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    raise
sys.path.insert(0, os.path.join(ROOT, "tools"))
sys.path.insert(0, os.path.join(HERE, "recipes"))

from PIL import Image, ImageDraw, ImageFont  # noqa: E402

import contact  # noqa: E402
from families import FAMILIES  # noqa: E402


def family_sheet(res, stem, blank, back, font_path, out):
    frames = contact.read_sheet(os.path.join(res, f"{stem}.plist"))
    cols, cell, gap = 6, 250, 22
    rows = 3
    W = cols * (cell + gap) + gap
    H = rows * (cell + gap + 22) + gap + 70
    img = Image.new("RGBA", (W, H), (0, 0, 0, 255))
    bg = contact.read_sheet(os.path.join(res, "Flipnook.plist"))["backGroundBoard.png"]
    img.paste(bg.resize((W, round(bg.height * W / bg.width))).crop((0, 0, W, H)), (0, 0))
    d = ImageDraw.Draw(img)
    tf = ImageFont.truetype(font_path, 34)
    f = ImageFont.truetype(font_path, 18)
    d.text((gap, 16), f"{stem}.plist — card1.png to card18.png on the card face", fill="white", font=tf,
           stroke_width=3, stroke_fill=(43, 35, 80))
    for i in range(18):
        x = gap + (i % cols) * (cell + gap)
        y = 70 + gap + (i // cols) * (cell + gap + 22)
        card = blank.copy()
        pic = frames[f"card{i + 1}.png"]
        card.alpha_composite(pic, ((card.width - pic.width) // 2, (card.height - pic.height) // 2 - 2))
        img.alpha_composite(card, (x, y))
        d.text((x + 6, y + cell + 1), f"card{i + 1}.png", fill="white", font=f, stroke_width=2,
               stroke_fill=(43, 35, 80))
    img.convert("RGB").save(out)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--res", default=os.path.join(ROOT, "out", "resources"))
    ap.add_argument("--docs", default=os.path.join(ROOT, "docs", "assets"))
    o = ap.parse_args()
    res = os.path.join(o.res, "iphonehd")
    os.makedirs(o.docs, exist_ok=True)
    font_path = os.path.join(res, "rager.otf")          # Nunito Black
    common = contact.read_sheet(os.path.join(res, "Flipnook.plist"))
    big = {k: v for k, v in common.items() if v.height > 600}
    small = {k: v for k, v in common.items() if v.height <= 600}
    contact.contact(small, os.path.join(o.docs, "Flipnook-frames.png"), cell=200, cols=7,
                    title="Flipnook.plist: every frame (name, size)", font_path=font_path)
    contact.contact(big, os.path.join(o.docs, "Flipnook-backgrounds.png"), cell=420, cols=2,
                    title="Flipnook.plist: backgrounds (640 x 1400)", font_path=font_path)
    for key, (stem, _, _) in FAMILIES.items():
        family_sheet(res, stem, common["blank.png"], common["backCard.png"], font_path,
                     os.path.join(o.docs, f"{stem}-cards.png"))
    font = contact.read_font(os.path.join(res, "fonts", "disko.fnt"))
    contact.font_sheet(font, os.path.join(o.docs, "disko-font.png"))
    splash = Image.open(os.path.join(res, "Default.png"))
    splash.resize((splash.width // 2, splash.height // 2), Image.LANCZOS).save(os.path.join(o.docs, "Default-half.png"))
    import mockups
    mockups.all_mockups(res, o.docs, font_path)
    import assets_doc
    assets_doc.write(os.path.join(os.path.dirname(os.path.abspath(o.docs)), "ASSETS.md"), res,
                     os.path.join(HERE, "node_modules"))
    print("contact sheets written to", o.docs)


if __name__ == "__main__":
    main()
