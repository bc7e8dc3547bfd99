"""The assistant settings file as other programs see it (the companion reads and
writes the same file): Python's json reads it, the cryptography package's
AES-GCM opens the keys from the form assistant/README.md describes and seals
a value the app then reads, and separate processes share one user key, also
when they make it at the same moment."""
import base64
import json
import os
import stat
import subprocess
import tempfile
import unittest

from cryptography.hazmat.primitives.ciphers.aead import AESGCM

TOOL = os.environ.get("ORVELLINE_SETTINGS_TOOL", "")
ANTHROPIC = "sk-ant-api03-python-0123456789abcdefghij"
OPENAI = "sk-proj-python-abcdefghij0123456789"


class Home:
    def __init__(self):
        self._dir = tempfile.TemporaryDirectory(prefix="orv-settings-")
        self.home = self._dir.name
        self.maker = os.path.join(self.home, ".config", "VornLabs")
        self.file = os.path.join(self.maker, "global", "assistant.json")
        self.key_file = os.path.join(self.maker, ".user-key")

    def env(self):
        env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
        env["HOME"] = self.home
        return env

    def start(self, *args):
        return subprocess.Popen([TOOL, *args], env=self.env(), stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def run(self, *args):
        out = subprocess.run([TOOL, *args], env=self.env(), capture_output=True, text=True, timeout=60)
        if out.returncode != 0:
            raise RuntimeError(f"settings_tool {args[0]} failed: {out.stderr}")
        return out.stdout.strip()

    def call(self, argument):
        return json.loads(self.run("call", json.dumps(argument)), object_pairs_hook=lambda p: p)

    def stored(self):
        with open(self.file, "rb") as f:
            raw = f.read()
        return raw, json.loads(raw.decode("utf-8"))

    def key(self):
        with open(self.key_file, "rb") as f:
            return f.read()

    def close(self):
        self._dir.cleanup()


def open_value(key, value, name):
    assert value.startswith("v1:"), value
    blob = base64.b64decode(value[3:], validate=True)
    return AESGCM(key).decrypt(blob[:12], blob[12:], name.encode()).decode("utf-8")


def seal_value(key, text, name):
    nonce = os.urandom(12)
    return "v1:" + base64.b64encode(nonce + AESGCM(key).encrypt(nonce, text.encode(), name.encode())).decode()


class SettingsAtRest(unittest.TestCase):
    def setUp(self):
        if not TOOL:
            self.skipTest("ORVELLINE_SETTINGS_TOOL is not set (run through ctest)")
        self.h = Home()

    def tearDown(self):
        self.h.close()

    def test_the_file_opens_with_the_documented_form_and_takes_a_value_sealed_outside(self):
        reply = self.h.call({"action": "set", "apiKey": ANTHROPIC, "openaiKey": OPENAI, "provider": "openai"})
        self.assertEqual([k for k, _ in reply], ["apiKey", "model", "provider", "openaiKey", "openaiModel", "keyFrom", "path"])
        self.assertEqual(dict(reply)["path"], self.h.file)

        raw, stored = self.h.stored()
        self.assertFalse(raw.startswith(b"\xef\xbb\xbf"))
        self.assertIn(b"\r\n", raw)
        self.assertNotIn(b"\n", raw.replace(b"\r\n", b""))
        self.assertNotIn(ANTHROPIC.encode(), raw)
        self.assertNotIn(OPENAI.encode(), raw)
        key = self.h.key()
        self.assertEqual(len(key), 32)
        self.assertEqual(stat.S_IMODE(os.stat(self.h.key_file).st_mode), 0o600)
        self.assertEqual(stat.S_IMODE(os.stat(self.h.file).st_mode), 0o600)
        self.assertEqual(stat.S_IMODE(os.stat(os.path.dirname(self.h.file)).st_mode), 0o700)
        for form in (key, base64.b64encode(key), key.hex().encode(), key.hex().upper().encode()):
            self.assertNotIn(form, raw)

        self.assertEqual(open_value(key, stored["apiKey"], "apiKey"), ANTHROPIC)
        self.assertEqual(open_value(key, stored["openaiKey"], "openaiKey"), OPENAI)
        # Bound to its property: the Anthropic value does not open as the OpenAI key.
        with self.assertRaises(Exception):
            open_value(key, stored["apiKey"], "openaiKey")

        # A value sealed here, as the companion would, reads in the app, and
        # stays as it was written (no rewrite of a value that opens).
        stored["openaiKey"] = seal_value(key, "sk-proj-from-python-0123456789", "openaiKey")
        stored["extra"] = {"kept": True}
        with open(self.h.file, "w", encoding="utf-8") as f:
            json.dump(stored, f, indent=2)
        reply = dict(self.h.call({"action": "get"}))
        self.assertEqual(reply["openaiKey"], "sk-proj-from-python-0123456789")
        self.assertEqual(reply["apiKey"], ANTHROPIC)
        self.assertNotIn("extra", reply)
        self.assertEqual(self.h.stored()[1], stored)

    def test_processes_share_one_key_also_when_they_make_it_at_once(self):
        # Eight processes with no key file yet, each sealing a value at once.
        runs = [self.h.start("seal", "apiKey", f"sk-ant-process-{i}-0123456789") for i in range(8)]
        sealed = []
        for p in runs:
            out, err = p.communicate(timeout=60)
            self.assertEqual(p.returncode, 0, err)
            sealed.append(out.strip())
        key = self.h.key()
        self.assertEqual(len(key), 32)
        for i, value in enumerate(sealed):
            self.assertEqual(open_value(key, value, "apiKey"), f"sk-ant-process-{i}-0123456789")
        self.assertEqual([n for n in os.listdir(self.h.maker) if n != "global"], [".user-key"])

        # One process saves a key, another one reads it.
        self.h.call({"action": "set", "openaiKey": OPENAI})
        self.assertEqual(dict(self.h.call({"action": "get"}))["openaiKey"], OPENAI)


if __name__ == "__main__":
    unittest.main(verbosity=2)
