#!/usr/bin/python3
"""The page's cost in the real app's web view: the CPU the WebKitGTK web
process uses per tab, read from /proc, with a test scene playing. Run by hand
after a build; not a test.

Each run starts the standalone app under its own virtual display
(scripts/with-xvfb.sh) on a JACK server of our own with the dummy driver,
which keeps real time (tests/gui/feedback_guard_test.py's Jack), at the
window size asked for. The editor's probe plays scene 1 ("Kick and bass
adding") or none (silence: the readings do not change), opens each tab, and
for the Hold row switches Hold on the analyser card; after 3 s of settling
the web process's user and system time (its /proc/<pid>/stat) and the app's
own are read over the given seconds. 100 % is one core.

usage: bench/page_webview_cpu.py [--app PATH]... [--seconds 20] [--sizes 1180x980,900x700]
                                [--tabs analyser,loudness,...] [--states playing,silence,hold]
With several --app (a build from before a change and one from after) the runs
alternate between them, so both see the same machine load.
"""
import argparse
import json
import os
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "gui"))

TABS = ["analyser", "loudness", "key", "depth", "phase", "bands", "assistant"]
TICK = os.sysconf("SC_CLK_TCK")


def cpu_ticks(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime, stime


def descendants(root):
    """Every process below root, with its command name."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                text = f.read()
        except OSError:
            continue
        name = text[text.index("(") + 1:text.rindex(")")]
        ppid = int(text.rsplit(")", 1)[1].split()[1])
        children.setdefault(ppid, []).append((int(entry), name))
    out, todo = [], [root]
    while todo:
        for pid, name in children.get(todo.pop(), []):
            out.append((pid, name))
            todo.append(pid)
    return out


def web_process(app_pid):
    hits = [pid for pid, name in descendants(app_pid) if name.startswith("WebKitWebProce")]
    return hits[0] if hits else None


def steps_file(home, tab, state, marker, extra=""):
    scene = 0 if state == "silence" else 1
    lines = [f"set simulate {scene}",
             f"js 20 (() => {{ const t = document.getElementById('ovl-tab-{tab}'); if (!t) return 'wait';"
             f" t.click(); return document.getElementById('ovl-panel-{tab}') ? 'ok tab' : 'wait'; }})()"]
    if state == "hold":
        lines.append("js 10 (() => { const b = [...document.querySelectorAll('.card--scope .hbar button')]"
                     ".find((e) => e.textContent.trim() === 'Hold'); if (b) b.click();"
                     " return b ? 'ok held' : 'wait'; })()")
    if extra:
        lines.append("js 5 (() => { " + extra + "; return 'ok extra'; })()")
    lines.append("js 10 (() => { window.__since ??= Date.now(); return Date.now() - window.__since > 3000 ? 'ok settled' : 'wait'; })()")
    lines.append(f"wait {int(1e4)} {marker}")
    path = os.path.join(home, "steps.txt")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    return path


def child(app, tab, state, size, seconds, extra=""):
    """Runs inside with-xvfb.sh: one app run, prints one JSON line."""
    import editor_page_test as base
    import feedback_guard_test as jack_support

    home = os.environ["HOME"]
    width, height = (int(v) for v in size.split("x"))
    base.intern_window_manager_atoms()
    jack = jack_support.Jack()
    proc = None
    result = {"failed": "no JACK server"}
    try:
        if jack.server is None:
            return
        alsa_conf = os.path.join(home, "alsa.conf")
        open(alsa_conf, "w").close()
        probe = os.path.join(home, "probe.log")
        marker = os.path.join(home, "measured")
        env = dict(jack.env, ALSA_CONFIG_PATH=alsa_conf, ORVELLINE_GUI_PROBE=probe,
                   ORVELLINE_GUI_STEPS=steps_file(home, tab, state, marker, extra))
        with open(os.path.join(home, "app.log"), "wb") as log:
            proc = subprocess.Popen([app], env=env, stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
        deadline = time.monotonic() + 120
        resized = False
        result = {"failed": "the steps did not settle"}
        while time.monotonic() < deadline and proc.poll() is None:
            texts = [t for _, t in base.read_probe(probe)]
            if not resized and any(t.startswith("probe browser") for t in texts):
                windows = [w for w in base.app_windows() if w[1] > 100]
                if windows and (width, height) != (1180, 980):
                    import page_lowend_test
                    page_lowend_test.resize(windows[0][0], width, height)
                resized = True
            if any(" ok settled" in t for t in texts):
                web = web_process(proc.pid)
                if web is None:
                    result = {"failed": "no web process"}
                    break
                t0, w0, a0 = time.monotonic(), cpu_ticks(web), cpu_ticks(proc.pid)
                time.sleep(seconds)
                t1, w1, a1 = time.monotonic(), cpu_ticks(web), cpu_ticks(proc.pid)
                result = {"web": 100.0 * (w1 - w0) / TICK / (t1 - t0), "app": 100.0 * (a1 - a0) / TICK / (t1 - t0)}
                open(marker, "w").close()
                break
            if any(t.startswith("probe failed") or " failed " in t for t in texts):
                result = {"failed": next(t for t in texts if "failed" in t)[:200]}
                break
            time.sleep(0.2)
    finally:
        if proc is not None:
            base.close_app(proc)
            base.end_app(proc)
        jack.close()
        print("RESULT " + json.dumps(result))


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--child":
        child(sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5], float(sys.argv[6]), sys.argv[7] if len(sys.argv) > 7 else "")
        return
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", action="append")
    parser.add_argument("--seconds", type=float, default=20)
    parser.add_argument("--sizes", default="1180x980,900x700")
    parser.add_argument("--tabs", default=",".join(TABS))
    parser.add_argument("--states", default="playing,silence,hold")
    # a script run on the page before the measurement (to try what costs what)
    parser.add_argument("--page-script", default="")
    args = parser.parse_args()
    apps = args.app or [os.path.join(ROOT, "build/processor/Orvelline_artefacts/RelWithDebInfo/Standalone/Orvelline")]
    xvfb = os.path.join(ROOT, "scripts", "with-xvfb.sh")
    print(f"web view process CPU over {args.seconds:g} s, % of one core (the app's own process in brackets)")
    for size in args.sizes.split(","):
        for state in args.states.split(","):
            for tab in args.tabs.split(","):
                if state == "hold" and tab != "analyser":
                    continue
                cells = []
                for app in apps:
                    out = subprocess.run([xvfb, sys.executable, os.path.abspath(__file__), "--child", app, tab, state, size,
                                          str(args.seconds), args.page_script],
                                         capture_output=True, text=True,
                                         env=dict(os.environ, ORVELLINE_XVFB_SCREEN="1600x1100x24", ORVELLINE_GUI_TIMEOUT="300"))
                    line = next((l for l in out.stdout.splitlines() if l.startswith("RESULT ")), None)
                    data = json.loads(line[len("RESULT "):]) if line else {"failed": (out.stdout + out.stderr)[-300:]}
                    cells.append(f"{data['web']:5.1f} ({data['app']:4.1f})" if "web" in data else f"failed: {data['failed']}")
                print(f"{size:>9} {state:<8} {tab:<10} " + "   ".join(cells))
                sys.stdout.flush()


if __name__ == "__main__":
    main()
