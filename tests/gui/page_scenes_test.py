#!/usr/bin/env python3
"""The page with the test scenes in the real app (run by with-xvfb.sh), on a
JACK server of our own with its dummy driver (a real clock; nothing connected
to the app's inputs, so what it hears is silence until a scene plays).

The editor's probe runs these steps through the page:
- silence: the Phase card's correlation meters read the dash and "silence";
- the "Outside the envelope" rule's scenario button overlays the two simulated
  references (and plays its scene), Stop ends the scene: with the references
  ticked and nothing playing, no clash is raised and the spectrum gives no
  verdict against the references, while the Space pane still sees the two
  references crowd each other;
- each of the ten scenes from the Bands card's drop-down, with the references
  still ticked, for 3.5 s: every clash raised names this track, and scene 3
  ("Clash in the low-mids", the clash rule's own scene) raises one; the table
  of what each scene raised is printed;
- Hold with scene 10 playing (pink noise: a triggered wave of scene 1's
  steady thumps keeps its pixels by itself): the wave, spectrum and space
  canvases move, keep every pixel for over a second while held, and move
  again once released;
- every tab with scene 1 playing at 1180 x 980 and, with the window resized,
  at 900 x 700: a screenshot of each goes to the artefact folder.

usage: page_scenes_test.py <app> <artefact folder>
"""
import ctypes
import json
import os
import shutil
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import editor_page_test as base  # noqa: E402
from feedback_guard_test import Jack  # noqa: E402
from page_lowend_test import resize  # noqa: E402

SCENES = ["Off", "Kick and bass adding", "Kick and bass cancelling", "Clash in the low-mids", "Out of phase stereo",
          "Too hot", "Far back and dull", "Presence bump", "A minor arpeggio", "Harsh transients", "Quiet, not thin"]
TABS = ["analyser", "loudness", "key", "depth", "phase", "bands", "assistant"]

# Shared by every step: p keeps the steps' state, clash() the pill's clash
# line (the pill's title lists the alerts, one a line), tab(id) switches tabs.
PRELUDE = r"""
  const p = (window.__scenes ??= { polls: 0 });
  const q = (s) => document.querySelector(s);
  const ascii = (t) => t.replace(/[\u0080-\uffff]/g, (c) => '\\u' + c.charCodeAt(0).toString(16).padStart(4, '0'));
  const done = (o) => 'ok ' + ascii(JSON.stringify(o));
  const clash = () => (q('.alerts-pill')?.title ?? '').split('\n').find((l) => l.startsWith('Clash at')) ?? null;
  const tab = (id) => { q('#ovl-tab-' + id)?.click(); return !!q('#ovl-panel-' + id + ' .card'); };
  const since = (key) => { p[key] ??= Date.now(); return Date.now() - p[key]; };
  p.polls += 1;
"""


def step(seconds, body):
    return f"js {seconds} " + " ".join(("(() => {" + PRELUDE + body + "})()").split()) + "\n"


SILENCE = r"""
  if (!tab('phase') || since('silence') < 2500) return 'wait';
  return done({ meters: [...document.querySelectorAll('.corr')].map((c) => [c.querySelector('.corr__label')?.textContent,
    c.querySelector('.corr__value')?.textContent, c.querySelector('.corr__verdict')?.textContent]),
    lowEnd: q('.lowend')?.textContent ?? null, silence: true });
"""
# The envelope rule's button overlays the simulated references and starts
# scene 7; Stop ends it.
TICK = r"""
  const pill = q('.alerts-pill');
  const button = () => q('.alerts__row[data-rule="envelope"] button');
  if (!pill) return 'wait';
  if (!button()) { if (p.polls % 10 === 1) pill.click(); return 'wait'; }
  if (!p.started) { if (button().disabled) return 'wait'; button().click(); p.started = true; return 'wait'; }
  if (!p.stopped) { if (button().textContent !== 'Stop') return 'wait'; button().click(); p.stopped = true; return 'wait'; }
  if (button().textContent === 'Stop') return 'wait';
  document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
  return done({ ticked: true, problem: q('.alerts__problem')?.textContent ?? null });
"""
# Nothing playing, the references ticked, on the analyser tab: the meters'
# RMS (300 ms on the power) takes about 6 s to fall from a scene's level to
# their silence floor, so the clash line is watched from 7 s to 10 s.
QUIET = r"""
  if (!tab('analyser')) return 'wait';
  const t = since('quiet');
  p.quietClash ??= [];
  if (t > 7000 && clash() !== null) p.quietClash.push(clash());
  if (t < 10000) return 'wait';
  const verdicts = (pane) => [...document.querySelectorAll(pane + ' .plotkey__verdict')].map((v) => v.textContent);
  return done({ quiet: p.quietClash.slice(0, 3), spectrum: verdicts('.pane--spectrum'), space: verdicts('.pane--space') });
"""


