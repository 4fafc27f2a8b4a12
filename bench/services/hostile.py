#!/usr/bin/env python3
"""flipnook-service against hostile clients on loopback, with figures:

  trickle   /health p50/p99 from fresh clients while 1,000 connections trickle headers
  headers   peak RSS while 64 connections send endless header lines
  sigterm   time from SIGTERM to exit with 100 slow clients connected
  cpu       CPU time per /health request under wrk (32 connections)

Usage: python3 bench/services/hostile.py [--binary LABEL=PATH ...] [--only NAME,...]
Each binary (default: build/flipnook-service) gets a fresh SQLite folder. Attackers connect
from addresses of their own (127.0.1.x), the honest client from 127.0.0.1. Every phase is
bounded in time, and a binary whose memory runs away is stopped at 1 GB."""
import argparse
import os
import re
import resource
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

SECRET = "Bench-secret_0123456789AB"
HEALTH = b"GET /health HTTP/1.1\r\nHost: bench\r\n\r\n"
RSS_STOP_KB = 1 << 20


def attacker_address(i, per_address=50):
    return "127.0.1.%d" % (1 + i // per_address)


class Service:
    def __init__(self, binary, extra=()):
        self.dir = tempfile.mkdtemp(prefix="flipnook-hostile-")
        port_file = os.path.join(self.dir, "port")
        env = dict(os.environ, FLIPNOOK_SERVICE_SECRET=SECRET)
        self.log = open(os.path.join(self.dir, "log"), "wb")
        self.proc = subprocess.Popen([binary, "--data-dir", self.dir, "--port", "0", "--port-file", port_file,
                                      *extra], env=env, stdout=self.log, stderr=self.log)
        for _ in range(300):
            try:
                with open(port_file) as f:
                    self.port = int(f.read().strip())
                    return
            except (OSError, ValueError):
                time.sleep(0.02)
        raise RuntimeError("the service did not start")

    def rss_kb(self):
        try:
            with open("/proc/%d/status" % self.proc.pid) as f:
                return int(re.search(r"VmRSS:\s+(\d+)", f.read()).group(1))
        except (OSError, AttributeError):
            return 0

    def cpu_seconds(self):
        with open("/proc/%d/stat" % self.proc.pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.log.close()
        shutil.rmtree(self.dir, True)


def connect(port, source, timeout=2.0):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.settimeout(timeout)
    s.bind((source, 0))
    s.connect(("127.0.0.1", port))
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return s


def probe(port, timeout=2.0):
    """One /health on a fresh connection: seconds taken, or None when not answered in time."""
    start = time.monotonic()
    try:
        with connect(port, "127.0.0.1", timeout) as s:
            s.sendall(HEALTH)
            got = b""
            while b"\r\n\r\n" not in got or not got.endswith(b"}"):
                chunk = s.recv(4096)
                if not chunk:
                    break
                got += chunk
            if not got.startswith(b"HTTP/1.1 200"):
                return None
    except OSError:
        return None
    return time.monotonic() - start


def percentile(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(len(values) * p / 100))]


def probe_summary(latencies, failed):
    if not latencies:
        return "no answer to %d probes" % failed
    return "p50 %.2f ms, p99 %.2f ms, %d of %d probes unanswered (2 s)" % (
        percentile(latencies, 50) * 1000, percentile(latencies, 99) * 1000, failed, failed + len(latencies))


def trickle(binary):
    service = Service(binary)
    try:
        held = []
        for i in range(1000):
            try:
                held.append(connect(service.port, attacker_address(i)))
            except OSError:
                pass
        latencies, failed = [], 0
        request = HEALTH
        deadline = time.monotonic() + 8
        byte = 0
        next_byte = time.monotonic()
        while time.monotonic() < deadline:
            if time.monotonic() >= next_byte and byte < len(request) - 1:
                for s in held:
                    try:
                        s.send(request[byte:byte + 1])
                    except OSError:
                        pass
                byte += 1
                next_byte += 1.0
            took = probe(service.port)
            if took is None:
                failed += 1
            else:
                latencies.append(took)
            time.sleep(0.02)
        for s in held:
            s.close()
        return "%d connections trickling: %s" % (len(held), probe_summary(latencies, failed))
    finally:
        service.stop()


def endless_headers(binary):
    service = Service(binary)
    stop = threading.Event()
    peak = [service.rss_kb()]
    start_rss = peak[0]
    line = b"X-Padding: " + b"a" * 1000 + b"\r\n"

    def attack(i):
        while not stop.is_set():
            try:
                with connect(service.port, attacker_address(i, 16), 1.0) as s:
                    s.sendall(b"GET /health HTTP/1.1\r\nHost: bench\r\n")
                    while not stop.is_set():
                        s.sendall(line * 16)
            except OSError:
                time.sleep(0.01)

    def watch():
        # A transport that keeps every header byte would take the machine's memory.
        while not stop.is_set():
            peak[0] = max(peak[0], service.rss_kb())
            if peak[0] >= RSS_STOP_KB:
                service.proc.kill()
                stop.set()
            time.sleep(0.01)

    threads = [threading.Thread(target=attack, args=(i,), daemon=True) for i in range(64)]
    threads.append(threading.Thread(target=watch, daemon=True))
    for t in threads:
        t.start()
    latencies, failed = [], 0
    deadline = time.monotonic() + 8
    while time.monotonic() < deadline and not stop.is_set():
        took = probe(service.port)
        if took is None:
            failed += 1
        else:
            latencies.append(took)
        time.sleep(0.05)
    stop.set()
    capped = " (stopped at 1 GB)" if peak[0] >= RSS_STOP_KB else ""
    service.stop()
    for t in threads:
        t.join(2)
    return "RSS %.1f MB at start, peak %.1f MB%s; /health meanwhile: %s" % (
        start_rss / 1024, peak[0] / 1024, capped, probe_summary(latencies, failed))


def sigterm(binary):
    service = Service(binary)
    held = []
    for i in range(100):
        try:
            s = connect(service.port, attacker_address(i))
            s.send(b"GET /heal" if i % 2 else b"POST /api/user HTTP/1.1\r\nContent-Length: 100\r\n\r\n{")
            held.append(s)
        except OSError:
            pass
    time.sleep(0.5)
    start = time.monotonic()
    service.proc.send_signal(signal.SIGTERM)
    try:
        service.proc.wait(15)
        result = "%d slow clients: exit %d after %.2f s" % (len(held), service.proc.returncode,
                                                               time.monotonic() - start)
    except subprocess.TimeoutExpired:
        result = "%d slow clients: still running 15 s after SIGTERM (killed)" % len(held)
    for s in held:
        s.close()
    service.stop()
    return result


def cpu(binary):
    if not shutil.which("wrk"):
        return "wrk is missing"
    service = Service(binary)
    try:
        with tempfile.NamedTemporaryFile("w", suffix=".lua", delete=False) as f:
            f.write('wrk.headers["Connection"] = "keep-alive"\n')
        before = service.cpu_seconds()
        out = subprocess.run(["wrk", "-t2", "-c32", "-d5s", "-s", f.name, "http://127.0.0.1:%d/health" % service.port],
                             capture_output=True, text=True, timeout=60).stdout
        used = service.cpu_seconds() - before
        os.unlink(f.name)
        requests = int(re.search(r"(\d+) requests in", out).group(1))
        rps = float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1))
        return "%.1f us of CPU per request (%d requests, %.0f req/s, %.2f s CPU)" % (
            used / requests * 1e6, requests, rps, used)
    finally:
        service.stop()


PHASES = {"trickle": trickle, "headers": endless_headers, "sigterm": sigterm, "cpu": cpu}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", action="append", default=[])
    parser.add_argument("--only", default=",".join(PHASES))
    args = parser.parse_args()
    binaries = [b.split("=", 1) if "=" in b else (b, b) for b in args.binary] or [("build", "build/flipnook-service")]
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, min(hard, 8192)), hard))
    print("machine: %d cores, load average %s" % (os.cpu_count(), open("/proc/loadavg").read().split()[0]))
    for name in args.only.split(","):
        for label, path in binaries:
            print("%-8s %-10s %s" % (name, label, PHASES[name](path)), flush=True)


if __name__ == "__main__":
    sys.exit(main())
