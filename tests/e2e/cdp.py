"""Headless Chromium (Debian's `chromium`) driven over its DevTools protocol on a pipe:
the browser reads commands on its fd 3 and writes answers and events on its fd 4, each
message one JSON text ended by a NUL. Standard library only.

    browser = Browser(profile_dir)
    page = browser.page()                     # the first tab, attached
    page.navigate("http://127.0.0.1:8080/")
    page.evaluate("1 + 1")                    # -> 2; promises are awaited
    browser.close()

Wall-clock limits are there to fail a broken run instead of hanging it."""
import fcntl
import json
import os
import shutil
import signal
import threading
import time

# Nothing in the background may reach beyond loopback, and the run starts from nothing.
QUIET = ["--disable-background-networking", "--disable-component-update", "--disable-sync",
         "--no-first-run", "--disable-quic", "--no-default-browser-check", "--disable-extensions",
         "--disable-default-apps", "--disable-breakpad", "--metrics-recording-only",
         "--password-store=basic", "--use-mock-keychain"]


class BrowserError(AssertionError):
    pass


def chromium_path():
    for name in ("chromium", "chromium-browser"):
        path = shutil.which(name)
        if path:
            return path
    return None


def _high_fd(fd):
    """`fd` moved to a number of 10 or more, close-on-exec (the child's 3 and 4 are dup2'd)."""
    high = fcntl.fcntl(fd, fcntl.F_DUPFD_CLOEXEC, 10)
    os.close(fd)
    return high


