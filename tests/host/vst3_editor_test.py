"""The VST3's editor in our own host, under the virtual display this test runs
in: the page loads in the plug-in's web view, its info line names the VST3
wrapper, the editor's own page check passes, and the editor closes again
before the host exits cleanly. The editor reports through ORVELLINE_GUI_PROBE."""
import json
import os
import subprocess
import sys
import tempfile

host, bundle = sys.argv[1], sys.argv[2]
failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


with tempfile.TemporaryDirectory() as work:
    probe = os.path.join(work, "probe.txt")
    proc = subprocess.run([host, "editor", bundle], env=dict(os.environ, ORVELLINE_GUI_PROBE=probe),
                          capture_output=True, text=True, timeout=180)
    print(proc.stdout + proc.stderr[-3000:])
    check(proc.returncode == 0, f"the host exits cleanly ({proc.returncode})")
    lines = [l.split(" ", 1)[1] for l in open(probe).read().splitlines() if " " in l] if os.path.exists(probe) else []
    check("editor created 1180x980" in lines, "the editor opens at its default size")
    check("revealed" in lines, "the page shows")
    pages = [json.loads(l.split(" ", 1)[1]) for l in lines if l.startswith("page {")]
    check(bool(pages) and " \u00b7 VST3 \u00b7 " in pages[0]["info"], f"the info line names the wrapper: {pages[:1]}")
    check("probe done" in lines, "the editor's page check ran to its end")
    check("editor destroyed" in lines and "editor closed" in proc.stdout, "the editor closes again")

sys.exit(1 if failures else 0)
