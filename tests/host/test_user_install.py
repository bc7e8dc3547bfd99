"""scripts/install.sh in a home folder of our own (its name holds a blank),
and with a system-wide prefix of our own.

For a user: the program in ~/.local/bin, the desktop entry that
desktop-file-validate (Debian's desktop-file-utils) accepts and whose Exec
names that program, its icon in ~/.local/share/icons, the VST3 in ~/.vst3,
which our host loads, and the LV2 in ~/.lv2, which lilv's lv2ls finds through
its default search path. --uninstall then leaves the home folder as it was,
with what the user had there before. With --prefix the same goes under the
prefix's bin/, share/ and lib/."""
import os
import re
import shlex
import shutil
import subprocess
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
INSTALL = os.path.join(HERE, "..", "..", "scripts", "install.sh")
HOST = os.environ["ORVELLINE_PLUGIN_HOST"]
URI = "https://vornlabs.com/plugins/orvelline"
ENTRY = "share/applications/com.vornlabs.orvelline.desktop"


def tree(top):
    return sorted(os.path.relpath(os.path.join(d, n), top) for d, dirs, files in os.walk(top) for n in dirs + files)


def entry_values(path):
    with open(path, encoding="utf-8") as f:
        return dict(line.split("=", 1) for line in f.read().splitlines() if "=" in line and not line.startswith("#"))


def exec_argv(value):
    """The Exec key's command as the desktop-entry rules read it: the string
    escapes first, then the quoting, which is the shell's for what we write."""
    unescaped = re.sub(r"\\(.)", lambda m: {"s": " ", "n": "\n", "t": "\t", "r": "\r"}.get(m.group(1), m.group(1)), value)
    return shlex.split(unescaped.replace("%%", "%"))


class UserInstall(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="orvelline home ")
        self.addCleanup(shutil.rmtree, self.home, ignore_errors=True)
        self.env = dict(os.environ, HOME=self.home, XDG_DATA_HOME=os.path.join(self.home, ".local", "share"))
        self.env.pop("LV2_PATH", None)
        self.env.pop("DISPLAY", None)

    def run_script(self, *args):
        done = subprocess.run(["bash", INSTALL, *args], env=self.env, capture_output=True, text=True, timeout=600)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        return done

    def lv2_uris(self, lv2_path=None):
        env = dict(self.env, **({"LV2_PATH": lv2_path} if lv2_path else {}))
        return subprocess.run(["lv2ls"], env=env, capture_output=True, text=True, timeout=60).stdout.split()

    def check_installed(self, prefix, vst3, lv2_path=None):
        program = os.path.join(prefix, "bin", "orvelline")
        done = subprocess.run([program, "--version"], env=self.env, capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertRegex(done.stdout, r"^Orvelline \d+\.\d+\.\d+\n$")

        entry = os.path.join(prefix, ENTRY)
        done = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True, timeout=60)
        self.assertEqual((done.returncode, done.stdout + done.stderr), (0, ""))
        values = entry_values(entry)
        self.assertEqual(exec_argv(values["Exec"]), [program])
        self.assertTrue(os.path.isfile(os.path.join(prefix, "share/icons/hicolor/scalable/apps", values["Icon"] + ".svg")))

        self.assertIn(URI, self.lv2_uris(lv2_path))
        done = subprocess.run([HOST, "bench", vst3, "50"], env=self.env, capture_output=True, text=True, timeout=120)
        self.assertEqual(done.returncode, 0, done.stderr[-2000:])
        self.assertIn("VST3", done.stdout)

    def test_for_one_user(self):
        # What the user has there already stays.
        own = [".local/bin/other-tool", ".lv2/Other.lv2/manifest.ttl", ".vst3/Other.vst3/Contents/x"]
        for name in own:
            os.makedirs(os.path.dirname(os.path.join(self.home, name)), exist_ok=True)
            open(os.path.join(self.home, name), "w").close()
        before = tree(self.home)
        self.assertNotIn(URI, self.lv2_uris(), "a copy of the LV2 is installed outside this home")

        self.run_script()
        prefix = os.path.join(self.home, ".local")
        self.check_installed(prefix, os.path.join(self.home, ".vst3", "Orvelline.vst3"))
        self.assertTrue(os.path.isdir(os.path.join(self.home, ".lv2", "Orvelline.lv2")))

        self.run_script("--uninstall")
        self.assertEqual(tree(self.home), before)
        self.assertNotIn(URI, self.lv2_uris())

    def test_with_a_prefix(self):
        prefix = os.path.join(self.home, "usr")
        self.run_script("--prefix", prefix)
        self.check_installed(prefix, os.path.join(prefix, "lib", "vst3", "Orvelline.vst3"),
                             lv2_path=os.path.join(prefix, "lib", "lv2"))
        self.assertFalse(os.path.exists(os.path.join(self.home, ".lv2")))
        self.run_script("--uninstall", "--prefix", prefix)
        self.assertEqual(tree(self.home), [])


if __name__ == "__main__":
    unittest.main()
