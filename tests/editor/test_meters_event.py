"""The meters event decoded by a reader of our own (base64, struct, numpy).

A small program (editor_meters_tool) plays audio and a scripted host transport
through a processor and prints the event the editor would send. Here the scope,
wave and waveRef texts are decoded and compared with the frames the processor
put into its history rings, with the window placed as the event says it is:
milliseconds, beats and bars (4/4 and 3/4), a tempo of 0, 48 and 96 kHz, and
the anchor on a logged beat computed here from the timeline.
"""
import base64
import json
import math
import os
import struct
import subprocess
import sys
import tempfile
import unittest

import numpy as np

TOOL = os.environ["ORVELLINE_METERS_TOOL"]
CAPACITY = 262144
WIDTH = 1200

KEYS = ["rmsL", "rmsR", "peakL", "peakR", "corr", "refActive", "refRms", "refPeak", "refCorr", "matchGain",
        "refLowCorr", "refLowSum", "refLowBandSum", "refLowBandLevel", "harshCrest", "harshLevel", "refSource",
        "refPeer", "refSnapshot", "truePeakL", "truePeakR", "maxTruePeak", "clips", "lufsM", "lufsS", "lufsI", "lra",
        "maxM", "maxS", "scope", "wave", "waveRef", "hostMs", "hostBreakdown", "transport", "waveMs", "waveBeats",
        "waveAnchored", "waveEnvelope"]


