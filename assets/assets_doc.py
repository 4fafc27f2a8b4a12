"""Writes docs/ASSETS.md: every built asset with its source package and licence."""
import json
import os
import plistlib

from families import FAMILIES

EMOJI = "Fluent Emoji Flat (npm `@iconify-json/fluent-emoji-flat` {v}), MIT"
FLAGS = "Circle Flags (npm `@iconify-json/circle-flags` {v}), MIT"
NUNITO = "Nunito Black (npm `@fontsource/nunito` {v}), OFL-1.1"
OWN = "made by `assets/recipes/{r}.py`"

# frame -> (what it is, sources)
COMMON = {
    "blank.png": ("white rounded card face, 250 x 250", "own"),
    "backCard.png": ("card back: orange-pink with stars and a question mark, 250 x 250", "own+nunito"),
    "mainBackGround.png": ("main screen: sky, sun, clouds, hills; 640 x 1400", "own"),
    "backGroundBoard.png": ("board: blue-violet with soft bubbles; 640 x 1400", "own"),
    "gameTitle.png": ("two-line coloured word mark, fits inside the family-button ring", "own+nunito"),
    "button.png": ("wide orange button (captions are added by the game)", "own"),
    "button-pressed.png": ("its pressed state", "own"),
    "back.png": ("blue round button, left arrow (turned 180° it is the start button)", "own"),
    "backPressed.png": ("its pressed state", "own"),
    "pause.png": ("purple round pause button, 140 x 140 (the board's bottom strip height)", "own"),
    "pausePressed.png": ("its pressed state", "own"),
    "resumeGame.png": ("green play button", "own"), "resumeGamePressed.png": ("pressed", "own"),
    "restartGame.png": ("orange restart button", "own"), "restartGamePressed.png": ("pressed", "own"),
    "backMenu.png": ("blue home button", "own"), "backMenuPressed.png": ("pressed", "own"),
    "close-button.png": ("red round close button", "own"),
    "configIcon.png": ("teal button with a gear", "own+emoji"), "configIconPressed.png": ("pressed", "own+emoji"),
    "PlmIcon.png": ("studio button: purple with the studio's swan", "own+emoji"),
    "PlmIconPressed.png": ("pressed", "own+emoji"),
    "rank-icon.png": ("pink button with a trophy", "own+emoji"), "rank-icon-pressed.png": ("pressed", "own+emoji"),
    "MoreApps.png": ("store button: green with shopping bags", "own+emoji"),
    "MoreAppsPressed.png": ("pressed", "own+emoji"),
    "facebookIcon.png": ("social login: two white friends (person silhouettes) on the usual blue", "own"),
    "facebookIconPressed.png": ("pressed", "own"),
    "twitterIcon.png": ("microblog: white megaphone with two sound waves on light blue", "own"),
    "twitterIconPressed.png": ("pressed", "own"),
    "googlePlusIcon.png": ("community page: white chat bubble (three dots) with a bold plus on red", "own"),
    "googlePlusIconPressed.png": ("pressed", "own"),
    "facebook-button.png": ("wide blue login/invite button with a round white badge of two blue friends; caption room on the right", "own"),
    "facebook-button-pressed.png": ("pressed", "own"),
    "button-rankings.png": ("teal ranking tab, nine-slice (60 x 60, corners 20)", "own"),
    "pause-frame.png": ("violet panel with white border, nine-slice (150 x 150, corners 50)", "own"),
    "notification-box.png": ("dark blue notification/loading box, nine-slice (120 x 120)", "own"),
    "table-view-rank.png": ("translucent white table background, nine-slice (96 x 96)", "own"),
    "selection.png": ("white pill ring marking the chosen option (tintable)", "own"),
    "star.png": ("white rounded star (tinted by the star burst)", "own"),
    "loading.png": ("ring of coloured dots (spins)", "own"),
    "user-icon.png": ("placeholder profile picture, 100 x 100", "own"),
    "user-icon-frame.png": ("white ring around a 100 x 100 picture (tinted with medal colours)", "own"),
    "user-icon-mask.png": ("white disc, stencil of the round profile pictures", "own"),
    "box-selection.png": ("white check box (tinted green)", "own"),
    "box-selected.png": ("white check mark (tinted green)", "own"),
    "no-connection.png": ("cloud with a no-entry sign", "own+emoji"),
    "Pelmarsh.png": ("studio logo: swan and the studio name", "own+emoji+nunito"),
}
KIDS = ["girl-light", "boy-medium-dark", "girl-dark", "boy-medium-light", "child-medium"]
FAMILY_BUTTONS = {"animals": "lion", "letters": "A B C lettering", "jobs": "woman-firefighter-medium-light",
                  "transports": "bus", "flying": "airplane", "flags": "flags br, gb, jp"}


