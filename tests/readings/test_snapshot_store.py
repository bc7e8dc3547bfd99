"""The snapshot store read and written by Python: the file form (key order,
CR LF, no byte-order mark, Base64 float32 arrays, the creation time), snapshots
that Python wrote under unrelated file names, the stem and path rules, a table
of damaged files, renames, and resampleSpectrum against numpy.interp."""
import base64
import datetime
import json
import os
import re
import struct
import sys

import numpy as np

from support.readings_tool import ToolHome, crlf_only, floats, keys_of, pairs

failures = []

KEYS = ["name", "created", "sampleRate", "block", "spectrum", "spaceL", "spaceR", "lufsI", "lufsS", "lra",
        "truePeak", "rms", "peak", "correlation", "source"]


def check(name, cond, detail=""):
    if not cond:
        failures.append(f"{name}: {detail}")


def b64(values):
    return base64.b64encode(struct.pack("<%df" % len(values), *values)).decode("ascii")


def python_snapshot(name, created="2026-03-01T10:00:00.000+01:00", n=5, **extra):
    """A snapshot file as the page or the companion might write it (LF lines)."""
    d = {"name": name, "created": created, "sampleRate": 48000, "block": 8192,
         "spectrum": b64([-10.0 - i for i in range(n)]), "spaceL": b64([-20.0] * n), "spaceR": b64([-30.0] * n),
         "lufsI": -14.0, "lufsS": -12.5, "lra": 6.0, "truePeak": 0.9, "rms": 0.2, "peak": 0.8,
         "correlation": 0.5, "source": "python"}
    d.update(extra)
    return d


def write_json(path, value):
    with open(path, "w", encoding="utf-8") as f:
        f.write(value if isinstance(value, str) else json.dumps(value, indent=2))


def names_of(listing):
    return [s["name"] for s in listing["list"]]


def file_form(home):
    rng = np.random.default_rng(7)
    spectrum = rng.uniform(-140, 0, 4097).astype(np.float32)
    left = rng.uniform(-140, 0, 4097).astype(np.float32)
    stamp = home.store([{"op": "timestamp"}])[0]
    snap = {"name": "Mix Bus ünïcode", "created": stamp["created"], "sampleRate": 44100.0, "block": 8192,
            "spectrum": [float(x) for x in spectrum], "spaceL": [float(x) for x in left], "spaceR": [],
            "lufsI": -13.37, "lufsS": -11.1, "lra": 4.25, "truePeak": 1.0625, "rms": 0.123456789,
            "peak": 0.987654321, "correlation": -0.3333, "source": "Captured 10 s"}
    res = home.store([{"op": "save", "snapshot": snap}])
    check("save", res[0]["ok"], str(res))
    path = os.path.join(home.snapshots, "Mix Bus ünïcode.json")
    check("file of the name", os.path.isfile(path), str(os.listdir(home.snapshots)))
    if not os.path.isfile(path):
        return
    raw = open(path, "rb").read()
    check("no byte-order mark", not raw.startswith(b"\xef\xbb\xbf"))
    check("CR LF line ends", crlf_only(raw) and raw.count(b"\r\n") >= len(KEYS), repr(raw[:80]))
    p = pairs(raw)
    check("key order", keys_of(p) == KEYS, str(keys_of(p)))
    d = dict(p)
    check("name in UTF-8", d["name"] == snap["name"], d["name"])
    check("block integer", isinstance(d["block"], int) and d["block"] == 8192, repr(d["block"]))
    check("spectrum bytes", np.array_equal(np.array(floats(d["spectrum"]), dtype=np.float32), spectrum))
    check("spaceL bytes", np.array_equal(np.array(floats(d["spaceL"]), dtype=np.float32), left))
    check("empty spaceR", d["spaceR"] == "", repr(d["spaceR"]))
    for key in ("lufsI", "lufsS", "lra", "truePeak", "rms", "peak", "correlation"):
        check(f"{key} float", np.float32(d[key]) == np.float32(snap[key]), f"{d[key]} vs {snap[key]}")
    # The creation time: local time with milliseconds and the UTC offset.
    created = datetime.datetime.fromisoformat(d["created"])
    check("created has an offset", created.tzinfo is not None, d["created"])
    check("created has milliseconds", len(d["created"].split("T")[1].split(".")[1]) in (4, 9), d["created"])
    got_ms = created.timestamp() * 1000.0
    check("created is now", abs(got_ms - stamp["millis"]) < 1000.0, f"{got_ms} vs {stamp['millis']}")
    # Local time with its offset, "Z" at offset zero.
    for tz, suffix in (("UTC", "Z"), ("Asia/Kolkata", "+05:30"), ("America/St_Johns", "-0")):
        local = home.store([{"op": "timestamp"}], env={"TZ": tz})[0]
        text = local["created"]
        t = datetime.datetime.fromisoformat(text)
        check(f"created in {tz}", re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(Z|[+-]\d\d:\d\d)", text)
              and (text.endswith(suffix) if suffix != "-0" else text[-6:] in ("-03:30", "-02:30"))
              and abs(t.timestamp() * 1000.0 - local["millis"]) < 1000.0, text)


