"""The processor's saved state read with a reader of our own (struct and
xml.etree): the framework's compact form (magic "VC2!", little-endian text
length, single-line XML after the declaration, a zero byte), the tree's
properties and its 35 parameters. States encoded here are restored by the
processor; damaged ones (too short, wrong magic, bad length, truncated text,
another root) change nothing and crash nothing; a parameter value no
parameter can take is dropped alone (that parameter takes its default); a test scene or the trainer is never
restored running."""
import json
import os
import re
import struct
import subprocess
import tempfile
import unittest
import xml.etree.ElementTree as ET

TOOL = os.environ["ORVELLINE_STATE_TOOL"]
MAGIC = b"VC2!"

PARAM_IDS = {
    "hp.freq", "lp.freq", "band.mode", "band.freq", "band.q", "band.gain", "trainer", "simulate",
    "listen.sub", "listen.kickbass", "listen.lowmid", "listen.mid", "listen.presence", "listen.highs",
    "listen.air", "trouble.100", "trouble.250", "trouble.500", "trouble.4k", "trouble.6k", "trouble.cut",
    "xover.low", "xover.high", "xover.slope", "xover.gain.low", "xover.gain.mid", "xover.gain.high",
    "xover.solo.low", "xover.solo.mid", "xover.solo.high", "polarity.left", "polarity.right", "monitor",
    "levelmatch", "output.gain",
}

CHAT = '{"text":"Is it <loud> & boomy?\\nZwei \u00e9"}'
ALS = "C:\\Music\\Song Project\\Song.als"


def decode(blob):
    """(text, root) of a blob in the compact form, checked field by field."""
    magic, length = struct.unpack_from("<4sI", blob, 0)
    assert magic == MAGIC, magic
    assert length == len(blob) - 9, (length, len(blob))
    assert blob[-1] == 0
    raw = blob[8:8 + length]
    text = raw.decode("utf-8")
    return text, ET.fromstring(raw)


def encode(text):
    raw = text.encode("utf-8")
    return struct.pack("<4sI", MAGIC, len(raw)) + raw + b"\0"


def with_length(blob, length):
    return blob[:4] + struct.pack("<I", length & 0xFFFFFFFF) + blob[8:]