def dims(sheet):
    return sheet["meta"]["size"].strip("{}").replace(",", " x ")


def versions(node):
    out = {}
    for pkg in ("@iconify-json/fluent-emoji-flat", "@iconify-json/circle-flags", "@fontsource/nunito"):
        with open(os.path.join(node, *pkg.split("/"), "package.json"), encoding="utf-8") as f:
            out[pkg] = json.load(f)["version"]
    return out


def src_text(kind, v, recipe="common_sheet"):
    parts = []
    for k in kind.split("+"):
        if k == "own":
            parts.append(OWN.format(r=recipe))
        elif k == "emoji":
            parts.append(EMOJI.format(v=v["@iconify-json/fluent-emoji-flat"]))
        elif k == "flags":
            parts.append(FLAGS.format(v=v["@iconify-json/circle-flags"]))
        elif k == "nunito":
            parts.append(NUNITO.format(v=v["@fontsource/nunito"]))
    return "; ".join(parts)


def write(path, res, node):
    v = versions(node)
    with open(os.path.join(res, "Flipnook.plist"), "rb") as f:
        sheet = plistlib.load(f)
    L = ["# Assets", "",
         "Every picture, sheet, font, particle file, sound and music track of the game is generated by",
         "`python3 assets/build.py --out DIR` (default `out/resources`; the CMake target `assets` runs it",
         "into `FLIPNOOK_RESOURCES_DIR`) from the packages below; nothing is downloaded at run time.",
         "Each recipe in `assets/recipes/` carries a stamp (hash of the recipe, the shared code in",
         "`tools/` and the npm lock file), so an unchanged recipe does nothing. A full build takes about",
         "20 s of CPU. The contact sheets and screen mock-ups in `docs/assets/` come from",
         "`python3 assets/contact_sheets.py` (this file too).", "",
         "## Sources and licences", "",
         "| Source | Package (pinned in `assets/package-lock.json` or Debian) | Licence | Used for |",
         "|---|---|---|---|",
         f"| Fluent Emoji Flat, Microsoft Corporation | npm `@iconify-json/fluent-emoji-flat` {v['@iconify-json/fluent-emoji-flat']} | MIT | card pictures of animals, flying objects, transports, jobs; the children; icons on buttons |",
         f"| Circle Flags, HatScripts | npm `@iconify-json/circle-flags` {v['@iconify-json/circle-flags']} | MIT | the Flags family, the flags button |",
         f"| Nunito Black, The Nunito Project Authors | npm `@fontsource/nunito` {v['@fontsource/nunito']} | OFL-1.1 | `fonts/disko.fnt`, `rager.otf`, all lettering in pictures |",
         "| Noto Sans (Arabic, Hebrew, Devanagari, Greek and Cyrillic) and Noto Sans CJK, Google | Debian `fonts-noto-core`, `fonts-noto-cjk` | OFL-1.1 | `fallback/*`: the letters of other scripts |",
         "| Flipnook's own recipes | Python 3 with Debian `python3-pil`, `python3-numpy`, `fonttools`, `librsvg2-bin`, `sox`, `espeak-ng`, `vorbis-tools`, `lame` | the project's | cards, backgrounds, buttons (with the social glyphs), panels, particles, launch picture, all sounds and music |",
         "",
         "The licence texts ship in `iphonehd/licenses/` of the built assets (`README.txt` says which",
         "asset uses which source). No picture, sound or font of another memory game is used; the social",
         "and store buttons are generic glyphs drawn by our own recipes (two friends, a chat bubble with a",
         "plus, a megaphone) or taken from the emoji set (shopping bags), in the networks' usual colours;",
         "no letter, bird or other part of a real logo is copied.", "",
         "## Files in `iphonehd/`", "",
         "| File | What | Source |", "|---|---|---|",
         f"| `Flipnook.plist`, `Flipnook.png` | common sheet, {dims(sheet)} pixels, {len(sheet['frames'])} frames (below) | `assets/recipes/common_sheet.py` |",
    ]
    for key, (stem, kind, _) in FAMILIES.items():
        with open(os.path.join(res, f"{stem}.plist"), "rb") as f:
            fam = plistlib.load(f)
        L.append(f"| `{stem}.plist`, `{stem}.png` | family sheet, {dims(fam)} pixels, `card1.png` to `card18.png` | "
                 + src_text({"emoji": "emoji", "flags": "flags", "letters": "nunito"}[kind], v) + " |")
    L += [
        "| `cardClear.plist`, `cardClear.png` | sparkle burst: 0.12 s of emission, particles live 0.35-0.75 s, additive, golden to pink; texture also embedded | " + OWN.format(r="particles") + " |",
        "| `Default.png` | launch picture, 640 x 1400 (covers 640 x 1136 and taller screens) | " + OWN.format(r="splash") + "; " + src_text("emoji+nunito", v) + " |",
        "| `fonts/disko.fnt`, `fonts/disko.png` | bitmap font: white glyphs with a soft dark outline, size 40, line height 48, 327 characters: ASCII, Latin-1, Latin Extended-A (ĳ drawn as i + j; no long s, which Nunito lacks), dashes, quotes, €; kerning pairs for Latin letters | " + src_text("nunito", v) + "; baked by `tools/fontbake.py` |",
        "| `rager.otf` | TrueType font file for the social captions: Nunito Black (Latin + Latin Extended) | " + src_text("nunito", v) + " |",
        "| `fallback/arabic.ttf`, `hebrew.ttf`, `devanagari.ttf`, `sans.ttf` (Greek, Cyrillic), `cjk.otf` | stand-in fonts for the letters Nunito lacks, tried in this order; each cut (fontTools' subsetter, every layout rule kept) to the characters of the `Texts*.properties` bundles that no earlier font has | Noto Sans / Noto Sans CJK Bold (Debian `fonts-noto-core`, `fonts-noto-cjk`), OFL-1.1; `assets/recipes/fallback_fonts.py` |",
        "| `effects/flip.ogg` | card turn: soft filtered-noise swish with a rising tone, 0.13 s | " + OWN.format(r="effects") + " |",
        "| `effects/button.ogg` | switch/choice: a round pop, 0.12 s | " + OWN.format(r="effects") + " |",
        "| `effects/select.ogg` | menu navigation: two-note bell blip, 0.24 s | " + OWN.format(r="effects") + " |",
        "| `effects/glitter.ogg` | pair cleared: a cascade of high bell pings, 0.9 s | " + OWN.format(r="effects") + " |",
        "| `effects/yeah.ogg` | star burst: a bright spoken \"Yeah!\" (espeak-ng, pitched up), 0.4 s | " + OWN.format(r="effects") + " |",
        "| `effects/cheers.ogg` | board cleared: bell fanfare, small applause and a little crowd shouting \"Hooray!\" and \"Yay!\", 1.8 s | " + OWN.format(r="effects") + " |",
        "| `music/main-menu.mp3` | gentle bell tune in C, 96 bpm, 16 bars, 40.0 s loop | " + OWN.format(r="music") + " |",
        "| `music/game-01.mp3` | lightly swung tune in G, 118 bpm, 24 bars, 48.8 s loop | " + OWN.format(r="music") + " |",
        "| `music/game-02.mp3` | tune in D, 108 bpm, 20 bars, 44.4 s loop | " + OWN.format(r="music") + " |",
        "| `licenses/` | MIT texts of both picture sets, the OFL of Nunito and of Noto, a README | `assets/recipes/licenses.py` |",
        "| `icons/16.png` to `icons/512.png` | the application's icon at 16, 24, 32, 48, 64, 128, 192, 256 and 512 pixels: the card back and the lion's card, tilted; below 48 pixels the lion's card alone (installed into the desktop's icon theme; the game shows `icons/64.png` as its window's icon; the web page's manifest names 128 to 512) | " + OWN.format(r="icons") + "; " + src_text("emoji+nunito", v) + " |",
        "",
        "Sounds are 44.1 kHz mono, peak-normalised to -1 dBFS with 3 ms fades (no clicks); effects are",
        "Ogg Vorbis (`oggenc -q 4`), music MP3 (`lame -V 4`). Music loops are a whole number of bars;",
        "every note has faded before the loop point and the first 10 ms and last 40 ms are silent, so the",
        "decoder's padding at the seam sounds like a rest. SDL_mixer 2.6 reads the encoder's gapless",
        "header: it reports 40.000, 48.814 and 44.444 s, the exact lengths of the loops.", "",
        "Texture memory: the common sheet decodes to 16 MiB (2048 x 2048 RGBA); each family sheet to",
        "2 or 4 MiB, and the game holds one family sheet at a time. All sheets together: 36 MiB.", "",
        "## Frames of `Flipnook.plist`", "",
        "Contact sheet: `docs/assets/Flipnook-frames.png` and `docs/assets/Flipnook-backgrounds.png`.", "",
        "| Frame | Size | What | Source |", "|---|---|---|---|",
    ]
    for name in sorted(sheet["frames"], key=str.lower):
        size = sheet["frames"][name]["sourceSize"].strip("{}").replace(",", " x ")
        if name in COMMON:
            what, kind = COMMON[name]
        elif name.startswith("kid0"):
            what, kind = (f"child: Fluent emoji `{KIDS[int(name[4]) - 1]}` with a white sticker edge", "emoji")
        else:
            fam = name.replace("-pressed", "").replace(".png", "")
            what, kind = (f"family button ({FAMILY_BUTTONS[fam]})" + (", pressed" if "-pressed" in name else ""),
                          "own+flags" if fam == "flags" else ("own+nunito" if fam == "letters" else "own+emoji"))
        L.append(f"| `{name}` | {size} | {what} | {src_text(kind, v)} |")
    L += ["", "## Checks", "",
          "`ctest -L assets` (tests/assets/): `assets_build` builds the assets first (a fixture; nothing",
          "happens when they are current), `assets_check` fails on any frame or file that the game's code",
          "(every quoted name in `game/`) or `tests/assets/required.txt` asks for and the build lacks, on",
          "sheets over 2048 x 2048, broken plists or fonts, missing glyphs, a burst longer than a second, or",
          "sounds of the wrong length; `assets_checker_catches_faults` damages copies to prove the check",
          "fails; `assets_engine_load` loads everything through the engine; `assets_incremental` covers",
          "the stamps.", "",
          "## Card pictures", "",
          "Each family sheet holds `card1.png` to `card18.png`, 196 x 196, centred on the 250 x 250 card.",
          "Contact sheets: `docs/assets/<Family>-cards.png`.", ""]
    for key, (stem, kind, items) in FAMILIES.items():
        what = {"emoji": "Fluent emoji", "flags": "Circle Flags code", "letters": "letter (Nunito Black, its own colour)"}[kind]
        L.append(f"- `{stem}.plist` ({what}): " + ", ".join(f"{i + 1} `{n}`" for i, n in enumerate(items)))
    L.append("")
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(L))
