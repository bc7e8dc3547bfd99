"""Hostile entries in the product folder, one case at a time, each in a fresh
HOME, read by the AddressSanitizer build of the readings tool (the files
native on every folder, the snapshot store, the Live bridge's settings, then a
publisher ticked until a valid request beside the bad entry is answered),
each case under a time limit. In every case the tool lives and exits cleanly,
every files-native call answers, the valid request is served, and nothing
outside the product folder is read or deleted."""
import base64
import json
import os
import stat
import struct
import subprocess
import sys
import time

from support.readings_tool import ToolHome

TOOL = os.environ.get("ORVELLINE_READINGS_TOOL_ASAN", "")
CASE_SECONDS = 300
MARKER = "SECRET-7c1e"
DEFAULT_PORT = 9878

failures = []


def check(name, cond, detail=""):
    if not cond:
        failures.append(f"{name}: {detail}")


def b64_floats(values):
    return base64.b64encode(struct.pack("<%df" % len(values), *values)).decode("ascii")


def snapshot(name, source="python"):
    return {"name": name, "created": "2026-03-01T10:00:00.000+01:00", "sampleRate": 48000, "block": 8192,
            "spectrum": b64_floats([-10.0, -11.0, -12.0]), "spaceL": "", "spaceR": "", "lufsI": -14.0,
            "lufsS": -12.5, "lra": 6.0, "truePeak": 0.9, "rms": 0.2, "peak": 0.8, "correlation": 0.5,
            "source": source}


def write(path, data):
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else json.dumps(data).encode())


def deep(n):
    return lambda p: write(p, b"[" * n)


def fifo(p):
    os.mkfifo(p)


def link_to(target):
    return lambda p: os.symlink(target(p) if callable(target) else target, p)


def device(p):
    os.mknod(p, 0o644 | stat.S_IFCHR, os.makedev(1, 5))  # what /dev/zero is


def sparse(p):
    with open(p, "wb") as f:
        f.truncate(2 * 1024 ** 3)


def many(p):
    folder = os.path.dirname(p)
    for i in range(100000):
        with open(os.path.join(folder, f"junk-{i:06d}.json"), "wb") as f:
            f.write(b"junk")


def no_permissions(p):
    write(p, {"id": "closed", "target": "nobody", "name": "closed"})
    os.chmod(p, 0)


def nul_bytes(p):
    write(p, b'{"id": "raw\x00nul", "seconds": 2}')


def nul_escape(p):
    write(p, b'{"id": "nul", "name": "a\\u0000b", "seconds": 2}')


# Each kind: how the entry is made at a path (the folder's bad.json, or the
# settings file). "folder" kinds replace the folder itself.
KINDS = {
    "deep 10,000": deep(10000),
    "deep 100,000": deep(100000),
    "FIFO": fifo,
    "link to a FIFO": None,           # made in run(): the outside FIFO
    "link to /dev/zero": link_to("/dev/zero"),
    "device node": device,
    "2 GiB sparse": sparse,
    "100,000 files": many,
    "link to a file outside": None,   # made in run(): the outside secret
    "permissions 000": no_permissions,
    "NUL bytes in the text": nul_bytes,
    "NUL escape in a string": nul_escape,
}
FOLDERS = ["requests", "snapshots", "live"]


def prepare(home):
    outside = os.path.join(home.home, "outside")
    os.makedirs(outside)
    secret = snapshot("Secret", source=MARKER)
    secret.update({"id": "stolen", "seconds": 2})
    write(os.path.join(outside, "secret.json"), secret)
    for name in ("thesis.txt", "notes.json"):
        path = os.path.join(outside, name)
        write(path, b"the user's own work " + MARKER.encode())
        old = time.time() - 3600
        os.utime(path, (old, old))
    os.mkfifo(os.path.join(outside, "fifo"))
    for folder in FOLDERS:
        os.makedirs(os.path.join(home.product, folder))
    write(os.path.join(home.product, "requests", "good.json"), {"id": "good", "seconds": 2, "name": "Served"})
    write(os.path.join(home.product, "snapshots", "good.json"), snapshot("Good snapshot"))
    write(os.path.join(home.product, "live", "1-1.json"), {"format": 1, "id": "1-1"})
    write(os.path.join(home.product, "live-bridge.json"), {"port": 9123, "scriptDir": ""})
    return outside


def outside_untouched(name, outside):
    have = sorted(os.listdir(outside))
    check(f"{name}: nothing outside deleted or added", have == ["fifo", "notes.json", "secret.json", "thesis.txt"], str(have))
    check(f"{name}: nothing answered outside", not os.path.exists(os.path.join(outside, "stolen.done.json")))


def run(name, place, where, outside, home, ticks=40000):
    """Places the entry, runs the tool once, returns its lines (or None)."""
    if place is None:
        target = os.path.join(outside, "fifo" if "FIFO" in name else "secret.json")
        place = link_to(target)
    try:
        place(where)
    except PermissionError:
        return "skipped"
    config = os.path.join(home.home, "config.json")
    write(config, {"name": "Hostile", "answer": "good.done.json", "snapshot": "Good snapshot", "ticks": ticks,
                   "reads": ["bad.json", "secret.json"]})
    started = time.monotonic()
    try:
        out = subprocess.run([TOOL, "hostile", config], env=home.env(), capture_output=True, text=True,
                             timeout=CASE_SECONDS)
    except subprocess.TimeoutExpired:
        check(f"{name}: within {CASE_SECONDS} s", False, "the tool hung")
        return None
    check(f"{name}: the tool exits cleanly", out.returncode == 0, out.stderr[-3000:])
    check(f"{name}: nothing outside read", MARKER not in out.stdout, "the marker reached a reply")
    if out.returncode != 0:
        return None
    lines = [json.loads(line) for line in out.stdout.splitlines() if line.startswith("{")]
    print(f"{name}: {time.monotonic() - started:.1f} s, served after {lines[-1]['served']} ticks", flush=True)
    return lines


