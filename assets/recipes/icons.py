"""The application's icon for desktop menus, at the usual sizes: the game's own card back
and a face-up card with the lion of the family button, tilted against each other. Below
48 pixels two cards turn to mush, so the small sizes show the lion's card alone."""
import os

from PIL import Image, ImageFilter

from common import emoji, nunito_ttf
from common_sheet import card_back, card_blank

SIZES = [16, 24, 32, 48, 64, 128, 192, 256, 512]
OUTPUTS = [f"icons/{n}.png" for n in SIZES]
MASTER = 1024


def _face(ctx, size):
    """The white card face with the lion on it (centred on the card's body, as in play)."""
    card = card_blank(size)
    lion = emoji(ctx, "lion", round(size * 0.74))
    # the body is drawn 4 px higher than the picture's middle (its shadow lies below)
    card.alpha_composite(lion, (round((size - lion.width) / 2), round((size - lion.height) / 2 - size * 0.012)))
    return card


def _place(canvas, img, angle, cx, cy):
    img = img.rotate(angle, resample=Image.BICUBIC, expand=True)
    canvas.alpha_composite(img, (round(cx - img.width / 2), round(cy - img.height / 2)))


def two_cards(ctx, ttf):
    S = MASTER
    out = Image.new("RGBA", (S, S), (0, 0, 0, 0))
    card = round(S * 0.57)
    _place(out, card_back(ttf, card), 10, S * 0.345, S * 0.35)
    _place(out, _face(ctx, card), -8, S * 0.655, S * 0.645)
    return out


def one_card(ctx):
    S = MASTER
    out = Image.new("RGBA", (S, S), (0, 0, 0, 0))
    _place(out, _face(ctx, round(S * 0.97)), 0, S / 2, S / 2)
    return out


def build(ctx):
    ttf = nunito_ttf(ctx)
    big, small = two_cards(ctx, ttf), one_card(ctx)
    for n in SIZES:
        img = (big if n >= 48 else small).resize((n, n), Image.LANCZOS)
        if n <= 32:
            img = img.filter(ImageFilter.UnsharpMask(radius=0.6, percent=60, threshold=0))
        path = ctx.path("icons", f"{n}.png")
        img.save(path + ".tmp", format="PNG")
        os.replace(path + ".tmp", path)
    return {"sizes": SIZES}
