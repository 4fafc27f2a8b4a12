"""Contact sheets: every frame of sprite sheets drawn with its name, for review and docs;
plus a reader of bitmap fonts that lays out text the way the engine does."""
import os
import plistlib
import re

from PIL import Image, ImageChops, ImageDraw, ImageFont

_PAIR = re.compile(r"-?\d+(?:\.\d+)?")


def read_sheet(plist_path):
    """Returns {frame name: original-size RGBA picture} rebuilt from the sheet."""
    with open(plist_path, "rb") as f:
        top = plistlib.load(f)
    sheet = Image.open(os.path.join(os.path.dirname(plist_path), top["meta"]["image"])).convert("RGBA")
    frames = {}
    for name, d in top["frames"].items():
        x, y, w, h = (int(float(v)) for v in _PAIR.findall(d["rect"]))
        piece = sheet.crop((x, y, x + w, y + h))
        if d.get("rotated", False):
            piece = piece.transpose(Image.ROTATE_90)
        ox, oy = (float(v) for v in _PAIR.findall(d.get("offset", "{0,0}")))
        sw, sh = (int(float(v)) for v in _PAIR.findall(d["sourceSize"])) if "sourceSize" in d else piece.size
        full = Image.new("RGBA", (sw, sh), (0, 0, 0, 0))
        full.paste(piece, (round(sw / 2 + ox - piece.width / 2), round(sh / 2 - oy - piece.height / 2)))
        frames[name] = full
    return frames


def read_font(fnt_path):
    """Parses a text .fnt: returns (common dict, {code point: char dict}, kernings, page image)."""
    chars, kern, common, page = {}, {}, {}, None
    with open(fnt_path, encoding="utf-8") as f:
        for line in f:
            tag, _, rest = line.strip().partition(" ")
            kv = dict((k, v.strip('"')) for k, v in re.findall(r'(\w+)=("[^"]*"|\S+)', rest))
            if tag == "common":
                common = {k: int(v) for k, v in kv.items() if v.lstrip("-").isdigit()}
            elif tag == "page":
                page = Image.open(os.path.join(os.path.dirname(fnt_path), kv["file"])).convert("RGBA")
            elif tag == "char":
                chars[int(kv["id"])] = {k: int(v) for k, v in kv.items()}
            elif tag == "kerning":
                kern[(int(kv["first"]), int(kv["second"]))] = int(kv["amount"])
    return common, chars, kern, page


def draw_text(font, text, color=(255, 255, 255), scale=1.0):
    """Lays out one line of text with a parsed bitmap font, tinted by multiplying."""
    common, chars, kern, page = font
    x, prev = 0, None
    pieces = []
    for ch in text:
        c = chars.get(ord(ch))
        if c is None:
            continue
        if prev is not None:
            x += kern.get((prev, ord(ch)), 0)
        if c["width"]:
            g = page.crop((c["x"], c["y"], c["x"] + c["width"], c["y"] + c["height"]))
            pieces.append((g, x + c["xoffset"], c["yoffset"]))
        x += c["xadvance"]
        prev = ord(ch)
    pad = 8
    W = max([x] + [px + g.width for g, px, _ in pieces]) + 2 * pad
    H = max([common["lineHeight"]] + [py + g.height for g, _, py in pieces]) + 2 * pad
    img = Image.new("RGBA", (W, H), (0, 0, 0, 0))
    for g, px, py in pieces:
        if color != (255, 255, 255):
            a = g.getchannel("A")
            g = ImageChops.multiply(g, Image.new("RGBA", g.size, tuple(color) + (255,)))
            g.putalpha(a)
        img.alpha_composite(g, (px + pad, py + pad))
    if scale != 1.0:
        img = img.resize((max(1, round(W * scale)), max(1, round(H * scale))), Image.LANCZOS)
    return img


def font_sheet(font, out_path):
    samples = ["Flipnook  PAUSE  MUSIC ON  SOUND OFF", "Time 01:25  Clicks 42  Score 1250",
               "ÀÁÂÄÅÆÇÈÉÊËÌÍÎÏÑÒÓÔÖØÙÚÛÜÝ àáâäåæçèéêëìíîïñòóôöøùúûüýÿß",
               "ĄąĆćČčĎďĘęĚěĞğĮįİıŁłŃńŇňŐőŒœŘřŚśŠšŞşŢţŤťŮůŰűŸŹźŻżŽž",
               "¡Hola! ¿Qué tal?  Größe  Œuvre  Ça va  €5  “quotes” – dash…"]
    lines = [draw_text(font, s) for s in samples]
    tinted = [draw_text(font, "Tinted gold", (255, 210, 63)), draw_text(font, "and green", (0, 255, 0)),
              draw_text(font, "and grey", (166, 166, 166))]
    W = max(l.width for l in lines) + 40
    H = sum(l.height for l in lines) + tinted[0].height + 50
    bg = checker(W, H, (110, 90, 230), (95, 75, 210), 16)
    y = 16
    for l in lines:
        bg.paste(l, (16, y), l)
        y += l.height
    x = 16
    for t in tinted:
        bg.paste(t, (x, y), t)
        x += t.width + 20
    bg.save(out_path)
    return out_path


def checker(w, h, a=(236, 233, 246), b=(214, 210, 232), step=12):
    img = Image.new("RGB", (w, h), a)
    d = ImageDraw.Draw(img)
    for y in range(0, h, step):
        for x in range((y // step % 2) * step, w, 2 * step):
            d.rectangle((x, y, x + step - 1, y + step - 1), fill=b)
    return img


def contact(frames, out_path, cell=170, cols=8, title=None, font_path=None, names=None):
    names = names or sorted(frames, key=_natural)
    rows = (len(names) + cols - 1) // cols
    head = 56 if title else 0
    lab = 40
    W, H = cols * cell, rows * (cell + lab) + head
    img = Image.new("RGB", (W, H), (250, 250, 252))
    d = ImageDraw.Draw(img)
    f = ImageFont.truetype(font_path, 14) if font_path else ImageFont.load_default()
    if title:
        tf = ImageFont.truetype(font_path, 30) if font_path else f
        d.text((12, 10), title, fill=(43, 35, 80), font=tf)
    for i, n in enumerate(names):
        x, y = (i % cols) * cell, head + (i // cols) * (cell + lab)
        pic = frames[n]
        img.paste(checker(cell - 10, cell - 10), (x + 5, y + 5))
        s = min(1.0, (cell - 16) / max(pic.width, pic.height))
        p = pic.resize((max(1, round(pic.width * s)), max(1, round(pic.height * s))), Image.LANCZOS)
        img.paste(p, (x + (cell - p.width) // 2, y + (cell - p.height) // 2), p)
        d.text((x + 6, y + cell - 2), n, fill=(43, 35, 80), font=f)
        d.text((x + 6, y + cell + 16), f"{pic.width} x {pic.height}", fill=(120, 110, 150), font=f)
    img.save(out_path)
    return out_path


def _natural(s):
    return [int(t) if t.isdigit() else t for t in re.split(r"(\d+)", s)]
