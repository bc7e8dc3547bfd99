"""The page's mix reading against a numpy model of the same arithmetic, both
run on the fixtures in fixtures/: band powers, side band powers, the depth
figures (centroid, air, width) and their cue scores and texts, width per band
with its mono loss, the level-matching offsets and differences, the RMS
distance, the corridor and the level-matched average reference, and
planTarget's regions and steps. The page's side is run by Node (write_mix_report.mjs)
into a scratch folder. Figures the page rounds must agree within that
rounding; unrounded ones within 1e-9.
"""
import json
import math
import os
import shutil
import subprocess
import sys
import tempfile
from decimal import ROUND_HALF_UP, Decimal

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "fixtures")

CENTRES = np.array([20, 25, 31.5, 40, 50, 63, 80, 100, 125, 160, 200, 250, 315, 400, 500, 630, 800, 1000, 1250,
                    1600, 2000, 2500, 3150, 4000, 5000, 6300, 8000, 10000, 12500, 16000, 20000])
BANDS = [("sub", 20, 60), ("kick-bass", 60, 150), ("low-mid", 150, 400), ("mid", 400, 1500),
         ("presence", 1500, 5000), ("highs", 5000, 10000), ("air", 10000, 20000)]
REGIONS = [("low end", 31.5, 125, 72), ("low mids", 160, 500, 290), ("mids", 630, 2000, 1100),
           ("presence", 2500, 6300, 3900), ("air", 8000, 16000, 10500)]

failures = []
worst = {}


def check(name, cond, detail=""):
    if not cond:
        failures.append(f"{name}: {detail}")


def near(name, ours, model, tolerance):
    """ours against the model, noting the largest gap seen per kind of figure."""
    gap = abs(ours - model)
    kind = name.split(" ")[0]
    worst[kind] = max(worst.get(kind, 0.0), gap)
    check(name, gap <= tolerance, f"ours {ours}, numpy {model}")


def fixed(x, d):
    """A number's text with d decimals the way JavaScript's toFixed writes it."""
    t = str(Decimal(x).quantize(Decimal(1).scaleb(-d), rounding=ROUND_HALF_UP))
    return t[1:] if t.startswith("-") and float(t) == 0 else t


def hz_text(hz):
    if hz < 1000:
        return f"{fixed(hz, 0)} Hz"
    if hz >= 10000:
        return f"{fixed(hz / 1000, 0)} kHz"
    t = fixed(hz / 1000, 1)
    return f"{t[:-2] if t.endswith('.0') else t} kHz"


def db_of_power(p):
    return 10 * np.log10(p) if p > 0 else -140.0


class Source:
    def __init__(self, rec):
        self.rec = rec
        self.name = rec["name"]
        thirds = [t for t in rec["thirds"] if isinstance(t.get("hz"), (int, float)) and isinstance(t.get("db"), (int, float))]
        self.hz = np.array([t["hz"] for t in thirds], dtype=float)
        self.db = np.array([t["db"] for t in thirds], dtype=float)
        self.l = np.array([t.get("l", -140.0) for t in thirds], dtype=float)
        self.r = np.array([t.get("r", -140.0) for t in thirds], dtype=float)
        self.s = np.array([t.get("s", -140.0) for t in thirds], dtype=float)
        self.has_side = any("s" in t for t in thirds)
        self.power = 10.0 ** (self.db / 10)
        self.bus = rec.get("bus") is True
        self.sound = bool(np.any(self.db > -70))

    def level(self, hz):
        i = np.nonzero(self.hz == hz)[0]
        return float(self.db[i[0]]) if len(i) else None

    def band(self, lo, hi, values=None):
        values = self.db if values is None else values
        inside = (self.hz >= lo) & (self.hz < hi)
        return db_of_power(float(np.sum(10.0 ** (values[inside] / 10))))

    def match_level(self):
        inside = (self.hz >= 100) & (self.hz <= 8000)
        return float(np.mean(self.db[inside])) if np.any(inside) else 0.0


def band_powers(fx, src, report):
    for s, got in zip(src, report["levels"]):
        for name, lo, hi in BANDS:
            near(f"band {fx} {s.name} {name}", got["bands"][name], s.band(lo, hi), 1e-9)
            near(f"side {fx} {s.name} {name}", got["side"][name], s.band(lo, hi, s.s), 1e-9)


