#!/usr/bin/env python3
"""Closing the app while its web view's process is slow to end (here: stopped
for three seconds, longer than the editor waits for it) still ends the app
cleanly, and leaves no web view process behind.

usage: slow_web_view_close_test.py <app>
"""
import os
import signal
import sys
import tempfile
import time

import editor_page_test as base


def web_view_processes(group):
    """The app's web view helper processes: its own executable started as the
    web view's child, in the app's process group."""
    return [p for p, _, _, g, args in base.processes() if p != group and g == group and base.WEB_VIEW_CHILD in args]


def main():
    app = sys.argv[1]
    probe = os.path.join(tempfile.mkdtemp(), "probe.log")
    proc = base.run_with_probe(app, probe)
    try:
        lines = base.read_probe(probe)
        base.check(base.find(lines, "probe done") is not None, "the page loaded")
        children = web_view_processes(proc.pid)
        base.check(len(children) == 1, f"one web view process ({children})")
        for pid in children:
            os.kill(pid, signal.SIGSTOP)
        windows = [w for w in base.app_windows() if w[1] > 100]
        base.check(len(windows) == 1, "one app window")
        if windows:
            base.close_window(windows[0][0])
        time.sleep(3)
        for pid in children:
            try:
                os.kill(pid, signal.SIGCONT)
            except ProcessLookupError:
                pass
        code = base.wait_after_close(proc, windows[0][0]) if windows else None
        base.check(code == 0, f"the app ended cleanly (exit {code})")
        base.check(all(not os.path.exists(f"/proc/{pid}") for pid in children), "no web view process is left")
    finally:
        base.end_app(proc)
    if base.failures:
        print(open(os.path.join(os.environ["HOME"], "app.log"), errors="replace").read())
        print(f"{len(base.failures)} check(s) failed")
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
