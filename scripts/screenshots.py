#!/usr/bin/env python3
"""Takes the README's pictures of the app's tabs (run by scripts/screenshots.sh,
under a virtual display and with a fresh HOME from with-xvfb.sh).

A JACK server of our own runs its dummy driver, which keeps real time, and the
app opens it as a new user's app would open a sound card. Built-in test scenes
stand in for a mix: the editor's probe (tests/gui) plays them, clicks the tabs
and, after each has drawn for a few seconds, waits while the window is read
off the screen. Each picture is cut to the app's window and made small with
pngquant.

usage: screenshots.py <app> <output folder>
"""
import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "gui"))
import editor_page_test as base  # noqa: E402
import feedback_guard_test as jack_support  # noqa: E402

# (picture, tab, the simulate choice to play, seconds to draw first, further page steps).
# Scenes: 1 "Kick and bass adding", 6 "Far back and dull", 7 "Presence bump",
# 8 "A minor arpeggio".
RESET_STATS = ("js 5 (() => { const b = [...document.querySelectorAll('button')].find((e) => e.textContent.trim() === 'Reset stats');"
               " if (b) b.click(); return 'ok'; })()")
KEY_STEPS = [
    "js 5 (() => { const r = [...document.querySelectorAll('[role=radio]')].find((e) => e.textContent === '5s');"
    " if (r) r.click(); return 'ok'; })()",
    "js 5 (() => { const b = [...document.querySelectorAll('.key__bar button')].find((e) => e.textContent === 'Detect key');"
    " if (b && !window.__detect) { window.__detect = true; b.click(); } return 'ok'; })()",
    "js 20 (() => { const b = document.querySelector('.key__bar .toggle--primary');"
    " return b && !b.disabled && document.querySelector('.key__name') ? 'ok key' : 'wait'; })()",
]
SHOTS = [
    ("analyser", "analyser", 7, 4, []),
    ("loudness", "loudness", 7, 10, [RESET_STATS]),
    ("key", "key", 8, 2, KEY_STEPS),
    ("depth", "depth", 6, 5, []),
    ("phase", "phase", 1, 3, []),
    ("bands", "bands", 7, 2, []),
    ("assistant", "assistant", 7, 2, []),
]


def steps(home):
    lines = []
    for name, tab, scene, seconds, extra in SHOTS:
        lines.append(f"set simulate {scene}")
        lines.append(f"js 20 (() => {{ const t = document.getElementById('ovl-tab-{tab}'); if (!t) return 'wait';"
                     f" t.click(); return document.getElementById('ovl-panel-{tab}') ? 'ok {tab}' : 'wait'; }})()")
        lines.extend(extra)
        lines.append(f"js {seconds + 10} (() => {{ window.__since ??= {{}}; window.__since['{name}'] ??= Date.now();"
                     f" return Date.now() - window.__since['{name}'] > {seconds * 1000} ? 'ok shot {name}' : 'wait'; }})()")
        lines.append(f"wait 120 {os.path.join(home, name + '.taken')}")
    path = os.path.join(home, "steps.txt")
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    return path


def small(path):
    """Quantised to at most 256 colours when pngquant keeps it looking the same."""
    if shutil.which("pngquant") is None:
        print("pngquant is missing (scripts/install-packages.sh screenshots installs it); kept as it is")
        return
    subprocess.run(["pngquant", "--force", "--skip-if-larger", "--strip", "--speed", "1", "--quality", "80-100",
                    "--output", path, path], capture_output=True)


def main():
    app, out = sys.argv[1], os.path.abspath(sys.argv[2])
    home = os.environ["HOME"]
    os.makedirs(out, exist_ok=True)
    base.intern_window_manager_atoms()
    jack = jack_support.Jack()
    proc = None
    try:
        if jack.server is None:
            print(open(os.path.join(home, "jackd.log"), errors="replace").read()[-4000:])
            return 1
        alsa_conf = os.path.join(home, "alsa.conf")
        open(alsa_conf, "w").close()  # no ALSA card: the app opens the JACK server
        probe = os.path.join(home, "probe.log")
        env = dict(jack.env, ALSA_CONFIG_PATH=alsa_conf, ORVELLINE_GUI_PROBE=probe,
                   ORVELLINE_GUI_PROBE_SCENE=str(SHOTS[0][2]), ORVELLINE_GUI_STEPS=steps(home))
        with open(os.path.join(home, "app.log"), "wb") as log:
            proc = subprocess.Popen([app], env=env, stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
        taken = set()
        deadline = time.monotonic() + 600
        while time.monotonic() < deadline and proc.poll() is None:
            texts = [t for _, t in base.read_probe(probe)]
            for t in texts:
                if t.startswith("step ") and " ok shot " in t:
                    name = t.rsplit(" ", 1)[1]
                    if name in taken:
                        continue
                    windows = [w for w in base.app_windows() if w[1] > 100]
                    if windows:
                        _, w, h, x, y = windows[0]
                        path = os.path.join(out, name + ".png")
                        base.screenshot(path + ".tmp", box=(x, y, w, h))
                        small(path + ".tmp")
                        os.replace(path + ".tmp", path)
                        print(f"{path}: {os.path.getsize(path) // 1024} KB")
                    else:
                        print(f"{name}: no window to take")
                    taken.add(name)
                    open(os.path.join(home, name + ".taken"), "w").close()
            if "steps done" in texts or any(t.startswith("probe failed") for t in texts):
                break
            time.sleep(0.1)
        failed = [t for _, t in base.read_probe(probe) if " failed" in t]
        for t in failed:
            print("a step did not finish:", t[:300])
        missing = [s[0] for s in SHOTS if s[0] not in taken]
        if missing:
            print("not taken:", ", ".join(missing))
            print(open(os.path.join(home, "app.log"), errors="replace").read()[-3000:])
        return 1 if missing else 0
    finally:
        if proc is not None:
            base.close_app(proc)
            base.end_app(proc)
        jack.close()


if __name__ == "__main__":
    sys.exit(main())
