"""Drives the game's web build in headless Chromium through the page's test hook
(`window.flipnook`), with the same commands and the same session interface as the desktop
driver (driver.GameSession): touch, drag, wait, shot, dump, stats, quit. With `?test` in
its address the page runs frames only for the hook's commands, one frame interval each,
so runs are as repeatable as a desktop script.

The page comes from FLIPNOOK_WEB_URL (a running flipnook-service, say) or else from the
built folder FLIPNOOK_WEB_DIR (default build-web/web beside the desktop build), served by
a small server of our own on loopback that also hands the page the player folder's
config.ini as /config.js, as the service does, and passes the page's calls on to the
loopback service that config.ini names (the page may only call the server it came from). The browser's profile lives in the player
folder, so a second session in the same folder is the same browser coming back (its
IndexedDB kept), as a second launch of the desktop game finds its settings."""
import base64
import json
import mimetypes
import os
import re
import shutil
import tempfile
import threading
import time
import urllib.error
import urllib.parse
import urllib.request
from http.server import SimpleHTTPRequestHandler, ThreadingHTTPServer

from cdp import Browser, BrowserError

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
FRAMES = re.compile(r"presented (\d+) frames")
RENDERED = re.compile(r"presented \d+ frames of (\d+)")
COMPRESSED = (".html", ".js", ".wasm", ".json", ".plist", ".fnt", ".txt", ".css", ".svg", ".webmanifest")


def web_dir():
    return os.environ.get("FLIPNOOK_WEB_DIR") or os.path.join(ROOT, "build-web", "web")


def web_build_present():
    """Whether there is a page to test. Where the build must have made one
    (FLIPNOOK_WEB_REQUIRED, as ctest sets it), its absence is a failure, not a skip."""
    present = bool(os.environ.get("FLIPNOOK_WEB_URL")) or os.path.exists(os.path.join(web_dir(), "index.html"))
    if not present and os.environ.get("FLIPNOOK_WEB_REQUIRED"):
        raise AssertionError("no web build in %s (bash scripts/web)" % web_dir())
    return present


def config_ini(writable_dir):
    values = {}
    path = os.path.join(writable_dir or "", "config.ini")
    if writable_dir and os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            for line in f:
                if "=" in line and not line.lstrip().startswith("#"):
                    key, value = line.rstrip("\n").split("=", 1)
                    values[key.strip()] = value.strip()
    return values


URL_KEYS = ("ranking_url", "picture_url")


def upstream_of(values):
    """The loopback server the folder's config.ini names (scheme://host:port), or None."""
    for key in URL_KEYS:
        parts = urllib.parse.urlsplit(values.get(key, ""))
        if parts.scheme == "http" and parts.hostname in ("127.0.0.1", "localhost"):
            return "%s://%s" % (parts.scheme, parts.netloc)
    return None


def config_js(values, origin):
    """/config.js as the service fills it in: the folder's config.ini, its loopback addresses
    moved to the page's own origin (a page may only call the server it came from, which
    is how the service serves it; we pass those calls on)."""
    out = dict(values)
    for key in URL_KEYS:
        parts = urllib.parse.urlsplit(out.get(key, ""))
        if parts.hostname in ("127.0.0.1", "localhost"):
            out[key] = origin + urllib.parse.urlunsplit(("", "", parts.path, parts.query, ""))
    return "window.flipnookConfig = %s;\n" % json.dumps(out)


def chosen_files(answers):
    """The files an answers file lists (one path a line), as the page's test chooser takes
    them: [{name, data (base64)}]; none when the file is missing or empty."""
    try:
        with open(answers, encoding="utf-8") as f:
            paths = [line.strip() for line in f if line.strip()]
    except OSError:
        return []
    out = []
    for path in paths:
        try:
            with open(path, "rb") as f:
                data = f.read()
        except OSError:
            data = b""
        out.append({"name": os.path.basename(path), "data": base64.b64encode(data).decode()})
    return out


