#!/usr/bin/env python3
"""The alerts panel's coverage buttons in the real app (run by with-xvfb.sh),
playing on ALSA's null device.

The editor's test probe runs a step through the page (ORVELLINE_GUI_STEPS) after
its own page check: it opens the header's alerts panel, presses the "Out of phase" rule's scenario
button, waits until the pill lists that alert (read from the engine's meters
while scene 4 plays), presses "Stop" and waits until the alert is gone (the
input is silent again).

Screenshots of the open panel and of the Depth tab while the scene plays go
to the artefact folder.

usage: alerts_scenario_test.py <app> <artefact folder>
"""
import json
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import editor_page_test as base  # noqa: E402

# The probe's steps, each called every 100 ms until it answers "ok": start the
# scene from the panel and wait for the alert; hold 2 s (a screenshot of the
# panel); close the panel and show the Depth tab for 2.5 s (a screenshot of
# it); press Stop in the panel and wait until the alert has gone.
PRELUDE = r"""
  const p = (window.__probe ??= { polls: 0 });
  const q = (s) => document.querySelector(s);
  const ascii = (t) => t.replace(/[\u0080-\uffff]/g, (c) => '\\u' + c.charCodeAt(0).toString(16).padStart(4, '0'));
  const pill = q('.alerts-pill');
  const button = () => q('.alerts__row[data-rule="mono"] button');
  const firing = () => (pill?.title ?? '').includes('L and R are out of phase');
  const state = () => ({ pill: pill?.textContent ?? null, pillClass: pill?.className ?? null, title: pill?.title ?? null,
    row: q('.alerts__row[data-rule="mono"]')?.className ?? null, button: button()?.textContent ?? null,
    foot: q('.alerts__foot')?.textContent ?? null });
  p.polls += 1;
"""
START = r"""
  if (!pill) return 'wait';
  if (!button()) { if (p.polls % 10 === 1) pill.click(); return 'wait'; }
  if (p.before === undefined) { p.before = state(); button().click(); p.polls = 0; return 'wait'; }
  if (!firing()) return p.polls > 100 ? 'ok ' + ascii(JSON.stringify({ failed: 'no alert', before: p.before, playing: state() })) : 'wait';
  return 'ok ' + ascii(JSON.stringify({ before: p.before, playing: state() }));
"""
HOLD = r"""
  p.hold = (p.hold ?? 0) + 1;
  return p.hold >= 20 ? 'ok' : 'wait';
"""
DEPTH = r"""
  if (p.depth === undefined) {
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    [...document.querySelectorAll('[role="tab"]')].find((t) => t.textContent === 'Depth')?.click();
    p.depth = 0;
  }
  p.depth += 1;
  return p.depth >= 25 ? 'ok ' + ascii(JSON.stringify({ depth: q('.depth__marker--main')?.textContent ?? null, zones: document.querySelectorAll('.compete__row').length })) : 'wait';
"""
STOP = r"""
  if (p.stopped === undefined) {
    if (!button()) { if (p.polls % 10 === 1) pill.click(); return 'wait'; }
    button().click(); p.stopped = true; p.polls = 0; return 'wait';
  }
  if (firing()) return p.polls > 100 ? 'ok ' + ascii(JSON.stringify({ failed: 'alert stays', stopped: state() })) : 'wait';
  return 'ok ' + ascii(JSON.stringify({ stopped: state() }));
"""


def step_line(seconds, body):
    return f"js {seconds} " + " ".join(("(() => {" + PRELUDE + body + "})()").split()) + "\n"


def step_result(lines, n):
    hit = base.find(lines, f"step {n} ok")
    text = hit[1][len(f"step {n} ok"):].strip() if hit else ""
    return json.loads(text) if text.startswith("{") else ({} if hit is None else {"ok": True})


def main():
    app, artefacts = sys.argv[1], sys.argv[2]
    os.makedirs(artefacts, exist_ok=True)
    home = os.environ["HOME"]
    probe = os.path.join(home, "probe.log")
    steps = os.path.join(home, "steps.txt")
    with open(steps, "w", encoding="utf-8") as f:
        # The processor's simulate parameter is noted while the scene plays
        # and after Stop.
        f.write(step_line(40, START) + "param simulate\n" + step_line(10, HOLD) + step_line(10, DEPTH) + step_line(40, STOP)
                + "param simulate\n")
    base.intern_window_manager_atoms()
    proc = base.start_app(app, probe, os.path.join(home, "app.log"), ORVELLINE_GUI_STEPS=steps,
                          **base.null_device_env(home))
    try:
        # Screenshots while the scene plays: the panel during the hold, the
        # Depth tab once it has shown for a second.
        shots = {1: "alerts_app_panel.png", 3: "alerts_app_depth.png"}
        deadline = time.monotonic() + 150
        while shots and time.monotonic() < deadline and proc.poll() is None:
            texts = [text for _, text in base.read_probe(probe)]
            if "steps done" in texts or any(t.startswith("probe failed") for t in texts):
                break
            for n in list(shots):
                if any(t.startswith(f"step {n} ok") for t in texts):
                    time.sleep(1.0 if n == 3 else 0.3)
                    base.screenshot(os.path.join(artefacts, shots.pop(n)))
            time.sleep(0.1)
        lines = base.wait_for_probe(proc, probe, seconds=150, done="steps done")
        first, depth, last = step_result(lines, 1), step_result(lines, 4), step_result(lines, 5)
        params = [text for _, text in lines if text.startswith("param simulate ")]
        base.check(params == ["param simulate 4.000", "param simulate 0.000"],
                   f"the processor's simulate parameter is 4 while the scene plays and 0 after Stop ({params})")
        result = {**first, **last}
        print("result:", json.dumps(result, indent=1), depth)
        base.check(bool(first) and bool(last) and "failed" not in first and "failed" not in last,
                   f"the page steps finished ({first.get('failed')}, {last.get('failed')})")
        base.check((depth.get("depth") or "").startswith("Main · "), f"the Depth tab reads Main's place while the scene plays ({depth})")
        before, playing, stopped = result.get("before", {}), result.get("playing", {}), result.get("stopped", {})
        base.check(before.get("button") == "Out of phase stereo", f"the rule's button names scene 4 ({before.get('button')})")
        base.check("L and R are out of phase" in (playing.get("title") or ""), "while scene 4 plays the pill lists the out-of-phase alert")
        base.check("pill--on" in (playing.get("pillClass") or ""), f"and lights up ({playing.get('pillClass')})")
        base.check("alerts__row--on" in (playing.get("row") or ""), "the rule's row is firing")
        base.check(playing.get("button") == "Stop", f"its button reads Stop ({playing.get('button')})")
        base.check("Simulating: Out of phase stereo." in (playing.get("foot") or ""), f"the foot names the scene ({playing.get('foot')})")
        base.check(stopped.get("button") == "Out of phase stereo", "after Stop the button names the scene again")
        base.check((stopped.get("foot") or "").startswith("Key detection is covered"), f"the foot no longer simulates ({stopped.get('foot')})")
        base.check("out of phase" not in (stopped.get("title") or ""), "and the alert is gone with the scene")
        code = base.close_app(proc)
        base.check(code == 0, f"closing the window ends the app cleanly (exit {code})")
    finally:
        base.end_app(proc)
    return base.report(probe, home)


if __name__ == "__main__":
    sys.exit(main())
