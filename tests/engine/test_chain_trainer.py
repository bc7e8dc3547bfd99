"""The pink-noise trainer through engine_process: its level follows the input's
mid power with a floor of 0.00025 (about -36 dBFS RMS), and its spectrum falls
by 3 dB per octave (a 1/f power spectrum), measured with scipy.signal.welch.
Also the smoothed parameters: every block's filters are designed from that
block's smoothed value, checked block by block against scipy.signal.butter."""
import unittest

import numpy as np
from scipy import signal

from support.engine_ctypes import Engine

HP, BAND_MODE, BAND_FREQ, BAND_Q, TRAINER = 0, 2, 3, 4, 20


def trainer_output(sr, seconds, left=None):
    n = int(seconds * sr)
    x = np.zeros(n) if left is None else left[:n]
    with Engine(sr) as eng:
        eng.set(TRAINER, 1)
        out_l, out_r = eng.process(x)
    np.testing.assert_array_equal(out_l, out_r)  # the same noise in both channels
    return out_l.astype(np.float64)


class TrainerLevel(unittest.TestCase):
    def test_silent_input_plays_pink_noise_at_the_floor(self):
        for sr in (44100.0, 48000.0, 96000.0):
            out = trainer_output(sr, 10.0)
            settled = out[int(4 * sr):]
            level_db = 20 * np.log10(np.sqrt(np.mean(settled ** 2)))
            self.assertAlmostEqual(level_db, 10 * np.log10(0.00025), delta=0.3, msg=f"{sr:g} Hz")

    def test_level_follows_the_input_mid_power(self):
        sr = 48000.0
        t = np.arange(int(10 * sr)) / sr
        for amplitude in (0.05, 0.3):
            sine = amplitude * np.sin(2 * np.pi * 440.0 * t)
            out = trainer_output(sr, 10.0, sine)
            settled = out[int(4 * sr):]
            want_db = 10 * np.log10(amplitude ** 2 / 2)  # the sine's mid power
            got_db = 10 * np.log10(np.mean(settled ** 2))
            self.assertAlmostEqual(got_db, want_db, delta=0.3, msg=f"amplitude {amplitude}")
            # the sine itself is gone: nothing stands out at 440 Hz
            f, p = signal.welch(settled, fs=sr, nperseg=8192)
            k = int(np.argmin(np.abs(f - 440.0)))
            self.assertLess(p[k] / np.median(p[k - 20:k + 20]), 2.0)

    def test_spectrum_falls_three_db_per_octave(self):
        for sr in (44100.0, 48000.0):
            out = trainer_output(sr, 30.0)[int(2 * sr):]
            f, p = signal.welch(out, fs=sr, nperseg=1 << 14)
            band = (f >= 40.0) & (f <= 12000.0)
            octaves = np.log2(f[band] / 1000.0)
            db = 10 * np.log10(p[band])
            slope, offset = np.polyfit(octaves, db, 1)
            self.assertAlmostEqual(slope, -3.01, delta=0.1, msg=f"{sr:g} Hz")
            # octave-band averages lie on that line within 0.5 dB
            for lo in 40.0 * 2.0 ** np.arange(8):
                sel = (f[band] >= lo) & (f[band] < 2 * lo)
                dev = np.mean(db[sel]) - np.mean(slope * octaves[sel] + offset)
                self.assertLess(abs(dev), 0.5, f"{sr:g} Hz, octave from {lo:g} Hz")


class SmoothedRedesign(unittest.TestCase):
    def test_each_block_uses_its_smoothed_value(self):
        """An impulse at the start of each block gives that block's response:
        the value moves a quarter of the way to its target per block."""
        sr, block = 48000.0, 512
        cases = [  # parameter, start, target, design of one block
            (HP, 10.0, 1000.0, lambda f: signal.butter(2, f, "highpass", fs=sr, output="sos"), ()),
            (BAND_FREQ, 1000.0, 8000.0, lambda f: bandpass(f, 4.0, sr), ((BAND_MODE, 1), (BAND_Q, 4.0))),
        ]
        for index, start, target, design, extra in cases:
            with Engine(sr, block) as eng:
                for i, v in extra:
                    eng.set(i, v)
                eng.process(np.zeros(100 * block))
                eng.set(index, target)
                blocks = 12
                x = np.zeros(blocks * block)
                x[::block] = 1.0
                out, _ = eng.process(x)
            current = np.float32(start)
            for k in range(blocks):
                current = np.float32(current + np.float32(0.25) * (np.float32(target) - current))
                imp = np.zeros(block)
                imp[0] = 1.0
                want = signal.sosfilt(design(float(current)), imp)
                got = out[k * block:(k + 1) * block]
                self.assertLess(np.max(np.abs(got - want)), 2e-4, f"parameter {index}, block {k}, {current:g}")


def bandpass(f, q, sr):
    w = 2.0 * sr * np.tan(np.pi * f / sr)
    b, a = signal.bilinear([w / q, 0.0], [1.0, w / q, w * w], fs=sr)
    return signal.tf2sos(b, a)


if __name__ == "__main__":
    unittest.main()
