"""Every field of the snapshot files the editor writes, read back with Python's
json, base64 and struct: the in-editor capture against numpy (the analyser's
windows of the newest frames, the sides' running average, the level, peak,
true-peak and correlation figures) and libebur128 (loudness) on the audio it heard, and the two built-in
simulated references against their formulas, named in one table."""
import json
import math
import os
import re
import subprocess
import sys
import tempfile
import time
from datetime import datetime

import numpy as np

from support.measures import analyser_power, loudness_range, loudness_steps, output_meters
from support.readings_tool import floats

TOOL = os.environ["ORVELLINE_SPECTRUM_TOOL"]
RATE = 48000
BLOCK = 512
TICK_MS = 60
TICK = RATE * TICK_MS // 1000  # frames between spectrum events
START = 60  # the capture is asked for before this event: after 3.6 s of audio
SECONDS = 2
KEYS = ["name", "created", "sampleRate", "block", "spectrum", "spaceL", "spaceR", "lufsI", "lufsS", "lra",
        "truePeak", "rms", "peak", "correlation", "source"]
failures = []


def check(name, cond, detail=""):
    if not cond:
        failures.append(f"{name}: {detail}")


def lufs(x):
    return x if x > -100 else -100.0


def run(frames4, calls, events):
    """Plays through the tool with the snapshot natives in a temporary HOME;
    the played frames, the snapshot files (raw bytes by file name), the
    natives' replies and the wall-clock window."""
    with tempfile.TemporaryDirectory(prefix="orv-snapshot-fields-") as home:
        cfg, inp, out = (os.path.join(home, n) for n in ("config.json", "in.f32", "out.f32"))
        with open(cfg, "w") as f:
            json.dump({"sampleRate": RATE, "block": BLOCK, "tickMs": TICK_MS, "snapshots": calls}, f)
        frames4.astype("<f4").tofile(inp)
        env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
        env["HOME"] = home
        before = time.time() * 1000
        done = subprocess.run([TOOL, "play", cfg, inp, out], capture_output=True, text=True, timeout=300, env=env)
        after = time.time() * 1000
        if done.returncode != 0:
            raise AssertionError(f"tool failed ({done.returncode}): {done.stderr[-2000:]}")
        played = np.fromfile(out, dtype="<f4").reshape(-1, 2)
        folder = os.path.join(home, ".config", "VornLabs", "Orvelline", "snapshots")
        files = {n: open(os.path.join(folder, n), "rb").read() for n in sorted(os.listdir(folder))} \
            if os.path.isdir(folder) else {}
    replies = [json.loads(l) for l in done.stdout.splitlines()[:-1]]
    return played, files, replies, (before, after)


def compare(label, raw, rows, arrays):
    doc = json.loads(raw)
    pairs = json.loads(raw, object_pairs_hook=lambda p: p)
    check(f"{label} keys", [k for k, _ in pairs] == KEYS, str([k for k, _ in pairs]))
    for key, want, tol in rows:
        got = doc.get(key)
        if tol is None:
            check(f"{label} {key}", got == want and type(got) is type(want), f"{got!r}, want {want!r}")
        else:
            check(f"{label} {key}", isinstance(got, (int, float)) and abs(got - want) <= tol,
                  f"{got!r}, want {want:.6f} (within {tol})")
    for key, (want, tol) in arrays.items():
        got = np.array(floats(doc.get(key, "")))
        err = np.max(np.abs(got - want)) if len(got) == len(want) else float("inf")
        check(f"{label} {key}", err <= tol, f"{len(got)} values, worst {err:.4g} dB")
    return doc


def created_ok(label, text, before, after):
    ok = re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}([+-]\d\d:\d\d|Z)", text) is not None
    when = datetime.strptime(text.replace("Z", "+00:00"), "%Y-%m-%dT%H:%M:%S.%f%z").timestamp() * 1000 if ok else 0
    check(f"{label} created", ok and before - 1 <= when <= after + 1, text)


def programme(seconds):
    """Stereo: two tones whose level steps up, the right side louder and
    inverted (so the larger RMS is the right one's), noise, and an inter-sample
    peak on the left inside the capture (so the larger peak is the left one's)."""
    rng = np.random.default_rng(4)
    n = int(seconds * RATE)
    t = np.arange(n) / RATE
    env = np.where(t < 4.2, 0.1, 0.2)
    tone = env * (np.sin(2 * np.pi * 220 * t) + 0.5 * np.sin(2 * np.pi * 1760 * t))
    l = tone + 0.02 * rng.standard_normal(n)
    r = -1.8 * tone + 0.1 * l + 0.02 * rng.standard_normal(n)
    l += 0.9 * np.sin(np.pi / 2 * np.arange(n) + np.pi / 4) * ((t >= 5.55) & (t < 5.57))
    return np.stack([l, r, np.zeros(n), np.zeros(n)], axis=1)


