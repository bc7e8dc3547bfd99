#!/usr/bin/env python3
"""A message sent from the Assistant card in the real app (run by
with-xvfb.sh), on the subscription provider with the fake `claude`
(tests/assistant/fake_claude) first on PATH.

The settings file in the fresh home chooses the subscription, so the card is
ready without a key. The probe's steps open the Assistant tab, type a message
into the box and press Enter; the fake answers with a text, a tool call and
a reply ending in a Next line. The card must show the reply without that line,
its two chips, the step and the meta line with the run's token counts. Copy is
pressed and the web view's clipboard, secure-context and reduced-motion facts
are printed. Screenshots at 1180 x 980 and 900 x 700 go to the artefact
folder.

usage: assistant_chat_test.py <app> <fake claude folder> <artefact folder>
"""
import json
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import editor_page_test as base  # noqa: E402
from page_lowend_test import resize  # noqa: E402

REPLY = "The **bass** sits at -12 dB, under the kick.\n\nNext: Check kick against bass | Compare with Ref A"
TURN = [
    {"init": True},
    {"json": {"type": "assistant", "message": {"content": [
        {"type": "text", "text": "Looking at the bass."},
        {"type": "tool_use", "id": "toolu_1", "name": "mcp__tallisk__mixer", "input": {"track": "Bass"}}]}}},
    {"json": {"type": "user", "message": {"content": [
        {"type": "tool_result", "tool_use_id": "toolu_1", "content": [{"type": "text", "text": "Bass: -12 dB"}]}]}}},
    {"json": {"type": "assistant", "message": {"content": [{"type": "text", "text": REPLY}]}}},
    {"json": {"type": "result", "subtype": "success", "is_error": False, "result": REPLY,
              "usage": {"input_tokens": 120, "cache_read_input_tokens": None, "output_tokens": 30}}},
]

OPEN = r"""js 30 (() => {
  const tab = document.getElementById('ovl-tab-assistant');
  if (!tab) return 'wait';
  if (!document.querySelector('.chat')) { tab.click(); return 'wait'; }
  const box = document.querySelector('.chat__input');
  const status = document.querySelector('.actx__status')?.textContent ?? '';
  return box && !box.disabled ? 'ok ready ' + status : 'wait ' + status;
})()"""

SEND = r"""js 60 (() => {
  const q = (s) => document.querySelector(s);
  const all = (s) => [...document.querySelectorAll(s)].map((e) => e.textContent);
  const box = q('.chat__input');
  if (!window.__typed) {
    Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(box, 'How is the bass?');
    box.dispatchEvent(new Event('input', { bubbles: true }));
    window.__typed = true;
    return 'wait typed';
  }
  if (!window.__sent) {
    box.focus();
    box.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', code: 'Enter', keyCode: 13, bubbles: true, cancelable: true }));
    window.__sent = true;
    return 'wait sent';
  }
  if (!q('.chat__send') || !q('.chat__meta-text')) return 'wait ' + (q('.chat__thinking') ? 'thinking' : '');
  return 'ok ' + JSON.stringify({
    asks: all('.chat__msg--user'), bodies: all('.chat__body'), chips: all('.chat__chips .chip'),
    steps: q('.steps__head')?.textContent ?? null, meta: q('.chat__meta-text')?.textContent ?? null,
    error: q('.chat__error-text')?.textContent ?? null, box: box.value,
  });
})()"""

# What the web view offers for Copy and motion, and the Copy button's answer.
FACTS = r"""js 10 (() => {
  const q = (s) => document.querySelector(s);
  const f = (window.__facts ??= { step: 0 });
  if (f.step === 0) {
    f.clipboardApi = typeof navigator.clipboard?.writeText === 'function';
    f.secure = window.isSecureContext;
    f.origin = location.origin;
    f.reducedMotion = matchMedia('(prefers-reduced-motion: reduce)').matches;
    const s = document.createElement('span');
    s.className = 'shimmer';
    document.body.appendChild(s);
    f.shimmer = getComputedStyle(s).animationName;
    s.remove();
    q('.chat__copy').click();
    f.step = 1;
    f.at = Date.now();
    return 'wait copying';
  }
  if (f.step === 1) {
    const text = q('.chat__copy').textContent;
    if (text === 'Copied') { f.copied = true; f.step = 2; }
    else if (Date.now() - f.at > 3000) { f.copied = false; f.step = 2; }
    else return 'wait';
  }
  if (f.step === 2) {
    f.step = 3;
    if (!f.clipboardApi) { f.read = 'no clipboard API'; f.step = 4; }
    else navigator.clipboard.readText().then((t) => { f.read = t; f.step = 4; }, (e) => { f.read = 'refused: ' + e.name; f.step = 4; });
  }
  if (f.step !== 4) return 'wait reading';
  const { step, at, ...out } = f;
  return 'ok facts ' + JSON.stringify(out);
})()"""

