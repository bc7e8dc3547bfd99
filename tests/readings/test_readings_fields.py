"""Every field of the readings file, and of the snapshot a capture request
leaves, against an outside computation on the same audio, named in one table:
levels, peaks, true peaks (scipy's upfirdn with the BS.1770 filter), clips,
correlation and crest from numpy; loudness, its maxima and range from
libebur128; harshness and band dynamics from scipy filters; the chroma folded
from a numpy analyser and the key from the Krumhansl-Kessler profiles; the
capture state from the request and the script's clock. Two programs (a C minor
and a B major chord, both ends of the minor flag) and a silent one."""
import json
import math
import os
import re
import subprocess
import sys
import time
import uuid
from datetime import datetime

import numpy as np

from support.measures import (DYNAMICS_BANDS, NOTES, analyser_power, band_dynamics, harshness, key_name, key_scores,
                              chroma_of, loudness_range, loudness_steps, output_meters)
from support.readings_tool import TOOL, ToolHome, floats, keys_of, pairs

failures = []
RATE = 48000
TICK = RATE // 4  # frames per 250 ms tick
BLOCK = 480
STEP = RATE // 10  # the loudness meter's 100 ms step
TICKS = 32
CLAIM_TICK = 14  # the request is dropped before this tick, which polls
CAPTURE_MS = 4000
BAND_NAMES = ["sub", "kick-bass", "low-mid", "mid", "presence", "highs", "air"]
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def check(name, cond, detail=""):
    if not cond:
        failures.append(f"{name}: {detail}")


def gain_db(g):
    return max(20 * math.log10(max(g, 1e-9)), -140.0)


def lufs(x):
    """The meters' loudness: -100 for nothing measured."""
    return x if x > -100 else -100.0


def program(chord):
    """Eight seconds: a chord (quiet, loud, then medium) in both channels, the
    right one inverted and softer; noise; bursts near 2 kHz and a steady 7 kHz tone
    on the left; a 45 Hz tone in both; an inter-sample peak of 1.2 at 3.5 s and
    a smaller one at 7.9 s; a decaying click at 7.6 s; five clipped frames."""
    rng = np.random.default_rng(sum(map(ord, "".join(map(str, chord)))))
    n = TICKS * TICK
    t = np.arange(n) / RATE
    env = np.where(t < 2.0, 0.02, np.where(t < 4.5, 0.15, 0.05))
    tones = sum(np.sin(2 * np.pi * f * t) for f in chord) * env
    l = tones + 0.01 * rng.standard_normal(n) + 0.02 * np.sin(2 * np.pi * 7000 * t)
    l += 0.08 * (np.fmod(t, 0.25) < 0.05) * np.sin(2 * np.pi * 16 * chord[0] * t)  # the tonic, four octaves up
    r = -0.5 * tones + 0.01 * rng.standard_normal(n)
    bass = 0.1 * np.sin(2 * np.pi * 45 * t)
    l, r = l + bass, r + bass
    quarter = np.sin(np.pi / 2 * np.arange(n) + np.pi / 4)
    l += 1.2 * quarter * ((t >= 3.5) & (t < 3.55))  # inside the loud part: no gating block near a gate
    r += 0.5 * quarter * ((t >= 7.9) & (t < 7.95))
    click = (t >= 7.6) * np.exp(-np.maximum(t - 7.6, 0) / 0.002) * 0.8
    l += click
    x = np.stack([l, r], axis=1).astype(np.float32)
    i = int(3.0 * RATE)
    x[i, 0] = x[i + 100, 0] = x[i + 200, 0] = 1.0
    x[i + 300] = [-1.0, 1.0]
    x[i + 400, 1] = -1.0
    x[i + 500, 0] = 0.99999
    return x


C_MINOR = (130.81, 261.63, 311.13, 392.00)
B_MAJOR = (123.47, 246.94, 311.13, 369.99)


