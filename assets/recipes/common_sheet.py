"""The common sprite sheet "Flipnook.plist": cards, backgrounds, title, buttons, panels, icons."""
import math
import random

from PIL import Image, ImageChops, ImageDraw, ImageFilter

import paint
import sheetpack
from paint import Canvas, darker, lighter, rgba, text_image
from common import (BLUE, GREEN, INK, ORANGE, PANEL, PANEL_DARK, PINK, PURPLE, RED, SKY, TEAL,
                    YELLOW, emoji, nunito_ttf)
from looks import disc_button, panel, pill_button, sticker

OUTPUTS = ["Flipnook.plist", "Flipnook.png"]

BG_H = 1400          # covers design heights up to 1400
CARD = 250


def _card_done(c, size):
    """The card at its sheet size, or resampled from the fine drawing for another size."""
    return c.done() if size == CARD else c.img.resize((size, size), Image.LANCZOS)


def card_blank(size=CARD):
    c = Canvas(CARD, CARD)
    body = (3, 2, CARD - 3, CARD - 6)
    m = c.shape_mask("rrect", body, 30)
    c.shadow(m, (0, 4), 2.5, (20, 10, 50, 110))
    c.fill(m, "#e4e0f5")
    c.fill(c.shape_mask("rrect", (body[0] + 4, body[1] + 4, body[2] - 4, body[3] - 4), 26),
           c.gradient("#ffffff", "#f6f4ff", body))
    return _card_done(c, size)


def card_back(ttf, size=CARD):
    c = Canvas(CARD, CARD)
    body = (3, 2, CARD - 3, CARD - 6)
    m = c.shape_mask("rrect", body, 30)
    c.shadow(m, (0, 4), 2.5, (20, 10, 50, 110))
    c.fill(m, (255, 255, 255, 255))
    inner = (body[0] + 10, body[1] + 10, body[2] - 10, body[3] - 10)
    mi = c.shape_mask("rrect", inner, 22)
    c.fill(mi, c.gradient("#ff8a3d", "#ff4f8b", inner))
    # a diagonal lattice of small stars and dots
    dots = Canvas(CARD, CARD)
    step = 38
    for j in range(-1, 8):
        for i in range(-1, 8):
            x = 14 + i * step + (step / 2 if j % 2 else 0)
            y = 14 + j * step
            if (i + j) % 2:
                dots.fill(dots.shape_mask("poly", None, points=paint.star_points(x, y, 9, 4)), (255, 255, 255, 90))
            else:
                dots.fill(dots.shape_mask("ellipse", (x - 4, y - 4, x + 4, y + 4)), (255, 255, 255, 70))
    dots.img.putalpha(ImageChops.multiply(dots.img.getchannel("A"), mi))
    c.over(dots.img)
    cx, cy = CARD / 2, (body[1] + body[3]) / 2
    disc = c.shape_mask("ellipse", (cx - 64, cy - 64, cx + 64, cy + 64))
    c.shadow(disc, (0, 3), 3, (120, 20, 60, 90))
    c.fill(disc, (255, 255, 255, 255))
    c.fill(c.shape_mask("ring", (cx - 56, cy - 56, cx + 56, cy + 56), width=5), "#ffd23f")
    q = text_image("?", ttf, 112, "#8b5cf6")
    c.paste(q, cx, cy + 2)
    return _card_done(c, size)


