#!/usr/bin/env python3
"""The standalone app's feedback guard with a sound device that carries a
signal (run by with-xvfb.sh, which gives it a fresh HOME).

A JACK server of our own runs its dummy driver; jack_simple_client plays a
tone into the app's inputs and jack_rec records the app's outputs. A new
user's app analyses the tone from the start (the engine's rmsL, which the app
logs under ORVELLINE_LEVEL_LOG, settles on the tone's level) while its output stays
silent and the banner says so; the choice is saved. Started again with the
guard turned off in its settings, the app plays the tone back.

usage: feedback_guard_test.py <app> <screenshot.png>
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import time
import wave

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import editor_page_test as base  # noqa: E402

HOME = os.environ["HOME"]
SETTINGS = os.path.join(HOME, ".config", "Orvelline.settings")


def wait_for(what, timeout, condition):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.2)
    return None


class Jack:
    """A JACK server with the dummy driver, reached through its own name.

    JACK keeps at most eight servers in its shared registry and frees the
    entry of a server that died only when a server of the same name starts,
    so the name comes from a small pool: a name still in use by a live server
    (another test run) is skipped, a stale one is reused."""

    def __init__(self, synchronous=False):
        self.log = open(os.path.join(HOME, "jackd.log"), "wb")
        self.clients = []
        self.server = None
        for i in range(8):
            name = f"orvelline-test-{i}"
            self.env = dict(os.environ, JACK_DEFAULT_SERVER=name, JACK_NO_AUDIO_RESERVATION="1",
                            JACK_NO_START_SERVER="1")
            # A generous client time-out keeps a busy machine from dropping the app.
            server = subprocess.Popen(
                ["jackd", "--no-realtime", "-t", "5000", *(["-S"] if synchronous else []), "-n", name,
                 "-d", "dummy", "-r", "48000", "-p", "512"],
                env=self.env, stdout=self.log, stderr=subprocess.STDOUT, start_new_session=True)
            if wait_for("server", 20, lambda: server.poll() is not None or self.running()) and server.poll() is None:
                time.sleep(0.5)  # a server of this name that was already running would have ended ours by now
                if server.poll() is None:
                    self.server = server
                    return
            server.wait()

    def running(self):
        return subprocess.run(["jack_wait", "-c"], env=self.env, capture_output=True, text=True).stdout.strip() \
            == "running"

    def ports(self):
        out = subprocess.run(["jack_lsp"], env=self.env, capture_output=True, text=True).stdout
        return [p.strip() for p in out.splitlines() if p.strip()]

    def connect(self, source, destination):
        done = subprocess.run(["jack_connect", source, destination], env=self.env, capture_output=True, text=True)
        return done.returncode == 0

    def start(self, command, **kwargs):
        proc = subprocess.Popen(command, env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                start_new_session=True, **kwargs)
        self.clients.append(proc)
        return proc

    def close(self):
        # The server leaves JACK's registry when it ends by itself.
        for proc in self.clients + ([self.server] if self.server else []):
            try:
                os.killpg(proc.pid, signal.SIGTERM)
                proc.wait(timeout=10)
            except ProcessLookupError:
                pass
            except subprocess.TimeoutExpired:
                os.killpg(proc.pid, signal.SIGKILL)
                proc.wait()
        self.log.close()


def levels(log_path):
    """The rmsL values the app has logged so far."""
    try:
        text = open(log_path, encoding="utf-8", errors="replace").read()
    except FileNotFoundError:
        return []
    return [float(v) for v in re.findall(r"^levels rmsL=([-0-9.e]+)", text, re.M)]


def jack_rec(jack, path, ports, seconds, bits):
    """Records the ports into a WAV file with jack_rec; returns the samples as
    (frames, ports) floats. jack_rec passes each sample through a ring buffer
    to its disk thread and drops the ones that do not fit, channel by
    channel, so a stalled disk would shift the channels against each other:
    the buffer holds the whole recording, and a recording that lost samples
    anyway is refused rather than compared."""
    if os.path.exists(path):
        os.remove(path)
    frames = (int(seconds) + 2) * 48000
    done = subprocess.run(["jack_rec", "-f", path, "-d", str(seconds), "-b", str(bits), "-B", str(frames), *ports],
                          env=jack.env, capture_output=True, text=True, timeout=seconds + 60)
    if "overrun" in done.stderr:
        raise RuntimeError("jack_rec lost samples: " + done.stderr.strip())
    kind = {16: "<i2", 32: "<i4"}[bits]
    with wave.open(path, "rb") as w:
        data = np.frombuffer(w.readframes(w.getnframes()), dtype=kind).astype(np.float64) / 2.0 ** (bits - 1)
        return data.reshape(-1, w.getnchannels())


def record(jack, ports, seconds):
    """The app's outputs recorded by jack_rec, as an array (frames, channels)."""
    return jack_rec(jack, os.path.join(HOME, "out.wav"), ports, seconds, 16)


