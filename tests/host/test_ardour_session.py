"""Both bundles in Ardour 7 (Debian's ardour), headless: its Lua session tool
on the dummy backend makes a session with three tracks carrying the LV2 and
three the VST3, rolls it for a few seconds and copies the readings folder
while it plays. Six instances in one process give six readings files with
six ids and six names; the LV2's transport moves with the session as the
VST3's does (Ardour sends the bar and the beat within it); Ardour describes
the LV2's third and fourth inputs as the side chain "Reference"."""
import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest

BUNDLES = {"VST3": os.environ["ORVELLINE_VST3"], "LV2": os.environ["ORVELLINE_LV2"]}
URI = "https://vornlabs.com/plugins/orvelline"
ARDOUR_LIBS = "/usr/lib/ardour7"

SCRIPT = """
AudioEngine:set_backend("None (Dummy)", "", "")
AudioEngine:start(false)
local s = create_session("%(session)s", "orv", 48000)
local first = nil
for i = 1, 3 do
  for _, kind in ipairs({"LV2", "VST3"}) do
    local t = s:new_audio_track(2, 2, nil, 1, kind .. " track " .. i, ARDOUR.PresentationInfo.max_order,
                                ARDOUR.TrackMode.Normal, true):front()
    local p
    if kind == "LV2" then p = ARDOUR.LuaAPI.new_plugin(s, "%(uri)s", ARDOUR.PluginType.LV2, "")
    else p = ARDOUR.LuaAPI.new_plugin(s, "%(vst3id)s", ARDOUR.PluginType.VST3, "") end
    if p:isnil() then print("missing " .. kind); os.exit(3) end
    if t:add_processor_by_index(p, 0, nil, true) ~= 0 then print("refused " .. kind); os.exit(3) end
    if kind == "LV2" and first == nil then first = p end
  end
end
local pl = first:to_insert():plugin(0)
for j = 0, 3 do
  local d = pl:describe_io_port(ARDOUR.DataType("audio"), true, j)
  print(string.format("port %%d|%%s|%%s|%%s", j, d.name, d.group_name, tostring(d.is_sidechain)))
end
s:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(3000000)
local before = s:transport_sample()
os.execute("cp -r '%(live)s' '%(snapshot)s'")
print(string.format("position %%d %%d", before, s:transport_sample()))
close_session()
"""


class ArdourSession(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.home = tempfile.mkdtemp(prefix="orvelline-ardour-")
        home = cls.home
        # The dummy backend is hidden unless the configuration shows it.
        os.makedirs(os.path.join(home, ".config", "ardour7"))
        with open(os.path.join(home, ".config", "ardour7", "config"), "w") as f:
            f.write('<?xml version="1.0" encoding="UTF-8"?>\n<Ardour><Config>'
                    '<Option name="hide-dummy-backend" value="0"/></Config></Ardour>\n')
        env = dict(os.environ, HOME=home, LV2_PATH=os.path.dirname(BUNDLES["LV2"]),
                   VST3_PATH=os.path.dirname(BUNDLES["VST3"]))
        env.pop("XDG_CONFIG_HOME", None)
        env.pop("DISPLAY", None)
        # The session tool finds a VST3 only in the cache its scanner writes.
        scan = subprocess.run([os.path.join(ARDOUR_LIBS, "ardour-vst3-scanner"), "-q",
                               os.path.realpath(BUNDLES["VST3"])],
                              env=dict(env, LD_LIBRARY_PATH=ARDOUR_LIBS), capture_output=True, text=True,
                              timeout=120)
        assert scan.returncode == 0, scan.stdout + scan.stderr
        cache = os.path.join(home, ".cache", "ardour7", "vst")
        vst3id = None
        for name in os.listdir(cache):
            with open(os.path.join(cache, name), errors="replace") as f:
                text = f.read()
            if 'name="Orvelline"' in text:
                vst3id = text.split('uid="', 1)[1].split('"', 1)[0]
        assert vst3id, "the scanner found no Orvelline VST3"
        cls.snapshot = os.path.join(home, "snapshot")
        script = os.path.join(home, "session.lua")
        with open(script, "w") as f:
            f.write(SCRIPT % {"session": os.path.join(home, "session"), "uri": URI, "vst3id": vst3id,
                              "live": os.path.join(home, ".config", "VornLabs", "Orvelline", "live"),
                              "snapshot": cls.snapshot})
        done = subprocess.run(["ardour7-lua", script], env=env, capture_output=True, text=True, timeout=240)
        cls.output = done.stdout
        assert done.returncode == 0, (done.returncode, done.stdout[-3000:], done.stderr[-3000:])

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.home, ignore_errors=True)

    def readings(self):
        found = []
        # Readings files only: the copy may have caught a publisher's temporary
        # file (".<name>.<pid>-….tmp") half written.
        for name in sorted(n for n in os.listdir(self.snapshot) if re.fullmatch(r"[0-9]+-[0-9]+\.json", n)):
            with open(os.path.join(self.snapshot, name), encoding="utf-8") as f:
                found.append(json.load(f))
        return found

    def test_six_instances_six_files_six_names(self):
        readings = self.readings()
        self.assertEqual(len(readings), 6, [r["id"] for r in readings])
        self.assertEqual(len({r["id"] for r in readings}), 6)
        self.assertEqual(len({r["id"].split("-")[0] for r in readings}), 1)
        names = [r["instance"] for r in readings]
        self.assertEqual(len(set(names)), 6, names)

    def test_the_lv2_follows_the_song_position(self):
        line = next(l for l in self.output.splitlines() if l.startswith("position "))
        seconds = int(line.split()[1]) / 48000.0
        for r in self.readings():
            t = r["transport"]
            with self.subTest(instance=r["instance"]):
                self.assertTrue(t["playing"])
                self.assertAlmostEqual(t["bpm"], 120.0, places=3)
                # 120 bpm: two quarter notes a second, the file written up
                # to a second before the copy.
                self.assertGreater(t["ppq"], 2.0 * seconds - 2.5)
                self.assertLessEqual(t["ppq"], 2.0 * seconds + 0.5)
                self.assertEqual(t["bar"], int(t["ppq"] // 4) + 1)

    def test_the_reference_is_a_side_chain(self):
        ports = [l.split("|") for l in self.output.splitlines() if l.startswith("port ")]
        self.assertEqual([(p[2], p[3]) for p in ports],
                         [("Input", "false"), ("Input", "false"), ("Reference", "true"), ("Reference", "true")])


if __name__ == "__main__":
    unittest.main()
