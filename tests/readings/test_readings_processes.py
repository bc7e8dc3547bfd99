"""Several processes share the product folder. Test programs with several
processors each publish on their message loops while this reader parses every
live/*.json without pause: every file parses, none vanishes while its instance
lives, no temporary file is read. A writer rewriting one snapshot in a loop is
killed with SIGKILL hundreds of times: the file is always one whole version,
and the left-over temporary files go with the next save once ten minutes
old. Publishers killed by SIGKILL leave their readings files; the next
publisher removes those of processes that are gone, and nothing else."""
import json
import os
import random
import re
import signal
import sys
import time

from support.readings_tool import ToolHome, crlf_only, keys_of, pairs

failures = []
PROCESSES = 3
PER_PROCESS = 4
KILLS = 300
DEAD_PROCESSES = 5
# Our writer's temporary names: "." + a hash of the target's name + "." +
# process id, counter and random part + ".tmp".
TEMPORARY = re.compile(r"\.[0-9a-f]{16}\.\d+-\d+-[0-9a-f]+\.tmp")
B64_4097 = 4 * -(-4 * 4097 // 3)  # Base64 length of 4097 float32 values
B64_2049 = 4 * -(-4 * 2049 // 3)


def check(name, cond, detail=""):
    if not cond:
        failures.append(f"{name}: {detail}")


def temporary_files(folder):
    return sorted(n for n in os.listdir(folder) if not n.endswith(".json")) if os.path.isdir(folder) else []


def readers_meet_writers():
    home = ToolHome()
    stop = os.path.join(home.home, "stop")
    procs = [home.spawn("live", str(PER_PROCESS), "60000", stop) for _ in range(PROCESSES)]
    try:
        ids = []
        for p in procs:
            line = p.stdout.readline()
            own = json.loads(line)["ready"]
            # "<process id>-<registry number>", numbers 1.. in each process.
            check("ids of a process", own == [f"{p.pid}-{n}" for n in range(1, PER_PROCESS + 1)], str(own))
            ids += own
        check("ids", len(set(ids)) == PROCESSES * PER_PROCESS, str(ids))
        seen = {}          # id -> first scan that found its file
        vanished = []
        parsed = 0
        bad = []
        scans = 0
        # Read until every file has appeared and then for 4 s more, bounded by
        # time and by what was seen (never by a count of scans: a fast machine
        # runs any number of them before the first file is written).
        settled_at = None
        deadline = time.monotonic() + 60.0
        while time.monotonic() < deadline:
            scans += 1
            names = os.listdir(home.live) if os.path.isdir(home.live) else []
            present = set()
            for n in names:
                if not n.endswith(".json"):
                    continue
                try:
                    with open(os.path.join(home.live, n), "rb") as f:
                        raw = f.read()
                except FileNotFoundError:
                    vanished.append((scans, n, "listed, then gone"))
                    continue
                try:
                    doc = pairs(raw)
                    if keys_of(doc)[:3] != ["format", "version", "id"] or not crlf_only(raw):
                        bad.append((n, raw[:60]))
                    parsed += 1
                except ValueError as e:
                    bad.append((n, str(e), raw[:60]))
                present.add(n[:-5])
            for i in ids:
                if i in present:
                    seen.setdefault(i, scans)
                elif i in seen:
                    vanished.append((scans, i, "missing"))
            if settled_at is None and len(seen) == len(ids):
                settled_at = time.monotonic()
            if settled_at is not None and time.monotonic() - settled_at > 4.0:
                break
            if any(p.poll() is not None for p in procs):
                break
        check("every instance published", len(seen) == len(ids), f"{sorted(seen)} of {sorted(ids)}")
        check("no process ended early", all(p.poll() is None for p in procs))
        check("every file parses", not bad, str(bad[:3]))
        check("no file vanished while its instance lived", not vanished, str(vanished[:5]))
        check("files were read", parsed > len(ids) * 10, f"{parsed} parses in {scans} scans")
        with open(stop, "w"):
            pass
        for p in procs:
            out, err = p.communicate(timeout=120)
            check("writer ended well", p.returncode == 0 and '"done"' in out, err[-500:])
        left = os.listdir(home.live) if os.path.isdir(home.live) else []
        check("every readings file deleted with its instance", left == [], str(left))
        print(f"{parsed} readings files parsed in {scans} scans; left in live/: {left}")
    finally:
        for p in procs:
            if p.poll() is None:
                p.kill()
                p.wait()
        home.close()


def killed_writer():
    home = ToolHome()
    path = os.path.join(home.snapshots, "Kill Me.json")
    rng = random.Random(11)
    seen = {"version a": 0, "version b": 0}
    try:
        for i in range(KILLS):
            p = home.spawn("rewrite", "Kill Me", "1000000")
            ready = p.stdout.readline()
            check("writer ready", '"ready"' in ready, ready + p.stderr.read()[-300:] if not ready else "")
            time.sleep(rng.uniform(0.0, 0.02))
            p.send_signal(signal.SIGKILL)
            p.wait()
            with open(path, "rb") as f:
                raw = f.read()
            try:
                doc = json.loads(raw)
                whole = (doc["source"], len(doc["spectrum"])) in (("version a", B64_4097), ("version b", B64_2049))
                check(f"kill {i}: one whole version", whole and crlf_only(raw), str(raw[-80:]))
                seen[doc["source"]] = seen.get(doc["source"], 0) + 1
            except (ValueError, KeyError) as e:
                failures.append(f"kill {i}: the file does not parse ({e}): {raw[-80:]!r}")
        temps = temporary_files(home.snapshots)
        # Each kill between a temporary file's creation and its rename leaves
        # that file behind: hidden, short (a hash of the target's name), never
        # ending in ".json".
        check("only our own temporary files", temps and all(TEMPORARY.fullmatch(n) for n in temps), str(temps[:5]))
        check("only one snapshot", [n for n in os.listdir(home.snapshots) if n.endswith(".json")] == ["Kill Me.json"])
        print(f"{KILLS} kills: versions {seen}; temporary files left: {len(temps)}")

        # The store's next save removes those older than ten minutes, and
        # nothing else: not a younger one of ours, not anybody else's file.
        eleven_minutes_ago = time.time() - 11 * 60
        others = {".0123456789abcdef.1-2-3.tmp": time.time(), ".notes.tmp": eleven_minutes_ago,
                  "notes.txt": eleven_minutes_ago, "Kill Me.json.bak": eleven_minutes_ago}
        for n in temps:
            os.utime(os.path.join(home.snapshots, n), (eleven_minutes_ago, eleven_minutes_ago))
        for n, t in others.items():
            with open(os.path.join(home.snapshots, n), "w") as f:
                f.write("x")
            os.utime(os.path.join(home.snapshots, n), (t, t))
        home.run("rewrite", "Kill Me", "1")
        left = temporary_files(home.snapshots)
        check("left-over temporary files removed, nothing else", left == sorted(others), str(left[:8]))
    finally:
        home.close()


def dead_readings_files():
    """Processes killed while they publish leave their readings files behind;
    the next publisher removes those of processes that no longer exist once no
    reader takes them (not written for 5 s), and nothing else."""
    home = ToolHome()
    stop = os.path.join(home.home, "stop")
    dead = []
    try:
        # All of them run before any is killed: each one's sweep at its start
        # would rightly take the files of one killed earlier, once 5 s old.
        running = []
        for _ in range(DEAD_PROCESSES):
            p = home.spawn("live", str(PER_PROCESS), "60000", stop)
            running.append((p, json.loads(p.stdout.readline())["ready"]))
        for p, own in running:
            deadline = time.monotonic() + 30
            while time.monotonic() < deadline and not all(
                    os.path.exists(os.path.join(home.live, f"{i}.json")) for i in own):
                time.sleep(0.05)
        for p, own in running:
            p.kill()
            p.wait()
            dead += [f"{i}.json" for i in own]
        check("killed processes leave their files", all(os.path.exists(os.path.join(home.live, n)) for n in dead),
              str(sorted(os.listdir(home.live))[:5]))
        ten_seconds_ago = time.time() - 10
        for n in dead:
            os.utime(os.path.join(home.live, n), (ten_seconds_ago, ten_seconds_ago))
        # A dead process's file written just now (a reader may still take it).
        fresh = dead.pop()
        os.utime(os.path.join(home.live, fresh), None)
        # The file of a process id now in use again: this test's own id, by a
        # process that started long after the file's last write.
        reused = f"{os.getpid()}-9.json"
        an_hour_ago = time.time() - 3600
        kept = ["1-1.json", "notes.json", "12-abc.json", "x-1.json", "1-1.json.bak", fresh]
        for n in (reused, "1-1.json", "notes.json", "12-abc.json", "x-1.json", "1-1.json.bak"):
            with open(os.path.join(home.live, n), "w") as f:
                f.write("{}")
        os.utime(os.path.join(home.live, reused), (an_hour_ago, an_hour_ago))
        os.utime(os.path.join(home.live, "1-1.json"), (ten_seconds_ago, ten_seconds_ago))  # pid 1 runs
        os.symlink("/nonexistent", os.path.join(home.live, "999999-1.json"))
        os.mkdir(os.path.join(home.live, "999998-1.json"))
        kept += ["999999-1.json", "999998-1.json"]
        dead.append(reused)

        p = home.spawn("live", "1", "60000", stop)
        own = json.loads(p.stdout.readline())["ready"][0]
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and not os.path.exists(os.path.join(home.live, f"{own}.json")):
            time.sleep(0.05)
        with open(stop, "w"):
            pass
        out, err = p.communicate(timeout=60)
        left = sorted(n for n in os.listdir(home.live) if not n.startswith("."))
        check("dead processes' readings files removed", not set(dead) & set(left), str(sorted(set(dead) & set(left))[:5]))
        check("nothing else removed", left == sorted(kept), f"{left} vs {sorted(kept)}")
        print(f"{len(dead)} readings files of dead processes removed; kept {len(left)}")
    finally:
        home.close()


for test in (readers_meet_writers, killed_writer, dead_readings_files):
    try:
        test()
    except Exception as e:
        failures.append(f"{test.__name__}: {type(e).__name__}: {e}")

if failures:
    print("\n".join(failures[:30]))
    sys.exit(1)
print("readings across processes: all checks passed")
