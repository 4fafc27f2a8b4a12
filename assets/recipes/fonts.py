"""The bitmap font "fonts/disko.fnt" and the TrueType file "rager.otf" (Nunito Black)."""
import shutil

from common import nunito_ttf
import fontbake

OUTPUTS = ["fonts/disko.fnt", "fonts/disko.png", "rager.otf"]


def build(ctx):
    ttf = nunito_ttf(ctx)
    shutil.copyfile(ttf, ctx.path("rager.otf"))
    kern = [ord(c) for c in "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz.,:'-"]
    info = fontbake.bake(ttf, ctx.path("fonts"), "disko", "Disko", px=40, line_height=48, base=38,
                         chars=fontbake.charset_latin(), outline=3, soft=1.2, kerning_chars=kern,
                         compose={0x133: "ij"})
    return info
