#!/usr/bin/env python3
"""The Phase card's low-end panel in the real app (run by with-xvfb.sh),
playing on ALSA's null device.

The editor's test probe runs the steps of page_lowend_steps.txt: it chooses
"Kick and bass cancelling" in the Bands card's scenario drop-down (a scene
whose built-in reference cancels this track below 150 Hz), opens the Phase
tab and reads the low-end panel. The window is then made the editor's
minimum, 900 x 700, and the panel read again. Screenshots at both sizes go to
the build folder.

usage: page_lowend_test.py <app> <screenshot folder>
"""
import ctypes
import json
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import editor_page_test as base  # noqa: E402

STEPS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "page_lowend_steps.txt")


def resize(window, width, height):
    lib = base.x11()
    lib.XResizeWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_uint, ctypes.c_uint]
    display = lib.XOpenDisplay(None)
    if not display:
        raise RuntimeError("cannot open the display")
    lib.XResizeWindow(display, window, width, height)
    lib.XFlush(display)
    lib.XCloseDisplay(display)


def step_result(texts, marker):
    line = next((t for t in texts if t.startswith("step ") and f" ok {marker}" in t), None)
    return json.loads(line.split(" ok ", 1)[1]) if line else None


def main():
    app, shots = sys.argv[1], sys.argv[2]
    os.makedirs(shots, exist_ok=True)
    home = os.environ["HOME"]
    probe = os.path.join(home, "probe.log")
    proc = base.run_with_probe(app, probe, {"ORVELLINE_GUI_STEPS": STEPS, **base.null_device_env(home)})
    try:
        deadline = time.monotonic() + 200
        full = first = None
        resized = small_shot = False
        while time.monotonic() < deadline and proc.poll() is None:
            texts = [text for _, text in base.read_probe(probe)]
            if "steps done" in texts or any(t.startswith("probe failed") for t in texts):
                break
            if full is None:
                full = step_result(texts, '{"value"')
            if full is not None and not resized:
                time.sleep(0.5)
                base.screenshot(os.path.join(shots, "lowend-app-1180x980.png"))
                windows = [w for w in base.app_windows() if w[1] > 100]
                if windows:
                    resize(windows[0][0], 900, 700)
                resized = True
            if first is None:
                first = step_result(texts, '{"width"')
            if first is not None and not small_shot:
                time.sleep(1.0)
                base.screenshot(os.path.join(shots, "lowend-app-900x700.png"))
                small_shot = True
            time.sleep(0.2)
        base.check(proc.poll() is None, "the app runs until the steps are done")
        texts = [text for _, text in base.read_probe(probe)]
        failed = base.failed_steps(texts)
        base.check(not failed, f"every step finished ({failed})")
        print("at 1180 x 980:", full)
        print("at 900 x 700:", first)
        full = full or {}
        base.check(full.get("verdict", "").startswith("Cancelling: "), f"the scene cancels below 150 Hz ({full.get('verdict')})")
        base.check(full.get("classes") == "lowend__verdict lowend__verdict--bad", "the verdict is marked bad")
        value = full.get("value", "")
        base.check(value.startswith("-") and value.endswith(" dB vs power add"), f"the low-end sum is below a power add ({value})")
        base.check("Polarity flip" in full.get("buttons", []), f"the flip is offered ({full.get('buttons')})")
        base.check(first is not None and first.get("fix") is True, f"at the minimum size the panel still offers its fix ({first})")
        # The polarity experiment in the real app: the flip is measured against
        # the scene's reference, shown with Keep and Put back, and put back.
        flip = step_result(texts, '{"flip"') or {}
        back = step_result(texts, '{"back"') or {}
        print("polarity experiment:", flip, back)
        base.check(flip.get("during") is not None and flip.get("during") != flip.get("before"),
                   f"the flip turned this instance's polarity over ({flip})")
        base.check(bool(flip.get("flip")), f"the panel reports the measured change ({flip.get('flip')})")
        base.check(back.get("back") == flip.get("before"), f"Put back leaves the polarity as it was ({back})")
    finally:
        code = base.close_and_report(proc, probe)
    return code


if __name__ == "__main__":
    sys.exit(main())
