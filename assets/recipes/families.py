"""The six family sheets, each with "card1.png" to "card18.png" for the card faces."""
from PIL import Image

import sheetpack
from paint import Canvas, darker, text_image
from common import emoji, nunito_ttf
from looks import sticker

PIC = 196            # a card picture's frame: sits inside the 250-unit card with a margin

FAMILIES = {
    "family_animals": ("Animals", "emoji", [
        "lion", "tiger-face", "monkey-face", "elephant", "giraffe", "zebra", "panda", "koala", "frog",
        "penguin", "owl", "rabbit-face", "pig-face", "turtle", "octopus", "spouting-whale", "cow-face", "crab"]),
    "family_flying": ("FlyingObjects", "emoji", [
        "airplane", "helicopter", "rocket", "parachute", "kite", "balloon", "flying-saucer", "butterfly",
        "honeybee", "eagle", "parrot", "satellite", "bat", "lady-beetle", "flying-disc", "bird",
        "small-airplane", "dragon"]),
    "family_transports": ("Transports", "emoji", [
        "automobile", "bus", "locomotive", "bicycle", "motorcycle", "tractor", "ambulance", "fire-engine",
        "police-car", "taxi", "sailboat", "ship", "speedboat", "kick-scooter", "delivery-truck", "racing-car",
        "tram", "canoe"]),
    "family_jobs": ("Jobs", "emoji", [
        "woman-firefighter-light", "man-health-worker-dark", "woman-police-officer-medium",
        "man-cook-medium-light", "woman-farmer-dark", "man-teacher-light", "woman-astronaut-medium-dark",
        "man-pilot-medium", "woman-artist-light", "man-scientist-dark", "woman-mechanic-medium-light",
        "man-construction-worker-medium-dark", "woman-judge-medium", "man-singer-light",
        "woman-technologist-dark", "man-detective-medium", "woman-guard-medium-light",
        "man-factory-worker-light"]),
    # round flags that stay clear at the smallest card scale (no white-field or crest-only flags)
    "family_flags": ("Flags", "flags", [
        "br", "de", "fr", "es", "gb", "us", "ca", "se", "gr", "ch", "tr", "cn", "in", "au", "ua", "jm",
        "za", "it"]),
    "family_letters": ("Letters", "letters", [chr(ord("A") + i) for i in range(18)]),
}


def OUTPUTS(name):
    stem = FAMILIES[name][0]
    return [f"{stem}.plist", f"{stem}.png"]


# one colour per letter, bright but dark enough to read on the white card
LETTER_COLORS = ["#e53935", "#1e88e5", "#43a047", "#fb8c00", "#8e24aa", "#00acc1", "#d81b60", "#7cb342",
                 "#3949ab", "#f4b400", "#00897b", "#f4511e", "#5e35b1", "#039be5", "#c0ca33", "#ec407a",
                 "#6d4c41", "#26a69a"]


def letter_color(i):
    from paint import rgba
    return rgba(LETTER_COLORS[i])


def letter_picture(ttf, ch, i):
    col = letter_color(i)
    t = text_image(ch, ttf, 176, col, outline=darker(col, 0.38), outline_w=5,
                   shadow=(0, 5, 2, (43, 35, 80, 90)))
    c = Canvas(PIC, PIC)
    s = min(1.0, (PIC - 8) / max(t.width, t.height))
    if s < 1:
        t = t.resize((round(t.width * s), round(t.height * s)), Image.LANCZOS)
    c.paste(t, PIC / 2, PIC / 2)
    return c.done()


def build(ctx, name):
    stem, kind, items = FAMILIES[name]
    assert len(items) == 18 and len(set(items)) == 18
    frames = {}
    ttf = nunito_ttf(ctx) if kind == "letters" else None
    for i, item in enumerate(items):
        if kind == "letters":
            pic = letter_picture(ttf, item, i)
        elif kind == "flags":
            flag = emoji(ctx, item, PIC - 16, "flags")
            pic = sticker(flag, width=3, color=(205, 200, 225, 255), shadow=True)
        else:
            pic = emoji(ctx, item, PIC)
        if pic.size != (PIC, PIC):
            c = Canvas(PIC, PIC)
            c.paste(pic, PIC / 2, PIC / 2)
            pic = c.done()
        frames[f"card{i + 1}.png"] = pic
    w, h = sheetpack.pack(frames, f"{stem}.png", ctx.out)
    return {"sheet": [w, h]}