HOLD = "js 10 (() => { window.__hold%d ??= Date.now(); return Date.now() - window.__hold%d > 2500 ? 'ok shown %d' : 'wait'; })()"


def result(texts, marker):
    line = next((t for t in texts if t.startswith("step ") and f" ok {marker}" in t), None)
    return line.split(f" ok {marker}", 1)[1].strip() if line else None


def main():
    app, fake_folder, shots = sys.argv[1:4]
    os.makedirs(shots, exist_ok=True)
    home = os.environ["HOME"]
    record_folder, claude_env = base.fake_claude(home, fake_folder, {"steps": TURN})
    steps = os.path.join(home, "steps.txt")
    with open(steps, "w", encoding="utf-8") as f:
        f.write("\n".join(line.replace("\n", " ") for line in [OPEN, SEND, HOLD % (1, 1, 1), FACTS, HOLD % (2, 2, 2)]) + "\n")

    probe = os.path.join(home, "probe.log")
    env = {"ORVELLINE_GUI_STEPS": steps, **claude_env, **base.null_device_env(home)}
    proc = base.run_with_probe(app, probe, env)
    try:
        deadline = time.monotonic() + 150
        big = small = False
        while time.monotonic() < deadline and proc.poll() is None:
            texts = [text for _, text in base.read_probe(probe)]
            if "steps done" in texts or base.failed_steps(texts):
                break
            if not big and any(" ok {" in t for t in texts):
                time.sleep(0.5)
                base.screenshot(os.path.join(shots, "assistant-app-1180x980.png"))
                print("screenshot:", os.path.join(shots, "assistant-app-1180x980.png"))
                big = True
            if big and not small and any(" ok facts " in t for t in texts):
                windows = [w for w in base.app_windows() if w[1] > 100]
                if windows:
                    resize(windows[0][0], 900, 700)
                time.sleep(1.5)
                base.screenshot(os.path.join(shots, "assistant-app-900x700.png"))
                print("screenshot:", os.path.join(shots, "assistant-app-900x700.png"))
                small = True
            time.sleep(0.2)
        texts = [text for _, text in base.read_probe(probe)]
        failed = base.failed_steps(texts)
        base.check(not failed, f"every step finished ({failed})")
        ready = result(texts, "ready")
        base.check(ready == "Orvelline Assistant · Claude Opus 5.5", f"the card is ready on the subscription ({ready})")
        line = next((t for t in texts if t.startswith("step ") and " ok {" in t), "")
        shown = json.loads(line.split(" ok ", 1)[1]) if line else {}
        print("shown:", json.dumps(shown))
        base.check(shown.get("asks") == ["How is the bass?"] and shown.get("box") == "", "Enter sent the message and emptied the box")
        base.check(shown.get("bodies") == ["Looking at the bass.", "The bass sits at -12 dB, under the kick."],
                   f"the replies are rendered, the Next line hidden ({shown.get('bodies')})")
        base.check(shown.get("chips") == ["Check kick against bass", "Compare with Ref A"], f"its chips ({shown.get('chips')})")
        base.check((shown.get("steps") or "").startswith("1 step") and "Mixer" in shown.get("steps", ""), f"the tool step ({shown.get('steps')})")
        meta = shown.get("meta") or ""
        base.check(meta.startswith("Claude Opus 5.5 · ") and meta.endswith(" · 120 in / 30 out"), f"the meta line ({meta!r})")
        base.check(shown.get("error") is None, f"no error ({shown.get('error')})")
        facts = json.loads(result(texts, "facts") or "{}")
        print("web view facts:", json.dumps(facts))
        base.check(facts.get("copied") is True, f"Copy reads Copied in the web view ({facts})")
        runs = [json.load(open(os.path.join(record_folder, n))) for n in os.listdir(record_folder) if n.endswith(".json")]
        base.check(len(runs) == 1 and runs[0]["argv"][-1] == "How is the bass?", f"one run of the fake, with the message ({[r['argv'][-1:] for r in runs]})")
        base.check(big and small, "screenshots at both sizes")
    finally:
        code = base.close_and_report(proc, probe)
    return code


if __name__ == "__main__":
    sys.exit(main())