def run_app(app, jack, log_name, tone_rms, screenshot_path=None):
    """Starts the app on the JACK server, feeds it the tone, and returns what
    it measured and played: (log text, rmsL values, recorded output)."""
    log_path = os.path.join(HOME, log_name)
    alsa_conf = os.path.join(HOME, "alsa.conf")
    open(alsa_conf, "w").close()  # no ALSA card: the app opens the JACK server
    with open(log_path, "wb") as log:
        proc = subprocess.Popen([app], env=dict(jack.env, ALSA_CONFIG_PATH=alsa_conf, ORVELLINE_LEVEL_LOG="1"),
                                stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
    try:
        base.check(wait_for("window", 30, lambda: [w for w in base.app_windows() if w[1] > 100]) is not None,
                   f"{log_name}: the app shows its window")
        def app_ports(kind):
            return sorted(p for p in jack.ports() if re.search(f":{kind}_[12]$", p) and not p.startswith("system:"))

        wait_for("ports", 20, lambda: len(app_ports("in")) == 2 and len(app_ports("out")) == 2)
        inputs, outputs = app_ports("in"), app_ports("out")
        base.check(len(inputs) == 2 and len(outputs) == 2, f"{log_name}: the app's JACK ports {inputs} {outputs}")
        if len(inputs) != 2 or len(outputs) != 2:
            return open(log_path, errors="replace").read(), [], np.zeros((0, 2))
        for channel, port in zip(("output1", "output2"), sorted(inputs)):
            base.check(jack.connect(f"jack_simple_client:{channel}", port), f"tone connected to {port}")
        # The engine's rmsL settles (300 ms smoothing) on the tone's own level.
        measured = wait_for("levels", 20, lambda: [v for v in levels(log_path)[-1:]
                                                   if abs(v - tone_rms) < 0.05 * tone_rms])
        out = record(jack, sorted(outputs), 2)
        if screenshot_path:
            base.screenshot(screenshot_path)
        base.close_app(proc)
        return open(log_path, errors="replace").read(), measured or levels(log_path)[-1:], out
    finally:
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        proc.wait()
        # The next start opens the server only once this client has left it.
        wait_for("client gone", 30, lambda: not [p for p in jack.ports() if p.startswith("Orvelline")])


def main():
    app, screenshot_path = sys.argv[1], sys.argv[2]
    for tool in ("jackd", "jack_simple_client", "jack_connect", "jack_lsp", "jack_rec", "jack_wait"):
        if shutil.which(tool) is None:
            print(f"{tool} is missing: scripts/install-packages.sh installs jackd2")
            return 1
    base.intern_window_manager_atoms()
    jack = Jack()
    try:
        base.check(jack.server is not None, "the JACK server runs with its dummy driver")
        if jack.server is None:
            print(open(os.path.join(HOME, "jackd.log"), errors="replace").read()[-4000:])
            return 1
        tone = jack.start(["jack_simple_client"])
        base.check(wait_for("tone", 10, lambda: "jack_simple_client:output1" in jack.ports()) is not None,
                   "a client plays a tone")
        # The tone itself, recorded straight from the client: what the app should see.
        played = record(jack, ["jack_simple_client:output1", "jack_simple_client:output2"], 1)
        tone_rms = float(np.sqrt(np.mean(played[:, 0] ** 2)))
        print("tone rms", tone_rms)
        base.check(tone_rms > 0.05, "the tone carries a signal")

        # A new user: nothing saved yet.
        log, measured, out = run_app(app, jack, "first.log", tone_rms, screenshot_path)
        print("first run: rmsL", measured, "output peak", float(np.max(np.abs(out))) if out.size else None)
        base.check("Audio device open:" in log and "JACK" in log, "the app opened the JACK server")
        base.check(bool(measured) and abs(measured[0] - tone_rms) < 0.05 * tone_rms,
                   "the engine measures the input from the start (rmsL settles on the tone's level)")
        base.check(out.size > 0 and float(np.max(np.abs(out))) == 0.0, "while the output stays silent")
        base.check("Audio output is muted to avoid feedback loop" in log, "and the app says so")
        saved = open(SETTINGS, encoding="utf-8").read() if os.path.exists(SETTINGS) else ""
        base.check(re.search(r'name="shouldMuteInput" val="1"', saved) is not None, "the guard's setting is saved")

        if base.failures:
            return report()

        # The user turned the guard off: the next start plays the input back.
        with open(SETTINGS, "w", encoding="utf-8") as f:
            f.write(saved.replace('name="shouldMuteInput" val="1"', 'name="shouldMuteInput" val="0"'))
        log, measured, out = run_app(app, jack, "second.log", tone_rms)
        out_rms = float(np.sqrt(np.mean(out[:, 0] ** 2))) if out.size else 0.0
        print("second run: rmsL", measured, "output rms", out_rms)
        base.check("Audio output is not muted" in log, "the choice is kept across the restart")
        base.check(bool(measured) and abs(measured[0] - tone_rms) < 0.05 * tone_rms, "the input is measured")
        base.check(abs(out_rms - tone_rms) < 0.1 * tone_rms, "and played back")
        saved = open(SETTINGS, encoding="utf-8").read() if os.path.exists(SETTINGS) else ""
        base.check(re.search(r'name="shouldMuteInput" val="0"', saved) is not None, "the choice stays saved")
        tone.terminate()
        return report()
    finally:
        jack.close()


def report():
    if base.failures:
        for name in ("first.log", "second.log", "jackd.log"):
            path = os.path.join(HOME, name)
            if os.path.exists(path):
                print(f"--- {name}"), print(open(path, errors="replace").read()[-4000:])
        print(f"{len(base.failures)} check(s) failed")
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
