"""Licence texts of every third-party source shipped with the built assets."""
import json
import os

from common import NODE
from families import FAMILIES

OUTPUTS = ["licenses/README.txt", "licenses/fluent-emoji-flat-MIT.txt", "licenses/circle-flags-MIT.txt",
           "licenses/Nunito-OFL.txt", "licenses/Noto-OFL.txt", "licenses/sources.json"]

MIT = """MIT License

Copyright (c) {holder}

Permission is hereby granted, free of charge, to any person obtaining a copy
of this software and associated documentation files (the "Software"), to deal
in the Software without restriction, including without limitation the rights
to use, copy, modify, merge, publish, distribute, sublicense, and/or sell
copies of the Software, and to permit persons to whom the Software is
furnished to do so, subject to the following conditions:

The above copyright notice and this permission notice shall be included in all
copies or substantial portions of the Software.

THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR
IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY,
FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE
AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER
LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM,
OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN THE
SOFTWARE.
"""

README = """Third-party sources of the Flipnook assets
==========================================

Pictures of the card families, the children, icons on buttons (gear, trophy, swan,
shopping bags, cloud, no-entry sign) and the family buttons:
  Fluent Emoji Flat ({emoji_ver}), by {emoji_author} - MIT licence, see fluent-emoji-flat-MIT.txt
  Pictures are rendered from the vector originals, resized and placed on our own backgrounds.

Round flags of the Flags family and the flags family button:
  Circle Flags ({flags_ver}), by {flags_author} - MIT licence, see circle-flags-MIT.txt

Fonts: fonts/disko.fnt with fonts/disko.png (a bitmap rendering), rager.otf (the font file
itself), and all lettering drawn into pictures:
  Nunito Black ({nunito_ver}), The Nunito Project Authors - SIL Open Font License 1.1,
  see Nunito-OFL.txt. "rager.otf" is Nunito Black (Latin and Latin Extended pieces merged)
  under a different file name; the font's own name is unchanged.

Letters of other scripts (fallback/*: Arabic, Hebrew, Devanagari, Greek and Cyrillic,
Chinese, Japanese and Korean), each cut down to the characters of the game's texts:
  Noto Sans and Noto Sans CJK (Debian {noto_ver}), Google LLC - SIL Open Font License 1.1,
  see Noto-OFL.txt.

Everything else (cards, backgrounds, buttons, panels, particle texture, the launch
picture, every sound effect and the three music tracks) is drawn or synthesised by the
Flipnook asset recipes and belongs to the Flipnook project.
"""


NOTO_COPYRIGHT = "Copyright 2010-2020 Google Inc., 2015-2020 Google LLC (Noto fonts)"


def _debian_version(package):
    """The installed Debian package's version, from dpkg's status file."""
    try:
        with open("/var/lib/dpkg/status", encoding="utf-8") as f:
            for block in f.read().split("\n\n"):
                fields = dict(line.split(": ", 1) for line in block.splitlines() if ": " in line and line[0] != " ")
                if fields.get("Package") == package and "installed" in fields.get("Status", ""):
                    return f"{package} {fields.get('Version', '')}"
    except OSError:
        pass
    return package


def _pkg(name):
    with open(os.path.join(NODE, *name.split("/"), "package.json"), encoding="utf-8") as f:
        return json.load(f)


def _info(name):
    with open(os.path.join(NODE, *name.split("/"), "info.json"), encoding="utf-8") as f:
        return json.load(f)


def _write(path, text):
    with open(path + ".tmp", "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(path + ".tmp", path)


def _sources(emoji, flags, nunito_copyright):
    """Each third-party source: who holds it, its licence, and the built files that use it
    (patterns below iphonehd/), for the package's copyright file."""
    def families(kind):
        return [f"{stem}.*" for stem, k, _ in FAMILIES.values() if k == kind]

    def version(pkg):
        return "npm " + pkg + " " + _pkg(pkg)["version"]

    return [
        {"name": "Fluent Emoji Flat", "package": version("@iconify-json/fluent-emoji-flat"),
         "upstream": emoji["author"].get("url", ""), "copyright": emoji["author"]["name"], "license": "MIT",
         "text": "fluent-emoji-flat-MIT.txt",
         "files": families("emoji") + ["Flipnook.*", "Default.png", "icons/*"]},
        {"name": "Circle Flags", "package": version("@iconify-json/circle-flags"),
         "upstream": flags["author"].get("url", ""), "copyright": flags["author"]["name"], "license": "MIT",
         "text": "circle-flags-MIT.txt", "files": families("flags") + ["Flipnook.*"]},
        {"name": "Nunito Black", "package": version("@fontsource/nunito"),
         "upstream": "https://github.com/googlefonts/nunito", "copyright": nunito_copyright, "license": "OFL-1.1",
         "text": "Nunito-OFL.txt",
         "files": families("letters") + ["fonts/*", "rager.otf", "Flipnook.*", "Default.png", "icons/*"]},
        {"name": "Noto Sans, Noto Sans CJK",
         "package": "Debian " + _debian_version("fonts-noto-core") + ", " + _debian_version("fonts-noto-cjk"),
         "upstream": "https://github.com/notofonts", "copyright": NOTO_COPYRIGHT, "license": "OFL-1.1",
         "text": "Noto-OFL.txt", "files": ["fallback/*"]},
    ]


def build(ctx):
    emoji, flags = _info("@iconify-json/fluent-emoji-flat"), _info("@iconify-json/circle-flags")
    _write(ctx.path("licenses", "fluent-emoji-flat-MIT.txt"), MIT.format(holder=emoji["author"]["name"]))
    _write(ctx.path("licenses", "circle-flags-MIT.txt"), MIT.format(holder=flags["author"]["name"]))
    with open(os.path.join(NODE, "@fontsource", "nunito", "LICENSE"), encoding="utf-8") as f:
        ofl = f.read()
    _write(ctx.path("licenses", "Nunito-OFL.txt"), ofl)
    # The same licence text under Noto's own notice.
    body = ofl[ofl.index("This Font Software is licensed"):] if "This Font Software is licensed" in ofl else ofl
    _write(ctx.path("licenses", "Noto-OFL.txt"), NOTO_COPYRIGHT + "\n\n" + body)
    # "Copyright 2014 The Nunito Project Authors (https://...)": the holder without the address
    first = ofl.splitlines()[0]
    holder = first[len("Copyright "):first.index(" (")] if first.startswith("Copyright ") and " (" in first else first
    _write(ctx.path("licenses", "sources.json"), json.dumps(_sources(emoji, flags, holder), indent=1) + "\n")
    _write(ctx.path("licenses", "README.txt"), README.format(
        emoji_ver="@iconify-json/fluent-emoji-flat " + _pkg("@iconify-json/fluent-emoji-flat")["version"],
        emoji_author=emoji["author"]["name"],
        flags_ver="@iconify-json/circle-flags " + _pkg("@iconify-json/circle-flags")["version"],
        flags_author=flags["author"]["name"],
        nunito_ver="@fontsource/nunito " + _pkg("@fontsource/nunito")["version"],
        noto_ver=_debian_version("fonts-noto-core") + ", " + _debian_version("fonts-noto-cjk")))
    return None