def run(home, audio, steps, name):
    """Plays the script through the tool with the publisher's clocks scripted;
    returns the tick lines, the tool's pid, the played frames, the readings
    files by tick and the wall-clock window of the run."""
    d = os.path.join(home.home, f"run-{uuid.uuid4().hex[:8]}")
    os.makedirs(d)
    with open(os.path.join(d, "in.f32"), "wb") as f:
        f.write(np.ascontiguousarray(audio, dtype="<f4").tobytes())
    with open(os.path.join(d, "script.json"), "w") as f:
        json.dump({"sampleRate": RATE, "block": BLOCK, "clock": True, "steps": steps, **({"name": name} if name else {})},
                  f)
    before = time.time() * 1000.0
    proc = subprocess.Popen([TOOL, "publish", os.path.join(d, "script.json"), os.path.join(d, "in.f32"), d],
                            env=home.env(), stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    out, err = proc.communicate(timeout=600)
    after = time.time() * 1000.0
    if proc.returncode != 0:
        raise RuntimeError(f"publish failed ({proc.returncode}): {err[-2000:]}")
    lines = [json.loads(l) for l in out.splitlines() if l.startswith("{")][:-1]
    played = np.fromfile(os.path.join(d, "out.f32"), dtype="<f4").reshape(-1, 2)
    files = {l["tick"]: open(l["copy"], "rb").read() for l in lines if "copy" in l}
    return lines, proc.pid, played, files, (before, after)


class Oracle:
    """What the meters, the analysers and the key estimate should read at each
    tick, computed from the played frames alone."""

    def __init__(self, played, ticks):
        self.played = played
        l, r = played[:, 0], played[:, 1]
        blocks = [BLOCK] * (len(played) // BLOCK)
        self.meters = {e: dict(m) for e, m in output_meters(l, r, RATE, blocks)}
        for e, h in harshness(l, r, RATE, blocks):
            self.meters[e].update(h)
        self.steps = loudness_steps(played, RATE)  # (frames, M, S, I) per 100 ms
        mid = (l + r) * np.float32(0.5)
        self.spectra = {}  # tick -> (mid, left, right) power
        self.chroma = {}  # tick -> (profile, heard seconds)
        profile, heard, b = np.zeros(12), 0.0, math.exp(-0.0125)
        for k in range(1, ticks + 1):
            w = k * TICK
            self.spectra[k] = [analyser_power(x, w, TICK) for x in (mid, l, r)]
            m = self.meters[w]
            if max(m["rmsL"], m["rmsR"]) > 0.001:
                profile = b * profile + (1 - b) * chroma_of(self.spectra[k][0], RATE, 8192)
                heard += 0.25
            self.chroma[k] = (profile.copy(), heard)

    def loudness(self, frames):
        """(M, S, I, LRA, max M, max S) after the steps the frames complete."""
        done = [s for s in self.steps if s[0] <= frames]
        m, s, i = done[-1][1:]
        shorts = [x[2] for x in done[29:]]  # the range counts once 3 s are measured
        return (lufs(m), lufs(s), lufs(i), loudness_range(shorts), max(lufs(x[1]) for x in done[3:]),
                max(lufs(x[2]) for x in done[29:]) if shorts else None)

    def key(self, tick):
        profile, heard = self.chroma[tick]
        total = profile.sum()
        c = profile / total if total > 1e-9 else np.zeros(12)
        out = {"heardSeconds": heard, "chroma": c}
        if total > 1e-6 and heard >= 2:
            scores = key_scores(c)
            best, second = sorted(range(24), key=lambda k: (-scores[k], k))[:2]
            out.update(best=best, key=best % 12, minor=best >= 12, name=key_name(best), runnerUp=key_name(second),
                       correlation=scores[best], margin=scores[best] - scores[second])
        return out


def readings_table(o, tick):
    """(field, value from the oracle, tolerance) for the readings file written at tick."""
    w = tick * TICK
    m = o.meters[w]
    mm, ss, ii, lra, max_m, max_s = o.loudness(w)
    peak, rms = max(m["peakL"], m["peakR"]), max(m["rmsL"], m["rmsR"])
    rows = [
        ("meters.rmsDb.l", gain_db(m["rmsL"]), 0.01),
        ("meters.rmsDb.r", gain_db(m["rmsR"]), 0.01),
        ("meters.peakDb.l", gain_db(m["peakL"]), 0.001),
        ("meters.peakDb.r", gain_db(m["peakR"]), 0.001),
        ("meters.truePeakDb.l", gain_db(m["truePeakL"]), 0.01),
        ("meters.truePeakDb.r", gain_db(m["truePeakR"]), 0.01),
        ("meters.maxTruePeakDb", gain_db(m["maxTruePeak"]), 0.001),
        ("meters.clips", m["clips"], 0),
        ("meters.correlation", m["corr"], 1e-3),
        ("meters.crestDb", 20 * math.log10(peak / rms) if peak > 1e-9 and rms > 1e-9 else 0.0, 0.01),
        ("meters.lufs.momentary", mm, 0.02),
        ("meters.lufs.short", ss, 0.02),
        ("meters.lufs.integrated", ii, 0.03),
        ("meters.lufs.range", lra, 0.11),
        ("meters.lufs.maxMomentary", max_m, 0.02),
        ("meters.harsh.crest3k", m["harshCrest0"], 0.03),
        ("meters.harsh.crest7k", m["harshCrest1"], 0.03),
        ("meters.harsh.level3k", m["harshLevel0"], 0.02),
        ("meters.harsh.level7k", m["harshLevel1"], 0.02),
    ]
    if max_s is not None:
        rows.append(("meters.lufs.maxShort", max_s, 0.02))
    if rms > 1e-5:
        for b, (name, d) in enumerate(zip(BAND_NAMES, band_dynamics(o.played[w - RATE:w].astype(np.float64), RATE))):
            rows += [(f"dynamics.{b}.name", name, None),
                     (f"dynamics.{b}.transientDb", d["transientDb"], 0.1 if b else 0.3),
                     (f"dynamics.{b}.correlation", d["correlation"], 2e-3),
                     (f"dynamics.{b}.midDb", d["midDb"], 0.02 if b else 0.05),
                     (f"dynamics.{b}.sideDb", d["sideDb"], 0.02 if b else 0.2)]
    k = o.key(tick)
    for field in ("key", "minor", "name", "runnerUp"):
        if field in k:
            rows.append((f"key.{field}", k[field], None))
    for field in ("correlation", "margin"):
        if field in k:
            rows.append((f"key.{field}", k[field], 2e-3))
    rows.append(("key.heardSeconds", k["heardSeconds"], 0))
    rows += [(f"key.chroma.{i}", v, 1e-3) for i, v in enumerate(k["chroma"])]
    return rows


def field(doc, path):
    for part in path.split("."):
        doc = doc[int(part)] if isinstance(doc, list) else doc[part]
    return doc


def compare(label, doc, rows):
    worst = {}
    for path, want, tol in rows:
        try:
            got = field(doc, path)
        except (KeyError, IndexError, TypeError):
            check(f"{label} {path}", False, "missing")
            continue
        if tol is None or isinstance(want, bool):
            check(f"{label} {path}", got == want and type(got) is type(want), f"{got!r}, want {want!r}")
        else:
            ok = isinstance(got, (int, float)) and not isinstance(got, bool) and abs(got - want) <= tol
            check(f"{label} {path}", ok, f"{got!r}, want {want:.5f} (within {tol})")
            if ok:
                worst[path] = max(worst.get(path, 0.0), abs(got - want))
    return worst


def project_version():
    with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as f:
        return re.search(r"project\(Orvelline VERSION ([0-9.]+)", f.read()).group(1)


def tick_steps(rename_at=None):
    steps = []
    for k in range(1, TICKS + 1):
        step = {"advance": 250, "play": TICK, "tick": 1}
        if k == CLAIM_TICK:
            step["request"] = {"file": "grab.json",
                               "text": json.dumps({"id": "grab", "seconds": CAPTURE_MS / 1000, "name": "Grab"})}
        if k == rename_at:
            step["rename"] = "Keys"
        steps.append(step)
    return steps


def programs():
    home = ToolHome()
    try:
        for label, chord, want_key in (("C minor", C_MINOR, 12), ("B major", B_MAJOR, 11)):
            lines, pid, played, files, (before, after) = run(home, program(chord), tick_steps(rename_at=21), "Bass Bus")
            check(f"{label} plays through", np.array_equal(played, program(chord)), "the output differs from the input")
            o = Oracle(played, TICKS)
            check(f"{label} writes", sorted(files) == list(range(4, TICKS + 1, 4)), str(sorted(files)))
            worst = {}
            updated = []
            for tick, raw in sorted(files.items()):
                doc = json.loads(raw)
                rows = readings_table(o, tick)
                rows += [("format", 1, None), ("version", project_version(), None), ("id", f"{pid}-1", None),
                         ("instance", "Bass Bus" if tick < 21 else "Keys", None), ("sampleRate", RATE, 0)]
                capturing = CLAIM_TICK <= tick < CLAIM_TICK + CAPTURE_MS // 250
                progress = (tick - CLAIM_TICK) * 250 / CAPTURE_MS if capturing else 0
                rows += [("capture.state", "capturing" if capturing else "idle", None),
                         ("capture.name", "Grab" if capturing else "", None), ("capture.progress", progress, 1e-12)]
                for path, err in compare(f"{label} tick {tick}", doc, rows).items():
                    worst[path] = max(worst.get(path, 0.0), err)
                check(f"{label} tick {tick} dynamics count", len(doc["dynamics"]) == 7, str(len(doc["dynamics"])))
                updated.append(doc["updated"])
            check(f"{label} updated", updated == sorted(updated) and before - 1 <= updated[0] and updated[-1] <= after + 1,
                  f"{updated} not in {before}..{after}")
            k = o.key(TICKS)
            check(f"{label} is the oracle's key", k.get("best") == want_key, str(k.get("best")))
            check(f"{label} in the file", json.loads(files[TICKS])["key"].get("name") == label,
                  str(json.loads(files[TICKS])["key"]))
            snapshot(label, home, o, before, after)
            print(f"{label}: largest differences", {p: float("%.2g" % e) for p, e in sorted(worst.items()) if e > 0})
    finally:
        home.close()


def snapshot(label, home, o, before, after):
    """The capture ran from the claim's tick for 4 s of the script's clock: the
    ticks after the claim up to the one at which 4 s have passed."""
    ticks = range(CLAIM_TICK + 1, CLAIM_TICK + CAPTURE_MS // 250 + 1)
    path = os.path.join(home.snapshots, "Grab.json")
    raw = open(path, "rb").read()
    check(f"{label} snapshot keys", keys_of(pairs(raw)) == [
        "name", "created", "sampleRate", "block", "spectrum", "spaceL", "spaceR", "lufsI", "lufsS", "lra",
        "truePeak", "rms", "peak", "correlation", "source"], str(keys_of(pairs(raw))))
    snap = json.loads(raw)
    end = ticks[-1] * TICK
    m = o.meters[end]
    _, _, ii, lra, _, _ = o.loudness(end)
    shorts = [o.loudness(k * TICK)[1] for k in ticks]
    energy = sum(10 ** (s / 10) for s in shorts if s > -90) / len(ticks)
    corr = sum(o.meters[k * TICK]["corr"] for k in ticks) / len(ticks)
    rows = [("name", "Grab", None), ("sampleRate", RATE, 0), ("block", 8192, None),
            ("source", f"Tallisk: {CAPTURE_MS // 1000} s of what was playing", None),
            ("lufsI", ii, 0.03), ("lufsS", 10 * math.log10(energy + 1e-14), 0.02), ("lra", lra, 0.11),
            ("truePeak", m["maxTruePeak"], 1e-5), ("rms", max(m["rmsL"], m["rmsR"]), 1e-6),
            ("peak", max(m["peakL"], m["peakR"]), 1e-6), ("correlation", corr, 1e-5)]
    compare(f"{label} snapshot", snap, rows)
    # The spectra: the mean power of the capture's ticks per bin, in dB, where
    # the bin holds something the analyser reads above its -140 dB floor.
    for c, key in enumerate(("spectrum", "spaceL", "spaceR")):
        got = np.array(floats(snap[key]))
        power = np.mean([np.maximum(o.spectra[k][c], 1e-14) for k in ticks], axis=0)
        want = 10 * np.log10(power + 1e-14)
        loud = want > -100
        err = np.max(np.abs(got[loud] - want[loud])) if len(got) == len(want) else float("inf")
        check(f"{label} snapshot {key}", len(got) == 4097 and err < 0.05, f"{len(got)} bins, worst {err:.3f} dB")
    created = datetime.strptime(snap["created"], "%Y-%m-%dT%H:%M:%S.%f%z").timestamp() * 1000
    check(f"{label} snapshot created", re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}([+-]\d\d:\d\d|Z)",
                                                    snap["created"]) is not None and before - 1 <= created <= after + 1,
          snap["created"])
    done = json.load(open(os.path.join(home.product, "requests", "grab.done.json"), encoding="utf-8"))
    check(f"{label} answered", done == {"id": "grab", "ok": True, "snapshot": "Grab", "error": ""}, str(done))


def silence():
    """Nothing heard: every level at its floor, the loudness at -100."""
    home = ToolHome()
    try:
        steps = [{"advance": 250, "play": TICK, "tick": 1}] * 4
        _, _, played, files, _ = run(home, np.zeros((4 * TICK, 2), np.float32), steps, "")
        doc = json.loads(files[4])
        o = Oracle(played, 4)
        rows = readings_table(o, 4)
        want = {"meters.rmsDb.l": -140, "meters.peakDb.r": -140, "meters.truePeakDb.l": -140,
                "meters.maxTruePeakDb": -140, "meters.clips": 0, "meters.correlation": 0, "meters.crestDb": 0,
                "meters.lufs.momentary": -100, "meters.lufs.integrated": -100, "meters.lufs.range": 0,
                "meters.lufs.maxMomentary": -100, "meters.harsh.crest3k": 0, "meters.harsh.level7k": -100}
        table = {p: v for p, v, _ in rows}
        for path, v in want.items():
            check(f"silence oracle {path}", table[path] == v, str(table[path]))
        compare("silence", doc, rows)
        check("silence: the default name", doc["instance"] == "Orvelline 1", doc["instance"])
        check("silence: no dynamics, no key", doc["dynamics"] == [] and list(doc["key"]) == ["heardSeconds", "chroma"],
              str(doc["key"]))
    finally:
        home.close()


for test in (programs, silence):
    try:
        test()
    except Exception as e:
        import traceback
        failures.append(f"{type(e).__name__}: {e}\n{traceback.format_exc()}")

if failures:
    print("\n".join(failures[:60]))
    sys.exit(1)
print("readings fields: all checks passed")
