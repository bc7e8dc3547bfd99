"""A plain TCP client for the Remote Script tests (Python's own json decodes)."""

import json
import socket


def free_port():
    probe = socket.socket()
    probe.bind(("127.0.0.1", 0))
    port = probe.getsockname()[1]
    probe.close()
    return port


class Client(object):
    def __init__(self, port, timeout=30.0):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        self.pending = b""

    def send_raw(self, data):
        self.sock.sendall(data)

    def send(self, kind, params=None):
        request = {"type": kind}
        if params is not None:
            request["params"] = params
        self.send_raw(json.dumps(request).encode("utf-8"))

    def read(self):
        """One reply object; None when the server closed the connection."""
        decoder = json.JSONDecoder()
        while True:
            text = self.pending.decode("utf-8", "replace") if self.pending else ""
            if text.strip():
                try:
                    value, end = decoder.raw_decode(text.lstrip())
                    consumed = len(text) - len(text.lstrip()) + end
                    self.pending = text[consumed:].encode("utf-8")
                    return value
                except ValueError:
                    pass
            data = self.sock.recv(1 << 16)
            if not data:
                return None
            self.pending += data

    def call(self, kind, params=None):
        self.send(kind, params)
        return self.read()

    def closed_by_peer(self):
        try:
            return self.sock.recv(1) == b""
        except ConnectionResetError:
            return True

    def close(self):
        self.sock.close()
