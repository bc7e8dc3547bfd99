#!/usr/bin/env python3
"""The Live set, its notes and the chat copies in the real app (run by
with-xvfb.sh, without audio).

Live cannot run here: title_window (tests/platform), a tiny X client of our
own, shows a window titled as Live titles its main window, and a fixture log
under ~/.config/Ableton names a fixture set. The app's "title" action reads
the window, also after its title changes; on the settings dialog's Project
page the set is not found until the log is there, then "Find again" finds it
from the log; notes saved there land beside the set; a chat sent from the
Assistant card (on the subscription provider, played by the fake claude)
appears as .json and .md in the set's chats folder. After a restart, with the
copies removed, the card shows the chat again from the saved state, and the
set is found from the remembered path.

usage: project_chat_test.py <app> <title_window> <fake claude folder> <screenshot folder>
"""
import json
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import editor_page_test as base  # noqa: E402

UNTITLED = "Untitled - Ableton Live 12 Suite"
TITLE = "Song A* [Song A Project] - Ableton Live 12 Suite"
CHAT_FILE = "Orvelline Orvelline 1"  # "Orvelline " and the instance's name

# Asks for the title every half second until it is the one expected.
TITLE_BECOMES = r"""
(() => {
  const s = (window.__titles ??= { seen: '', asked: 0, id: 8800100 });
  if (s.seen === WANT) return 'ok title ' + JSON.stringify(s.seen);
  if (Date.now() - s.asked > 500) {
    s.asked = Date.now();
    const id = ++s.id;
    window.__JUCE__.backend.addEventListener('__juce__complete', (e) => { if (e.promiseId === id) s.seen = e.result; });
    window.__JUCE__.backend.emitEvent('__juce__invoke', { name: 'vornProject', params: [{ action: 'title' }], resultId: id });
  }
  return 'wait ' + JSON.stringify(s.seen);
})()
"""

FOLDER_FACT = "[...document.querySelectorAll('.project .settings__fact')].find((f) => f.querySelector('dt').textContent === 'Folder')?.querySelector('dd').textContent ?? ''"

OPEN_PROJECT_PAGE = r"""
(() => {
  if (!document.querySelector('dialog.settings')?.open) { document.querySelector('.settings__cog')?.click(); return 'wait dialog'; }
  if (!document.querySelector('.project')) { document.getElementById('settings-nav-project')?.click(); return 'wait page'; }
  const folder = FOLDER;
  return folder.startsWith("Couldn't find") ? 'ok notfound ' + JSON.stringify(folder) : 'wait ' + folder;
})()
""".replace("FOLDER", FOLDER_FACT)

# Clicks Find again once a second until the folder shows.
FIND_AGAIN = r"""
(() => {
  const s = (window.__find ??= { clicked: 0, clicks: 0 });
  const folder = FOLDER;
  if (folder.includes("(found ")) return 'ok found ' + JSON.stringify({ folder, clicks: s.clicks });
  if (Date.now() - s.clicked > 1000) {
    s.clicked = Date.now();
    ++s.clicks;
    [...document.querySelectorAll('.project__buttons button')].find((b) => b.textContent === 'Find again')?.click();
  }
  return 'wait ' + folder;
})()
""".replace("FOLDER", FOLDER_FACT)

SAVE_NOTES = r"""
(() => {
  const field = document.querySelectorAll('.project__notesfield')[0];
  const area = field?.querySelector('textarea');
  if (!area || area.disabled) return 'wait notes';
  const s = (window.__notes ??= { typed: false });
  if (!s.typed) {
    s.typed = true;
    Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(area, 'Vocal up front.\nKick before bass.');
    area.dispatchEvent(new Event('input', { bubbles: true }));
    return 'wait typed';
  }
  const save = field.querySelector('button');
  if (!save.disabled && !s.saved) { s.saved = true; save.click(); }
  const help = field.querySelector('.settings__hint').textContent;
  return help === 'Saved.' ? 'ok notes saved' : 'wait ' + help;
})()
"""

# The fake claude's turn: a text, a tool call and a reply ending in a Next line.
REPLY = "The Pads pile up at 250 Hz.\n\nNext: Cut the Pads | Listen again"
TURN = [
    {"init": True},
    {"json": {"type": "assistant", "message": {"content": [
        {"type": "text", "text": "Looking at the mix."},
        {"type": "tool_use", "id": "toolu_1", "name": "mcp__tallisk__mix_check", "input": {}}]}}},
    {"json": {"type": "user", "message": {"content": [
        {"type": "tool_result", "tool_use_id": "toolu_1", "content": [{"type": "text", "text": "Pads: 250 Hz"}]}]}}},
    {"json": {"type": "assistant", "message": {"content": [{"type": "text", "text": REPLY}]}}},
    {"json": {"type": "result", "subtype": "success", "is_error": False, "result": REPLY,
              "usage": {"input_tokens": 120, "cache_read_input_tokens": None, "output_tokens": 30}}},
]

