"""The bundles as `cmake --install build --component plugins` installs them
into a prefix of our own: the binaries stripped of their debug symbols, the
symbols kept apart under the build id (the same build id in both, checked
with binutils' readelf), a debug link whose CRC is the symbols file's (zlib's
CRC-32), and both bundles still loading (lilv's lv2info; our host runs the
installed VST3)."""
import os
import re
import shutil
import subprocess
import tempfile
import unittest
import zlib

BUILD = os.environ["ORVELLINE_BUILD_DIR"]
HOST = os.environ["ORVELLINE_PLUGIN_HOST"]
URI = "https://vornlabs.com/plugins/orvelline"


def sections(path):
    out = subprocess.run(["readelf", "-S", "-W", path], capture_output=True, text=True, check=True).stdout
    return set(re.findall(r"\]\s+(\.\S+)", out))


def build_id(path):
    out = subprocess.run(["readelf", "-n", path], capture_output=True, text=True, check=True).stdout
    return re.search(r"Build ID: ([0-9a-f]+)", out).group(1)


def debug_link(path):
    """The file name and CRC-32 that a binary's .gnu_debuglink section holds."""
    with tempfile.TemporaryDirectory(prefix="orvelline-debuglink-") as work:
        section = os.path.join(work, "link")
        subprocess.run(["objcopy", "--dump-section", ".gnu_debuglink=" + section, path, os.path.join(work, "copy")],
                       capture_output=True, check=True)
        with open(section, "rb") as f:
            data = f.read()
    name = data.split(b"\0", 1)[0].decode()
    crc = int.from_bytes(data[-4:], "little")
    return name, crc


class InstalledBundles(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.prefix = tempfile.mkdtemp(prefix="orvelline-install-")
        done = subprocess.run(["cmake", "--install", BUILD, "--component", "plugins", "--prefix", cls.prefix],
                              capture_output=True, text=True, timeout=300)
        assert done.returncode == 0, done.stdout + done.stderr

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.prefix, ignore_errors=True)

    def binaries(self):
        return {"LV2": (os.path.join(self.prefix, "lib/lv2/Orvelline.lv2/libOrvelline.so"),
                        os.path.join(os.environ["ORVELLINE_LV2"], "libOrvelline.so")),
                "VST3": (os.path.join(self.prefix, "lib/vst3/Orvelline.vst3/Contents/x86_64-linux/Orvelline.so"),
                         os.path.join(os.environ["ORVELLINE_VST3"], "Contents/x86_64-linux/Orvelline.so"))}

    def test_stripped_with_symbols_apart(self):
        for fmt, (installed, built) in self.binaries().items():
            with self.subTest(fmt=fmt):
                self.assertIn(".debug_info", sections(built))
                self.assertNotIn(".debug_info", sections(installed))
                self.assertNotIn(".symtab", sections(installed))
                self.assertLess(os.path.getsize(installed), os.path.getsize(built) / 4)
                bid = build_id(installed)
                self.assertEqual(bid, build_id(built))
                symbols = os.path.join(self.prefix, "lib/debug/.build-id", bid[:2], bid[2:] + ".debug")
                self.assertIn(".debug_info", sections(symbols))
                self.assertEqual(build_id(symbols), bid)
                name, crc = debug_link(installed)
                self.assertEqual(name, os.path.basename(symbols))
                with open(symbols, "rb") as f:
                    self.assertEqual(crc, zlib.crc32(f.read()))

    def test_installed_bundles_load(self):
        env = dict(os.environ, LV2_PATH=os.path.join(self.prefix, "lib/lv2"))
        done = subprocess.run(["lv2info", URI], env=env, capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("Name:              Orvelline", done.stdout)
        with tempfile.TemporaryDirectory(prefix="orvelline-installed-home-") as home:
            env = dict(os.environ, HOME=home)
            env.pop("DISPLAY", None)
            done = subprocess.run([HOST, "bench", os.path.join(self.prefix, "lib/vst3/Orvelline.vst3"), "50"],
                                  env=env, capture_output=True, text=True, timeout=120)
        self.assertEqual(done.returncode, 0, done.stderr[-2000:])
        self.assertIn("VST3", done.stdout)


if __name__ == "__main__":
    unittest.main()
