#!/usr/bin/env python3
"""The web build starts in a real browser: serves DIR/web on loopback, opens it in headless
Chromium (the DevTools protocol over a pipe) at a phone's and a tablet's size, waits for the
first frame through the page's test hook and checks that the main screen is drawn: the
scene has the main screen's menu, the canvas shows a picture (not one flat colour), and a
tap on the canvas reaches the game. Optionally saves the screenshots (--shots DIR).

Usage: smoke.py [--build build-web] [--shots DIR] [--timeout SECONDS]
Exit 0 when every check passed; prints one "N passed, N failed" line."""
import argparse
import base64
import functools
import http.server
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time


class Browser:
    """Headless Chromium driven through --remote-debugging-pipe (fds 3 and 4)."""

    def __init__(self, binary, profile):
        to_chrome_r, self._to_chrome = os.pipe()
        self._from_chrome, from_chrome_w = os.pipe()
        args = [binary, "--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
                "--no-default-browser-check", "--disable-extensions", "--mute-audio",
                "--autoplay-policy=user-gesture-required", f"--user-data-dir={profile}",
                "--remote-debugging-pipe", "about:blank"]
        # The shell puts the pipe ends on fds 3 and 4 before it becomes the browser.
        self.proc = subprocess.Popen(
            ["/bin/sh", "-c", f'exec "$@" 3<&{to_chrome_r} 4>&{from_chrome_w}', "sh"] + args,
            pass_fds=(to_chrome_r, from_chrome_w), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_chrome_r)
        os.close(from_chrome_w)
        self._next = 0
        self._buffer = b""
        self.events = []

    def close(self):
        try:
            self.call("Browser.close")
        except Exception:
            pass
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        for fd in (self._to_chrome, self._from_chrome):
            try:
                os.close(fd)
            except OSError:
                pass

    def _read(self, deadline):
        while b"\0" not in self._buffer:
            if time.monotonic() > deadline:
                raise TimeoutError("the browser did not answer in time")
            import select
            ready, _, _ = select.select([self._from_chrome], [], [], 0.5)
            if ready:
                chunk = os.read(self._from_chrome, 1 << 20)
                if not chunk:
                    raise RuntimeError("the browser closed its pipe")
                self._buffer += chunk
        message, self._buffer = self._buffer.split(b"\0", 1)
        return json.loads(message)

    def call(self, method, params=None, session=None, timeout=60):
        self._next += 1
        ident = self._next
        message = {"id": ident, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        os.write(self._to_chrome, json.dumps(message).encode() + b"\0")
        deadline = time.monotonic() + timeout
        while True:
            answer = self._read(deadline)
            if answer.get("id") == ident:
                if "error" in answer:
                    raise RuntimeError(f"{method}: {answer['error']}")
                return answer.get("result", {})
            self.events.append(answer)

    def evaluate(self, session, expression, timeout=60):
        result = self.call("Runtime.evaluate", {"expression": expression, "awaitPromise": True,
                                                "returnByValue": True}, session, timeout)
        if "exceptionDetails" in result:
            details = result["exceptionDetails"]
            text = details.get("exception", {}).get("description") or details.get("text")
            raise RuntimeError(f"page: {text}")
        return result["result"].get("value")


def serve(folder):
    handler = functools.partial(QuietHandler, directory=folder)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    """Serves the page as a real server would: the brotli or gzip twin of a file when the
    browser takes it."""
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map, ".wasm": "application/wasm",
                      ".webmanifest": "application/manifest+json"}

    def send_head(self):
        path = self.translate_path(self.path)
        accepted = self.headers.get("Accept-Encoding", "")
        for encoding, ext in (("br", ".br"), ("gzip", ".gz")):
            if encoding in accepted and os.path.isfile(path + ext):
                f = open(path + ext, "rb")
                self.send_response(200)
                self.send_header("Content-Type", self.guess_type(path))
                self.send_header("Content-Encoding", encoding)
                self.send_header("Content-Length", str(os.fstat(f.fileno()).st_size))
                self.send_header("Cache-Control", "no-cache")
                self.end_headers()
                return f
        return super().send_head()

    def log_message(self, *args):
        pass