def common(name, lines, folder_used=("requests", "snapshots", "live")):
    files, store, bridge, served = lines
    for c in files["files"]:
        check(f"{name}: {c['call']} answers", isinstance(c["reply"], dict) and "ok" in c["reply"], str(c)[:300])
    if "requests" in folder_used:
        check(f"{name}: the valid request is served", served["served"] > 0, str(served)[:500])
        # (Its snapshot cannot be saved while the snapshots folder is refused.)
        if served["served"] > 0:
            check(f"{name}: and answered", json.loads(served["answer"])["ok"] is ("snapshots" in folder_used),
                  served["answer"])
    if "snapshots" in folder_used:
        check(f"{name}: the good snapshot is listed", "Good snapshot" in store["snapshots"], str(store))
        check(f"{name}: and loads", store["loaded"] is True, str(store))
    check(f"{name}: no snapshot from outside", "Secret" not in store["snapshots"], str(store))
    return files, store, bridge, served


def folder_cases():
    for folder in FOLDERS:
        for kind, place in KINDS.items():
            name = f"{folder}/{kind}"
            home = ToolHome()
            try:
                outside = prepare(home)
                where = os.path.join(home.product, folder, "bad.json")
                lines = run(name, place, where, outside, home)
                if lines == "skipped" or lines is None:
                    continue
                files, _, _, _ = common(name, lines)
                outside_untouched(name, outside)
                reads = {c["call"]: c["reply"] for c in files["files"]}
                bad = reads.get(f"read {folder}/bad.json")
                if kind in ("FIFO", "link to a FIFO", "link to /dev/zero", "device node", "2 GiB sparse",
                            "link to a file outside", "NUL bytes in the text"):
                    check(f"{name}: reading it is refused", bad is not None and bad["ok"] is False, str(bad))
                if kind in ("FIFO", "link to a FIFO", "device node", "link to /dev/zero"):
                    check(f"{name}: left where it was", os.path.lexists(where))
                listed = reads.get(f"list {folder}/", {}).get("files", [])
                if kind.startswith("link") or kind in ("FIFO", "device node"):
                    check(f"{name}: not listed", "bad.json" not in listed, str(listed[:20]))
                if folder == "requests" and kind == "NUL escape in a string":
                    done = os.path.join(home.product, "requests", "nul.done.json")
                    answer = json.load(open(done)) if os.path.exists(done) else {}
                    check(f"{name}: answered with its error", answer.get("ok") is False and
                          "NUL" in answer.get("error", ""), str(answer))
            finally:
                home.close()


def linked_folder_cases():
    for folder in FOLDERS:
        name = f"{folder} is a link"
        home = ToolHome()
        try:
            outside = prepare(home)
            path = os.path.join(home.product, folder)
            os.rename(path, path + ".real")
            os.symlink(outside, path)
            # (A request the tool would serve takes some ten ticks.)
            lines = run(name, lambda p: None, path, outside, home, ticks=200)
            if lines is None:
                continue
            files, _, _, served = common(name, lines, [f for f in FOLDERS if f != folder])
            outside_untouched(name, outside)
            reads = {c["call"]: c["reply"] for c in files["files"]}
            listed = reads.get(f"list {folder}/")
            check(f"{name}: listing it is refused", listed is not None and listed["ok"] is False and
                  "link" in listed["error"], str(listed))
            wrote = reads.get(f"write {folder}/probe.json")
            check(f"{name}: writing into it is refused", wrote is not None and wrote["ok"] is False, str(wrote))
            check(f"{name}: nothing written through it", not os.path.exists(os.path.join(outside, "probe.json")))
            check(f"{name}: the reason is traced", any("is a link" in n for n in served["notes"]), str(served["notes"]))
            if folder == "requests":
                check(f"{name}: no request served through it", served["served"] < 0, str(served))
        finally:
            home.close()


def settings_cases():
    for kind, place in KINDS.items():
        if kind == "100,000 files":
            continue
        name = f"live-bridge.json/{kind}"
        home = ToolHome()
        try:
            outside = prepare(home)
            where = os.path.join(home.product, "live-bridge.json")
            os.unlink(where)
            lines = run(name, place, where, outside, home)
            if lines == "skipped" or lines is None:
                continue
            _, _, bridge, _ = common(name, lines)
            outside_untouched(name, outside)
            check(f"{name}: the default port", bridge["port"] == DEFAULT_PORT, str(bridge))
        finally:
            home.close()
    # The readable file still counts.
    home = ToolHome()
    try:
        outside = prepare(home)
        lines = run("live-bridge.json as written", lambda p: None, "", outside, home)
        if lines is not None:
            check("settings: the port is read", common("settings", lines)[2]["port"] == 9123, str(lines[2]))
    finally:
        home.close()


if __name__ == "__main__":
    if not TOOL:
        print("ORVELLINE_READINGS_TOOL_ASAN is not set (run through ctest)")
        sys.exit(1)
    folder_cases()
    linked_folder_cases()
    settings_cases()
    for f in failures:
        print("FAIL", f)
    sys.exit(1 if failures else 0)
