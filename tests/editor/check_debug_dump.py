"""Reads a debug dump folder as an outside reader would and checks state.json
and trace.txt: byte form, key order and kinds, nulls, line order.

Usage: check_debug_dump.py FOLDER EXPECTED_TRACE_TEXT...
Exits 0 and prints "ok" when everything holds, else prints what failed."""
import json
import sys

STATE_KEYS = [
    ("version", str), ("format", str), ("host", str), ("os", str), ("sampleRate", (int, float)),
    ("blockSize", int), ("instance", str), ("refPeer", str), ("refSnapshot", str), ("refSource", int),
    ("peers", list), ("snapshots", type(None)), ("live", type(None)), ("experiment", type(None)),
    ("hostCostMs", type(None)), ("hostMetersMs", (int, float)), ("hostSpectrumMs", (int, float)),
    ("hostPeersMs", (int, float)), ("transport", list), ("meters", list), ("scope", list),
    ("page", list), ("parameters", list),
]
METER_KEYS = ["rmsL", "rmsR", "peakL", "peakR", "corr", "refActive", "refRms", "refCorr", "refLowCorr",
              "refLowSum", "refLowBandSum", "refLowBandLevel", "harshCrest", "harshLevel", "truePeak", "clips",
              "lufsM", "lufsS", "lufsI", "lra", "matchGain"]
SCOPE_KEYS = ["windowMs", "windowBeats", "windowBars", "anchorBeat", "trigger", "anBlock", "anRefreshMs",
              "showPeers"]
TRANSPORT_KEYS = ["playing", "bpm", "ppq", "barStart", "sigNum", "sigDen"]

failures = []


def check(cond, what):
    if not cond:
        failures.append(what)


def crlf_only(data, name):
    check(not data.startswith(b"\xef\xbb\xbf"), name + ": no byte-order mark")
    check(data.count(b"\n") == data.count(b"\r\n") and data.count(b"\r") == data.count(b"\r\n"),
          name + ": CR LF line ends only")
    check(data.endswith(b"\r\n"), name + ": ends with a line end")


folder = sys.argv[1]
with open(folder + "/state.json", "rb") as f:
    raw = f.read()
crlf_only(raw, "state.json")
state = json.loads(raw.decode("utf-8"), object_pairs_hook=list)
check([k for k, _ in state] == [k for k, _ in STATE_KEYS], "state keys in order: %r" % [k for k, _ in state])
for (key, value), (_, kind) in zip(state, STATE_KEYS):
    check(isinstance(value, kind) and not (kind == int and isinstance(value, bool)), "kind of " + key)
d = dict(state)
check(d["version"] == "0.17.0", "version")
check(d["os"] == "Linux", "os is the system's name: %r" % d["os"])
check([k for k, _ in d["meters"]] == METER_KEYS, "meter keys in order")
meters = dict(d["meters"])
for k in ("refLowBandSum", "refLowBandLevel"):
    check(isinstance(meters[k], list) and len(meters[k]) == 3, k + " holds 3")
for k in ("harshCrest", "harshLevel"):
    check(isinstance(meters[k], list) and len(meters[k]) == 2, k + " holds 2")
check(meters["refActive"] in (0, 1), "refActive is 0 or 1")
check([k for k, _ in d["scope"]] == SCOPE_KEYS, "scope keys in order")
check([k for k, _ in d["transport"]] == TRANSPORT_KEYS, "transport keys in order")
transport = dict(d["transport"])
check(transport["bpm"] is None, "an infinite bpm is null")
check(transport["sigNum"] >= 1 and transport["sigDen"] >= 1, "signature raised to at least 1")
check(dict(d["page"]).get("tab") == "Key", "page stored unchanged")
params = d["parameters"]
check(len(params) == 35 and all(isinstance(v, str) for _, v in params), "35 parameters as text")
check(params[0][0] == "hp.freq", "parameters in the processor's order: %r" % params[0][0])
peers = dict(d["peers"])
check(list(peers) == ["peers", "refPeer", "self"], "peers with self")

with open(folder + "/trace.txt", "rb") as f:
    raw = f.read()
crlf_only(raw, "trace.txt")
lines = raw.decode("utf-8").split("\r\n")[:-1]
texts = [l[17:] for l in lines]
check(all(l.startswith("editor  ") and l[10] == ":" and l[16] == " " for l in lines), "editor lines with time")
check(texts == sys.argv[2:], "trace order: %r" % texts)

print("\n".join(failures) if failures else "ok")
sys.exit(1 if failures else 0)