# Distinct colours on the canvas (a sample grid): a blank or flat canvas has a handful.
COUNT_COLOURS = """(() => {
    const c = document.getElementById('game');
    const copy = document.createElement('canvas');
    copy.width = c.width; copy.height = c.height;
    const ctx = copy.getContext('2d');
    ctx.drawImage(c, 0, 0);
    const data = ctx.getImageData(0, 0, c.width, c.height).data;
    const seen = new Set();
    for (let y = 0; y < c.height; y += 7)
        for (let x = 0; x < c.width; x += 7) {
            const i = (y * c.width + x) * 4;
            seen.add((data[i] << 16) | (data[i + 1] << 8) | data[i + 2]);
        }
    return seen.size; })()"""


def find_nodes(node, pred, out):
    if pred(node):
        out.append(node)
    for child in node.get("children", []):
        find_nodes(child, pred, out)
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build-web")
    ap.add_argument("--shots", default="")
    ap.add_argument("--timeout", type=float, default=60)
    a = ap.parse_args()
    page = os.path.join(a.build, "web")
    if not os.path.isfile(os.path.join(page, "index.html")):
        print(f"smoke: no page in {page} (bash scripts/web)", file=sys.stderr)
        return 2
    binary = shutil.which("chromium") or shutil.which("chromium-browser")
    if not binary:
        print("smoke: chromium is missing (bash scripts/setup)", file=sys.stderr)
        return 2

    passed, failed = 0, 0

    def check(name, ok, detail=""):
        nonlocal passed, failed
        if ok:
            passed += 1
            print(f"ok   {name}")
        else:
            failed += 1
            print(f"FAIL {name} {detail}")

    server = serve(page)
    base = f"http://127.0.0.1:{server.server_address[1]}/"
    profile = tempfile.mkdtemp(prefix="flipnook-smoke-")
    browser = Browser(binary, profile)

    def open_page(width, height, query="?test", before=None):
        target = browser.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        session = browser.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        browser.call("Emulation.setDeviceMetricsOverride",
                     {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": True}, session)
        browser.call("Page.enable", {}, session)
        if before:
            browser.call("Page.addScriptToEvaluateOnNewDocument", {"source": before}, session)
        browser.call("Page.navigate", {"url": base + query}, session)
        browser.evaluate(session, """new Promise((resolve, reject) => {
            const wait = () => window.flipnook ? flipnook.ready.then(resolve, reject) : setTimeout(wait, 20);
            wait(); })""", a.timeout)
        return target, session

    def scene_of(session):
        return json.loads(browser.evaluate(session, "flipnook.test.dump()") or "{}")

    def texts_of(session):
        return [n["text"] for n in find_nodes(scene_of(session), lambda n: bool(n.get("text")) and
                                              n.get("visibleInTree", True), [])]

    def main_menu_shown(session):
        # The main screen's mode menu (Family, Tournament); the family screen fades it out.
        return bool(find_nodes(scene_of(session), lambda n: n.get("type") == "Menu" and n.get("tag") == 41 and
                               n.get("visibleInTree") and (n.get("opacity") or 0) > 0, []))

    def to_main_screen(session):
        for _ in range(40):
            browser.evaluate(session, "flipnook.test.wait(0.5)")
            if find_nodes(scene_of(session), lambda n: n.get("type") == "Menu", []):
                return True
        return False

    try:
        for label, width, height in (("phone", 390, 844), ("tablet", 768, 1024)):
            started = time.monotonic()
            try:
                target, session = open_page(width, height)
            except Exception as e:  # noqa: BLE001 - reported as the check's detail
                check(f"{label}: the page starts", False, str(e))
                continue
            check(f"{label}: the page starts and draws its first frame", True,
                  f"({time.monotonic() - started:.2f} s)")
            if label == "phone":
                # What the first frame cost: bytes over the wire (compressed) and time.
                cost = browser.evaluate(session, """(() => {
                    const nav = performance.getEntriesByType('navigation')[0];
                    let bytes = nav ? nav.transferSize : 0, files = 1;
                    for (const r of performance.getEntriesByType('resource'))
                        if (r.responseEnd <= flipnook.test.timing.firstFrame) { bytes += r.transferSize; ++files; }
                    return [bytes, files, flipnook.test.timing.firstFrame]; })()""")
                print(f"web: first frame {cost[2] / 1000:.2f} s after navigation, {cost[0]} bytes "
                      f"in {cost[1]} files before it")
            size = browser.evaluate(session, "[document.getElementById('game').width, document.getElementById('game').height]")
            check(f"{label}: the canvas fills the {width}x{height} viewport", size == [width, height], str(size))
            # Past the splash screen (game time, stepped by the hook) to the main screen.
            check(f"{label}: the main screen's menu is in the scene", to_main_screen(session))
            browser.evaluate(session, "flipnook.test.wait(1)")
            shot = browser.evaluate(session, "flipnook.test.shot()")
            png = base64.b64decode(shot.split(",", 1)[1]) if shot and shot.startswith("data:image/png") else b""
            colours = browser.evaluate(session, COUNT_COLOURS)
            check(f"{label}: the canvas shows a picture", colours > 100 and png[:4] == b"\x89PNG",
                  f"({colours} colours)")
            if a.shots and png:
                os.makedirs(a.shots, exist_ok=True)
                with open(os.path.join(a.shots, f"web-{label}-{width}x{height}.png"), "wb") as f:
                    f.write(png)
            check(f"{label}: the host's texts are laid out", "Family" in texts_of(session), str(texts_of(session)))
            if label == "phone":
                # The phone turned: the game keeps the shape its screens were laid out for.
                before = scene_of(session).get("size")
                browser.call("Emulation.setDeviceMetricsOverride",
                             {"width": height, "height": width, "deviceScaleFactor": 1, "mobile": True}, session)
                time.sleep(0.3)
                browser.evaluate(session, "flipnook.test.wait(0.1)")
                after = scene_of(session).get("size")
                css = browser.evaluate(session, """(() => { const c = document.getElementById('game');
                    return [parseFloat(c.style.width), parseFloat(c.style.height)]; })()""")
                check("a turned phone keeps the game's shape, as large as it fits",
                      before and after and abs(before[1] - after[1]) <= 3 and abs(css[1] - width) <= 1 and
                      abs(css[1] / css[0] - height / width) < 0.02, f"(size {before} -> {after}, canvas {css})")
            browser.call("Target.closeTarget", {"targetId": target})

        # A real finger, without the hook: the page turns pointer events into the touch, and
        # a second finger while the first is down changes nothing.
        target, session = open_page(390, 844, "")
        for _ in range(100):
            if main_menu_shown(session):
                break
            time.sleep(0.1)
        family = [n for n in find_nodes(scene_of(session), lambda n: n.get("text") == "Family", [])]
        if family:
            x, y, w, h = family[0]["bounds"]
            # Design (y up, 640 wide) to the page's CSS pixels.
            k = 390 / 640
            design_h = 844 / k
            px, py = (x + w / 2) * k, (design_h - (y + h / 2)) * k

            def touch(kind, points):
                browser.call("Input.dispatchTouchEvent", {"type": kind, "touchPoints": points}, session)

            touch("touchStart", [{"x": 30, "y": 30, "id": 1}])  # first finger, on no button
            touch("touchStart", [{"x": 30, "y": 30, "id": 1}, {"x": px, "y": py, "id": 2}])
            touch("touchEnd", [{"x": 30, "y": 30, "id": 1}])
            touch("touchEnd", [])
            time.sleep(1.5)
            check("a second finger is ignored", main_menu_shown(session))
            touch("touchStart", [{"x": px, "y": py, "id": 3}])
            touch("touchEnd", [])
            # The family screen hides the main screen's menu.
            moved = False
            for _ in range(40):
                time.sleep(0.1)
                if not main_menu_shown(session):
                    moved = True
                    break
            check("a tap on the canvas reaches the game", moved)
            # The first touch lets sound start: the effects' context runs, the effects are
            # decoded and the main screen's music plays.
            sound = browser.evaluate(session, """(() => { const a = Module.flipnookAudio;
                return [a.ctx ? a.ctx.state : 'none', a.decodedBytes(), !!(a.musicEl && !a.musicEl.paused),
                        a.musicEl ? a.musicEl.src : '']; })()""")
            check("sound starts at the first touch", sound[0] == "running" and sound[1] > 0 and sound[2],
                  str(sound))
            # The module's own Vorbis decoder, for browsers whose decoder refuses Ogg.
            vorbis = browser.evaluate(session, """(() => {
                const b = Module.flipnookAudio.decodeVorbis(Module.FS.readFile('/resources/iphonehd/effects/flip.ogg'));
                const none = Module.flipnookAudio.decodeVorbis(new Uint8Array([79, 103, 103, 83, 0, 0, 0]));
                return b ? [b.duration, b.numberOfChannels, none === null] : null; })()""")
            check("an Ogg effect decodes without the browser's decoder", bool(vorbis) and vorbis[0] > 0.05 and
                  vorbis[1] >= 1 and vorbis[2], str(vorbis))

            # Keys from the keyboard, as the browser hands them to the page: an arrow shows
            # the focus ring on the family menu, Escape presses its back button.
            def key(name, code):
                for kind in ("keyDown", "keyUp"):
                    browser.call("Input.dispatchKeyEvent", {"type": kind, "key": name, "code": name,
                                                            "windowsVirtualKeyCode": code}, session)

            time.sleep(1.5)  # the family menu takes keys once it has faded in
            key("ArrowDown", 40)
            ringed = []
            for _ in range(40):
                time.sleep(0.1)
                ringed = find_nodes(scene_of(session), lambda n: bool(n.get("focused")), [])
                if ringed:
                    break
            check("a key reaches the game: the focus ring shows on the family menu",
                  len(ringed) == 1 and ringed[0].get("type") == "SpriteMenuItem", str(ringed[:1])[:200])
            key("Escape", 27)
            back = False
            for _ in range(40):
                time.sleep(0.1)
                if main_menu_shown(session):
                    back = True
                    break
            check("Escape goes back to the main menu", back)
        else:
            check("a tap on the canvas reaches the game", False, "(no Family button)")
        # The tab hidden: the game goes to the background (its sounds and time stop).
        browser.evaluate(session, """(() => { Object.defineProperty(document, 'hidden', {value: true, configurable: true});
            document.dispatchEvent(new Event('visibilitychange')); })()""")
        hidden_log = browser.evaluate(session, "flipnook.test.log.join('\\n')")
        time.sleep(0.3)
        quiet = browser.evaluate(session, """(() => { const a = Module.flipnookAudio;
            return (!a.musicEl || a.musicEl.paused) && (!a.ctx || a.ctx.state !== 'running'); })()""")
        check("a hidden tab's game is silent", quiet)
        browser.evaluate(session, """(() => { Object.defineProperty(document, 'hidden', {value: false, configurable: true});
            document.dispatchEvent(new Event('visibilitychange')); })()""")
        shown_log = browser.evaluate(session, "flipnook.test.log.join('\\n')")
        check("a hidden tab sends the game to the background and back",
              "to the background" in hidden_log and "to the foreground" in shown_log)
        browser.call("Target.closeTarget", {"targetId": target})

        # The settings: what the game flushed survives a killed tab; a journal record of a
        # page that died before its database commit is applied at the next start.
        target, session = open_page(390, 844)
        to_main_screen(session)
        before = json.loads(browser.evaluate(session, "flipnook.test.settingsText"))
        difficulty = before.get("difficulty", ["i", 2])[1]
        want = 3 if difficulty != 3 else 4
        hard = {3: "Hard", 4: "Very hard"}[want]
        browser.evaluate(session, 'flipnook.test.run("touch 320 691\\nwait 1.5\\ntouch 115 745\\nwait 1.5")')
        button = [n for n in find_nodes(scene_of(session), lambda n: n.get("text") == hard, []) if n.get("visibleInTree")]
        if button:
            x, y, w, h = button[-1]["bounds"]
            browser.evaluate(session, f'flipnook.test.run("touch {x + w / 2} {y + h / 2}\\nwait 0.5\\nbackground")')
        try:
            browser.call("Page.crash", {}, session, timeout=3)
        except Exception:  # noqa: BLE001 - a crashed page answers nothing
            pass
        target2, session2 = open_page(390, 844)
        after = json.loads(browser.evaluate(session2, "flipnook.test.settingsText"))
        check("a flushed setting survives a killed tab", after.get("difficulty") == ["i", want],
              f"(wanted {want}, have {after.get('difficulty')})")
        # A record newer than any this tab writes (keys are microseconds since 1970), as if
        # a page had flushed it and died before its database commit.
        journal_key = browser.evaluate(session2, """(() => {
            const key = 'flipnook.settings.journal.' + String(Date.now() * 1000 + 1e9).padStart(16, '0');
            localStorage.setItem(key, JSON.stringify({smokeKey: ["s", "journal"], difficulty: null}));
            return key; })()""")
        browser.call("Target.closeTarget", {"targetId": target2})
        try:
            browser.call("Target.closeTarget", {"targetId": target}, timeout=3)
        except Exception:  # noqa: BLE001
            pass
        target3, session3 = open_page(390, 844)
        again = json.loads(browser.evaluate(session3, "flipnook.test.settingsText"))
        time.sleep(0.5)
        left = browser.evaluate(session3, f"localStorage.getItem({json.dumps(journal_key)})")
        check("a journal record left behind is applied at the next start and then dropped",
              again.get("smokeKey") == ["s", "journal"] and "difficulty" not in again and left is None,
              f"({again}, left {left})")
        browser.call("Target.closeTarget", {"targetId": target3})

        # A browser that gives the page no IndexedDB: the journal alone keeps the flushed
        # values, folded into one record at the next start.
        no_db = "Object.defineProperty(window, 'indexedDB', {value: undefined});"
        target4, session4 = open_page(390, 844, "?test&nodb", no_db)
        browser.evaluate(session4, 'flipnook.test.run("background\\nforeground\\nbackground")')
        records = browser.evaluate(session4, """Object.keys(localStorage).filter(k =>
            k.startsWith('flipnook.settings.journal.')).length""")
        browser.call("Target.closeTarget", {"targetId": target4})
        target5, session5 = open_page(390, 844, "?test&nodb", no_db)
        kept = json.loads(browser.evaluate(session5, "flipnook.test.settingsText"))
        folded = browser.evaluate(session5, """Object.keys(localStorage).filter(k =>
            k.startsWith('flipnook.settings.journal.')).length""")
        check("without IndexedDB the journal keeps the settings, folded into one record",
              kept.get("difficulty") == ["i", 2] and "music" in kept and records >= 2 and folded == 1,
              f"({records} records, then {folded}; {kept})")
        browser.call("Target.closeTarget", {"targetId": target5})
    finally:
        browser.close()
        server.shutdown()
        shutil.rmtree(profile, ignore_errors=True)
    print(f"{passed} passed, {failed} failed")
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
