"""Bakes a TrueType font into a bitmap font: one page image plus a text .fnt description.

Glyphs are white with a soft dark outline drawn beneath the fill, so a tint colours the
letters while the outline keeps them readable on any background.
"""
import os

from PIL import Image, ImageChops, ImageDraw, ImageFilter, ImageFont

import sheetpack


def charset_latin():
    chars = [c for c in range(0x20, 0x7F)]
    chars += [c for c in range(0xA0, 0x180)]
    chars += [0x2013, 0x2014, 0x2018, 0x2019, 0x201C, 0x201D, 0x2026, 0x20AC, 0x2022, 0x2122]
    return chars


def bake(ttf, out_dir, stem, face, px, line_height, base, chars, outline=3, soft=1.5,
         outline_color=(30, 20, 60, 200), kerning_chars=None, compose=None):
    """`compose` maps a code point the font lacks to a text drawn in its place (ĳ -> ij)."""
    f = ImageFont.truetype(ttf, px, layout_engine=ImageFont.Layout.RAQM
                           if ImageFont.core.HAVE_RAQM else ImageFont.Layout.BASIC)
    ascent, _ = f.getmetrics()
    pad = outline + int(soft * 2) + 1
    glyphs = {}
    missing = []
    from fontTools.ttLib import TTFont
    cmap = TTFont(ttf).getBestCmap()
    for cp in chars:
        ch = chr(cp)
        if cp != 0x20 and cp != 0xA0 and cp not in cmap:
            if compose and cp in compose:
                ch = compose[cp]
            else:
                missing.append(cp)
                continue
        adv = f.getlength(ch)
        bbox = f.getbbox(ch, anchor="ls")          # relative to the baseline origin
        if bbox[2] <= bbox[0] or bbox[3] <= bbox[1] or ch.isspace():
            glyphs[cp] = (None, 0, 0, round(adv))
            continue
        l, t, r, b = bbox
        W, H = r - l + 2 * pad, b - t + 2 * pad
        mask = Image.new("L", (W, H), 0)
        ImageDraw.Draw(mask).text((pad - l, pad - t), ch, font=f, fill=255, anchor="ls")
        grown = mask.filter(ImageFilter.GaussianBlur(outline / 2)).point(
            lambda v: 0 if v < 3 else min(255, (v - 3) * 40))
        if soft:
            grown = grown.filter(ImageFilter.GaussianBlur(soft))
        img = Image.new("RGBA", (W, H), outline_color[:3] + (0,))
        img.putalpha(ImageChops.multiply(grown, Image.new("L", (W, H), outline_color[3])))
        white = Image.new("RGBA", (W, H), (255, 255, 255, 0))
        white.putalpha(mask)
        img = Image.alpha_composite(img, white)
        # x offset from the pen position, y offset from the line's top
        glyphs[cp] = (img, l - pad, base + t - pad, round(adv))
    frames = {cp: g[0] for cp, g in glyphs.items() if g[0] is not None}
    # pack the glyph pictures without trimming (their offsets are already exact)
    sizes = {cp: (im.width + sheetpack.PAD, im.height + sheetpack.PAD) for cp, im in frames.items()}
    placed = None
    for W, H in ((512, 512), (1024, 512), (1024, 1024), (2048, 1024), (2048, 2048)):
        if W * H < sum(w * h for w, h in sizes.values()):
            continue
        placed = sheetpack._maxrects(sizes, W - sheetpack.PAD, H - sheetpack.PAD)
        if placed:
            break
    if not placed:
        raise sheetpack.PackError(f"{stem}: glyphs do not fit a 2048x2048 page")
    page = Image.new("RGBA", (W, H), (255, 255, 255, 0))
    lines = []
    for cp in sorted(glyphs):
        img, xo, yo, adv = glyphs[cp]
        if img is None:
            lines.append(f"char id={cp} x=0 y=0 width=0 height=0 xoffset=0 yoffset=0 xadvance={adv} page=0 chnl=15")
            continue
        x, y = placed[cp]
        x += sheetpack.PAD
        y += sheetpack.PAD
        page.paste(img, (x, y))
        lines.append(f"char id={cp} x={x} y={y} width={img.width} height={img.height} "
                     f"xoffset={xo} yoffset={yo} xadvance={adv} page=0 chnl=15")
    kern = []
    kc = [c for c in (kerning_chars or []) if c in glyphs]
    for a in kc:
        la = f.getlength(chr(a))
        for b in kc:
            amount = round(f.getlength(chr(a) + chr(b)) - la - f.getlength(chr(b)))
            if amount:
                kern.append(f"kerning first={a} second={b} amount={amount}")
    os.makedirs(out_dir, exist_ok=True)
    page_name = stem + ".png"
    sheetpack._atomic_save(page, os.path.join(out_dir, page_name))
    head = [
        f'info face="{face}" size={px} bold=1 italic=0 charset="" unicode=1 stretchH=100 smooth=1 aa=1 '
        f"padding=0,0,0,0 spacing={sheetpack.PAD},{sheetpack.PAD}",
        f"common lineHeight={line_height} base={base} scaleW={W} scaleH={H} pages=1 packed=0",
        # How the engine draws stand-in fonts' letters (other scripts) beside these.
        f"fallback size={px} outline={outline} soft={soft} color={','.join(str(v) for v in outline_color)}",
        f'page id=0 file="{page_name}"',
        f"chars count={len(lines)}",
    ]
    text = "\n".join(head + lines + [f"kernings count={len(kern)}"] + kern) + "\n"
    sheetpack._atomic_write(os.path.join(out_dir, stem + ".fnt"), text)
    return {"page": (W, H), "glyphs": len(lines), "missing": missing, "kernings": len(kern)}
