#!/usr/bin/env python3
"""Builds every asset of the game into OUT/iphonehd (default out/resources).

Each recipe in recipes/ is rebuilt only when its stamp (a hash of the recipe, the shared
code and tools it uses, and the pinned source packages) changed or an output is missing.
"""
import argparse
import concurrent.futures
import fcntl
import hashlib
import importlib
import json
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

# The picture library comes from Debian; a Python from elsewhere on PATH may lack it.
try:
    import PIL  # noqa: F401
except ImportError:
    if os.path.exists("/usr/bin/python3") and os.path.realpath(sys.executable) != os.path.realpath("/usr/bin/python3"):
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    sys.exit("assets: the Python imaging library is missing (Debian package python3-pil; run scripts/setup)")

sys.path.insert(0, os.path.join(HERE, "recipes"))
sys.path.insert(0, os.path.join(ROOT, "tools"))

# Built first: later recipes draw with the font file this one makes.
FIRST = ["fonts"]
RECIPES = ["common_sheet", "family_animals", "family_flying", "family_letters", "family_transports",
           "family_flags", "family_jobs", "splash", "particles", "effects", "music", "licenses",
           "icons", "fallback_fonts"]
LOCK = os.path.join(HERE, "package-lock.json")
SEARCH = [os.path.join(HERE, "recipes"), os.path.join(ROOT, "tools")]


def local_sources(module, seen=None):
    """The recipe's file and every recipe or tool module it imports, transitively."""
    import ast
    seen = set() if seen is None else seen
    for d in SEARCH:
        path = os.path.join(d, module + ".py")
        if os.path.isfile(path):
            break
    else:
        return seen
    if path in seen:
        return seen
    seen.add(path)
    with open(path, encoding="utf-8") as f:
        tree = ast.parse(f.read(), path)
    for node in ast.walk(tree):
        names = []
        if isinstance(node, ast.Import):
            names = [a.name.split(".")[0] for a in node.names]
        elif isinstance(node, ast.ImportFrom) and node.module and node.level == 0:
            names = [node.module.split(".")[0]]
        for n in names:
            local_sources(n, seen)
    return seen


def recipe_module(name):
    if name.startswith("family_"):
        return "families"
    return name


def recipe_hash(name):
    h = hashlib.sha256()
    mod = recipe_module(name)
    # A recipe may read files beyond its code (INPUTS: a function giving their paths).
    inputs = getattr(importlib.import_module(mod), "INPUTS", lambda: [])()
    for path in sorted(local_sources(mod)) + [LOCK] + sorted(inputs):
        with open(path, "rb") as f:
            h.update(os.path.basename(path).encode() + b"\0" + f.read())
    h.update(name.encode())
    return h.hexdigest()


def outputs_of(name):
    mod = importlib.import_module(recipe_module(name))
    outs = mod.OUTPUTS if not callable(mod.OUTPUTS) else mod.OUTPUTS(name)
    return list(outs)


def run_recipe(args):
    name, out_dir, cache_dir = args
    import common
    ctx = common.Context(os.path.join(out_dir, "iphonehd"), cache_dir)
    mod = importlib.import_module(recipe_module(name))
    t = time.time()
    info = mod.build(ctx, name) if name.startswith("family_") else mod.build(ctx)
    return name, time.time() - t, info


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--out", default=os.path.join(ROOT, "out", "resources"))
    ap.add_argument("--force", action="store_true", help="rebuild every recipe")
    ap.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    ap.add_argument("--only", nargs="*", help="build just these recipes")
    opts = ap.parse_args()
    out_dir = os.path.abspath(opts.out)
    os.makedirs(out_dir, exist_ok=True)
    if not os.path.isdir(os.path.join(HERE, "node_modules", "@iconify-json")):
        sys.exit("assets: the npm sources are missing: run `npm ci` in assets/ (scripts/setup does)")
    stamps = os.path.join(out_dir, ".stamps")
    cache = os.path.join(out_dir, ".cache")
    os.makedirs(stamps, exist_ok=True)
    with open(os.path.join(out_dir, ".lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)       # two builds sharing one folder take turns
        todo_all = FIRST + RECIPES
        if opts.only:
            unknown = set(opts.only) - set(todo_all)
            if unknown:
                sys.exit(f"assets: unknown recipes: {', '.join(sorted(unknown))}")
            todo_all = [r for r in todo_all if r in opts.only]
        stale = []
        for name in todo_all:
            stamp = os.path.join(stamps, name)
            want = recipe_hash(name)
            have = open(stamp).read().strip() if os.path.exists(stamp) else ""
            missing = [o for o in outputs_of(name) if not os.path.exists(os.path.join(out_dir, "iphonehd", o))]
            if opts.force or have != want or missing:
                stale.append((name, want))
        if not stale:
            print("assets: up to date")
            return 0
        t0 = time.time()
        failed = []
        first = [s for s in stale if s[0] in FIRST]
        rest = [s for s in stale if s[0] not in FIRST]
        for group in (first, rest):
            if not group:
                continue
            with concurrent.futures.ProcessPoolExecutor(max_workers=max(1, opts.jobs)) as ex:
                futs = {ex.submit(run_recipe, (n, out_dir, cache)): (n, h) for n, h in group}
                for fut in concurrent.futures.as_completed(futs):
                    n, h = futs[fut]
                    try:
                        _, secs, info = fut.result()
                    except Exception as e:  # report every failed recipe, not just the first
                        failed.append(n)
                        detail = e.stderr.decode(errors="replace") if isinstance(e, subprocess.CalledProcessError) and e.stderr else ""
                        print(f"assets: {n} FAILED: {e} {detail}", file=sys.stderr)
                        continue
                    missing = [o for o in outputs_of(n) if not os.path.exists(os.path.join(out_dir, "iphonehd", o))]
                    if missing:
                        failed.append(n)
                        print(f"assets: {n} did not write {', '.join(missing)}", file=sys.stderr)
                        continue
                    with open(os.path.join(stamps, n), "w") as f:
                        f.write(h + "\n")
                    print(f"assets: {n} built in {secs:.1f} s" + (f" {json.dumps(info)}" if info else ""))
            if failed:
                break
        print(f"assets: {len(stale) - len(failed)} recipes built in {time.time() - t0:.1f} s")
        return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
