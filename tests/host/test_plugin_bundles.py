"""The VST3 and LV2 bundles in our own host (tests/host/plugin_host.cpp, the
framework's hosting classes): three instances in one process share one
registry (numbers, names, colours, peers), the sidechain reaches the reference
meters of the instance that has it enabled, a peer's audio reaches the
instance that chose it, the beat log follows the scripted play head, the state
round-trips through the host's state calls in the compact form, and bad blobs
are refused with the instance unchanged and still processing. Every processor
reports on its way out through ORVELLINE_HOST_PROBE; blobs are read with
struct and xml.etree."""
import json
import math
import os
import shutil
import struct
import subprocess
import tempfile
import unittest
import xml.etree.ElementTree as ET

HOST = os.environ["ORVELLINE_PLUGIN_HOST"]
BUNDLES = {"VST3": os.environ["ORVELLINE_VST3"], "LV2": os.environ["ORVELLINE_LV2"]}
OUT = os.environ["ORVELLINE_HOST_OUT"]
RING = 524288  # frames in the engine's main history ring


def decode(blob):
    """The root element of a blob in the compact form, checked field by field."""
    magic, length = struct.unpack_from("<4sI", blob, 0)
    assert magic == b"VC2!", magic
    # The VST3 wrapper appends its own private block after the blob.
    rest = blob[8 + length + 1:]
    assert blob[8 + length] == 0 and (rest == b"" or b"JUCEPrivateData" in rest), (length, len(blob))
    text = blob[8:8 + length].decode("utf-8")
    assert text.startswith("<?xml") and "\n" not in text.strip(), text[:80]
    return ET.fromstring(text[text.index("?>") + 2:])


def params(root):
    return {p.get("id"): float(p.get("value")) for p in root.findall("PARAM")}


