"""Band dynamics against a numpy/scipy replica on the same ring frames:
scipy's second-order Butterworth sections per band in double precision, sums
over the settled part, 10 ms block powers with their median and 95th
percentile. The engine filters in single precision; its rounding noise is
largest in the 20 Hz high-pass of the lowest band, which gets a wider margin."""
import math
import sys

import numpy as np

from support.engine_ctypes import Engine, dynamics
from support.measures import band_dynamics as replica

failures = []


def check(name, cond, detail=""):
    if not cond:
        failures.append(f"{name}: {detail}")


def program(frames, sr, seed):
    """Stereo noise with a shared part, a drum-like burst every 250 ms, a tone
    near the top of the audio band and a slow level swell."""
    rng = np.random.default_rng(seed)
    t = np.arange(frames) / sr
    shared = rng.normal(0, 0.1, frames)
    x = np.stack([shared + rng.normal(0, 0.05, frames), 0.8 * shared + rng.normal(0, 0.07, frames)], axis=1)
    x *= (0.5 + 0.5 * np.sin(2 * np.pi * 0.7 * t))[:, None]
    period = int(0.25 * sr)
    env = np.exp(-np.arange(period) / (0.01 * sr))
    burst = np.tile(env, frames // period + 1)[:frames] * np.sin(2 * np.pi * 80 * t)
    x[:, 0] += 0.6 * burst
    x[:, 1] += 0.5 * burst
    x += 0.05 * np.sin(2 * np.pi * 19500.0 * t)[:, None] * np.array([1.0, -1.0])
    return x.astype(np.float32)


def run():
    tol = {"transientDb": 0.05, "correlation": 5e-4, "midDb": 0.01, "sideDb": 0.01}
    tol_low = {"transientDb": 0.2, "correlation": 2e-3, "midDb": 0.05, "sideDb": 0.2}
    for sr in (48000.0, 44100.0):
        fed = 200000
        with Engine(sr, 512) as eng:
            eng.process(*program(fed, sr, int(sr)).T)
            for frames in (48000, 3000, 131072, 1_000_000, 0):
                n = min(max(frames, 1024), 131072)
                want = replica(eng.history(n), sr)
                got = dynamics(eng, frames)
                check(f"{sr} {frames} count", len(got) == 7, str(len(got)))
                for band, (g, w) in enumerate(zip(got, want)):
                    for key, t in (tol_low if band == 0 else tol).items():
                        check(f"sr {sr} frames {frames} band {band} {key}", abs(g[key] - w[key]) <= t,
                              f"engine {g[key]:.5f} replica {w[key]:.5f}")
                if frames == 48000:
                    check(f"{sr} transients vary", max(b["transientDb"] for b in got) > 3.0,
                          str([b["transientDb"] for b in got]))
            # At 44.1 kHz the top band has no low-pass: the 19.5 kHz tone is there at full strength.
            if sr == 44100.0:
                top = dynamics(eng, 131072)[6]
                check("44.1k top band open above", top["sideDb"] > 10 * math.log10(0.05 ** 2 / 2) - 0.5, str(top))


run()
if failures:
    print("\n".join(failures[:40]))
    sys.exit(1)
print("dynamics oracle: all checks passed")
