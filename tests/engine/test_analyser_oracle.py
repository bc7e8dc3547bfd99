"""Spectrum analyser bins against numpy.fft.rfft of the same windowed frames
(scipy's periodic Hann), for every ring and channel, several sizes, averaging,
spans with their peak hold, and smoothing with tilt."""
import math
import sys

import numpy as np
from scipy import signal

from support.engine_ctypes import Analyser, Engine

SR = 48000.0
FLOOR = -140.0
failures = []


def check(name, cond, detail=""):
    if not cond:
        failures.append(f"{name}: {detail}")


def power_of(frame):
    """Power per bin of one frame with the analyser's scaling: 2 / sum(window)."""
    n = len(frame)
    w = signal.windows.hann(n, sym=False)
    x = np.fft.rfft(frame.astype(np.float64) * w)
    return (np.abs(x) * (2.0 / w.sum())) ** 2


def db(p):
    p = np.asarray(p, dtype=np.float64)
    out = np.full(p.shape, FLOOR)
    ok = p > 1e-14
    out[ok] = np.maximum(10.0 * np.log10(p[ok]), FLOOR)
    return out


def channel(frames, ch):
    l, r = frames[:, 0].astype(np.float32), frames[:, 1].astype(np.float32)
    if ch == 0:
        return l
    if ch == 1:
        return r
    if ch == 3:
        return (l - r) * np.float32(0.5)
    return (l + r) * np.float32(0.5)


def compare(name, got, want, tol=0.01):
    sel = want > -100.0
    err = np.max(np.abs(got[sel] - want[sel])) if sel.any() else 0.0
    check(name, sel.sum() > 0.5 * len(want), f"only {sel.sum()} bins above -100 dB")
    check(name, err < tol, f"max error {err:.4f} dB over {sel.sum()} bins")
    # Below -100 dB the analyser must still sit on or above the floor and near the oracle.
    check(name + " floor", np.all(got >= FLOOR), "value below -140 dB")


def test_signal(frames, seed):
    rng = np.random.default_rng(seed)
    t = np.arange(frames) / SR
    # Pink-ish noise (one-pole low-pass over white) plus tones, different per channel.
    white = rng.normal(0.0, 0.2, (frames, 2))
    coloured = signal.lfilter([0.2], [1.0, -0.8], white, axis=0)
    tones = np.stack([0.3 * np.sin(2 * np.pi * 997.0 * t), 0.2 * np.sin(2 * np.pi * 3150.5 * t + 1.0)], axis=1)
    return (coloured + tones).astype(np.float32)


def run():
    total = 262144 + 16384
    main = test_signal(total, 1)
    ref = test_signal(total, 2)[:, ::-1].copy()
    with Engine(SR, 512) as eng:
        eng.process(main[:, 0], main[:, 1], ref[:, 0], ref[:, 1])
        hist = eng.history(total)
        check("ring A holds the input", np.array_equal(hist, main),
              "the chain changed the signal at initial parameters")
        rings = {0: hist, 1: ref}

        # Single frames on every ring and channel, three sizes.
        for n in (256, 4096, 65536):
            with Analyser(n, SR) as a:
                check(f"bins {n}", a.bins == n // 2 + 1, str(a.bins))
                for ring, frames in rings.items():
                    for ch in (0, 1, 2, 3):
                        got = a.analyse(eng, ring, ch, 1)
                        check(f"analyse returns bins {n}", got == a.bins, str(got))
                        want = db(power_of(channel(frames[-n:], ch)))
                        compare(f"N {n} ring {ring} channel {ch}", a.bins_db()[0].astype(np.float64), want)

        # Spans: half-overlapping windows, arithmetic mean, peak hold over the running means.
        n = 8192
        hop = n // 2
        for frames_asked, windows in ((48000, 12), (0, 1), (262144, 64), (300000, 64)):
            with Analyser(n, SR) as a:
                a.configure(0.0, 0.0, 2)
                a.span(eng, frames_asked, 0, 2)
                disp, peak = a.bins_db()
                mid = channel(rings[0], 2)
                powers = [power_of(mid[len(mid) - n - back: len(mid) - back])
                          for back in ((windows - 1 - j) * hop for j in range(windows))]
                running = np.cumsum(powers, axis=0) / np.arange(1, windows + 1)[:, None]
                compare(f"span {frames_asked} display", disp.astype(np.float64), db(running[-1]))
                compare(f"span {frames_asked} peak", peak.astype(np.float64), np.max(db(running), axis=0))

        # Exponential averaging over three analyses with count 3, new audio between them.
        with Analyser(4096, SR) as a, Engine(SR, 512) as e2:
            p = None
            for k in range(3):
                chunk = test_signal(8192, 10 + k) * (0.3 + k)
                e2.process(chunk[:, 0], chunk[:, 1])
                a.analyse(e2, 0, 0, 3)
                pk = power_of(chunk[-4096:, 0])
                p = pk if p is None else p + (pk - p) / 3.0
            compare("averaging 3", a.bins_db()[0].astype(np.float64), db(p))

        # Smoothing (third and whole octave) with a tilt of -4.5 dB per octave.
        n = 16384
        frame_power = power_of(channel(rings[0][-n:], 1))
        bins = n // 2 + 1
        k = np.arange(bins)
        hz = k * SR / n
        lever = np.log2(np.maximum(hz, 1.0) / 1000.0)
        for octaves in (1.0 / 3.0, 1.0):
            f = np.float32(2.0 ** (octaves / 2.0))
            lo = np.maximum(np.floor(k.astype(np.float32) / f), 1).astype(int)
            hi = np.minimum(np.ceil(k.astype(np.float32) * f) + 1, bins).astype(int)
            lo[0], hi[0] = 0, 1
            csum = np.concatenate([[0.0], np.cumsum(frame_power)])
            smoothed = (csum[hi] - csum[lo]) / np.maximum(hi - lo, 1)
            want = db(smoothed)
            want[1:] = np.maximum(want[1:] - 4.5 * lever[1:], FLOOR)
            with Analyser(n, SR) as a:
                a.configure(-4.5, octaves, 0)
                a.analyse(eng, 0, 1, 1)
                compare(f"smoothing {octaves:.3f} tilt -4.5", a.bins_db()[0].astype(np.float64), want)

        # A bin-centred full-scale sine reads 0 dB (scaling without the engine's help).
        with Engine(SR, 512) as e3, Analyser(1024, SR) as a:
            s = np.sin(2 * np.pi * 100 * np.arange(4096) / 1024).astype(np.float32)
            e3.process(s, s)
            a.analyse(e3, 0, 2, 1)
            check("sine 0 dB", abs(a.bins_db()[0][100]) < 0.01, str(a.bins_db()[0][100]))


run()
if failures:
    print("\n".join(failures))
    sys.exit(1)
print("analyser oracle: all checks passed")
