"""Monitoring-chain filters measured through engine_process against designs
made here with scipy: Butterworth sections from scipy.signal.butter and the
band shapes as analog prototypes taken through scipy.signal.bilinear with the
corner prewarped (which is what the audio-EQ forms are)."""
import unittest

import numpy as np
from scipy import signal

from support.engine_ctypes import Engine

HP, LP, BAND_MODE, BAND_FREQ, BAND_Q, BAND_GAIN = 0, 1, 2, 3, 4, 19
TROUBLE_FIRST, TROUBLE_CUT = 28, 33
RATES = (44100.0, 48000.0, 96000.0)
N = 1 << 16


def impulse_response(eng, n=N):
    """Lets the smoothed parameters settle on silence, then measures."""
    eng.process(np.zeros(100 * eng.block))
    x = np.zeros(n)
    x[0] = 1.0
    left, right = eng.process(x)
    np.testing.assert_array_equal(left, right)  # both channels share coefficients
    return left.astype(np.float64)


def measured(h, sr):
    f = np.fft.rfftfreq(len(h), 1.0 / sr)
    return f, np.fft.rfft(h)


def bilinear(b_analog, a_analog, sr):
    b, a = signal.bilinear(b_analog, a_analog, fs=sr)
    return signal.tf2sos(b, a)


def prewarped(f, sr):
    return 2.0 * sr * np.tan(np.pi * f / sr)


def band_sos(kind, f, q, gain_db, sr):
    w = prewarped(f, sr)
    if kind == "bandpass":
        return bilinear([w / q, 0.0], [1.0, w / q, w * w], sr)
    if kind == "peak":
        a = 10.0 ** (gain_db / 40.0)
        return bilinear([1.0, w * a / q, w * w], [1.0, w / (a * q), w * w], sr)
    if kind == "notch":
        return bilinear([1.0, 0.0, w * w], [1.0, w / q, w * w], sr)
    raise ValueError(kind)


def response(sos, freqs, sr):
    return signal.sosfreqz(sos, worN=freqs, fs=sr)[1]


def rounding_scale(sr, lowest, above=300.0):
    """How much wider than the full-precision bounds the float sections may
    stray: 32-bit coefficients and states lose accuracy as (rate / frequency)^2
    once the lowest design frequency falls below rate / `above`."""
    return max(1.0, sr / (above * lowest)) ** 2


class FilterCase(unittest.TestCase):
    def check(self, got, want, freqs, sr, label, lowest):
        """Magnitudes from 20 Hz to 0.45 x rate: within 0.01 dB wherever the
        design is above -20 dB (relative to 0 dB or to its largest gain,
        whichever is higher), and within 0.1 % of the largest gain
        everywhere. Float rounding in these sections grows with (rate /
        frequency)^2, so both bounds widen by that factor once the lowest
        design frequency falls below rate / 300."""
        scale = rounding_scale(sr, lowest)
        band = (freqs >= 20.0) & (freqs <= 0.45 * sr)
        g, w = np.abs(got[band]), np.abs(want[band])
        loud = w > 0.1 * max(1.0, np.max(w))
        db = np.max(np.abs(20 * np.log10(g[loud] / w[loud])))
        self.assertLess(db, 0.01 * scale, f"{label} at {sr:g} Hz: {db:.4f} dB")
        err = np.max(np.abs(g - w)) / max(1.0, np.max(w))
        self.assertLess(err, 1e-3 * scale, f"{label} at {sr:g} Hz")


