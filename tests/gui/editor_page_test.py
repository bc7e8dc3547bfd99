#!/usr/bin/env python3
"""The standalone app under a virtual display (run by with-xvfb.sh).

The editor's test probe (ORVELLINE_GUI_PROBE) records what its web view does
and drives the page once it shows. This checks that the page loaded from the
resource-provider root and was revealed, that a native call round-tripped,
that a relay moved its parameter and back, that navigation anywhere else was
refused, keeps a screenshot, and closes the window the way a user does: the
process must end by itself, cleanly.

usage: editor_page_test.py <app> <screenshot.png>
"""
import ctypes
import json
import os
import re
import struct
import subprocess
import sys
import time
import zlib

ROOT = "juce://juce.backend/"
# The default theme's page background and card surface (HSL 214 11% 11% and
# 231 52% 21%, converted with colorsys).
GUNMETAL = (25, 28, 31)
GUNMETAL_CARD = (26, 34, 81)
failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


def read_probe(path):
    try:
        with open(path, encoding="utf-8") as f:
            lines = f.read().splitlines()
    except FileNotFoundError:
        return []
    out = []
    for line in lines:
        stamp, _, text = line.partition(" ")
        out.append((int(stamp), text))
    return out


def find(lines, prefix):
    return next(((t, text) for t, text in lines if text.startswith(prefix)), None)


def page_json(lines, prefix):
    hit = find(lines, prefix)
    return json.loads(hit[1][len(prefix):]) if hit else {}


def screenshot(path, box=None):
    """The whole virtual screen (xwd) written as an RGB PNG, or only the part
    inside box (x, y, width, height); returns the whole screen's (w, h, rows)."""
    data = subprocess.run(["xwd", "-root", "-silent"], check=True, capture_output=True).stdout
    fields = struct.unpack(">25I", data[:100])
    header_size, _, _, _, width, height = fields[:6]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    ncolors = fields[19]
    if bits_per_pixel not in (24, 32):
        raise RuntimeError(f"unexpected {bits_per_pixel} bits per pixel")
    n = bits_per_pixel // 8
    pixels = data[header_size + 12 * ncolors:]
    rows = []
    for y in range(height):
        row = pixels[y * bytes_per_line: y * bytes_per_line + n * width]
        rgb = bytearray(3 * width)
        if byte_order == 0:  # LSB first: B G R (x)
            rgb[0::3], rgb[1::3], rgb[2::3] = row[2::n], row[1::n], row[0::n]
        else:  # MSB first: (x) R G B
            rgb[0::3], rgb[1::3], rgb[2::3] = row[n - 3::n], row[n - 2::n], row[n - 1::n]
        rows.append(bytes(rgb))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    out_w, out_h, out_rows = width, height, rows
    if box is not None:
        x, y = max(0, box[0]), max(0, box[1])
        out_w, out_h = min(box[2], width - x), min(box[3], height - y)
        out_rows = [r[3 * x: 3 * (x + out_w)] for r in rows[y: y + out_h]]
    raw = b"".join(b"\x00" + r for r in out_rows)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", out_w, out_h, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b"")
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    with open(path, "wb") as f:
        f.write(png)
    return width, height, rows


def is_web_view_window(window):
    """True for a window of the web view's own process. That process is our
    executable too, so its windows carry the same name (its plug starts as a
    200 x 200 top-level window before the editor takes it in)."""
    done = subprocess.run(["xprop", "-id", str(window), "_NET_WM_PID"], capture_output=True, text=True)
    m = re.search(r"=\s*(\d+)", done.stdout)
    if not m:
        return False
    try:
        with open(f"/proc/{m.group(1)}/cmdline", "rb") as f:
            return b"--juce-gtkwebkitfork-child" in f.read().split(b"\0")
    except OSError:
        return False


def app_windows():
    """The app's top-level windows named Orvelline: (id, width, height, x, y)."""
    tree = subprocess.run(["xwininfo", "-root", "-tree"], check=True, capture_output=True, text=True).stdout
    found = []
    for line in tree.splitlines():
        m = re.match(r'^ {5}(0x[0-9a-f]+) "Orvelline": .*?\s(\d+)x(\d+)\+(-?\d+)\+(-?\d+)', line)
        if m and not is_web_view_window(int(m.group(1), 16)):
            found.append((int(m.group(1), 16), int(m.group(2)), int(m.group(3)), int(m.group(4)), int(m.group(5))))
    return found


