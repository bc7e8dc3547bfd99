#!/usr/bin/env python3
"""The alerts panel's coverage buttons in the real app (run by with-xvfb.sh),
playing on ALSA's null device.

The editor's test probe runs a step through the page (ORVELLINE_GUI_STEPS) after
its own page check: it opens the header's alerts panel, presses the "Out of phase" rule's scenario
button, waits until the pill lists that alert (read from the engine's meters
while scene 4 plays), presses "Stop" and waits until the alert is gone (the
input is silent again).

usage: alerts_scenario_test.py <app>
"""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import editor_page_test as base  # noqa: E402

# One probe step: each call advances by one move and answers "wait" until the
# last, which answers "ok" and what it read.
SCRIPT = r"""
(() => {
  const p = (window.__probe ??= { step: 0, polls: 0 });
  const q = (s) => document.querySelector(s);
  const ascii = (t) => t.replace(/[\u0080-\uffff]/g, (c) => '\\u' + c.charCodeAt(0).toString(16).padStart(4, '0'));
  const pill = q('.alerts-pill');
  const button = () => q('.alerts__row[data-rule="mono"] button');
  const state = () => ({ pill: pill?.textContent ?? null, pillClass: pill?.className ?? null, title: pill?.title ?? null,
    row: q('.alerts__row[data-rule="mono"]')?.className ?? null, button: button()?.textContent ?? null,
    foot: q('.alerts__foot')?.textContent ?? null });
  p.polls += 1;
  switch (p.step) {
    case 0: if (!pill) return 'wait'; pill.click(); p.step = 1; return 'wait';
    case 1: if (!button()) return 'wait'; p.before = state(); button().click(); p.step = 2; p.polls = 0; return 'wait';
    case 2:
      if (!(pill.title ?? '').includes('L and R are out of phase')) return p.polls > 100 ? 'ok ' + ascii(JSON.stringify({ failed: 'no alert', ...state() })) : 'wait';
      p.playing = state(); p.step = 3; p.polls = 0; return 'wait';
    case 3: if (p.polls < 10) return 'wait'; button().click(); p.step = 4; p.polls = 0; return 'wait';
    case 4:
      if ((pill.title ?? '').includes('L and R are out of phase')) return p.polls > 100 ? 'ok ' + ascii(JSON.stringify({ failed: 'alert stays', ...state() })) : 'wait';
      return 'ok ' + ascii(JSON.stringify({ before: p.before, playing: p.playing, stopped: state() }));
  }
  return 'wait';
})()
"""


def main():
    app = sys.argv[1]
    home = os.environ["HOME"]
    probe = os.path.join(home, "probe.log")
    steps = os.path.join(home, "steps.txt")
    with open(steps, "w", encoding="utf-8") as f:
        f.write("js 40 " + " ".join(SCRIPT.split()) + "\n")
    alsa_conf = os.path.join(home, "alsa.conf")
    with open(alsa_conf, "w") as f:
        f.write('pcm.!default {\n  type null\n  hint { show on description "Null output" }\n}\n')
    base.intern_window_manager_atoms()
    proc = base.start_app(app, probe, os.path.join(home, "app.log"), ORVELLINE_GUI_STEPS=steps,
                          ALSA_CONFIG_PATH=alsa_conf, JACK_NO_START_SERVER="1",
                          JACK_DEFAULT_SERVER=f"orvelline-no-server-{os.getpid()}")
    try:
        lines = base.wait_for_probe(proc, probe, seconds=150, done="steps done")
        hit = base.find(lines, "step 1 ok ")
        result = json.loads(hit[1][len("step 1 ok "):]) if hit else {}
        print("result:", json.dumps(result, indent=1))
        base.check(hit is not None and "failed" not in result, f"the page step finished ({result.get('failed')})")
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