# The Assistant card: opened, a message typed and sent with Enter, the reply.
CHAT_TURN = r"""
(() => {
  const q = (s) => document.querySelector(s);
  const all = (s) => [...document.querySelectorAll(s)].map((e) => e.textContent);
  const s = (window.__chat ??= {});
  if (document.querySelector('dialog.settings')?.open) { document.querySelector('.settings__head .live__close')?.click(); return 'wait dialog'; }
  if (!q('.chat')) { document.getElementById('ovl-tab-assistant')?.click(); return 'wait card'; }
  const box = q('.chat__input');
  if (!box || box.disabled) return 'wait ready';
  if (!s.typed) {
    Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(box, 'Where is the mud?');
    box.dispatchEvent(new Event('input', { bubbles: true }));
    s.typed = true;
    return 'wait typed';
  }
  if (!s.sent) {
    box.focus();
    box.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', code: 'Enter', keyCode: 13, bubbles: true, cancelable: true }));
    s.sent = true;
    return 'wait sent';
  }
  if (!q('.chat__send') || !q('.chat__meta-text')) return 'wait reply';
  return 'ok chat ' + JSON.stringify({ asks: all('.chat__msg--user'), bodies: all('.chat__body') });
})()
"""

# After a restart: the card shows the chat again.
CHAT_LOADED = r"""
(() => {
  const q = (s) => document.querySelector(s);
  const all = (s) => [...document.querySelectorAll(s)].map((e) => e.textContent);
  if (!q('.chat')) { document.getElementById('ovl-tab-assistant')?.click(); return 'wait card'; }
  if (all('.chat__msg--user').length === 0) return 'wait loading';
  return 'ok loaded ' + JSON.stringify({ asks: all('.chat__msg--user'), bodies: all('.chat__body') });
})()
"""


def js(seconds, script):
    return f"js {seconds} " + " ".join(script.split())