def bad_blobs(good):
    """Name -> blob: cut short, from another product, from a later form."""
    text = good[8:-1]
    foreign = b'<?xml version="1.0" encoding="UTF-8"?>\n<OtherPluginState gain="1"/>'
    later = b"VC3!" + good[4:]
    blobs = {
        "empty": b"",
        "cut_in_header": good[:6],
        "cut_in_text": good[:8 + len(text) // 2],
        "cut_in_root_tag": good[:8 + text.index(b"<OrvellineState") + 30],
        "short_count": struct.pack("<4sI", b"VC2!", 1 << 30) + text + b"\0",
        "foreign_root": struct.pack("<4sI", b"VC2!", len(foreign)) + foreign + b"\0",
        "later_form": later,
        "raw_xml": text,
    }
    return blobs


def run_host(fmt):
    out = os.path.join(OUT, fmt)
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(os.path.join(out, "bad"))
    # The bad blobs are made from a blob of the same build: the standalone
    # form is the same, so any good state serves as the model.
    probe = os.path.join(out, "probe.jsonl")
    env = dict(os.environ, ORVELLINE_HOST_PROBE=probe, HOME=out)
    env.pop("DISPLAY", None)
    # A first pass only to take a good blob of this build.
    first = subprocess.run([HOST, "run", BUNDLES[fmt], os.path.join(out, "model")], env=env,
                           capture_output=True, timeout=300)
    if first.returncode != 0:
        # lilv repeats two warnings for every bundle it reloads: leave them out.
        lines = [line for line in first.stderr.decode(errors="replace").splitlines()
                 if "Reloading plugin" not in line and "attempt to map invalid URI" not in line]
        raise AssertionError(f"{fmt} host failed (exit {first.returncode}): " + "\n".join(lines)[-2000:])
    with open(os.path.join(out, "model", "first.state"), "rb") as f:
        good = f.read()
    for name, blob in bad_blobs(good).items():
        with open(os.path.join(out, "bad", name), "wb") as f:
            f.write(blob)
    os.remove(probe)
    proc = subprocess.run([HOST, "run", BUNDLES[fmt], out], env=env, capture_output=True, timeout=300)
    if proc.returncode != 0:
        raise AssertionError(f"{fmt} host failed: {proc.stderr.decode(errors='replace')[-2000:]}")
    with open(os.path.join(out, "report.json")) as f:
        report = json.load(f)
    with open(probe) as f:
        lines = [json.loads(line) for line in f if line.strip()]
    return out, report, scene_lines(report, lines)


def scene_lines(report, lines):
    """The three instances that played the whole scene, first, second and
    third: per registry number the first report after the last block (the
    host resets an instance before it releases it; an LV2 host also makes a
    new instance for each prepare, so numbers need not start at 1)."""
    first = {}
    for seq, line in enumerate(lines):
        line["seq"] = seq
        if line["writePosition"] == report["samples"]:
            first.setdefault(line["number"], line)
    found = list(first.values())
    assert len(found) == 3, [(l["number"], l["name"]) for l in found]
    side = next(l for l in found if l["name"] == report["firstName"])
    follower = next(l for l in found if l["refPeer"])
    plain = next(l for l in found if l is not side and l is not follower)
    return [side, plain, follower]


class PluginBundles(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        cls.runs = {fmt: run_host(fmt) for fmt in BUNDLES}

    def test_instances_share_one_registry(self):
        for fmt, (_, report, lines) in self.runs.items():
            with self.subTest(fmt=fmt):
                self.assertEqual({line["format"] for line in lines}, {fmt})
                three = lines
                names = [line["name"] for line in three]
                self.assertEqual(names[0], report["firstName"])
                self.assertEqual(len(set(names)), 3, names)
                self.assertEqual(len({line["number"] for line in three}), 3)
                self.assertEqual(len({line["colour"] for line in three}), 3)
                # Each one, on its way out, still sees those that end after it.
                order = sorted(three, key=lambda l: l["seq"])
                for i, line in enumerate(order):
                    self.assertRegex(line["name"], r"^Orvelline \d+$")
                    later = {l["name"] for l in order[i + 1:]}
                    self.assertTrue(later <= set(line["peers"]), (line["name"], line["peers"]))

    def test_sidechain_and_peer_reach_the_reference(self):
        # The reference meter reads the mid (L + R) / 2: for the noise, two
        # independent uniform channels of +-0.25.
        noise_mid_rms = 0.25 / math.sqrt(3.0) / math.sqrt(2.0)
        for fmt, (_, report, lines) in self.runs.items():
            with self.subTest(fmt=fmt):
                side, plain, follower = lines[:3]
                self.assertEqual((side["sidechainChannels"], side["referenceSource"]), (2, 1))
                self.assertAlmostEqual(side["refRms"], noise_mid_rms, delta=0.15 * noise_mid_rms)
                # An LV2 plug-in's ports are fixed: the host feeds silence
                # there, which stops counting as a reference after 3 s.
                want = (0, 0) if fmt == "VST3" else (2, 0)
                self.assertEqual((plain["sidechainChannels"], plain["referenceSource"]), want)
                self.assertEqual(plain["refRms"], 0.0)
                self.assertEqual(follower["refPeer"], report["firstName"])
                self.assertEqual(follower["referenceSource"], 2)
                # The follower hears silence; its reference is the first one's tone.
                self.assertAlmostEqual(follower["refRms"], side["rmsL"], delta=0.1 * side["rmsL"])
                self.assertGreater(side["rmsL"], 0.3)
                self.assertEqual(follower["rmsL"], 0.0)

    def test_transport_and_beat_log_follow_the_play_head(self):
        for fmt, (_, report, lines) in self.runs.items():
            with self.subTest(fmt=fmt):
                sr, bpm, start = report["sampleRate"], report["bpm"], report["startPpq"]
                total = report["samples"]
                last_block = report["blockSizes"][-1]
                qps = bpm / 60.0 / sr
                # Beats (a quarter each) inside the played span, by frame.
                beats = {}
                i = math.ceil(start)
                while (i - start) / qps < total:
                    beats.setdefault(i % report["sigNum"], []).append(round((i - start) / qps) % RING)
                    i += 1
                for line in lines[:3]:
                    t = line["transport"]
                    self.assertTrue(t["playing"])
                    self.assertAlmostEqual(t["bpm"], bpm, places=3)
                    self.assertEqual((t["sigNum"], t["sigDen"]), (3, 4))
                    self.assertAlmostEqual(t["ppq"], start + (total - last_block) * qps, delta=1e-3)
                    bar = math.floor(t["ppq"] / 3) * 3
                    self.assertAlmostEqual(t["barStartPpq"], bar, delta=1e-3)
                    self.assertEqual(line["writePosition"], total)
                    log = line["beatLog"]
                    for k in range(16):
                        want = beats.get(k, [])[-8:]
                        got = log[k]
                        self.assertEqual(len(got), len(want), (k, got, want))
                        for g, w in zip(got, want):
                            self.assertLessEqual(abs(g - w), 2, (k, got, want))

    def test_state_round_trips_in_the_compact_form(self):
        for fmt, (out, _, _) in self.runs.items():
            with self.subTest(fmt=fmt):
                with open(os.path.join(out, "first.state"), "rb") as f:
                    first = decode(f.read())
                with open(os.path.join(out, "fresh.state"), "rb") as f:
                    fresh = decode(f.read())
                self.assertEqual(first.tag, "OrvellineState")
                self.assertEqual(len(params(first)), 35)
                self.assertEqual(params(fresh), params(first))
                self.assertTrue(fresh.get("instanceName").startswith(first.get("instanceName")))
                self.assertNotEqual(fresh.get("instanceName"), first.get("instanceName"))
                self.assertLessEqual(set(first.attrib), set(fresh.attrib))

    def test_mono_layouts(self):
        _, report, _ = self.runs["VST3"]
        self.assertTrue(report["monoAccepted"])
        self.assertEqual((report["monoMainChannels"], report["monoSidechainChannels"]), (1, 1))
        self.assertFalse(report["mixedAccepted"])
        # At the default values the engine passes the tone through unchanged.
        self.assertAlmostEqual(report["monoOutputPeak"], 0.5, delta=0.01)

    def test_the_default_program_restores_the_defaults(self):
        # The LV2 host recalls the bundle's one preset; the VST3 wrapper
        # offers no program list for a single program.
        _, report, _ = self.runs["LV2"]
        self.assertTrue(report["programRestoresDefaults"])

    def test_bad_blobs_are_refused_and_processing_goes_on(self):
        for fmt, (out, report, _) in self.runs.items():
            rows = {row["file"]: row for row in report["refusals"]}
            self.assertEqual(set(rows), set(bad_blobs(b"VC2!\0\0\0\0<OrvellineState/>\0")))
            for name, row in rows.items():
                with self.subTest(fmt=fmt, blob=name):
                    self.assertTrue(row["unchanged"])
                    self.assertGreater(row["outputPeak"], 0.0)


class BothFormatsInOneProcess(unittest.TestCase):
    """Three LV2 and three VST3 instances in one process: each copy of the
    code has its own registry, yet every instance has its own number, name
    and readings file, and one going takes only its own file with it."""

    def test_six_instances_six_files_six_names(self):
        with tempfile.TemporaryDirectory(prefix="orvelline-mixed-") as home:
            out = os.path.join(home, "out")
            env = dict(os.environ, HOME=home)
            env.pop("XDG_CONFIG_HOME", None)
            env.pop("DISPLAY", None)
            done = subprocess.run([HOST, "mixed", BUNDLES["VST3"], BUNDLES["LV2"], out], env=env,
                                  capture_output=True, timeout=300)
            self.assertEqual(done.returncode, 0, done.stderr.decode(errors="replace")[-2000:])

            def readings(folder):
                found = {}
                for name in sorted(os.listdir(os.path.join(out, folder))):
                    with open(os.path.join(out, folder, name), encoding="utf-8") as f:
                        found[name] = json.load(f)
                return found

            live = readings("live")
            self.assertEqual(len(live), 6, sorted(live))
            ids = {r["id"] for r in live.values()}
            self.assertEqual(len(ids), 6, ids)
            for name, r in live.items():
                self.assertRegex(r["id"], r"^\d+-\d+$")
                self.assertEqual(name, r["id"] + ".json")
            self.assertEqual(len({r["id"].split("-")[0] for r in live.values()}), 1)
            names = [r["instance"] for r in live.values()]
            self.assertEqual(len(set(names)), 6, names)
            # The others keep their files when one goes.
            after = readings("after_one_gone")
            self.assertEqual(len(after), 5, sorted(after))
            self.assertLess(set(after), set(live))


if __name__ == "__main__":
    unittest.main()