def main_background():
    W, H = 640, BG_H
    c = Canvas(W // 2, H // 2)          # drawn at half size: soft shapes only, then enlarged
    c.fill(Image.new("L", c.img.size, 255), c.gradient("#5ec8ff", "#c9f1ff", (0, 0, 0, H // 2 * 0.75)))
    cx, cy = 64, 150
    rays = Canvas(W // 2, H // 2)
    for k in range(12):
        a0 = math.radians(k * 30)
        a1 = a0 + math.radians(13)
        R = 700
        rays.fill(rays.shape_mask("poly", None, points=[(cx, cy), (cx + R * math.cos(a0), cy + R * math.sin(a0)),
                                                         (cx + R * math.cos(a1), cy + R * math.sin(a1))]), (255, 255, 255, 28))
    c.over(rays.img)
    sun = c.shape_mask("ellipse", (cx - 46, cy - 46, cx + 46, cy + 46))
    c.shadow(sun, (0, 0), 10, (255, 240, 150, 200))
    c.fill(sun, "#ffd23f")
    rnd = random.Random(7)
    for (x, y, s) in ((250, 120, 1.0), (60, 330, 0.8), (270, 420, 0.7), (120, 560, 0.55)):
        cloud = Image.new("L", c.img.size, 0)
        for dx, dy, r in ((0, 0, 26), (26, -12, 30), (54, 0, 24), (28, 10, 24), (-22, 6, 18), (76, 8, 16)):
            cloud = ImageChops.lighter(cloud, c.shape_mask("ellipse", (x + dx * s - r * s, y + dy * s - r * s,
                                                                          x + dx * s + r * s, y + dy * s + r * s)))
        c.fill(cloud, (255, 255, 255, 235))
    hills = [("#7ddc6e", 560, 210, 90), ("#4cc35e", 610, 120, 70), ("#35a853", 650, 230, 60)]
    for col, top, phase, amp in hills:
        pts = [(x, top + amp * 0.35 * math.sin((x + phase) / 55.0)) for x in range(0, W // 2 + 1, 4)]
        pts += [(W // 2, H // 2), (0, H // 2)]
        c.fill(c.shape_mask("poly", None, points=pts), col)
    # a few flowers on the hills
    for i in range(16):
        x = rnd.uniform(8, W // 2 - 8)
        y = rnd.uniform(630, 690)
        col = rnd.choice(["#ffffff", "#ffd23f", "#ff5d8f", "#ff9f1c"])
        c.fill(c.shape_mask("ellipse", (x - 3, y - 3, x + 3, y + 3)), col)
    img = c.done().resize((W, H), Image.BICUBIC)
    confetti = Canvas(W, H)
    for i in range(26):
        x, y = rnd.uniform(10, W - 10), rnd.uniform(40, 1060)
        col = rnd.choice([PINK, YELLOW, ORANGE, PURPLE, GREEN, "#ffffff"])
        if i % 3 == 0:
            confetti.fill(confetti.shape_mask("poly", None, points=paint.star_points(x, y, 9, 4, rot=rnd.uniform(0, 72))), rgba(col, 150))
        else:
            confetti.fill(confetti.shape_mask("ellipse", (x - 4, y - 4, x + 4, y + 4)), rgba(col, 120))
    return Image.alpha_composite(img.convert("RGBA"), confetti.done())


def board_background():
    W, H = 640, BG_H
    c = Canvas(W // 2, H // 2)
    c.fill(Image.new("L", c.img.size, 255), c.gradient("#4fb7ff", "#7b6cf6"))
    rnd = random.Random(11)
    bubbles = Canvas(W // 2, H // 2)
    for i in range(40):
        x, y, r = rnd.uniform(0, W // 2), rnd.uniform(0, H // 2), rnd.uniform(8, 34)
        bubbles.fill(bubbles.shape_mask("ellipse", (x - r, y - r, x + r, y + r)), (255, 255, 255, rnd.randint(14, 30)))
    c.over(bubbles.img)
    img = c.done().resize((W, H), Image.BICUBIC)
    stars = Canvas(W, H)
    for i in range(24):
        x, y = rnd.uniform(10, W - 10), rnd.uniform(10, H - 10)
        stars.fill(stars.shape_mask("poly", None, points=paint.star_points(x, y, rnd.uniform(6, 12), 3, rot=rnd.uniform(0, 72))),
                   (255, 255, 255, 70))
    return Image.alpha_composite(img.convert("RGBA"), stars.done())


def game_title(ttf, s=1.0):
    """The two-line coloured word mark; 260 x 196 at s = 1 (it sits inside the ring of family
    buttons on the main screen)."""
    w, h = round(260 * s), round(196 * s)
    c = Canvas(w, h)
    colors = [ORANGE, PINK, "#2fb5ff", GREEN, PURPLE, YELLOW, RED, TEAL]
    k = 0
    for row, word in enumerate(("Flip", "nook")):
        letters = [text_image(ch, ttf, round(86 * s), colors[(k + i) % len(colors)], outline=(255, 255, 255, 255),
                              outline_w=round(6 * s), shadow=(0, round(5 * s), round(2 * s), (43, 35, 80, 150)))
                   for i, ch in enumerate(word)]
        k += len(word)
        overlap = 14 * s
        total = sum(l.width for l in letters) - overlap * (len(letters) - 1)
        x = (w - total) / 2
        base_y = (52 + row * 92) * s
        for i, l in enumerate(letters):
            rot = (-6, 5, -4, 6)[i % 4] * (1 if row == 0 else -1)
            lr = l.rotate(rot, resample=Image.BICUBIC, expand=True)
            c.paste(lr, x + l.width / 2, base_y + (4 if i % 2 else -2) * s)
            x += l.width - overlap
    return c.done()


def family_button(ctx, color, pic, pressed=False, size=176):
    return disc_button(size, color, content=pic, pressed=pressed)


def family_pictures(ctx, ttf):
    abc = Canvas(140, 140)
    for i, (ch, col, dx, dy, rot) in enumerate((("A", RED, -36, -14, -10), ("B", YELLOW, 4, 8, 6), ("C", GREEN, 40, -10, 10))):
        t = text_image(ch, ttf, 74, col, outline=(255, 255, 255, 255), outline_w=5, shadow=(0, 3, 1, (43, 35, 80, 120)))
        abc.paste(t.rotate(rot, resample=Image.BICUBIC, expand=True), 70 + dx, 70 + dy)
    flags = Canvas(140, 140)
    for name, dx, dy in (("br", -28, -22), ("gb", 28, -14), ("jp", -4, 26)):
        f = sticker(emoji(ctx, name, 64, "flags"), width=3)
        flags.paste(f, 70 + dx, 70 + dy)
    pics = {
        "animals": sticker(emoji(ctx, "lion", 104), 4),
        "letters": abc.done(),
        "jobs": sticker(emoji(ctx, "woman-firefighter-medium-light", 104), 4),
        "transports": sticker(emoji(ctx, "bus", 104), 4),
        "flying": sticker(emoji(ctx, "airplane", 104), 4),
        "flags": flags.done(),
        "mypictures": sticker(emoji(ctx, "camera-with-flash", 104), 4),
    }
    colors = {"animals": ORANGE, "letters": PINK, "jobs": TEAL, "transports": BLUE, "flying": SKY, "flags": GREEN,
              "mypictures": PURPLE}
    return pics, colors


def selection_ring(w=300, h=96):
    c = Canvas(w, h)
    m = c.shape_mask("rrect", (4, 4, w - 4, h - 4), (h - 8) / 2)
    c.shadow(m, (0, 2), 3, (20, 10, 50, 80))
    c.fill(m, (255, 255, 255, 255))
    inner = c.shape_mask("rrect", (11, 11, w - 11, h - 11), (h - 22) / 2)
    hole = ImageChops.subtract(Image.new("L", c.img.size, 255), inner)
    c.img.putalpha(ImageChops.multiply(c.img.getchannel("A"), hole))
    c.fill(inner, (255, 255, 255, 46))
    return c.done()


def star_frame(size=128):
    c = Canvas(size, size)
    m = paint.round_star_mask(c, size / 2, size / 2 + 4, size * 0.48, size * 0.22)
    c.fill(m, c.gradient("#ffffff", "#e3e3e3"))
    inner = paint.round_star_mask(c, size / 2 - 4, size / 2, size * 0.26, size * 0.12)
    c.fill(inner.filter(ImageFilter.GaussianBlur(4)), (255, 255, 255, 200))
    return c.done()


def seat_shape(kind, size=72):
    """A player's shape for their badge, white with a dark outline so the game can tint it in
    the seat's colour: a circle, a square, a triangle or a star, told apart without colour."""
    c = Canvas(size, size)
    m, r = size / 2, size * 0.40

    def mask(grow):
        if kind == "circle":
            return c.shape_mask("ellipse", (m - r - grow, m - r - grow, m + r + grow, m + r + grow))
        if kind == "square":
            s = r * 0.86 + grow
            return c.shape_mask("rrect", (m - s, m - s, m + s, m + s), radius=size * 0.08)
        if kind == "triangle":
            h = r * 1.1 + grow
            pts = [(m + h * math.cos(math.radians(a)), m + 3 + h * math.sin(math.radians(a))) for a in (-90, 30, 150)]
            return c.shape_mask("poly", None, points=pts)
        return paint.round_star_mask(c, m, m + 2, r * 1.15 + grow, r * 0.5 + grow * 0.5)

    c.fill(mask(5), (43, 34, 98, 255))
    c.fill(mask(0), (255, 255, 255, 255))
    return c.done()


def loading_spinner(size=100):
    c = Canvas(size, size)
    cols = [RED, ORANGE, YELLOW, GREEN, TEAL, SKY, BLUE, PURPLE]
    for i in range(8):
        a = math.radians(-90 + i * 45)
        r = 6 + i * 1.3
        x, y = size / 2 + 34 * math.cos(a), size / 2 + 34 * math.sin(a)
        m = c.shape_mask("ellipse", (x - r, y - r, x + r, y + r))
        c.fill(m, (255, 255, 255, 255))
        c.fill(c.shape_mask("ellipse", (x - r + 2.5, y - r + 2.5, x + r - 2.5, y + r - 2.5)), cols[i])
    return c.done()


def user_icon(ctx):
    c = Canvas(100, 100)
    m = c.shape_mask("ellipse", (0, 0, 100, 100))
    c.fill(m, c.gradient("#c4b5fd", "#8b5cf6"))
    head = c.shape_mask("ellipse", (32, 18, 68, 54))
    body = c.shape_mask("ellipse", (16, 58, 84, 118))
    c.fill(ImageChops.multiply(ImageChops.lighter(head, body), m), (255, 255, 255, 235))
    return c.done()


def ring_frame(size=124, hole=100):
    c = Canvas(size, size)
    m = c.shape_mask("ellipse", (2, 2, size - 2, size - 2))
    c.shadow(m, (0, 2), 2, (20, 10, 50, 90))
    c.fill(m, c.gradient("#ffffff", "#dcdcdc"))
    o = (size - hole) / 2 + 1
    h = c.shape_mask("ellipse", (o, o, size - o, size - o))
    c.img.putalpha(ImageChops.multiply(c.img.getchannel("A"), ImageChops.invert(h)))
    return c.done()


def mask_disc(size=100):
    img = Image.new("RGBA", (size, size), (0, 0, 0, 0))
    ImageDraw.Draw(img).ellipse((0, 0, size - 1, size - 1), fill=(255, 255, 255, 255))
    return img


def check_box(size=64):
    c = Canvas(size, size)
    outer = c.shape_mask("rrect", (3, 3, size - 3, size - 3), 14)
    c.shadow(outer, (0, 2), 2, (20, 10, 50, 80))
    c.fill(outer, (255, 255, 255, 255))
    inner = c.shape_mask("rrect", (10, 10, size - 10, size - 10), 8)
    c.img.putalpha(ImageChops.multiply(c.img.getchannel("A"), ImageChops.invert(inner)))
    c.fill(inner, (255, 255, 255, 60))
    return c.done()


def check_mark(size=56):
    c = Canvas(size, size)
    tmp = Canvas(size, size)
    paint.glyph(tmp, "check", size / 2, size / 2, size * 0.9, (255, 255, 255, 255))
    c.shadow(tmp.img.getchannel("A"), (0, 2), 1.5, (20, 10, 50, 90))
    c.over(tmp.img)
    return c.done()


def no_connection(ctx):
    c = Canvas(220, 180)
    cloud = sticker(emoji(ctx, "cloud", 160), 5)
    c.paste(cloud, 104, 84)
    sign = sticker(emoji(ctx, "prohibited", 78), 4)
    c.paste(sign, 166, 122)
    return c.done()


def studio_logo(ctx, ttf, w=420, h=190):
    c = Canvas(w, h)
    bird = sticker(emoji(ctx, "swan", 104), 5)
    name = text_image("Pelmarsh", ttf, 60, "#ffffff", outline=INK, outline_w=5, shadow=(0, 4, 2, (20, 10, 50, 130)))
    sub = text_image("GAMES FOR KIDS", ttf, 22, YELLOW, outline=INK, outline_w=3)
    gap = -6
    total = bird.width + gap + name.width
    if total > w - 4:
        s = (w - 4 - bird.width - gap) / name.width
        name = name.resize((round(name.width * s), round(name.height * s)), Image.LANCZOS)
        total = w - 4
    x0 = (w - total) / 2
    c.paste(bird, x0 + bird.width / 2, h / 2)
    tx = x0 + bird.width + gap + name.width / 2
    c.paste(name, tx, h / 2 - 14)
    c.paste(sub, tx, h / 2 + 38)
    return c.done()


def studio_icon(ctx, pressed=False):
    return disc_button(128, PURPLE, content=sticker(emoji(ctx, "swan", 64), 3), pressed=pressed)


def letter_glyph(ttf, text, px, color="#ffffff"):
    return text_image(text, ttf, px, color)


# Social buttons: generic glyphs in the networks' usual colours, never their logos.
SOCIAL = {"facebook": ("#1877f2", "friends", 0.68),       # log in with your friends
          "google": ("#db4437", "bubble-plus", 0.64),       # a community page: talk and join
          "twitter": ("#1da1f2", "megaphone", 0.62)}       # share the news


def social_button(ctx, ttf, kind, pressed=False, size=112):
    if kind in SOCIAL:
        color, glyph, scale = SOCIAL[kind]
        return disc_button(size, color, glyph=glyph, glyph_scale=scale, pressed=pressed)
    if kind == "store":
        return disc_button(size, GREEN, content=sticker(emoji(ctx, "shopping-bags", 60), 3), pressed=pressed)
    raise ValueError(kind)


def facebook_wide(ttf, pressed=False, w=400, h=104):
    color, glyph, _ = SOCIAL["facebook"]
    img = pill_button(w, h, color, pressed=pressed)
    c = Canvas(w, h)
    c.paste(img, w / 2, h / 2)
    cy = h / 2 - (1 if pressed else 4) + (3 if pressed else 0)
    d = 58
    m = c.shape_mask("ellipse", (22, cy - d / 2, 22 + d, cy + d / 2))
    c.fill(m, (255, 255, 255, 255))
    paint.glyph(c, glyph, 22 + d / 2, cy + 1, d * 0.72, color)
    return c.done()


def build(ctx):
    ttf = nunito_ttf(ctx)
    F = {}
    F["blank.png"] = card_blank()
    F["backCard.png"] = card_back(ttf)
    F["mainBackGround.png"] = main_background()
    F["backGroundBoard.png"] = board_background()
    F["gameTitle.png"] = game_title(ttf)
    F["button.png"] = pill_button(400, 112, ORANGE)
    F["button-pressed.png"] = pill_button(400, 112, ORANGE, pressed=True)
    pics, colors = family_pictures(ctx, ttf)
    for fam in ("animals", "letters", "jobs", "transports", "flying", "flags", "mypictures"):
        F[f"{fam}.png"] = family_button(ctx, colors[fam], pics[fam])
        F[f"{fam}-pressed.png"] = family_button(ctx, colors[fam], pics[fam], pressed=True)
    for name, col, glyph, size, scale in (("back", BLUE, "arrow-left", 120, 0.55),
                                          ("pause", PURPLE, "pause", 140, 0.5),
                                          ("resumeGame", GREEN, "play", 130, 0.55),
                                          ("restartGame", ORANGE, "restart", 130, 0.6),
                                          ("backMenu", BLUE, "home", 130, 0.55)):
        pressed_name = f"{name}Pressed.png"
        shadow = name != "back"       # the start button is this picture turned half round
        F[f"{name}.png"] = disc_button(size, col, glyph=glyph, glyph_scale=scale, shadow=shadow)
        F[pressed_name] = disc_button(size, col, glyph=glyph, glyph_scale=scale, pressed=True, shadow=shadow)
    F["close-button.png"] = disc_button(84, RED, glyph="close", glyph_scale=0.5)
    F["configIcon.png"] = disc_button(128, TEAL, content=sticker(emoji(ctx, "gear", 68), 3))
    F["configIconPressed.png"] = disc_button(128, TEAL, content=sticker(emoji(ctx, "gear", 64), 3), pressed=True)
    F["PlmIcon.png"] = studio_icon(ctx)
    F["PlmIconPressed.png"] = studio_icon(ctx, pressed=True)
    F["rank-icon.png"] = disc_button(92, PINK, content=emoji(ctx, "trophy", 52))
    F["rank-icon-pressed.png"] = disc_button(92, PINK, content=emoji(ctx, "trophy", 48), pressed=True)
    for kind, stem in (("facebook", "facebookIcon"), ("twitter", "twitterIcon"), ("google", "googlePlusIcon"),
                       ("store", "MoreApps")):
        F[f"{stem}.png"] = social_button(ctx, ttf, kind)
        F[f"{stem}Pressed.png"] = social_button(ctx, ttf, kind, pressed=True)
    F["facebook-button.png"] = facebook_wide(ttf)
    F["facebook-button-pressed.png"] = facebook_wide(ttf, pressed=True)
    F["button-rankings.png"] = panel(60, lighter(TEAL, 0.1), darker(TEAL, 0.1), border_w=4, radius=18)
    F["pause-frame.png"] = panel(150, PANEL, PANEL_DARK, border_w=7, radius=44,
                                 inner_line=((255, 255, 255, 60), 14, 3))
    F["notification-box.png"] = panel(120, "#3b2f86", "#2b2262", border_w=5, radius=34)
    F["table-view-rank.png"] = panel(96, (255, 255, 255, 64), (255, 255, 255, 40), border=(255, 255, 255, 120),
                                     border_w=3, radius=26)
    F["selection.png"] = selection_ring()
    F["star.png"] = star_frame()
    for kind in ("circle", "square", "triangle", "star"):
        F[f"seat-{kind}.png"] = seat_shape(kind)
    kids = ["girl-light", "boy-medium-dark", "girl-dark", "boy-medium-light", "child-medium"]
    for i, k in enumerate(kids, 1):
        F[f"kid0{i}.png"] = sticker(emoji(ctx, k, 180), 7)
    F["loading.png"] = loading_spinner()
    F["user-icon.png"] = user_icon(ctx)
    F["user-icon-frame.png"] = ring_frame()
    F["user-icon-mask.png"] = mask_disc()
    F["box-selection.png"] = check_box()
    F["box-selected.png"] = check_mark()
    F["no-connection.png"] = no_connection(ctx)
    F["Pelmarsh.png"] = studio_logo(ctx, ttf)
    w, h = sheetpack.pack(F, "Flipnook.png", ctx.out)
    return {"frames": len(F), "sheet": [w, h]}
