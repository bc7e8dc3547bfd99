"""What each scene is meant to show, measured from the output, history ring B
and the meters with scipy.signal.welch and numpy's FFT: the low-mid clash,
the dull and distant mix with its bursting reference, the presence bump, the
A minor chord's partials, the harsh bursts and the quiet mix 12 dB down."""
import unittest

import numpy as np
from scipy import signal

from support.engine_ctypes import Engine

SIMULATE = 34
SR = 48000.0


def run(scene, seconds):
    """(main left, main right, reference, meters) of a scene from its start."""
    with Engine(SR) as eng:
        eng.set(SIMULATE, scene)
        n = int(seconds * SR)
        l, r = eng.process(np.zeros(n, np.float32), np.zeros(n, np.float32))
        ref = eng.ref_history(n)
        return l.astype(np.float64), r.astype(np.float64), ref[:, 0].astype(np.float64), eng.meters()


def welch(x, nperseg=8192):
    return signal.welch(x, SR, nperseg=nperseg)


def db(x):
    return 10 * np.log10(x)


class Character(unittest.TestCase):
    def test_low_mid_clash_both_sides_around_300_hz(self):
        l, _, ref, _ = run(3, 5.0)
        for name, x in (("main", l), ("reference", ref)):
            f, p = welch(x)
            self.assertGreater(f[np.argmax(p)], 200.0, name)
            self.assertLess(f[np.argmax(p)], 400.0, name)
            band = (f >= 150.0) & (f < 600.0)
            self.assertGreater(p[band].sum() / p.sum(), 0.9, name)

    def test_far_back_and_dull(self):
        l, r, ref, m = run(6, 5.0)
        # dark, decorrelated stereo
        f, pl = welch(l)
        self.assertLess(db(pl[f > 3000.0].sum() / pl.sum()), -25.0)
        self.assertLess(abs(np.corrcoef(l, r)[0, 1]), 0.1)
        self.assertLess(abs(m["corr"]), 0.2)
        # the reference: 4 ms bursts every 250 ms, 46 dB above a pink bed
        t = (np.arange(len(ref)) / SR).astype(np.float32)
        burst = np.fmod(t, np.float32(0.25)) < np.float32(0.004)
        rise = db(np.mean(ref[burst] ** 2) / np.mean(ref[~burst] ** 2))
        self.assertAlmostEqual(rise, 20 * np.log10(4.0 / 0.02), delta=1.5)
        f, pr = welch(ref)
        self.assertGreater(db(pr[f > 3000.0].sum() / pr.sum()), -10.0)  # the reference is not dull

    def test_presence_bump_nine_db_at_3_khz_over_the_reference(self):
        l, _, ref, _ = run(7, 5.0)
        f, pl = welch(l, 4096)
        _, pr = welch(ref, 4096)
        for freq, want in ((200.0, 0.0), (3000.0, 9.0), (12000.0, 0.0)):
            k = int(np.argmin(np.abs(f - freq)))
            ratio = db(pl[k - 3:k + 4].sum() / pr[k - 3:k + 4].sum())
            self.assertAlmostEqual(ratio, want, delta=1.5, msg=f"{freq:g} Hz")

    def test_a_minor_partials_are_the_strongest_peaks(self):
        l, _, _, _ = run(8, 4.0)
        spectrum = np.abs(np.fft.rfft(l * np.hanning(len(l))))
        f = np.fft.rfftfreq(len(l), 1 / SR)
        peaks, _ = signal.find_peaks(spectrum, distance=int(3.0 / f[1]))
        strongest = f[peaks[np.argsort(spectrum[peaks])[::-1][:10]]]
        notes = (110.0, 130.81, 164.81, 220.0)
        partials = sorted({round(h * n, 2) for n in notes for h in (1, 2, 3)})
        # 2 x 164.81 and 3 x 110 lie 0.38 Hz apart and make one peak
        for p in strongest:
            self.assertLess(min(abs(p - q) for q in partials), 0.5, f"{p:g} Hz is no partial")
        for q in partials:
            self.assertLess(min(abs(p - q) for p in strongest), 0.5, f"no peak at {q:g} Hz")

    def test_harsh_transients_raise_the_3_khz_crest(self):
        _, _, _, harsh = run(9, 3.0)
        _, _, _, calm = run(10, 3.0)
        self.assertGreater(harsh["harshCrest0"], calm["harshCrest0"] + 6.0)
        self.assertGreater(harsh["harshLevel0"], calm["harshLevel0"] + 6.0)

    def test_quiet_not_thin_is_the_reference_noise_12_db_down(self):
        l, _, ref, m = run(10, 5.0)
        self.assertAlmostEqual(20 * np.log10(np.std(l) / np.std(ref)), -12.04, delta=0.5)
        f, pl = welch(l)
        _, pr = welch(ref)
        band = (f > 30.0) & (f < 16000.0)
        # the same spectral shape: thin it is not
        shape = db(pl[band] / pr[band]) + 12.04
        self.assertLess(np.abs(np.mean(shape)), 0.5)
        self.assertEqual(m["refActive"], 1.0)


if __name__ == "__main__":
    unittest.main()