def foreign_files(home):
    """Snapshots that Python wrote under file names unrelated to their names."""
    os.makedirs(home.snapshots, exist_ok=True)
    write_json(os.path.join(home.snapshots, "ref-0001.json"), python_snapshot("Reference A", "2026-03-01T10:00:02.000Z"))
    write_json(os.path.join(home.snapshots, "zz.json"), python_snapshot("~home", "2026-03-01T10:00:01.000Z"))
    write_json(os.path.join(home.snapshots, "noname.json"),
               {k: v for k, v in python_snapshot("x").items() if k != "name"})
    res = home.store([
        {"op": "list"},
        {"op": "load", "name": "Reference A"},
        {"op": "find", "name": "~home"},
        {"op": "rename", "old": "Reference A", "new": "  Reference B "},
        {"op": "load", "name": "Reference B"},
        {"op": "load", "name": "Reference A"},
        {"op": "delete", "name": "~home"},
        {"op": "load", "name": ""},
        {"op": "delete", "name": ""},
        {"op": "find", "name": ""},
    ])
    check("listed by created", names_of(res[0]) == ["~home", "Reference A"], str(names_of(res[0])))
    check("loaded by name", res[1]["ok"] and floats(res[1]["snapshot"]["spectrum"]) == [-10, -11, -12, -13, -14])
    check("found by name", res[2]["file"] == os.path.join(home.snapshots, "zz.json"), res[2]["file"])
    check("renamed", res[3]["ok"] and res[4]["ok"] and res[4]["snapshot"]["name"] == "Reference B", str(res[3:5]))
    check("rename keeps created", res[4].get("snapshot", {}).get("created") == "2026-03-01T10:00:02.000Z")
    check("old name gone", not res[5]["ok"])
    check("renamed file", sorted(os.listdir(home.snapshots)) == ["Reference B.json", "noname.json"],
          str(sorted(os.listdir(home.snapshots))))
    check("deleted by name", res[6]["ok"] and not os.path.exists(os.path.join(home.snapshots, "zz.json")))
    # A file without a "name" is no snapshot of the empty name.
    check("empty name loads nothing", not res[7]["ok"])
    check("empty name deletes nothing", not res[8]["ok"] and os.path.exists(os.path.join(home.snapshots, "noname.json")))
    check("empty name finds no file", res[9]["file"] == "", res[9]["file"])


