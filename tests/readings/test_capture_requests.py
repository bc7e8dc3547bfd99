"""Capture requests served by the readings publisher, read back with Python's
json. Scripted runs with the publisher's clocks under the script's control
check the lengths, bars, waits and bad requests, that files left in the
folder are read once (the kernel counts the opens) and that the ten-minute
rule takes only our own files; test programs on their
message loops race for 200 requests from several processes; a program killed
mid-capture leaves its claim for another program's ten-minute rule."""
import ctypes
import json
import os
import signal
import struct
import subprocess
import sys
import time
import uuid

import numpy as np

from support.readings_tool import TOOL, ToolHome, crlf_only, keys_of, pairs

failures = []
RATE = 48000
NO_AUDIO = "Orvelline has no audio yet (the host has not started it)."


def check(name, cond, detail=""):
    if not cond:
        failures.append(f"{name}: {detail}")


def tone(seconds):
    t = np.arange(int(RATE * seconds)) / RATE
    x = 0.2 * np.sin(2 * np.pi * 440 * t)
    return np.stack([x, x], axis=1)


def run(home, steps, name="Drums", cwd=None):
    """Plays the script with the publisher's clocks scripted; the tick lines."""
    d = os.path.join(home.home, f"run-{uuid.uuid4().hex[:8]}")
    os.makedirs(d)
    with open(os.path.join(d, "in.f32"), "wb") as f:
        f.write(np.ascontiguousarray(tone(30), dtype="<f4").tobytes())
    with open(os.path.join(d, "script.json"), "w") as f:
        json.dump({"sampleRate": RATE, "block": 512, "clock": True, "name": name, "steps": steps}, f)
    out = subprocess.run([os.path.abspath(TOOL), "publish", os.path.join(d, "script.json"), os.path.join(d, "in.f32"), d],
                         env=home.env(), capture_output=True, text=True, timeout=300, cwd=cwd)
    if out.returncode != 0:
        raise RuntimeError(f"publish failed ({out.returncode}): {out.stderr[-2000:]}")
    return [json.loads(l) for l in out.stdout.splitlines() if l.startswith("{")][:-1]


def requests_dir(home):
    return os.path.join(home.product, "requests")


def done_of(home, rid):
    path = os.path.join(requests_dir(home), rid + ".done.json")
    if not os.path.exists(path):
        return None
    raw = open(path, "rb").read()
    check(f"done {rid} line ends", crlf_only(raw))
    check(f"done {rid} keys", keys_of(pairs(raw)) == ["id", "ok", "snapshot", "error"], raw[:200])
    return json.loads(raw)


def request(file, body):
    return {"request": {"file": file, "text": body if isinstance(body, str) else json.dumps(body)}}


# One tick of 250 ms: audio, both clocks, the tick (which polls every second tick).
def tick(audio=True, transport=None):
    step = {"advance": 250, "tick": 1}
    if audio:
        step["play"] = 2400
    if transport is not None:
        step["transport"] = transport
    return step


