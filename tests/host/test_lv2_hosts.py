"""The LV2 bundle in hosts nobody here wrote, from Debian's packages.

lilv's lv2info reads the bundle's data without an error: the product's URI,
name, the required features, and the ports (main stereo in, the stereo
"Reference" sidechain in, stereo out). jalv runs the plug-in on a JACK server
of our own (dummy driver, the server-name pool of the feedback-guard test)
for a few seconds while jack_simple_client plays into it; jack_rec records the
client's tone and jalv's output in the same cycles, and the output equals
what the engine (its ctypes build) makes of the recorded input with the
parameters' default values."""
import atexit
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
BUNDLE = os.environ["ORVELLINE_LV2"]
URI = "https://vornlabs.com/plugins/orvelline"
WORK = tempfile.mkdtemp(prefix="orvelline-lv2-")
atexit.register(shutil.rmtree, WORK, ignore_errors=True)
os.environ["HOME"] = WORK  # the JACK helper keeps its log there
sys.path.insert(0, os.path.join(HERE, "..", "gui"))
sys.path.insert(0, os.path.join(HERE, ".."))
import feedback_guard_test as jack_support  # noqa: E402
from support import engine_ctypes  # noqa: E402

ENV = dict(os.environ, LV2_PATH=os.path.dirname(BUNDLE))


def record(jack, ports, seconds):
    """The ports recorded by jack_rec in 32-bit samples, shaped (frames, ports)."""
    return jack_support.jack_rec(jack, os.path.join(WORK, "rec.wav"), ports, seconds, 32)


