#!/usr/bin/env python3
"""The real app (run by with-xvfb.sh, on ALSA's null device) with hostile
files in its shared folders: 60,000 nested "[" in requests/ and in snapshots/
and a FIFO named *.json in each, and its own settings file nested 100,000
elements deep (set aside, and the trace says so). The app starts, its page keeps receiving
meters and spectrum events and drawing frames, and its publisher still serves a valid
request beside them. The page then sends what cannot be read: a files-native
write whose text holds a NUL character, and a debug dump whose page value is
nested 20,000 deep, and both calls are answered with their error; a dump whose
page value is nested 100 deep is written, cut where it goes too deep, and says
so. A screenshot is kept in the build folder.

usage: hostile_files_test.py <app> <screenshot.png>
"""
import json
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import editor_page_test as base  # noqa: E402

NESTED = "(() => { let v = 'bottom'; for (let i = 0; i < DEPTH; ++i) v = [v]; return v; })()"

# Meters and spectrum events and animation frames keep coming for three
# seconds. (While the readings stand still, as here, a spectrum event that
# would change nothing is not sent: whole ones still come about once a second.)
DRAWING = r"""
(() => {
  const d = (window.__drawing ??= { events: 0, meters: 0, frames: 0, start: Date.now() });
  if (!d.listening) {
    d.listening = true;
    window.__JUCE__.backend.addEventListener('orvellineSpectrum', () => { d.events++; });
    window.__JUCE__.backend.addEventListener('orvellineMeters', () => { d.meters++; });
    const tick = () => { d.frames++; requestAnimationFrame(tick); };
    requestAnimationFrame(tick);
  }
  if (Date.now() - d.start < 3000) return 'wait';
  return 'ok drawing ' + JSON.stringify({ events: d.events, meters: d.meters, frames: d.frames });
})()
"""


def main():
    app, shot_path = sys.argv[1], sys.argv[2]
    home = os.environ["HOME"]
    product = os.path.join(home, ".config", "VornLabs", "Orvelline")
    for folder in ("requests", "snapshots"):
        os.makedirs(os.path.join(product, folder))
        with open(os.path.join(product, folder, "deep.json"), "w") as f:
            f.write("[" * 60000)
        os.mkfifo(os.path.join(product, folder, "fifo.json"))
    with open(os.path.join(product, "requests", "good.json"), "w") as f:
        json.dump({"id": "good", "seconds": 2, "name": "Beside the deep one"}, f)
    # The wrapper's own settings file, nested far too deep for the XML parser.
    settings = os.path.join(home, ".config", "Orvelline.settings")
    with open(settings, "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>' + "<a>" * 100000 + "</a>" * 100000 + "</PROPERTIES>\n")

    steps = os.path.join(home, "steps.txt")
    with open(steps, "w", encoding="utf-8") as f:
        f.write("js 20 " + " ".join(DRAWING.split()) + "\n")
        f.write(base.native_call_step("nul", 990201, "orvellineFiles",
                          "{ action: 'write', folder: 'requests', file: 'nul.json', text: 'a\\u0000b' }") + "\n")
        f.write(base.native_call_step("deep", 990202, "orvellineDebug",
                          "{ action: 'dump', page: " + NESTED.replace("DEPTH", "20000") + " }") + "\n")
        f.write(base.native_call_step("cut", 990203, "orvellineDebug",
                          "{ action: 'dump', page: " + NESTED.replace("DEPTH", "100") + " }") + "\n")
        f.write("js 20 " + " ".join(DRAWING.replace("__drawing", "__drawingAfter").replace("ok drawing", "ok drawingAfter").split()) + "\n")
    probe = os.path.join(home, "probe.log")
    proc = base.run_with_probe(app, probe, {"ORVELLINE_GUI_STEPS": steps, **base.null_device_env(home)})
    try:
        lines = base.wait_for_probe(proc, probe, seconds=120, done="steps done")
        base.check(proc.poll() is None, "the app runs with the hostile files in place")
        texts = [text for _, text in lines]
        failed = [t for t in texts if " failed " in t]
        base.check("steps done" in texts and not failed, f"every step answered ({failed})")

        for key in ("drawing", "drawingAfter"):
            hit = next((t for t in texts if f" ok {key} " in t), None)
            drawn = json.loads(hit.split(f" ok {key} ", 1)[1]) if hit else {}
            print(f"{key}: {drawn}")
            base.check(drawn.get("meters", 0) >= 10 and drawn.get("events", 0) >= 2 and drawn.get("frames", 0) >= 30,
                       f"meters and spectrum events and frames keep coming ({key}: {drawn})")

        nul = base.keyed_result(lines, "nul")
        base.check(nul == {"ok": False, "error": "Orvelline could not read what the page sent: it holds a NUL character."},
                   f"the NUL write is answered with its error ({nul})")
        base.check(not os.path.exists(os.path.join(product, "requests", "nul.json")), "and nothing was written")
        deep = base.keyed_result(lines, "deep")
        base.check(deep == "Orvelline could not read what the page sent: it is nested more than 512 levels deep.",
                   f"the 20,000-deep dump is answered with its error ({deep})")
        cut = base.keyed_result(lines, "cut") or {}
        base.check(cut.get("ok") is True and "nested more than 32 levels deep" in cut.get("note", ""),
                   f"the 100-deep dump is written and says it was cut ({cut})")
        if cut.get("dir"):
            with open(os.path.join(cut["dir"], "state.json"), encoding="utf-8") as f:
                page = json.load(f)["page"]
            depth = 0
            while isinstance(page, list):
                page, depth = page[0], depth + 1
            base.check(depth == 32 and page == "(left out: nested deeper)", f"state.json keeps 32 levels ({depth}, {page!r})")
            with open(os.path.join(cut["dir"], "trace.txt"), encoding="utf-8") as f:
                trace = f.read()
            base.check("could not be read" in trace and "Orvelline.settings.unreadable" in trace,
                       "the trace says the settings file was set aside")
        base.check(os.path.exists(settings + ".unreadable"), "the deep settings file is set aside, not lost")

        done = os.path.join(product, "requests", "good.done.json")
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and not os.path.exists(done):
            time.sleep(0.2)
        answer = json.load(open(done)) if os.path.exists(done) else {}
        base.check(answer.get("ok") is True, f"the valid request beside them is served ({answer})")
        for folder in ("requests", "snapshots"):
            base.check(os.path.exists(os.path.join(product, folder, "deep.json")) and
                       os.path.exists(os.path.join(product, folder, "fifo.json")), f"the hostile files are left in {folder}")
        base.screenshot(shot_path)
        print(f"screenshot: {shot_path}")
    finally:
        code = base.close_and_report(proc, probe)
    return code


if __name__ == "__main__":
    sys.exit(main())
