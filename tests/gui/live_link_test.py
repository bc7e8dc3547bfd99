#!/usr/bin/env python3
"""The Live link dialog in the real app against the fake Live (run by
with-xvfb.sh).

The fake Live (tests/live/fake_live/fake_host.py) runs the real Remote Script
as a process on a free port; the bridge's settings file in the fresh home
names that port, as the installer writes it. The editor's test probe then
opens the dialog from the Live pill, presses "Test the link" and reads the
test's line, the track table and the pill. The line must say Live answered
in some milliseconds with the fake set's tempo and track count, and the table
must list the fake set's tracks, returns and master in that order. A
screenshot of the dialog is kept.

usage: live_link_test.py <app> <python> <fake_host.py> <artefact folder>
"""
import json
import os
import socket
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import editor_page_test as base  # noqa: E402

ASCII = "const ascii = (t) => t.replace(/[\\u0080-\\uffff]/g, (c) => '\\\\u' + c.charCodeAt(0).toString(16).padStart(4, '0'));"
STEPS = [
    "js 30 (() => { const p = document.querySelector('button.live-pill'); if (!p) return 'wait'; "
    "if (document.querySelector('dialog.live--link')?.open) return 'ok open'; p.click(); return 'wait'; })()",
    "js 30 (() => { " + ASCII + " const b = document.querySelector('.live__test'); if (!b) return 'wait'; "
    "if (!window.__tested) { window.__tested = true; b.click(); return 'wait'; } "
    "const line = document.querySelector('.live__testline')?.textContent; if (!line) return 'wait'; "
    "const rows = [...document.querySelectorAll('.live__tracks tbody tr')].map((tr) => ({ "
    "name: tr.querySelector('.live__trackname > span:nth-child(2)')?.textContent, ovl: tr.className === 'live__track--ovl' })); "
    "return 'ok ' + ascii(JSON.stringify({ line, rows })); })()",
    "js 20 (() => { const p = document.querySelector('button.live-pill'); "
    "return p && p.className.includes('pill--on') ? 'ok ' + JSON.stringify({ pill: p.className, text: p.textContent, "
    "state: document.querySelector('.live__state')?.textContent }) : 'wait'; })()",
    "js 10 (() => { window.__shown ??= Date.now(); return Date.now() - window.__shown > 2500 ? 'ok shown' : 'wait'; })()",
    "js 30 (() => { " + ASCII + " const b = document.querySelector('.live__find'); if (!b) return 'wait'; "
    "if (!window.__found) { if (b.disabled) return 'wait'; window.__found = true; b.click(); return 'wait'; } "
    "const line = document.querySelector('.live__findline')?.textContent; if (!line || b.disabled) return 'wait'; "
    "return 'ok ' + ascii(JSON.stringify({ line, name: document.querySelector('.name-wrap input.name-input')?.value ?? null })); })()",
]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def write_settings(home, port):
    """The bridge's settings file as the installer writes it: live-bridge.json in
    the product folder, CR LF line ends."""
    folder = os.path.join(home, ".config", "VornLabs", "Orvelline")
    os.makedirs(folder, exist_ok=True)
    text = json.dumps({"port": port, "scriptDir": ""}, indent=2).replace("\n", "\r\n")
    with open(os.path.join(folder, "live-bridge.json"), "w", encoding="utf-8", newline="") as f:
        f.write(text)


def start_fake(python, host, port):
    fake = subprocess.Popen([python, host], env=dict(os.environ, ORVELLINE_LIVE_PORT=str(port)), stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, text=True, bufsize=1)
    ready = fake.stdout.readline().strip()
    if ready != f"ready {port}":
        fake.kill()
        raise SystemExit(f"the fake Live did not start ({ready!r})")
    fake.stdin.write("dump\n")
    return fake, json.loads(fake.stdout.readline())


def step_result(texts, number):
    hit = next((t for t in texts if t.startswith(f"step {number} ok ")), None)
    if hit is None:
        return None
    rest = hit[len(f"step {number} ok "):]
    try:
        return json.loads(rest)
    except ValueError:
        return rest


def main():
    app, python, host, artefacts = sys.argv[1:5]
    home = os.environ["HOME"]
    os.makedirs(artefacts, exist_ok=True)
    port = free_port()
    write_settings(home, port)
    fake, world = start_fake(python, host, port)
    expected = [t["name"] for t in world["tracks"]] + [t["name"] for t in world["returns"]] + [world["master"]["name"]]
    print(f"fake Live on port {port}: {expected}, {world['tempo']} BPM")

    probe = os.path.join(home, "probe.log")
    steps = os.path.join(home, "steps.txt")
    with open(steps, "w", encoding="utf-8") as f:
        f.write("\n".join(STEPS) + "\n")
    proc = base.run_with_probe(app, probe, {"ORVELLINE_GUI_STEPS": steps, **base.null_device_env(home)})
    shot = os.path.join(artefacts, "live_dialog.png")
    try:
        deadline = time.monotonic() + 150
        shot_taken = False
        while time.monotonic() < deadline and proc.poll() is None:
            texts = [text for _, text in base.read_probe(probe)]
            if not shot_taken and step_result(texts, 3) is not None:
                time.sleep(0.5)
                base.screenshot(shot)
                shot_taken = True
                print(f"screenshot: {shot}")
            if "steps done" in texts or any(t.startswith("probe failed") for t in texts):
                break
            time.sleep(0.2)
        texts = [text for _, text in base.read_probe(probe)]
        failed = base.failed_steps(texts)
        base.check(not failed, f"every step finished ({failed})")
        base.check(shot_taken, "a screenshot of the dialog was taken")
        test = step_result(texts, 2) or {}
        line = test.get("line", "") if isinstance(test, dict) else ""
        print("test line:", line)
        count = len(world["tracks"])
        tail = f" ms. {world['tempo']:.1f} BPM, 4/4, {count} track{'' if count == 1 else 's'}, "
        base.check(line.startswith("Live ") and " answered in " in line and tail in line,
                   f"Test the link: Live answered in some ms, with the fake set's tempo and {count} tracks ({line})")
        rows = test.get("rows", []) if isinstance(test, dict) else []
        base.check([r.get("name") for r in rows] == expected, f"the table lists the fake set ({[r.get('name') for r in rows]})")
        carriers = [r.get("name") for r in rows if r.get("ovl")]
        base.check(len(carriers) > 0, f"the tracks that carry Orvelline are marked ({carriers})")
        pill = step_result(texts, 3) or {}
        print("pill:", pill)
        base.check(isinstance(pill, dict) and pill.get("pill") == "pill live-pill pill--on" and pill.get("text", "").startswith("Live "),
                   f"the pill is connected once the link answers ({pill})")
        state = pill.get("state", "") if isinstance(pill, dict) else ""
        base.check(state.startswith("Connected to Live ") and state.endswith(f" on port {port}."),
                   f"the state line names the port from the settings file ({state})")
        found = step_result(texts, 5) or {}
        print("find my track:", found)
        carrier = carriers[0] if len(carriers) == 1 else None
        base.check(isinstance(found, dict) and carrier is not None and found.get("line") == f"This is {carrier}; named it.",
                   f"Find my track names the one track that carries Orvelline ({found})")
        base.check(isinstance(found, dict) and found.get("name") == carrier, "and the instance now carries its name")
    finally:
        code = base.close_and_report(proc, probe)
        try:
            fake.stdin.write("quit\n")
            fake.stdin.flush()
            fake.wait(timeout=10)
        except (BrokenPipeError, subprocess.TimeoutExpired):
            fake.kill()
            fake.wait()
    return code


if __name__ == "__main__":
    sys.exit(main())
