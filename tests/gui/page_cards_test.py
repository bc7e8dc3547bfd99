#!/usr/bin/env python3
"""The Bands and Key cards in the real app (run by with-xvfb.sh), playing on
ALSA's null device.

The editor's test probe runs the steps of page_cards_steps.txt after its page
check: it chooses "A minor arpeggio" in the Bands card's scenario drop-down,
listens for 5 s with "Detect key", then sets the High-pass knob to the middle
of its range with the keyboard (Home, then PageUp five times) and reads the
parameter. (The key is taken from the output, so the high-pass comes after.) The scene is an A minor arpeggio, so the key must read "A minor"
(8A); the knob's middle on the 10-20000 Hz log range is sqrt(10 x 20000) Hz.

usage: page_cards_test.py <app> <screenshot.png>
"""
import json
import math
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import editor_page_test as base  # noqa: E402

STEPS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "page_cards_steps.txt")


def main():
    app, shot_path = sys.argv[1], sys.argv[2]
    home = os.environ["HOME"]
    probe = os.path.join(home, "probe.log")
    proc = base.run_with_probe(app, probe, {"ORVELLINE_GUI_STEPS": STEPS, **base.null_device_env(home)})
    try:
        deadline = time.monotonic() + 200
        key_shot = os.path.join(os.path.dirname(os.path.abspath(shot_path)), "page_cards_key.png")
        shot_taken = False
        while time.monotonic() < deadline and proc.poll() is None:
            texts = [text for _, text in base.read_probe(probe)]
            if "steps done" in texts or any(t.startswith("probe failed") for t in texts):
                break
            # The key card stays on screen for 3 s after its result.
            if not shot_taken and any(t.startswith("step ") and " ok {" in t for t in texts):
                base.screenshot(key_shot)
                shot_taken = True
                print(f"screenshot: {key_shot}")
            time.sleep(0.2)
        base.check(proc.poll() is None, "the app runs until the steps are done")
        texts = [text for _, text in base.read_probe(probe)]
        failed = base.failed_steps(texts)
        base.check(not failed, f"every step finished ({failed})")
        base.check("steps done" in texts, "the probe ran the steps")
        params = {t.split(" ")[1]: t.split(" ", 2)[2] for t in texts if t.startswith("param ")}
        base.check(params.get("simulate") == "8.000", f"the scenario drop-down chose scene 8 ({params.get('simulate')})")
        status = next((t for t in texts if " ok Playing " in t), "")
        base.check(status.endswith(' ok Playing "A minor arpeggio" instead of the track'), f"the status line names the scene ({status})")
        hp = float(params.get("hp.freq", "nan"))
        base.check(abs(hp - math.sqrt(10 * 20000)) < 0.5, f"High-pass at norm 0.5 reaches the processor as {hp} Hz (sqrt(10 x 20000) = 447.2)")
        knob = next((t for t in texts if t.endswith(" Hz") and t.startswith("step ")), "")
        base.check(knob.endswith(" ok 447 Hz"), f"the knob reads 447 Hz ({knob})")
        notice = next((t for t in texts if " changing the sound" in t), "")
        base.check(notice.endswith(" ok Orvelline is changing the sound: high-pass 447 Hz"), f"the header's notice names the high-pass ({notice})")
        result_line = next((t for t in reversed(texts) if t.startswith("step ") and " ok {" in t), None)
        result = json.loads(result_line.split(" ok ", 1)[1]) if result_line else {}
        print("key result:", result)
        base.check(result.get("name") == "A minor" and result.get("code") == "8A", f"Detect key with 5s names A minor, 8A ({result})")
        base.check(result.get("wheel") == "Camelot wheel: 8A, mixes with 7A, 9A, 8B", f"the wheel is named ({result.get('wheel')})")
        base.screenshot(shot_path)
        print(f"screenshot: {shot_path}")
    finally:
        code = base.close_and_report(proc, probe)
    return code


if __name__ == "__main__":
    sys.exit(main())
