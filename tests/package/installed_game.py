#!/usr/bin/env python3
"""The installed game, as a family gets it.

Without --root: `cmake --install` of the build folder into a temporary root (prefix /usr,
so the tree looks like the package's). With --root DIR: the game already installed there
(CI passes / after installing the Debian package).

Checks: the desktop entry and the metainfo pass the desktop's own validators; the icons
are there at every usual size; the copyright file covers every asset source; the launcher's
--help, --version and its answers to a user's mistakes, and the ranking service's; and the
game, started from its installed path with a clean environment, opens its window with its
class and icon, starts the installed ranking service, shows the main screen (a screenshot, checked not blank) while reading
nothing from the source or build tree (the files its processes map and hold open, and the
resource root it logs), and stops the service when it ends."""
import argparse
import configparser
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.request
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from driver import ensure_display  # noqa: E402

ICON_SIZES = [16, 24, 32, 48, 64, 128, 256, 512]
failures = []


def check(ok, what, detail=""):
    if not ok:
        failures.append(what + (f"\n    {detail}" if detail else ""))
    return ok


def run(cmd, **kw):
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=120, **kw)


def install(build, root):
    r = run(["cmake", "--install", build, "--prefix", "/usr"], env={**os.environ, "DESTDIR": root})
    if r.returncode != 0:
        sys.exit(f"cmake --install failed:\n{r.stdout}{r.stderr}")


def check_desktop_entry(usr, app_id):
    path = os.path.join(usr, "share", "applications", app_id + ".desktop")
    if not check(os.path.isfile(path), "desktop entry installed", path):
        return
    r = run(["desktop-file-validate", path])
    check(r.returncode == 0 and not (r.stdout + r.stderr).strip(), "desktop-file-validate passes", r.stdout + r.stderr)
    entry = configparser.RawConfigParser(strict=True)
    entry.optionxform = str
    entry.read(path, encoding="utf-8")
    e = entry["Desktop Entry"]
    categories = e.get("Categories", "").split(";")
    check("Game" in categories and "KidsGame" in categories, "categories Game and KidsGame", e.get("Categories"))
    exe = os.path.join(usr, "bin", e.get("Exec", "").split()[0] if e.get("Exec") else "")
    check(os.path.isfile(exe) and os.access(exe, os.X_OK), "Exec names the installed launcher", e.get("Exec"))
    check(e.get("Icon") == app_id, "Icon is the application's id", e.get("Icon"))
    check(e.get("StartupWMClass") == app_id, "StartupWMClass is the window's class", e.get("StartupWMClass"))


def check_icons(usr, app_id):
    from PIL import Image
    for n in ICON_SIZES:
        path = os.path.join(usr, "share", "icons", "hicolor", f"{n}x{n}", "apps", app_id + ".png")
        if not check(os.path.isfile(path), f"icon {n}x{n} installed", path):
            continue
        img = Image.open(path)
        check(img.size == (n, n) and img.mode == "RGBA", f"icon {n}x{n} is {n} x {n} RGBA", f"{img.size} {img.mode}")
        alpha = img.getchannel("A").histogram()
        covered = sum(alpha[128:]) / (n * n)
        colours = len(set(img.convert("RGB").getdata()))
        check(0.35 < covered < 1.0, f"icon {n}x{n} is a shape on a transparent ground", f"covered {covered:.2f}")
        check(colours > 20, f"icon {n}x{n} is a picture, not a flat colour", f"{colours} colours")


