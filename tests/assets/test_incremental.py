#!/usr/bin/env python3
"""The asset build is incremental: a second run does nothing, a missing output or a changed
stamp rebuilds just that recipe, and an unknown recipe name is refused."""
import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.path.join(ROOT, "assets", "build.py")


def build(out, *args):
    r = subprocess.run([sys.executable, BUILD, "--out", out, "--jobs", "2", *args], capture_output=True, text=True)
    return r.returncode, r.stdout + r.stderr


def main():
    failed = passed = 0

    def expect(ok, what, log):
        nonlocal failed, passed
        if ok:
            passed += 1
        else:
            failed += 1
            print(f"FAIL: {what}\n{log}")

    with tempfile.TemporaryDirectory() as out:
        only = ["--only", "licenses", "particles"]
        rc, log = build(out, *only)
        expect(rc == 0 and "licenses built" in log and "particles built" in log, "first build makes both", log)
        rc, log = build(out, *only)
        expect(rc == 0 and "up to date" in log, "second build does nothing", log)
        os.remove(os.path.join(out, "iphonehd", "cardClear.plist"))
        rc, log = build(out, *only)
        expect(rc == 0 and "particles built" in log and "licenses built" not in log,
               "a missing output rebuilds only its recipe", log)
        with open(os.path.join(out, ".stamps", "licenses"), "w") as f:
            f.write("stale\n")
        rc, log = build(out, *only)
        expect(rc == 0 and "licenses built" in log and "particles built" not in log,
               "a changed stamp rebuilds only its recipe", log)
        rc, log = build(out, "--only", "no-such-recipe")
        expect(rc != 0 and "unknown recipes: no-such-recipe" in log, "an unknown recipe is refused", log)
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
