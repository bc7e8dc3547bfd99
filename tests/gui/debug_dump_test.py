#!/usr/bin/env python3
"""The debug dump in the real app (run by with-xvfb.sh).

Ctrl+Shift+D on the page writes screenshot.png, state.json and trace.txt into a
dump folder and the page's note lists them; screenshot.png, decoded here with
zlib and struct, matches an xwd capture of the window's rectangle; "Open folder"
starts the xdg-open that comes first on PATH (a recording one) with exactly the
folder as its one argument; a trace line the page sends beyond ASCII lands in
trace.txt in UTF-8 once.

usage: debug_dump_test.py <app> <artefact folder>
"""
import json
import os
import struct
import sys
import time
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import editor_page_test as base  # noqa: E402

# Sends a trace line beyond ASCII (as the alerts do) through the page's own way
# to the native functions, presses Ctrl+Shift+D, waits for the note, reads it,
# clicks "Open folder", then hides the note again so that the window looks as
# it did at the dump.
STEP = r"""
(() => {
  const p = (window.__probe ??= { step: 0 });
  const q = (s) => document.querySelector(s);
  switch (p.step) {
    case 0:
      window.__JUCE__.backend.emitEvent('__juce__invoke', { name: 'orvellineDebug', resultId: 900001,
        params: [{ action: 'trace', line: 'alert 30\u201342 Hz' }] });
      window.dispatchEvent(new KeyboardEvent('keydown', { key: 'D', code: 'KeyD', ctrlKey: true, shiftKey: true, bubbles: true }));
      p.step = 1; return 'wait';
    case 1: {
      const note = q('.debug-note');
      if (!note || !q('.debug-note__dir')) return 'wait';
      p.text = note.textContent; p.dir = q('.debug-note__dir').textContent;
      [...note.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Open folder').click();
      note.style.display = 'none';
      p.step = 2; return 'wait';
    }
    default:
      return 'ok ' + JSON.stringify({ text: p.text, dir: p.dir });
  }
})()
"""


