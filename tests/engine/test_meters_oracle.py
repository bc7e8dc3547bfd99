"""Levels, peaks, true peaks, clips, correlation, reference correlation, the
low-end figures and the harshness figures of the engine against an
independent numpy/scipy computation on the same frames, block by block, and
the low-end identities."""
import math
import unittest

import numpy as np

from support.engine_ctypes import Engine
from support.measures import harshness, output_meters, twice

SR = 48000.0
BLOCK = 512


def sum_change(pa, pb, c):
    return min(6.0, max(-60.0, 10 * math.log10(max(pa + pb + 2 * c, 1e-20) / (pa + pb))))


def corr(prod, pa, pb):
    root = math.sqrt(pa * pb)
    return min(1.0, max(-1.0, prod / root)) if root > 1e-12 else 0.0


class Oracle:
    """The block figures computed from whole-signal filters and per-block means."""

    def __init__(self, out_l, out_r, ref_l, ref_r, ref_blocks, sr=SR, block=BLOCK):
        l, r = out_l.astype(np.float64), out_r.astype(np.float64)
        mid = 0.5 * (l + r)
        rmid = 0.5 * (ref_l.astype(np.float64) + ref_r.astype(np.float64))
        self.sr, self.block = sr, block
        self.l, self.r, self.mid, self.rmid, self.ref_blocks = l, r, mid, rmid, ref_blocks
        # the reference filters only run in blocks that carry a reference
        mask = np.zeros(len(l), dtype=bool)
        for k in ref_blocks:
            mask[k * block:(k + 1) * block] = True
        self.mask = mask
        self.low_m = twice("lp", 150, 1 / math.sqrt(2), mid[mask], sr)
        self.low_r = twice("lp", 150, 1 / math.sqrt(2), rmid[mask], sr)
        self.band_m = [twice("bp", f, 1.4, mid[mask], sr) for f in (40, 70, 120)]
        self.band_r = [twice("bp", f, 1.4, rmid[mask], sr) for f in (40, 70, 120)]
        blocks = [min(block, len(l) - s) for s in range(0, len(l), block)]
        self.level = output_meters(l, r, sr, blocks)
        self.harsh = harshness(l, r, sr, blocks)

    def figures(self):
        """Yields (block index, dict of figures) after every block."""
        sr, bl = self.sr, self.block
        mm = rr = mr = 0.0
        lo = [0.0, 0.0, 0.0]
        bands = [[0.0, 0.0, 0.0] for _ in range(3)]
        ref = {}
        pos = 0  # position in the reference-only arrays
        for k, s in enumerate(range(0, len(self.l), bl)):
            e = min(len(self.l), s + bl)
            n = e - s
            w03, w06 = min(1, n / (0.3 * sr)), min(1, n / (0.6 * sr))
            f = dict(next(self.level)[1])
            f.update(next(self.harsh)[1])
            if k in self.ref_blocks:
                # mm = output mid, rm = reference mid, over this block
                m, rm = self.mid[s:e], self.rmid[s:e]
                lm, lr = self.low_m[pos:pos + n], self.low_r[pos:pos + n]
                # 1. mean squares of mm and rm and their mean product, 0.3 s
                mm += w03 * (np.mean(m * m) - mm)
                rr += w03 * (np.mean(rm * rm) - rr)
                mr += w03 * (np.mean(m * rm) - mr)
                # 3. low-end and band powers and products, 0.6 s
                for i, v in enumerate((np.mean(lm * lm), np.mean(lr * lr), np.mean(lm * lr))):
                    lo[i] += w06 * (v - lo[i])
                for b in range(3):
                    bm, br = self.band_m[b][pos:pos + n], self.band_r[b][pos:pos + n]
                    for i, v in enumerate((np.mean(bm * bm), np.mean(br * br), np.mean(bm * br))):
                        bands[b][i] += w06 * (v - bands[b][i])
                pos += n
                ref = {}
                # 4. the low end, when sqrt(Pm * Pr) > 1e-12
                pm, pr, c = lo
                root = math.sqrt(pm * pr)
                ref["refLowCorr"] = min(1.0, max(-1.0, c / root)) if root > 1e-12 else 0.0
                ref["refLowSum"] = sum_change(pm, pr, c) if root > 1e-12 else 0.0
                for b in range(3):
                    # 5. each band's sum under the same condition on that band's own powers
                    bpm, bpr, bc = bands[b]
                    ref["refLowBandSum%d" % b] = sum_change(bpm, bpr, bc) if math.sqrt(bpm * bpr) > 1e-12 else 0.0
                    # 6. the output's band level, floor -140 dB
                    ref["refLowBandLevel%d" % b] = 10 * math.log10(max(bpm, 1e-14))
                # 7. and 8.
                ref["refCorr"] = corr(mr, mm, rr)
                ref["refRms"] = math.sqrt(rr)
            f.update(ref)  # a block without a reference keeps the last figures
            yield k, f