def depth(fx, src, report):
    for s, got, reading in zip(src, report["levels"], report["readings"]):
        total = float(np.sum(s.power))
        centroid = float(np.sum(s.hz * s.power) / total) if total > 0 else 0.0
        air = 10 * math.log10(float(np.sum(s.power[s.hz >= 6300])) / total + 1e-12) if total > 0 else -100.0
        L, R = 10.0 ** (s.l / 20), 10.0 ** (s.r / 20)
        inside = (s.hz >= 60) & (s.hz <= 16000)
        both = float(np.sum(L[inside] + R[inside]))
        width = float(np.sum(np.abs(R[inside] - L[inside]))) / both if both > 0 else 0.0
        crest = s.rec.get("crestDb", 0.0)
        near(f"centroid {fx} {s.name}", got["depth"]["centroid"], centroid, 1e-9 * max(1.0, centroid))
        near(f"air {fx} {s.name}", got["depth"]["air"], air, 1e-9)
        near(f"width {fx} {s.name}", got["depth"]["width"], width, 1e-12)
        if reading["depth"] is None:
            check(f"depth {fx} {s.name}", not s.sound, "a part with sound has no depth")
            continue
        scores = np.clip([math.log2(max(centroid, 100) / 400) / math.log2(10), (crest - 6) / 12, 1 - width / 0.6,
                          (air + 30) / 24], 0, 1)
        cues = reading["depth"]["cues"]
        for cue, model in zip(cues, scores):
            near(f"cue {fx} {s.name} {cue['cue']}", cue["score"], float(model), 0.005 + 1e-9)
        near(f"cue {fx} {s.name} score", reading["depth"]["score"], float(np.mean(scores)), 0.005 + 1e-9)
        texts = [hz_text(centroid), f"{fixed(crest, 1)} dB crest", f"{fixed(width * 100, 0)}%",
                 f"{fixed(air, 0)} dB above 6 kHz"]
        check(f"cue texts {fx} {s.name}", [c["value"] for c in cues] == texts, f"{[c['value'] for c in cues]} vs {texts}")


def width_per_band(fx, src, report):
    for s, reading in zip(src, report["readings"]):
        if reading["silent"]:
            continue
        dyn = s.rec.get("dynamics") or []
        if dyn:
            entries = [(d["name"], d["midDb"], d["sideDb"]) for d in dyn]
        elif s.has_side:
            entries = [(name, s.band(lo, hi), s.band(lo, hi, s.s)) for name, lo, hi in BANDS]
        else:
            check(f"width {fx} {s.name}", "width" not in reading, "a width reading without side levels")
            continue
        total = [db_of_power(10 ** (m / 10) + 10 ** (sd / 10)) for _, m, sd in entries]
        kept = [e for e, t in zip(entries, total) if e[1] > -80 and t >= max(total) - 24]
        got = reading.get("width", {"bands": []})["bands"]
        check(f"width bands {fx} {s.name}", [b["band"] for b in got] == [e[0] for e in kept],
              f"{[b['band'] for b in got]} vs {[e[0] for e in kept]}")
        for b, (name, mid, side) in zip(got, kept):
            near(f"side-mid {fx} {s.name} {name}", b["side_minus_mid_db"], side - mid, 0.05 + 1e-9)
            loss = 10 * math.log10((10 ** (mid / 10) + 10 ** (side / 10)) / max(10 ** (mid / 10), 1e-14))
            near(f"mono-loss {fx} {s.name} {name}", b["mono_loss_db"], loss, 0.05 + 1e-9)


def raw_deltas(mine, ref):
    offset = mine.match_level() - ref.match_level()
    out = {}
    for hz, db in sorted(zip(mine.hz, mine.db)):
        theirs = ref.level(hz)
        if 31.5 <= hz <= 16000 and theirs is not None:
            out[float(hz)] = db - offset - theirs
    return offset, out


def plan_model(mix, target, parts, max_step=2.5):
    _, raw = raw_deltas(mix, target)
    rounded = {hz: float(fixed(d, 1)) for hz, d in raw.items()}
    distance = math.sqrt(np.mean([rounded.get(float(c), 0.0) ** 2 for c in CENTRES if 40 <= c <= 16000]))
    candidates = [p for p in parts if not p.bus and p.sound]
    regions, moves = [], []
    for k, (name, lo, hi, centre) in enumerate(REGIONS):
        deltas = [rounded[float(c)] for c in CENTRES if lo <= c <= hi and float(c) in rounded]
        delta = float(np.mean(deltas)) if deltas else 0.0
        regions.append((name, delta))
        if abs(delta) < 1.5 or not candidates:
            continue
        pool = candidates
        if lo >= 1500:
            upper = [p for p in candidates if not any(w in p.name.lower() for w in ("bass", "sub", "kick", "808"))]
            pool = upper or candidates
        carrier = max(pool, key=lambda p: db_of_power(sum(10 ** (p.level(c) / 10) for c in CENTRES
                                                        if lo <= c <= hi and p.level(c) is not None)))
        # max() keeps the first of equals, as the page does.
        step = min(max_step, math.floor(abs(delta) * 0.6 * 2 + 0.5) / 2)
        if step < 0.5:
            continue
        moves.append((name, carrier.name, round(centre * (1 + 0.03 * (k % 3 - 1))),
                      -step if delta > 0 else min(step, 2)))
    return distance, regions, moves