def x11():
    lib = ctypes.cdll.LoadLibrary("libX11.so.6")
    lib.XOpenDisplay.restype = ctypes.c_void_p
    lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    lib.XInternAtom.restype = ctypes.c_ulong
    lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    lib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    lib.XFlush.argtypes = [ctypes.c_void_p]
    lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    return lib


def intern_window_manager_atoms():
    """A desktop's window manager has made these atoms before any app starts;
    JUCE only looks them up, so on a bare virtual display they must be made
    first or JUCE never recognises the close request."""
    lib = x11()
    display = lib.XOpenDisplay(None)
    if not display:
        raise RuntimeError("cannot open the display")
    for name in (b"WM_PROTOCOLS", b"WM_DELETE_WINDOW", b"WM_TAKE_FOCUS", b"_NET_WM_PING", b"WM_STATE",
                 b"WM_CHANGE_STATE"):
        lib.XInternAtom(display, name, 0)
    lib.XFlush(display)
    lib.XCloseDisplay(display)


def close_window(window):
    """Sends WM_DELETE_WINDOW, as a window manager does for the close button."""
    lib = x11()

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

    display = lib.XOpenDisplay(None)
    if not display:
        raise RuntimeError("cannot open the display")
    event = Event()
    event.xclient.type = 33  # ClientMessage
    event.xclient.window = window
    event.xclient.message_type = lib.XInternAtom(display, b"WM_PROTOCOLS", 1)
    event.xclient.format = 32
    event.xclient.data[0] = lib.XInternAtom(display, b"WM_DELETE_WINDOW", 1)
    lib.XSendEvent(display, window, 0, 0, ctypes.byref(event))
    lib.XFlush(display)
    lib.XCloseDisplay(display)


def wait_after_close(proc, window, seconds=30):
    """Waits for the app to end after its window was asked to close; returns
    the exit code, or None if it kept running. The framework reads X events
    only when its connection has new bytes, so a close that arrives during one
    of its own round trips (its focus check, about once a second) waits in
    Xlib's queue until the next X event. A desktop sends plenty of those; a
    bare test display does not, so after 10 s the close is asked once more,
    as a user would click again."""
    try:
        return proc.wait(timeout=min(10, seconds))
    except subprocess.TimeoutExpired:
        close_window(window)
    try:
        return proc.wait(timeout=seconds)
    except subprocess.TimeoutExpired:
        return None


def null_device_env(home):
    """The environment for an app that plays on ALSA's null device (no sound
    card needed) and never starts or finds a JACK server. The null device has
    no clock: only for tests that read nothing summed over time (clip counts,
    integrated loudness, ranges, maxima run on JACK's dummy driver; see
    tests/README.md)."""
    alsa_conf = os.path.join(home, "alsa.conf")
    with open(alsa_conf, "w") as f:
        f.write('pcm.!default {\n  type null\n  hint { show on description "Null output" }\n}\n')
    return {"ALSA_CONFIG_PATH": alsa_conf, "JACK_NO_START_SERVER": "1",
            "JACK_DEFAULT_SERVER": f"orvelline-no-server-{os.getpid()}"}


def start_app(app, probe, log_path, **env):
    """Starts the app with its test probe writing to `probe`, in its own process group."""
    with open(log_path, "wb") as log:
        return subprocess.Popen([app], env=dict(os.environ, ORVELLINE_GUI_PROBE=probe, **env), stdout=log,
                                stderr=subprocess.STDOUT, start_new_session=True)


def wait_for_probe(proc, probe, seconds=90, done="probe done"):
    """Waits until the probe notes `done` (or a failure) or the app has ended; returns the probe's lines."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline and proc.poll() is None:
        if any(text == done or text.startswith("probe failed") for _, text in read_probe(probe)):
            break
        time.sleep(0.1)
    return read_probe(probe)


def close_app(proc, seconds=30):
    """Closes the app's window as a user does and waits; returns the exit code (None if it kept running)."""
    windows = [w for w in app_windows() if w[1] > 100]
    if not windows:
        try:
            return proc.wait(timeout=1)
        except subprocess.TimeoutExpired:
            return None
    close_window(windows[0][0])
    return wait_after_close(proc, windows[0][0], seconds)


def end_app(proc):
    """Whatever happened, nothing of the app (its web view's helper processes
    included) outlives the test."""
    try:
        os.killpg(proc.pid, 9)
    except ProcessLookupError:
        pass
    proc.wait()


