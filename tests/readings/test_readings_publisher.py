"""The readings publisher with its tick driven by the test: scripted audio and
transport through a processor, every readings file read with Python's json
(key order), the band, third-octave and trouble levels against a numpy replica
of the four analysers on the same ring frames at 44.1, 48, 88.2, 96 and 192
kHz (bin-centred and between-bin sines; thirds that hold no bin read the floor
and no bin counts in two thirds), sines of known level, the transport, silence
and key rules, a stall and the ring's wrap."""
import json
import os
import re
import sys
import time

import numpy as np

from support.measures import analyser_db
from support.readings_tool import ToolHome, crlf_only, keys_of, pairs

failures = []
FLOOR = -140.0
N = 8192
RING = 524288
K = 1.1224620483093730  # 2^(1/6), as readings/README.md writes it
BANDS = [("sub", 20, 60), ("kick-bass", 60, 150), ("low-mid", 150, 400), ("mid", 400, 1500),
         ("presence", 1500, 5000), ("highs", 5000, 10000), ("air", 10000, 20000)]
THIRDS = [20, 25, 31.5, 40, 50, 63, 80, 100, 125, 160, 200, 250, 315, 400, 500, 630, 800, 1000, 1250, 1600, 2000,
          2500, 3150, 4000, 5000, 6300, 8000, 10000, 12500, 16000, 20000]
TROUBLE = [100, 250, 500, 4000, 6000]
NOTES = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"]
TOP_KEYS = ["format", "version", "id", "instance", "updated", "sampleRate", "transport", "meters", "bands", "thirds",
            "trouble", "dynamics", "capture", "key"]
METER_KEYS = ["rmsDb", "peakDb", "truePeakDb", "maxTruePeakDb", "clips", "correlation", "crestDb", "lufs", "harsh"]


def check(name, cond, detail=""):
    if not cond:
        failures.append(f"{name}: {detail}")


def run(home, rate, audio, steps):
    """Plays the script; returns the tick lines, the last line, the ring frames
    and the readings files copied at each write (raw bytes by tick)."""
    d = os.path.join(home.home, f"run-{len(os.listdir(home.home))}")
    os.makedirs(d)
    with open(os.path.join(d, "in.f32"), "wb") as f:
        f.write(np.ascontiguousarray(audio, dtype="<f4").tobytes())
    with open(os.path.join(d, "script.json"), "w") as f:
        json.dump({"sampleRate": rate, "block": 512, "steps": steps}, f)
    before = time.time() * 1000.0
    lines = home.run("publish", os.path.join(d, "script.json"), os.path.join(d, "in.f32"), d)
    after = time.time() * 1000.0
    ring = np.fromfile(os.path.join(d, "out.f32"), dtype="<f4").reshape(-1, 2)
    files = {l["tick"]: open(l["copy"], "rb").read() for l in lines if "copy" in l}
    return lines[:-1], lines[-1], ring, files, (before, after)


def channels(ring):
    l, r = ring[:, 0], ring[:, 1]
    return [(l + r) * np.float32(0.5), l, r, (l - r) * np.float32(0.5)]


def bin_freqs(rate, n):
    return np.arange(n) * (rate / N)


def band_db(a, rate, lo, hi):
    """The rule of readings/README.md: the bins in [lo, hi); none: -140."""
    f = bin_freqs(rate, len(a))
    sel = (f >= lo) & (f < hi)
    s = np.sum(10.0 ** (a[sel] / 10.0)) if sel.any() else 0.0
    return max(10.0 * np.log10(s), FLOOR) if s > 0 else FLOOR


def third_edges():
    """Each third's [lo, hi): from the one below's end where they overlap."""
    edges, below = [], 0.0
    for hz in THIRDS:
        edges.append((max(hz / K, below), hz * K))
        below = hz * K
    return edges