def check_metainfo(root, usr, app_id, version, source):
    path = os.path.join(usr, "share", "metainfo", app_id + ".metainfo.xml")
    if not check(os.path.isfile(path), "metainfo installed", path):
        return
    r = run(["appstreamcli", "validate", "--no-net", path])
    check(r.returncode == 0, "appstreamcli validate passes", r.stdout + r.stderr)
    r = run(["appstreamcli", "validate-tree", "--no-net", root])
    check(r.returncode == 0, "appstreamcli validate-tree passes (metainfo with its desktop entry)", r.stdout + r.stderr)
    c = ET.parse(path).getroot()
    check(c.findtext("id") == app_id, "metainfo id", c.findtext("id"))
    check(c.findtext("launchable") == app_id + ".desktop", "launchable is the desktop entry", c.findtext("launchable"))
    check(len(c.findall("description/p")) >= 1, "a description")
    rating = c.find("content_rating")
    check(rating is not None and rating.get("type") == "oars-1.1", "an OARS 1.1 content rating")
    if rating is not None:
        worrying = {a.get("id"): a.text for a in rating if a.get("id", "").split("-")[0] in
                    ("violence", "drugs", "sex", "language", "money") and a.text != "none"}
        check(not worrying, "nothing violent, rude or for sale for children", str(worrying))
    releases = [r.get("version") for r in c.findall("releases/release")]
    check(releases[:1] == [version], "the newest release is this version", str(releases))
    shots = c.findall("screenshots/screenshot/image")
    check(len(shots) >= 3, "screenshots", str(len(shots)))
    from PIL import Image
    for img in shots:
        name = img.text.rsplit("/", 1)[-1]
        local = os.path.join(source, "docs", "screens", name)
        if check(os.path.isfile(local), f"screenshot {name} is one of docs/screens", img.text):
            size = Image.open(local).size
            check(size == (int(img.get("width", 0)), int(img.get("height", 0))),
                  f"screenshot {name} has the size the metainfo states", f"{size} vs {img.attrib}")


def check_copyright(usr, resources_dir):
    path = os.path.join(usr, "share", "doc", "flipnook", "copyright")
    if not check(os.path.isfile(path), "copyright file installed", path):
        return
    text = open(path, encoding="utf-8").read()
    check(text.startswith("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"),
          "machine-readable copyright format")
    paragraphs = [p for p in text.split("\n\n") if p.strip()]
    fields = []
    for p in paragraphs:
        f = {}
        key = None
        for line in p.splitlines():
            if line.startswith(" ") and key:
                f[key] += "\n" + line[1:]
            else:
                key, _, value = line.partition(":")
                f[key] = value.strip()
        fields.append(f)
    stanzas = [f for f in fields if "Files" in f]
    standalone = {f["License"].splitlines()[0] for f in fields if "License" in f and "Files" not in f
                  and "Format" not in f}
    used = set()
    for f in stanzas:
        for name in re.split(r"\s+and\s+|\s+or\s+", f["License"].splitlines()[0]):
            used.add(name.strip())
    check(used <= standalone, "every licence named has its full text", str(used - standalone))
    sources = json.load(open(os.path.join(resources_dir, "licenses", "sources.json"), encoding="utf-8"))
    for s in sources:
        mine = [f for f in stanzas if s["copyright"] in f.get("Copyright", "") and s["license"] in f["License"]]
        check(mine, f"{s['name']}: its holder and licence in the copyright file")
    # Every pattern names files that are really installed (no stale names).
    import fnmatch
    installed = [os.path.relpath(os.path.join(d, n), os.path.dirname(usr)) for d, _, names in os.walk(usr)
                 for n in names]
    for f in stanzas:
        for pattern in f["Files"].split():
            check(pattern == "*" or any(fnmatch.fnmatch(p, pattern) for p in installed),
                  f"copyright pattern {pattern} matches installed files")


