#!/usr/bin/env python3
"""The Remote Script's work per received byte, by hand.

Runs the fake Live (tests/live/fake_live) as a process with each script asked
for, one after another on the same machine: a client sends the first part of
a large request at once (the head, --head-kb long: an unfinished
set_devices_enabled whose list of device indices is still open, or with
--shape name an unfinished set_track_name whose name is) and then trickles
the rest 2 bytes per millisecond for --seconds ("0," or "nn"), while a second
client pings every 50 ms. Reported per script: the
script process's CPU time per second of trickling (from /proc), the bytes it
received, CPU per received byte, and the other client's ping reply times.

usage: bench/live_script_trickle.py [--script PATH]... [--head-kb 300]
                                    [--shape list|name] [--seconds 10] [--rounds 1]
Without --script it measures the script in the source tree. To compare with
the script of another commit:
  git show main:live/remote_script/OrvellineLive/__init__.py > /tmp/before.py
  bench/live_script_trickle.py --script /tmp/before.py --script live/remote_script/OrvellineLive/__init__.py
"""
import argparse
import json
import os
import socket
import statistics
import subprocess
import sys
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
HOST_SCRIPT = os.path.join(ROOT, "tests", "live", "fake_live", "fake_host.py")
SOURCE_SCRIPT = os.path.join(ROOT, "live", "remote_script", "OrvellineLive", "__init__.py")
TICKS = os.sysconf("SC_CLK_TCK")
sys.path.insert(0, os.path.join(ROOT, "tests", "live"))

from live_client import free_port  # noqa: E402


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / float(TICKS)  # utime + stime


def connect(port):
    sock = socket.create_connection(("127.0.0.1", port), timeout=30)
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return sock


def pinger(port, stop, times):
    sock = connect(port)
    decoder = json.JSONDecoder()
    while not stop.is_set():
        started = time.perf_counter()
        sock.sendall(b'{"type": "ping"}')
        text = ""
        while True:
            text += sock.recv(65536).decode("utf-8")
            try:
                decoder.raw_decode(text)
                break
            except ValueError:
                continue
        times.append((time.perf_counter() - started) * 1000.0)
        time.sleep(0.05)
    sock.close()


def measure(script, head_kb, seconds, shape):
    port = free_port()
    env = dict(os.environ, ORVELLINE_LIVE_PORT=str(port), ORVELLINE_LIVE_SCRIPT=os.path.abspath(script),
               PYTHONDONTWRITEBYTECODE="1")
    live = subprocess.Popen([sys.executable, HOST_SCRIPT], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env)
    try:
        if not live.stdout.readline().startswith(b"ready "):
            raise RuntimeError("the fake Live did not start")
        trickler = connect(port)
        if shape == "name":
            head = b'{"type": "set_track_name", "params": {"track_index": 3, "name": "' + b"n" * (head_kb * 1024)
            piece = b"nn"
        else:
            head = b'{"type": "set_devices_enabled", "params": {"track_index": 2, "devices": [' + b"0," * (head_kb * 512)
            piece = b"0,"
        trickler.sendall(head)
        time.sleep(0.5)  # the head is in
        times, stop = [], threading.Event()
        other = threading.Thread(target=pinger, args=(port, stop, times))
        other.start()
        cpu_before = cpu_seconds(live.pid)
        started = time.perf_counter()
        sent, tick = 0, started
        while time.perf_counter() - started < seconds:
            trickler.sendall(piece)
            sent += 2
            tick += 0.001
            delay = tick - time.perf_counter()
            if delay > 0:
                time.sleep(delay)
        elapsed = time.perf_counter() - started
        cpu = cpu_seconds(live.pid) - cpu_before
        stop.set()
        other.join()
        trickler.close()
        return {"cpu_per_s": cpu / elapsed, "trickled": sent, "cpu_us_per_byte": cpu * 1e6 / max(sent, 1),
                "pings": len(times), "ping_median_ms": statistics.median(times) if times else float("nan"),
                "ping_max_ms": max(times) if times else float("nan")}
    finally:
        live.stdin.close()
        try:
            live.wait(10)
        except subprocess.TimeoutExpired:
            live.kill()
            live.wait()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--script", action="append")
    parser.add_argument("--head-kb", type=int, default=300)
    parser.add_argument("--shape", choices=("list", "name"), default="list")
    parser.add_argument("--seconds", type=float, default=10.0)
    parser.add_argument("--rounds", type=int, default=1)
    args = parser.parse_args()
    scripts = args.script or [SOURCE_SCRIPT]
    print("head %d kB (%s), trickled 2 bytes per ms for %g s" % (args.head_kb, args.shape, args.seconds))
    print("%-48s %9s %9s %12s %6s %11s %9s" % ("script", "cpu/s", "bytes", "cpu us/byte", "pings", "ping med ms",
                                               "ping max"))
    for _ in range(args.rounds):
        for script in scripts:
            r = measure(script, args.head_kb, args.seconds, args.shape)
            print("%-48s %9.3f %9d %12.2f %6d %11.2f %9.1f" % (
                script[-48:], r["cpu_per_s"], r["trickled"], r["cpu_us_per_byte"], r["pings"], r["ping_median_ms"],
                r["ping_max_ms"]))
            sys.stdout.flush()


if __name__ == "__main__":
    main()