def decode_png(data):
    """(width, height, rows of RGB bytes) of an 8-bit RGB or RGBA PNG."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + length]
        if zlib.crc32(kind + body) & 0xFFFFFFFF != struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])[0]:
            raise ValueError("bad chunk CRC")
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace != 0:
        raise ValueError(f"unexpected PNG form {header}")
    n = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * n
    rows, prev = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - n] if i >= n else 0
            b = prev[i]
            c = prev[i - n] if i >= n else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        prev = line
        if n == 4:
            check_alpha = line[3::4]
            if any(v != 255 for v in check_alpha):
                raise ValueError("a pixel that is not opaque")
            rgb = bytearray(3 * width)
            rgb[0::3], rgb[1::3], rgb[2::3] = line[0::4], line[1::4], line[2::4]
            rows.append(bytes(rgb))
        else:
            rows.append(bytes(line))
    return width, height, rows


def main():
    app, artefacts = sys.argv[1], sys.argv[2]
    home = os.environ["HOME"]
    os.makedirs(artefacts, exist_ok=True)
    # A recording xdg-open first on PATH.
    fake_bin = os.path.join(home, "fake-bin")
    os.makedirs(fake_bin, exist_ok=True)
    record = os.path.join(home, "xdg-open.txt")
    with open(os.path.join(fake_bin, "xdg-open"), "w") as f:
        f.write("#!/usr/bin/env python3\nimport json, sys\n"
                f"open({record!r}, 'a').write(json.dumps(sys.argv[1:]) + '\\n')\n")
    os.chmod(os.path.join(fake_bin, "xdg-open"), 0o755)
    probe = os.path.join(home, "probe.log")
    steps = os.path.join(home, "steps.txt")
    with open(steps, "w", encoding="utf-8") as f:
        f.write("js 30 " + " ".join(STEP.split()) + "\n")
    base.intern_window_manager_atoms()
    proc = base.start_app(app, probe, os.path.join(home, "app.log"), ORVELLINE_GUI_STEPS=steps,
                          PATH=fake_bin + os.pathsep + os.environ.get("PATH", ""))
    try:
        lines = base.wait_for_probe(proc, probe, done="steps done")
        hit = base.find(lines, "step 1 ok ")
        base.check(hit is not None, "the dump step finished")
        result = json.loads(hit[1][len("step 1 ok "):]) if hit else {}
        print(f"note: {result}")
        folder = result.get("dir", "")
        debug_root = os.path.join(home, ".config", "VornLabs", "Orvelline", "debug")
        base.check(os.path.dirname(folder) == debug_root, f"the folder is under the product's debug folder ({folder})")
        names = sorted(os.listdir(folder)) if os.path.isdir(folder) else []
        base.check(names == ["screenshot.png", "state.json", "trace.txt"], f"the three files are written ({names})")
        text = result.get("text", "")
        for name in ("screenshot.png", "state.json", "trace.txt"):
            base.check(name in text, f"the note lists {name} ({text!r})")

        if "state.json" in names:
            with open(os.path.join(folder, "state.json"), "rb") as f:
                state = json.loads(f.read().decode("utf-8"), object_pairs_hook=list)
            keys = [k for k, _ in state]
            base.check(len(keys) == 23 and keys[0] == "version" and keys[-1] == "parameters", f"state keys ({keys})")
            page = dict(dict(state)["page"] or [])
            base.check("theme" in page, "the page sent its own state")
        if "trace.txt" in names:
            with open(os.path.join(folder, "trace.txt"), "rb") as f:
                trace = f.read().decode("utf-8").split("\r\n")
            # The Live bridge's lines (the page pings Live from the start), then
            # the editor's: the lines are sorted by their text.
            kinds = [l[:8] for l in trace if l]
            base.check(kinds == sorted(kinds) and set(kinds) == {"editor  ", "bridge  "},
                       f"the bridge's trace lines, then the editor's ({kinds})")
            # Text beyond ASCII from the page arrives, and is written, in UTF-8 once.
            base.check(sum(l[17:] == "page    alert 30\u201342 Hz" for l in trace) == 1,
                       f"the page's trace line in UTF-8 once ({[l for l in trace if 'alert' in l]})")

        # The window's rectangle now, the page as it was at the dump.
        time.sleep(0.8)
        windows = [w for w in base.app_windows() if w[1] > 100]
        base.check(len(windows) == 1, f"one app window ({windows})")
        width, height, screen = base.screenshot(os.path.join(artefacts, "debug_dump_screen.png"))
        if windows and "screenshot.png" in names:
            _, ww, wh, wx, wy = windows[0]
            with open(os.path.join(folder, "screenshot.png"), "rb") as f:
                pw, ph, rows = decode_png(f.read())
            with open(os.path.join(artefacts, "debug_dump_screenshot.png"), "wb") as f, \
                    open(os.path.join(folder, "screenshot.png"), "rb") as g:
                f.write(g.read())
            left, top = max(wx, 0), max(wy, 0)
            right, bottom = min(wx + ww, width), min(wy + wh, height)
            base.check((pw, ph) == (right - left, bottom - top),
                       f"the image is the window's on-screen rectangle ({pw}x{ph} against {right - left}x{bottom - top})")
            if (pw, ph) == (right - left, bottom - top):
                close, total, worst = 0, 0, 0
                for y in range(ph):
                    mine, theirs = rows[y], screen[top + y][3 * left:3 * right]
                    for a, b in zip(mine, theirs):
                        d = abs(a - b)
                        worst = max(worst, d)
                        close += d <= 4
                        total += 1
                share = close / total
                print(f"screenshot against xwd: {share:.4%} of channel values within 4 levels (largest {worst})")
                base.check(share >= 0.98, "screenshot.png matches the screen within a few levels")

        deadline = time.monotonic() + 20
        while time.monotonic() < deadline and not os.path.exists(record):
            time.sleep(0.1)
        time.sleep(0.3)
        calls = [json.loads(l) for l in open(record)] if os.path.exists(record) else []
        base.check(calls == [[folder]], f"Open folder passes exactly the folder as one argument ({calls})")

        code = base.close_app(proc)
        base.check(code == 0, f"closing the window ends the app cleanly (exit {code})")
        if base.failures:
            print(open(probe).read() if os.path.exists(probe) else "(no probe log)")
    finally:
        base.end_app(proc)
    if base.failures:
        print("FAILED:\n  " + "\n  ".join(base.failures))
        sys.exit(1)
    print("ok")


if __name__ == "__main__":
    main()
