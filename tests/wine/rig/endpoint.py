"""A loopback HTTP endpoint that keeps the raw bytes of every request it receives, so
that tests check the exact request line and headers, not what an HTTP library makes of
them."""

from __future__ import annotations

import socket
import threading
import time


def response(status: int, body: bytes = b"", extra: bytes = b"") -> bytes:
    return (b"HTTP/1.1 %d X\r\nContent-Length: %d\r\nConnection: close\r\n" % (status, len(body))
            + extra + b"\r\n" + body)


class Endpoint:
    """answer(raw request) gives the bytes to send back, None to hold the connection
    open without a word, or b"" to close it at once."""

    def __init__(self, answer):
        self.answer = answer
        self.requests: list[bytes] = []
        self.connections = 0
        self.accepted: list[float] = []  # time.monotonic() of each connection
        self._held: list[socket.socket] = []
        self._sock = socket.socket()
        self._sock.bind(("127.0.0.1", 0))
        self._sock.listen(16)
        self.port = self._sock.getsockname()[1]
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    @property
    def url(self) -> str:
        return f"http://127.0.0.1:{self.port}"

    def _serve(self) -> None:
        self._sock.settimeout(0.2)
        while not self._stop.is_set():
            try:
                conn, _ = self._sock.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            self.connections += 1
            self.accepted.append(time.monotonic())
            conn.settimeout(5)
            raw = b""
            try:
                while b"\r\n\r\n" not in raw:
                    chunk = conn.recv(4096)
                    if not chunk:
                        break
                    raw += chunk
            except OSError:
                pass
            self.requests.append(raw)
            reply = self.answer(raw)
            if reply is None:
                self._held.append(conn)
                continue
            try:
                conn.sendall(reply)
            except OSError:
                pass
            conn.close()

    def close(self) -> None:
        self._stop.set()
        self._sock.close()
        self._thread.join(5)
        for c in self._held:
            c.close()


def dead_port() -> int:
    """A loopback port that nothing listens on (free a moment ago)."""
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port
