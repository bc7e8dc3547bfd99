#!/usr/bin/env python3
"""The compare picker in the real app (run by with-xvfb.sh), on ALSA's null
device.

The editor's test probe runs the steps of page_snapshots_steps.txt after its
page check: the page has the editor create the two simulated references,
opens the compare picker on the Loudness tab until both are listed and
chooses "Sim reference A". The pill must then read "◎ Sim reference A" with
"pill--on": the step waits (up to 30 s) until the meters say the reference
in use is that snapshot, which they do once a spectrum event has loaded it.
Screenshots of the open picker and of the match panel go next to the given
path.

usage: page_snapshots_test.py <app> <screenshot.png>
"""
import json
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import editor_page_test as base  # noqa: E402

STEPS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "page_snapshots_steps.txt")


def main():
    app, shot_path = sys.argv[1], sys.argv[2]
    home = os.environ["HOME"]
    probe = os.path.join(home, "probe.log")
    proc = base.run_with_probe(app, probe, {"ORVELLINE_GUI_STEPS": STEPS, **base.null_device_env(home)})
    folder = os.path.dirname(os.path.abspath(shot_path))
    picker_shot = os.path.join(folder, "page_snapshots_picker.png")
    try:
        deadline = time.monotonic() + 200
        picker_taken = False
        while time.monotonic() < deadline and proc.poll() is None:
            texts = [text for _, text in base.read_probe(probe)]
            if "steps done" in texts or any(t.startswith("probe failed") for t in texts):
                break
            if not picker_taken and any(" ok picker open " in t for t in texts):
                time.sleep(0.5)
                base.screenshot(picker_shot)
                picker_taken = True
                print(f"screenshot: {picker_shot}")
            if picker_taken and any(t.endswith(" ok match panel") for t in texts):
                time.sleep(0.5)
                base.screenshot(shot_path)
                print(f"screenshot: {shot_path}")
                break
            time.sleep(0.2)
        while time.monotonic() < deadline and proc.poll() is None:
            texts = [text for _, text in base.read_probe(probe)]
            if "steps done" in texts or any(t.startswith("probe failed") for t in texts):
                break
            time.sleep(0.2)
        base.check(proc.poll() is None, "the app runs until the steps are done")
        texts = [text for _, text in base.read_probe(probe)]
        failed = base.failed_steps(texts)
        base.check(not failed, f"every step finished ({failed})")
        base.check("steps done" in texts, "the probe ran the steps")
        listed = next((t for t in texts if " ok listed " in t), "")
        base.check(listed.endswith(' ok listed ["◎ Sim reference A","◎ Sim reference B"]'), f"the picker lists both simulated references ({listed})")
        pill_line = next((t for t in texts if " ok pill " in t), "")
        pill = json.loads(pill_line.split(" ok pill ", 1)[1]) if pill_line else {}
        base.check(pill == {"text": "◎ Sim reference A", "on": True, "title": 'Matching the snapshot "Sim reference A"'},
                   f"the pill shows the loaded reference ({pill})")
        opened = next((t for t in texts if " ok picker open " in t), "")
        shown = json.loads(opened.split(" ok picker open ", 1)[1]) if opened else {}
        base.check(shown.get("panel") == "Sim reference A" and shown.get("value", "").startswith("◎ Sim reference A"),
                   f"the match panel and the picker name the reference ({shown})")
    finally:
        code = base.close_and_report(proc, probe)
    return code


if __name__ == "__main__":
    sys.exit(main())
