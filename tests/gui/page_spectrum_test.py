#!/usr/bin/env python3
"""The page's spectrum store and a key capture in the real app (run by
with-xvfb.sh), playing on ALSA's null device.

The editor pushes "orvellineSpectrum" every refresh period; the page keeps
what its spectrum store has received in #orv-spectrum, which the editor's test
probe (ORVELLINE_GUI_PROBE) reads with the rest of the page. With
ORVELLINE_GUI_PROBE_KEY=8 the probe then plays test scene 8 (an A minor
arpeggio), starts a 2 s key capture from the page (#orv-key-capture) and
reads the result, then switches the analyser to 65536 points for a while.
Prints the editor's host costs and the time of handing the large events to
the web view.

usage: page_spectrum_test.py <app>
"""
import fcntl
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import editor_page_test as base  # noqa: E402


def status(page, key):
    return json.loads(page[key]) if page and page.get(key) else {}


def page_after(lines, prefix):
    """The page as the probe noted it after prefix ({} when it did not)."""
    for _, text in lines:
        if text.startswith(prefix) and text[len(prefix):].startswith("{"):
            return json.loads(text[len(prefix):])
    return {}


def command_pipe_size(app_pid):
    """The size of the pipe that carries the app's commands to its web view's
    process (the read end is that process's first argument after the flag),
    or None when no such process runs."""
    for pid, _, parent, _, args in base.processes():
        if parent != app_pid or base.WEB_VIEW_CHILD not in args:
            continue
        fd = int(args[args.index(base.WEB_VIEW_CHILD) + 1])
        pipe = os.open(f"/proc/{pid}/fd/{fd}", os.O_RDONLY | os.O_NONBLOCK)
        try:
            return fcntl.fcntl(pipe, fcntl.F_GETPIPE_SZ)
        finally:
            os.close(pipe)
    return None


def main():
    app = sys.argv[1]
    home = os.environ["HOME"]
    probe = os.path.join(home, "probe.log")
    env = dict(ORVELLINE_GUI_PROBE_KEY="8", **base.null_device_env(home))
    proc = base.run_with_probe(app, probe, env, seconds=120)
    try:
        # Room for the largest events, so handing one over never waits for
        # the web view to read the one before.
        size = command_pipe_size(proc.pid)
        base.check(size is not None and size >= 1 << 20, f"the web view's command pipe holds 1 MiB ({size} bytes)")
        lines = base.read_probe(probe)
        first = page_after(lines, "page shows ")
        key_page = page_after(lines, "page after key ")
        large = page_after(lines, "page large ")
        # The first read may come before the first spectrum event on a busy
        # machine; the read after the key capture always follows several.
        spectrum = status(first, "spectrum")
        if spectrum.get("frames", 0) == 0:
            spectrum = status(key_page, "spectrum")
        key = status(key_page, "spectrum").get("key") or {}
        print("spectrum status:", spectrum)
        print("after the key capture:", status(key_page, "spectrum"), status(key_page, "meters"))
        print("at 65536 points:", status(large, "spectrum"), status(large, "meters"))
        for _, text in lines:
            if text.startswith("sent ") or text.startswith("probe failed") or text.startswith("key capture"):
                print("editor:", text)
        base.check(proc.poll() is None, "the app runs until the page check is done")
        base.check(spectrum.get("frames", 0) > 0, "the page's spectrum store received the plug-in's events")
        base.check(spectrum.get("bins") == 4097 and spectrum.get("avg") == 4097, "with 4097 bins at 8192 points")
        base.check(spectrum.get("spaceL") == 4097, "and the stereo space's 4097 bins")
        base.check(key.get("valid") is True and key.get("index") == 21,
                   "a 2 s capture of scene 8 started from the page ends valid with A minor (21)")
        base.check(status(large, "spectrum").get("bins") == 32769, "the page received events of 65536 points")
        named, later = (status(page_after(lines, p), "meters") for p in ("page named ", "page named later "))
        print("with a reference name beyond ASCII:", named, later)
        base.check(named.get("refPeer") == "B\u00e4sse \u2713", "events carry a reference name beyond ASCII")
        base.check(later.get("frames", 0) > named.get("frames", 0), "and keep arriving")
    finally:
        code = base.close_and_report(proc, probe)
    return code


if __name__ == "__main__":
    sys.exit(main())
