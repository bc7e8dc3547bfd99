#!/usr/bin/env python3
"""The page's meters store in the real app (run by with-xvfb.sh).

The editor pushes "orvellineMeters" on every tick; the page's meter feed
normalises each event into its meters store. The page keeps what the store
has received in #orv-meters (frames stored, and a few figures of the newest
frame), which the editor's test probe (ORVELLINE_GUI_PROBE) reads with the
rest of the page. This checks that frames arrive and that they are the
plug-in's (the editor's host cost is reported, which the store's defaults do
not have), then closes the window.

usage: page_meters_test.py <app>
"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import editor_page_test as base  # noqa: E402

def main():
    app = sys.argv[1]
    probe = os.path.join(os.environ["HOME"], "probe.log")
    base.intern_window_manager_atoms()
    with open(os.path.join(os.environ["HOME"], "app.log"), "wb") as log:
        proc = subprocess.Popen([app], env=dict(os.environ, ORVELLINE_GUI_PROBE=probe), stdout=log,
                                stderr=subprocess.STDOUT, start_new_session=True)
    try:
        deadline = time.monotonic() + 90
        while time.monotonic() < deadline and proc.poll() is None:
            if any(text == "probe done" or text.startswith("probe failed") for _, text in base.read_probe(probe)):
                break
            time.sleep(0.1)
        lines = base.read_probe(probe)
        first = base.page_json(lines, "page ")
        last = base.page_json(lines, "page shows ") or first
        base.check("meters" in first, "the editor's probe reads the page's meter status (#orv-meters)")
        import json
        statuses = [json.loads(p["meters"]) if p.get("meters") else {} for p in (first, last)]
        print("meter status:", statuses)
        base.check(proc.poll() is None, "the app runs until the page check is done")
        base.check(statuses[-1].get("frames", 0) > 0, "the page's meters store received the plug-in's meters events")
        base.check(statuses[-1].get("frames", 0) > statuses[0].get("frames", 0), "and keeps receiving them")
        base.check(statuses[-1].get("hostMs", 0) > 0, "the stored frames carry the editor's host cost")
        base.check(statuses[-1].get("sigNum") >= 1 and statuses[-1].get("refSource") in ("none", "peer", "sidechain", "snapshot"),
                   "the stored frames are normalised")
        windows = [w for w in base.app_windows() if w[1] > 100]
        if windows:
            base.close_window(windows[0][0])
        try:
            proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            pass
    finally:
        try:
            os.killpg(proc.pid, 9)
        except ProcessLookupError:
            pass
        proc.wait()
    if base.failures:
        print("--- probe log"), print(open(probe).read() if os.path.exists(probe) else "(none)")
        print(f"{len(base.failures)} check(s) failed")
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