def decode(text):
    """Standard Base64 of little-endian float32 values -> (n, 2) array."""
    if text == "":
        return np.zeros((0, 2), dtype=np.float32)
    raw = base64.b64decode(text, validate=True)
    assert len(raw) % 8 == 0, len(raw)
    return np.array(struct.unpack("<%df" % (len(raw) // 4), raw), dtype=np.float32).reshape(-1, 2)


def decimate(frames, width=WIDTH):
    """A ScopeWave of the frames: raw when they fit, else min/max per column."""
    span = len(frames)
    if span <= width:
        return frames
    columns = width // 2
    per = math.ceil(span / columns)
    points = []
    for start in range(0, span, per):
        if len(points) + 2 > width:
            break
        chunk = frames[start:start + per]
        points.append(chunk.min(axis=0))
        points.append(chunk.max(axis=0))
    return np.array(points, dtype=np.float32)


def signal(n, seed):
    rng = np.random.default_rng(seed)
    t = np.arange(n)
    main_l = 0.4 * np.sin(2 * np.pi * 220 * t / 48000) + 0.05 * rng.standard_normal(n)
    main_r = 0.3 * np.sin(2 * np.pi * 330 * t / 48000 + 1.0) + 0.05 * rng.standard_normal(n)
    ref_l = 0.2 * rng.standard_normal(n)
    ref_r = 0.1 * rng.standard_normal(n)
    return np.stack([main_l, main_r, ref_l, ref_r], axis=1).astype(np.float32)


def run(frames4, sample_rate, scope, playing=False, bpm=0.0, sig=(4, 4), block=512):
    config = {"sampleRate": sample_rate, "block": block, "playing": playing, "bpm": bpm,
              "sigNum": sig[0], "sigDen": sig[1], "scope": scope}
    with tempfile.TemporaryDirectory() as tmp:
        cfg, inp, out = (os.path.join(tmp, n) for n in ("config.json", "in.f32", "out.f32"))
        with open(cfg, "w") as f:
            json.dump(config, f)
        frames4.astype("<f4").tofile(inp)
        done = subprocess.run([TOOL, cfg, inp, out], capture_output=True, text=True, timeout=300)
        if done.returncode != 0:
            raise AssertionError(f"tool failed ({done.returncode}): {done.stderr}")
        ring = np.fromfile(out, dtype="<f4").reshape(-1, 2)
    # The key order is checked on the text itself, before any dict could reorder it.
    event = json.loads(done.stdout, object_pairs_hook=lambda pairs: pairs)
    return event, ring


def as_dict(pairs):
    return {k: (as_dict(v) if isinstance(v, list) and v and isinstance(v[0], tuple) else v) for k, v in pairs}


def newest_logged_beat(n, sample_rate, bpm, sig, anchor, span):
    """The newest beat of the anchor's row at least span and less than
    capacity - span/4 frames old, from the timeline (beats counted from 1)."""
    beat_frames = (4 / sig[1]) * 60 / bpm * sample_rate
    anchor = min(max(anchor, 1), sig[0])
    best = None
    k = 0
    while k * beat_frames < n:
        frame = round(k * beat_frames)
        if k % sig[0] == anchor - 1:
            age = n - frame
            if span <= age < CAPACITY - span // 4:
                best = frame
        k += 1
    return best


class MetersEventTest(unittest.TestCase):
    def check_common(self, pairs, ring, refs):
        self.assertEqual([k for k, _ in pairs], KEYS)
        event = as_dict(pairs)
        self.assertEqual([k for k, _ in dict(pairs)["hostBreakdown"]], ["meters", "spectrum", "peers"])
        self.assertEqual([k for k, _ in dict(pairs)["transport"]],
                         ["playing", "bpm", "ppq", "barStart", "sigNum", "sigDen"])
        # The scope: the newest 512 frames of the main ring.
        np.testing.assert_array_equal(decode(event["scope"]), ring[-512:])
        # The sidechain feeds the reference ring.
        self.assertIs(event["refActive"], True)
        self.assertEqual(event["refSource"], "sidechain")
        self.assertEqual(event["refPeer"], "")
        self.assertEqual(event["refSnapshot"], "")
        self.assertIsInstance(event["clips"], int)
        return event

    def check_wave(self, event, ring, refs, start, span):
        main = decode(event["wave"])
        ref = decode(event["waveRef"])
        np.testing.assert_array_equal(main, decimate(ring[start:start + span]))
        np.testing.assert_array_equal(ref, decimate(refs[start:start + span]))
        self.assertIs(event["waveEnvelope"], span > WIDTH)

    def test_millisecond_windows_at_48_and_96_khz(self):
        cases = [  # (rate, windowMs, span, waveMs, frames played)
            (48000, 20, 960, 20, 100000),
            (48000, 1000, 48000, 1000, 100000),
            (96000, 7, 672, 7, 50000),
            (96000, 5000, CAPACITY, CAPACITY * 1000 / 96000, 300000),  # capped: reports what it shows
        ]
        for rate, window_ms, span, wave_ms, n in cases:
            with self.subTest(rate=rate, window_ms=window_ms):
                x = signal(n, seed=window_ms)
                pairs, ring = run(x, rate, {"windowMs": window_ms, "trigger": False})
                np.testing.assert_array_equal(ring, x[:, :2], "the chain at its defaults passes the audio through")
                event = self.check_common(pairs, ring, x[:, 2:])
                self.check_wave(event, ring, x[:, 2:], n - span, span)
                self.assertAlmostEqual(event["waveMs"], wave_ms, places=9)
                self.assertEqual(event["waveBeats"], 0)
                self.assertIs(event["waveAnchored"], False)

    def test_beat_windows_anchor_on_the_logged_beat(self):
        cases = [  # (rate, bpm, signature, scope, frames played, span)
            (48000, 120, (4, 4), {"windowBeats": 1, "anchorBeat": 2}, 200000, 24000),
            (48000, 120, (4, 4), {"windowBeats": 0.5, "anchorBeat": 1}, 200000, 12000),
            (96000, 90, (3, 4), {"windowBars": 1, "anchorBeat": 3}, 480000, 131072),  # 192,000 capped
            (96000, 90, (3, 4), {"windowBars": 1, "anchorBeat": 4}, 480000, 131072),  # beat 4 of 3/4 is beat 3
            (96000, 90, (3, 4), {"windowBeats": 2, "anchorBeat": 2}, 480000, 128000),
        ]
        for rate, bpm, sig, scope, n, span in cases:
            with self.subTest(rate=rate, sig=sig, scope=scope):
                x = signal(n, seed=span)
                pairs, ring = run(x, rate, dict(scope, trigger=True), playing=True, bpm=bpm, sig=sig)
                event = self.check_common(pairs, ring, x[:, 2:])
                start = newest_logged_beat(n, rate, bpm, sig, scope["anchorBeat"], span)
                self.assertIsNotNone(start)
                self.assertIs(event["waveAnchored"], True)
                self.check_wave(event, ring, x[:, 2:], start, span)
                beats = sig[0] * scope["windowBars"] if "windowBars" in scope else scope["windowBeats"]
                self.assertEqual(event["waveBeats"], beats)
                self.assertAlmostEqual(event["waveMs"], span * 1000 / rate, places=9)
                transport = event["transport"]
                self.assertIs(transport["playing"], True)
                self.assertEqual(transport["bpm"], bpm)
                self.assertEqual((transport["sigNum"], transport["sigDen"]), sig)

    def test_no_beat_old_enough_gives_the_newest_span(self):
        n = 30000  # the only second beat is 6,000 frames old, a window is 24,000
        x = signal(n, seed=7)
        pairs, ring = run(x, 48000, {"windowBeats": 1, "anchorBeat": 2, "trigger": True}, playing=True, bpm=120)
        event = self.check_common(pairs, ring, x[:, 2:])
        self.assertIs(event["waveAnchored"], False)
        self.check_wave(event, ring, x[:, 2:], n - 24000, 24000)
        self.assertEqual(event["waveBeats"], 1)

    def test_a_beat_setting_without_tempo_is_an_untriggered_millisecond_window(self):
        n = 60000
        # Clicks every 10 ms would move a triggered window; this one must not move.
        x = signal(n, seed=3)
        x[::480, :2] = 0.9
        pairs, ring = run(x, 48000, {"windowBeats": 4, "windowMs": 20, "trigger": True}, playing=True, bpm=0)
        event = self.check_common(pairs, ring, x[:, 2:])
        self.assertEqual(event["waveMs"], 20)
        self.assertEqual(event["waveBeats"], 0)
        self.assertIs(event["waveAnchored"], False)
        self.check_wave(event, ring, x[:, 2:], n - 960, 960)

    def test_mid_side_views_carry_the_envelopes_of_mid_and_side(self):
        n = 48000
        t = np.arange(n)
        tone = 0.5 * np.sin(2 * np.pi * 440 * t / 48000)
        x = signal(n, seed=11)
        x[:, 0], x[:, 1] = tone, -tone  # anti-phase: mid 0, side the tone
        span = 4800  # 100 ms: an envelope of 1,200 points
        for view in ("lr", "ms", "ref"):
            with self.subTest(view=view):
                pairs, ring = run(x, 48000, {"windowMs": 100, "trigger": False, "view": view})
                event = as_dict(pairs)
                self.assertIs(event["waveEnvelope"], True)
                wave = decode(event["wave"]).astype(np.float64)
                frames = ring[n - span:].astype(np.float64)
                if view == "lr":
                    np.testing.assert_array_equal(decode(event["wave"]), decimate(ring[n - span:]))
                    continue
                # The page forms mid (first + second) / 2 and side (first - second) / 2.
                mid, side = (wave[:, 0] + wave[:, 1]) / 2, (wave[:, 0] - wave[:, 1]) / 2
                self.assertLess(np.abs(mid).max(), 1e-6)
                self.assertAlmostEqual(side.max(), 0.5, delta=0.002)
                self.assertAlmostEqual(side.min(), -0.5, delta=0.002)
                # Per column: the smallest and largest side of the frames.
                frame_side = (frames[:, 0] - frames[:, 1]) / 2
                per = math.ceil(span / (WIDTH // 2))
                columns = [frame_side[i:i + per] for i in range(0, span, per)]
                np.testing.assert_allclose(side[0::2], [c.min() for c in columns], atol=1e-6)
                np.testing.assert_allclose(side[1::2], [c.max() for c in columns], atol=1e-6)
                # Main/ref: the reference's columns are mid and side envelopes too.
                ref = decode(event["waveRef"]).astype(np.float64)
                refs = x[n - span:, 2:].astype(np.float64)
                ref_mid = [((c[:, 0] + c[:, 1]) / 2) for c in (refs[i:i + per] for i in range(0, span, per))]
                np.testing.assert_allclose((ref[0::2, 0] + ref[0::2, 1]) / 2, [m.min() for m in ref_mid], atol=1e-6)
                np.testing.assert_allclose((ref[1::2, 0] + ref[1::2, 1]) / 2, [m.max() for m in ref_mid], atol=1e-6)


if __name__ == "__main__":
    sys.exit(0 if unittest.main(exit=False, verbosity=2).result.wasSuccessful() else 1)
