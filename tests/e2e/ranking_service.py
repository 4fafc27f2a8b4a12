"""A small ranking service on loopback for the end-to-end games: it speaks the game's
protocol (user, scores, score; leaderboard, friends_leaderboard, ranking, friends_ranking),
checks every pass digest against the shared secret, keeps players and best scores in
memory, and serves profile pictures (drawn here) under /pictures/. What the game sent is
kept for the test to look at."""
import hashlib
import http.server
import json
import struct
import threading
import urllib.parse
import zlib

GAME = 2


def sha1(text):
    return hashlib.sha1(text.encode("utf-8")).hexdigest()


def picture_png(seed, size=100):
    """A round-faced avatar on a coloured ground, different for every seed."""
    palette = [(244, 162, 97), (42, 157, 143), (233, 196, 106), (231, 111, 81), (106, 76, 147),
               (25, 130, 196), (138, 201, 38), (255, 89, 94)]
    ground = palette[seed % len(palette)]
    skin = [(255, 224, 189), (241, 194, 125), (198, 134, 66), (141, 85, 36)][(seed // 8) % 4]
    rows = []
    c = size / 2
    for y in range(size):
        row = bytearray([0])
        for x in range(size):
            dx, dy = x - c, y - c * 0.8
            body = (x - c) ** 2 / (size * 0.42) ** 2 + (y - size * 1.02) ** 2 / (size * 0.45) ** 2 <= 1
            if dx * dx + dy * dy <= (size * 0.22) ** 2:
                eye = ((x - (c - size * 0.08)) ** 2 + (y - c * 0.75) ** 2 <= (size * 0.03) ** 2 or
                       (x - (c + size * 0.08)) ** 2 + (y - c * 0.75) ** 2 <= (size * 0.03) ** 2)
                smile = abs(((x - c) ** 2 + (y - c * 0.82) ** 2) ** 0.5 - size * 0.1) < size * 0.015 and \
                    y > c * 0.86
                row += bytes((40, 40, 60) if eye or smile else skin)
            elif body:
                row += bytes(tuple(min(255, v + 70) for v in ground))
            else:
                row += bytes(ground)
        rows.append(bytes(row))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(b"".join(rows))) + chunk(b"IEND", b""))


