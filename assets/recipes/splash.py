"""The launch picture "Default.png" (a plain image file, 640 x 1400 so tall screens are covered)."""
from PIL import Image

from paint import Canvas, text_image
from common import INK, YELLOW, emoji, nunito_ttf
from common_sheet import BG_H, game_title, main_background
from looks import sticker

OUTPUTS = ["Default.png"]


def build(ctx):
    ttf = nunito_ttf(ctx)
    img = main_background()
    c = Canvas(640, BG_H)
    c.paste(game_title(ttf, 2.0), 320, BG_H / 2 - 110)
    for name, x, y, rot in (("girl-medium-light", 150, BG_H / 2 + 190, -10), ("boy-dark", 320, BG_H / 2 + 230, 0),
                            ("child-light", 490, BG_H / 2 + 190, 10)):
        kid = sticker(emoji(ctx, name, 150), 6).rotate(rot, resample=Image.BICUBIC, expand=True)
        c.paste(kid, x, y)
    tag = text_image("Pelmarsh", ttf, 40, "#ffffff", outline=INK, outline_w=4)
    c.paste(tag, 320, BG_H / 2 + 440)
    sub = text_image("GAMES FOR KIDS", ttf, 20, YELLOW, outline=INK, outline_w=3)
    c.paste(sub, 320, BG_H / 2 + 478)
    out = Image.alpha_composite(img, c.done()).convert("RGB")
    path = ctx.path("Default.png")
    tmp = path + ".tmp"
    out.save(tmp, format="PNG")
    import os
    os.replace(tmp, path)
    return {"size": list(out.size)}
