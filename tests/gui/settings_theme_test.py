#!/usr/bin/env python3
"""The settings dialog in the real app (run by with-xvfb.sh).

The editor's test probe runs steps through the page (ORVELLINE_GUI_STEPS) after
its own page check. The first run opens Settings with the cog, reads
About's "Running" fact, picks the Ember theme in Appearance and leaves a
screenshot of the dialog; the window is then closed. The second run, with the
same home folder, reads which theme the page started with: the web view's
local storage kept the choice across the restart.

usage: settings_theme_test.py <app> <artefact folder>
"""
import json
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import editor_page_test as base  # noqa: E402

# One probe step: each call advances the dialog by one move and answers "wait"
# until the last, which answers "ok" and what it read.
FIRST = r"""
(() => {
  const p = (window.__probe ??= { step: 0 });
  const q = (s) => document.querySelector(s);
  const ascii = (t) => t.replace(/[\u0080-\uffff]/g, (c) => '\\u' + c.charCodeAt(0).toString(16).padStart(4, '0'));
  switch (p.step) {
    case 0: if (!q('.settings__cog')) return 'wait'; q('.settings__cog').click(); p.step = 1; return 'wait';
    case 1: if (!q('dialog.settings')?.open) return 'wait'; q('#settings-nav-about').click(); p.step = 2; return 'wait';
    case 2: {
      const fact = [...document.querySelectorAll('.settings__fact')].find((f) => f.querySelector('dt')?.textContent === 'Running');
      if (!fact) return 'wait';
      p.running = fact.querySelector('dd').textContent;
      q('#settings-nav-appearance').click(); p.step = 3; return 'wait';
    }
    case 3: {
      const ember = q('.settings__theme[data-theme="ember"]');
      if (!ember) return 'wait';
      ember.click(); p.step = 4; return 'wait';
    }
    default:
      return 'ok ' + ascii(JSON.stringify({ running: p.running, root: document.documentElement.className,
        checked: q('.settings__theme[aria-checked="true"]')?.dataset.theme ?? null,
        stored: localStorage.getItem('orvelline.theme') }));
  }
})()
"""

SECOND = r"""
(() => 'ok ' + JSON.stringify({ root: document.documentElement.className, stored: localStorage.getItem('orvelline.theme') }))()
"""


def run(app, script_text, name, shot=None):
    home = os.environ["HOME"]
    probe = os.path.join(home, f"probe-{name}.log")
    steps = os.path.join(home, f"steps-{name}.txt")
    with open(steps, "w", encoding="utf-8") as f:
        f.write("js 20 " + " ".join(script_text.split()) + "\n")
    proc = base.start_app(app, probe, os.path.join(home, f"app-{name}.log"), ORVELLINE_GUI_STEPS=steps)
    try:
        lines = base.wait_for_probe(proc, probe, done="steps done")
        hit = base.find(lines, "step 1 ok ")
        result = json.loads(hit[1][len("step 1 ok "):]) if hit else {}
        print(f"{name}: {result}")
        base.check(hit is not None, f"{name} run: the page step finished")
        if shot:
            time.sleep(0.5)
            base.screenshot(shot)
            print(f"screenshot: {shot}")
        code = base.close_app(proc)
        base.check(code == 0, f"{name} run: closing the window ends the app cleanly (exit {code})")
        if base.failures:
            print(open(probe).read() if os.path.exists(probe) else "(no probe log)")
        return result
    finally:
        base.end_app(proc)


def main():
    app, artefacts = sys.argv[1], sys.argv[2]
    base.intern_window_manager_atoms()
    first = run(app, FIRST, "first", os.path.join(artefacts, "settings_app.png"))
    base.check(first.get("running") == "As a plug-in", f"About reads \"As a plug-in\" in the app ({first.get('running')})")
    base.check(first.get("checked") == "ember" and "theme-ember" in first.get("root", "").split(),
               f"a theme click applies at once ({first})")
    base.check(first.get("stored") == "ember", "the choice is stored in the web view's local storage")
    second = run(app, SECOND, "second")
    base.check(second.get("stored") == "ember", f"the stored theme survives the restart ({second.get('stored')})")
    base.check("theme-ember" in second.get("root", "").split(), f"and the page starts with it ({second.get('root')})")
    if base.failures:
        print(f"{len(base.failures)} check(s) failed")
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
