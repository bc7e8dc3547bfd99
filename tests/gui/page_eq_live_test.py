#!/usr/bin/env python3
"""The Depth card's EQ view in the real app against the fake Live running
the real Remote Script (run by with-xvfb.sh), playing on ALSA's null device.

The fake Live listens on a free port, which the bridge's settings file names.
The editor's test probe runs the steps of page_eq_live_steps.txt: it names
the instance "Bass" (the fake set's track that carries an Orvelline device),
plays a scene so the spectrum has a trace, opens the EQ view and waits for
the audit (pinging Live until the link is up, as the page's link upkeep
does), presses Add EQ on the reverb return, and then bypasses the chain
in front of the instance and puts it back. The fake set is read back at the
end: the EQ Eight sits right after the reverb with the preset's bands, and
the Bass track's devices are switched on again. Screenshots of the EQ view
go to the build folder.

usage: page_eq_live_test.py <app> <screenshot folder>
"""
import json
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "live"))
import editor_page_test as base  # noqa: E402
from live_client import free_port  # noqa: E402

STEPS = os.path.join(HERE, "page_eq_live_steps.txt")
step_result = base.step_result


def main():
    app, shots = sys.argv[1], sys.argv[2]
    os.makedirs(shots, exist_ok=True)
    home = os.environ["HOME"]
    live = base.start_fake_live(free_port(), home)
    proc = None
    try:
        probe = os.path.join(home, "probe.log")
        proc = base.run_with_probe(app, probe, {"ORVELLINE_GUI_STEPS": STEPS, **base.null_device_env(home)})
        deadline = time.monotonic() + 220
        shots_taken = set()
        while time.monotonic() < deadline and proc.poll() is None:
            texts = [text for _, text in base.read_probe(probe)]
            if "steps done" in texts or any(t.startswith("probe failed") for t in texts):
                break
            for key, name in (("added", "eq-app-1180x980.png"), ("bypass", "eq-app-bypass.png")):
                if key not in shots_taken and step_result(texts, key) is not None:
                    time.sleep(0.8)
                    base.screenshot(os.path.join(shots, name))
                    shots_taken.add(key)
            time.sleep(0.2)
        base.check(proc.poll() is None, "the app runs until the steps are done")
        texts = [text for _, text in base.read_probe(probe)]
        failed = base.failed_steps(texts)
        base.check(not failed, f"every step finished ({failed})")
        audit = step_result(texts, "audit") or {}
        print("audit:", audit)
        base.check(audit.get("rows") == ["reverbA-Reverbno EQ on the returnAdd EQ", "delayB-Delayno EQ on the returnAdd EQ"],
                   f"the audit lists the fake set's returns ({audit.get('rows')})")
        message = step_result(texts, "message")
        base.check(message == "Added an EQ Eight after the reverb on A-Reverb: low cut 200 Hz, -3 dB at 350 Hz, high cut 6 kHz. "
                   "Switch it off in Live if you prefer the return as it was.", f"Add EQ's message ({message})")
        added = step_result(texts, "added")
        base.check(added == "reverbA-ReverbEQ'd, low cut 200 Hz, high cut 6.0 kHz", f"the next audit reads the new EQ ({added})")
        bypass = step_result(texts, "bypass") or ""
        base.check(bypass.startswith("Raw now. "), f"the bypass compared the spectrum ({bypass})")
        base.check(step_result(texts, "putBack") == "Chain put back.", "the chain was put back")

        dump = json.loads(base.fake_live_says(live, "dump"))
        reverb = dump["returns"][0]["devices"]
        base.check([d["name"] for d in reverb] == ["Reverb", "EQ Eight"], f"the EQ Eight landed right after the reverb ({[d['name'] for d in reverb]})")
        eq = reverb[-1]["parameters"] if len(reverb) > 1 else {}
        wanted = {"1 Filter On A": 1.0, "1 Filter Type A": 1.0, "2 Filter On A": 1.0, "2 Filter Type A": 3.0, "2 Gain A": -3.0,
                  "8 Filter On A": 1.0, "8 Filter Type A": 6.0}
        base.check(all(abs(eq.get(k, 99) - v) < 1e-6 for k, v in wanted.items()), f"the preset's bands ({ {k: eq.get(k) for k in wanted} })")
        bass = next(t for t in dump["tracks"] if t["name"] == "Bass")
        on = [(d["name"], d["parameters"].get("Device On")) for d in bass["devices"]]
        base.check(on[:2] == [("Compressor", 1.0), ("Utility", 1.0)], f"the Bass track's chain is on again ({on})")
    finally:
        code = base.close_and_report(proc, probe) if proc is not None else 1
        base.stop_fake_live(live)
    return code


if __name__ == "__main__":
    sys.exit(main())
