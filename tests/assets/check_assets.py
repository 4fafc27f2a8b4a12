#!/usr/bin/env python3
"""Checks the built assets: every name the game asks for exists, sheets and fonts parse and
stay within the texture limit, sounds and music have sensible lengths.

Usage: check_assets.py --res OUT/resources --game GAME_SOURCE_DIR --names required.txt
"""
import argparse
import os
import plistlib
import re
import struct
import subprocess
import sys

MAX_SIDE = 2048
FAMILY_SHEETS = ["Animals.plist", "FlyingObjects.plist", "Letters.plist", "Transports.plist",
                 "Flags.plist", "Jobs.plist"]
COMMON = "Flipnook.plist"
ASSET_NAME = re.compile(r'"([A-Za-z0-9_%./-]*[A-Za-z0-9]\.(?:png|plist|ogg|mp3|fnt|otf|ttf))"')
PAIR = re.compile(r"-?\d+(?:\.\d+)?")


class Report:
    def __init__(self):
        self.failures = []
        self.checks = 0

    def check(self, ok, message):
        self.checks += 1
        if not ok:
            self.failures.append(message)
        return ok


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path} is not a PNG")
    return struct.unpack(">II", head[16:24])


def nums(text):
    return [float(v) for v in PAIR.findall(text or "")]


def load_sheet(rep, res, name):
    """Returns {frame: (w, h) source size} of a sheet, or None when it does not load."""
    path = os.path.join(res, name)
    if not rep.check(os.path.isfile(path), f"{name}: missing"):
        return None
    try:
        with open(path, "rb") as f:
            data = plistlib.load(f)
        frames, meta = data["frames"], data["meta"]
        image = os.path.join(os.path.dirname(path), meta["image"])
        w, h = png_size(image)
    except Exception as e:  # a broken sheet is one failure, not a crash of the check
        rep.check(False, f"{name}: does not parse: {e}")
        return None
    rep.check(w <= MAX_SIDE and h <= MAX_SIDE, f"{name}: image {w}x{h} exceeds {MAX_SIDE}x{MAX_SIDE}")
    if "size" in meta:
        rep.check(nums(meta["size"]) == [w, h], f"{name}: meta size {meta['size']} but image is {w}x{h}")
    out = {}
    for fname, fr in frames.items():
        r = nums(fr.get("rect"))
        if not rep.check(len(r) == 4, f"{name}/{fname}: bad rect {fr.get('rect')!r}"):
            continue
        x, y, rw, rh = r
        rep.check(x >= 0 and y >= 0 and x + rw <= w and y + rh <= h and rw > 0 and rh > 0,
                  f"{name}/{fname}: rect {fr['rect']} outside the {w}x{h} image")
        rotated = bool(fr.get("rotated", False))
        uw, uh = (rh, rw) if rotated else (rw, rh)
        src = nums(fr.get("sourceSize")) or [uw, uh]
        rep.check(src[0] >= uw and src[1] >= uh, f"{name}/{fname}: sourceSize {src} smaller than its pixels")
        out[fname] = (src[0], src[1])
    return out, (w, h)