def stems(home):
    cases = [
        ("  Kick  ", "Kick"),
        ('a"#@,;:<>*^|?\\/b', "ab"),
        ("???", ""),
        ("x" * 70, "x" * 64),
        ("~x", "~x"),
        # No name holds "..", which the files native refuses: dots run into one
        # and none ends a stem (so "Kick." is no "Kick..json").
        ("../up", ".up"),
        ("a..b", "a.b"),
        ("Kick.", "Kick"),
        # Cut to the system's limit by bytes: 64 four-byte characters would
        # make a 256-byte stem; 62 of them and ".json" make 253 bytes.
        ("\U0001F3B5" * 64, "\U0001F3B5" * 62),
        ("\u00e9" * 70, "\u00e9" * 64),
    ]
    res = home.store([{"op": "stem", "name": n} for n, _ in cases])
    for (name, want), r in zip(cases, res):
        check(f"stem of {name!r}", r["stem"] == want, repr(r["stem"]))
        check(f"file of {name!r}", r["file"] == os.path.join(home.snapshots, want + ".json"), r["file"])
    bins = [-1.0, -2.0, -3.0]
    res = home.store([
        {"op": "save", "snapshot": {"name": "~x", "spectrum": bins}},
        {"op": "save", "snapshot": {"name": "???", "spectrum": bins}},
        {"op": "save", "snapshot": {"name": "Kick", "created": "1", "spectrum": bins}},
        {"op": "rename", "old": "Kick", "new": "kick"},
        {"op": "rename", "old": "kick", "new": "???"},
        {"op": "save", "snapshot": {"name": "a?", "created": "2", "spectrum": bins}},
        {"op": "save", "snapshot": {"name": "a", "created": "3", "spectrum": bins}},
        {"op": "load", "name": "a?"},
        {"op": "list"},
    ])
    check("leading ~ stays inside the folder", res[0]["ok"] and os.path.isfile(os.path.join(home.snapshots, "~x.json")))
    check("empty stem cannot be saved", not res[1]["ok"])
    check("case rename", res[3]["ok"] and sorted(os.listdir(home.snapshots)) ==
          sorted(["~x.json", "kick.json", "a.json"]), str(sorted(os.listdir(home.snapshots))))
    check("rename to an empty stem fails", not res[4]["ok"])
    # "a?" and "a" share a.json: the second save replaced the first.
    check("shared stem replaces", res[7]["ok"] and res[7]["snapshot"]["name"] == "a", str(res[7]))
    check("list", sorted(names_of(res[8])) == ["a", "kick", "~x"], str(names_of(res[8])))

    # A name the store accepts is saved and loaded, however many bytes its
    # characters take.
    wide = "\U0001F3B5" * 64
    res = home.store([{"op": "save", "snapshot": {"name": wide, "spectrum": bins}}, {"op": "load", "name": wide}])
    check("64 four-byte characters saved", res[0]["ok"] and res[1]["ok"] and res[1]["snapshot"]["name"] == wide,
          str(res))

    # Renames decide "same file" by the file: "Kick?" found in x.json and
    # renamed to "Kick" (whose stem is the same as the old name's) leaves one
    # snapshot, in Kick.json; renaming a snapshot onto its own file ("Kick" to
    # " Kick ") keeps it.
    write_json(os.path.join(home.snapshots, "x.json"), python_snapshot("Kick?"))
    res = home.store([{"op": "rename", "old": "Kick?", "new": "Kick"}, {"op": "rename", "old": "Kick", "new": " Kick "},
                      {"op": "list"}])
    kicks = sorted(n for n in names_of(res[2]) if n in ("Kick", "Kick?"))
    check("rename out of a foreign file", res[0]["ok"] and res[1]["ok"] and kicks == ["Kick"], f"{res[:2]} {kicks}")
    check("the foreign file went", not os.path.exists(os.path.join(home.snapshots, "x.json")) and
          os.path.isfile(os.path.join(home.snapshots, "Kick.json")), str(sorted(os.listdir(home.snapshots))))

    # Every file the store wrote ("~x", the 62 four-byte characters, ...) is
    # one the files native lists and reads.
    for name in ("Kick.", "a..b"):
        home.store([{"op": "save", "snapshot": {"name": name, "spectrum": bins}}])
    stored = sorted(n for n in os.listdir(home.snapshots) if n.endswith(".json"))
    res = home.store([{"op": "files", "arg": {"action": "list", "folder": "snapshots"}}] +
                     [{"op": "files", "arg": {"action": "read", "folder": "snapshots", "file": n}} for n in stored])
    check("the files native lists what the store wrote", sorted(res[0].get("files", [])) == stored,
          f"{res[0]} vs {stored}")
    check("and reads it", all(r.get("ok") and json.loads(r["text"])["spectrum"] for r in res[1:]),
          str([r for r in res[1:] if not r.get("ok")][:3]))


# Each damaged file: (fields to change, listed?, what the loaded snapshot holds).
BAD = [
    ({"spectrum": "AAAAAAA"}, False, None),                       # length not a multiple of 4
    ({"spectrum": "=AAAAAAAAAAAAAAA"}, False, None),              # pad as the first character
    ({"spectrum": b64([1, 2, 3])[:-4] + "A=AA"}, False, None),    # pad as the second character
    ({"spectrum": b64([1, 2, 3]) + "\n"}, False, None),           # a line break
    ({"spectrum": b64([1, 2, 3]).replace("A", "-", 1)}, False, None),
    ({"spectrum": "AAAA" + "AA==" + b64([1, 2, 3])}, False, None),  # padding inside the text
    ({"spectrum": b64([1, 2])}, False, None),                     # two values
    ({"spectrum": 12345678}, False, None),                        # a number for the text
    ({"spaceL": "AAA"}, True, {"spaceL": []}),                    # only the bad array goes
    ({"spaceR": "A=AA"}, True, {"spaceR": []}),
    ({"block": 1e300}, False, None),                              # numbers outside a sane range: unreadable
    ({"block": -1e300}, False, None),
    ({"sampleRate": 1e-300, "block": 2147483647}, False, None),
    ({"spectrum": b64([-10.0, 1e30, -12.0])}, False, None),       # a bin of 1e30 dB
    ({"spectrum": b64([-10.0, float("nan"), -12.0])}, False, None),
    ({"spaceL": b64([-20.0, float("-inf"), -20.0])}, False, None),
    ({"correlation": 2}, False, None),
    ({"truePeak": -1}, False, None),
    ({"block": 0}, False, None),
    ({"block": 1024.9}, True, {"block": 1024}),
    ({"block": "big"}, True, {"block": 8192}),                   # wrong kinds read as missing
    ({"sampleRate": 0}, False, None),
    ({"sampleRate": "fast"}, True, {"sampleRate": 48000}),
    ({"lufsI": "loud", "lra": [1], "rms": {"a": 1}}, True, {"lufsI": -100.0, "lra": 0.0, "rms": 0.0}),
    ({"lufsI": 1e300}, False, None),                              # beyond a float
    ({"name": ""}, False, None),
    ({"name": {"x": 1}}, False, None),
    ({"created": 5}, True, {"created": "5"}),
    ({"sampleRate": None, "block": None, "lufsI": None, "lufsS": None}, True,
     {"sampleRate": 48000, "block": 8192, "lufsI": -100.0, "lufsS": -100.0}),   # None: key left out
]


