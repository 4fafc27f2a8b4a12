#!/usr/bin/env python3
"""Writes the package's machine-readable copyright file (Debian copyright format 1.0): the
project's own work, and for every third-party asset source (licenses/sources.json of the
built assets) the installed files that use it, its holder and its licence's full text."""
import argparse
import json
import os
import sys

FORMAT = "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"


def indented(text):
    """A licence text as a field's continuation lines (blank lines become " .")."""
    return "\n".join(" " + line.rstrip() if line.strip() else " ." for line in text.strip("\n").splitlines())


def licence_text(path, holder_line_prefix="Copyright"):
    """The text of a licence file; consecutive blank lines are kept as one."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    lines = text.splitlines()
    # The MIT texts carry their holder's line, which belongs in the Copyright field.
    if lines and lines[0].startswith("MIT License"):
        lines = [l for l in lines if not l.startswith(holder_line_prefix)]
    kept = []
    for line in lines:
        if line.strip() or (kept and kept[-1].strip()):
            kept.append(line)
    return "\n".join(kept)


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--licenses", required=True, help="licenses/ of the built assets")
    ap.add_argument("--resources", required=True, help="installed path of iphonehd/, without the leading /")
    ap.add_argument("--icons", required=True, help="installed pattern of the application icons")
    ap.add_argument("--web", default="", help="installed path of the web page, when the package ships it")
    ap.add_argument("--name", required=True)
    ap.add_argument("--holder", required=True, help="holder of the project's own work")
    ap.add_argument("--year", required=True)
    ap.add_argument("--license", required=True, help="the project's licence (SPDX id or LicenseRef-...)")
    ap.add_argument("--license-text", required=True)
    ap.add_argument("--homepage", default="")
    ap.add_argument("--out", required=True)
    a = ap.parse_args()

    with open(os.path.join(a.licenses, "sources.json"), encoding="utf-8") as f:
        sources = json.load(f)

    def installed(pattern):
        # The icons go to the icon theme; the game keeps the window's among its resources.
        out = [a.icons, a.resources + "/icons/*"] if pattern == "icons/*" else [a.resources + "/" + pattern]
        if a.web:
            # The page has the same files, some with compressed twins (NAME.gz, NAME.br),
            # and the manifest's icons.
            out.append(f"{a.web}/resources/iphonehd/{pattern}" + ("" if pattern.endswith("*") else "*"))
            if pattern == "icons/*":
                out.append(f"{a.web}/icons/*")
        return out

    # Patterns of built files -> the sources they use; a file also made by our own recipes
    # (the common sheet, the launch picture, the icons) carries the project's licence too.
    own_too = {"Flipnook.*", "Default.png", "icons/*"}
    users = {}
    for s in sources:
        for p in s["files"]:
            users.setdefault(p, []).append(s)
    groups = {}
    for p, srcs in users.items():
        key = tuple(s["name"] for s in srcs) + (("own",) if p in own_too else ())
        groups.setdefault(key, []).append(p)

    out = [f"Format: {FORMAT}", f"Upstream-Name: {a.name}", f"Upstream-Contact: {a.holder}"]
    if a.homepage:
        out.append(f"Source: {a.homepage}")
    out += ["", "Files: *", f"Copyright: {a.year} {a.holder}", f"License: {a.license}", ""]
    by_name = {s["name"]: s for s in sources}
    for key, patterns in groups.items():
        srcs = [by_name[n] for n in key if n != "own"]
        holders = ([f"{a.year} {a.holder}"] if "own" in key else []) + [s["copyright"] for s in srcs]
        licences = ([a.license] if "own" in key else []) + [s["license"] for s in srcs]
        licences = list(dict.fromkeys(licences))
        files = [f for p in patterns for f in installed(p)]
        out.append("Files: " + "\n ".join(files))
        out.append("Copyright: " + "\n ".join(dict.fromkeys(holders)))
        out.append("License: " + " and ".join(licences))
        out.append("Comment: " + "; ".join(f"{s['name']} ({s['package']}, {s['upstream']})" for s in srcs))
        out.append("")
    out += [f"License: {a.license}", indented(a.license_text), ""]
    done = set()
    for s in sources:
        if s["license"] in done:
            continue
        done.add(s["license"])
        out += [f"License: {s['license']}", indented(licence_text(os.path.join(a.licenses, s["text"]))), ""]
    text = "\n".join(out).rstrip("\n") + "\n"
    tmp = a.out + ".tmp"
    os.makedirs(os.path.dirname(os.path.abspath(a.out)), exist_ok=True)
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, a.out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
