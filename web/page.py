#!/usr/bin/env python3
"""Lays out the page's folder: the game's resources as single files with their list
(resources/files.json), the host module beside the page, and a gzip and a brotli twin of
every file worth compressing, so a server can send them as they are."""
import argparse
import gzip
import json
import os
import shutil
import subprocess
import sys

try:
    import brotli
except ImportError:  # the page works without; only the .br twins are missing
    brotli = None

# Fetched before the first frame: everything the game reads through its files. Music
# streams when played; the licence texts and icons are for people and the page's manifest.
LATER = ("music/", "licenses/", "icons/")
COMPRESSIBLE = (".html", ".js", ".wasm", ".json", ".plist", ".fnt", ".txt", ".css", ".svg", ".webmanifest", ".ttf", ".otf")


def copy_if_changed(src, dst):
    if os.path.exists(dst):
        s, d = os.stat(src), os.stat(dst)
        if s.st_size == d.st_size and int(s.st_mtime) <= int(d.st_mtime):
            return False
    os.makedirs(os.path.dirname(dst), exist_ok=True)
    shutil.copy2(src, dst)
    return True


def twins(path):
    data = None
    for ext, pack in ((".gz", lambda b: gzip.compress(b, 9, mtime=0)),
                      (".br", (lambda b: brotli.compress(b, quality=11)) if brotli else None)):
        if pack is None:
            continue
        out = path + ext
        if os.path.exists(out) and os.stat(out).st_mtime >= os.stat(path).st_mtime:
            continue
        if data is None:
            with open(path, "rb") as f:
                data = f.read()
        with open(out + ".part", "wb") as f:
            f.write(pack(data))
        os.replace(out + ".part", out)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--resources", required=True, help="the generated resources (out/resources)")
    ap.add_argument("--source", required=True, help="the source tree")
    ap.add_argument("--out", required=True, help="the page's folder")
    ap.add_argument("--version", default="")
    ap.add_argument("--build", default="")
    a = ap.parse_args()

    src = os.path.join(a.resources, "iphonehd")
    if not os.path.isdir(src):
        sys.exit(f"page: no resources in {src} (run the asset build first)")
    dst = os.path.join(a.out, "resources")
    files, later = {}, []
    for root, dirs, names in os.walk(src):
        dirs.sort()
        for name in sorted(names):
            if name.startswith(".") or name.endswith((".part", ".lock")):
                continue
            full = os.path.join(root, name)
            rel = os.path.relpath(full, a.resources).replace(os.sep, "/")
            copy_if_changed(full, os.path.join(dst, rel))
            inner = os.path.relpath(full, src).replace(os.sep, "/")
            if inner.startswith(LATER):
                later.append(rel)
            files[rel] = os.path.getsize(full)
    listing = os.path.join(dst, "files.json")
    text = json.dumps({"files": files, "later": later}, indent=0, sort_keys=True)
    if not os.path.exists(listing) or open(listing).read() != text:
        with open(listing, "w") as f:
            f.write(text)

    # The JavaScript host (host.js), the offline copy and the manifest, when the tree has
    # their build step.
    host = os.path.join(a.source, "host", "web", "build.py")
    if os.path.isfile(host):
        args = [sys.executable, host, "--out", a.out]
        if a.version:
            args += ["--version", a.version]
        if a.build:
            args += ["--build", a.build]
        subprocess.run(args, check=True)

    for root, _, names in os.walk(a.out):
        for name in names:
            if name.endswith(COMPRESSIBLE):
                twins(os.path.join(root, name))


if __name__ == "__main__":
    main()
