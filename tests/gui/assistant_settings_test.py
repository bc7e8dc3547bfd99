#!/usr/bin/env python3
"""An Anthropic key saved through the settings form in the real app (run by
with-xvfb.sh).

The first run opens Settings -> Assistant, types a key into the form and
saves; the second run, with the same home folder, opens the form again and
finds the key there. In between, the settings file holds the key only sealed
("v1:" values, which Python's cryptography opens with the user key file), and
neither the app's output, its debug dump (saved in the second run) nor the
probe's log holds the key. The page's fetch is replaced first in each run, so
the form's model listing never leaves the machine (and is counted).

usage: assistant_settings_test.py <app> <artefact folder>
"""
import base64
import glob
import json
import os
import sys

from cryptography.hazmat.primitives.ciphers.aead import AESGCM

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import editor_page_test as base  # noqa: E402
from settings_theme_test import run as settings_run  # noqa: E402

KEY = "sk-ant-api03-gui-test-0123456789abcdefghijklmnop"

# Steps shared by both runs: the page's fetch counted and refused, then the
# section opened. Each call advances one move and answers "wait" until the last.
OPEN = r"""
  const p = (window.__probe ??= { step: 0, fetches: 0 });
  const q = (s) => document.querySelector(s);
  if (p.step === 0) {
    window.fetch = () => { p.fetches += 1; return Promise.reject(new Error('offline in this test')); };
    p.step = 1;
  }
  if (p.step === 1) { if (!q('.settings__cog')) return 'wait'; q('.settings__cog').click(); p.step = 2; return 'wait'; }
  if (p.step === 2) { if (!q('dialog.settings')?.open) return 'wait'; q('#settings-nav-assistant').click(); p.step = 3; return 'wait'; }
  if (p.step === 3) { if (!q('.setup .keyfield__input')) return 'wait'; p.step = 4; }
"""

FIRST = "(() => {" + OPEN + r"""
  if (p.step === 4) {
    const input = q('.setup .keyfield__input');
    const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
    set.call(input, '%KEY%');
    input.dispatchEvent(new Event('input', { bubbles: true }));
    q('.setup__save').click();
    p.step = 5;
    return 'wait';
  }
  if (q('dialog.settings')?.open) return 'wait';
  return 'ok ' + JSON.stringify({ fetches: p.fetches });
})()""".replace("%KEY%", KEY)

SECOND = "(() => {" + OPEN + r"""
  if (p.step === 4) {
    p.kept = q('.setup .keyfield__input').value === '%KEY%';
    p.provider = q('.setup').dataset.provider;
    p.help = q('.keyfield__help').textContent;
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'D', ctrlKey: true, shiftKey: true }));
    p.step = 5;
    return 'wait';
  }
  const note = q('.debug-note');
  if (!note || !q('.setup__listing')) return 'wait';
  return 'ok ' + JSON.stringify({ kept: p.kept, provider: p.provider, help: p.help, fetches: p.fetches, note: note.textContent });
})()""".replace("%KEY%", KEY)


def run(app, script_text, name, shot=None):
    """One run of the app with its page steps (the settings test's runner);
    the result and the run's probe and app logs."""
    home = os.environ["HOME"]
    result = settings_run(app, script_text, name, shot)
    return result, [os.path.join(home, f"probe-{name}.log"), os.path.join(home, f"app-{name}.log")]


def main():
    app, artefacts = sys.argv[1], sys.argv[2]
    home = os.environ["HOME"]
    maker = os.path.join(home, ".config", "VornLabs")
    settings = os.path.join(maker, "global", "assistant.json")
    base.intern_window_manager_atoms()

    first, logs = run(app, FIRST, "first")
    base.check(first.get("fetches") == 0, f"saving at once asks no provider ({first.get('fetches')} fetches)")
    with open(settings, "rb") as f:
        raw = f.read()
    stored = json.loads(raw)
    print("stored:", {k: (v[:12] + "…" if isinstance(v, str) and len(v) > 12 else v) for k, v in stored.items()})
    base.check(KEY.encode() not in raw, "the settings file does not hold the key")
    keys = [stored.get(k, "") for k in ("apiKey", "openaiKey")]
    base.check(all(v == "" or v.startswith("v1:") for v in keys) and keys[0].startswith("v1:"),
               "the settings file's keys are all \"v1:\" values")
    with open(os.path.join(maker, ".user-key"), "rb") as f:
        user_key = f.read()
    blob = base64.b64decode(keys[0][3:], validate=True)
    base.check(AESGCM(user_key).decrypt(blob[:12], blob[12:], b"apiKey").decode() == KEY,
               "and the one there opens to the key typed")

    second, more = run(app, SECOND, "second", os.path.join(artefacts, "assistant_settings_app.png"))
    logs += more
    base.check(second.get("kept") is True, "the key is in the form after the restart")
    base.check(second.get("provider") == "anthropic", f"with its provider ({second.get('provider')})")
    base.check(second.get("help") == f"Kept on this computer at {settings}. Never saved in the Live set.",
               f"the help names the file ({second.get('help')})")
    base.check(str(second.get("note", "")).startswith("Saved "), f"a debug report was saved ({second.get('note')})")
    dumps = glob.glob(os.path.join(maker, "Orvelline", "debug", "*", "*"))
    base.check(len(dumps) >= 2, f"the dump's files are there ({[os.path.basename(d) for d in dumps]})")
    leaks = [path for path in dumps + logs if os.path.exists(path) and KEY.encode() in open(path, "rb").read()]
    base.check(not leaks, f"the key is in no log, trace or dump ({leaks})")
    print(f"{len(base.failures)} check(s) failed" if base.failures else "all checks passed")

    return 1 if base.failures else 0


if __name__ == "__main__":
    sys.exit(main())
