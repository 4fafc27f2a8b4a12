"""Small drawing kit for the game's pictures: supersampled shapes, soft shadows, outlined text.

Everything is drawn at SS times the final size and reduced once, which gives clean
antialiased edges without a vector renderer.
"""
import math

from PIL import Image, ImageChops, ImageDraw, ImageFilter, ImageFont

SS = 4


def rgba(c, a=255):
    if isinstance(c, str):
        c = c.lstrip("#")
        return (int(c[0:2], 16), int(c[2:4], 16), int(c[4:6], 16), a)
    return tuple(c) if len(c) == 4 else (c[0], c[1], c[2], a)


def mix(c1, c2, t):
    a, b = rgba(c1), rgba(c2)
    return tuple(round(a[i] + (b[i] - a[i]) * t) for i in range(4))


def darker(c, t=0.25):
    return mix(c, (0, 0, 0, rgba(c)[3]), t)


def lighter(c, t=0.25):
    return mix(c, (255, 255, 255, rgba(c)[3]), t)


class Canvas:
    """An RGBA picture drawn at SS× and reduced by `done()`."""

    def __init__(self, w, h, bg=(0, 0, 0, 0)):
        self.w, self.h = w, h
        self.img = Image.new("RGBA", (w * SS, h * SS), bg)

    def s(self, v):
        return v * SS

    def box(self, x0, y0, x1, y1):
        return [x0 * SS, y0 * SS, x1 * SS - 1, y1 * SS - 1]

    def layer(self):
        return Image.new("RGBA", self.img.size, (0, 0, 0, 0))

    def over(self, layer):
        self.img = Image.alpha_composite(self.img, layer)

    def shape_mask(self, kind, box, radius=0, points=None, width=0):
        m = Image.new("L", self.img.size, 0)
        d = ImageDraw.Draw(m)
        b = self.box(*box) if box else None
        if kind == "rrect":
            d.rounded_rectangle(b, radius=radius * SS, fill=255)
        elif kind == "ellipse":
            d.ellipse(b, fill=255)
        elif kind == "poly":
            d.polygon([(x * SS, y * SS) for x, y in points], fill=255)
        elif kind == "line":
            d.line([(x * SS, y * SS) for x, y in points], fill=255, width=round(width * SS), joint="curve")
            r = width * SS / 2
            for x, y in (points[0], points[-1]):
                d.ellipse([x * SS - r, y * SS - r, x * SS + r, y * SS + r], fill=255)
        elif kind == "ring":
            d.ellipse(b, outline=255, width=round(width * SS))
        return m

    def fill(self, mask, color):
        if not isinstance(color, Image.Image):
            color = Image.new("RGBA", self.img.size, rgba(color))
        layer = color.copy()
        alpha = ImageChops.multiply(layer.getchannel("A"), mask)
        layer.putalpha(alpha)
        self.over(layer)

    def gradient(self, top, bottom, box=None):
        """A vertical gradient picture the size of the canvas (or of `box`' rows)."""
        h = self.img.height
        y0, y1 = (0, h) if box is None else (box[1] * SS, box[3] * SS)
        col = Image.new("RGBA", (1, h))
        for y in range(h):
            t = min(1.0, max(0.0, (y - y0) / max(1, y1 - y0)))
            col.putpixel((0, y), mix(top, bottom, t))
        return col.resize(self.img.size, Image.NEAREST)

    def shadow(self, mask, offset=(0, 4), blur=6, color=(0, 0, 0, 90)):
        sh = mask.filter(ImageFilter.GaussianBlur(blur * SS))
        sh = ImageChops.offset(sh, round(offset[0] * SS), round(offset[1] * SS))
        self.fill(sh, color)

    def paste(self, img, cx, cy, size=None):
        """Pastes a final-resolution picture centred at (cx, cy), scaled to `size` px wide."""
        if size is not None and img.width != size:
            img = img.resize((round(size), round(size * img.height / img.width)), Image.LANCZOS)
        big = img.resize((img.width * SS, img.height * SS), Image.LANCZOS)
        layer = self.layer()
        layer.paste(big, (round(cx * SS - big.width / 2), round(cy * SS - big.height / 2)))
        self.over(layer)

    def done(self):
        return self.img.resize((self.w, self.h), Image.LANCZOS)