def damaged(home):
    os.makedirs(home.snapshots, exist_ok=True)
    for i, (change, listed, want) in enumerate(BAD):
        d = python_snapshot(f"bad {i}", n=3)
        for k, v in change.items():
            if v is None:
                d.pop(k)
            else:
                d[k] = v
        write_json(os.path.join(home.snapshots, f"bad-{i}.json"), d)
    write_json(os.path.join(home.snapshots, "text.json"), "not json {")
    write_json(os.path.join(home.snapshots, "array.json"), [python_snapshot("array")])
    write_json(os.path.join(home.snapshots, "good.json"), python_snapshot("good", n=3))
    os.makedirs(os.path.join(home.snapshots, "folder.json"))
    write_json(os.path.join(home.snapshots, "upper.JSON"), python_snapshot("upper", n=3))
    res = home.store([{"op": "list"}] + [{"op": "load", "name": f"bad {i}"} for i in range(len(BAD))])
    listed_names = names_of(res[0])
    want_listed = sorted([f"bad {i}" for i, (_, ok, _) in enumerate(BAD) if ok] + ["good"])
    check("listed", sorted(listed_names) == want_listed, f"{sorted(listed_names)} vs {want_listed}")
    for i, (change, listed, want) in enumerate(BAD):
        r = res[1 + i]
        check(f"bad {i} {change} loads", r["ok"] == listed, str(r))
        if not (listed and r["ok"]):
            continue
        s = r["snapshot"]
        got = {k: (floats(s[k]) if k in ("spectrum", "spaceL", "spaceR") else s[k]) for k in s}
        for k, v in want.items():
            check(f"bad {i} {k}", got[k] == v, f"{got[k]!r} vs {v!r}")
        # Everything else stays as written.
        check(f"bad {i} spectrum kept", got["spectrum"] == [-10.0, -11.0, -12.0], str(got["spectrum"]))
        for k in ("lufsS", "truePeak", "correlation", "source"):
            if k not in change:
                check(f"bad {i} {k} kept", np.float32(got[k]) == np.float32(python_snapshot("")[k])
                      if k != "source" else got[k] == "python", str(got[k]))


def sorting_and_replacing(home):
    bins = [-1.0, -2.0, -3.0]
    res = home.store([
        {"op": "save", "snapshot": {"name": "late", "created": "2026-03-01T12:00:00.000Z", "spectrum": bins}},
        {"op": "save", "snapshot": {"name": "early", "created": "2026-03-01T08:00:00.000Z", "spectrum": bins}},
        {"op": "save", "snapshot": {"name": "mid", "created": "2026-03-01T10:00:00.000Z", "spectrum": bins}},
        {"op": "rename", "old": "late", "new": "first"},
        {"op": "rename", "old": "first", "new": "mid"},  # replaces "mid", keeps its own time
        {"op": "list"},
    ])
    check("sorted by created", names_of(res[5]) == ["early", "mid"], str(names_of(res[5])))
    check("replaced keeps the renamed time", res[5]["list"][-1]["created"] == "2026-03-01T12:00:00.000Z")

    # A folder where the new file would go: the save fails, the old file stays
    # and no temporary file is left.
    os.makedirs(os.path.join(home.snapshots, "blocked.json"))
    res = home.store([
        {"op": "rename", "old": "early", "new": "blocked"},
        {"op": "save", "snapshot": {"name": "blocked", "spectrum": bins}},
        {"op": "write", "file": os.path.join(home.snapshots, "blocked.json"), "text": "{}\n"},
        {"op": "load", "name": "early"},
    ])
    check("rename onto a folder fails", not res[0]["ok"] and not res[1]["ok"] and not res[2]["ok"], str(res))
    check("old snapshot stays", res[3]["ok"])
    left = sorted(os.listdir(home.snapshots))
    check("no temporary file", left == ["blocked.json", "early.json", "mid.json"], str(left))
    check("folder untouched", os.path.isdir(os.path.join(home.snapshots, "blocked.json")) and
          os.listdir(os.path.join(home.snapshots, "blocked.json")) == [])