def check_command_line(launcher, env, version):
    r = run([launcher, "--help"], env=env)
    lines = r.stdout.splitlines()
    flags = [l for l in lines if l.startswith("  -")]
    check(r.returncode == 0 and r.stderr == "", "--help succeeds quietly", r.stderr)
    check(len(flags) >= 12, "--help lists every flag", r.stdout)
    for l in flags:
        check(re.match(r"^  --[a-z-]+( [A-Za-z:|]+)?  +\S", l) is not None, "one flag per line with its description", l)
    for flag in ("--lang", "--width", "--height", "--help", "--version", "--headless", "--no-service"):
        check(any(l.split()[0] == flag for l in flags), f"--help lists {flag}", r.stdout)
    r = run([launcher, "--version"], env=env)
    check(r.returncode == 0 and re.fullmatch(rf"flipnook {re.escape(version)} \(build [0-9a-z]+\)\n", r.stdout),
          "--version gives the version and the build", r.stdout + r.stderr)
    mistakes = [
        (["--frobnicate"], "unknown flag --frobnicate"),
        (["--width", "wide"], "--width must be a whole number"),
        (["--height=12"], "--height must be a whole number"),
        (["--lang", "xx"], "--lang wants one of"),
        (["--lang"], "--lang needs a language"),
        (["--quit-after"], "--quit-after needs a value"),
        (["--script", "/nonexistent/commands.txt"], "commands.txt"),
        (["stray.txt"], "unexpected argument"),
        (["--writable-dir", "/etc/passwd"], "--writable-dir wants a folder"),
    ]
    for args, message in mistakes:
        r = run([launcher, *args], env=env)
        what = "flipnook " + " ".join(args)
        check(r.returncode == 2, f"{what}: exit status 2", f"{r.returncode}: {r.stderr}")
        check(message in r.stderr, f"{what}: says what is wrong", r.stderr)
        check("Exception" not in r.stderr and "\tat " not in r.stderr, f"{what}: no stack trace", r.stderr)


def check_service_command_line(service, env, version):
    r = run([service, "--help"], env=env)
    check(r.returncode == 0 and "--port" in r.stdout, "flipnook-service --help", r.stdout + r.stderr)
    r = run([service, "--version"], env=env)
    check(r.returncode == 0 and re.fullmatch(rf"flipnook-service {re.escape(version)} \(build [0-9a-z]+\)\n", r.stdout),
          "flipnook-service --version gives the version and the build", r.stdout + r.stderr)
    for args in (["--frobnicate"], ["--port", "many"]):
        r = run([service, *args], env=env)
        what = "flipnook-service " + " ".join(args)
        check(r.returncode == 2 and r.stderr.startswith("flipnook-service: ") and args[0] in r.stderr,
              f"{what}: exit status 2 and what is wrong", f"{r.returncode}: {r.stderr}")
        check("terminate called" not in r.stderr and "Exception" not in r.stderr, f"{what}: no crash", r.stderr)


def check_web_page(usr, env, tmp):
    """The page the package ships, as `flipnook --web` serves it: from the installed tree,
    with its types, and nothing of the secret built into it."""
    launcher, web = os.path.join(usr, "bin", "flipnook"), os.path.join(usr, "share", "flipnook", "web")
    if not os.path.isfile(os.path.join(web, "index.html")):
        print("installed game: no web page in this build (bash scripts/web before configuring ships it)")
        return
    proc = subprocess.Popen([launcher, "--web", "--port", "0", "--no-open"], env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True)
    try:
        line = proc.stdout.readline()
        m = re.search(r"http://127\.0\.0\.1:(\d+)/", line)
        if not check(m, "flipnook --web names the page's address", line):
            return
        base = f"http://127.0.0.1:{m.group(1)}/"
        for path, kind in (("", "text/html"), ("flipnook.wasm", "application/wasm"), ("host.js", "text/javascript"),
                           ("manifest.webmanifest", "application/manifest+json"), ("sw.js", "text/javascript")):
            try:
                with urllib.request.urlopen(base + path, timeout=10) as r:
                    check(r.headers.get("Content-Type", "").startswith(kind), f"the installed page's /{path} is {kind}",
                          r.headers.get("Content-Type", ""))
            except OSError as e:
                check(False, f"the installed page's /{path}", str(e))
        with urllib.request.urlopen(base + "config.js", timeout=10) as r:
            config = r.read().decode()
        secret = re.search(r'"ranking_secret":"([^"]+)"', config)
        if check(secret, "config.js hands the page the service's secret", config[:80]):
            for d, _, names in os.walk(web):
                for n in names:
                    with open(os.path.join(d, n), "rb") as f:
                        check(secret.group(1).encode() not in f.read(), f"{n}: no secret built into the page")
    finally:
        proc.terminate()
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()