class StateBlob(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        path = os.path.join(cls.tmp.name, "saved.bin")
        subprocess.run([TOOL, "save", path], check=True, timeout=120)
        with open(path, "rb") as f:
            cls.blob = f.read()
        cls.text, cls.root = decode(cls.blob)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def load(self, states):
        """Restores each state into an instance holding a known state; the
        tool's report per state, by name."""
        paths = []
        for name, blob in states.items():
            path = os.path.join(self.tmp.name, name + ".bin")
            with open(path, "wb") as f:
                f.write(blob)
            paths.append(path)
        done = subprocess.run([TOOL, "load", *paths], capture_output=True, text=True, timeout=300)
        self.assertEqual(done.returncode, 0, done.stderr[-2000:])
        reports = [json.loads(line) for line in done.stdout.splitlines() if line.strip()]
        self.assertEqual(len(reports), len(states))
        return {r["file"][:-4]: r for r in reports}

    def test_decodes_with_an_independent_reader(self):
        self.assertTrue(self.text.startswith('<?xml version="1.0" encoding="UTF-8"?>'), self.text[:80])
        self.assertNotIn("\n", self.text)
        self.assertEqual(self.root.tag, "OrvellineState")
        a = self.root.attrib
        self.assertEqual(a["instanceName"], 'Kick & "Snare"')
        self.assertEqual(a["refSnapshot"], "Mix <v3>")
        self.assertEqual(a.get("refPeer", ""), "")  # never chosen: absent or empty
        self.assertEqual(a["assistantChat"], CHAT)
        self.assertEqual(a["projectAls"], ALS)
        params = {p.get("id"): float(p.get("value")) for p in self.root.findall("PARAM")}
        self.assertEqual(len(self.root.findall("PARAM")), 35)
        self.assertEqual(set(params), PARAM_IDS)
        self.assertAlmostEqual(params["hp.freq"], 80.0, places=3)
        self.assertEqual(params["band.mode"], 3.0)
        self.assertAlmostEqual(params["output.gain"], -6.5, places=4)
        self.assertEqual(params["listen.sub"], 1.0)
        self.assertEqual(params["lp.freq"], 20000.0)  # defaults
        self.assertEqual(params["band.gain"], 9.0)
        self.assertEqual(params["monitor"], 0.0)

    def test_states_encoded_here_are_restored(self):
        root = ET.fromstring(self.text.encode("utf-8"))
        root.set("instanceName", "From Python")
        for p in root.findall("PARAM"):
            if p.get("id") == "hp.freq":
                p.set("value", "200")
        edited = '<?xml version="1.0" encoding="UTF-8"?>' + ET.tostring(root, encoding="unicode")
        lower = re.sub(r"</?OrvellineState", lambda m: m.group(0).lower(), edited)
        reports = self.load({"saved": self.blob, "edited": encode(edited), "lowercase": encode(lower),
                             "nozero": encode(edited)[:-1]})
        saved = reports["saved"]
        self.assertTrue(saved["changed"])
        self.assertEqual(saved["instanceName"], 'Kick & "Snare"')
        self.assertEqual(saved["refSnapshot"], "Mix <v3>")
        self.assertEqual(saved["assistantChat"], CHAT)
        self.assertEqual(saved["projectAls"], ALS)
        self.assertAlmostEqual(saved["params"]["hp.freq"], 80.0, places=3)
        self.assertEqual(saved["params"]["monitor"], 0.0)
        for name in ("edited", "lowercase", "nozero"):
            r = reports[name]
            self.assertTrue(r["changed"], name)
            self.assertEqual(r["instanceName"], "From Python", name)
            self.assertEqual(r["registryName"], "From Python", name)
            self.assertAlmostEqual(r["params"]["hp.freq"], 200.0, places=3)
            self.assertEqual(r["assistantChat"], CHAT, name)

    def with_param(self, text, pid, value):
        pattern = re.compile(r'(<PARAM id="' + re.escape(pid) + r'" value=")[^"]*(")')
        self.assertIsNotNone(pattern.search(text), pid)
        return pattern.sub(lambda m: m.group(1) + value + m.group(2), text)

    def test_an_unusable_parameter_value_is_dropped_alone(self):
        # The saved state holds hp.freq 80 and output.gain -6.5; the instance
        # it is restored into holds hp.freq 123 and output.gain 0. A dropped
        # value leaves that parameter at the value it held.
        states = {}
        for label, value in [("nan", "nan"), ("NaN", "NaN"), ("inf", "inf"), ("minus_inf", "-inf"),
                             ("infinity", "Infinity"), ("overflow", "1e999"), ("beyond_float", "1e39")]:
            states["hp_" + label] = encode(self.with_param(self.text, "hp.freq", value))
        states["gain_nan"] = encode(self.with_param(self.text, "output.gain", "nan"))
        reports = self.load(states)
        for name, r in reports.items():
            with self.subTest(name):
                self.assertTrue(r["changed"], r)
                self.assertTrue(r["finite"], r)
                self.assertEqual(r["instanceName"], 'Kick & "Snare"')
                self.assertEqual(r["refSnapshot"], "Mix <v3>")
                self.assertEqual(r["assistantChat"], CHAT)
                self.assertEqual(r["projectAls"], ALS)
                self.assertEqual(r["params"]["band.mode"], 3.0)
                self.assertEqual(r["params"]["listen.sub"], 1.0)
                self.assertEqual(r["params"]["monitor"], 0.0)
                if name.startswith("hp_"):
                    self.assertAlmostEqual(r["params"]["hp.freq"], 123.0, places=3)
                    self.assertAlmostEqual(r["params"]["output.gain"], -6.5, places=4)
                else:
                    self.assertAlmostEqual(r["params"]["hp.freq"], 80.0, places=3)
                    self.assertEqual(r["params"]["output.gain"], 0.0)

    def test_test_scene_and_trainer_are_restored_off(self):
        running = self.with_param(self.with_param(self.text, "simulate", "5"), "trainer", "1")
        root = ET.fromstring(running.encode("utf-8"))
        stored = {p.get("id"): p.get("value") for p in root.findall("PARAM")}
        self.assertEqual((stored["simulate"], stored["trainer"]), ("5", "1"))
        r = self.load({"running": encode(running)})["running"]
        self.assertTrue(r["changed"])
        self.assertEqual(r["params"]["simulate"], 0.0)
        self.assertEqual(r["params"]["trainer"], 0.0)
        self.assertAlmostEqual(r["params"]["hp.freq"], 80.0, places=3)  # everything else restored
        self.assertEqual(r["params"]["band.mode"], 3.0)
        self.assertEqual(r["instanceName"], 'Kick & "Snare"')
        self.assertEqual(r["refSnapshot"], "Mix <v3>")

    def damaged_states(self):
        blob, text = self.blob, self.text
        n = len(text.encode("utf-8"))

        def cut(at):
            """The text cut off after `at` characters, length field adjusted."""
            return encode(text[:at])[:-1]

        root_start = text.index("<OrvellineState")
        first_attr_end = text.index('"', text.index('="', root_start) + 2) + 1
        states = {
            "empty": b"",
            "magic_only": MAGIC,
            "header_only": MAGIC + struct.pack("<I", 0),
            "one_byte_text": MAGIC + struct.pack("<I", 1) + b"<",
            "wrong_magic": b"VC2?" + blob[4:],
            "swapped_magic": b"!2CV" + blob[4:],
            "length_zero": with_length(blob, 0),
            "length_negative": with_length(blob, -1),
            "length_top_bit": with_length(blob, 0x80000000 | n),
            "length_half": with_length(blob, n // 2),
            "length_one_short": with_length(blob, n - 1),
            "length_beyond_blob": with_length(blob, n + 100),
            "cut_in_declaration": cut(10),
            "cut_after_root_name": cut(root_start + len("<OrvellineState") + 1),
            "cut_after_first_attribute": cut(first_attr_end),
            "cut_inside_attribute_value": cut(first_attr_end - 3),
            "cut_halfway": cut(len(text) // 2),
            "cut_before_closing_tag": cut(text.rindex("</OrvellineState>")),
            "cut_before_last_bracket": cut(len(text) - 1),
            "file_cut_halfway": blob[: len(blob) // 2],
            "file_cut_after_first_attribute": blob[: 8 + len(text[:first_attr_end].encode("utf-8"))],
            "another_root": encode(text.replace("<OrvellineState", "<OtherState").replace(
                "</OrvellineState>", "</OtherState>")),
            "not_xml": MAGIC + struct.pack("<I", 12) + b"\xff\xfe not xml\0",
        }
        return states

    def test_damaged_states_change_nothing(self):
        states = self.damaged_states()
        for name, blob in states.items():
            if name.startswith("cut_") or name == "length_one_short":
                self.assertNotEqual(blob, self.blob, name)
        reports = self.load(states)
        for name, r in reports.items():
            with self.subTest(name):
                self.assertFalse(r["changed"], r)
                self.assertTrue(r["finite"])
                self.assertEqual(r["instanceName"], "Baseline")
                self.assertEqual(r["registryName"], "Baseline")
                self.assertEqual(r["refSnapshot"], "base snapshot")
                self.assertEqual(r["assistantChat"], "base chat")
                self.assertEqual(r["projectAls"], "base.als")
                self.assertAlmostEqual(r["params"]["hp.freq"], 123.0, places=2)
                self.assertEqual(r["params"]["monitor"], 2.0)


if __name__ == "__main__":
    unittest.main()
