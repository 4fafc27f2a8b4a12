"""A ranking service and picture service on loopback that fail the way real networks and
broken services do. Each test sets one fault for every request; the server records what
it was asked. Faults:

  slow       answers well, after `delay` seconds
  cut        announces a body of 5000 bytes and closes after 100
  reset      reads the request, then resets the connection
  redirect   redirects every address to itself
  error      500
  huge       a 200 answer of 32 MiB that never ends sooner
  nested     a 200 answer nested 300,000 levels deep
  not-image  pictures are an HTML page; the service answers well
  good       answers well
"""
import socket
import struct
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

GOOD = {
    "user": (204, b""),
    "scores": (200, b'{"scoresSaved":[]}'),
    "score": (200, b"{}"),
}


class FaultServer:
    def __init__(self, fault="good", delay=3.0):
        self.fault = fault
        self.delay = delay
        self.requests = []
        self._lock = threading.Lock()
        outer = self

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_GET(self):
                outer._handle(self)

            def do_POST(self):
                outer._handle(self)

        self._server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self._server.daemon_threads = True
        self.port = self._server.server_address[1]
        self._thread = threading.Thread(target=self._server.serve_forever, daemon=True)
        self._thread.start()

    def url(self, path=""):
        return "http://127.0.0.1:%d/%s" % (self.port, path)

    def close(self):
        self._server.shutdown()
        self._server.server_close()

    def asked(self, prefix):
        with self._lock:
            return [r for r in self.requests if r.startswith(prefix)]

    # -- answers --------------------------------------------------------------------------
    def _handle(self, h):
        length = int(h.headers.get("Content-Length") or 0)
        if length:
            h.rfile.read(length)
        with self._lock:
            self.requests.append(h.path)
        picture = h.path.startswith("/pictures/")
        fault = self.fault
        if fault == "not-image" and not picture:
            fault = "good"
        if fault == "slow":
            time.sleep(self.delay)
            fault = "good"
        if fault == "good":
            if picture:
                return self._send(h, 404, b"")
            endpoint = h.path.split("/")[2] if h.path.count("/") >= 2 else ""
            status, body = GOOD.get(endpoint, (200, b"[]"))
            return self._send(h, status, body)
        if fault == "cut":
            h.send_response(200)
            h.send_header("Content-Length", "5000")
            h.end_headers()
            h.wfile.write(b'{"scores":[' + b" " * 89)
            h.wfile.flush()
            h.close_connection = True
            return
        if fault == "reset":
            h.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            h.close_connection = True
            h.connection.close()
            return
        if fault == "redirect":
            h.send_response(302)
            h.send_header("Location", h.path)
            h.send_header("Content-Length", "0")
            h.end_headers()
            return
        if fault == "error":
            return self._send(h, 500, b"internal error")
        if fault == "huge":
            h.send_response(200)
            h.send_header("Content-Type", "application/json")
            h.send_header("Transfer-Encoding", "chunked")
            h.end_headers()
            chunk = b"[" * 65536
            try:
                for _ in range(512):
                    h.wfile.write(b"%x\r\n%s\r\n" % (len(chunk), chunk))
                h.wfile.write(b"0\r\n\r\n")
            except (BrokenPipeError, ConnectionResetError):
                pass
            h.close_connection = True
            return
        if fault == "nested":
            depth = 300000
            return self._send(h, 200, b'{"scores":' + b"[" * depth + b"]" * depth + b"}")
        if fault == "not-image":
            return self._send(h, 200, b"<html><body>Not here</body></html>", "text/html")
        raise AssertionError("unknown fault " + fault)

    @staticmethod
    def _send(h, status, body, kind="application/json"):
        try:
            h.send_response(status)
            h.send_header("Content-Type", kind)
            h.send_header("Content-Length", str(len(body)))
            h.end_headers()
            h.wfile.write(body)
        except (BrokenPipeError, ConnectionResetError):
            pass
