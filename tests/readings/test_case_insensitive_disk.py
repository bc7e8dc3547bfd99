"""Snapshot renames on a case-insensitive disk: an exFAT image (as on a USB
disk) mounted through the kernel or FUSE. Renaming "Kick" to "kick" keeps the
snapshot (one file that both names reach), and renaming "Snare?" found in
x.json to "Snare" (the same stem) leaves one snapshot. Skipped (exit 77) with
the reason where no such disk can be mounted here (not root, no loop device,
no FUSE, the tools missing)."""
import json
import os
import shutil
import subprocess
import sys
import tempfile

from support.readings_tool import ToolHome

SKIP = 77
failures = []


def check(name, cond, detail=""):
    if not cond:
        failures.append(f"{name}: {detail}")


def run(*args):
    return subprocess.run(list(args), capture_output=True, text=True, timeout=60)


class ExfatDisk:
    """A 16 MiB exFAT image on a loop device, mounted under a fresh folder."""

    def __init__(self):
        self.work = tempfile.mkdtemp(prefix="orv-exfat-")
        self.mount_point = os.path.join(self.work, "disk")
        self.loop = None
        self.mounted = False
        self.how = None

    def mount(self):
        """None when mounted, else why it cannot be."""
        if os.geteuid() != 0:
            return "mounting a disk image needs root"
        for tool in ("mkfs.exfat", "losetup"):
            if shutil.which(tool) is None:
                return f"{tool} is missing (scripts/install-packages.sh installs exfatprogs and exfat-fuse)"
        image = os.path.join(self.work, "exfat.img")
        with open(image, "wb") as f:
            f.truncate(16 << 20)
        made = run("mkfs.exfat", image)
        if made.returncode != 0:
            return f"mkfs.exfat failed: {made.stderr.strip()}"
        os.mkdir(self.mount_point)
        attached = run("losetup", "--find", "--show", image)
        if attached.returncode != 0:
            return f"no loop device: {attached.stderr.strip()}"
        self.loop = attached.stdout.strip()
        kernel = run("mount", "-t", "exfat", self.loop, self.mount_point)
        if kernel.returncode == 0:
            self.mounted, self.how = True, "the kernel's exfat"
            return None
        if shutil.which("mount.exfat-fuse") is None:
            return f"no exfat in the kernel ({kernel.stderr.strip()}) and mount.exfat-fuse is missing"
        fuse = run("mount.exfat-fuse", self.loop, self.mount_point)
        if fuse.returncode != 0:
            return f"neither the kernel's exfat nor FUSE mounts it: {kernel.stderr.strip()}; {fuse.stderr.strip()}"
        self.mounted, self.how = True, "exfat-fuse"
        return None

    def close(self):
        if self.mounted:
            if run("umount", self.mount_point).returncode != 0:
                run("umount", "-l", self.mount_point)
        if self.loop:
            run("losetup", "-d", self.loop)
        shutil.rmtree(self.work, ignore_errors=True)


def names(listing):
    return sorted(s["name"] for s in listing["list"])


def renames(home):
    bins = [-1.0, -2.0, -3.0]
    res = home.store([{"op": "save", "snapshot": {"name": "Kick", "created": "1", "spectrum": bins}}])
    check("the disk is case-insensitive", res[0]["ok"] and os.path.exists(os.path.join(home.snapshots, "KICK.json")),
          str(os.listdir(home.snapshots)))
    res = home.store([{"op": "rename", "old": "Kick", "new": "kick"}, {"op": "load", "name": "kick"}, {"op": "list"}])
    check("Kick to kick answers ok", res[0]["ok"], str(res[0]))
    check("Kick to kick keeps the snapshot", res[1]["ok"] and res[1]["snapshot"]["name"] == "kick" and
          names(res[2]) == ["kick"], f"{res[1]} {names(res[2])}")
    # A name whose stem is the new name's, stored under another file name.
    with open(os.path.join(home.snapshots, "x.json"), "w", encoding="utf-8") as f:
        json.dump({"name": "Snare?", "created": "2", "spectrum": "AACAvwAAAMAAAEDA"}, f)
    res = home.store([{"op": "rename", "old": "Snare?", "new": "Snare"}, {"op": "list"}])
    check("Snare? in x.json to Snare leaves one snapshot", res[0]["ok"] and names(res[1]) == ["Snare", "kick"],
          f"{res[0]} {names(res[1])}")
    left = sorted(n.lower() for n in os.listdir(home.snapshots))
    check("one file each, no temporary file", left == ["kick.json", "snare.json"], str(left))


def main():
    disk = ExfatDisk()
    try:
        reason = disk.mount()
        if reason is not None:
            print(f"SKIPPED: {reason}")
            return SKIP
        print(f"exFAT mounted through {disk.how}")
        home = ToolHome(base=disk.mount_point)
        try:
            renames(home)
        finally:
            home.close()
    finally:
        disk.close()
    if failures:
        print("\n".join(failures))
        return 1
    print("case-insensitive disk: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