def seconds_rules():
    """Lengths by "seconds", clamped in double, rounded to whole milliseconds."""
    cases = [  # body, expected ms, expected seconds in the source
        ({"seconds": 1}, 2000, 2), ({"seconds": 0.5}, 2000, 2), ({"seconds": 500}, 120000, 120),
        ({}, 10000, 10), ({"seconds": None}, 10000, 10), ({"seconds": 7.6}, 7600, 8),
        ({"seconds": 1e10}, 120000, 120), ({"seconds": -5}, 2000, 2), ({"seconds": "ten"}, 2000, 2),
        ({"seconds": 3, "fromBar": 2}, 3000, 3),  # only one bar given: seconds
    ]
    home = ToolHome()
    try:
        for i, (body, ms, secs) in enumerate(cases):
            rid = f"len-{i}"
            steps = [tick(), tick(), request(rid + ".json", dict(body, id=rid, name=f"Len {i}")), {"poll": 1, "tick": 1}]
            steps += [tick() for _ in range(ms // 250 + 2)]
            lines = run(home, steps)
            claim = lines[2]
            check(f"{body} claimed", claim["capture"]["state"] == "capturing", str(claim))
            check(f"{body} length", claim["durationMs"] == ms, str(claim["durationMs"]))
            check(f"{body} source", claim["source"] == f"Tallisk: {secs} s of what was playing", claim["source"])
            # Done exactly when the length has passed on the scripted counter.
            idle_at = next(k for k, l in enumerate(lines) if k > 2 and l["capture"]["state"] == "idle")
            check(f"{body} ends after its length", (idle_at - 2) * 250 >= ms and (idle_at - 3) * 250 < ms,
                  f"idle at {idle_at}")
            progress = [l["capture"]["progress"] for l in lines[2:idle_at]]
            check(f"{body} progress rises", progress == sorted(progress) and progress[-1] > 0.8, str(progress))
            d = done_of(home, rid)
            check(f"{body} done", d == {"id": rid, "ok": True, "snapshot": f"Len {i}", "error": ""}, str(d))
            snap = json.load(open(os.path.join(home.snapshots, f"Len {i}.json"), encoding="utf-8"))
            check(f"{body} snapshot source", snap["source"] == f"Tallisk: {secs} s of what was playing")
            check(f"{body} claimed file gone", not any(".claimed-" in n for n in os.listdir(requests_dir(home))))
    finally:
        home.close()


def no_audio():
    """Audio counts only while the engine's write position moves."""
    home = ToolHome()
    try:
        # A host that never ran: rate but no audio.
        lines = run(home, [tick(False), request("a.json", {"id": "a", "seconds": 2}), {"poll": 1, "tick": 1}])
        check("no audio at the start", done_of(home, "a") == {"id": "a", "ok": False, "snapshot": "", "error": NO_AUDIO},
              str(done_of(home, "a")))
        # Audio at the claim, none afterwards: nothing gathered.
        run(home, [tick(), request("b.json", {"id": "b", "seconds": 2}), {"poll": 1, "tick": 1}]
            + [tick(False) for _ in range(10)])
        check("no audio gathered", done_of(home, "b") == {"id": "b", "ok": False, "snapshot": "", "error": NO_AUDIO},
              str(done_of(home, "b")))
        check("nothing saved", not os.path.isdir(home.snapshots) or os.listdir(home.snapshots) == [])
        # Audio for part of the time: a snapshot of what was heard.
        run(home, [tick(), request("c.json", {"id": "c", "seconds": 2, "name": "C"}), {"poll": 1, "tick": 1, "play": 12000},
                   tick(), tick()] + [tick(False) for _ in range(10)])
        check("some audio", (done_of(home, "c") or {}).get("ok") is True, str(done_of(home, "c")))
        # The instance goes while capturing: answered, claim removed.
        run(home, [tick(), request("d.json", {"id": "d", "seconds": 5}), {"poll": 1, "tick": 1}, tick()])
        check("removed mid-capture", done_of(home, "d") == {"id": "d", "ok": False, "snapshot": "",
                                                             "error": "Orvelline was removed before the capture finished."},
              str(done_of(home, "d")))
        check("its claim removed", not any(".claimed-" in n for n in os.listdir(requests_dir(home))))
    finally:
        home.close()


def bars_and_waits():
    home = ToolHome()
    try:
        # Bars 3 to 4 in 4/4 and in 6/8; out-of-range bars; bars far beyond an int.
        for sig, body, start, end, source in [
            ((4, 4), {"fromBar": 3, "toBar": 4}, 8.0, 16.0, "Live bars 3 to 4"),
            ((6, 8), {"fromBar": 3, "toBar": 4}, 6.0, 12.0, "Live bars 3 to 4"),
            ((4, 4), {"fromBar": 0, "toBar": -3}, 0.0, 4.0, "Live bars 1 to 1"),
            ((4, 4), {"fromBar": 1e300, "toBar": 2}, (2**31 - 2) * 4.0, (2**31 - 1) * 4.0,
             f"Live bars {2**31 - 1} to {2**31 - 1}"),
        ]:
            tr = {"playing": False, "bpm": 120, "ppq": 0, "sigNum": sig[0], "sigDen": sig[1]}
            rid = f"bars-{sig[0]}-{sig[1]}-{start}"
            lines = run(home, [tick(transport=tr), tick(), request("r.json", dict(body, id=rid)), {"poll": 1, "tick": 1}])
            last = lines[-1]
            check(f"{body} {sig} waits", last["capture"] == {"state": "waiting", "name": last["capture"]["name"],
                                                             "progress": 0}, str(last["capture"]))
            check(f"{body} {sig} range", (last["rangeStart"], last["rangeEnd"]) == (start, end),
                  str((last["rangeStart"], last["rangeEnd"])))
            check(f"{body} {sig} source", last["source"] == "Tallisk: " + source, last["source"])

        # The minute's wait: still waiting at 60 s, given up just after.
        tr = {"playing": False, "bpm": 120, "ppq": 0, "sigNum": 4, "sigDen": 4}
        lines = run(home, [tick(transport=tr), tick(), request("w.json", {"id": "w", "fromBar": 2, "toBar": 2}),
                           {"poll": 1, "tick": 1}, {"advance": 60000, "tick": 1}, {"advance": 1, "tick": 1}])
        check("waiting at 60 s", lines[-2]["capture"]["state"] == "waiting", str(lines[-2]))
        check("given up after 60 s", lines[-1]["capture"]["state"] == "idle", str(lines[-1]))
        check("wait answer", (done_of(home, "w") or {}).get("error") == "Live did not play the range within a minute.",
              str(done_of(home, "w")))

        # Live plays bars 2 to 3 (beats 4 to 12) at 120 bpm: waiting, then
        # capturing with rising progress, answered at the range end.
        steps = [tick(transport=dict(tr)), tick(), request("p.json", {"id": "p", "name": "Played", "fromBar": 2, "toBar": 3}),
                 {"poll": 1, "tick": 1}]
        for k in range(30):
            steps.append(tick(transport=dict(tr, playing=True, ppq=k * 0.5)))
        lines = run(home, steps)
        states = [l["capture"]["state"] for l in lines[3:]]
        first = states.index("capturing")
        check("plays into the range", 3.9 <= 0.5 * first <= 4.0 and "waiting" in states[:first], str(states))
        prog = [l["capture"]["progress"] for l in lines[3 + first:] if l["capture"]["state"] == "capturing"]
        check("bar progress", prog == sorted(prog) and abs(prog[-1] - 7.5 / 8) < 1e-9, str(prog))
        check("range end answers", (done_of(home, "p") or {}).get("ok") is True, str(done_of(home, "p")))
        snap = json.load(open(os.path.join(home.snapshots, "Played.json"), encoding="utf-8"))
        check("bars snapshot", snap["source"] == "Tallisk: Live bars 2 to 3", snap["source"])

        # A looping play head that wraps before the range end: the wrap ends it.
        steps = [tick(transport=dict(tr)), tick(), request("l.json", {"id": "l", "name": "Looped", "fromBar": 1, "toBar": 4}),
                 {"poll": 1, "tick": 1}]
        for k in range(40):
            steps.append(tick(transport=dict(tr, playing=True, ppq=(k * 0.5) % 8.0)))
        lines = run(home, steps)
        idle = [k for k, l in enumerate(lines) if k > 3 and l["capture"]["state"] == "idle"]
        check("a loop wrap ends the range", idle and idle[0] == 3 + 16, str(idle[:3]))
        check("loop answer", (done_of(home, "l") or {}).get("ok") is True, str(done_of(home, "l")))

        # Stopped before anything was captured.
        steps = [tick(transport=dict(tr)), tick(), request("s.json", {"id": "s", "fromBar": 1, "toBar": 2}),
                 {"poll": 1, "tick": 1}, tick(False, dict(tr, playing=True, ppq=0.5)), tick(False, dict(tr, ppq=1))]
        run(home, steps)
        check("stopped answer", (done_of(home, "s") or {}).get("error") == "Live stopped before anything was captured.",
              str(done_of(home, "s")))
    finally:
        home.close()


def bad_requests_and_targets():
    """Bad requests, odd ids and targets: each has its outcome and touches nothing else."""
    home = ToolHome()
    sentinel = os.path.join(home.home, "sentinel")
    os.makedirs(sentinel)
    try:
        long_id = "x" * 300
        cases = [  # file, body, expected done id (None: left untouched), left in the folder
            ("notjson.json", "{not json", None, True),
            ("array.json", "[1, 2]", None, True),
            ("tilde.json", {"id": "~x"}, "~x", False),
            ("slash.json", {"id": "../a/b"}, ".ab", False),
            ("dots.json", {"id": "a..b."}, "a.b", False),  # never "a..b..done.json"
            # Ids are cut so that "<id>.done.json" is a name the files native
            # reads: 190 characters, 245 bytes (61 four-byte characters).
            ("long.json", {"id": long_id}, "x" * 190, False),
            ("long235.json", {"id": "y" * 235}, "y" * 190, False),
            ("wide.json", {"id": "\U0001F3B5" * 70}, "\U0001F3B5" * 61, False),
            ("other.json", {"target": "Bass"}, None, True),
            ("Upper.JSON", {"id": "upper"}, None, True),
            ("case.json", {"id": "case", "target": " dRUMS "}, "case", False),
            ("Stem Only.json", {"target": ""}, "Stem Only", False),
            ("odd.done.json", {"id": "odd"}, None, True),
        ]
        os.makedirs(requests_dir(home))
        for file, body, rid, left in cases:
            if isinstance(body, dict):
                body = dict(body, seconds=2)
            before_home = sorted(n for n in os.listdir(home.home) if not n.startswith("run-") and n != "ops.json")
            run(home, [tick(), tick(), request(file, body), {"poll": 1, "tick": 1}, tick(), tick()]
                + [tick() for _ in range(10)], cwd=sentinel)
            names = os.listdir(requests_dir(home))
            if rid is None:
                check(f"{file} not answered", not any(n.endswith(".done.json") and n != "odd.done.json" for n in names),
                      str(names))
            else:
                d = done_of(home, rid)
                check(f"{file} answered as {rid}", d is not None and d["id"] == rid and d["ok"], str(names))
                # The page reads the answer through the files native.
                listed = home.store([{"op": "files", "arg": {"action": "list", "folder": "requests"}},
                                     {"op": "files", "arg": {"action": "read", "folder": "requests",
                                                             "file": rid + ".done.json"}}])
                check(f"{file} answer listed and read by the files native",
                      rid + ".done.json" in listed[0].get("files", []) and
                      json.loads(listed[1].get("text") or "null") == d, str(listed))
            check(f"{file} left" if left else f"{file} claimed", (file in names) == left, str(names))
            check(f"{file} touches nothing else",
                  sorted(n for n in os.listdir(home.home) if not n.startswith("run-") and n != "ops.json") == before_home and
                  os.listdir(sentinel) == [], str(os.listdir(home.home)))
            for n in names:
                os.unlink(os.path.join(requests_dir(home), n))
    finally:
        home.close()


def left_requests_looked_at_again():
    """A request left for another target is claimed once it is rewritten for
    this instance, or once this instance takes the target's name."""
    home = ToolHome()
    try:
        lines = run(home, [tick(), tick(), request("x.json", {"id": "x", "target": "Bass", "seconds": 2}),
                           {"poll": 1, "tick": 1}, tick(), tick(),
                           request("x.json", {"id": "x", "target": "drums", "seconds": 2}), tick(), tick()])
        states = [l["capture"]["state"] for l in lines]
        check("rewritten request claimed", states[2:5] == ["idle"] * 3 and states[-1] == "capturing", str(states))
        lines = run(home, [tick(), tick(), request("y.json", {"id": "y", "target": "Bass", "seconds": 2}),
                           {"poll": 1, "tick": 1}, tick(), tick(), {"rename": "Bass"}, tick(), tick()])
        states = [l["capture"]["state"] for l in lines]
        check("left while named otherwise", states[2:5] == ["idle"] * 3, str(states))
        check("claimed once renamed", states[-1] == "capturing", str(states))
    finally:
        home.close()



def opens_while(folder, action):
    """Runs action while the kernel reports each open of a file in folder
    (inotify); the count of opens per file name."""
    libc = ctypes.CDLL(None, use_errno=True)
    fd = libc.inotify_init1(os.O_NONBLOCK)
    if fd < 0 or libc.inotify_add_watch(fd, folder.encode(), 0x20) < 0:  # IN_OPEN
        raise OSError(ctypes.get_errno(), "inotify")
    try:
        action()
        raw = b""
        while True:
            try:
                raw += os.read(fd, 65536)
            except BlockingIOError:
                break
    finally:
        os.close(fd)
    counts, i = {}, 0
    while i + 16 <= len(raw):
        _, _, _, length = struct.unpack_from("iIII", raw, i)
        name = raw[i + 16:i + 16 + length].rstrip(b"\0").decode()
        if name:
            counts[name] = counts.get(name, 0) + 1
        i += 16 + length
    return counts


def left_files_read_once():
    """Files left in the folder (not JSON, not an object, for another target)
    are read once, not again on every poll; one over the size limit, a FIFO
    and a link are never opened."""
    home = ToolHome()
    try:
        folder = requests_dir(home)
        os.makedirs(folder)
        for name, text in (("junk.json", "{not json"), ("array.json", "[1, 2]"),
                           ("other.json", json.dumps({"id": "o", "target": "Bass", "seconds": 2})),
                           ("big.json", json.dumps({"target": "Bass", "pad": "x" * 70000}))):
            with open(os.path.join(folder, name), "w") as f:
                f.write(text)
        os.mkfifo(os.path.join(folder, "fifo.json"))
        os.symlink(os.path.join(folder, "other.json"), os.path.join(folder, "link.json"))
        counts = opens_while(folder, lambda: run(home, [tick() for _ in range(20)]))
        for name in ("junk.json", "array.json", "other.json"):
            check(f"{name} read once in ten polls", counts.get(name) == 1, str(counts))
        for name in ("big.json", "fifo.json", "link.json"):
            check(f"{name} never opened", name not in counts, str(counts))
    finally:
        home.close()


def ten_minutes_take_only_our_files():
    """The ten-minute rule deletes requests, answers, claims and the writer's
    temporary files; a file of any other kind, a FIFO and a link stay (and
    what the link points to)."""
    home = ToolHome()
    try:
        folder = requests_dir(home)
        os.makedirs(folder)
        outside = os.path.join(home.home, "outside.json")
        with open(outside, "w") as f:
            f.write("{}")
        ours = ["old.json", "old.done.json", "old.claimed-1-1", ".0123456789abcdef.1-2-ab.tmp"]
        theirs = ["thesis.txt", "notes.md"]
        for name in ours + theirs:
            with open(os.path.join(folder, name), "w") as f:
                f.write("{}")
        os.mkfifo(os.path.join(folder, "fifo.json"))
        os.symlink(outside, os.path.join(folder, "link.json"))
        old = time.time() - 3600
        for name in ours + theirs + ["fifo.json", "link.json"]:
            os.utime(os.path.join(folder, name), (old, old), follow_symlinks=False)
        run(home, [tick() for _ in range(4)])
        left = sorted(os.listdir(folder))
        check("only our old files go", left == sorted(theirs + ["fifo.json", "link.json"]), str(left))
        check("what a link points to stays", os.path.exists(outside))
    finally:
        home.close()


def race():
    """Several processes, several processors each, 200 requests: each claimed
    once, answered once, by an instance its target names."""
    home = ToolHome()
    stop = os.path.join(home.home, "stop")
    os.makedirs(requests_dir(home))
    names = ["Drums", "Bass", "Keys", "Vox"]
    cfg = os.path.join(home.home, "serve.json")
    json.dump({"names": names, "ms": 240000, "stop": stop, "playing": False}, open(cfg, "w"))
    procs = [home.spawn("serve", cfg) for _ in range(4)]
    try:
        for p in procs:
            json.loads(p.stdout.readline())
        targets = [None, "", "Drums", " drums ", "BASS", "keys", "Vox ", None]
        expected = {}
        for i in range(200):
            target = targets[i % len(targets)]
            rid = str(uuid.uuid4())
            body = {"seconds": 2, "name": f"Race {i}"}
            if i % 10 != 3:
                body["id"] = rid
            if target is not None:
                body["target"] = target
            tmp = os.path.join(requests_dir(home), f".{rid}.part")
            with open(tmp, "w", encoding="utf-8") as f:
                json.dump(body, f)
            os.rename(tmp, os.path.join(requests_dir(home), rid + ".json"))
            expected[rid] = (target or "").strip().lower()
        deadline = time.time() + 200
        while time.time() < deadline:
            done = [n for n in os.listdir(requests_dir(home)) if n.endswith(".done.json")]
            if len(done) >= 200:
                break
            time.sleep(0.5)
        open(stop, "w").close()
        claims = []
        for p in procs:
            out, _ = p.communicate(timeout=60)
            claims += [json.loads(l) for l in out.splitlines() if l.startswith('{"claim"')]
        ids = [c["claim"] for c in claims]
        by_publisher = {}
        for c in claims:
            by_publisher[c["publisher"]] = by_publisher.get(c["publisher"], 0) + 1
        print(f"{len(claims)} claims by {len(by_publisher)} publishers: {sorted(by_publisher.values())}")
        check("each claimed once", sorted(ids) == sorted(expected), f"{len(ids)} claims, {len(set(ids))} distinct")
        for c in claims:
            want = expected.get(c["claim"])
            check(f"target of {c['claim']}", want in ("", c["instance"].lower()), f"{want!r} by {c['instance']}")
        for rid in expected:
            d = done_of(home, rid)
            check(f"answer {rid}", d is not None and d["ok"] and d["id"] == rid, str(d))
        left = [n for n in os.listdir(requests_dir(home)) if not n.endswith(".done.json")]
        check("nothing left but answers", left == [], str(left[:5]))
        for n in [n for n in os.listdir(home.snapshots) if n.endswith(".json")]:
            json.load(open(os.path.join(home.snapshots, n), encoding="utf-8"))
    finally:
        for p in procs:
            if p.poll() is None:
                p.kill()
                p.wait()
        home.close()


def killed_mid_capture():
    """SIGKILL mid-capture leaves the claim and no partial file; another
    program's janitor keeps it at 599 s and deletes it at 601 s."""
    home = ToolHome()
    stop = os.path.join(home.home, "stop")
    os.makedirs(requests_dir(home))
    cfg = os.path.join(home.home, "serve.json")
    json.dump({"names": ["Drums"], "ms": 60000, "stop": stop, "playing": False}, open(cfg, "w"))
    p = home.spawn("serve", cfg)
    q = None
    try:
        json.loads(p.stdout.readline())
        with open(os.path.join(requests_dir(home), "k.json"), "w") as f:
            json.dump({"id": "k", "seconds": 30, "name": "Killed"}, f)
        claim = json.loads(p.stdout.readline())
        time.sleep(1.0)
        os.kill(p.pid, signal.SIGKILL)
        p.wait()
        names = os.listdir(requests_dir(home))
        claimed = [n for n in names if ".claimed-" in n]
        check("claim left", claimed == [claim["file"]], str(names))
        check("no partial snapshot", not os.path.isdir(home.snapshots) or os.listdir(home.snapshots) == [])
        check("no answer", not any(n.endswith(".done.json") for n in names), str(names))
        path = os.path.join(requests_dir(home), claimed[0])
        now = time.time()
        os.utime(path, (now - 599, now - 599))
        q = home.spawn("serve", cfg)
        json.loads(q.stdout.readline())
        # Kept at 599 s for four polls and more.
        kept_until = time.time() + 2.5
        while time.time() < kept_until and os.path.exists(path):
            os.utime(path, (time.time() - 599, time.time() - 599))
            time.sleep(0.05)
        check("599 s kept", os.path.exists(path))
        now = time.time()
        os.utime(path, (now - 601, now - 601))
        gone_by = time.time() + 10
        while os.path.exists(path) and time.time() < gone_by:
            time.sleep(0.1)
        check("601 s deleted", not os.path.exists(path))
    finally:
        open(stop, "w").close()
        for proc in (p, q):
            if proc is not None and proc.poll() is None:
                proc.communicate(timeout=30)
        home.close()


if __name__ == "__main__":
    tests = [seconds_rules, no_audio, bars_and_waits, bad_requests_and_targets, left_requests_looked_at_again,
             left_files_read_once, ten_minutes_take_only_our_files,
             killed_mid_capture, race]
    only = sys.argv[1:]
    for t in tests:
        if not only or t.__name__ in only:
            t()
    for f in failures:
        print("FAIL", f)
    sys.exit(1 if failures else 0)