TOLERANCE = {
    "corr": 2e-4, "rmsL": 1e-4, "rmsR": 1e-4, "peakL": 1e-6, "peakR": 1e-6,
    "truePeakL": 1e-3, "truePeakR": 1e-3, "maxTruePeak": 1e-5, "clips": 0, "refCorr": 2e-4, "refRms": 1e-4, "refLowCorr": 2e-3, "refLowSum": 0.02,
    "refLowBandSum0": 0.05, "refLowBandSum1": 0.05, "refLowBandSum2": 0.05,
    "refLowBandLevel0": 0.02, "refLowBandLevel1": 0.02, "refLowBandLevel2": 0.02,
    "harshLevel0": 0.01, "harshLevel1": 0.01, "harshCrest0": 0.02, "harshCrest1": 0.02,
}


def mix(seconds, seed):
    rng = np.random.default_rng(seed)
    n = int(seconds * SR)
    t = np.arange(n) / SR
    bursts = (np.fmod(t, 0.25) < 0.05).astype(float)
    l = (0.3 * np.sin(2 * np.pi * 55 * t) + 0.05 * rng.standard_normal(n)
         + 0.2 * bursts * np.sin(2 * np.pi * 3100 * t) + 0.1 * bursts * rng.standard_normal(n))
    r = 0.6 * l + 0.08 * rng.standard_normal(n) + 0.1 * np.sin(2 * np.pi * 7000 * t)
    rl = 0.25 * np.sin(2 * np.pi * 55 * t + 0.9) + 0.2 * np.sin(2 * np.pi * 110 * t) + 0.05 * rng.standard_normal(n)
    rr = 0.5 * rl + 0.05 * rng.standard_normal(n)
    return [x.astype(np.float32) for x in (l, r, rl, rr)]


