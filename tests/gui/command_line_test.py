#!/usr/bin/env python3
"""The standalone app's command line (run by with-xvfb.sh, which gives it a
display and a fresh HOME).

--help and --version print and end at once: no window appears on the display
that is there, no audio device is opened (ALSA's null device is offered) and
nothing is written to the home folder, where a start writes its settings. Any
other argument is refused with a message and exit code 2.

usage: command_line_test.py <app>
"""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import editor_page_test as base  # noqa: E402

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")


def project_version():
    with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as f:
        return re.search(r"project\(Orvelline VERSION (\S+)", f.read()).group(1)


def home_tree(home):
    return sorted(os.path.relpath(os.path.join(d, n), home) for d, dirs, files in os.walk(home) for n in dirs + files)


def main():
    app = sys.argv[1]
    home = os.environ["HOME"]
    base.intern_window_manager_atoms()
    env = dict(os.environ, **base.null_device_env(home))
    before = home_tree(home)
    version = project_version()
    cases = [
        (["--help"], 0, r"^Usage: \S+ \[--help \| --version\]\n(.|\n)*--version +print the version and exit\n$", ""),
        (["-h"], 0, r"^Usage: ", ""),
        (["--version"], 0, "^Orvelline " + re.escape(version) + r"\n$", ""),
        (["--version", "--help"], 0, "^Orvelline " + re.escape(version) + r"\n$", ""),
        (["--bogus"], 2, "^$", r"unknown option '--bogus'\nTry '\S+ --help'\.\n$"),
        (["song.wav"], 2, "^$", r"unexpected argument 'song.wav'\n"),
    ]
    for args, code, out, err in cases:
        try:
            done = subprocess.run([app, *args], env=env, capture_output=True, text=True, timeout=60)
        except subprocess.TimeoutExpired:
            base.check(False, f"{args}: the app ends by itself")
            continue
        base.check(done.returncode == code, f"{args}: exit code {done.returncode}, expected {code}")
        base.check(re.search(out, done.stdout) is not None, f"{args}: what it prints ({done.stdout!r})")
        base.check(re.search(err, done.stderr) is not None if err else done.stderr == "",
                   f"{args}: its error output ({done.stderr!r})")
    base.check(base.app_windows() == [], "no window of the app is on the display")
    base.check(home_tree(home) == before, f"nothing was written to the home folder ({home_tree(home)})")
    if base.failures:
        print(f"{len(base.failures)} check(s) failed")
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