def references(fx, src, fixture, report):
    refs = [Source(r) for r in fixture.get("references", [])]
    if not refs:
        return
    mix = next((s for s in src if s.bus), src[0])
    parts = [s for s in src if s is not mix]
    got = report["references"]
    for ref, cmp_, plan, plan4 in zip(refs, got["compare"], got["plans"], got["plansStep4"]):
        offset, raw = raw_deltas(mix, ref)
        near(f"offset {fx} {ref.name}", cmp_["offsetDb"], offset, 0.05 + 1e-9)
        check(f"difference bands {fx} {ref.name}", [d["band"] for d in cmp_["differences"]] == [hz_text(h) for h in raw])
        for d, model in zip(cmp_["differences"], raw.values()):
            near(f"difference {fx} {ref.name} {d['band']}", d["deltaDb"], model, 0.05 + 1e-9)
        for max_step, ours in ((2.5, plan), (4, plan4)):
            distance, regions, moves = plan_model(mix, ref, parts, max_step)
            near(f"distance {fx} {ref.name}", ours["distance_db"], distance, 0.005 + 1e-9)
            for r, (name, delta) in zip(ours["regions"], regions):
                near(f"region {fx} {ref.name} {name}", r["delta_db"], delta, 0.05 + 1e-9)
            got_moves = [(m["region"], m["track"], m["hz"], m["step_db"]) for m in ours["moves"]]
            check(f"steps {fx} {ref.name} {max_step}", got_moves == moves, f"{got_moves} vs {moves}")

    # The corridor the references span, level-matched to the mix.
    mix_level = mix.match_level()
    offsets = [mix_level - r.match_level() for r in refs]
    runs, last_sign = [], 0
    for c in CENTRES:
        if not 40 <= c <= 16000:
            continue
        mine = mix.level(c)
        levels = [r.level(c) + o for r, o in zip(refs, offsets) if r.level(c) is not None]
        out = 0.0
        if mine is not None and levels:
            lo, hi = min(levels) - 1, max(levels) + 1
            out = mine - hi if mine > hi else mine - lo if mine < lo else 0.0
        sign = int(np.sign(out))
        if sign and sign == last_sign:
            runs[-1][1] = c
            runs[-1][2].append(out)
        elif sign:
            runs.append([c, c, [out]])
        last_sign = sign
    runs.sort(key=lambda r: -abs(np.mean(r[2])))
    outside = got["corridor"]["outside"]
    check(f"corridor ranges {fx}", [(o["from"], o["to"]) for o in outside] == [(hz_text(a), hz_text(b)) for a, b, _ in runs],
          f"{[(o['from'], o['to']) for o in outside]} vs {[(hz_text(a), hz_text(b)) for a, b, _ in runs]}")
    for o, (_, _, outs) in zip(outside, runs):
        near(f"corridor {fx} {o['from']}", o["by_db"], float(np.mean(outs)), 0.05 + 1e-9)
    ranked = sorted(((plan_model(mix, r, [])[0], r.name) for r in refs), key=lambda x: x[0])
    for entry, (distance, name) in zip(got["corridor"]["references"], ranked):
        check(f"ranking {fx}", entry["name"] == name, f"{entry['name']} vs {name}")
        near(f"distance {fx} corridor {name}", entry["distance_db"], distance, 0.005 + 1e-9)

    # The level-matched average reference and the plan toward it.
    avg = got["corridorSource"]
    for t in avg["thirds"]:
        having = [(r.level(t["hz"]), o) for r, o in zip(refs, offsets) if r.level(t["hz"]) is not None]
        near(f"average {fx} {t['hz']}", t["db"], float(np.mean([v + o for v, o in having])), 1e-9)
    distance, _, moves = plan_model(mix, Source(avg), parts)
    near(f"distance {fx} average", got["corridorPlan"]["distance_db"], distance, 0.005 + 1e-9)
    got_moves = [(m["region"], m["track"], m["hz"], m["step_db"]) for m in got["corridorPlan"]["moves"]]
    check(f"steps {fx} average", got_moves == moves, f"{got_moves} vs {moves}")


def main():
    names = sorted(f for f in os.listdir(FIXTURES) if f.endswith(".json"))
    scratch = tempfile.mkdtemp(prefix="orvelline-mix-reading-")
    try:
        out = os.path.join(scratch, "report.json")
        node = os.environ.get("ORVELLINE_NODE", "node")
        subprocess.run([node, os.path.join(HERE, "write_mix_report.mjs"), *[os.path.join(FIXTURES, n) for n in names], out],
                       check=True, timeout=300)
        with open(out, encoding="utf-8") as f:
            reports = json.load(f)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)

    for name, report in zip(names, reports):
        with open(os.path.join(FIXTURES, name), encoding="utf-8") as f:
            fixture = json.load(f)
        fx = fixture["name"]
        src = [Source(s) for s in fixture["sources"]]
        for test in (band_powers, depth, width_per_band):
            try:
                test(fx, src, report)
            except Exception as e:  # one group's crash is a failure; the others still run
                failures.append(f"{test.__name__} {fx}: {type(e).__name__}: {e}")
        try:
            references(fx, src, fixture, report)
        except Exception as e:
            failures.append(f"references {fx}: {type(e).__name__}: {e}")

    print("largest gaps against numpy: " + ", ".join(f"{k} {v:.3g}" for k, v in sorted(worst.items())))
    if failures:
        print("\n".join(failures))
        sys.exit(1)
    print(f"mix reading against numpy: all checks passed over {len(names)} fixtures")


main()
