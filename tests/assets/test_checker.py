#!/usr/bin/env python3
"""The asset check must catch each kind of fault: run it on damaged copies of the built
assets (and on a game folder asking for an unknown name) and expect the right complaint."""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def drop_frame(res, sheet, frame):
    p = os.path.join(res, sheet)
    text = open(p, encoding="utf-8").read()
    new = re.sub(r"\s*<key>" + re.escape(frame) + r"</key>\s*<dict>.*?</dict>", "", text, count=1, flags=re.S)
    assert new != text, frame
    open(p, "w", encoding="utf-8").write(new)


def oversize(res, sheet):
    # a PNG header that claims 4096 x 4096, with the meta size to match
    p = os.path.join(res, sheet)
    text = open(p, encoding="utf-8").read()
    image = re.search(r"<key>image</key><string>([^<]+)</string>", text).group(1)
    text = re.sub(r"<key>size</key><string>[^<]*</string>", "<key>size</key><string>{4096,4096}</string>", text)
    open(p, "w", encoding="utf-8").write(text)
    ip = os.path.join(res, image)
    data = bytearray(open(ip, "rb").read())
    data[16:24] = (4096).to_bytes(4, "big") * 2
    open(ip, "wb").write(bytes(data))


def drop_glyph(res, cp):
    p = os.path.join(res, "fonts", "disko.fnt")
    lines = [l for l in open(p, encoding="utf-8") if not l.startswith(f"char id={cp} ")]
    open(p, "w", encoding="utf-8").writelines(lines)


def break_plist(res, name):
    p = os.path.join(res, name)
    open(p, "w", encoding="utf-8").write(open(p, encoding="utf-8").read()[:200])


def remove(res, name):
    os.remove(os.path.join(res, name))


CASES = [
    # (what is broken, damage, extra game source or None, expected complaint)
    ("a common frame", lambda r: drop_frame(r, "Flipnook.plist", "star.png"), None, r"frame star\.png missing from Flipnook\.plist"),
    ("a card of one family", lambda r: drop_frame(r, "Jobs.plist", "card18.png"), None, r"card18\.png missing from Jobs\.plist"),
    ("an oversized sheet", lambda r: oversize(r, "Animals.plist"), None, r"Animals\.plist: image 4096x4096 exceeds"),
    ("a glyph of Latin Extended-A", lambda r: drop_glyph(r, 0x141), None, r"disko\.fnt lacks U\+0141"),
    ("a truncated sheet", lambda r: break_plist(r, "Flags.plist"), None, r"Flags\.plist: does not parse"),
    ("a music track", lambda r: remove(r, "music/game-02.mp3"), None, r"file music/game-02\.mp3 missing"),
    ("the font's page", lambda r: remove(r, "fonts/disko.png"), None, r"page disko\.png missing"),
    ("a name only the game knows", None, 'auto* s = Sprite::createWithSpriteFrameName("rainbow-unicorn.png");',
     r"rainbow-unicorn\.png \(asked for in x\.cpp\) is neither a frame nor a file"),
    ("a numbered name with no match", None, 'snprintf(b, n, "ghost%d.png", k);', r"ghost%d\.png .* matches no frame"),
]


def run_check(res_root, game_dir, names):
    return subprocess.run([sys.executable, os.path.join(HERE, "check_assets.py"), "--res", res_root,
                           "--game", game_dir, "--names", names], capture_output=True, text=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--res", required=True)
    ap.add_argument("--names", required=True)
    o = ap.parse_args()
    src = os.path.join(o.res, "iphonehd")
    passed = failed = 0
    with tempfile.TemporaryDirectory() as tmp:
        game = os.path.join(tmp, "game")
        os.makedirs(game)
        clean = run_check(o.res, game, o.names)
        if clean.returncode != 0:
            print("FAIL: the undamaged assets do not pass:\n" + clean.stdout)
            failed += 1
        else:
            passed += 1
        for what, damage, code, expect in CASES:
            root = os.path.join(tmp, "res")
            shutil.rmtree(root, ignore_errors=True)
            shutil.copytree(src, os.path.join(root, "iphonehd"))
            for f in os.listdir(game):
                os.remove(os.path.join(game, f))
            if damage:
                damage(os.path.join(root, "iphonehd"))
            if code:
                open(os.path.join(game, "x.cpp"), "w").write(code + "\n")
            r = run_check(root, game, o.names)
            if r.returncode != 0 and re.search(expect, r.stdout):
                passed += 1
            else:
                failed += 1
                print(f"FAIL: {what}: exit {r.returncode}, expected /{expect}/ in:\n{r.stdout}")
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
