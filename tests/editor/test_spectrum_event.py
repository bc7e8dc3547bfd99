"""The spectrum event decoded by readers of our own (base64, struct, numpy).

A small program (editor_spectrum_tool) plays audio through a processor and
prints the spectrum event the editor would send. Here the spectra are checked
against numpy's FFT of the frames in the processor's history ring, the bands
against a numpy replica, the key capture against known music, and the
scripts the editor sends against those the framework's own emit would send.
"""
import base64
import json
import math
import os
import re
import struct
import subprocess
import sys
import tempfile
import unittest

import numpy as np

TOOL = os.environ["ORVELLINE_SPECTRUM_TOOL"]
FLOOR = -140.0


def floats(text):
    if text == "":
        return np.zeros(0, dtype=np.float32)
    raw = base64.b64decode(text, validate=True)
    assert len(raw) % 4 == 0
    return np.array(struct.unpack("<%df" % (len(raw) // 4), raw), dtype=np.float32)


def play(frames4, config):
    with tempfile.TemporaryDirectory() as tmp:
        cfg, inp, out = (os.path.join(tmp, n) for n in ("config.json", "in.f32", "out.f32"))
        with open(cfg, "w") as f:
            json.dump(config, f)
        (frames4 if frames4 is not None else np.zeros((0, 4))).astype("<f4").tofile(inp)
        done = subprocess.run([TOOL, "play", cfg, inp, out], capture_output=True, text=True, timeout=300)
        if done.returncode != 0:
            raise AssertionError(f"tool failed ({done.returncode}): {done.stderr}")
        ring = np.fromfile(out, dtype="<f4").reshape(-1, 2)
    return json.loads(done.stdout), ring


def tool_bands(bins, rate, block):
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "bins.f32")
        np.asarray(bins, dtype="<f4").tofile(path)
        done = subprocess.run([TOOL, "bands", str(rate), str(block), path], capture_output=True, text=True,
                              timeout=60)
        assert done.returncode == 0, done.stderr
    return np.array(json.loads(done.stdout))


def spectrum_db(x):
    """Periodic Hann, amplitude scale 2 / window sum, power in dB (floor -140)."""
    n = len(x)
    w = 0.5 - 0.5 * np.cos(2 * np.pi * np.arange(n) / n)
    X = np.fft.rfft(x * w) * (2.0 / w.sum())
    p = np.abs(X) ** 2
    return np.where(p > 1e-14, 10 * np.log10(np.maximum(p, 1e-300)), FLOOR)


def bands_replica(bins, rate, block):
    bins = np.asarray(bins, dtype=np.float64)
    bin_hz = rate / max(block, 1)
    power = np.zeros(121)
    for i in range(1, len(bins)):
        f = i * bin_hz
        if f < 20 or f > 20000:
            continue
        j = math.floor(12 * math.log2(f / 20))
        if 0 <= j <= 120:
            power[j] += 10 ** (bins[i] / 10)
    out = np.empty(121)
    for j in range(121):
        if power[j] > 0:
            out[j] = 10 * math.log10(power[j])
            continue
        centre = 20 * 2 ** ((j + 0.5) / 12)
        k = math.floor(centre / bin_hz)
        out[j] = bins[k] + (centre / bin_hz - k) * (bins[k + 1] - bins[k]) if k > 0 and k + 1 < len(bins) else FLOOR
    return out


def stereo(left, right, ref=None):
    x = np.zeros((len(left), 4), dtype=np.float32)
    x[:, 0], x[:, 1] = left, right
    if ref is not None:
        x[:, 2:] = ref
    return x


class SpectrumEventTest(unittest.TestCase):
    def test_avg_is_the_fft_of_the_newest_ring_frames_per_channel(self):
        rng = np.random.default_rng(5)
        n = 48000
        left = 0.3 * rng.standard_normal(n)
        right = 0.2 * rng.standard_normal(n) + 0.1 * np.sin(2 * np.pi * 1234.5 * np.arange(n) / 48000)
        x = stereo(left, right)
        for channel, form in enumerate([lambda l, r: l, lambda l, r: r, lambda l, r: (l + r) * np.float32(0.5),
                                        lambda l, r: (l - r) * np.float32(0.5)]):
            with self.subTest(channel=channel):
                event, ring = play(x, {"sampleRate": 48000, "block": 512, "noSidechain": True,
                                       "analyser": {"channel": channel, "avg": 1}})
                self.assertEqual((event["bins"], event["block"], event["sampleRate"]), (4097, 8192, 48000))
                frames = ring[-8192:]
                want = spectrum_db(form(frames[:, 0], frames[:, 1]).astype(np.float64))
                got = floats(event["avg"])
                self.assertEqual(len(got), 4097)
                np.testing.assert_allclose(got, want, atol=0.01)

    def test_a_bin_centred_full_scale_sine_and_its_band(self):
        n = 32768
        k = 1000  # 5859.375 Hz at 8192 points and 48 kHz
        tone = np.sin(2 * np.pi * k * np.arange(n) / 8192)
        event, _ = play(stereo(tone, tone), {"sampleRate": 48000, "block": 512, "noSidechain": True})
        avg = floats(event["avg"])
        self.assertAlmostEqual(float(avg[k]), 0.0, delta=0.01)
        self.assertAlmostEqual(float(avg[k - 1]), 20 * math.log10(0.5), delta=0.01)  # Hann's neighbours
        band = math.floor(12 * math.log2(k * 48000 / 8192 / 20))
        bands = tool_bands(avg, 48000, 8192)
        # Three bins of powers 0.25, 1 and 0.25: Hann's noise bandwidth of 1.5 bins.
        self.assertAlmostEqual(bands[band], 10 * math.log10(1.5), delta=0.01)

    def test_bands_against_a_numpy_replica(self):
        rng = np.random.default_rng(9)
        for rate, block in [(48000, 8192), (44100, 256), (96000, 65536), (48000, 4096), (1000, 8192)]:
            with self.subTest(rate=rate, block=block):
                bins = (-80 + 30 * rng.random(block // 2 + 1)).astype(np.float32)
                got = tool_bands(bins, rate, block)
                np.testing.assert_allclose(got, bands_replica(bins, rate, block), atol=2e-4)
        # Band 0 at 8192 points and 48 kHz and band 120 hold no bin: interpolated.
        bins = np.linspace(-60, -20, 4097).astype(np.float32)
        got = tool_bands(bins, 48000, 8192)
        for j in (0, 120):
            centre = 20 * 2 ** ((j + 0.5) / 12) / (48000 / 8192)
            k = math.floor(centre)
            self.assertAlmostEqual(got[j], bins[k] + (centre - k) * (bins[k + 1] - bins[k]), delta=1e-3)
        # k = 0 (256 points: bins 187.5 Hz wide) reads the floor.
        self.assertEqual(tool_bands(np.zeros(129), 48000, 256)[0], FLOOR)

    def test_key_capture_through_the_processor(self):
        config = {"sampleRate": 48000, "block": 512, "tickMs": 60, "keySeconds": 2, "noSidechain": True}
        # Scene 8, the A minor arpeggio: A minor is key 21.
        event, _ = play(None, dict(config, scene=8, seconds=2.5))
        key = event["key"]
        self.assertEqual(list(key), ["capturing", "progress", "valid", "index", "runnerUp", "correlation", "margin",
                                     "chroma"])
        self.assertIs(key["capturing"], False)
        self.assertIs(key["valid"], True)
        self.assertEqual(key["index"], 21)
        self.assertAlmostEqual(sum(key["chroma"]), 1.0, places=5)
        # A C-E-G cluster: C major, key 0.
        t = np.arange(int(2.5 * 48000)) / 48000
        chord = sum(0.2 * np.sin(2 * np.pi * f * t) for f in (261.63, 329.63, 392.0))
        event, _ = play(stereo(chord, chord), config)
        self.assertEqual((event["key"]["valid"], event["key"]["index"]), (True, 0))
        # Silence: no valid key, twelve zeros.
        event, _ = play(stereo(0 * t, 0 * t), config)
        self.assertIs(event["key"]["valid"], False)
        self.assertEqual(event["key"]["chroma"], [0] * 12)
        # Half way through a capture: progress, no result yet.
        event, _ = play(stereo(chord[:48000], chord[:48000]), config)
        self.assertIs(event["key"]["capturing"], True)
        self.assertAlmostEqual(event["key"]["progress"], 0.5, delta=0.04)
        self.assertIs(event["key"]["valid"], False)


def literal(script, event_id):
    """The payload of an emitByBackend script: the single-quoted literal
    decoded by the JavaScript rules the two escapes in it follow."""
    prefix = 'window.__JUCE__.backend.emitByBackend("%s", \'' % event_id
    assert script.startswith(prefix) and script.endswith("');"), script[:80]
    body = script[len(prefix):-3]
    out, i = [], 0
    while i < len(body):
        c = body[i]
        if c == "\\":
            nxt = body[i + 1]
            assert nxt in "\\'", "an escape the page would read differently: \\" + nxt
            out.append(nxt)
            i += 2
            continue
        assert c != "'", "an unescaped quote ends the literal early"
        assert c not in "\r\n", "a line break inside the literal"
        out.append(c)
        i += 1
    return json.loads("".join(out), object_pairs_hook=lambda pairs: pairs)


def same(a, b, path="$"):
    """Equal value for value: structure, key order, texts and booleans exactly;
    numbers to within the framework's own rounding (it writes at most 15
    decimals or 15 significant digits, ours the shortest exact form), and
    exactly equal once rounded to float32, the engine's own precision."""
    if isinstance(a, list) and a and isinstance(a[0], tuple) or isinstance(b, list) and b and isinstance(b[0], tuple):
        assert [k for k, _ in a] == [k for k, _ in b], f"{path}: keys {[k for k, _ in a]} vs {[k for k, _ in b]}"
        for (k, va), (_, vb) in zip(a, b):
            same(va, vb, f"{path}.{k}")
    elif isinstance(a, list):
        assert isinstance(b, list) and len(a) == len(b), f"{path}: lists differ"
        for i, (va, vb) in enumerate(zip(a, b)):
            same(va, vb, f"{path}[{i}]")
    elif isinstance(a, bool) or a is None or isinstance(a, str):
        assert a == b and type(a) is type(b), f"{path}: {a!r} vs {b!r}"
    else:
        assert isinstance(b, (int, float)) and not isinstance(b, bool), f"{path}: {a!r} vs {b!r}"
        assert math.isclose(a, b, rel_tol=1e-11, abs_tol=1e-15), f"{path}: {a!r} vs {b!r}"
        assert np.float32(a) == np.float32(b), f"{path}: {a!r} vs {b!r} as float32"


class EventScriptsTest(unittest.TestCase):
    def test_both_paths_give_the_page_the_same_events(self):
        with tempfile.TemporaryDirectory() as tmp:
            done = subprocess.run([TOOL, "scripts", tmp], capture_output=True, text=True, timeout=300)
            self.assertEqual(done.returncode, 0, done.stderr)
            names = sorted({f.split(".")[0] for f in os.listdir(tmp)})
            self.assertEqual(len(names), 7)
            for name in names:
                with self.subTest(case=name):
                    event_id = "orvellineMeters" if name.startswith("meters") else "orvellineSpectrum"
                    read = lambda kind: open(os.path.join(tmp, f"{name}.{kind}.js"), encoding="utf-8").read()
                    # Plain ASCII: the web view's pipe cuts other characters' messages short.
                    self.assertTrue(read("ours").isascii())
                    framework, ours = literal(read("framework"), event_id), literal(read("ours"), event_id)
                    same(framework, ours)
                    event = dict(ours)
                    if name == "meters_odd_values":
                        self.assertIsNone(event["rmsL"])
                        self.assertEqual(dict(ours)["refPeer"], "R\u00e9f \"x\" \\y\\ 'z' \u65e5")
                        self.assertEqual(event["refSnapshot"], "Snap\\shot \"1\" \x01 ctl")
                    if name == "meters_no_engine":
                        self.assertEqual(event["wave"], "")
                    if name.startswith("spectrum") and name != "spectrum_no_crowd":
                        traces = event["peerTraces"]
                        if name == "spectrum_empty_filter":
                            self.assertEqual(traces, [])
                        else:
                            names_seen = [dict(t)["name"] for t in traces]
                            self.assertIn("B\u00e4sse \u2713 \U0001f3b8 tab\tnew\nline", names_seen)


if __name__ == "__main__":
    sys.exit(0 if unittest.main(exit=False, verbosity=2).result.wasSuccessful() else 1)