def capture():
    events = START + 45
    audio = programme(events * TICK / RATE)
    played, files, replies, (before, after) = run(
        audio, [{"name": "orvellineSnapshotCapture", "arg": {"name": "Mix", "seconds": SECONDS}, "at": START}], events)
    check("capture answered", replies == [True], str(replies))
    check("capture saved", list(files) == ["Mix.json"], str(list(files)))
    if "Mix.json" not in files:
        return
    # The capture starts at the first event after the call and takes every
    # event until one that comes 2 s or more after the first.
    taken = [START + 1 + k for k in range(math.ceil(SECONDS * 1000 / TICK_MS) + 1)]
    ends = [k * TICK for k in taken]
    l, r = played[:, 0], played[:, 1]
    mid = (l + r) * np.float32(0.5)
    blocks = []
    for _ in range(events):
        blocks += [BLOCK] * (TICK // BLOCK) + ([TICK % BLOCK] if TICK % BLOCK else [])
    meters = {e: m for e, m in output_meters(l, r, RATE, blocks)}
    steps = loudness_steps(played, RATE)

    def at(frames):
        done = [s for s in steps if s[0] <= frames]
        return done[-1], [s[2] for s in done[29:]]

    shorts = [lufs(at(e)[0][2]) for e in ends]
    (_, _, _, integrated), range_shorts = at(ends[-1])
    m = meters[ends[-1]]
    power = np.mean([np.maximum(analyser_power(mid, e, 1), 1e-14) for e in ends], axis=0)
    # The sides: the editor's space analysers (8192 points, averaging 4) run
    # only for the capture while the space display is off, so their average
    # starts with the capture's first event.
    sides = []
    for x in (l, r):
        avg, sums = None, []
        for e in ends:
            p = analyser_power(x, e, 1)
            avg = p if avg is None else avg + (p - avg) / 4
            sums.append(np.maximum(avg, 1e-14))
        sides.append(10 * np.log10(np.mean(sums, axis=0) + 1e-14))
    rows = [
        ("name", "Mix", None), ("source", f"{SECONDS} s of what was playing", None),
        ("sampleRate", RATE, 0), ("block", 8192, None),
        ("lufsI", lufs(integrated), 0.03),
        ("lufsS", 10 * math.log10(sum(10 ** (s / 10) for s in shorts if s > -90) / len(ends) + 1e-14), 0.02),
        ("lra", loudness_range(range_shorts), 0.11),
        ("truePeak", m["maxTruePeak"], 1e-5),
        ("rms", max(m["rmsL"], m["rmsR"]), 1e-6),
        ("peak", max(m["peakL"], m["peakR"]), 1e-6),
        ("correlation", sum(meters[e]["corr"] for e in ends) / len(ends), 1e-5),
    ]
    doc = compare("capture", files["Mix.json"], rows, {})
    for key, want in (("spectrum", 10 * np.log10(power + 1e-14)), ("spaceL", sides[0]), ("spaceR", sides[1])):
        got = np.array(floats(doc[key]))
        loud = want > -100  # where the bins hold the programme, not the window's leakage floor
        err = np.max(np.abs(got[loud] - want[loud])) if len(got) == len(want) == 4097 else float("inf")
        check(f"capture {key}", err < 0.01, f"{len(got)} values, worst {err:.4g} dB")
    created_ok("capture", doc["created"], before, after)
    check("capture took the loud part", doc["truePeak"] > 0.9 and len(ends) == 35, f"{doc['truePeak']} {len(ends)}")
    check("the sides differ where it matters", m["rmsR"] > m["rmsL"] and m["peakL"] > m["peakR"], str(m))


def simulated():
    played, files, replies, (before, after) = run(np.zeros((TICK, 4)), [{"name": "orvellineSimSnapshots"}], 1)
    check("sim answer names", replies and replies[0].get("names") == ["Sim reference A", "Sim reference B"], str(replies)[:200])
    f = np.arange(4097) * (RATE / 8192)
    x = np.log2(np.maximum(f, 20) / 1000)
    table = {
        "Sim reference A": (-62 - 3 * x, -16, -15, 0.5, 0.11),
        "Sim reference B": (-58 - 2.4 * x, -12, -11, 0.79, 0.17),
    }
    check("sim files", sorted(files) == ["Sim reference A.json", "Sim reference B.json"], str(sorted(files)))
    for name, (spectrum, lufs_i, lufs_s, peak, rms) in table.items():
        raw = files.get(name + ".json")
        if raw is None:
            continue
        rows = [("name", name, None), ("source", "built-in flat pink reference", None), ("sampleRate", RATE, 0),
                ("block", 8192, None), ("lufsI", lufs_i, 1e-6), ("lufsS", lufs_s, 1e-6), ("lra", 5, 1e-6),
                ("truePeak", peak, 1e-6), ("peak", peak, 1e-6), ("rms", rms, 1e-6), ("correlation", 0.6, 1e-6)]
        doc = compare(name, raw, rows, {"spectrum": (spectrum, 1e-4), "spaceL": (spectrum - 3, 1e-4),
                                        "spaceR": (spectrum - 3, 1e-4)})
        created_ok(name, doc["created"], before, after)


for test in (capture, simulated):
    try:
        test()
    except Exception as e:
        import traceback
        failures.append(f"{type(e).__name__}: {e}\n{traceback.format_exc()}")

if failures:
    print("\n".join(failures[:40]))
    sys.exit(1)
print("snapshot fields: all checks passed")
