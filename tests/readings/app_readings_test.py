#!/usr/bin/env python3
"""The standalone app under a virtual display (run by with-xvfb.sh) publishes
its instance's readings file while it runs, and removes it when the user
closes the window. (SIGTERM, SIGINT and SIGHUP quit as the window's close does,
tests/gui/quit_signals_test.py; a process killed by SIGKILL leaves its file
behind until another publisher removes it, test_readings_processes.py.)

usage: app_readings_test.py <app>
"""
import json
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "gui"))
from editor_page_test import app_windows, close_window, intern_window_manager_atoms, wait_after_close  # noqa: E402

failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


def capture_request(requests, proc):
    """A request for 2 s: answered with a snapshot when the app hears audio,
    else with the no-audio message (a virtual display may have no sound card)."""
    os.makedirs(requests, exist_ok=True)
    tmp = os.path.join(requests, ".app-1.part")
    with open(tmp, "w", encoding="utf-8") as f:
        json.dump({"id": "app-1", "target": " orvelline 1 ", "name": "App capture", "seconds": 2}, f)
    os.rename(tmp, os.path.join(requests, "app-1.json"))
    done = os.path.join(requests, "app-1.done.json")
    for _ in range(200):
        if os.path.exists(done) or proc.poll() is not None:
            break
        time.sleep(0.1)
    answer = json.load(open(done, encoding="utf-8")) if os.path.exists(done) else None
    print(f"capture answer: {answer}")
    check(answer is not None and list(answer) == ["id", "ok", "snapshot", "error"], "the app answered the request")
    if answer:
        snapshots = os.path.join(os.path.dirname(requests), "snapshots")
        if answer["ok"]:
            check(os.path.exists(os.path.join(snapshots, "App capture.json")), "its snapshot was saved")
        else:
            check(answer["error"] == "Orvelline has no audio yet (the host has not started it).", "no audio, no snapshot")
    check(sorted(os.listdir(requests)) == ["app-1.done.json"], f"only the answer is left ({os.listdir(requests)})")


def main():
    app = sys.argv[1]
    home = os.environ["HOME"]
    config = os.environ.get("XDG_CONFIG_HOME") or os.path.join(home, ".config")
    live = os.path.join(config, "VornLabs", "Orvelline", "live")
    intern_window_manager_atoms()
    with open(os.path.join(home, "app.log"), "wb") as log:
        proc = subprocess.Popen([app], stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
    try:
        path = os.path.join(live, f"{proc.pid}-1.json")
        doc = None
        for _ in range(300):  # polled: the first file comes about a second after start
            if proc.poll() is not None:
                break
            try:
                with open(path, "rb") as f:
                    raw = f.read()
                doc = json.loads(raw)
                break
            except FileNotFoundError:
                time.sleep(0.1)
        check(doc is not None, f"the running app published {path}")
        if doc:
            check(doc["format"] == 1 and doc["id"] == f"{proc.pid}-1", f"its id is <pid>-1 ({doc['id']})")
            check(doc["instance"] == "Orvelline 1", f"its instance name ({doc['instance']})")
            check(b"\r\n" in raw and not raw.startswith(b"\xef\xbb\xbf"), "CR LF lines, no byte-order mark")
            print(f"product folder: {os.path.dirname(live)}; sampleRate {doc['sampleRate']}")
            check(list(doc["capture"]) == ["state", "name", "progress"] and doc["capture"]["state"] == "idle",
                  f"an idle capture status ({doc['capture']})")
            capture_request(os.path.join(os.path.dirname(live), "requests"), proc)
        windows = []
        for _ in range(100):
            windows = [w for w in app_windows() if w[1] > 100]
            if windows:
                break
            time.sleep(0.1)
        check(len(windows) == 1, f"one app window ({windows})")
        code = None
        if windows:
            close_window(windows[0][0])
            code = wait_after_close(proc, windows[0][0])
        check(code == 0, f"closing the window ends the process cleanly (exit {code})")
        left = os.listdir(live) if os.path.isdir(live) else []
        check(left == [], f"the readings file went with the instance (left: {left})")
    finally:
        try:
            os.killpg(proc.pid, 9)
        except ProcessLookupError:
            pass
        proc.wait()
    if failures:
        print("--- app log"), print(open(os.path.join(home, "app.log"), errors="replace").read()[-3000:])
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
