"""The check that runs after the page's production build: the real build
passes it; a build that also wrote a file the app does not embed, lacks an
embedded file, or embeds two files of one name fails it, naming the file; a
page script that holds a name of the GUI checks' helpers fails it, naming
the name.

usage: test_embedded_files.py <cmake> <check script> <dist folder> <embedded, separated by |>"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

CMAKE, CHECK, DIST, EMBEDDED = sys.argv[1:5]


def run_check(dist, embedded=EMBEDDED):
    done = subprocess.run([CMAKE, "-DDIST=" + dist, "-DEMBEDDED=" + embedded, "-P", CHECK],
                          capture_output=True, text=True, timeout=60)
    return done.returncode, done.stdout + done.stderr


class EmbeddedFiles(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.dist = os.path.join(self.tmp, "dist")
        shutil.copytree(DIST, self.dist)

    def tearDown(self):
        shutil.rmtree(self.tmp)

    def test_the_real_build_matches(self):
        names = EMBEDDED.split("|")
        self.assertIn("assets/index.js", names)
        self.assertIn("index.html", names)
        code, out = run_check(DIST)
        self.assertEqual(code, 0, out)

    def test_differences_fail_naming_the_file(self):
        def extra_chunk():
            with open(os.path.join(self.dist, "assets", "LazyView.js"), "w") as f:
                f.write("export default 1;\n")
            return "assets/LazyView.js"

        def extra_top_level():
            with open(os.path.join(self.dist, "manifest.json"), "w") as f:
                f.write("{}")
            return "manifest.json"

        def missing():
            os.remove(os.path.join(self.dist, "assets", "index2.js"))
            return "assets/index2.js"

        cases = [("a new chunk", extra_chunk, EMBEDDED), ("another file", extra_top_level, EMBEDDED),
                 ("a missing file", missing, EMBEDDED)]
        for name, change, embedded in cases:
            with self.subTest(name):
                shutil.rmtree(self.dist)
                shutil.copytree(DIST, self.dist)
                file = change()
                code, out = run_check(self.dist, embedded)
                self.assertNotEqual(code, 0, out)
                self.assertIn(file, out)

    def test_a_check_helper_in_the_page_script_fails(self):
        with open(os.path.join(DIST, "assets", "checks.js"), encoding="utf-8") as f:
            self.assertIn("orv-version", f.read(), "the checks' chunk holds the helpers")
        for name in ["orv-version", "orv-late-gain", "app__check"]:
            with self.subTest(name):
                shutil.rmtree(self.dist)
                shutil.copytree(DIST, self.dist)
                with open(os.path.join(self.dist, "assets", "index.js"), "a", encoding="utf-8") as f:
                    f.write(f'\ndocument.getElementById("{name}");\n')
                code, out = run_check(self.dist)
                self.assertNotEqual(code, 0, out)
                self.assertIn(name, out)

    def test_two_embedded_files_of_one_name_fail(self):
        os.makedirs(os.path.join(self.dist, "extra"))
        shutil.copy(os.path.join(self.dist, "index.html"), os.path.join(self.dist, "extra", "index.html"))
        code, out = run_check(self.dist, EMBEDDED + "|extra/index.html")
        self.assertNotEqual(code, 0, out)
        self.assertIn("extra/index.html", out)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