class MetersAgainstNumpy(unittest.TestCase):
    def test_block_figures_match(self):
        l, r, rl, rr = mix(3.0, 1)
        blocks = (len(l) + BLOCK - 1) // BLOCK
        # some blocks without reference, one of them among the newest ring frames
        ref_blocks = {k for k in range(blocks) if k % 7 not in (3, 4) and k != blocks - 2}
        readings = {}
        with Engine(SR, BLOCK) as e:
            out_l, out_r = e.process(l, r, rl, rr, on_block=lambda eng, done: readings.__setitem__(
                (done - 1) // BLOCK, eng.meters()), ref_when=lambda k: k in ref_blocks)
            # ring A holds the output, ring B the reference (silence in blocks without one)
            hist = e.history(2048)
            np.testing.assert_array_equal(hist[:, 0], out_l[-2048:])
            np.testing.assert_array_equal(hist[:, 1], out_r[-2048:])
            main, ref = e.wave_at(2048, 2048, len(l) - 2048, with_ref=True)  # the ring has not wrapped
            np.testing.assert_array_equal(main, hist)
            has_ref = np.repeat([k in ref_blocks for k in range(blocks)], BLOCK)[:len(l)]
            np.testing.assert_array_equal(ref[:, 0], np.where(has_ref, rl, 0.0)[-2048:])
            np.testing.assert_array_equal(ref[:, 1], np.where(has_ref, rr, 0.0)[-2048:])
        np.testing.assert_array_equal(out_l, l)  # default parameters pass the audio through
        oracle = Oracle(out_l, out_r, rl, rr, ref_blocks)
        worst = {}
        for k, fig in oracle.figures():
            got = readings[k]
            self.assertEqual(got["refActive"], 1.0 if k in ref_blocks else 0.0)
            for name, want in fig.items():
                worst[name] = max(worst.get(name, 0.0), abs(got[name] - want))
        for name, err in sorted(worst.items()):
            self.assertLessEqual(err, TOLERANCE[name], name)
        print("largest differences:", {k: float("%.2g" % v) for k, v in worst.items()})

    def test_low_end_identities(self):
        t = np.arange(int(3 * SR)) / SR
        bass = (0.3 * np.sin(2 * np.pi * 45 * t) + 0.2 * np.sin(2 * np.pi * 100 * t)).astype(np.float32)
        cases = [("same", bass, 10 * math.log10(2), 1.0), ("inverted", -bass, -60.0, -1.0)]
        for name, ref, want_sum, want_corr in cases:
            with self.subTest(name), Engine(SR, BLOCK) as e:
                e.process(bass, bass, ref, ref)
                m = e.meters()
                self.assertAlmostEqual(m["refLowSum"], want_sum, delta=0.01)
                self.assertAlmostEqual(m["refLowCorr"], want_corr, delta=1e-3)
                for b in range(3):
                    self.assertAlmostEqual(m["refLowBandSum%d" % b], want_sum, delta=0.01)
        # unrelated low ends of equal power sum to about 0 dB
        rng = np.random.default_rng(4)
        a = rng.standard_normal(len(t)).astype(np.float32) * 0.2
        b = rng.standard_normal(len(t)).astype(np.float32) * 0.2
        with Engine(SR, BLOCK) as e:
            e.process(a, a, b, b)
            self.assertAlmostEqual(e.meters()["refLowSum"], 0.0, delta=1.0)


    def test_each_low_band_is_gated_on_its_own_powers(self):
        # A very quiet 120 Hz tone (the same in output and reference) leaves the
        # 40 Hz band below the gate while the 70 and 120 Hz bands and the whole
        # low end sum to +3 dB; DC passes the low-pass but no band.
        t = np.arange(int(3 * SR)) / SR
        quiet = (1e-5 * np.sin(2 * np.pi * 120 * t)).astype(np.float32)
        dc = np.full(int(15 * SR), 0.5, dtype=np.float32)
        plus3 = 10 * math.log10(2)
        cases = [("quiet 120 Hz", quiet, [0.0, plus3, plus3]), ("DC", dc, [0.0, 0.0, 0.0])]
        for name, x, want_bands in cases:
            with self.subTest(name), Engine(SR, BLOCK) as e:
                out_l, out_r = e.process(x, x, x, x)
                got = e.meters()
                blocks = (len(x) + BLOCK - 1) // BLOCK
                *_, (_, want) = Oracle(out_l, out_r, x, x, set(range(blocks))).figures()
                self.assertAlmostEqual(got["refLowSum"], plus3, delta=0.01)
                self.assertAlmostEqual(want["refLowSum"], plus3, delta=0.01)
                for b in range(3):
                    self.assertAlmostEqual(want["refLowBandSum%d" % b], want_bands[b], delta=0.01, msg=b)
                    self.assertAlmostEqual(got["refLowBandSum%d" % b], want_bands[b], delta=0.01, msg=b)
                    self.assertAlmostEqual(got["refLowBandLevel%d" % b], want["refLowBandLevel%d" % b],
                                           delta=0.05, msg=b)
                if name == "DC":
                    for b in range(3):
                        self.assertEqual(got["refLowBandLevel%d" % b], -140.0)

if __name__ == "__main__":
    unittest.main()
