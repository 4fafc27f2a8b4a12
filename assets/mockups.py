"""Screen mock-ups from the built assets, laid out with the game's own positions (design
640 x 1136, y up), so sizes and contrast can be judged as a player sees them."""
import os

from PIL import Image, ImageDraw, ImageFont

import contact

W, H = 640, 1136


class Screen:
    def __init__(self, frames, font):
        self.img = Image.new("RGBA", (W, H), (0, 0, 0, 255))
        self.f = frames
        self.font = font

    def sprite(self, name, x, y, scale=1.0, rot=0, alpha=255):
        p = self.f[name]
        if rot:
            p = p.rotate(-rot, resample=Image.BICUBIC, expand=True)
        self.put(p, x, y, scale, alpha)

    def put(self, p, x, y, scale=1.0, alpha=255, anchor=(0.5, 0.5)):
        if scale != 1.0:
            p = p.resize((max(1, round(p.width * scale)), max(1, round(p.height * scale))), Image.LANCZOS)
        if alpha != 255:
            a = p.getchannel("A").point(lambda v: v * alpha // 255)
            p = p.copy()
            p.putalpha(a)
        left = round(x - p.width * anchor[0])
        top = round(H - y - p.height * (1 - anchor[1]))
        layer = Image.new("RGBA", self.img.size, (0, 0, 0, 0))
        layer.paste(p, (left, top))
        self.img = Image.alpha_composite(self.img, layer)

    def nine(self, name, cx, cy, w, h, scale=1.0, alpha=255):
        p = self.f[name]
        fw, fh = p.size
        cw, ch = fw // 3, fh // 3
        out = Image.new("RGBA", (w, h), (0, 0, 0, 0))
        xs = [(0, cw, 0, cw), (cw, fw - cw, cw, w - cw), (fw - cw, fw, w - cw, w)]
        ys = [(0, ch, 0, ch), (ch, fh - ch, ch, h - ch), (fh - ch, fh, h - ch, h)]
        for sx0, sx1, dx0, dx1 in xs:
            for sy0, sy1, dy0, dy1 in ys:
                piece = p.crop((sx0, sy0, sx1, sy1)).resize((max(1, dx1 - dx0), max(1, dy1 - dy0)), Image.BILINEAR)
                out.paste(piece, (dx0, dy0))
        self.put(out, cx, cy, scale, alpha)
        return out

    def label(self, text, x, y, scale=1.0, anchor=(0.5, 0.5), color=(255, 255, 255), shadow=True, box=None):
        t = contact.draw_text(self.font, text, color)
        if box:
            while (t.width - 16) * scale > box[0] or (t.height - 16) * scale > box[1]:
                scale *= 0.9
        if shadow:
            s = contact.draw_text(self.font, text, (0, 0, 0))
            self.put(s, x + 2, y - 2, scale, anchor=anchor)
        self.put(t, x, y, scale, anchor=anchor)

    def ttf(self, path, text, size, x, y):
        f = ImageFont.truetype(path, size)
        l, t, r, b = f.getbbox(text)
        img = Image.new("RGBA", (r - l + 4, b - t + 4), (0, 0, 0, 0))
        ImageDraw.Draw(img).text((2 - l, 2 - t), text, font=f, fill=(255, 255, 255, 255))
        self.put(img, x, y)

    def dim(self, alpha):
        self.img = Image.alpha_composite(self.img, Image.new("RGBA", self.img.size, (0, 0, 0, alpha)))

    def save(self, path):
        self.img.convert("RGB").save(path)


def main_screen(fr, font, ttf, out):
    s = Screen(fr, font)
    s.sprite("mainBackGround.png", W / 2, H / 2)
    s.sprite("gameTitle.png", W / 2, H / 2 + 150)
    heights = [fr["button.png"].height, fr["button.png"].height, fr["facebookIcon.png"].height,
               fr["facebook-button.png"].height]
    top = H / 2 - 150 + (sum(heights) - 10 * 3) / 2
    ys = []
    for h in heights:
        ys.append(top - h / 2)
        top -= h - 10
    bw = fr["button.png"].width
    s.sprite("button.png", W / 2, ys[0])
    s.label("PLAY WITH FAMILIES", W / 2, ys[0], box=(bw - 25, 50))
    s.sprite("button.png", W / 2, ys[1])
    s.label("TOURNAMENT", W / 2, ys[1], box=(bw, 50))
    s.sprite("facebook-button.png", W / 2, ys[3])
    s.ttf(ttf, "Log in", 30, W / 2 + 20, ys[3])
    c, p = fr["configIcon.png"], fr["PlmIcon.png"]
    s.sprite("configIcon.png", c.width / 2, c.height / 2)
    s.sprite("PlmIcon.png", W - p.width / 2, p.height / 2)
    s.save(out)


def family_menu(fr, font, out):
    s = Screen(fr, font)
    s.sprite("mainBackGround.png", W / 2, H / 2)
    s.sprite("gameTitle.png", W / 2, H / 2 + 50)
    for name, (dx, dy) in (("animals", (-200, 50)), ("letters", (-120, 250)), ("jobs", (120, 250)),
                           ("transports", (200, 50)), ("flying", (120, -150)), ("flags", (-120, -150))):
        s.sprite(f"{name}.png", W / 2 + dx, H / 2 + dy)
    b = fr["back.png"]
    s.sprite("back.png", W - b.width / 2, b.height / 2)
    s.save(out)


def board(fr, fam, font, out, cols, rows, scale, step, x0, top, pause=False):
    s = Screen(fr, font)
    s.sprite("backGroundBoard.png", W / 2, H / 2)
    y0 = int(H - top)
    k = 0
    for i in range(cols):
        for j in range(rows):
            x, y = x0 + i * step, y0 - j * step
            s.sprite("blank.png", x, y, scale)
            if (i + j) % 3 == 0:
                s.put(fam[f"card{(k % 18) + 1}.png"], x, y, scale)
            else:
                s.sprite("backCard.png", x, y, scale)
            k += 1
    ph = fr["pause.png"].height
    strip = Image.new("RGBA", (W, ph), (0, 0, 0, 100))
    s.put(strip, 0, 0, anchor=(0, 0))
    s.sprite("pause.png", W - fr["pause.png"].width / 2, ph / 2)
    s.label("TIME", 25, 125, anchor=(0, 1))
    s.label("01:25", 500, 125, anchor=(1, 1))
    s.label("CLICKS", 25, 65, anchor=(0, 1))
    s.label("42", 500, 65, anchor=(1, 1))
    if pause:
        s.dim(175)
        fx, fy = W / 2, H / 2
        s.nine("pause-frame.png", fx, fy, 500, 600)
        ox, oy = fx - 250, fy - 300
        s.label("PAUSE", ox + 250, oy + 525)
        s.label("MUSIC", ox + 50, oy + 435, anchor=(0, 0.5))
        s.label("ON", ox + 100, oy + 375, anchor=(0, 0.5))
        s.label("OFF", ox + 400, oy + 375, anchor=(1, 0.5))
        s.label("SOUND", ox + 50, oy + 285, anchor=(0, 0.5))
        s.label("ON", ox + 100, oy + 225, anchor=(0, 0.5))
        s.label("OFF", ox + 400, oy + 225, anchor=(1, 0.5))
        on_w = contact.draw_text(font, "ON").width - 16
        s.sprite("selection.png", ox + 100 + on_w / 2, oy + 375, 0.75)
        off_w = contact.draw_text(font, "OFF").width - 16
        s.sprite("selection.png", ox + 400 - off_w / 2, oy + 225, 0.75)
        s.sprite("restartGame.png", ox + 75, oy + 75)
        s.sprite("backMenu.png", ox + 250, oy + 75)
        s.sprite("resumeGame.png", ox + 425, oy + 75)
    s.save(out)


def difficulty_overlay(fr, font, out):
    s = Screen(fr, font)
    s.sprite("mainBackGround.png", W / 2, H / 2)
    s.sprite("gameTitle.png", W / 2, H / 2 + 50)
    s.dim(175)
    fx, fy = W / 2, H / 2
    s.nine("pause-frame.png", fx, fy, 500, 600)
    ox, oy = fx - 250, fy - 300
    for i, t in enumerate(("EASY", "NORMAL", "HARD", "VERY HARD")):
        s.label(t, ox + 250, oy + 500 - 100 * i)
    s.sprite("selection.png", ox + 250, oy + 400, 0.75)
    s.sprite("close-button.png", ox + 490, oy + 590)
    b = fr["back.png"]
    s.sprite("back.png", ox + 500 - b.width / 2, oy + b.height / 2, rot=180)
    s.save(out)


def rankings(fr, font, out):
    s = Screen(fr, font)
    s.sprite("mainBackGround.png", W / 2, H / 2)
    s.dim(175)
    pw, ph = 600, 700
    s.nine("pause-frame.png", W / 2, H / 2, pw, ph)
    ox, oy = W / 2 - pw / 2, H / 2 - ph / 2
    s.label("TOURNAMENT OVER", ox + pw / 2, oy + ph - 50, 0.8)
    for i, (dx, dy, col) in enumerate(((300, 480, (255, 215, 0)), (140, 440, (192, 192, 192)), (460, 440, (205, 127, 50)))):
        s.sprite("user-icon.png", ox + dx, oy + dy)
        frame = fr["user-icon-frame.png"]
        a = frame.getchannel("A")
        tinted = Image.new("RGBA", frame.size, col + (255,))
        from PIL import ImageChops
        tinted = ImageChops.multiply(frame, tinted)
        tinted.putalpha(a)
        s.put(tinted, ox + dx, oy + dy)
        s.label(("Mia", "Leo", "Ana")[i], ox + dx, oy + dy - 75, 0.6)
    s.nine("button-rankings.png", ox + pw / 4, oy + 150, pw // 2, 50)
    s.nine("button-rankings.png", ox + 3 * pw / 4, oy + 150, pw // 2, 50)
    s.label("GLOBAL", ox + pw / 4, oy + 147, 0.6)
    s.label("FRIENDS", ox + 3 * pw / 4, oy + 147, 0.6, color=(166, 166, 166))
    r = fr["restartGame.png"]
    s.sprite("restartGame.png", ox + r.width / 2, oy + r.height / 2)
    s.sprite("backMenu.png", ox + pw - r.width / 2, oy + r.height / 2)
    s.sprite("facebook-button.png", ox + pw / 2, oy + r.height / 2, 0.8)
    s.nine("notification-box.png", W / 2, H - 80, W + 20, 100, alpha=175)
    s.label("New best score!", 100, H - 80, 0.75, anchor=(0, 0))
    s.sprite("star.png", 60, H - 80, 0.6)
    s.save(out)


def all_mockups(res, docs, ttf):
    fr = contact.read_sheet(os.path.join(res, "Flipnook.plist"))
    font = contact.read_font(os.path.join(res, "fonts", "disko.fnt"))
    animals = contact.read_sheet(os.path.join(res, "Animals.plist"))
    flags = contact.read_sheet(os.path.join(res, "Flags.plist"))
    outs = {
        "mock-main-menu.png": lambda p: main_screen(fr, font, os.path.join(res, "rager.otf"), p),
        "mock-family-menu.png": lambda p: family_menu(fr, font, p),
        "mock-board-easy.png": lambda p: board(fr, animals, font, p, 2, 2, 1.0, 275, 185, 250),
        "mock-board-normal-paused.png": lambda p: board(fr, animals, font, p, 4, 4, 0.5, 137, 117, 200, pause=True),
        "mock-board-very-hard.png": lambda p: board(fr, flags, font, p, 6, 6, 0.35, 96, 83, 155),
        "mock-difficulty.png": lambda p: difficulty_overlay(fr, font, p),
        "mock-tournament-end.png": lambda p: rankings(fr, font, p),
    }
    for name, fn in outs.items():
        fn(os.path.join(docs, name))
    return list(outs)