def scene_step(index, round=1):
    # The Bands card's drop-down chooses the scene (its first entry, "Simulate",
    # is Off); then 3.5 s, the clash lines seen in the last 2.5 s kept.
    return step(25, r"""
  const name = %s;
  const key = 'scene' + %d + '_' + %d;
  if (!tab('bands')) return 'wait';
  if (!p[key]) {
    const o = [...document.querySelectorAll('[role=option]')].find((e) => e.textContent.startsWith(name));
    if (o) { o.click(); p[key] = Date.now(); p[key + 'seen'] = []; return 'wait'; }
    if (p.polls %% 5 === 1) q('[aria-label="Built-in scenario"]')?.click();
    return 'wait';
  }
  const t = Date.now() - p[key];
  const line = clash();
  if (t > 1000 && line !== null && !p[key + 'seen'].includes(line)) p[key + 'seen'].push(line);
  if (t < 3500) return 'wait';
  return done({ scene: %d, status: q('.bands__status')?.textContent ?? '', clash: p[key + 'seen'] });
""" % (json.dumps(SCENES[index] if index > 0 else "Simulate"), index, round, index))


# Hold with scene 10 playing: a fingerprint of each display's pixels before,
# while held and after.
HOLD = r"""
  if (!tab('analyser')) return 'wait';
  const prints = () => ['.osc__canvas', '.pane--spectrum .spec__canvas', '.space__canvas'].map((s) => {
    const c = q(s); if (!c || !c.width) return null;
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let h = 0; for (let i = 0; i < d.length; i += 7) h = (h * 31 + d[i]) >>> 0; return h; });
  const hold = () => [...document.querySelectorAll('.card--scope button')].find((b) => /^(Hold|Held)$/.test(b.textContent.trim()));
  const t = since('hold');
  p.h ??= {};
  if (t > 2000 && !p.h.a) p.h.a = prints();
  if (t > 3000 && !p.h.b) { p.h.b = prints(); hold()?.click(); }
  if (t > 3400 && !p.h.c) { p.h.c = prints(); p.h.label = hold()?.textContent.trim(); }
  if (t > 4800 && !p.h.d) { p.h.d = prints(); hold()?.click(); }
  if (t > 6200 && !p.h.e) p.h.e = prints();
  if (!p.h.e) return 'wait';
  return done({ hold: p.h });
"""


def shot_steps(size):
    out = []
    for t in TABS:
        out.append(step(10, f"if (!tab('{t}') || since('{size}{t}') < 1500) return 'wait'; return 'ok shot {size} {t}';"))
        out.append(step(10, f"return since('{size}{t}after') < 1200 ? 'wait' : 'ok';"))
    return out


def pointer_to_corner():
    """Moves the pointer to the screen's top left corner, off the app's
    window, so that no plot shows its hover line in the screenshots."""
    lib = base.x11()
    lib.XDefaultRootWindow.restype = ctypes.c_ulong
    lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    lib.XWarpPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                 ctypes.c_uint, ctypes.c_uint, ctypes.c_int, ctypes.c_int]
    display = lib.XOpenDisplay(None)
    if not display:
        return
    lib.XWarpPointer(display, 0, lib.XDefaultRootWindow(display), 0, 0, 0, 0, 0, 0)
    lib.XFlush(display)
    lib.XCloseDisplay(display)


