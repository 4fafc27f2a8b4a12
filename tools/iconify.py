"""Standalone SVG documents from an icon-set JSON file (one `icons.json` per set).

Each set holds an `icons` object of SVG bodies with optional width/height (the file's
default otherwise) and `aliases` that name a parent plus optional flips and rotations.
"""
import json
import os
import subprocess


class IconSet:
    def __init__(self, path):
        with open(path, encoding="utf-8") as f:
            data = json.load(f)
        self.path = path
        self.icons = data["icons"]
        self.aliases = data.get("aliases", {})
        self.width = data.get("width", 16)
        self.height = data.get("height", 16)

    def __contains__(self, name):
        return name in self.icons or name in self.aliases

    def _resolve(self, name, depth=0):
        if depth > 8:
            raise ValueError(f"alias loop at {name!r} in {self.path}")
        if name in self.icons:
            icon = dict(self.icons[name])
            icon.setdefault("hFlip", False)
            icon.setdefault("vFlip", False)
            icon.setdefault("rotate", 0)
            return icon
        if name in self.aliases:
            alias = self.aliases[name]
            icon = self._resolve(alias["parent"], depth + 1)
            for key in ("body", "width", "height", "left", "top"):
                if key in alias:
                    icon[key] = alias[key]
            icon["hFlip"] ^= bool(alias.get("hFlip", False))
            icon["vFlip"] ^= bool(alias.get("vFlip", False))
            icon["rotate"] = (icon["rotate"] + alias.get("rotate", 0)) % 4
            return icon
        raise KeyError(f"no icon {name!r} in {self.path}")

    def svg(self, name):
        icon = self._resolve(name)
        w = icon.get("width", self.width)
        h = icon.get("height", self.height)
        left = icon.get("left", 0)
        top = icon.get("top", 0)
        transforms = []
        if icon["rotate"]:
            transforms.append(f"rotate({90 * icon['rotate']} {left + w / 2} {top + h / 2})")
        if icon["hFlip"] or icon["vFlip"]:
            sx = -1 if icon["hFlip"] else 1
            sy = -1 if icon["vFlip"] else 1
            cx, cy = left + w / 2, top + h / 2
            transforms.append(f"translate({cx} {cy}) scale({sx} {sy}) translate({-cx} {-cy})")
        body = icon["body"]
        if transforms:
            body = f'<g transform="{" ".join(transforms)}">{body}</g>'
        return (f'<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" '
                f'width="{w}" height="{h}" viewBox="{left} {top} {w} {h}">{body}</svg>')


def render_svg(svg_text, size, workdir, stem):
    """Renders an SVG text to a square RGBA PIL image of `size` pixels (aspect kept, centred)."""
    from PIL import Image
    os.makedirs(workdir, exist_ok=True)
    src = os.path.join(workdir, stem + ".svg")
    dst = os.path.join(workdir, stem + f"-{size}.png")
    with open(src, "w", encoding="utf-8") as f:
        f.write(svg_text)
    subprocess.run(["rsvg-convert", "-w", str(size), "-h", str(size), "--keep-aspect-ratio",
                    "-o", dst, src], check=True)
    img = Image.open(dst).convert("RGBA")
    if img.size != (size, size):
        square = Image.new("RGBA", (size, size), (0, 0, 0, 0))
        square.paste(img, ((size - img.width) // 2, (size - img.height) // 2))
        img = square
    return img
