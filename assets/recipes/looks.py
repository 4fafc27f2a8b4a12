"""Building blocks of the game's look: buttons, badges, panels and cards."""
from PIL import Image, ImageChops, ImageFilter

import paint
from paint import Canvas, darker, lighter, rgba


def disc_button(size, color, content=None, glyph=None, glyph_scale=0.5, pressed=False,
                shadow=True, disc=None):
    """A round button: coloured disc in a white ring, soft shadow below, glossy top.
    `content` is a picture pasted in the middle; `glyph` a white symbol."""
    c = Canvas(size, size)
    d = disc or size - 14
    cx = cy = size / 2
    if pressed:
        color = darker(color, 0.18)
        d -= 6
    box = (cx - d / 2, cy - d / 2 - (0 if pressed else 2), cx + d / 2, cy + d / 2 - (0 if pressed else 2))
    m = c.shape_mask("ellipse", box)
    if shadow:
        c.shadow(m, (0, 2 if pressed else 4), 3, (20, 10, 50, 110))
    c.fill(m, (255, 255, 255, 255))
    ring = max(4, d * 0.06)
    inner = (box[0] + ring, box[1] + ring, box[2] - ring, box[3] - ring)
    mi = c.shape_mask("ellipse", inner)
    c.fill(mi, c.gradient(lighter(color, 0.12), darker(color, 0.12), inner))
    # gloss: a pale ellipse over the upper part of the disc
    iw = inner[2] - inner[0]
    gloss = c.shape_mask("ellipse", (inner[0] + iw * 0.16, inner[1] + iw * 0.05, inner[2] - iw * 0.16, inner[1] + iw * 0.45))
    c.fill(ImageChops.multiply(gloss, mi), (255, 255, 255, 50))
    ccy = (box[1] + box[3]) / 2
    if content is not None:
        c.paste(content, cx, ccy)
    if glyph:
        gs = iw * glyph_scale
        tmp = Canvas(size, size)
        paint.glyph(tmp, glyph, cx, ccy, gs, (255, 255, 255, 255))
        sh = tmp.img.getchannel("A")
        c.shadow(sh, (0, 2), 1.2, (20, 10, 50, 90))
        c.over(tmp.img)
    return c.done()


def pill_button(w, h, color, pressed=False, radius=None, border=5):
    """A wide rounded button with a darker lip below (pressed: lip gone, body lower)."""
    c = Canvas(w, h)
    r = radius if radius is not None else (h - 14) / 2
    lip = 0 if pressed else 7
    top = 4 + (5 if pressed else 0)
    body = (6, top, w - 6, h - 8 - lip + (0 if pressed else 0) + (0 if not pressed else 2))
    if pressed:
        color = darker(color, 0.15)
        body = (6, top, w - 6, h - 8)
    lipbox = (body[0], body[1] + lip, body[2], body[3] + lip)
    mlip = c.shape_mask("rrect", lipbox, r)
    c.shadow(mlip, (0, 3), 3, (20, 10, 50, 100))
    c.fill(mlip, darker(color, 0.35))
    m = c.shape_mask("rrect", body, r)
    c.fill(m, (255, 255, 255, 255))
    inner = (body[0] + border, body[1] + border, body[2] - border, body[3] - border)
    mi = c.shape_mask("rrect", inner, r - border)
    c.fill(mi, c.gradient(lighter(color, 0.15), darker(color, 0.1), inner))
    hl = c.shape_mask("rrect", (inner[0] + 14, inner[1] + 5, inner[2] - 14, inner[1] + (inner[3] - inner[1]) * 0.42), r * 0.6)
    c.fill(ImageChops.multiply(hl, mi), (255, 255, 255, 55))
    return c.done()


def panel(size, fill_top, fill_bottom, border=(255, 255, 255, 255), border_w=6, radius=None,
          inner_line=None):
    """A nine-slice friendly panel: even border, round corners inside the corner thirds."""
    c = Canvas(size, size)
    r = radius if radius is not None else size * 0.26
    box = (0, 0, size, size)
    m = c.shape_mask("rrect", box, r)
    c.fill(m, border)
    inner = (border_w, border_w, size - border_w, size - border_w)
    mi = c.shape_mask("rrect", inner, r - border_w)
    c.fill(mi, c.gradient(fill_top, fill_bottom, (0, size * 0.33, 0, size * 0.67)))
    if inner_line:
        col, inset, w = inner_line
        ring_out = c.shape_mask("rrect", (inset, inset, size - inset, size - inset), r - inset)
        ring_in = c.shape_mask("rrect", (inset + w, inset + w, size - inset - w, size - inset - w), r - inset - w)
        c.fill(ImageChops.subtract(ring_out, ring_in), col)
    return c.done()


def sticker(img, width=6, color=(255, 255, 255, 255), shadow=True):
    """A picture with a white die-cut edge (and a soft shadow) so it reads on any background."""
    pad = width + 6
    W, H = img.width + 2 * pad, img.height + 2 * pad
    base = Image.new("RGBA", (W, H), (0, 0, 0, 0))
    base.paste(img, (pad, pad))
    a = base.getchannel("A")
    grown = paint.dilate(a, width)
    out = Image.new("RGBA", (W, H), (0, 0, 0, 0))
    if shadow:
        sh = ImageChops.offset(grown.filter(ImageFilter.GaussianBlur(3)), 0, 3)
        layer = Image.new("RGBA", (W, H), (20, 10, 50, 0))
        layer.putalpha(sh.point(lambda v: v * 90 // 255))
        out = Image.alpha_composite(out, layer)
    edge = Image.new("RGBA", (W, H), rgba(color))
    edge.putalpha(grown)
    out = Image.alpha_composite(out, edge)
    return Image.alpha_composite(out, base)
