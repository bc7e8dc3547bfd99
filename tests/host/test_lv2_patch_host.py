"""The LV2 binary in a bare host of our own (tests/host/lv2_patch_host.cpp),
which speaks to it only through its atom ports, as Ardour does. The bundle's
own data, read with sord's sordi, names the parameters and their defaults.

- patch:Get without a property is answered with a patch:Set for every
  writable parameter, at its value (the defaults here); a block with nothing
  in it sends nothing; patch:Get naming one parameter answers that one.
- After a restored state every parameter is announced, changed or not.
- A song position in the bar and beat form (time:bar, time:barBeat), sent
  once, moves on with the audio: the processor's transport (reported through
  ORVELLINE_HOST_PROBE) is the position in quarter notes after the blocks
  played, with the bar's start, in 4/4 and in 6/8."""
import json
import os
import re
import subprocess
import tempfile
import unittest

HOST = os.environ["ORVELLINE_LV2_PATCH_HOST"]
BUNDLE = os.path.realpath(os.environ["ORVELLINE_LV2"])
URI = "https://vornlabs.com/plugins/orvelline"
BLOCK, RATE, BLOCKS_AFTER = 512, 48000.0, 20


def triples(path):
    out = subprocess.run(["sordi", "-o", "ntriples", path], capture_output=True, text=True, check=True).stdout
    return [re.match(r"(\S+) (\S+) (.+) \.$", line).groups() for line in out.splitlines() if line.strip()]


def ports():
    """atom input, atom output and the number of ports, from lv2info."""
    out = subprocess.run(["lv2info", URI], env=dict(os.environ, LV2_PATH=os.path.dirname(BUNDLE)),
                         capture_output=True, text=True, check=True).stdout
    blocks = {int(b.split(":", 1)[0]): b for b in out.split("\tPort ")[1:]}
    atom_in = next(i for i, b in blocks.items() if "#AtomPort" in b and "#InputPort" in b)
    atom_out = next(i for i, b in blocks.items() if "#AtomPort" in b and "#OutputPort" in b)
    return atom_in, atom_out, len(blocks)


class Lv2PatchHost(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        data = triples(os.path.join(BUNDLE, "dsp.ttl"))
        cls.writable = {o.strip("<>") for s, p, o in data if p.endswith("patch#writable>")}
        cls.defaults = {s.strip("<>"): float(o.split('"')[1]) for s, p, o in data if p.endswith("lv2core#default>")}
        with tempfile.TemporaryDirectory(prefix="orvelline-lv2-patch-") as home:
            probe = os.path.join(home, "probe.jsonl")
            env = dict(os.environ, HOME=home, ORVELLINE_HOST_PROBE=probe)
            env.pop("XDG_CONFIG_HOME", None)
            done = subprocess.run([HOST, BUNDLE, *map(str, ports())], env=env, capture_output=True, text=True,
                                  timeout=120)
            assert done.returncode == 0, done.stderr[-2000:]
            cls.steps = {}
            for line in done.stdout.splitlines():
                words = line.split()
                if words and words[0] in ("get", "quiet", "get-one", "restored"):
                    cls.steps[words[0]] = [tuple(w.rsplit("=", 1)) for w in words[1:]]
            with open(probe) as f:
                cls.probes = [json.loads(l) for l in f if l.strip()]

    def test_patch_get_answers_every_parameter_with_its_value(self):
        self.assertEqual(len(self.writable), 35)
        got = dict(self.steps["get"])
        self.assertEqual(set(got), self.writable)
        for prop, value in got.items():
            self.assertAlmostEqual(float(value), self.defaults[prop], delta=1e-4 * max(1.0, abs(self.defaults[prop])),
                                   msg=prop)
        self.assertEqual(self.steps["quiet"], [])
        first = self.steps["get"][0][0]
        self.assertEqual([p for p, _ in self.steps["get-one"]], [first])

    def test_a_restored_state_announces_every_parameter(self):
        self.assertEqual({p for p, _ in self.steps["restored"]}, self.writable)

    def test_the_bar_and_beat_form_moves_on_with_the_audio(self):
        quarters = BLOCKS_AFTER * BLOCK * 120.0 / 60.0 / RATE
        cases = {(4, 4): (2 * 4 + 1.5, 8.0), (6, 8): ((1 * 6 + 3) * 0.5, 3.0)}
        for (num, den), (ppq, bar_start) in cases.items():
            with self.subTest(signature=f"{num}/{den}"):
                line = next(p for p in self.probes
                            if p["transport"]["playing"] and (p["transport"]["sigNum"], p["transport"]["sigDen"]) == (num, den))
                t = line["transport"]
                self.assertAlmostEqual(t["ppq"], ppq + quarters, delta=1e-6)
                self.assertAlmostEqual(t["barStartPpq"], bar_start, delta=1e-9)
                self.assertAlmostEqual(t["bpm"], 120.0)


if __name__ == "__main__":
    unittest.main()