class Lv2Info(unittest.TestCase):
    def test_lv2info_reads_the_bundle(self):
        done = subprocess.run(["lv2info", URI], env=ENV, capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertNotIn("error", done.stderr.lower())
        out = done.stdout
        self.assertIn("Name:              Orvelline", out)
        self.assertIn(f"Bundle:            file://{os.path.realpath(BUNDLE)}/", out)
        ports = [block for block in out.split("\tPort ")[1:]]
        audio_in = [p for p in ports if "#AudioPort" in p and "#InputPort" in p]
        audio_out = [p for p in ports if "#AudioPort" in p and "#OutputPort" in p]
        self.assertEqual(len(audio_in), 4)
        self.assertEqual(len(audio_out), 2)
        # Main input and the sidechain are two port groups of a left and a right.
        groups = {line.split()[-1] for p in audio_in for line in p.splitlines() if "Group:" in line}
        self.assertEqual(len(groups), 2, groups)


class Metadata(unittest.TestCase):
    """What a host's plug-in browser shows, through lilv (with the LV2
    vocabularies Debian installs), and lv2_validate (Debian's lv2-dev and
    sord tools) on the bundle's data."""

    def test_lv2info_shows_class_author_and_side_chain(self):
        env = dict(ENV, LV2_PATH=ENV["LV2_PATH"] + ":/usr/lib/lv2")
        done = subprocess.run(["lv2info", URI], env=env, capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        out = done.stdout
        self.assertIn("Class:             Analyser Plugin", out)
        self.assertIn("Author Email:      mailto:support@vornlabs.com", out)
        self.assertIn("Author Homepage:   https://vornlabs.com", out)
        author = [line for line in out.splitlines() if "Author" in line]
        self.assertFalse([line for line in author if "file:" in line], author)
        ports = out.split("\tPort ")[1:]
        side = [p for p in ports if "#isSideChain" in p]
        self.assertEqual(len(side), 2)
        self.assertTrue(all("#connectionOptional" in p and "#InputPort" in p for p in side))

    def test_lv2_validate_finds_nothing_of_ours(self):
        ttl = sorted(os.path.join(BUNDLE, f) for f in os.listdir(BUNDLE) if f.endswith(".ttl"))
        done = subprocess.run(["lv2_validate", *ttl], capture_output=True, text=True, timeout=120)
        text = done.stdout + done.stderr
        # Each report: a first line, then the triple it is about, indented.
        reports, current = [], None
        for line in text.splitlines():
            if line.startswith(("error", "warning")):
                current = [line]
                reports.append(current)
            elif current is not None and line.startswith(" "):
                current.append(line.strip())
            else:
                current = None
        # The framework marks its parameters' kinds (toggles, menus) with
        # lv2:portProperty, which its own hosts read; the LV2 vocabulary
        # allows that property on ports only. Nothing else may be reported.
        others = [r for r in reports
                  if not (r[0] == "error: Subject not in domain <http://lv2plug.in/ns/lv2core#Port>"
                          and r[2:] and r[2] == "http://lv2plug.in/ns/lv2core#portProperty"
                          and r[1].startswith(URI + ":"))]
        self.assertEqual(others, [])
        with open(os.path.join(BUNDLE, "dsp.ttl"), encoding="utf-8") as f:
            dsp = f.read()
        minor = int(dsp.split("lv2:minorVersion ", 1)[1].split()[0])
        self.assertEqual(minor % 2, 0, "an odd minor version is a development release")
        self.assertIn("doap:license <", dsp)
        self.assertRegex(dsp, r'doap:description "[^"]{20,}"')


class JalvOnJack(unittest.TestCase):
    def test_jalv_runs_the_plugin_and_its_output_is_the_engines(self):
        # In synchronous mode the server waits for every client's cycle before
        # the next one, so on a busy machine the cycles come late rather than
        # a client missing one (which would leave jack_rec a stale buffer).
        jack = jack_support.Jack(synchronous=True)
        try:
            self.assertIsNotNone(jack.server, "the JACK server runs with its dummy driver")
            tone = jack.start(["jack_simple_client"])
            log = open(os.path.join(WORK, "jalv.log"), "wb")
            jalv = subprocess.Popen(["jalv", "-n", "orv-jalv", URI], env=dict(jack.env, LV2_PATH=ENV["LV2_PATH"]),
                                    stdin=subprocess.PIPE, stdout=log, stderr=subprocess.STDOUT,
                                    start_new_session=True)
            jack.clients.append(jalv)

            def jalv_ports():
                return sorted(p for p in jack.ports() if p.startswith("orv-jalv:"))

            ports = jack_support.wait_for("jalv's ports", 30, lambda: len(jalv_ports()) >= 6 and jalv_ports())
            self.assertTrue(ports, open(os.path.join(WORK, "jalv.log"), errors="replace").read())
            for src, dst in (("output1", "audio_in_1"), ("output2", "audio_in_2")):
                self.assertTrue(jack.connect(f"jack_simple_client:{src}", f"orv-jalv:{dst}"))
            time.sleep(1.0)
            rec = record(jack, ["jack_simple_client:output1", "jack_simple_client:output2",
                                "orv-jalv:audio_out_1", "orv-jalv:audio_out_2"], 3)
            self.assertIsNone(jalv.poll(), "jalv keeps running: " + open(os.path.join(WORK, "jalv.log"), errors="replace").read()[-3000:])
            jalv.stdin.close()
            tone.terminate()
        finally:
            jack.close()
        text = open(os.path.join(WORK, "jalv.log"), errors="replace").read()
        self.assertNotRegex(text.lower(), r"\berror\b", text)

        self.assertGreater(len(rec), 48000 * 2)
        played, out = rec[:, :2], rec[:, 2:]
        self.assertGreater(float(np.sqrt(np.mean(played[:, 0] ** 2))), 0.05)
        with engine_ctypes.Engine(48000.0, 512) as engine:
            left, right = engine.process(played[:, 0].astype(np.float32), played[:, 1].astype(np.float32))
        want = np.stack([left, right], axis=1).astype(np.float64)
        self.assertLess(float(np.max(np.abs(out - want))), 1e-6)


if __name__ == "__main__":
    unittest.main()
