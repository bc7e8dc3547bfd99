#!/usr/bin/env python3
"""The page's wave and goniometer in the real app (run by with-xvfb.sh).

The app starts with ALSA's null device open and the editor's probe plays a
test scene from the page's reveal on, so the processor runs and the editor's meters events carry real
waveforms. The page's status (#orv-meters, read by the editor's probe) says
where the wave canvas and the Phase tab sit; the screen itself (xwd) is then
read: the page's background is the default theme's, the wave canvas holds
traces across many rows of its plot, and after a click on the Phase tab
(XTest) the goniometer draws its trace. Screenshots of both tabs go to the
build folder.

usage: page_views_test.py <app> <screenshot folder>
"""
import ctypes
import json
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import editor_page_test as base  # noqa: E402

SCENE = 5  # "Too hot": loud, so both views span much of their plots


def click(x, y):
    lib = base.x11()
    xtst = ctypes.cdll.LoadLibrary("libXtst.so.6")
    xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
    xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
    display = lib.XOpenDisplay(None)
    if not display:
        raise RuntimeError("cannot open the display")
    xtst.XTestFakeMotionEvent(display, -1, int(x), int(y), 0)
    lib.XFlush(display)
    time.sleep(0.1)
    xtst.XTestFakeButtonEvent(display, 1, 1, 0)
    xtst.XTestFakeButtonEvent(display, 1, 0, 50)
    lib.XFlush(display)
    lib.XCloseDisplay(display)


def near(pixel, colour, tolerance=2):
    return all(abs(a - b) <= tolerance for a, b in zip(pixel, colour))


def pixel(rows, x, y):
    row = rows[y]
    return row[3 * x], row[3 * x + 1], row[3 * x + 2]


def page_origin(rows, window):
    """Where the page's top-left corner is on the screen: the first pixel of
    the page's background inside the window, below the window's title bar."""
    _, w, h, x, y = window
    x, y = max(0, x), max(0, y)
    for yy in range(y, y + min(h, 160)):
        if near(pixel(rows, x + 20, yy), base.GUNMETAL) and near(pixel(rows, x + 20, yy + 2), base.GUNMETAL):
            xx = x
            while xx < x + 20 and not near(pixel(rows, xx, yy + 2), base.GUNMETAL):
                xx += 1
            return xx, yy
    return None


def lit(rows, left, top, right, bottom, blue=False):
    """Pixels of a trace and the rows that hold them: much brighter than the
    dark plot, or (blue) a clearly blue pixel brighter than the grid lines."""
    count, lines = 0, set()
    for yy in range(top, bottom):
        for xx in range(left, right):
            r, g, b = pixel(rows, xx, yy)
            if (b > 150 and b > r + 60) if blue else (r + g + b > 380):
                count += 1
                lines.add(yy)
    return count, len(lines)


def main():
    app, shots = sys.argv[1], sys.argv[2]
    home = os.environ["HOME"]
    probe = os.path.join(home, "probe.log")
    base.intern_window_manager_atoms()
    env = dict(os.environ, ORVELLINE_GUI_PROBE=probe, ORVELLINE_GUI_PROBE_SCENE=str(SCENE), **base.null_device_env(home))
    with open(os.path.join(home, "app.log"), "wb") as log:
        proc = subprocess.Popen([app], env=env, stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
    try:
        deadline = time.monotonic() + 90
        while time.monotonic() < deadline and proc.poll() is None:
            if any(t == "probe done" or t.startswith("probe failed") for _, t in base.read_probe(probe)):
                break
            time.sleep(0.1)
        base.check(proc.poll() is None, "the app runs until the page check is done")
        lines = base.read_probe(probe)
        # Read once the check's own changes are undone (the output gain it moves
        # shows in the header and shifts the tab bar while it lasts).
        page = base.page_json(lines, "page settled ") or base.page_json(lines, "page shows ") or base.page_json(lines, "page ")
        status = json.loads(page["meters"]) if page.get("meters") else {}
        print("page status:", status)
        base.check(status.get("background") == "rgb(25, 28, 31)", f"the page's background is gunmetal's ({status.get('background')})")
        base.check(status.get("wave", 0) >= 4 and status.get("waveCanvas") and status.get("phaseTab"),
                   "the page knows where its wave canvas and Phase tab are")
        time.sleep(1.0)
        windows = [w for w in base.app_windows() if w[1] > 100]
        base.check(len(windows) == 1, f"one app window ({windows})")
        if not windows or not status.get("waveCanvas") or not status.get("phaseTab"):
            raise SystemExit(1)
        width, height, rows = base.screenshot(os.path.join(shots, "page_views_analyser.png"))
        origin = page_origin(rows, windows[0])
        base.check(origin is not None, f"the page's gunmetal background shows on the screen ({origin})")
        if origin is None:
            raise SystemExit(1)
        ox, oy = origin
        wx, wy, ww, wh = status["waveCanvas"]
        count, nrows = lit(rows, ox + wx + 10, oy + wy + 22, ox + wx + ww - 10, oy + wy + wh - 20)
        base.check(count > 300 and nrows > 12, f"the wave canvas draws the scene's waveform ({count} pixels on {nrows} rows)")

        px, py, pw, ph = status["phaseTab"]
        click(ox + px + pw / 2, oy + py + ph / 2)
        time.sleep(1.5)
        _, _, rows = base.screenshot(os.path.join(shots, "page_views_phase.png"))
        # The goniometer sits at the left of the Phase card, left of the level
        # bars; its trace is the theme's blue.
        page_width = windows[0][1]
        count, nrows = lit(rows, ox + 20, oy + 50, ox + int(0.42 * page_width), oy + 460, blue=True)
        base.check(count > 60 and nrows > 20, f"the goniometer draws the scene's stereo trace ({count} pixels on {nrows} rows)")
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
        print(f"{len(base.failures)} check(s) failed")
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