def wait_for_line(proc, probe, prefix, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline and proc.poll() is None:
        if any(text.startswith(prefix) or text.startswith("probe failed") for _, text in base.read_probe(probe)):
            return True
        time.sleep(0.1)
    return False


def start(app, probe, steps, home, claude_env):
    with open(os.path.join(home, "steps.txt"), "w") as f:
        f.write("\n".join(steps) + "\n")
    if os.path.exists(probe):
        os.remove(probe)
    base.intern_window_manager_atoms()
    env = dict(os.environ, ORVELLINE_GUI_PROBE=probe, ORVELLINE_GUI_STEPS=os.path.join(home, "steps.txt"), **claude_env)
    log = open(os.path.join(home, "app.log"), "ab")
    return subprocess.Popen([app], env=env, stdout=log, stderr=subprocess.STDOUT, start_new_session=True)


def close(proc):
    try:
        code = base.close_app(proc)
        base.check(code == 0, f"the app closes as a user closes it (exit {code})")
    finally:
        base.end_app(proc)


def main():
    app, title_window, fake_folder, shots = sys.argv[1:5]
    os.makedirs(shots, exist_ok=True)
    home = os.environ["HOME"]
    probe = os.path.join(home, "probe.log")

    # The set, in a folder none of the usual places searches.
    project = os.path.join(home, "Work", "Song A Project")
    os.makedirs(project)
    als = os.path.join(project, "Song A.als")
    with open(als, "wb") as f:
        f.write(b"\x1f\x8b fixture set")
    log_dir = os.path.join(home, ".config", "Ableton", "Live 12.1.5", "Preferences")
    template = os.path.join(home, "Templates", "Song A Project", "Song A.als")
    os.makedirs(os.path.dirname(template))
    with open(template, "wb") as f:
        f.write(b"template")

    # The assistant on the subscription provider, played by the fake claude.
    _, claude_env = base.fake_claude(home, fake_folder, {"steps": TURN})

    window = subprocess.Popen([title_window, UNTITLED], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    proc = None
    try:
        ready = window.stdout.readline()
        base.check(ready.startswith("ready "), f"the stand-in for Live's window is up ({ready.strip()})")

        steps = [
            base.native_call_step("title0", 8800001, "vornProject", "{ action: 'title' }"),
            js(30, TITLE_BECOMES.replace("WANT", json.dumps(TITLE))),
            js(30, OPEN_PROJECT_PAGE),
            js(40, FIND_AGAIN),
            js(20, SAVE_NOTES),
            js(30, CHAT_TURN),
            # The chat is saved 400 ms after the turn: the state holds it.
            js(10, "(() => { const t = (window.__waited ??= Date.now()); return Date.now() - t > 1500 ? 'ok waited' : 'wait'; })()"),
            base.native_call_step("state", 8800002, "vornChat", "{ action: 'get' }"),
        ]
        proc = start(app, probe, steps, home, claude_env)
        base.check(wait_for_line(proc, probe, "step 1 ", 90), "the first step ran")
        window.stdin.write(f"title {TITLE}\n")
        window.stdin.flush()
        base.check(window.stdout.readline().strip() == "ok", "the window's title changed")
        base.check(wait_for_line(proc, probe, "step 3 ", 60), "the Project page shows")
        # Live's log, only now: Find again must find the set through it.
        os.makedirs(log_dir)
        with open(os.path.join(log_dir, "Log.txt"), "w", newline="\r\n") as f:
            f.write("2027-01-03T10:00:00.000 info: Started Live 12.1.5\n")
            f.write(f'2027-01-03T10:00:01.000 info: Loading document "{als}"\n')
            f.write(f'2027-01-03T10:00:02.000 info: Loading document "{template}"\n')
            f.write("2027-01-03T10:00:03.000 info: Saving document\n")
        base.wait_for_probe(proc, probe, 120, done="steps done")
        lines = base.read_probe(probe)
        texts = [t for _, t in lines]
        base.check(not base.failed_steps(texts), "every step finished")
        base.screenshot(os.path.join(shots, "app-project-page.png"))

        base.check(base.keyed_result(lines, "title0") == UNTITLED, f"'title' reads the window ({base.keyed_result(lines, 'title0')!r})")
        base.check(base.keyed_result(lines, "title") == TITLE, f"and again after its title changed ({base.keyed_result(lines, 'title')!r})")
        base.check(str(base.keyed_result(lines, "notfound")).startswith('Couldn\'t find where "Song A" is saved.'), f"without the log the set is not found ({base.keyed_result(lines, 'notfound')})")
        found = base.keyed_result(lines, "found") or {}
        base.check(found.get("folder") == f"{project} (found from Live's log)", f"Find again finds it from the log ({found})")

        notes = os.path.join(project, ".vornlabs", "notes.md")
        with open(notes, "rb") as f:
            base.check(f.read() == b"Vocal up front.\r\nKick before bass.", "the notes are saved beside the set (CR LF)")

        shown = base.keyed_result(lines, "chat") or {}
        base.check(shown.get("asks") == ["Where is the mud?"] and shown.get("bodies") == ["Looking at the mix.", "The Pads pile up at 250 Hz."],
                   f"the card shows the turn ({shown})")
        state = base.keyed_result(lines, "state")
        record = json.loads(state) if state else {}
        roles = [m.get("role") for m in record.get("messages", [])]
        base.check(record.get("v") == 1 and roles == ["user", "assistant", "tool", "assistant"], f"the state holds the chat record ({roles})")
        base.check(record.get("history", {}).get("provider") == "subscription" and record["history"].get("session"), "with the subscription's session")
        chats = os.path.join(project, ".vornlabs", "chats")
        stem = os.path.join(chats, f"Song A - {CHAT_FILE}")
        base.check(sorted(os.listdir(chats)) == [f"Song A - {CHAT_FILE}.json", f"Song A - {CHAT_FILE}.md"], f"the chats folder holds the two copies ({sorted(os.listdir(chats))})")
        with open(stem + ".json", encoding="utf-8") as f:
            base.check(json.loads(f.read()) == record, "the JSON copy is the state's record")
        with open(stem + ".md", encoding="utf-8", newline="") as f:
            md = f.read()
        print(md)
        base.check(md.startswith("# Orvelline Assistant: Song A\r\n\r\n**You:** Where is the mud?\r\n"), "the transcript's head and the question")
        base.check("- ✓ mix_check\r\n" in md and "Next:" not in md and "**Orvelline Assistant:** The Pads pile up at 250 Hz.\r\n" in md,
                   "the step as done, the reply without its Next line")
        close(proc)
        proc = None

        # Started again without the copies and without the log: the chat from
        # the saved state, the set from the path remembered with it.
        for name in os.listdir(chats):
            os.remove(os.path.join(chats, name))
        os.remove(os.path.join(log_dir, "Log.txt"))
        proc = start(app, probe, [js(30, CHAT_LOADED), base.native_call_step("located", 8800003, "vornProject", "{ action: 'locate' }")], home, claude_env)
        base.wait_for_probe(proc, probe, 120, done="steps done")
        lines = base.read_probe(probe)
        base.check(base.keyed_result(lines, "loaded") == shown, f"after a restart the card shows the chat again, from the saved state ({base.keyed_result(lines, 'loaded')})")
        located = base.keyed_result(lines, "located") or {}
        base.check(located.get("how") == "remembered" and located.get("als") == als, f"and the set from the remembered path ({located})")
        close(proc)
        proc = None
    finally:
        if proc is not None:
            base.end_app(proc)
        try:
            window.stdin.write("quit\n")
            window.stdin.close()
            window.wait(timeout=10)
        except (OSError, subprocess.TimeoutExpired):
            window.kill()
    return base.report(probe, home)


if __name__ == "__main__":
    sys.exit(main())