class PageServer:
    """A static server on 127.0.0.1 for one folder: the types a browser needs (wasm as
    application/wasm), a precompressed twin (.br, .gz) when the browser takes it, no
    directory listing, nothing outside the folder. Counts the bytes it sends."""

    def __init__(self, folder, writable_dir=None, chooser_answers=None):
        self.folder = os.path.realpath(folder)
        self.writable_dir = writable_dir
        # The desktop host's chooser seam (FLIPNOOK_TEST_CHOOSER) for the page under test:
        # /test-chooser answers the files listed there, read afresh at each choice.
        self.chooser_answers = chooser_answers
        self.sent = 0
        self._lock = threading.Lock()
        server = self

        class Handler(SimpleHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_POST(self):
                length = int(self.headers.get("Content-Length") or 0)
                self._pass_on(self.rfile.read(length) if length else b"")

            def _pass_on(self, body):
                """A call for the service, made to it and answered as it answered."""
                values = config_ini(server.writable_dir)
                upstream = upstream_of(values)
                if not upstream:
                    return self._send(b"not found\n", "text/plain", None, status=404)
                request = urllib.request.Request(upstream + self.path, data=body if self.command == "POST" else None,
                                                 method=self.command)
                for name, value in self.headers.items():
                    if name.lower() not in ("host", "connection", "content-length", "accept-encoding",
                                            "keep-alive", "transfer-encoding", "origin", "referer"):
                        request.add_header(name, value)
                try:
                    with urllib.request.urlopen(request, timeout=60) as answer:
                        status, kind, data = answer.status, answer.headers.get("Content-Type"), answer.read()
                except urllib.error.HTTPError as e:
                    status, kind, data = e.code, e.headers.get("Content-Type"), e.read()
                except OSError:
                    return self._send(b"bad gateway\n", "text/plain", None, status=502)
                self._send(data, kind or "application/octet-stream", None, status=status)

            def do_GET(self):
                path = urllib.parse.urlsplit(self.path).path
                if path == "/test-chooser" and server.chooser_answers:
                    return self._send(json.dumps(chosen_files(server.chooser_answers)).encode(),
                                      "application/json", None)
                if path == "/config.js" and not os.path.exists(os.path.join(server.folder, "config.js")):
                    body = config_js(config_ini(server.writable_dir), server.url().rstrip("/"))
                    return self._send(body.encode(), "text/javascript", None)
                name = urllib.parse.unquote(path).lstrip("/") or "index.html"
                full = os.path.realpath(os.path.join(server.folder, name))
                if not full.startswith(server.folder + os.sep) or not os.path.isfile(full):
                    return self._pass_on(b"")
                kind = "application/wasm" if full.endswith(".wasm") else \
                    "text/javascript" if full.endswith(".js") else \
                    (mimetypes.guess_type(full)[0] or "application/octet-stream")
                accepted = self.headers.get("Accept-Encoding", "")
                for suffix, encoding in ((".br", "br"), (".gz", "gzip")):
                    if encoding in accepted and os.path.isfile(full + suffix):
                        with open(full + suffix, "rb") as f:
                            return self._send(f.read(), kind, encoding)
                with open(full, "rb") as f:
                    return self._send(f.read(), kind, None)

            def _send(self, body, kind, encoding, status=200):
                self.send_response(status)
                self.send_header("Content-Type", kind)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-cache")
                if encoding:
                    self.send_header("Content-Encoding", encoding)
                self.end_headers()
                self.wfile.write(body)
                with server._lock:
                    server.sent += len(body)

        # The page's origin includes the port, and the browser keeps storage per origin: the
        # same player folder gets the same port each time, so its sessions share storage.
        port_file = os.path.join(writable_dir, "browser-port") if writable_dir else None
        port = 0
        if port_file and os.path.exists(port_file):
            with open(port_file) as f:
                port = int(f.read().strip() or 0)
        self.httpd = ThreadingHTTPServer(("127.0.0.1", port), Handler)
        if port_file:
            with open(port_file, "w") as f:
                f.write(str(self.httpd.server_address[1]))
        self.httpd.daemon_threads = True
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def url(self, path=""):
        return "http://127.0.0.1:%d/%s" % (self.httpd.server_address[1], path)

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def _plain(value):
    """A stored value ["i", 3], ["f", 0.5], ["f", "inf"], ["s", "text"], ["n"] as the
    desktop store's SQLite column gives it (None for a removed one)."""
    if not isinstance(value, list) or not value:
        return value
    kind = value[0]
    if kind == "i":
        return int(value[1])
    if kind == "f":
        return float(value[1])
    if kind == "s":
        return str(value[1])
    return None


PROFILE_KEY = "flipnook.facebook-profile"  # where host/web/host.js keeps the player's profile
SEED_PROFILE = "try { if (localStorage.getItem(%(key)s) === null) localStorage.setItem(%(key)s, %(value)s); } catch (e) {}"


def social_profile(writable_dir):
    """The desktop host's profile file of a player folder (facebook-profile.properties) as
    the web host stores a profile, or None."""
    path = os.path.join(writable_dir, "facebook-profile.properties")
    if not os.path.exists(path):
        return None
    values = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            if "=" in line and not line.lstrip().startswith("#"):
                key, value = line.rstrip("\n").split("=", 1)
                values[key.strip()] = value.strip()
    fields = ("id", "name", "lastName", "email", "gender", "locale", "session")
    return {k: values[k] for k in fields if k in values} if values.get("id") else None


# The session open in each player folder: one browser at a time may hold a profile.
_live = {}


def live_session(writable_dir):
    return _live.get(os.path.realpath(writable_dir))


def _window_size(default=(450, 800)):
    size = os.environ.get("FLIPNOOK_E2E_WINDOW")
    if not size:
        return default
    w, h = size.split("x")
    return int(w), int(h)


class WebSession:
    """One page of the web build in its own headless Chromium: driver.GameSession's
    interface. `extra` takes the desktop flags that mean something here: --width/--height
    (the viewport), --lang. `browser_languages` ("ar,en"): the browser's own languages
    (navigator.languages), for a page opened without `lang`."""

    def __init__(self, build_dir, writable_dir, shots_dir=None, extra=(), env=None, timeout=120,
                 paced=False, lang="en", program=None, url=None, folder=None, browser_languages=None):
        self.tmp = tempfile.mkdtemp(prefix="flipnook-web-")
        self.shots_dir = shots_dir
        if shots_dir:
            os.makedirs(shots_dir, exist_ok=True)
        self.timeout = timeout
        self._serial = 0
        self._closed = False
        width, height = _window_size()
        flags = list(extra)
        for i, flag in enumerate(flags[:-1]):
            if flag == "--width":
                width = int(flags[i + 1])
            elif flag == "--height":
                height = int(flags[i + 1])
            elif flag == "--lang":
                lang = flags[i + 1]
        self.server = None
        base = url or os.environ.get("FLIPNOOK_WEB_URL")
        if not base:
            self.server = PageServer(folder or web_dir(), writable_dir,
                                     chooser_answers=(env or {}).get("FLIPNOOK_TEST_CHOOSER"))
            base = self.server.url()
        query = "" if paced else "test"
        if lang:
            query += ("&" if query else "") + "lang=" + lang
        self.url = base + ("&" if "?" in base else "?") + query
        self.home = os.path.realpath(writable_dir)
        profile = os.path.join(writable_dir, "browser-profile")
        first_visit = not os.path.exists(profile)
        self.launched_at = time.monotonic()
        self.browser = Browser(profile, width, height, log_path=os.path.join(self.tmp, "chromium.log"),
                               extra=(["--lang=" + lang] if lang else []) +
                               (["--accept-lang=" + browser_languages] if browser_languages else []),
                               timeout=timeout)
        try:
            self.page = self.browser.page()
            self.page.viewport(width, height)
            seed = social_profile(writable_dir) if first_visit else None
            if seed:
                # The player folder's desktop profile, as the browser would have kept it.
                self.page.call("Page.addScriptToEvaluateOnNewDocument", {"source": SEED_PROFILE % {
                    "key": json.dumps(PROFILE_KEY), "value": json.dumps(json.dumps(seed))}})
            self.open()
        except BaseException:
            self.close()
            raise
        _live[self.home] = self

    def open(self):
        self.page.navigate(self.url, timeout=self.timeout)
        self.page.evaluate("window.flipnook ? flipnook.ready.then(() => true) : "
                           "Promise.reject(new Error('the page has no test hook'))", timeout=self.timeout)

    def reload(self):
        """The page loaded afresh in the same browser (the tab reloaded)."""
        self.page.reload(timeout=self.timeout)
        self.page.evaluate("flipnook.ready.then(() => true)", timeout=self.timeout)

    # -- output -------------------------------------------------------------------------
    def log(self):
        lines = []
        try:
            lines = self.page.evaluate("(window.flipnook && flipnook.test.log || []).slice()", timeout=10) or []
        except BrowserError:
            pass
        return "\n".join(list(map(str, lines)) + self.page.console_lines() + [self.browser.log()])

    # -- commands -----------------------------------------------------------------------
    def send(self, line):
        if not self.browser.alive():
            raise BrowserError("the browser is gone:\n" + self.browser.log())
        self.page.evaluate("flipnook.test.run(%s)" % json.dumps(line), timeout=self.timeout + 600)

    def wait(self, seconds):
        self.send("wait %g" % seconds)

    def touch(self, x, y):
        self.send("touch %g %g" % (x, y))

    def drag(self, x1, y1, x2, y2, frames=8):
        self.send("drag %g %g %g %g %d" % (x1, y1, x2, y2, frames))

    def tap(self, node):
        if node is None:
            raise BrowserError("nothing to tap")
        x, y, w, h = node["bounds"]
        self.touch(x + w / 2, y + h / 2)

    def dump(self, limit=None):
        return json.loads(self.page.evaluate("flipnook.test.dump()", timeout=limit or self.timeout))

    def wait_dump(self, seconds):
        self.wait(seconds)
        return self.dump()

    def shot(self, name, command="shot"):
        """The canvas's frame as PNG into the shots folder (or the session's own). The page
        draws with the engine's software back end, so "softshot" is the same frame."""
        path = os.path.join(self.shots_dir or self.tmp, name)
        url = self.page.evaluate("flipnook.test.shot()")
        if not url or not url.startswith("data:image/png;base64,"):
            raise BrowserError("the page gave no PNG for %s" % name)
        with open(path, "wb") as f:
            f.write(base64.b64decode(url.split(",", 1)[1]))
        return path

    def stats(self, rendered=False):
        self.send("stats")
        log = "\n".join(self.page.evaluate("flipnook.test.log.slice()") or [])
        counts = FRAMES.findall(log)
        if not counts:
            raise BrowserError("no frame count in the page's log")
        if not rendered:
            return int(counts[-1])
        drawn = RENDERED.findall(log)
        return int(counts[-1]), int(drawn[-1]) if drawn else None

    def first_frame_at(self):
        """The first frame in this process's monotonic seconds (the page's clock is the wall's)."""
        at = self.page.evaluate("flipnook.test.timing.firstFrame === null ? null : "
                                "performance.timeOrigin + flipnook.test.timing.firstFrame")
        if at is None:
            raise BrowserError("the first frame was not seen")
        return time.monotonic() - (time.time() - at / 1000.0)

    def durable_settings(self):
        """What the browser's storage holds now, read past the page: the database with the
        journal records not yet folded into it, as the page reads them when it starts."""
        return {key: _plain(value) for key, value in self.page.evaluate(READ_STORAGE).items()
                if _plain(value) is not None}

    def stored_settings(self):
        """The settings the page read from the browser's storage as it started: {key: value}."""
        stored = json.loads(self.page.evaluate("flipnook.test.settingsText"))
        return {key: _plain(value) for key, value in stored.items() if _plain(value) is not None}

    def quit(self):
        """Ends the game and closes the browser (its profile written out); 0 unless the
        page had thrown an uncaught error."""
        try:
            self.send("quit")
        except BrowserError:
            pass
        failed = any(line.startswith("exception:") for line in self.page.console_lines())
        self._shutdown()
        return 1 if failed else 0

    end_script = quit

    def _forget(self):
        if _live.get(self.home) is self:
            del _live[self.home]

    def _shutdown(self):
        if self._closed:
            return
        self._closed = True
        self._forget()
        self.browser.close()
        if self.server:
            self.server.close()

    def kill(self):
        """The tab killed outright: nothing is written out."""
        if not self._closed:
            self._closed = True
            self._forget()
            self.browser.kill()
            if self.server:
                self.server.close()

    def close(self):
        self._shutdown()
        shutil.rmtree(self.tmp, ignore_errors=True)


# The page's settings store as a fresh start would find it (web/shell/page.js keeps it).
READ_STORAGE = """
(async () => {
  const db = await new Promise((resolve) => {
    const request = indexedDB.open("flipnook", 1);
    request.onupgradeneeded = () => request.result.createObjectStore("settings");
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => resolve(null);
  });
  const state = {};
  if (db) {
    await new Promise((resolve) => {
      const cursor = db.transaction("settings", "readonly").objectStore("settings").openCursor();
      cursor.onsuccess = () => {
        const c = cursor.result;
        if (!c) return resolve();
        state[c.key] = c.value;
        c.continue();
      };
      cursor.onerror = () => resolve();
    });
    db.close();
  }
  const prefix = "flipnook.settings.journal.";
  const records = [];
  for (let i = 0; i < localStorage.length; ++i) {
    const key = localStorage.key(i);
    if (key && key.startsWith(prefix) && /^\\d+$/.test(key.slice(prefix.length))) records.push(key);
  }
  records.sort((a, b) => Number(a.slice(prefix.length)) - Number(b.slice(prefix.length)));
  for (const key of records) {
    let changes;
    try { changes = JSON.parse(localStorage.getItem(key)); } catch (e) { continue; }
    for (const name of Object.keys(changes || {})) {
      if (changes[name] === null) delete state[name];
      else state[name] = changes[name];
    }
  }
  return state;
})()
"""
