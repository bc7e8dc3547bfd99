#!/usr/bin/env python3
"""The editor tick's host cost in the real app, run by hand after a build.

Starts the standalone app on ALSA's null device under its own virtual display
(scripts/with-xvfb.sh) for each analyser block and test scene asked for, lets
the editor's probe check the page, then sets the block from the page and reads
the page's meters status every 100 ms: hostMs (the whole tick, averaged by the
editor) and its spectrum part. The probe's "sent N bytes in X ms" notes give
what handing one event to the web view costs. Scene 0 is idle (silence).

usage: bench/tick_cost.py [--app PATH]... [--blocks 8192,65536] [--scenes 0,1]
                          [--rounds 1] [--seconds 8]
With several --app (say a build from before a change and one from after) the
runs alternate between them, so both see the same machine load.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "gui"))

SAMPLE_SCRIPT = (
    "(() => { const el = document.getElementById('orv-meters');"
    " if (!el || !el.textContent) return 'wait';"
    " const m = JSON.parse(el.textContent);"
    " const s = (window.__tickCost = window.__tickCost || {t0: Date.now(), host: [], spectrum: []});"
    " if (Date.now() - s.t0 < 2000) return 'wait';"
    " s.host.push(m.hostMs); s.spectrum.push(m.spectrumMs);"
    " if (s.host.length < %d) return 'wait';"
    " const sp = document.getElementById('orv-spectrum');"
    " const bins = sp && sp.textContent ? JSON.parse(sp.textContent).bins : 0;"
    " return 'ok ' + JSON.stringify({host: s.host, spectrum: s.spectrum, bins}); })()"
)


def child(app, block, scene, seconds):
    """Runs inside with-xvfb.sh: one app run, prints one JSON line."""
    import editor_page_test as base

    home = os.environ["HOME"]
    probe = os.path.join(home, "probe.log")
    conf = os.path.join(home, "alsa.conf")
    with open(conf, "w") as f:
        f.write('pcm.!default {\n  type null\n  hint { show on description "Null output" }\n}\n')
    samples = int(seconds * 10)
    steps = os.path.join(home, "steps.txt")
    with open(steps, "w") as f:
        f.write("js 10 (window.__JUCE__.backend.emitEvent('__juce__invoke', {name: 'orvellineSetAnalyser',"
                f" params: [{{block: {block}}}], resultId: 9100001}}), 'ok asked')\n")
        f.write(f"js {seconds + 30} " + SAMPLE_SCRIPT % samples + "\n")
    base.intern_window_manager_atoms()
    env = dict(os.environ, ORVELLINE_GUI_PROBE=probe, ORVELLINE_GUI_STEPS=steps, ALSA_CONFIG_PATH=conf,
               JACK_NO_START_SERVER="1", JACK_DEFAULT_SERVER=f"orvelline-no-server-{os.getpid()}")
    if scene:
        env["ORVELLINE_GUI_PROBE_SCENE"] = str(scene)
    with open(os.path.join(home, "app.log"), "wb") as log:
        proc = subprocess.Popen([app], env=env, stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
    result = None
    try:
        deadline = time.monotonic() + 90 + seconds
        while time.monotonic() < deadline and proc.poll() is None and result is None:
            for _, text in base.read_probe(probe):
                if text.startswith("step 2 ok "):
                    result = json.loads(text[len("step 2 ok "):])
                elif text.startswith("probe failed") or text.startswith("step 2 failed"):
                    result = {"failed": text}
            time.sleep(0.2)
        sends = [text for _, text in base.read_probe(probe) if text.startswith("sent ")]
        steps_seen = [text[:200] for _, text in base.read_probe(probe) if text.startswith("step") or text.startswith("probe")]
    finally:
        windows = [w for w in base.app_windows() if w[1] > 100]
        if windows:
            base.close_window(windows[0][0])
        try:
            proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, 9)
            proc.wait()
    print("RESULT " + json.dumps({"result": result, "sends": sends, "steps": steps_seen}))


def summary(values):
    values = [v for v in values if v is not None]
    if not values:
        return "-"
    return f"median {statistics.median(values):.3f} ms (min {min(values):.3f}, max {max(values):.3f})"


def sends_summary(sends):
    small, large = [], []
    for text in sends:
        parts = text.split()
        (large if int(parts[1]) > 60000 else small).append((int(parts[1]), float(parts[4])))
    out = []
    for name, group in (("meters", small), ("spectrum", large)):
        if group:
            out.append(f"{name} event ~{int(statistics.median(b for b, _ in group)) // 1000} KB sent in"
                       f" median {statistics.median(ms for _, ms in group):.3f} ms")
    return "; ".join(out)


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--child":
        child(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), float(sys.argv[5]))
        return
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", action="append")
    parser.add_argument("--blocks", default="8192,65536")
    parser.add_argument("--scenes", default="0,1")
    parser.add_argument("--rounds", type=int, default=1)
    parser.add_argument("--seconds", type=float, default=8)
    args = parser.parse_args()
    apps = args.app or [os.path.join(ROOT, "build/processor/Orvelline_artefacts/RelWithDebInfo/Standalone/Orvelline")]
    xvfb = os.path.join(ROOT, "scripts", "with-xvfb.sh")
    for rnd in range(args.rounds):
        for block in (int(b) for b in args.blocks.split(",")):
            for scene in (int(s) for s in args.scenes.split(",")):
                for app in apps:
                    out = subprocess.run([xvfb, sys.executable, os.path.abspath(__file__), "--child", app, str(block),
                                          str(scene), str(args.seconds)],
                                         capture_output=True, text=True, env=dict(os.environ, ORVELLINE_XVFB_SCREEN="1600x1000x24"))
                    line = next((l for l in out.stdout.splitlines() if l.startswith("RESULT ")), None)
                    label = f"round {rnd + 1} block {block} scene {scene} {app}"
                    if line is None:
                        print(label + ": no result\n" + out.stdout[-2000:] + out.stderr[-2000:])
                        continue
                    data = json.loads(line[len("RESULT "):])
                    result = data["result"] or {}
                    if "host" not in result:
                        print(label + f": failed {result}")
                        continue
                    print(f"{label} ({result.get('bins')} bins)")
                    print("  hostMs     " + summary(result["host"]))
                    print("  spectrumMs " + summary(result["spectrum"]))
                    print("  " + sends_summary(data["sends"]))
                    sys.stdout.flush()


if __name__ == "__main__":
    main()
