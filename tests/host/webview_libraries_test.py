"""The VST3's editor in our host on a desktop that has only the run-time
libraries: in a private mount namespace (unshare -m) an overlay over the
system's library folder hides every bare .so link that a -dev package
installed (dpkg's own file lists say which), and the page still shows; with
WebKitGTK's library hidden as well, the editor says which package to install
instead of staying blank. Runs as root, under the virtual display of
scripts/with-xvfb.sh; the editor reports through ORVELLINE_GUI_PROBE."""
import os
import shlex
import subprocess
import sys
import tempfile

host, bundle = sys.argv[1], sys.argv[2]
failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


def library_folder():
    out = subprocess.run(["ldconfig", "-p"], capture_output=True, text=True, check=True).stdout
    for line in out.splitlines():
        if line.strip().startswith("libwebkit2gtk-4.1.so.0 ") and "x86-64" in line:
            return os.path.realpath(os.path.dirname(line.split("=>")[1].strip()))
    raise SystemExit("WebKitGTK 4.1 is not installed")


def development_links(folder):
    """The bare lib*.so links in the folder that -dev packages installed."""
    packages = subprocess.run(["dpkg-query", "-W", "-f", "${Package}\\n"], capture_output=True, text=True,
                              check=True).stdout.split()
    dev = [p for p in packages if p.endswith("-dev")]
    files = subprocess.run(["dpkg-query", "-L", *dev], capture_output=True, text=True).stdout.splitlines()
    links = []
    for f in files:
        if (os.path.realpath(os.path.dirname(f)) == folder and os.path.basename(f).endswith(".so")
                and os.path.islink(f)):
            links.append(os.path.basename(f))
    return sorted(set(links))


def run_editor(work, hidden):
    upper, lower_work = os.path.join(work, "upper"), os.path.join(work, "work")
    os.makedirs(upper)
    os.makedirs(lower_work)
    folder = library_folder()
    probe = os.path.join(work, "probe.txt")
    script = "\n".join([
        "set -e",
        "mount --make-rprivate /",
        f"mount -t overlay overlay -o lowerdir={folder},upperdir={upper},workdir={lower_work} {folder}",
        f"cd {shlex.quote(folder)}",
        "rm -f " + " ".join(shlex.quote(h) for h in hidden),
        "exec " + " ".join(shlex.quote(a) for a in [host, "editor", bundle]),
    ])
    proc = subprocess.run(["unshare", "-m", "sh", "-c", script], env=dict(os.environ, ORVELLINE_GUI_PROBE=probe),
                          capture_output=True, text=True, timeout=180)
    lines = [l.split(" ", 1)[1] for l in open(probe).read().splitlines() if " " in l] if os.path.exists(probe) else []
    return proc, lines


folder = library_folder()
links = development_links(folder)
check("libgtk-3.so" in links and "libwebkit2gtk-4.1.so" in links, f"the -dev links include GTK's and WebKitGTK's ({len(links)})")

with tempfile.TemporaryDirectory(prefix="orvelline-runtime-libs-") as work:
    proc, lines = run_editor(work, links)
    print(proc.stdout + proc.stderr[-2000:])
    check(proc.returncode == 0, f"the host exits cleanly without the -dev links ({proc.returncode})")
    check("revealed" in lines, "the page shows with the run-time libraries only")
    check(any(l.startswith("page {") for l in lines), "the page answers the editor's check")
    check(not any(l.startswith("web view missing") for l in lines), "no missing-library message")

with tempfile.TemporaryDirectory(prefix="orvelline-runtime-libs-") as work:
    webkit = sorted(f for f in os.listdir(folder) if f.startswith("libwebkit2gtk-4.1.so"))
    proc, lines = run_editor(work, links + webkit)
    print(proc.stdout + proc.stderr[-2000:])
    check(proc.returncode == 0, f"the host exits cleanly without WebKitGTK ({proc.returncode})")
    missing = [l for l in lines if l.startswith("web view missing: ")]
    check(bool(missing) and "libwebkit2gtk-4.1-0" in missing[0] and "apt install" in missing[0],
          f"the editor names the package to install: {missing[:1]}")
    check("revealed" not in lines, "no page is revealed")
    check("editor destroyed" in lines, "the editor closes again")

sys.exit(1 if failures else 0)