def replica(ring, rate, ticks):
    """The four averaged spectra of one write from its four ticks' (frames, span)."""
    sums = np.zeros((4, N // 2 + 1))
    for w, span in ticks:
        for c, x in enumerate(channels(ring)):
            sums[c] += 10.0 ** (analyser_db(x, w, span) / 10.0)
    return 10.0 * np.log10(sums / len(ticks) + 1e-14)


def compare_spectral(name, raw, ring, rate, ticks, tol=0.05):
    d = pairs(raw)
    doc = json.loads(raw)
    A = replica(ring, rate, ticks)
    worst = 0.0
    for (bname, lo, hi), b in zip(BANDS, doc["bands"]):
        check(f"{name} band {bname}", b["name"] == bname and b["lo"] == lo and b["hi"] == hi, str(b))
        worst = max(worst, abs(b["db"] - band_db(A[0], rate, lo, hi)))
    for hz, (lo, hi), t in zip(THIRDS, third_edges(), doc["thirds"]):
        check(f"{name} third {hz} keys", list(t) == ["hz", "db", "l", "r", "s"] and t["hz"] == hz, str(t))
        for c, key in enumerate(["db", "l", "r", "s"]):
            worst = max(worst, abs(t[key] - band_db(A[c], rate, lo, hi)))
    # No bin's power counts in two thirds: together they hold no more than
    # the bins they span.
    f = bin_freqs(rate, A.shape[1])
    for c, key in enumerate(["db", "l", "r", "s"]):
        total = np.sum(10.0 ** (A[c][(f >= THIRDS[0] / K) & (f < THIRDS[-1] * K)] / 10.0))
        thirds = sum(10.0 ** (t[key] / 10.0) for t in doc["thirds"])
        check(f"{name} thirds {key} hold each bin once", thirds <= total * 10 ** (0.05 / 10),
              f"{10 * np.log10(thirds / total):+.3f} dB over the bins")
    for hz, t in zip(TROUBLE, doc["trouble"]):
        check(f"{name} trouble {hz}", list(t) == ["hz", "db"] and t["hz"] == hz, str(t))
        worst = max(worst, abs(t["db"] - band_db(A[0], rate, hz / K, hz * K)))
    check(f"{name} against numpy", worst < tol, f"worst difference {worst:.4f} dB")
    check(f"{name} counts", [len(doc["bands"]), len(doc["thirds"]), len(doc["trouble"])] == [7, 31, 5])
    return doc


def spectra(rate):
    """Bin-centred sines of known level, left and right apart; a low
    bin-centred sine near 23.4 Hz, where low thirds hold no bin; and a sine
    between two bins where the nominal thirds 2000 and 2500 Hz overlap."""
    home = ToolHome()
    try:
        width = rate / N
        frames = int(rate) + 7 * int(rate / 4) + 16
        t = np.arange(frames) / rate
        f1 = round(1000 / width) * width  # bin-centred, near 1 kHz
        f2 = round(4000 / width) * width  # near 4 kHz
        low = round(23.4375 / width) * width  # 23.44 Hz at 48, 96 and 192 kHz
        between = (round(2236 / width) + 0.5) * width
        left = 0.25 * np.sin(2 * np.pi * f1 * t) + 0.05 * np.sin(2 * np.pi * f2 * t) + 0.1 * np.sin(2 * np.pi * low * t)
        right = (0.125 * np.sin(2 * np.pi * f1 * t) + 0.1 * np.sin(2 * np.pi * low * t) +
                 0.1 * np.sin(2 * np.pi * between * t))
        audio = np.stack([left, right], axis=1).astype(np.float32)
        steps = [{"play": int(rate)}, {"tick": 1}] + [{"play": int(rate / 4), "tick": 1}] * 7
        lines, last, ring, files, (before, after) = run(home, rate, audio, steps)
        name = f"{int(rate)} Hz"

        check(f"{name} first write on tick 4", [l["exists"] for l in lines[:4]] == [False, False, False, True],
              str(lines[:4]))
        check(f"{name} written at 4 and 8", sorted(files) == [4, 8], str(sorted(files)))
        check(f"{name} spans", [l["span"] for l in lines] == [int(rate / 4)] * 8, str([l["span"] for l in lines]))
        ticks = [(l["frames"], l["span"]) for l in lines]
        for tick, raw in files.items():
            check(f"{name} tick {tick} CR LF, no BOM", crlf_only(raw) and not raw.startswith(b"\xef\xbb\xbf"))
            p = pairs(raw)
            check(f"{name} key order", keys_of(p) == TOP_KEYS, str(keys_of(p)))
            meters = dict(p)["meters"]
            check(f"{name} meter keys", keys_of(meters) == METER_KEYS, str(keys_of(meters)))
            nested = [keys_of(dict(p)["transport"]), keys_of(dict(meters)["lufs"]), keys_of(dict(meters)["harsh"]),
                      keys_of(dict(meters)["rmsDb"]), keys_of(dict(p)["capture"])]
            check(f"{name} nested keys", nested == [
                ["playing", "bpm", "ppq", "bar", "sigNum", "sigDen"],
                ["momentary", "short", "integrated", "range", "maxMomentary", "maxShort"],
                ["crest3k", "crest7k", "level3k", "level7k"], ["l", "r"], ["state", "name", "progress"]], str(nested))
            doc = compare_spectral(f"{name} tick {tick}", raw, ring, rate, ticks[tick - 4:tick])
            check(f"{name} sampleRate", doc["sampleRate"] == rate, str(doc["sampleRate"]))
            check(f"{name} updated", before - 1 <= doc["updated"] <= after + 1, f"{doc['updated']} not in run")
            check(f"{name} id", doc["id"] == last["id"] and re.fullmatch(r"\d+-\d+", doc["id"]), doc["id"])
            check(f"{name} capture idle", doc["capture"] == {"state": "idle", "name": "", "progress": 0})
        doc = json.loads(files[8])
        third = {t["hz"]: t for t in doc["thirds"]}
        hann = 10 * np.log10(1.5)  # the sine's bin and its two neighbours
        for key, amp in (("db", 0.1875), ("l", 0.25), ("r", 0.125), ("s", 0.0625)):
            want = 20 * np.log10(amp) + hann
            check(f"{name} 1 kHz third {key}", abs(third[1000][key] - want) < 0.05, f"{third[1000][key]} vs {want}")
        want = 20 * np.log10(0.05 / 2) + hann
        check(f"{name} 4 kHz trouble spot", abs(doc["trouble"][3]["db"] - want) < 0.05, str(doc["trouble"][3]))
        # A third that holds no bin reads the floor, never a neighbour's bin
        # (at 96 kHz the 23.44 Hz sine's bin lies in the 25 Hz third only).
        f = bin_freqs(rate, N // 2 + 1)
        for hz, (lo, hi) in zip(THIRDS, third_edges()):
            if not ((f >= lo) & (f < hi)).any():
                check(f"{name} empty {hz} Hz third", third[hz]["db"] == FLOOR and third[hz]["l"] == FLOOR, str(third[hz]))
        if rate == 96000:
            check(f"{name} the 23.44 Hz sine in the 25 Hz third", abs(third[25]["db"] - 20 * np.log10(0.1)) < 0.05 and
                  third[20]["db"] == FLOOR, f"{third[20]} {third[25]}")
        check(f"{name} destroyed", not last["leftAfterDestruction"] and os.listdir(home.live) == [],
              str(os.listdir(home.live)))
    finally:
        home.close()


def rules():
    """Transport fields, silence and the key."""
    home = ToolHome()
    try:
        rate = 48000
        q = rate // 4
        t = np.arange(40 * q) / rate
        chord = sum(0.15 * np.sin(2 * np.pi * f * t) for f in (261.63, 329.63, 392.0))
        tone = np.stack([chord, chord], axis=1).astype(np.float32)
        audio = np.concatenate([np.zeros((16 * q, 2), np.float32), tone[: 12 * q], np.zeros((40 * q, 2), np.float32)])
        quiet = {"play": q, "tick": 1}
        steps = [{"transport": {"playing": True, "bpm": 120, "ppq": 9.0, "sigNum": 6, "sigDen": 8}}] + [quiet] * 4
        steps += [{"transport": {"playing": False, "bpm": 0, "ppq": 9.0, "sigNum": 0, "sigDen": 0}}] + [quiet] * 4
        steps += [{"transport": {"playing": True, "bpm": 90, "ppq": 1e300, "sigNum": 4, "sigDen": 4}}] + [quiet] * 4
        steps += [{"transport": {"playing": True, "bpm": 90, "ppq": -1e300, "sigNum": 3, "sigDen": 4}}] + [quiet] * 4
        steps += [quiet] * 12 + [quiet] * 40
        lines, last, ring, files, _ = run(home, rate, audio, steps)
        docs = {k: json.loads(v) for k, v in files.items()}
        tr = [docs[k]["transport"] for k in (4, 8, 12, 16)]
        check("6/8 at ppq 9", tr[0] == {"playing": True, "bpm": 120, "ppq": 9, "bar": 4, "sigNum": 6, "sigDen": 8},
              str(tr[0]))
        check("0/0", (tr[1]["sigNum"], tr[1]["sigDen"], tr[1]["bar"]) == (1, 1, 3), str(tr[1]))
        check("huge ppq", tr[2]["bar"] == 2147483647, str(tr[2]))
        check("huge negative ppq", tr[3]["bar"] == -2147483648, str(tr[3]))
        for k in (4, 8, 12, 16):
            key = pairs(files[k])
            key = dict(key)["key"]
            check(f"silence {k}: key only heard and chroma", keys_of(key) == ["heardSeconds", "chroma"], str(key))
            check(f"silence {k}: nothing heard", docs[k]["key"]["heardSeconds"] == 0 and
                  docs[k]["key"]["chroma"] == [0] * 12, str(docs[k]["key"]))
            check(f"silence {k}: no dynamics", docs[k]["dynamics"] == [], str(docs[k]["dynamics"]))
        # Tone from tick 17: 2 s of sound are heard by tick 24.
        check("1 s heard: no key yet", list(docs[20]["key"]) == ["heardSeconds", "chroma"], str(docs[20]["key"]))
        k24 = pairs(files[24])
        k24 = dict(dict(k24)["key"])
        kd = docs[24]["key"]
        check("2 s heard: key", keys_of(pairs(files[24])[-1][1]) ==
              ["key", "minor", "name", "runnerUp", "correlation", "margin", "heardSeconds", "chroma"], str(kd))
        if "key" in kd:
            check("key is a pitch class", isinstance(kd["key"], int) and 0 <= kd["key"] < 12, str(kd))
            check("name from key and mode", kd["name"] == NOTES[kd["key"]] + (" minor" if kd["minor"] else " major"),
                  str(kd))
            check("C major chord", kd["name"] == "C major", kd["name"])
            check("runner-up is a text", re.fullmatch(r"[A-G]#? (major|minor)", kd["runnerUp"]) is not None, str(kd))
            check("chroma sums to 1", abs(sum(kd["chroma"]) - 1.0) < 1e-5, str(kd["chroma"]))
            check("heard 2 s", kd["heardSeconds"] == 2.0, str(kd["heardSeconds"]))
        dyn = docs[24]["dynamics"]
        check("dynamics with sound", [d["name"] for d in dyn] == [b[0] for b in BANDS] and
              all(list(d) == ["name", "transientDb", "correlation", "midDb", "sideDb"] for d in dyn), str(dyn))
        # Silence again from tick 29: once the level meter has fallen (its
        # 0.3 s smoothing takes some seconds from this level) the chroma and
        # the heard time stay and the dynamics go.
        k64, k68 = docs[64]["key"], docs[68]["key"]
        check("silence keeps the key", k64 == k68 and 3.0 <= k68["heardSeconds"] < 10.0, f"{k64} vs {k68}")
        check("silence after sound: no dynamics", docs[68]["dynamics"] == [], str(docs[68]["dynamics"]))
    finally:
        home.close()


def stall_and_wrap():
    """Spans across the ring's wrap and after a stall."""
    home = ToolHome()
    try:
        rate = 48000
        step = 9000
        ticks = 62
        frames = ticks * step + 2 * rate + 2 * rate + 1 + 64
        rng = np.random.default_rng(5)
        t = np.arange(frames) / rate
        left = 0.2 * np.sin(2 * np.pi * 440.0 * t) + rng.normal(0, 0.01, frames)
        right = 0.1 * np.sin(2 * np.pi * 3000.0 * t) + rng.normal(0, 0.01, frames)
        audio = np.stack([left, right], axis=1).astype(np.float32)
        steps = [{"play": step, "tick": 1}] * ticks + [{"play": 2 * rate, "tick": 1}, {"play": 2 * rate + 1, "tick": 1}]
        lines, last, ring, files, _ = run(home, rate, audio, steps)
        spans = [l["span"] for l in lines]
        check("first tick analyses a quarter second", spans[0] == rate // 4, str(spans[0]))
        wrong = [(l["tick"], l["frames"], l["span"]) for l in lines[1:ticks] if l["span"] != step]
        check("every span across the wrap", not wrong, str(wrong[:5]))
        check("the run crossed the wrap", lines[ticks - 1]["frames"] > RING)
        check("2 s is no stall", spans[ticks] == 2 * rate, str(spans[ticks]))
        check("over 2 s: a quarter second", spans[ticks + 1] == rate // 4, str(spans[ticks + 1]))
        wrap_write = next(k for k in sorted(files) if lines[k - 1]["frames"] > RING)
        compare_spectral(f"write {wrap_write} over the wrap", files[wrap_write], ring, rate,
                         [(l["frames"], l["span"]) for l in lines[wrap_write - 4:wrap_write]])
        compare_spectral("write after the stall", files[ticks + 2], ring, rate,
                         [(l["frames"], l["span"]) for l in lines[ticks - 2:ticks + 2]])
    finally:
        home.close()


for test in [lambda r=r: spectra(r) for r in (44100, 48000, 88200, 96000, 192000)] + [rules, stall_and_wrap]:
    try:
        test()
    except Exception as e:
        import traceback
        failures.append(f"{type(e).__name__}: {e}\n{traceback.format_exc()}")

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("readings publisher: all checks passed")