def base64_table(home):
    cases = ["", "AAAA", "AACAPw==", "AACAPwAAAEA=", "AACAPwAAAEAAAEBA", "AACAP===", "=AAA", "AAA", "AA=A",
             "AAAA\r\n", "AA==AAAA", "AACAPw=", "A\u00e9AA", "AACAPwAA AEA="]
    res = home.store([{"op": "decode", "text": t} for t in cases])
    for t, r in zip(cases, res):
        try:
            raw = base64.b64decode(t, validate=True)
            # The store also refuses padding before the end and any group cut short.
            if "=" in t.rstrip("=") or len(t) % 4:
                raise ValueError
            want = list(struct.unpack("<%df" % (len(raw) // 4), raw[: len(raw) // 4 * 4]))
        except Exception:
            want = []
        got = floats(r["values"])
        check(f"decode {t!r}", got == want and r["count"] == len(want), f"{got} vs {want}")


def resample(home):
    rng = np.random.default_rng(3)
    src = rng.uniform(-120, 0, 4097).astype(np.float32)
    cases = [(48000.0, 8192, 2049, 48000.0, 4096, 0.0), (48000.0, 8192, 4097, 96000.0, 8192, 4.5),
             (48000.0, 8192, 32769, 44100.0, 65536, -3.0), (96000.0, 8192, 4097, 48000.0, 8192, 3.0)]
    ops = [{"op": "resample", "source": [float(x) for x in src], "sourceRate": a, "sourceBlock": b, "count": c,
            "targetRate": r, "targetBlock": t, "slope": s} for a, b, c, r, t, s in cases]
    ops += [
        {"op": "resample", "source": [-3.0], "sourceRate": 48000, "sourceBlock": 8192, "count": 5,
         "targetRate": 48000, "targetBlock": 8192, "slope": 3},
        {"op": "resample", "source": [-3.0, -4.0], "sourceRate": 48000, "sourceBlock": 8192, "count": 0,
         "targetRate": 48000, "targetBlock": 8192, "slope": 3},
        {"op": "resample", "source": [-3.0, -4.0], "sourceRate": 0, "sourceBlock": 8192, "count": 4,
         "targetRate": 48000, "targetBlock": 8192, "slope": 3},
        {"op": "resample", "source": [-3.0, -4.0], "sourceRate": 48000, "sourceBlock": 8192, "count": 4,
         "targetRate": 48000, "targetBlock": 0, "slope": 3},
    ]
    res = home.store(ops)
    for (a, b, c, r, t, s), got in zip(cases, res):
        got = np.array(floats(got["values"]))
        f = np.arange(c) * (r / t)
        p = np.clip(f / (a / b), 0, len(src) - 1)
        want = np.interp(p, np.arange(len(src)), src.astype(np.float64))
        tilt = np.zeros(c)
        tilt[f > 1.0] = np.log2(f[f > 1.0] / 1000.0) * s
        want += tilt
        err = np.max(np.abs(got - want)) if len(got) == c else 1e9
        check(f"resample {a}/{b} -> {c} at {r}/{t} slope {s}", err < 1e-3, f"max error {err}")
    check("one value gives the floor", floats(res[4]["values"]) == [-140.0] * 5, str(res[4]))
    check("count 0 gives nothing", res[5]["count"] == 0)
    check("no source rate", floats(res[6]["values"]) == [-140.0] * 4)
    check("no target block", floats(res[7]["values"]) == [-140.0] * 4)


for test in (file_form, foreign_files, stems, damaged, sorting_and_replacing, base64_table, resample):
    home = ToolHome()
    try:
        test(home)
    except Exception as e:  # a crash of one group is a failure, the others still run
        failures.append(f"{test.__name__}: {type(e).__name__}: {e}")
    finally:
        home.close()

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("snapshot store: all checks passed")
