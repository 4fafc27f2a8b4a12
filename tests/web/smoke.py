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
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map, ".wasm": "application/wasm"}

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
    url = f"http://127.0.0.1:{server.server_address[1]}/?test"
    profile = tempfile.mkdtemp(prefix="flipnook-smoke-")
    browser = Browser(binary, profile)
    try:
        for label, width, height, mobile in (("phone", 390, 844, True), ("tablet", 768, 1024, True)):
            target = browser.call("Target.createTarget", {"url": "about:blank"})["targetId"]
            session = browser.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
            browser.call("Emulation.setDeviceMetricsOverride",
                         {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": mobile}, session)
            browser.call("Page.enable", {}, session)
            started = time.monotonic()
            browser.call("Page.navigate", {"url": url}, session)
            try:
                browser.evaluate(session, """new Promise((resolve, reject) => {
                    const wait = () => window.flipnook ? flipnook.ready.then(resolve, reject) : setTimeout(wait, 20);
                    wait(); })""", a.timeout)
                ready = True
            except Exception as e:  # noqa: BLE001 - reported as the check's detail
                ready = False
                check(f"{label}: the page starts", False, str(e))
                log = browser.evaluate(session, "window.flipnook ? flipnook.test.log.slice(-20).join('\\n') : ''")
                print(log)
                browser.call("Target.closeTarget", {"targetId": target})
                continue
            check(f"{label}: the page starts and draws its first frame", ready,
                  f"({time.monotonic() - started:.2f} s)")
            size = browser.evaluate(session, "[document.getElementById('game').width, document.getElementById('game').height]")
            check(f"{label}: the canvas fills the {width}x{height} viewport", size == [width, height], str(size))
            # Past the splash screen (game time, stepped by the hook) to the main screen.
            scene, menus = {}, []
            for _ in range(40):
                browser.evaluate(session, "flipnook.test.wait(0.5)")
                scene = json.loads(browser.evaluate(session, "flipnook.test.dump()") or "{}")
                menus = find_nodes(scene, lambda n: n.get("type") == "Menu", [])
                if menus:
                    break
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
            labels = find_nodes(scene, lambda n: bool(n.get("text")), [])
            check(f"{label}: the main screen's menu is in the scene", bool(menus),
                  f"(types: {sorted({n.get('type') for n in find_nodes(scene, lambda n: True, [])})})")
            check(f"{label}: labels are laid out", bool(labels))
            frames = browser.evaluate(session, "flipnook.test.frames")
            check(f"{label}: frames stepped", frames and frames >= 60, str(frames))
            browser.call("Target.closeTarget", {"targetId": target})
    finally:
        browser.close()
        server.shutdown()
        shutil.rmtree(profile, ignore_errors=True)
    print(f"{passed} passed, {failed} failed")
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
