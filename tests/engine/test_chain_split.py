"""The listen split and the three-band crossover measured through
engine_process: every band against Linkwitz-Riley responses built here from
scipy.signal.butter (a fourth-order LR is a squared second-order Butterworth,
an eighth-order LR a squared fourth-order one), sums flat within 0.01 dB,
solos, band gains and the phase of the all-pass network."""
import unittest

import numpy as np
from scipy import signal

from support.engine_ctypes import Engine
from test_chain_filters import RATES, FilterCase, impulse_response, measured, rounding_scale

XOVER_LOW, XOVER_HIGH, XOVER_SLOPE = 9, 10, 11
GAIN_LOW, GAIN_MID, GAIN_HIGH = 12, 13, 14
SOLO_LOW, SOLO_MID, SOLO_HIGH = 15, 16, 17
LISTEN_FIRST = 21
EDGES = (50.0, 250.0, 500.0, 2000.0, 4000.0, 8000.0)


def lr(kind, f, sr, freqs, order):
    """Linkwitz-Riley response of the given order (4 or 8)."""
    sos = signal.butter(order // 2, f, kind, fs=sr, output="sos")
    return signal.sosfreqz(sos, worN=freqs, fs=sr)[1] ** 2


def listen_band(k, freqs, sr):
    """Band k of the split: low-pass at its edge (or the rest above the last
    edge), high-passes of every lower edge, all-passes of every higher edge."""
    h = np.ones(len(freqs), dtype=complex)
    for i in range(min(k, len(EDGES))):
        h *= lr("highpass", EDGES[i], sr, freqs, 4)
    if k < len(EDGES):
        h *= lr("lowpass", EDGES[k], sr, freqs, 4)
        for j in range(k + 1, len(EDGES)):
            h *= lr("lowpass", EDGES[j], sr, freqs, 4) + lr("highpass", EDGES[j], sr, freqs, 4)
    return h


def xover_bands(low, high, sr, freqs, order):
    lp_lo, hp_lo = lr("lowpass", low, sr, freqs, order), lr("highpass", low, sr, freqs, order)
    lp_hi, hp_hi = lr("lowpass", high, sr, freqs, order), lr("highpass", high, sr, freqs, order)
    return lp_lo * (lp_hi + hp_hi), hp_lo * lp_hi, hp_lo * hp_hi


class SplitCase(FilterCase):
    def flat(self, got, freqs, sr, label, lowest):
        """Flat within 0.01 dB from 300 Hz up. Below, the float rounding of
        sections far below the rate (50 Hz at 96 kHz) may add a little."""
        for start, bound in ((300.0, 0.01), (20.0, 0.01 * rounding_scale(sr, lowest, 500.0))):
            band = (freqs >= start) & (freqs <= 0.45 * sr)
            dev = np.max(np.abs(20 * np.log10(np.abs(got[band]))))
            self.assertLess(dev, bound, f"{label} at {sr:g} Hz from {start:g} Hz: {dev:.4f} dB")

    def same_phase(self, got, want, freqs, sr, label, lowest):
        """Complex agreement where the band carries signal: the phase too."""
        band = (freqs >= 20.0) & (freqs <= 0.45 * sr) & (np.abs(want) > 0.1)
        err = np.max(np.abs(got[band] - want[band]))
        self.assertLess(err, 2e-3 * rounding_scale(sr, lowest), f"{label} at {sr:g} Hz")


class ListenSplit(SplitCase):
    def measure(self, sr, mask):
        with Engine(sr) as eng:
            for k in range(7):
                eng.set(LISTEN_FIRST + k, (mask >> k) & 1)
            return measured(impulse_response(eng), sr)

    def test_each_band_at_three_rates(self):
        for sr in RATES:
            for k in range(7):
                freqs, got = self.measure(sr, 1 << k)
                want = listen_band(k, freqs, sr)
                self.check(got, want, freqs, sr, f"listen band {k}", EDGES[0])
                self.same_phase(got, want, freqs, sr, f"listen band {k}", EDGES[0])

    def test_all_bands_sum_flat_but_not_in_phase(self):
        for sr in RATES:
            freqs, got = self.measure(sr, 0x7F)
            self.flat(got, freqs, sr, "all listen bands", EDGES[0])
            band = (freqs >= 20.0) & (freqs <= 0.45 * sr)
            self.assertGreater(np.max(np.abs(np.angle(got[band]))), 1.0)  # an all-pass, not a wire
            want = np.sum([listen_band(k, freqs, sr) for k in range(7)], axis=0)
            self.same_phase(got, want, freqs, sr, "all listen bands", EDGES[0])

    def test_bits_pick_their_region(self):
        sr = 48000.0
        freqs, air = self.measure(sr, 1 << 6)
        _, sub = self.measure(sr, 1 << 0)
        _, mixed = self.measure(sr, 0b0101010)  # kick/bass, mid, highs
        lin = lambda h, f: np.abs(h[np.argmin(np.abs(freqs - f))])
        self.assertLess(lin(air, 2000.0), 1e-3)  # the air band holds nothing two octaves below 8 kHz
        self.assertLess(lin(sub, 1000.0), 1e-3)
        self.assertGreater(lin(air, 16000.0), 0.9)
        self.assertGreater(lin(sub, 25.0), 0.9)
        want = sum(listen_band(k, freqs, sr) for k in (1, 3, 5))
        self.check(mixed, want, freqs, sr, "listen bands 1, 3, 5", EDGES[0])


class Crossover(SplitCase):
    def measure(self, sr, low=300.0, high=4160.0, steep=False, gains=(1, 1, 1), solos=(0, 0, 0)):
        with Engine(sr) as eng:
            eng.set(XOVER_LOW, low)
            eng.set(XOVER_HIGH, high)
            eng.set(XOVER_SLOPE, steep)
            for i in range(3):
                eng.set(GAIN_LOW + i, gains[i])
                eng.set(SOLO_LOW + i, solos[i])
            return measured(impulse_response(eng), sr)

    def test_bands_sum_flat_at_both_slopes(self):
        for sr in RATES:
            for steep in (False, True):
                for low, high in ((300.0, 4160.0), (80.0, 12000.0)):
                    freqs, got = self.measure(sr, low, high, steep, solos=(1, 1, 1))
                    label = f"crossover {low:g}/{high:g} {'48' if steep else '24'} dB"
                    self.flat(got, freqs, sr, label, low)
                    self.same_phase(got, np.sum(xover_bands(low, high, sr, freqs, 8 if steep else 4), axis=0),
                                    freqs, sr, label, low)

    def test_solos_and_gains_at_three_rates(self):
        cases = [  # gains, solos, weights of (low, mid, high) in the output
            ((1, 1, 1), (1, 0, 0), (1, 0, 0)),
            ((1, 1, 1), (0, 1, 0), (0, 1, 0)),
            ((1, 1, 1), (0, 0, 1), (0, 0, 1)),
            ((2, 0.5, 1), (0, 0, 0), (2, 0.5, 1)),
            ((3, 0.25, 0), (1, 0, 1), (3, 0, 0)),
            ((1, 4, 0.5), (0, 1, 1), (0, 4, 0.5)),
        ]
        for sr in RATES:
            for steep in (False, True):
                for gains, solos, weights in cases:
                    freqs, got = self.measure(sr, steep=steep, gains=gains, solos=solos)
                    bands = xover_bands(300.0, 4160.0, sr, freqs, 8 if steep else 4)
                    want = sum(w * b for w, b in zip(weights, bands))
                    label = f"crossover gains {gains} solos {solos} {'48' if steep else '24'} dB"
                    lowest = 300.0 / 1.306563 if steep else 300.0  # its Q 1.3 sections round less well
                    self.check(got, want, freqs, sr, label, lowest)
                    self.same_phase(got, want, freqs, sr, label, lowest)

    def test_high_edge_is_held_above_the_low_edge(self):
        sr = 48000.0
        freqs, got = self.measure(sr, low=1000.0, high=500.0, solos=(0, 1, 0))
        want = xover_bands(1000.0, 1050.0, sr, freqs, 4)[1]  # the mid band between 1000 and 1.05 x 1000 Hz
        self.check(got, want, freqs, sr, "narrow mid band", 1000.0)


if __name__ == "__main__":
    unittest.main()
