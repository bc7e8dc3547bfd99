"""Runs the readings tool (the snapshot store and the readings publisher in a
small program) with HOME pointed at a temporary folder, and reads what it
leaves with Python's own json, base64 and struct."""
import base64
import json
import os
import struct
import subprocess
import tempfile

TOOL = os.environ.get("ORVELLINE_READINGS_TOOL", "")


class ToolHome:
    """A temporary HOME; the product folder lies at .config/VornLabs/Orvelline."""

    def __init__(self, base=None):
        """base: the folder to make the temporary HOME in (a mounted disk, say)."""
        self._dir = tempfile.TemporaryDirectory(prefix="orv-readings-", dir=base)
        self.home = self._dir.name
        self.product = os.path.join(self.home, ".config", "VornLabs", "Orvelline")
        self.snapshots = os.path.join(self.product, "snapshots")
        self.live = os.path.join(self.product, "live")

    def env(self, **extra):
        env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
        env["HOME"] = self.home
        env.update(extra)
        return env

    def run(self, *args, timeout=600, env=None):
        if not TOOL:
            raise RuntimeError("ORVELLINE_READINGS_TOOL is not set (run through ctest)")
        out = subprocess.run([TOOL, *args], env=self.env(**(env or {})), capture_output=True, text=True,
                             timeout=timeout)
        if out.returncode != 0:
            raise RuntimeError(f"readings_tool {args[0]} failed ({out.returncode}): {out.stderr[-2000:]}")
        return [json.loads(line) for line in out.stdout.splitlines() if line.startswith("{")]

    def spawn(self, *args):
        return subprocess.Popen([TOOL, *args], env=self.env(), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                text=True)

    def store(self, ops, env=None):
        path = os.path.join(self.home, "ops.json")
        with open(path, "w", encoding="utf-8") as f:
            json.dump(ops, f)
        return self.run("store", path, env=env)

    def close(self):
        self._dir.cleanup()


def pairs(raw_bytes):
    """The JSON text as nested lists of (key, value) pairs, keys in file order."""
    return json.loads(raw_bytes.decode("utf-8"), object_pairs_hook=lambda p: p)


def keys_of(p):
    return [k for k, _ in p]


def floats(text):
    """Base64 of little-endian float32 values, decoded strictly."""
    raw = base64.b64decode(text, validate=True)
    return list(struct.unpack("<%df" % (len(raw) // 4), raw[: len(raw) // 4 * 4]))


def crlf_only(raw_bytes):
    """True when every line feed follows a carriage return."""
    return raw_bytes.count(b"\n") == raw_bytes.count(b"\r\n") and raw_bytes.count(b"\r") == raw_bytes.count(b"\r\n")