def rrect(c, box, radius, color, border=None, border_w=0, shadow=None):
    m = c.shape_mask("rrect", box, radius)
    if shadow:
        c.shadow(m, *shadow)
    if border:
        c.fill(m, border)
        x0, y0, x1, y1 = box
        m = c.shape_mask("rrect", (x0 + border_w, y0 + border_w, x1 - border_w, y1 - border_w),
                         max(0, radius - border_w))
    c.fill(m, color)
    return m


def font(path, px):
    return ImageFont.truetype(path, px, layout_engine=ImageFont.Layout.RAQM
                              if ImageFont.core.HAVE_RAQM else ImageFont.Layout.BASIC)


def text_image(text, font_path, px, fill, outline=None, outline_w=0, shadow=None, soft=0):
    """Text on a transparent picture with an outline drawn under the fill (no seams where
    the font's contours overlap) and an optional soft drop shadow."""
    f = font(font_path, px * SS)
    l, t, r, b = f.getbbox(text)
    pad = (outline_w + soft + 4 + (abs(shadow[0]) + abs(shadow[1]) + shadow[2] if shadow else 0)) * SS
    W, H = r - l + 2 * pad, b - t + 2 * pad
    mask = Image.new("L", (W, H), 0)
    ImageDraw.Draw(mask).text((pad - l, pad - t), text, font=f, fill=255)
    out = Image.new("RGBA", (W, H), (0, 0, 0, 0))

    def put(m, color):
        nonlocal out
        layer = Image.new("RGBA", (W, H), rgba(color))
        layer.putalpha(ImageChops.multiply(m, Image.new("L", (W, H), rgba(color)[3])))
        out = Image.alpha_composite(out, layer)

    grown = mask
    if outline_w:
        grown = dilate(mask, outline_w * SS)
        if soft:
            grown = grown.filter(ImageFilter.GaussianBlur(soft * SS))
    if shadow:
        dx, dy, blur, color = shadow
        sh = ImageChops.offset(grown, dx * SS, dy * SS)
        if blur:
            sh = sh.filter(ImageFilter.GaussianBlur(blur * SS))
        put(sh, color)
    if outline_w:
        put(grown, outline)
    if isinstance(fill, Image.Image):
        layer = fill.resize((W, H))
        layer.putalpha(ImageChops.multiply(layer.getchannel("A"), mask))
        out = Image.alpha_composite(out, layer)
    else:
        put(mask, fill)
    out = out.resize((max(1, W // SS), max(1, H // SS)), Image.LANCZOS)
    return out.crop(out.getbbox()) if out.getbbox() else out


def dilate(mask, r):
    """Grows a mask by about r pixels: a wide blur cut low keeps round corners and is
    fast on big pictures (rank filters are not)."""
    if r <= 0:
        return mask
    soft = mask.filter(ImageFilter.GaussianBlur(r / 2))
    return soft.point(lambda v: 0 if v < 3 else min(255, (v - 3) * 48))


# ---- glyphs, in a unit box (0..1) scaled into (cx, cy, size) ----

def _pts(pts, cx, cy, size):
    return [(cx + (x - 0.5) * size, cy + (y - 0.5) * size) for x, y in pts]


def glyph(c, name, cx, cy, size, color):
    if name == "pause":
        for x0 in (0.22, 0.58):
            c.fill(c.shape_mask("rrect", (cx + (x0 - 0.5) * size, cy - 0.36 * size,
                                         cx + (x0 + 0.2 - 0.5) * size, cy + 0.36 * size), 0.07 * size), color)
    elif name == "play":
        c.fill(c.shape_mask("poly", None, points=_pts([(0.3, 0.15), (0.3, 0.85), (0.88, 0.5)], cx, cy, size)), color)
    elif name == "arrow-left":
        w = 0.17 * size
        c.fill(c.shape_mask("line", None, points=_pts([(0.82, 0.5), (0.26, 0.5)], cx, cy, size), width=w), color)
        c.fill(c.shape_mask("line", None, points=_pts([(0.5, 0.2), (0.2, 0.5), (0.5, 0.8)], cx, cy, size), width=w), color)
    elif name == "close":
        w = 0.2 * size
        c.fill(c.shape_mask("line", None, points=_pts([(0.2, 0.2), (0.8, 0.8)], cx, cy, size), width=w), color)
        c.fill(c.shape_mask("line", None, points=_pts([(0.8, 0.2), (0.2, 0.8)], cx, cy, size), width=w), color)
    elif name == "check":
        w = 0.2 * size
        c.fill(c.shape_mask("line", None, points=_pts([(0.16, 0.52), (0.4, 0.76), (0.85, 0.24)], cx, cy, size), width=w), color)
    elif name == "restart":
        w = 0.15 * size
        r = 0.3
        t0, t1 = math.radians(-40), math.radians(215)
        pts = [(0.5 + r * math.cos(t0 + (t1 - t0) * i / 40), 0.52 + r * math.sin(t0 + (t1 - t0) * i / 40))
               for i in range(41)]
        c.fill(c.shape_mask("line", None, points=_pts(pts, cx, cy, size), width=w), color)
        px, py = pts[-1]
        tx, ty = -math.sin(t1), math.cos(t1)           # direction of travel at the end
        nx, ny = math.cos(t1), math.sin(t1)
        head = [(px + tx * 0.2, py + ty * 0.2), (px + nx * 0.17 - tx * 0.02, py + ny * 0.17 - ty * 0.02),
                (px - nx * 0.17 - tx * 0.02, py - ny * 0.17 - ty * 0.02)]
        c.fill(c.shape_mask("poly", None, points=_pts(head, cx, cy, size)), color)
    elif name == "home":
        roof = [(0.5, 0.12), (0.92, 0.5), (0.8, 0.5), (0.8, 0.88), (0.2, 0.88), (0.2, 0.5), (0.08, 0.5)]
        c.fill(c.shape_mask("poly", None, points=_pts(roof, cx, cy, size)), color)
    elif name == "star":
        pts = []
        for i in range(10):
            r = 0.48 if i % 2 == 0 else 0.22
            a = math.radians(-90 + i * 36)
            pts.append((0.5 + r * math.cos(a), 0.54 + r * math.sin(a)))
        c.fill(c.shape_mask("poly", None, points=_pts(pts, cx, cy, size)), color)
    elif name in _MASK_GLYPHS:
        c.fill(_MASK_GLYPHS[name](c, cx, cy, size), color)
    else:
        raise ValueError(name)


# ---- glyphs built from combined masks (cut-outs and gaps between overlapping parts) ----

def _union(*masks):
    out = masks[0]
    for m in masks[1:]:
        out = ImageChops.lighter(out, m)
    return out


def _ubox(cx, cy, size, x0, y0, x1, y1):
    return (cx + (x0 - 0.5) * size, cy + (y0 - 0.5) * size, cx + (x1 - 0.5) * size, cy + (y1 - 0.5) * size)


def _person(c, cx, cy, size, hx, hy, hr, body, cut_y):
    """Head and rounded shoulders, flat at the bottom (unit coordinates)."""
    head = c.shape_mask("ellipse", _ubox(cx, cy, size, hx - hr, hy - hr, hx + hr, hy + hr))
    torso = c.shape_mask("ellipse", _ubox(cx, cy, size, *body))
    floor = c.shape_mask("rrect", _ubox(cx, cy, size, -1, -1, 2, cut_y))
    return _union(head, ImageChops.multiply(torso, floor))


def _friends(c, cx, cy, size):
    # two friends side by side: the one in front is bigger, a gap keeps them apart
    front = _person(c, cx, cy, size, 0.37, 0.35, 0.15, (0.08, 0.56, 0.66, 1.26), 0.88)
    back = _person(c, cx, cy, size, 0.67, 0.27, 0.125, (0.44, 0.46, 0.94, 1.1), 0.78)
    gap = dilate(front, 0.055 * size * SS)
    return _union(front, ImageChops.subtract(back, gap))


def _bubble_plus(c, cx, cy, size):
    # a chat bubble (three dots cut out) with a bold plus beside it: "talk and join"
    body = c.shape_mask("rrect", _ubox(cx, cy, size, 0.02, 0.24, 0.8, 0.8), 0.26 * size)
    tail = c.shape_mask("poly", None, points=_pts([(0.14, 0.66), (0.1, 0.96), (0.42, 0.76)], cx, cy, size))
    bubble = _union(body, tail)
    dots = [c.shape_mask("ellipse", _ubox(cx, cy, size, x - 0.065, 0.52 - 0.065, x + 0.065, 0.52 + 0.065))
            for x in (0.22, 0.41, 0.6)]
    bubble = ImageChops.subtract(bubble, _union(*dots))
    arm, t, px, py = 0.17, 0.065, 0.8, 0.2
    plus = _union(c.shape_mask("rrect", _ubox(cx, cy, size, px - arm, py - t, px + arm, py + t), t * size),
                  c.shape_mask("rrect", _ubox(cx, cy, size, px - t, py - arm, px + t, py + arm), t * size))
    return _union(ImageChops.subtract(bubble, dilate(plus, 0.06 * size * SS)), plus)


def _megaphone(c, cx, cy, size):
    # a loudspeaker horn with a handle and two sound waves
    cap = c.shape_mask("rrect", _ubox(cx, cy, size, 0.04, 0.38, 0.2, 0.62), 0.05 * size)
    horn = c.shape_mask("poly", None, points=_pts([(0.16, 0.4), (0.6, 0.16), (0.6, 0.84), (0.16, 0.6)], cx, cy, size))
    mouth = c.shape_mask("ellipse", _ubox(cx, cy, size, 0.54, 0.16, 0.68, 0.84))
    handle = c.shape_mask("line", None, points=_pts([(0.3, 0.62), (0.36, 0.8)], cx, cy, size), width=0.11 * size)
    waves = []
    for r in (0.2, 0.33):
        pts = [(0.62 + r * math.cos(math.radians(a)), 0.5 + r * math.sin(math.radians(a))) for a in range(-38, 39, 4)]
        waves.append(c.shape_mask("line", None, points=_pts(pts, cx, cy, size), width=0.085 * size))
    return _union(cap, horn, mouth, handle, *waves)


_MASK_GLYPHS = {"friends": _friends, "bubble-plus": _bubble_plus, "megaphone": _megaphone}


def star_points(cx, cy, r_out, r_in, n=5, rot=-90):
    pts = []
    for i in range(2 * n):
        r = r_out if i % 2 == 0 else r_in
        a = math.radians(rot + i * 180 / n)
        pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return pts


def round_star_mask(c, cx, cy, r_out, r_in, n=5, rot=-90, round_r=None):
    """A star whose points are rounded (polygon grown then shrunk)."""
    m = c.shape_mask("poly", None, points=star_points(cx, cy, r_out, r_in, n, rot))
    rr = round(SS * (round_r if round_r is not None else r_out * 0.12))
    if rr > 0:
        m = m.filter(ImageFilter.GaussianBlur(rr)).point(lambda v: 255 if v > 200 else 0)
        m = dilate(m, rr * 0.8).filter(ImageFilter.GaussianBlur(SS * 0.5))
    return m
