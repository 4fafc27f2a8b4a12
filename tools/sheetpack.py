"""Packs named pictures into one sprite-sheet image and writes its XML property list.

Frames are trimmed to their visible pixels (the plist keeps the original size and the
offset of the trimmed centre, y up), placed with a MaxRects best-short-side fit, padded,
and their edge pixels repeated into the padding so filtering never samples a neighbour.
"""
import os
from xml.sax.saxutils import escape

from PIL import Image

PAD = 2          # pixels between frames (and to the sheet's edge)
MAX_SIDE = 2048


class PackError(Exception):
    pass


def trim(img):
    box = img.getchannel("A").getbbox()
    if box is None:            # fully transparent: keep one pixel
        box = (0, 0, 1, 1)
    return img.crop(box), box


def _maxrects(sizes, W, H):
    free = [(0, 0, W, H)]
    placed = {}
    order = sorted(sizes, key=lambda k: (-max(sizes[k]), -min(sizes[k]), k))
    for key in order:
        w, h = sizes[key]
        best = None
        for fx, fy, fw, fh in free:
            if w <= fw and h <= fh:
                score = (min(fw - w, fh - h), max(fw - w, fh - h), fy, fx)
                if best is None or score < best[0]:
                    best = (score, fx, fy)
        if best is None:
            return None
        _, x, y = best
        placed[key] = (x, y)
        used = (x, y, w, h)
        nxt = []
        for fr in free:
            nxt.extend(_split(fr, used))
        free = [a for i, a in enumerate(nxt)
                if not any(i != j and _contains(b, a) for j, b in enumerate(nxt))]
        # drop exact duplicates left by the containment test
        free = list(dict.fromkeys(free))
    return placed


def _split(fr, used):
    fx, fy, fw, fh = fr
    ux, uy, uw, uh = used
    if ux >= fx + fw or ux + uw <= fx or uy >= fy + fh or uy + uh <= fy:
        return [fr]
    out = []
    if ux > fx:
        out.append((fx, fy, ux - fx, fh))
    if ux + uw < fx + fw:
        out.append((ux + uw, fy, fx + fw - ux - uw, fh))
    if uy > fy:
        out.append((fx, fy, fw, uy - fy))
    if uy + uh < fy + fh:
        out.append((fx, uy + uh, fw, fy + fh - uy - uh))
    return out


def _contains(a, b):
    return a[0] <= b[0] and a[1] <= b[1] and a[0] + a[2] >= b[0] + b[2] and a[1] + a[3] >= b[1] + b[3]


def pack(frames, image_name, out_dir, max_side=MAX_SIDE):
    """frames: dict name -> RGBA picture. Writes out_dir/<image_name> and the plist next to
    it (same stem, .plist). Returns (width, height)."""
    trimmed = {}
    for name, img in frames.items():
        if img.mode != "RGBA":
            img = img.convert("RGBA")
        t, box = trim(img)
        trimmed[name] = (img.size, t, box)
    sizes = {n: (t.width + PAD, t.height + PAD) for n, (_, t, _) in trimmed.items()}
    area = sum(w * h for w, h in sizes.values())
    candidates = sorted({(w, h) for w in (256, 512, 1024, 2048) for h in (256, 512, 1024, 2048)
                         if w <= max_side and h <= max_side and w * h >= area},
                        key=lambda s: (s[0] * s[1], abs(s[0] - s[1])))
    placed = None
    for W, H in candidates:
        placed = _maxrects(sizes, W - PAD, H - PAD)
        if placed is not None:
            break
    if placed is None:
        raise PackError(f"{image_name}: {len(frames)} frames do not fit into {max_side}x{max_side}")
    sheet = Image.new("RGBA", (W, H), (0, 0, 0, 0))
    entries = []
    for name in sorted(trimmed):
        (ow, oh), t, box = trimmed[name]
        x, y = placed[name]
        x += PAD
        y += PAD
        _paste_extruded(sheet, t, x, y)
        cx_t = (box[0] + box[2]) / 2
        cy_t = (box[1] + box[3]) / 2
        off = (_num(cx_t - ow / 2), _num(oh / 2 - cy_t))
        entries.append((name, (x, y, t.width, t.height), off, (ow, oh)))
    os.makedirs(out_dir, exist_ok=True)
    png_path = os.path.join(out_dir, image_name)
    stem = os.path.splitext(image_name)[0]
    _atomic_save(sheet, png_path)
    _atomic_write(os.path.join(out_dir, stem + ".plist"), _plist(entries, image_name, (W, H)))
    return W, H


def _paste_extruded(sheet, img, x, y):
    w, h = img.size
    sheet.paste(img, (x, y))
    # one pixel of each edge repeated outwards, inside the padding
    sheet.paste(img.crop((0, 0, w, 1)), (x, y - 1))
    sheet.paste(img.crop((0, h - 1, w, h)), (x, y + h))
    sheet.paste(img.crop((0, 0, 1, h)), (x - 1, y))
    sheet.paste(img.crop((w - 1, 0, w, h)), (x + w, y))


def _num(v):
    return int(v) if float(v).is_integer() else round(v, 1)


def _plist(entries, image_name, size):
    out = ['<?xml version="1.0" encoding="UTF-8"?>', '<plist version="1.0">', "<dict>",
           "  <key>frames</key>", "  <dict>"]
    for name, (x, y, w, h), (ox, oy), (sw, sh) in entries:
        out += [f"    <key>{escape(name)}</key>", "    <dict>",
                f"      <key>rect</key><string>{{{{{x},{y}}},{{{w},{h}}}}}</string>",
                "      <key>rotated</key><false/>",
                f"      <key>offset</key><string>{{{ox},{oy}}}</string>",
                f"      <key>sourceSize</key><string>{{{sw},{sh}}}</string>",
                "    </dict>"]
    out += ["  </dict>", "  <key>meta</key>", "  <dict>",
            f"    <key>image</key><string>{escape(image_name)}</string>",
            f"    <key>size</key><string>{{{size[0]},{size[1]}}}</string>",
            "    <key>version</key><integer>1</integer>", "  </dict>", "</dict>", "</plist>", ""]
    return "\n".join(out)


def _atomic_save(img, path):
    tmp = path + ".tmp"
    img.save(tmp, format="PNG", optimize=False, compress_level=6)
    os.replace(tmp, path)


def _atomic_write(path, text, mode="w"):
    tmp = path + ".tmp"
    with open(tmp, mode, **({"encoding": "utf-8"} if "b" not in mode else {})) as f:
        f.write(text)
    os.replace(tmp, path)