def load_font(rep, res, name):
    path = os.path.join(res, name)
    if not rep.check(os.path.isfile(path), f"{name}: missing"):
        return None
    chars, pages, common = {}, {}, {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            tag, _, rest = line.strip().partition(" ")
            kv = dict((k, v.strip('"')) for k, v in re.findall(r'(\w+)=("[^"]*"|\S+)', rest))
            if tag == "common":
                common = kv
            elif tag == "page":
                pages[int(kv["id"])] = kv["file"]
            elif tag == "char":
                chars[int(kv["id"])] = {k: int(v) for k, v in kv.items()}
    if not rep.check(common and pages and chars, f"{name}: no common, page or char records"):
        return None
    sizes = {}
    for pid, file in pages.items():
        p = os.path.join(os.path.dirname(path), file)
        if rep.check(os.path.isfile(p), f"{name}: page {file} missing"):
            sizes[pid] = png_size(p)
            rep.check(max(sizes[pid]) <= MAX_SIDE, f"{name}: page {file} larger than {MAX_SIDE}")
    for cp, c in chars.items():
        if c["width"] == 0:
            continue
        pw, ph = sizes.get(c["page"], (0, 0))
        rep.check(c["x"] + c["width"] <= pw and c["y"] + c["height"] <= ph,
                  f"{name}: glyph {cp} outside its page")
    return chars, common


def expand(name, rng):
    if not rng:
        return [name]
    lo, hi = (int(v) for v in rng.split("-"))
    return [name.replace("%d", str(i), 1) for i in range(lo, hi + 1)]


def game_names(game_dir):
    found = {}
    for root, _, files in os.walk(game_dir):
        for fn in files:
            if fn.endswith((".cpp", ".h")):
                p = os.path.join(root, fn)
                with open(p, encoding="utf-8", errors="replace") as f:
                    for m in ASSET_NAME.finditer(f.read()):
                        found.setdefault(m.group(1), os.path.relpath(p, game_dir))
    return found


def duration(path):
    try:
        out = subprocess.run(["soxi", "-D", path], capture_output=True, text=True, check=True).stdout
        return float(out.strip())
    except (OSError, subprocess.CalledProcessError, ValueError):
        return None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--res", required=True)
    ap.add_argument("--game", required=True)
    ap.add_argument("--names", required=True)
    o = ap.parse_args()
    res = os.path.join(o.res, "iphonehd")
    rep = Report()

    common = load_sheet(rep, res, COMMON)
    families = {n: load_sheet(rep, res, n) for n in FAMILY_SHEETS}
    common_frames = common[0] if common else {}
    all_frames = dict(common_frames)
    texture_bytes = (common[1][0] * common[1][1] * 4) if common else 0
    for sheet in families.values():
        if sheet:
            all_frames.update(sheet[0])
            texture_bytes += sheet[1][0] * sheet[1][1] * 4

    # the fixed list
    with open(o.names, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            parts = line.split()
            kind, name, rng = parts[0], parts[1], (parts[2] if len(parts) > 2 else None)
            for n in expand(name, rng):
                if kind == "file":
                    rep.check(os.path.isfile(os.path.join(res, n)), f"file {n} missing")
                elif kind == "frame":
                    rep.check(n in common_frames, f"frame {n} missing from {COMMON}")
                elif kind == "family":
                    for sheet_name, sheet in families.items():
                        rep.check(bool(sheet) and n in sheet[0], f"frame {n} missing from {sheet_name}")
                else:
                    rep.check(False, f"{o.names}: unknown kind {kind!r}")

    # every quoted asset name in the game's code
    for n, where in sorted(game_names(o.game).items()):
        if "%" in n:
            pat = re.compile("^" + re.escape(n).replace("%d", r"\d+").replace("%02d", r"\d\d") + "$")
            hits = [f for f in all_frames if pat.match(f)] + \
                [f for f in os.listdir(res) if pat.match(f)]
            rep.check(bool(hits), f"{n} (asked for in {where}) matches no frame or file")
        elif n.endswith(".png"):
            rep.check(n in all_frames or os.path.isfile(os.path.join(res, n)),
                      f"{n} (asked for in {where}) is neither a frame nor a file")
        else:
            rep.check(os.path.isfile(os.path.join(res, n)), f"{n} (asked for in {where}) missing")

    # sizes the layouts rely on
    def size_is(name, ok, what):
        if name in common_frames:
            rep.check(ok(common_frames[name]), f"{name}: {what}, is {common_frames[name]}")
    size_is("blank.png", lambda s: 230 <= s[0] <= 270 and 230 <= s[1] <= 270, "about 250x250")
    size_is("backCard.png", lambda s: s == common_frames.get("blank.png"), "the size of blank.png")
    for bg in ("mainBackGround.png", "backGroundBoard.png"):
        size_is(bg, lambda s: s[0] >= 640 and s[1] >= 1400, "640 wide and at least 1400 tall")
    for fam in families.values():
        if fam:
            for i in range(1, 19):
                f = fam[0].get(f"card{i}.png")
                if f:
                    rep.check(f[0] <= 240 and f[1] <= 240, f"card{i}.png larger than the card")
    if os.path.isfile(os.path.join(res, "Default.png")):
        w, h = png_size(os.path.join(res, "Default.png"))
        rep.check(w >= 640 and h >= 1136, f"Default.png is {w}x{h}, want at least 640x1136")

    # the bitmap font: Latin-1 and Latin Extended-A (Nunito has no long s, U+017F)
    font = load_font(rep, res, "fonts/disko.fnt")
    if font:
        chars, com = font
        want = set(range(0x20, 0x7F)) | set(range(0xA0, 0x100)) | set(range(0x100, 0x17F))
        missing = sorted(want - set(chars))
        rep.check(not missing, f"fonts/disko.fnt lacks {', '.join(f'U+{c:04X}' for c in missing[:12])}")
        lh = int(com.get("lineHeight", 0))
        rep.check(40 <= lh <= 56, f"fonts/disko.fnt line height {lh}, want about 40-48")

    # the particle burst
    p = os.path.join(res, "cardClear.plist")
    if os.path.isfile(p):
        try:
            with open(p, "rb") as f:
                ps = plistlib.load(f)
            rep.check(0 < ps.get("duration", 0) < 1.0 and ps.get("particleLifespan", 0) + ps.get("particleLifespanVariance", 0) < 1.0,
                      "cardClear.plist: the burst must end within a second")
            rep.check(ps.get("maxParticles", 0) > 0, "cardClear.plist: no particles")
            tex = ps.get("textureFileName", "")
            rep.check(bool(ps.get("textureImageData")) or os.path.isfile(os.path.join(res, tex)),
                      "cardClear.plist: no texture")
        except Exception as e:
            rep.check(False, f"cardClear.plist does not parse: {e}")

    # sounds: effects short, music 30-90 s
    for n in ("cheers", "yeah", "button", "select", "flip", "glitter"):
        d = duration(os.path.join(res, "effects", f"{n}.ogg"))
        rep.check(d is not None and 0.05 < d <= 3.0, f"effects/{n}.ogg: length {d}, want a short effect")
    for n in ("main-menu", "game-01", "game-02"):
        d = duration(os.path.join(res, "music", f"{n}.mp3"))
        rep.check(d is not None and 30 <= d <= 90, f"music/{n}.mp3: length {d}, want 30-90 s")

    print(f"assets: {len(all_frames)} frames in {1 + len(FAMILY_SHEETS)} sheets, "
          f"decoded sheet textures {texture_bytes / 2**20:.1f} MiB")
    for msg in rep.failures:
        print("FAIL:", msg)
    print(f"{rep.checks - len(rep.failures)} passed, {len(rep.failures)} failed")
    return 1 if rep.failures else 0


if __name__ == "__main__":
    sys.exit(main())