def run_with_probe(app, probe, extra_env=None, seconds=90):
    """Starts the app with the test probe and waits until the probe is done or
    failed (or the time is up); returns the process, still running."""
    intern_window_manager_atoms()
    env = dict(os.environ, ORVELLINE_GUI_PROBE=probe, **(extra_env or {}))
    with open(os.path.join(os.environ["HOME"], "app.log"), "wb") as log:
        proc = subprocess.Popen([app], env=env, stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline and proc.poll() is None:
        if any(text == "probe done" or text.startswith("probe failed") for _, text in read_probe(probe)):
            break
        time.sleep(0.1)
    return proc


def close_and_report(proc, probe):
    """Closes the app's window, leaves nothing of it running and reports the
    checks: 0 when all passed, else 1 (with the probe's log)."""
    try:
        close_app(proc)
    finally:
        end_app(proc)
    if failures:
        print("--- probe log"), print(open(probe).read() if os.path.exists(probe) else "(none)")
        print(f"{len(failures)} check(s) failed")
        return 1
    print("all checks passed")
    return 0


def kill_app(proc):
    """Nothing of the app (its web view's helper processes included) outlives a test."""
    end_app(proc)


def report(probe, home):
    """The test's exit code; on failures the probe log and the app log's end are printed."""
    if failures:
        print("--- probe log"), print(open(probe).read() if os.path.exists(probe) else "(none)")
        print("--- app log"), print(open(os.path.join(home, "app.log"), errors="replace").read()[-3000:])
        print(f"{len(failures)} check(s) failed")
        return 1
    print("all checks passed")
    return 0


# A probe step that calls a native through the framework's own message, as the
# page's wrappers do, and waits for its answer (promise ids far from the
# page's own); its answer is noted as "ok <key> <the reply as JSON>".
NATIVE_CALL = r"""
(() => {
  const s = (window.__nativeCalls ??= {});
  if (!(KEY in s)) {
    s[KEY] = null;
    window.__JUCE__.backend.addEventListener('__juce__complete', (e) => { if (e.promiseId === ID) s[KEY] = e.result; });
    window.__JUCE__.backend.emitEvent('__juce__invoke', { name: NAME, params: [ARG], resultId: ID });
  }
  return s[KEY] === null ? 'wait' : 'ok ' + KEY + ' ' + JSON.stringify(s[KEY]);
})()
"""


def native_call_step(key, ident, name, arg, seconds=30):
    """The step line; arg is the argument as a JavaScript expression."""
    script = NATIVE_CALL.replace("KEY", json.dumps(key)).replace("ID", str(ident)).replace("NAME", json.dumps(name))
    return f"js {seconds} " + " ".join(script.replace("ARG", arg).split())


def keyed_result(lines, key):
    """What a step noted as "ok <key> <JSON>" (a native_call_step's reply, say), or None."""
    hit = next((text for _, text in lines if f" ok {key} " in text), None)
    return json.loads(hit.split(f" ok {key} ", 1)[1]) if hit else None


def step_result(texts, key):
    """The value under key of the first probe step that answered an object holding it."""
    for t in texts:
        if t.startswith("step ") and " ok {" in t:
            value = json.loads(t.split(" ok ", 1)[1])
            if key in value:
                return value[key]
    return None


FAKE_LIVE_HOST = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "live", "fake_live", "fake_host.py")


def start_fake_live(port, home):
    """The fake Live (the real Remote Script inside it) listening on port, and
    the bridge's settings file in home naming that port; the process, once it
    reports that it listens."""
    live = subprocess.Popen([sys.executable, FAKE_LIVE_HOST], env=dict(os.environ, ORVELLINE_LIVE_PORT=str(port)),
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, start_new_session=True)
    ready = live.stdout.readline().strip()
    check(ready == "ready %d" % port, "the fake Live listens (%s)" % ready)
    settings = os.path.join(os.environ.get("XDG_CONFIG_HOME", os.path.join(home, ".config")), "VornLabs", "Orvelline")
    os.makedirs(settings, exist_ok=True)
    with open(os.path.join(settings, "live-bridge.json"), "w", newline="") as f:
        f.write('{\r\n  "port": %d,\r\n  "scriptDir": ""\r\n}\r\n' % port)
    return live


def fake_live_says(live, word):
    """The fake Live's answer line to one of its words ("dump", "set …")."""
    live.stdin.write(word + "\n")
    live.stdin.flush()
    return live.stdout.readline().strip()


