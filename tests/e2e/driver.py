"""Drives the real desktop game (JVM host + native library) through its scripted-play
mode: commands go down a FIFO one at a time, so a test can dump the scene, look at it and
decide where to touch next. Game time only moves on `wait` (and one frame per touch), and
stands still while the game waits for the next command, so runs are repeatable.

Wall-clock limits here are only there to fail a broken run instead of hanging it; they
are generous so that a loaded two-core machine passes too."""
import atexit
import json
import os
import re
import shutil
import signal
import sqlite3
import subprocess
import tempfile
import time
from collections import defaultdict

HOLDER, MAIN, BOARD, SPLASH, LOADING = 17, 18, 21, 22, 52

FRAMES = re.compile(r"presented (\d+) frames")
RENDERED = re.compile(r"presented \d+ frames of (\d+)")
FIRST = re.compile(r"first frame presented at ([0-9.]+) s")


class GameError(AssertionError):
    pass


_xvfb = None


def start_x_server():
    """A private X server on a free display number: (its process, ":N")."""
    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1024x1280x24",
                             "-nolisten", "tcp"], pass_fds=(write,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    with os.fdopen(read) as f:
        number = f.readline().strip()  # written once the server accepts clients
    if not number:
        xvfb.terminate()
        xvfb.wait()
        raise GameError("Xvfb did not start")
    return xvfb, ":" + number


def own_x_server(test):
    """An X server of the test's own, stopped at its cleanup: ":N"."""
    xvfb, display = start_x_server()
    test.addCleanup(lambda: (xvfb.terminate(), xvfb.wait()))
    return display


def ensure_display():
    """Starts a private X server when there is no display."""
    global _xvfb
    if os.environ.get("DISPLAY"):
        return
    _xvfb, os.environ["DISPLAY"] = start_x_server()
    atexit.register(_stop_display)


def _stop_display():
    if _xvfb and _xvfb.poll() is None:
        _xvfb.terminate()
        _xvfb.wait()


class GameSession:
    def __init__(self, build_dir, writable_dir, shots_dir=None, extra=(), env=None, timeout=120,
                 paced=False, lang="en", program=None):
        ensure_display()
        self.tmp = tempfile.mkdtemp(prefix="flipnook-e2e-")
        self.fifo = os.path.join(self.tmp, "commands")
        os.mkfifo(self.fifo)
        self.shots_dir = shots_dir
        if shots_dir:
            os.makedirs(shots_dir, exist_ok=True)
        self.timeout = timeout
        self.log_path = os.path.join(self.tmp, "game.log")
        self._log = open(self.log_path, "wb")
        run_env = dict(os.environ)
        run_env.setdefault("SDL_AUDIODRIVER", "dummy")
        run_env.update(env or {})
        # `program`: another way to start the game (e.g. through scripts/play).
        cmd = list(program or [os.path.join(build_dir, "flipnook")]) + ["--script", self.fifo,
               "--writable-dir", writable_dir, *([] if paced else ["--unpaced"])]
        if lang:
            cmd += ["--lang", lang]
        size = os.environ.get("FLIPNOOK_E2E_WINDOW")  # e.g. 640x1136 for pictures at design size
        if size:
            w, h = size.split("x")
            cmd += ["--width", w, "--height", h]
        cmd += list(extra)
        # Opened for reading and writing, the FIFO never blocks us: commands queue in it
        # until the game opens its end, and the game sees the end of the script when we
        # close it.
        self._pipe = os.fdopen(os.open(self.fifo, os.O_RDWR), "w", buffering=1)
        self.launched_at = time.monotonic()
        # A session of its own: a kill takes whatever the program started with it.
        self.proc = subprocess.Popen(cmd, stdout=self._log, stderr=subprocess.STDOUT,
                                     stdin=subprocess.DEVNULL, env=run_env, start_new_session=True)
        self._serial = 0

    # -- output -------------------------------------------------------------------------
    def log(self):
        if not self._log.closed:
            self._log.flush()
        with open(self.log_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def _dead(self):
        return GameError("game exited (%s):\n%s" % (self.proc.returncode, self.log()))

    # -- commands -----------------------------------------------------------------------
    def send(self, line):
        if self.proc.poll() is not None:
            raise self._dead()
        try:
            self._pipe.write(line + "\n")
            self._pipe.flush()
        except BrokenPipeError:
            self.proc.wait(timeout=self.timeout)
            raise self._dead() from None

    def wait(self, seconds):
        self.send("wait %g" % seconds)

    def touch(self, x, y):
        self.send("touch %g %g" % (x, y))

    def drag(self, x1, y1, x2, y2, frames=8):
        """The mouse pressed at (x1, y1), moved to (x2, y2) over `frames` frames, released."""
        self.send("drag %g %g %g %g %d" % (x1, y1, x2, y2, frames))

    def tap(self, node):
        if node is None:
            raise GameError("nothing to tap")
        self.touch(*center(node))

    def _await(self, check, what, limit=None):
        deadline = time.monotonic() + (limit or self.timeout)
        while True:
            result = check()
            if result is not None:
                return result
            if self.proc.poll() is not None:
                result = check()  # written just before a clean exit
                if result is not None:
                    return result
                raise self._dead()
            if time.monotonic() > deadline:
                raise GameError("no %s after %ss:\n%s" % (what, limit or self.timeout, self.log()))
            time.sleep(0.01)

    def dump(self, limit=None):
        """The running scene's node tree. Also a barrier: every command sent before it
        has run when it returns."""
        self._serial += 1
        path = os.path.join(self.tmp, "dump-%d.json" % self._serial)
        self.send("dump " + path)

        def check():
            # The game writes dumps aside and renames them into place.
            if not os.path.exists(path):
                return None
            with open(path, encoding="utf-8") as f:
                tree = json.load(f)
            os.remove(path)
            return tree

        return self._await(check, path, limit)

    def wait_dump(self, seconds):
        """Lets `seconds` of game time pass and returns the scene after them."""
        self.wait(seconds)
        # Unpaced game time runs faster than the wall clock; allow for a slow machine anyway.
        return self.dump(limit=self.timeout + 3 * seconds)

    def shot(self, name, command="shot"):
        """A screenshot into the shots folder (or the session's own), by step name.
        With command="softshot" the same frame drawn whole by the software back end."""
        path = os.path.join(self.shots_dir or self.tmp, name)
        if os.path.exists(path):
            os.remove(path)
        self.send(command + " " + path)
        return self._await(lambda: path if os.path.exists(path) else None, path)

    def stats(self, rendered=False):
        """Frames presented since start, from the game's own count; with `rendered`,
        (presented, rendered): frames drawn, changed or not."""
        before = len(FRAMES.findall(self.log()))
        self.send("stats")

        def check():
            log = self.log()
            counts = FRAMES.findall(log)
            if len(counts) <= before:
                return None
            if not rendered:
                return int(counts[-1])
            drawn = RENDERED.findall(log)
            return int(counts[-1]), int(drawn[-1]) if drawn else None

        return self._await(check, "frame count")

    def first_frame_at(self):
        """CLOCK_MONOTONIC seconds of the first present, as the game logged it."""
        def check():
            m = FIRST.search(self.log())
            return float(m.group(1)) if m else None

        return self._await(check, "first-frame line")

    def quit(self):
        try:
            self.send("quit")
            self._pipe.close()
        except (GameError, BrokenPipeError, OSError):
            pass
        try:
            return self.proc.wait(timeout=self.timeout)
        finally:
            self._log.close()

    def end_script(self):
        """Closes the command pipe without a quit: the game ends by itself."""
        self._pipe.close()
        try:
            return self.proc.wait(timeout=self.timeout)
        finally:
            self._log.close()

    def kill(self):
        if self.proc.poll() is None:
            try:
                os.killpg(self.proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.proc.wait()
        try:
            self._pipe.close()
        except OSError:
            pass
        if not self._log.closed:
            self._log.close()

    def close(self):
        """Kills a game still running and removes the session's files."""
        self.kill()
        shutil.rmtree(self.tmp, ignore_errors=True)


# -- reading dumps ----------------------------------------------------------------------
def walk(node):
    yield node
    for child in node.get("children", []):
        yield from walk(child)


def child_by_tag(node, tag):
    for child in (node or {}).get("children", []):
        if child.get("tag") == tag:
            return child
    return None


def by_tags(root, tags):
    node = root
    for tag in tags:
        node = child_by_tag(node, tag) if node else None
    return node


def screen(root, tag):
    """The current screen with `tag` in the game-layer holder, or None."""
    return by_tags(root, [HOLDER, tag])


def center(node):
    x, y, w, h = node["bounds"]
    return x + w / 2, y + h / 2


def texts(node):
    return [n["text"] for n in walk(node) if "text" in n]


def frames(node):
    return [n["frame"] for n in walk(node) if "frame" in n]


def overlap(a, b, slack=0.0):
    ax, ay, aw, ah = a["bounds"]
    bx, by, bw, bh = b["bounds"]
    return (ax + slack < bx + bw and bx + slack < ax + aw and
            ay + slack < by + bh and by + slack < ay + ah)


def inside(node, area, slack=0.5):
    x, y, w, h = node["bounds"]
    ax, ay, aw, ah = area
    return x >= ax - slack and y >= ay - slack and x + w <= ax + aw + slack and y + h <= ay + ah + slack


# -- cards and layout ----------------------------------------------------------------
CARD_FRAME = re.compile(r"^card(\d+)\.png$")


def cards_of(board):
    """The board's cards grouped by picture: {picture: [card, ...]} in dealing order."""
    groups = defaultdict(list)
    for node in board["children"]:
        if node.get("type") != "Card":
            continue
        front = CARD_FRAME.match(node["children"][0].get("frame", ""))
        groups[int(front.group(1))].append(node)
    return groups


def face_up(card):
    front, back = card["children"][0], card["children"][1]
    return front["visible"] and not back["visible"]


def card_at(board, like):
    """The card of a later dump that sits where `like` sat (cards never move)."""
    for node in board["children"]:
        if node.get("type") == "Card" and node["position"] == like["position"]:
            return node
    raise AssertionError("no card at %s" % like["position"])


def marked(item):
    return child_by_tag(item, 1000) is not None


# Which build the end-to-end tests play: "desktop" (the JVM host in a window) or "web" (the
# page in headless Chromium, web_driver.py). Both take the same commands and answer alike.
TARGET = os.environ.get("FLIPNOOK_E2E_TARGET", "desktop")


def session(build_dir, writable_dir, **options):
    """A game of the build under test (TARGET) in `writable_dir`: GameSession's interface."""
    if TARGET == "web":
        from web_driver import WebSession
        return WebSession(build_dir, writable_dir, **options)
    if TARGET != "desktop":
        raise GameError("FLIPNOOK_E2E_TARGET must be desktop or web, not %r" % TARGET)
    return GameSession(build_dir, writable_dir, **options)


class PlayerHome:
    """A test case's own player folder, and games started in it (cls.build, cls.shots)."""
    build = os.environ.get("FLIPNOOK_BUILD_DIR", "build")
    shots = os.environ.get("FLIPNOOK_SHOTS_DIR") or os.path.join(build, "tests", "e2e", "screens")

    def setUp(self):
        self.writable = tempfile.mkdtemp(prefix="flipnook-e2e-home-")
        self.addCleanup(shutil.rmtree, self.writable, True)
        self.last_game = None

    def start(self):
        game = session(self.build, self.writable, shots_dir=self.shots)
        self.addCleanup(game.close)
        self.last_game = game
        return game

    def stored_settings(self):
        return stored_settings(self.build, self.writable)


def stored_settings(build_dir, writable_dir):
    """The settings store of a player folder as the last game left it: {key: value}."""
    if TARGET == "web":
        # In the browser's storage, read in the folder's open page or in a fresh one.
        from web_driver import WebSession, live_session
        live = live_session(writable_dir)
        if live:
            return live.durable_settings()
        reader = WebSession(build_dir, writable_dir)
        try:
            return reader.durable_settings()
        finally:
            reader.close()
    with sqlite3.connect(os.path.join(writable_dir, "settings.sqlite")) as db:
        return dict(db.execute("SELECT key, value FROM settings"))


class LayoutChecks:
    """Checks that a screenshot alone cannot make repeatable: on screen, no overlap, fitted."""

    def assertOnScreen(self, root, node, what):
        _, _, w, h = root["bounds"]
        self.assertTrue(inside(node, (0, 0, w, h)), "%s off screen: %s" % (what, node["bounds"]))

    def assertApart(self, items, what, slack=1):
        for i, a in enumerate(items):
            for b in items[i + 1:]:
                self.assertFalse(overlap(a, b, slack=slack), "%s overlap: %s %s" % (what, a["bounds"], b["bounds"]))

    def assertCaptionsFit(self, menu):
        for item in menu["children"]:
            for label in (n for n in walk(item) if n.get("type") == "Label"):
                self.assertTrue(inside(label, item["bounds"], slack=3),
                                "caption %r sticks out of its button" % label["text"])