class Browser:
    def __init__(self, profile_dir, width=640, height=1136, log_path=None, extra=(), timeout=60):
        path = chromium_path()
        if not path:
            raise BrowserError("no chromium on this machine (scripts/setup installs it)")
        os.makedirs(profile_dir, exist_ok=True)
        self.timeout = timeout
        self.log_path = log_path or os.path.join(profile_dir, "chromium.log")
        to_browser_r, to_browser_w = (_high_fd(fd) for fd in os.pipe())
        from_browser_r, from_browser_w = (_high_fd(fd) for fd in os.pipe())
        log_fd = os.open(self.log_path, os.O_WRONLY | os.O_CREAT | os.O_APPEND | os.O_CLOEXEC, 0o644)
        null_fd = os.open(os.devnull, os.O_RDONLY | os.O_CLOEXEC)
        args = [path, "--headless=new", "--remote-debugging-pipe", "--user-data-dir=" + profile_dir,
                "--window-size=%d,%d" % (width, height), "--mute-audio", *QUIET]
        if os.geteuid() == 0:
            args.append("--no-sandbox")  # the sandbox refuses to run as root
        args += list(extra) + ["about:blank"]
        # Everything is prepared here; the child does only its dup2s and the exec.
        self.proc_pid = os.posix_spawn(path, args, os.environ, file_actions=[
            (os.POSIX_SPAWN_DUP2, null_fd, 0),
            (os.POSIX_SPAWN_DUP2, log_fd, 1),
            (os.POSIX_SPAWN_DUP2, log_fd, 2),
            (os.POSIX_SPAWN_DUP2, to_browser_r, 3),
            (os.POSIX_SPAWN_DUP2, from_browser_w, 4),
        ], setsid=True)
        for fd in (to_browser_r, from_browser_w, log_fd, null_fd):
            os.close(fd)
        self._out = os.fdopen(to_browser_w, "wb", buffering=0)
        self._in = from_browser_r
        self._next_id = 0
        self._lock = threading.Lock()
        self._cond = threading.Condition(self._lock)
        self._answers = {}
        self._events = []
        self._closed = False
        self.returncode = None
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        self.version = self.call("Browser.getVersion")

    # -- the pipe -------------------------------------------------------------------------
    def _read(self):
        buffer = b""
        while True:
            try:
                chunk = os.read(self._in, 1 << 16)
            except OSError:
                chunk = b""
            if not chunk:
                break
            buffer += chunk
            while b"\0" in buffer:
                raw, buffer = buffer.split(b"\0", 1)
                message = json.loads(raw.decode("utf-8"))
                with self._cond:
                    if "id" in message:
                        self._answers[message["id"]] = message
                    else:
                        self._events.append(message)
                    self._cond.notify_all()
        with self._cond:
            self._closed = True
            self._cond.notify_all()

    def send(self, method, params=None, session=None):
        with self._lock:
            self._next_id += 1
            ident = self._next_id
        message = {"id": ident, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        try:
            self._out.write(json.dumps(message).encode("utf-8") + b"\0")
        except (BrokenPipeError, ValueError):
            raise BrowserError("the browser is gone (%s):\n%s" % (method, self.log())) from None
        return ident

    def call(self, method, params=None, session=None, timeout=None):
        ident = self.send(method, params, session)
        deadline = time.monotonic() + (timeout or self.timeout)
        with self._cond:
            while ident not in self._answers:
                if self._closed:
                    raise BrowserError("the browser closed its pipe during %s:\n%s" % (method, self.log()))
                left = deadline - time.monotonic()
                if left <= 0:
                    raise BrowserError("no answer to %s after %ss" % (method, timeout or self.timeout))
                self._cond.wait(left)
            answer = self._answers.pop(ident)
        if "error" in answer:
            raise BrowserError("%s: %s" % (method, answer["error"].get("message", answer["error"])))
        return answer.get("result", {})

    def wait_event(self, method, session=None, timeout=None, where=None):
        """The first event `method` (of `session`) not yet taken, waiting for it."""
        deadline = time.monotonic() + (timeout or self.timeout)
        with self._cond:
            while True:
                for i, event in enumerate(self._events):
                    if event.get("method") == method and (session is None or event.get("sessionId") == session) \
                            and (where is None or where(event.get("params", {}))):
                        return self._events.pop(i).get("params", {})
                if self._closed:
                    raise BrowserError("the browser closed its pipe waiting for %s" % method)
                left = deadline - time.monotonic()
                if left <= 0:
                    raise BrowserError("no %s after %ss" % (method, timeout or self.timeout))
                self._cond.wait(left)

    def events(self, method, session=None):
        """Takes every event `method` received so far."""
        with self._cond:
            taken = [e for e in self._events if e.get("method") == method and
                     (session is None or e.get("sessionId") == session)]
            self._events = [e for e in self._events if e not in taken]
        return [e.get("params", {}) for e in taken]

    # -- tabs -------------------------------------------------------------------------------
    def page(self):
        """The first tab, attached (one flat session)."""
        deadline = time.monotonic() + self.timeout
        while True:
            targets = self.call("Target.getTargets")["targetInfos"]
            pages = [t for t in targets if t["type"] == "page"]
            if pages:
                break
            if time.monotonic() > deadline:
                raise BrowserError("the browser opened no tab")
            time.sleep(0.05)
        session = self.call("Target.attachToTarget", {"targetId": pages[0]["targetId"], "flatten": True})
        return Page(self, session["sessionId"])

    # -- the process ------------------------------------------------------------------------
    def log(self):
        try:
            with open(self.log_path, "rb") as f:
                return f.read()[-4000:].decode("utf-8", "replace")
        except OSError:
            return ""

    def alive(self):
        if self.returncode is not None:
            return False
        pid, status = os.waitpid(self.proc_pid, os.WNOHANG)
        if pid == 0:
            return True
        self.returncode = os.waitstatus_to_exitcode(status)
        return False

    def close(self):
        """Asks the browser to close (its profile written), then makes sure it has."""
        if self.alive():
            try:
                self.send("Browser.close")
            except BrowserError:
                pass
            deadline = time.monotonic() + 15
            while self.alive() and time.monotonic() < deadline:
                time.sleep(0.05)
        if self.alive():
            self.kill()
        try:
            self._out.close()
        except OSError:
            pass

    def kill(self):
        if self.alive():
            try:
                os.killpg(self.proc_pid, signal.SIGKILL)  # its own session: the helpers go too
            except ProcessLookupError:
                pass
            _, status = os.waitpid(self.proc_pid, 0)
            self.returncode = os.waitstatus_to_exitcode(status)
        try:
            self._out.close()
        except OSError:
            pass


class Page:
    def __init__(self, browser, session):
        self.browser = browser
        self.session = session
        self.console = []
        for domain in ("Page", "Runtime", "Network"):
            self.call(domain + ".enable")

    def call(self, method, params=None, timeout=None):
        return self.browser.call(method, params, session=self.session, timeout=timeout)

    def viewport(self, width, height, scale=1, mobile=False):
        self.call("Emulation.setDeviceMetricsOverride",
                  {"width": width, "height": height, "deviceScaleFactor": scale, "mobile": mobile})

    def navigate(self, url, timeout=None):
        """Loads `url` and waits for its load event."""
        self.browser.events("Page.loadEventFired", self.session)
        result = self.call("Page.navigate", {"url": url})
        if result.get("errorText"):
            raise BrowserError("navigating to %s: %s" % (url, result["errorText"]))
        self.browser.wait_event("Page.loadEventFired", self.session, timeout=timeout)

    def reload(self, timeout=None):
        self.browser.events("Page.loadEventFired", self.session)
        self.call("Page.reload", {"ignoreCache": False})
        self.browser.wait_event("Page.loadEventFired", self.session, timeout=timeout)

    def evaluate(self, expression, timeout=None):
        """The value of a JavaScript expression (a promise is awaited); a thrown error
        or a rejected promise raises BrowserError with its text."""
        result = self.call("Runtime.evaluate", {"expression": expression, "awaitPromise": True,
                                                "returnByValue": True, "userGesture": True},
                           timeout=timeout)
        if "exceptionDetails" in result:
            details = result["exceptionDetails"]
            text = details.get("exception", {}).get("description") or details.get("text")
            raise BrowserError("%s: %s" % (expression[:80], text))
        return result.get("result", {}).get("value")

    def console_lines(self):
        for event in self.browser.events("Runtime.consoleAPICalled", self.session):
            self.console.append(" ".join(str(a.get("value", a.get("description", ""))) for a in event["args"]))
        for event in self.browser.events("Runtime.exceptionThrown", self.session):
            d = event["exceptionDetails"]
            self.console.append("exception: " + (d.get("exception", {}).get("description") or d.get("text", "")))
        return self.console