def stop_fake_live(live):
    try:
        live.stdin.write("quit\n")
        live.stdin.flush()
        live.wait(timeout=10)
    except (OSError, subprocess.TimeoutExpired, ValueError):
        os.killpg(live.pid, 9)


def main():
    app, shot_path = sys.argv[1], sys.argv[2]
    home = os.environ["HOME"]
    probe = os.path.join(home, "probe.log")
    intern_window_manager_atoms()
    with open(os.path.join(home, "app.log"), "wb") as log:
        proc = subprocess.Popen([app], env=dict(os.environ, ORVELLINE_GUI_PROBE=probe), stdout=log,
                                stderr=subprocess.STDOUT, start_new_session=True)
    try:
        deadline = time.monotonic() + 90
        while time.monotonic() < deadline and proc.poll() is None:
            if any(text in ("probe done",) or text.startswith("probe failed") for _, text in read_probe(probe)):
                break
            time.sleep(0.1)
        check(proc.poll() is None, "the app runs until the page check is done")
        lines = read_probe(probe)

        created = find(lines, "editor created ")
        check(created is not None and created[1] == "editor created 1180x980", "the editor opens at 1180 x 980")
        check(find(lines, "navigation allowed " + ROOT) is not None, "the web view is sent to the resource-provider root")
        loaded = next(((t, x) for t, x in lines if x == "load finished " + ROOT), None)
        revealed = find(lines, "revealed")
        check(loaded is not None, "the page at the root completed its load")
        check(revealed is not None, "the page was revealed")
        if loaded and revealed and created:
            check(100 <= revealed[0] - loaded[0] <= 1000,
                  f"revealed {revealed[0] - loaded[0]} ms after the load completed (120 ms wait)")
            check(revealed[0] - created[0] <= 2600, "revealed within the 2500 ms fallback")
        check(find(lines, "probe browser 1180x980") is not None, "once revealed the page fills the editor")

        page = page_json(lines, "page ")
        check(page.get("href") == ROOT, f"the page's address is the root ({page.get('href')})")
        check(page.get("title") == "Orvelline" and page.get("rendered") is True, "the page rendered")
        check(page.get("version") == "v0.17.0", f"the page read orvellineVersion ({page.get('version')})")
        check(page.get("info") == "Orvelline · 0.17.0 · Standalone · Unknown",
              f"a native call round-tripped ({page.get('info')})")
        check(find(lines, "parameter output.gain 12.0 dB from the page") is not None,
              "the page's slider moved the output gain through its relay")
        back = page_json(lines, "page shows ")
        check(back.get("gain") == "-6.5 dB", f"the parameter moved the page's slider back ({back.get('gain')})")
        for url in (ROOT + "elsewhere.html", "https://orvelline.invalid/"):
            check(find(lines, "navigation refused " + url) is not None, f"navigation to {url} is refused")
        after = page_json(lines, "after navigation ")
        check(after.get("href") == ROOT and after.get("rendered") is True, "the page stays where it was")
        check(find(lines, "probe failed") is None, "no probe step timed out")

        windows = [w for w in app_windows() if w[1] > 100]
        check(len(windows) == 1, f"one app window ({windows})")
        width, height, rows = screenshot(shot_path)
        print(f"screenshot: {shot_path}")
        if windows:
            _, w, h, x, y = windows[0]
            navy = bright = total = 0
            for yy in range(max(0, y + 40), min(height, y + h), 4):
                row = rows[yy]
                for xx in range(max(0, x), min(width, x + w), 4):
                    r, g, b = row[3 * xx], row[3 * xx + 1], row[3 * xx + 2]
                    total += 1
                    navy += (r, g, b) in (GUNMETAL, GUNMETAL_CARD)
                    bright += r > 200 and g > 200 and b > 200
            check(total > 0 and navy > total // 2, f"the page shows on the theme's background and cards ({navy} of {total} samples)")
            check(bright > 0, "the page's text is drawn")
            close_window(windows[0][0])
            code = wait_after_close(proc, windows[0][0])
        else:
            code = None
        check(code == 0, f"closing the window ends the process cleanly (exit {code})")
        lines = read_probe(probe)
        check(bool(lines) and lines[-1][1] == "editor destroyed", "the editor was destroyed on the way out")
    finally:
        end_app(proc)
    if failures:
        print("--- probe log"), print(open(probe).read() if os.path.exists(probe) else "(none)")
        print("--- app log"), print(open(os.path.join(home, "app.log"), errors="replace").read()[-4000:])
        print(f"{len(failures)} check(s) failed")
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