def main():
    app, artefacts = sys.argv[1], sys.argv[2]
    os.makedirs(artefacts, exist_ok=True)
    for tool in ("jackd", "jack_lsp", "jack_wait"):
        if shutil.which(tool) is None:
            print(f"{tool} is missing: scripts/install-packages.sh installs jackd2")
            return 1
    home = os.environ["HOME"]
    probe = os.path.join(home, "probe.log")
    steps = os.path.join(home, "steps.txt")
    with open(steps, "w", encoding="utf-8") as f:
        f.write(step(30, SILENCE) + step(40, TICK) + step(30, QUIET))
        f.writelines(scene_step(i) for i in range(1, len(SCENES)))
        f.write(scene_step(10, 2) + step(30, HOLD) + scene_step(1, 2))
        f.writelines(shot_steps("1180x980"))
        # the window is resized to 900 x 700 once the last large screenshot is taken
        f.write(step(30, "if (window.innerWidth > 910) return 'wait'; return since('small') > 1500 ? 'ok small' : 'wait';"))
        f.writelines(shot_steps("900x700"))
        f.write(scene_step(0, 2))
    base.intern_window_manager_atoms()
    jack = Jack()
    proc = None
    try:
        base.check(jack.server is not None, "the JACK server runs with its dummy driver")
        if jack.server is None:
            return 1
        alsa_conf = os.path.join(home, "alsa.conf")
        open(alsa_conf, "w").close()  # no ALSA card: the app opens the JACK server
        env = {k: v for k, v in jack.env.items() if k.startswith("JACK_")}
        # The feedback guard stays off (nothing is connected to the inputs), so
        # its banner takes none of the window's height.
        os.makedirs(os.path.join(home, ".config"), exist_ok=True)
        with open(os.path.join(home, ".config", "Orvelline.settings"), "w", encoding="utf-8") as f:
            f.write('<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>\n  <VALUE name="shouldMuteInput" val="0"/>\n</PROPERTIES>\n')
        pointer_to_corner()
        proc = base.start_app(app, probe, os.path.join(home, "app.log"), ORVELLINE_GUI_STEPS=steps,
                              ALSA_CONFIG_PATH=alsa_conf, **env)
        deadline = time.monotonic() + 240
        taken, resized = set(), False
        while time.monotonic() < deadline and proc.poll() is None:
            texts = [text for _, text in base.read_probe(probe)]
            if "steps done" in texts or any(t.startswith("probe failed") for t in texts):
                break
            for t in texts:
                if " ok shot " in t:
                    name = "scenes-" + "-".join(reversed(t.split(" ok shot ", 1)[1].split(" "))) + ".png"
                    if name not in taken:
                        taken.add(name)
                        base.screenshot(os.path.join(artefacts, name))
            if not resized and any(t.endswith(" ok shot 1180x980 assistant") for t in texts):
                time.sleep(0.5)
                windows = [w for w in base.app_windows() if w[1] > 100]
                if windows:
                    resize(windows[0][0], 900, 700)
                resized = True
            time.sleep(0.1)
        texts = [text for _, text in base.read_probe(probe)]
        base.check(proc.poll() is None, "the app runs until the steps are done")
        failed = base.failed_steps(texts)
        base.check(not failed, f"every step finished ({failed})")
        log = open(os.path.join(home, "app.log"), errors="replace").read()
        base.check("Audio device open:" in log and "JACK" in log, "the app plays on the JACK server")

        results = [json.loads(t.split(" ok ", 1)[1]) for t in texts if t.startswith("step ") and " ok {" in t]
        pick = lambda key: next((r for r in results if key in r), {})  # noqa: E731
        silence, ticked, quiet, hold = pick("silence"), pick("ticked"), pick("quiet"), pick("hold").get("hold", {})
        scenes = {}
        for r in results:
            if "scene" in r:
                scenes.setdefault(r["scene"], r)

        print("silence:", silence)
        meters = silence.get("meters", [])
        base.check(len(meters) >= 1 and all(m[1] == "\u2013" and m[2] == "silence" for m in meters if m[0] == "L \u2194 R"),
                   f"in silence the L-R correlation reads the dash and silence ({meters})")
        base.check(not any(m[1] not in ("\u2013", "--") for m in meters), f"and no correlation meter shows a figure ({meters})")

        print("references ticked, nothing playing:", ticked, quiet)
        base.check(ticked.get("ticked") is True and ticked.get("problem") is None, f"the simulated references are ticked ({ticked})")
        base.check(any(v.startswith("fight: ") and "\u25ce Sim reference" in v for v in quiet.get("space", [])),
                   f"the Space pane sees the references crowd ({quiet.get('space')})")
        base.check(quiet.get("quiet") == [], f"with nothing playing no clash is raised ({quiet.get('quiet')})")
        base.check(not any(v.startswith("vs refs") for v in quiet.get("spectrum", [])),
                   f"and the spectrum gives no verdict against the references ({quiet.get('spectrum')})")

        print("scene | clash raised (references A and B ticked)")
        for i in range(1, len(SCENES)):
            r = scenes.get(i, {})
            print(f"{i:2d} {SCENES[i]:26s} | {' / '.join(r.get('clash', [])) or 'none'}")
        base.check(sorted(scenes) == list(range(len(SCENES))), f"every scene played ({sorted(scenes)})")
        base.check(scenes.get(3, {}).get("status", "").startswith('Playing "Clash in the low-mids"'),
                   f"the status names the scene ({scenes.get(3, {}).get('status')})")
        lines = [line for r in scenes.values() for line in r.get("clash", [])]
        base.check(all("(this and " in line or "(this, " in line for line in lines),
                   f"every clash raised names this track ({[line for line in lines if 'this' not in line]})")
        base.check(any("centre (this and ref" in line for line in scenes.get(3, {}).get("clash", [])),
                   f"scene 3 raises its clash of this track and the reference in the centre ({scenes.get(3, {}).get('clash')})")
        last = [r for r in results if r.get("scene") == 0]
        base.check(bool(last) and last[-1].get("status") == "", f"after the scenes, the drop-down's first entry plays the track again ({last})")

        print("hold:", hold)
        a, b, c, d, e = (hold.get(k) for k in "abcde")
        frames = [x for x in (a, b, c, d, e) if x is not None]
        base.check(len(frames) == 5 and all(None not in x for x in frames), f"the three displays have pixels ({hold})")
        if len(frames) == 5:
            for n, name in enumerate(("wave", "spectrum", "space")):
                base.check(a[n] != b[n], f"the {name} moves with scene 10 playing")
                base.check(c[n] == d[n], f"held, the {name} keeps every pixel for 1.4 s")
                base.check(d[n] != e[n], f"released, the {name} moves again")
        base.check(hold.get("label") == "Held", f"the toggle reads Held while on ({hold.get('label')})")
        base.check(len(taken) == 2 * len(TABS), f"a screenshot of every tab at both sizes ({sorted(taken)})")
        code = base.close_app(proc)
        base.check(code == 0, f"closing the window ends the app cleanly (exit {code})")
    finally:
        if proc is not None:
            base.end_app(proc)
        jack.close()
    return base.report(probe, home)


if __name__ == "__main__":
    sys.exit(main())
