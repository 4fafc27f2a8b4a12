"""The sparkle burst "cardClear.plist" shown when a pair is cleared (under a second)."""
import base64
import io
import os

from PIL import ImageFilter

import paint
from paint import Canvas

OUTPUTS = ["cardClear.plist", "cardClear.png"]

SETTINGS = [
    ("duration", 0.12), ("maxParticles", 60), ("emissionRate", 500),
    ("particleLifespan", 0.55), ("particleLifespanVariance", 0.2),
    ("angle", 90), ("angleVariance", 180),
    ("speed", 260), ("speedVariance", 90),
    ("gravityx", 0), ("gravityy", -320),
    ("radialAcceleration", -120), ("radialAccelVariance", 40),
    ("tangentialAcceleration", 0), ("tangentialAccelVariance", 60),
    ("sourcePositionVariancex", 40), ("sourcePositionVariancey", 40),
    ("startParticleSize", 46), ("startParticleSizeVariance", 18),
    ("finishParticleSize", 8), ("finishParticleSizeVariance", 4),
    ("rotationStart", 0), ("rotationStartVariance", 180),
    ("rotationEnd", 360), ("rotationEndVariance", 180),
    ("startColorRed", 1.0), ("startColorGreen", 0.85), ("startColorBlue", 0.35), ("startColorAlpha", 1.0),
    ("startColorVarianceRed", 0.0), ("startColorVarianceGreen", 0.15), ("startColorVarianceBlue", 0.35),
    ("startColorVarianceAlpha", 0.0),
    ("finishColorRed", 1.0), ("finishColorGreen", 0.4), ("finishColorBlue", 0.8), ("finishColorAlpha", 0.0),
    ("finishColorVarianceRed", 0.0), ("finishColorVarianceGreen", 0.2), ("finishColorVarianceBlue", 0.2),
    ("finishColorVarianceAlpha", 0.0),
]


def sparkle(size=64):
    """A white four-pointed twinkle with a soft glow (the emitter tints it)."""
    c = Canvas(size, size)
    h = size / 2
    pts = paint.star_points(h, h, h * 0.98, h * 0.16, n=4, rot=-90)
    m = c.shape_mask("poly", None, points=pts)
    glow = c.shape_mask("ellipse", (h - h * 0.45, h - h * 0.45, h + h * 0.45, h + h * 0.45)).filter(
        ImageFilter.GaussianBlur(size * 0.6))
    c.fill(glow, (255, 255, 255, 170))
    c.fill(m, (255, 255, 255, 255))
    return c.done()


def build(ctx):
    tex = sparkle()
    buf = io.BytesIO()
    tex.save(buf, format="PNG")
    png = buf.getvalue()
    with open(ctx.path("cardClear.png") + ".tmp", "wb") as f:
        f.write(png)
    os.replace(ctx.path("cardClear.png") + ".tmp", ctx.path("cardClear.png"))
    lines = ['<?xml version="1.0" encoding="UTF-8"?>', '<plist version="1.0">', "<dict>"]
    for k, v in SETTINGS:
        tag = "integer" if isinstance(v, int) and not isinstance(v, bool) else "real"
        lines.append(f"  <key>{k}</key><{tag}>{v}</{tag}>")
    lines += ["  <key>blendAdditive</key><true/>",
              "  <key>textureFileName</key><string>cardClear.png</string>",
              f"  <key>textureImageData</key><string>{base64.b64encode(png).decode()}</string>",
              "</dict>", "</plist>", ""]
    path = ctx.path("cardClear.plist")
    with open(path + ".tmp", "w", encoding="utf-8") as f:
        f.write("\n".join(lines))
    os.replace(path + ".tmp", path)
    return None