class RankingService:
    def __init__(self, secret):
        self.secret = secret
        self.players = {}   # id -> {"name", "lastName", "friends": set}
        self.scores = {}    # (id, level) -> score
        self.requests = []  # (method, path, body)
        self.refused = 0    # requests whose pass did not match
        self.lock = threading.Lock()
        self.pictures = {}
        service = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                service._serve(self, "GET", b"")

            def do_POST(self):
                length = int(self.headers.get("Content-Length") or 0)
                service._serve(self, "POST", self.rfile.read(length))

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def url(self, path=""):
        return "http://127.0.0.1:%d/%s" % (self.port, path)

    def close(self):
        self.server.shutdown()
        self.server.server_close()

    # -- seeding -----------------------------------------------------------------------
    def add_player(self, pid, name, last_name="", friends=()):
        with self.lock:
            self.players[str(pid)] = {"name": name, "lastName": last_name, "friends": set(map(str, friends))}

    def set_score(self, pid, level, score):
        with self.lock:
            self.scores[(str(pid), int(level))] = int(score)

    def paths(self, prefix):
        with self.lock:
            return [p for m, p, b in self.requests if p.startswith(prefix)]

    # -- the protocol ------------------------------------------------------------------
    def _board(self, level, ids=None):
        entries = [(s, pid) for (pid, lv), s in self.scores.items() if lv == level and (ids is None or pid in ids)]
        entries.sort(key=lambda e: (-e[0], e[1]))
        return entries

    def _friends_of(self, pid):
        me = self.players.get(pid, {"friends": set()})
        ids = set(me["friends"]) | {pid}
        ids |= {other for other, p in self.players.items() if pid in p["friends"]}
        return ids

    def _answer(self, method, parts, body):
        if method == "POST":
            data = json.loads(body.decode("utf-8"))
            kind = parts[0]
            if kind == "user":
                mail = urllib.parse.unquote(data["mail"])
                if data["pass"] != sha1(data["id"] + "Android" + self.secret + mail):
                    return 403, None
                pid = data["id"]
                old = self.players.get(pid, {"friends": set()})
                friends = set(map(str, data["friends"])) or old["friends"]
                self.players[pid] = {"name": urllib.parse.unquote(data["name"]),
                                     "lastName": urllib.parse.unquote(data["lastName"]), "friends": friends}
                held = [{"level": lv, "score": s} for (p, lv), s in self.scores.items() if p == pid]
                return (200, {"scores": held}) if held else (204, None)
            if kind == "scores":
                if data["pass"] != sha1(data["id"] + self.secret + str(GAME)):
                    return 403, None
                saved = []
                for entry in data["scores"]:
                    key = (data["id"], int(entry["level"]))
                    self.scores[key] = max(self.scores.get(key, 0), int(entry["score"]))
                    saved.append({"level": int(entry["level"])})
                return 200, {"scoresSaved": saved}
            if kind == "score":
                if data["pass"] != sha1(data["userId"] + self.secret + data["level"] + data["score"] + data["game"]):
                    return 403, None
                key = (data["userId"], int(data["level"]))
                self.scores[key] = max(self.scores.get(key, 0), int(data["score"]))
                return 200, {}
            return 404, None
        kind, numbers, digest = parts[0], parts[1:-1], parts[-1]
        if kind in ("leaderboard", "friends_leaderboard"):
            level, count = int(numbers[1]), int(numbers[2])
            if digest != sha1("%d%d%s%d" % (count, level, self.secret, GAME)):
                return 403, None
            ids = self._friends_of(numbers[3]) if kind == "friends_leaderboard" else None
            top = self._board(level, ids)[:count]
            return 200, [{"idUser": int(pid), "name": self.players.get(pid, {}).get("name", ""),
                          "lastName": self.players.get(pid, {}).get("lastName", ""), "score": s}
                         for s, pid in top]
        if kind in ("ranking", "friends_ranking"):
            pid, level = numbers[1], int(numbers[2])
            if digest != sha1("%d%s%s%d" % (GAME, pid, self.secret, level)):
                return 403, None
            ids = self._friends_of(pid) if kind == "friends_ranking" else None
            board = self._board(level, ids)
            for rank, (s, who) in enumerate(board, 1):
                if who == pid:
                    return 200, {"rank": rank, "score": s}
            return 200, {"rank": 0, "score": 0}
        return 404, None

    def _serve(self, handler, method, body):
        path = urllib.parse.urlsplit(handler.path).path
        with self.lock:
            self.requests.append((method, path, body))
        if path.startswith("/pictures/"):
            pid = path.split("/")[2]
            data = self.pictures.get(pid)
            if data is None:
                data = self.pictures[pid] = picture_png(sum(map(ord, pid)))
            handler.send_response(200)
            handler.send_header("Content-Type", "image/png")
            handler.send_header("Content-Length", str(len(data)))
            handler.end_headers()
            handler.wfile.write(data)
            return
        parts = [p for p in path.split("/") if p][1:]  # after "api"
        try:
            with self.lock:
                status, payload = self._answer(method, parts, body) if parts else (404, None)
        except (ValueError, KeyError, IndexError, TypeError):
            status, payload = 400, None
        if status == 403:
            with self.lock:
                self.refused += 1
        data = json.dumps(payload).encode("utf-8") if payload is not None else b""
        handler.send_response(status)
        if data:
            handler.send_header("Content-Type", "application/json")
        handler.send_header("Content-Length", str(len(data)))
        handler.end_headers()
        if data:
            handler.wfile.write(data)
