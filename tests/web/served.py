#!/usr/bin/env python3
"""The page as flipnook-service serves it (--web), in headless Chromium: it starts with
the service's addresses from /config.js and the texts of the asked language, its service
worker keeps a copy, and with the service stopped a reload still starts the game.

Usage: served.py [--build build-web] [--service build/flipnook-service] [--timeout SECONDS]
Exit 0 when every check passed; prints one "N passed, N failed" line."""
import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from smoke import Browser, find_nodes  # noqa: E402

READY = """new Promise((resolve, reject) => {
    const wait = () => window.flipnook ? flipnook.ready.then(() => resolve(true), reject) : setTimeout(wait, 20);
    wait(); })"""


def start_service(binary, web, data):
    port_file = os.path.join(data, "port")
    env = dict(os.environ, FLIPNOOK_SERVICE_SECRET="Served-page-secret-0123456")
    proc = subprocess.Popen([binary, "--port", "0", "--port-file", port_file, "--data-dir", data, "--web", web],
                            env=env, stdout=subprocess.DEVNULL, stderr=open(os.path.join(data, "log"), "w"))
    deadline = time.monotonic() + 10
    while not os.path.exists(port_file):
        if proc.poll() is not None or time.monotonic() > deadline:
            raise RuntimeError("the service did not start: " + open(os.path.join(data, "log")).read())
        time.sleep(0.05)
    return proc, int(open(port_file).read().strip())


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build-web")
    ap.add_argument("--service", default="build/flipnook-service")
    ap.add_argument("--timeout", type=float, default=60)
    a = ap.parse_args()
    web = os.path.abspath(os.path.join(a.build, "web"))
    if not os.path.isfile(os.path.join(web, "index.html")):
        print(f"served: no page in {web} (bash scripts/web)", file=sys.stderr)
        return 2
    binary = shutil.which("chromium") or shutil.which("chromium-browser")
    if not binary or not os.access(a.service, os.X_OK):
        print("served: chromium or the service is missing", file=sys.stderr)
        return 2

    passed, failed = 0, 0

    def check(name, ok, detail=""):
        nonlocal passed, failed
        passed, failed = (passed + 1, failed) if ok else (passed, failed + 1)
        print(f"{'ok  ' if ok else 'FAIL'} {name} {'' if ok else detail}".rstrip())

    data = tempfile.mkdtemp(prefix="flipnook-served-")
    profile = tempfile.mkdtemp(prefix="flipnook-served-profile-")
    service, port = start_service(a.service, web, data)
    browser = Browser(binary, profile)
    try:
        origin = f"http://127.0.0.1:{port}"
        target = browser.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        session = browser.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        browser.call("Emulation.setDeviceMetricsOverride",
                     {"width": 390, "height": 844, "deviceScaleFactor": 1, "mobile": True}, session)
        browser.call("Page.enable", {}, session)
        browser.call("Page.navigate", {"url": origin + "/?lang=fr"}, session)
        check("the served page starts", browser.evaluate(session, READY, a.timeout) is True)
        config = browser.evaluate(session, "JSON.stringify(window.flipnookConfig || null)")
        config = json.loads(config) if config else None
        check("config.js names the service it came from",
              config is not None and config.get("ranking_url") == origin + "/api/"
              and config.get("picture_url") == origin + "/social/" and bool(config.get("ranking_secret")),
              str({k: v for k, v in (config or {}).items() if k != "ranking_secret"}))
        sound = browser.evaluate(session, "flipnookHost.getLocalizedString('SOUND_TEXT', null, null)")
        check("the texts are the asked language's", sound == "Sons", repr(sound))
        check("version and build reach the page",
              bool(browser.evaluate(session, "flipnookHost.appVersion()")))

        # The first login in the page: the player types a name in the page's own dialog
        # (in the page's language), and the profile logs in at the service's stand-in.
        question = browser.evaluate(session, """new Promise((resolve) => {
            flipnookHost.logIn(0, 0);
            const look = () => {
                const input = document.querySelector('[role=dialog] input');
                if (!input) return setTimeout(look, 20);
                const question = input.closest('label').textContent;
                input.value = 'Web Kid';
                input.closest('form').requestSubmit();
                resolve(question);
            };
            look(); })""")
        check("the first login asks for the player's name in the page's language",
              question == "Comment t'appelles-tu ?", repr(question))
        logged = browser.evaluate(session, """new Promise((resolve) => {
            const start = Date.now();
            const look = () => flipnookHost.isSessionActive() ? resolve(flipnookHost.getUserName())
                : Date.now() - start > 20000 ? resolve(null) : setTimeout(look, 20);
            look(); })""", a.timeout)
        check("the page's profile logs in at the stand-in", logged == "Web Kid", repr(logged))
        listing = subprocess.run([a.service, "list", "--data-dir", data], capture_output=True, text=True,
                                 env=dict(os.environ, FLIPNOOK_SERVICE_SECRET="unused-here-0123456789012")).stdout
        check("the stand-in knows the page's player", "Web Kid" in listing and "[plays]" in listing, listing)

        # The offline copy: the worker is active and has kept the page's files.
        kept = browser.evaluate(session, """navigator.serviceWorker.ready.then(async () => {
            for (let i = 0; i < 200; i++) {
                const names = await caches.keys();
                if (names.length) {
                    const c = await caches.open(names[0]);
                    const wanted = ['index.html', 'flipnook.wasm', 'host.js', 'page.js', 'resources/files.json'];
                    const have = await Promise.all(wanted.map((u) => c.match(u)));
                    // config.js holds the secret and is marked no-store: never kept.
                    if (have.every(Boolean)) return (await c.match('config.js')) ? -1 : (await c.keys()).length;
                }
                await new Promise((r) => setTimeout(r, 100));
            }
            return 0; })""", a.timeout)
        check("the service worker keeps the page's files, but not config.js", bool(kept) and kept > 20,
              f"({kept} files; -1: config.js was kept)")

        # Can be added to a home screen: the browser finds the manifest and its icons fit.
        manifest = browser.call("Page.getAppManifest", {}, session)
        errors = browser.call("Page.getInstallabilityErrors", {}, session).get("installabilityErrors", [])
        check("the page has its web app manifest", manifest.get("url", "").endswith("/manifest.webmanifest")
              and not manifest.get("errors"), str(manifest.get("errors")))
        check("the browser can install the page", errors == [], str(errors))

        service.send_signal(signal.SIGTERM)
        service.wait(10)
        browser.call("Page.reload", {}, session)
        try:
            started = browser.evaluate(session, READY, a.timeout) is True
        except Exception as e:  # noqa: BLE001 - the check's detail
            started, detail = False, str(e)
        else:
            detail = ""
        check("with the service stopped, a reload still starts the game", started, detail)
        if started:
            scene = json.loads(browser.evaluate(session, "flipnook.test.dump()") or "{}")
            check("and builds its scene", bool(find_nodes(scene, lambda n: True, [])))
            kept = browser.evaluate(session, "JSON.parse(localStorage.getItem('flipnook.facebook-profile') || 'null')")
            check("the player's profile is kept in the browser", bool(kept) and kept.get("name") == "Web Kid"
                  and kept.get("session") == "open", str(kept))
    finally:
        browser.close()
        if service.poll() is None:
            service.send_signal(signal.SIGTERM)
            service.wait(10)
        shutil.rmtree(profile, ignore_errors=True)
        shutil.rmtree(data, ignore_errors=True)
    print(f"{passed} passed, {failed} failed")
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
