#!/usr/bin/env python3
"""The Spectrum and Space panes in the real app (run by with-xvfb.sh), playing
a test scene on ALSA's null device.

With ORVELLINE_GUI_PROBE_PANES=<scene> the editor's test probe plays that
scene, chooses Block 4096 on the page's Spectrum pane as a user does and
reads the page again; the page's check area (#orv-spectrum) gives the spectrum
store's frames, the pane's legend info and where both plots sit. This checks
that the panes draw the editor's events at 8192 points and then at 4096, with
the legend "4096 · <rate / 4096> Hz/bin", and keeps a screenshot of the
window with the scene playing.

usage: page_panes_test.py <app> <screenshot.png>
"""
import json
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import editor_page_test as base  # noqa: E402

SCENE = 1  # "Kick and bass adding": a spectrum and a stereo image to draw


def spectrum_after(lines, prefix):
    for _, text in lines:
        if text.startswith(prefix) and text[len(prefix):].startswith("{"):
            page = json.loads(text[len(prefix):])
            return json.loads(page["spectrum"]) if page.get("spectrum") else {}
    return {}


def main():
    app, shot = sys.argv[1], sys.argv[2]
    home = os.environ["HOME"]
    probe = os.path.join(home, "probe.log")
    env = dict(ORVELLINE_GUI_PROBE_PANES=str(SCENE), **base.null_device_env(home))
    proc = base.run_with_probe(app, probe, env, seconds=120)
    try:
        lines = base.read_probe(probe)
        playing = spectrum_after(lines, "page playing ")
        block = spectrum_after(lines, "page block ")
        chosen = base.find(lines, "block on the page: ")
        rate_line = base.find(lines, "sample rate ")
        rate = float(rate_line[1].split()[-1]) if rate_line else 0.0
        print("playing:", playing)
        print("after Block 4096:", block)
        print("sample rate:", rate)
        base.check(proc.poll() is None, "the app runs until the page check is done")
        base.check(playing.get("frames", 0) > 0 and playing.get("bins") == 4097, "the page draws the editor's spectrum events at 8192 points")
        canvases = [playing.get("spectrumCanvas") or [0, 0, 0, 0], playing.get("spaceCanvas") or [0, 0, 0, 0]]
        base.check(all(c[2] > 100 and c[3] > 50 for c in canvases), f"both plots have room on the screen ({canvases})")
        base.check(re.fullmatch(r"8192 · \d+\.\d Hz/bin", playing.get("legend") or "") is not None,
                   f"the legend names the block and the bin width ({playing.get('legend')})")
        base.check(chosen is not None and chosen[1].endswith("chosen"), "Block 4096 was chosen on the page")
        expected = f"4096 · {rate / 4096:.1f} Hz/bin"
        base.check(rate > 0 and block.get("legend") == expected, f"then the legend reads {expected!r} ({block.get('legend')!r})")
        base.check(block.get("bins") == 2049, "and the events carry 2049 bins")
        if proc.poll() is None:
            width, height, _ = base.screenshot(shot)
            print(f"screenshot: {shot} ({width}x{height})")
    finally:
        code = base.close_and_report(proc, probe)
    return code


if __name__ == "__main__":
    sys.exit(main())
