"""The true-peak meter against scipy's upfirdn with the BS.1770-4 Annex 2
filter as the standard prints it: each of the four interpolated phases sample
for sample (an impulse shows every tap, noise crosses the engine's internal
chunks), and the published true peaks, their 200 ms hold, the highest true
peak and the clip count block by block, with blocks of odd lengths."""
import math
import unittest

import numpy as np

from support.engine_ctypes import Engine, true_peak_interpolate
from support.measures import bs1770_filter, oversampled, output_meters

SR = 48000.0


def signals():
    rng = np.random.default_rng(47)
    n = np.arange(3000)
    quarter = 1.15 * np.sin(np.pi / 2 * n + np.pi / 4)  # samples +-0.8132, true peak 1.15
    impulse = np.zeros(64)
    impulse[3] = 1.0
    return {"impulse": impulse, "noise": rng.uniform(-1, 1, 3000), "quarter rate": quarter,
            "chirp": 0.9 * np.sin(2 * np.pi * (0.01 + 0.2 * n / 3000) * n)}


class InterpolationPhases(unittest.TestCase):
    def test_each_phase_sample_for_sample(self):
        for name, x in signals().items():
            x = x.astype(np.float32)
            got = true_peak_interpolate(x).astype(np.float64).reshape(-1, 4)
            want = oversampled(x).reshape(-1, 4)
            self.assertEqual(got.shape, (len(x), 4), name)
            for q in range(4):
                err = np.max(np.abs(got[:, q] - want[:, q]))
                self.assertLess(err, 2e-6, f"{name}: interpolated sample {q} of 4 is off by {err:.3g}")

    def test_an_impulse_shows_the_48_taps(self):
        x = np.zeros(20, dtype=np.float32)
        x[0] = 1.0
        got = true_peak_interpolate(x)
        np.testing.assert_allclose(got[:48], bs1770_filter(), atol=1e-9)
        self.assertTrue(np.all(got[48:] == 0))

    def test_quarter_rate_sine_peaks_at_its_amplitude(self):
        x = signals()["quarter rate"].astype(np.float32)
        self.assertAlmostEqual(float(np.max(np.abs(x))), 0.8132, places=3)
        self.assertAlmostEqual(float(np.max(np.abs(true_peak_interpolate(x)[400:]))), 1.15, delta=0.02)

    def test_null_pointers(self):
        from support.engine_ctypes import lib
        self.assertEqual(lib().engine_true_peak_interpolate(None, 10, None), 0)


class PublishedTruePeaks(unittest.TestCase):
    def test_block_by_block(self):
        rng = np.random.default_rng(3)
        n = int(1.5 * SR)
        t = np.arange(n) / SR
        l = 0.6 * rng.uniform(-1, 1, n) * (np.fmod(t, 0.5) < 0.1)
        r = 0.7 * np.sin(np.pi / 2 * np.arange(n) + 0.7) * (t > 0.6) * (t < 0.65) + 0.05 * rng.standard_normal(n)
        l[[1000, 1500, 30000]] = [1.0, -1.0, 1.0]
        r[[1500, 2000]] = [1.0, 0.99999]  # one frame with both, one just under
        l, r = l.astype(np.float32), r.astype(np.float32)
        for block in (37, 512):
            with self.subTest(block=block), Engine(SR, block) as e:
                got = []
                e.process(l, r, on_block=lambda eng, done: got.append((done, eng.meters())))
                blocks = [min(block, n - s) for s in range(0, n, block)]
                for (done, m), (end, want) in zip(got, output_meters(l, r, SR, blocks)):
                    self.assertEqual(done, end)
                    # the hold decays by a single-precision factor every sample
                    for key, rel in (("truePeakL", 1e-3), ("truePeakR", 1e-3), ("maxTruePeak", 1e-5)):
                        self.assertLess(abs(m[key] - want[key]), 2e-6 + rel * want[key], f"{key} at {done}")
                    self.assertEqual(m["clips"], want["clips"], f"clips at {done}")
                self.assertEqual(got[-1][1]["clips"], 3)  # frames 1000, 1500 (both channels) and 30000


if __name__ == "__main__":
    unittest.main()
