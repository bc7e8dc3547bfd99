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
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import editor_page_test as base  # noqa: E402

def main():
    app = sys.argv[1]
    probe = os.path.join(os.environ["HOME"], "probe.log")
    proc = base.run_with_probe(app, probe)
    try:
        lines = base.read_probe(probe)
        first = base.page_json(lines, "page ")
        # The last reading the probe took, seconds after the first (the one
        # right after the slider moved may come before the next event).
        last = base.page_json(lines, "page settled ") or base.page_json(lines, "page shows ") or first
        base.check("meters" in first, "the editor's probe reads the page's meter status (#orv-meters)")
        statuses = [json.loads(p["meters"]) if p.get("meters") else {} for p in (first, last)]
        print("meter status:", statuses)
        base.check(proc.poll() is None, "the app runs until the page check is done")
        base.check(statuses[-1].get("frames", 0) > 0, "the page's meters store received the plug-in's meters events")
        base.check(statuses[-1].get("frames", 0) > statuses[0].get("frames", 0), "and keeps receiving them")
        base.check(statuses[-1].get("hostMs", 0) > 0, "the stored frames carry the editor's host cost")
        base.check(statuses[-1].get("sigNum") >= 1 and statuses[-1].get("refSource") in ("none", "peer", "sidechain", "snapshot"),
                   "the stored frames are normalised")
    finally:
        code = base.close_and_report(proc, probe)
    return code


if __name__ == "__main__":
    sys.exit(main())
