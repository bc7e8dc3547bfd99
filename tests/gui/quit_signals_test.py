#!/usr/bin/env python3
"""The standalone app under a virtual display (run by with-xvfb.sh) quits on
SIGTERM (what a desktop sends at log-out), SIGINT and SIGHUP as when its window
is closed: it exits with 0, its state and window position are in the settings
file, its readings file is gone and so is its web view's process.

usage: quit_signals_test.py <app>
"""
import os
import signal
import subprocess
import sys
import time
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from editor_page_test import (WEB_VIEW_CHILD, app_windows, check, end_app, failures,  # noqa: E402
                              intern_window_manager_atoms, processes)


def web_view_children(pid):
    """The web view processes the app started (our own executable, with the
    child's flag), still running."""
    return [p for p, state, parent, _, args in processes() if parent == pid and state != "Z" and WEB_VIEW_CHILD in args]


def running(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def saved_values(path):
    try:
        return {v.get("name"): v.get("val") for v in ET.parse(path).getroot().iter("VALUE")}
    except (OSError, ET.ParseError):
        return {}


def wait_until(seconds, condition):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.1)
    return condition()


def quit_by(app, sig, home, live, settings):
    name = signal.Signals(sig).name
    if os.path.exists(settings):
        os.remove(settings)
    with open(os.path.join(home, f"app-{name}.log"), "wb") as log:
        proc = subprocess.Popen([app], stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
    try:
        readings = os.path.join(live, f"{proc.pid}-1.json")
        children = []
        # The window shown, the page's process running, the readings published.
        ready = wait_until(90, lambda: proc.poll() is not None or (
            os.path.exists(readings) and [w for w in app_windows() if w[1] > 100] and web_view_children(proc.pid)))
        children = web_view_children(proc.pid)
        check(ready and proc.poll() is None and children, f"{name}: the app runs with its page and readings file")
        proc.send_signal(sig)
        try:
            code = proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            code = None
        check(code == 0, f"{name}: the app quits cleanly (exit {code})")
        values = saved_values(settings)
        check(values.get("filterState") and "windowX" in values,
              f"{name}: state and window position saved ({sorted(values)})")
        check(not os.path.exists(readings), f"{name}: the readings file is removed")
        check(wait_until(5, lambda: not any(running(c) for c in children)), f"{name}: the web view's process ended")
    finally:
        end_app(proc)


def main():
    app = sys.argv[1]
    home = os.environ["HOME"]
    config = os.environ.get("XDG_CONFIG_HOME") or os.path.join(home, ".config")
    live = os.path.join(config, "VornLabs", "Orvelline", "live")
    settings = os.path.join(config, "Orvelline.settings")
    intern_window_manager_atoms()
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        quit_by(app, sig, home, live, settings)
    if failures:
        for name in sorted(os.listdir(home)):
            if name.startswith("app-"):
                print(f"--- {name}"), print(open(os.path.join(home, name), errors="replace").read()[-1500:])
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