def children_of(pid):
    """Every process below pid."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    parents[int(entry)] = int(f.read().rsplit(")", 1)[1].split()[1])
            except (OSError, IndexError, ValueError):
                pass
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        kids = [c for c, parent in parents.items() if parent == p]
        found += kids
        todo += kids
    return found


def exe_of(pid):
    try:
        return os.readlink(f"/proc/{pid}/exe")
    except OSError:
        return ""


def window_of(pids):
    """xprop's answer for a top-level window of one of these processes, or None."""
    tree = subprocess.run(["xwininfo", "-root", "-tree"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                          text=True, timeout=30).stdout
    for wid in re.findall(r"^\s+(0x[0-9a-f]+) \"Flipnook\"", tree, re.M):
        props = subprocess.run(["xprop", "-id", wid, "WM_CLASS", "_NET_WM_PID", "_NET_WM_ICON"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, timeout=30).stdout
        m = re.search(r"_NET_WM_PID\(CARDINAL\) = (\d+)", props)
        if m and int(m.group(1)) in pids:
            return props
    return None


def files_in_use(pid):
    paths = set()
    try:
        with open(f"/proc/{pid}/maps") as f:
            for line in f:
                parts = line.split(None, 5)
                if len(parts) == 6 and parts[5].startswith("/"):
                    paths.add(parts[5].strip().removesuffix(" (deleted)"))
        for fd in os.listdir(f"/proc/{pid}/fd"):
            try:
                target = os.readlink(f"/proc/{pid}/fd/{fd}")
            except OSError:
                continue
            if target.startswith("/"):
                paths.add(target)
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            paths.update(a.decode() for a in f.read().split(b"\0") if a.startswith(b"/"))
    except FileNotFoundError:
        pass
    return paths


def check_running_game(launcher, usr, env, forbidden, tmp, app_id):
    from PIL import Image
    shot = os.path.join(tmp, "main.png")
    log_path = os.path.join(tmp, "game.log")
    with open(log_path, "wb") as log:
        # Past the splash screen (3 s) into the main screen.
        proc = subprocess.Popen([launcher, "--lang", "en", "--shot-at", "4:" + shot, "--quit-after", "4.5"],
                                env=env, cwd=tmp, stdout=log, stderr=subprocess.STDOUT)
    seen = set()
    services = set()
    health = None
    window = None
    config = os.path.join(env["XDG_DATA_HOME"], "flipnook", "config.ini")
    deadline = time.time() + 180
    while proc.poll() is None and time.time() < deadline:
        pids = [proc.pid] + children_of(proc.pid)
        for pid in pids:
            seen |= files_in_use(pid)
            if exe_of(pid).endswith("/flipnook-service"):
                services.add((pid, exe_of(pid)))
        if window is None or "Icon (" not in window:  # the icon comes once the game has launched
            window = window_of(set(pids)) or window
        if health is None and services and os.path.isfile(config):
            url = dict(l.split("=", 1) for l in open(config).read().splitlines() if "=" in l).get("ranking_url", "")
            try:
                # Loopback: never through a proxy of the environment.
                opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
                with opener.open(url.replace("/api/", "/health"), timeout=10) as r:
                    health = r.read().decode()
            except (OSError, ValueError):
                pass
        time.sleep(0.2)
    if proc.poll() is None:
        proc.kill()
    proc.wait()
    out = open(log_path, encoding="utf-8", errors="replace").read()
    check(proc.returncode == 0, "the installed game runs and quits normally", out)
    service_exe = os.path.realpath(os.path.join(usr, "bin", "flipnook-service"))
    check({exe for _, exe in services} == {service_exe}, "the installed launcher starts the installed ranking service",
          str(services))
    check(health is not None and '"ok"' in health, "the ranking service answers while the game runs", str(health))
    # The window names its menu entry (its class) and shows the application's icon.
    check(window is not None and f'"{app_id}", "{app_id}"' in window, "the window's class is the application's id",
          str(window))
    check(window is not None and "Icon (64 x 64)" in window, "the window shows the application's icon", str(window))
    time.sleep(0.5)
    left = [pid for pid, _ in services if os.path.exists(f"/proc/{pid}") and exe_of(pid)]
    check(not left, "the ranking service stops with the game", str(left))
    lib = os.path.realpath(os.path.join(usr, "lib"))
    check(any(p.endswith("/libflipnook.so") and os.path.realpath(p).startswith(lib) for p in seen),
          "the installed native library is the one loaded", "\n".join(sorted(p for p in seen if "flipnook" in p)))
    check(any(p.endswith("flipnook-host.jar") and os.path.realpath(p).startswith(os.path.realpath(usr)) for p in seen),
          "the installed jar is the one read")
    bad = sorted(p for p in seen if any(p == f or p.startswith(f + "/") for f in forbidden))
    check(not bad, "nothing of the source or build tree is used", "\n".join(bad[:20]))
    m = re.search(r"resources from (\S+)", out)
    want = os.path.join(usr, "share", "flipnook", "resources")
    check(m is not None and os.path.realpath(m.group(1)) == os.path.realpath(want),
          "the resources come from the installed data folder", m.group(1) if m else out)
    if check(os.path.isfile(shot), "a screenshot of the main screen", out):
        img = Image.open(shot).convert("RGB")
        colours = img.getcolors(1 << 20) or []
        top = max(c for c, _ in colours) / (img.width * img.height) if colours else 1
        check(len(colours) > 500 and top < 0.5, "the main screen is drawn, not blank",
              f"{len(colours)} colours, the commonest covers {top:.0%}")
        keep = os.environ.get("FLIPNOOK_SHOTS_DIR")
        if keep:
            os.makedirs(keep, exist_ok=True)
            shutil.copy(shot, os.path.join(keep, "installed-main.png"))


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--build", help="build folder to install from (a temporary root)")
    ap.add_argument("--root", help="where the game is installed already (its usr/ inside)")
    ap.add_argument("--source", required=True, help="the source tree (its docs/screens are compared)")
    ap.add_argument("--forbid", action="append", default=[], help="more folders the game must not use")
    ap.add_argument("--version", required=True)
    ap.add_argument("--app-id", required=True)
    a = ap.parse_args()
    if not a.root and not a.build:
        sys.exit("installed_game: give --build or --root")
    ensure_display()
    tmp = tempfile.mkdtemp(prefix="flipnook-installed-")
    try:
        root = a.root or os.path.join(tmp, "root")
        if not a.root:
            install(a.build, root)
        usr = os.path.join(root, "usr")
        launcher = os.path.join(usr, "bin", "flipnook")
        home = os.path.join(tmp, "home")
        os.makedirs(home)
        # A clean environment: nothing that could point the game at the build.
        env = {"HOME": home, "PATH": "/usr/bin:/bin", "LANG": "C.UTF-8", "DISPLAY": os.environ["DISPLAY"],
               "SDL_AUDIODRIVER": "dummy", "XDG_DATA_HOME": os.path.join(home, "data")}
        if os.environ.get("XAUTHORITY"):
            env["XAUTHORITY"] = os.environ["XAUTHORITY"]
        forbidden = [os.path.realpath(p) for p in [a.source] + ([a.build] if a.build else []) + a.forbid]
        check_desktop_entry(usr, a.app_id)
        check_icons(usr, a.app_id)
        check_metainfo(root, usr, a.app_id, a.version, a.source)
        check_copyright(usr, os.path.join(usr, "share", "flipnook", "resources", "iphonehd"))
        check_command_line(launcher, env, a.version)
        check_service_command_line(os.path.join(usr, "bin", "flipnook-service"), env, a.version)
        check_web_page(usr, env, tmp)
        check_running_game(launcher, usr, env, forbidden, tmp, a.app_id)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    for f in failures:
        print("FAIL:", f)
    print(f"installed game: {'ok' if not failures else str(len(failures)) + ' failures'}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
