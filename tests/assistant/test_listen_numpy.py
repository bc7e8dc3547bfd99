"""The listening tools' snapshot third octaves and mix_fix's bell against
numpy. Snapshot files are written here with Python's own base64 and struct
(float32, little-endian) for several rates and block sizes, with values that
are not numbers in some bins; the page's snapshotSource (run by Node,
write_listen_report.mjs) must give the levels numpy gives by the readings'
band rule (readings/README.md, "Band levels": each third [lo, hi) with lo =
max(centre / k, the third below's hi), bins from 1, a third without a bin left
out) to within 1e-9 dB. mix_fix's bell for random clash edges must sit at
round(sqrt(lo * hi)) with Q = sqrt(r) / (r - 1), r = hi / lo, clamped to
0.7..4 and rounded to one decimal.
"""
import base64
import json
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
from decimal import ROUND_HALF_UP, Decimal

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
CENTRES = [20, 25, 31.5, 40, 50, 63, 80, 100, 125, 160, 200, 250, 315, 400, 500, 630, 800, 1000, 1250, 1600, 2000,
           2500, 3150, 4000, 5000, 6300, 8000, 10000, 12500, 16000, 20000]
K = 2.0 ** (1.0 / 6.0)
failures = []


def check(name, cond, detail=""):
    if not cond:
        failures.append(f"{name}: {detail}")


def b64(values):
    return base64.b64encode(struct.pack("<%df" % len(values), *values)).decode("ascii")


def level(values, bin_hz, lo, hi):
    """dB of the summed powers of the bins lo <= hz < hi (bin 0 and values that are not numbers left out)."""
    if values is None:
        return -140.0
    hz = np.arange(len(values)) * bin_hz
    inside = (np.arange(len(values)) >= 1) & (hz >= lo) & (hz < hi) & np.isfinite(values)
    total = float(np.sum(10.0 ** (values[inside].astype(np.float64) / 10.0)))
    return max(10.0 * math.log10(total), -140.0) if total > 0 else -140.0


def model(rate, block, mid, left, right):
    bin_hz = rate / block
    out = {}
    below = 0.0
    index = np.arange(len(mid))
    for f in CENTRES:
        lo, hi = max(f / K, below), f * K
        below = hi
        if not np.any((index >= 1) & (index * bin_hz >= lo) & (index * bin_hz < hi)):
            continue
        out[f] = (level(mid, bin_hz, lo, hi), level(left, bin_hz, lo, hi), level(right, bin_hz, lo, hi))
    return out


def half_up(x, d):
    return float(Decimal(x).quantize(Decimal(1).scaleb(-d), rounding=ROUND_HALF_UP))


def main():
    rng = np.random.default_rng(4402)
    scratch = tempfile.mkdtemp(prefix="orvelline-listen-numpy-")
    try:
        folder = os.path.join(scratch, "snapshots")
        os.makedirs(folder)
        cases = {}
        for n, (rate, block) in enumerate([(48000, 8192), (96000, 8192), (44100, 4096), (48000, 2048), (192000, 16384)]):
            bins = block // 2 + 1
            mid = (rng.normal(-60, 12, bins)).astype(np.float32)
            mid[rng.integers(0, bins, 8)] = np.nan
            mid[rng.integers(0, bins, 4)] = -np.inf
            left = (mid + rng.normal(-3, 2, bins)).astype(np.float32)
            # a side spectrum shorter than the mid one
            right = (mid[: bins // 2] - 2).astype(np.float32)
            peak, rms, true_peak = float(rng.uniform(0.3, 1)), float(rng.uniform(0.01, 0.2)), float(rng.uniform(0.3, 1.2))
            name = f"s{n}.json"
            with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
                json.dump({"name": f"Snapshot {n}", "sampleRate": rate, "block": block, "spectrum": b64(mid.tolist()),
                           "spaceL": b64(left.tolist()), "spaceR": b64(right.tolist()), "peak": peak, "rms": rms,
                           "truePeak": true_peak, "lufsS": -11.5, "lufsI": -12.5, "correlation": 0.25}, f)
            cases[name] = (rate, block, mid, left, right, peak, rms, true_peak)
        edges = [[178, 354], [None, None], [1000, 1100], [89, 11225], [562, 707]]
        edges += [[float(a), float(a * b)] for a, b in zip(rng.uniform(30, 9000, 60), rng.uniform(1.05, 8, 60))]
        clashes = os.path.join(scratch, "clashes.json")
        with open(clashes, "w") as f:
            json.dump(edges, f)

        out = os.path.join(scratch, "report.json")
        node = os.environ.get("ORVELLINE_NODE", "node")
        subprocess.run([node, os.path.join(HERE, "write_listen_report.mjs"), folder, clashes, out], check=True, timeout=300)
        with open(out, encoding="utf-8") as f:
            report = json.load(f)

        worst = 0.0
        for name, (rate, block, mid, left, right, peak, rms, true_peak) in cases.items():
            ours = report["snapshots"][name]
            want = model(rate, block, mid, left, right)
            got = {t["hz"]: (t["db"], t["l"], t["r"]) for t in ours["thirds"]}
            check(f"{name} centres", sorted(got) == sorted(want), f"ours {sorted(got)}, numpy {sorted(want)}")
            for hz in want:
                if hz in got:
                    gap = max(abs(a - b) for a, b in zip(got[hz], want[hz]))
                    worst = max(worst, gap)
                    check(f"{name} {hz} Hz", gap <= 1e-9, f"ours {got[hz]}, numpy {want[hz]}")
            crest = 20 * math.log10(peak) - 20 * math.log10(rms)
            check(f"{name} crest", abs(ours["crestDb"] - crest) < 1e-6, f"ours {ours['crestDb']}, numpy {crest}")
            check(f"{name} true peak", abs(ours["truePeakDb"] - 20 * math.log10(true_peak)) < 1e-6, str(ours["truePeakDb"]))
        check("48 kHz / 8192 has no 20 Hz third", 20 not in {t["hz"] for t in report["snapshots"]["s0.json"]["thirds"]})
        check("96 kHz / 8192 has neither 20 nor 40 Hz",
              not {20, 40} & {t["hz"] for t in report["snapshots"]["s1.json"]["thirds"]})

        for (lo, hi), bell in zip(edges, report["bells"]):
            lo_ = lo if lo is not None else 200.0
            hi_ = max(lo_ * 1.26, hi if hi is not None else lo_ * 2)
            r = hi_ / lo_
            q = half_up(float(np.clip(np.sqrt(r) / (r - 1), 0.7, 4)), 1)
            centre = math.floor(math.sqrt(lo_ * hi_) + 0.5)
            check(f"bell {lo}-{hi}", bell["centre"] == centre and bell["q"] == q and abs(bell["hi"] - hi_) < 1e-9,
                  f"ours {bell}, numpy centre {centre} Q {q}")
        check("a 200-315 Hz clash (edges 178-354) gets a bell at 251 Hz, Q 1.4",
              report["bells"][0]["centre"] == 251 and report["bells"][0]["q"] == 1.4, str(report["bells"][0]))
        print(f"{len(cases)} snapshots, {len(edges)} bells; largest third-octave gap {worst:.3g} dB")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    for f in failures:
        print("FAIL", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