class HighAndLowPass(FilterCase):
    def test_corners_at_three_rates(self):
        for sr in RATES:
            for index, kind, f in ((HP, "highpass", 40.0), (HP, "highpass", 1000.0),
                                   (LP, "lowpass", 200.0), (LP, "lowpass", 12000.0)):
                with Engine(sr) as eng:
                    eng.set(index, f)
                    freqs, got = measured(impulse_response(eng), sr)
                want = response(signal.butter(2, f, kind, fs=sr, output="sos"), freqs, sr)
                self.check(got, want, freqs, sr, f"{kind} {f:g} Hz", f)

    def test_both_together_and_limited_below_nyquist(self):
        sr = 44100.0
        with Engine(sr) as eng:
            eng.set(HP, 30000.0)  # stored as 0.49 x rate
            eng.set(LP, 100.0)
            freqs, got = measured(impulse_response(eng), sr)
        want = response(np.vstack([signal.butter(2, 0.49 * sr, "highpass", fs=sr, output="sos"),
                                   signal.butter(2, 100.0, "lowpass", fs=sr, output="sos")]), freqs, sr)
        band = freqs <= 0.45 * sr
        np.testing.assert_allclose(np.abs(got[band]), np.abs(want[band]), atol=1e-5)

    def test_corners_at_the_edges_of_their_range_do_not_run(self):
        with Engine(48000.0) as eng:
            eng.set(HP, 10.4)
            eng.set(LP, 19995.0)
            h = impulse_response(eng, 4096)
        self.assertEqual(h[0], 1.0)
        self.assertFalse(np.any(h[1:]))


class BandFilter(FilterCase):
    def test_modes_at_three_rates(self):
        cases = [  # mode, design kind, frequency, Q, gain
            (1, "bandpass", 1000.0, 2.0, 0.0),
            (1, "bandpass", 150.0, 10.0, 0.0),
            (2, "peak", 3000.0, 2.0, 9.0),
            (2, "peak", 80.0, 0.7, 24.0),
            (3, "peak", 3000.0, 2.0, -9.0),
            (3, "peak", 12000.0, 4.0, -15.0),
            (4, "notch", 1000.0, 2.0, 0.0),
            (4, "notch", 6000.0, 30.0, 0.0),
        ]
        for sr in RATES:
            for mode, kind, f, q, gain in cases:
                with Engine(sr) as eng:
                    eng.set(BAND_MODE, mode)
                    eng.set(BAND_FREQ, f)
                    eng.set(BAND_Q, q)
                    eng.set(BAND_GAIN, abs(gain))
                    freqs, got = measured(impulse_response(eng), sr)
                want = response(band_sos(kind, f, q, gain, sr), freqs, sr)
                self.check(got, want, freqs, sr, f"mode {mode} {f:g} Hz Q {q:g}", f)

    def test_notch_is_deep_and_bandpass_peaks_at_0_db(self):
        sr = 48000.0
        with Engine(sr) as eng:
            eng.set(BAND_MODE, 4)
            eng.set(BAND_FREQ, 1500.0)  # an exact FFT bin of a 2^16 response at 48 kHz
            freqs, notch = measured(impulse_response(eng), sr)
        with Engine(sr) as eng:
            eng.set(BAND_MODE, 1)
            eng.set(BAND_FREQ, 1500.0)
            _, bp = measured(impulse_response(eng), sr)
        k = int(np.argmin(np.abs(freqs - 1500.0)))
        self.assertLess(20 * np.log10(abs(notch[k])), -60.0)
        self.assertAlmostEqual(abs(bp[k]), 1.0, delta=1e-4)


class TroubleFilters(FilterCase):
    def test_boost_and_cut_of_every_combination_at_three_rates(self):
        freqs_hz = (100.0, 250.0, 500.0, 4000.0, 6000.0)
        masks = (0b11111, 0b00001, 0b10100, 0b01010)
        for sr in RATES:
            for mask in masks:
                for cut, depth in ((False, 9.0), (True, 9.0), (True, 3.0), (False, 24.0)):
                    with Engine(sr) as eng:
                        for k in range(5):
                            eng.set(TROUBLE_FIRST + k, (mask >> k) & 1)
                        eng.set(TROUBLE_CUT, cut)
                        eng.set(BAND_GAIN, depth)
                        freqs, got = measured(impulse_response(eng), sr)
                    gain = -depth if cut else depth
                    sos = np.vstack([band_sos("peak", freqs_hz[k], 2.0, gain, sr)
                                     for k in range(5) if (mask >> k) & 1])
                    self.check(got, response(sos, freqs, sr), freqs, sr,
                               f"trouble mask {mask:05b} {gain:+g} dB", min(f for k, f in enumerate(freqs_hz) if (mask >> k) & 1))


if __name__ == "__main__":
    unittest.main()
