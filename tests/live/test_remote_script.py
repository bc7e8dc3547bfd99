"""The Remote Script over real TCP against the fake Live: framing, bad input,
the main thread blocked by a dialog, the port, and every command checked in
the fake's own state dump as well as in its reply."""

import ast
import copy
import io
import json
import os
import socket
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "fake_live"))

import fake_host  # noqa: E402
import Live  # noqa: E402
from live_client import Client, free_port  # noqa: E402

WORLD = Live.world


def started():
    return fake_host.FakeLive(free_port()).start()


class ScriptFile(unittest.TestCase):
    def test_ascii_lf_version_line_and_syntax(self):
        with open(fake_host.SCRIPT, "rb") as f:
            raw = f.read()
        raw.decode("ascii")
        self.assertNotIn(b"\r", raw)
        self.assertIn(b'\nBRIDGE_VERSION = "0.11.0"\n', raw)
        tree = ast.parse(raw.decode("ascii"), feature_version=(3, 7))
        imported = set()
        for node in ast.walk(tree):
            if isinstance(node, ast.Import):
                imported.update(a.name.split(".")[0] for a in node.names)
            elif isinstance(node, ast.ImportFrom):
                imported.add(node.module.split(".")[0])
        allowed = {"__future__", "codecs", "json", "os", "queue", "socket", "threading", "time", "traceback",
                   "_Framework", "Live"}
        self.assertLessEqual(imported, allowed)

    def test_port_from_the_environment(self):
        saved = os.environ.get("ORVELLINE_LIVE_PORT")
        try:
            for text, port, warned in (("9999", 9999, False), ("not-a-port", 9878, True), ("12.5", 9878, True)):
                os.environ["ORVELLINE_LIVE_PORT"] = text
                module = fake_host.load_script()
                self.assertEqual(module.PORT, port, text)
                self.assertEqual(module._PORT_WARNING is not None, warned, text)
            os.environ.pop("ORVELLINE_LIVE_PORT")
            self.assertEqual(fake_host.load_script().PORT, 9878)
            # The warning reaches Live's log when the surface starts.
            os.environ["ORVELLINE_LIVE_PORT"] = "not-a-port"
            module = fake_host.load_script()
            module.PORT = free_port()
            WORLD.reset()
            surface = WORLD.start(on_main=lambda: module.create_instance(object()))
            try:
                self.assertTrue(any("not a port number; using 9878" in line for line in WORLD.log), WORLD.log)
            finally:
                WORLD.run_on_main(surface.disconnect)
                WORLD.stop()
        finally:
            if saved is None:
                os.environ.pop("ORVELLINE_LIVE_PORT", None)
            else:
                os.environ["ORVELLINE_LIVE_PORT"] = saved


class Server(unittest.TestCase):
    def setUp(self):
        self.live = started()
        self.port = self.live.port
        self.client = Client(self.port)

    def tearDown(self):
        self.client.close()
        self.live.stop()
        WORLD.raising.clear()
        WORLD.nan_meters = False

    def dump(self):
        return WORLD.run_on_main(WORLD.dump)

    def test_listens_on_loopback_only_and_reports_its_port(self):
        self.assertEqual(self.live.surface.server.getsockname()[0], "127.0.0.1")
        hello = self.client.call("hello")["result"]
        self.assertEqual(hello, {"bridge": "OrvellineLive", "version": "0.11.0", "port": self.port,
                                 "live_version": "12.1.5"})
        self.assertIn("Orvelline: listening on port %d" % self.port, WORLD.status)
        ping = self.client.call("ping")["result"]
        self.assertIs(ping["pong"], True)
        self.assertLess(abs(ping["time"] - time.time()), 60)

    def test_framing_numbers_and_bad_input(self):
        # (name, pieces sent with a pause between them, the replies expected,
        #  whether the script then closes the connection). In every case the
        #  set is as it was before, and no request after a bad one runs.
        rename = b'{"type": "set_track_name", "params": {"track_index": 0, "name": "pwned"}}'
        out_of_range = "The number %s is out of range; nothing was changed."
        digits = b"9" * 5000

        def error(message):
            return lambda r: r == {"status": "error", "message": message}

        def success(r):
            return r["status"] == "success"

        cases = [
            ("two requests in one segment", [b'{"type": "ping"}{"type": "hello"}'],
             [lambda r: r["result"]["pong"] is True, lambda r: r["result"]["bridge"] == "OrvellineLive"], False),
            ("an array after blanks, and a request after it", [b"   [1] " + rename],
             [error("Request must be an object")], True),
            ("a bare word", [b"hello"], [error("Invalid JSON")], True),
            ("NaN inside an object", [b'{"type": "set_track_volume", "params": {"value": NaN}}'],
             [error("Invalid JSON")], True),
            ("Infinity inside an object", [b'{"type": "set_track_pan", "params": {"pan": -Infinity}}'],
             [error("Invalid JSON")], True),
            ("bad UTF-8, then a request", [b'{"type": "\xff\xfe"}', rename], [error("Request is not UTF-8")], True),
            ("a trailing comma, then a request", [b'{"type": "ping",}' + rename], [error("Invalid JSON")], True),
            ("nesting 100,000 deep", [b'{"type": "ping", "params": ' + b"[" * 100000 + b"]" * 100000 + b"}", rename],
             [error("Invalid JSON")], True),
            ("brackets that do not match", [b'{"type": "ping"]', rename], [error("Invalid JSON")], True),
            ("more than a mebibyte unfinished", [b'{"type": "set_track_name", "params": {"name": "',
                                                 b"x" * (1024 * 1024), b'"}}'], [error("Request too large")], True),
            ("1e400 as the song time", [b'{"type": "set_song_time", "params": {"beats": 1e400}}'],
             [error(out_of_range % "1e400")], False),
            ("-1e400 as the loop start", [b'{"type": "set_loop", "params": {"on": true, "start": -1e400}}'],
             [error(out_of_range % "-1e400")], False),
            ("1e999 to play from", [b'{"type": "play_from", "params": {"beats": 1e999}}'],
             [error(out_of_range % "1e999")], False),
            ("a 5,000-digit integer", [b'{"type": "set_track_volume", "params": {"track_index": 2, "value": ' + digits +
                                       b"}}"], [error(out_of_range % "99999999999999999999... (5000 digits)")], False),
            ("an integer too large for a float", [b'{"type": "set_track_solo", "params": {"track_index": 1' +
                                                  b"0" * 310 + b"}}"],
             [lambda r: r["message"].startswith("The number 10000000000000000000... (311 digits) is out of range")],
             False),
            ("the text inf as the song time", [b'{"type": "set_song_time", "params": {"beats": "inf"}}'],
             [error("The value inf is not a finite number; nothing was changed.")], False),
            ("the text nan as the loop length", [b'{"type": "set_loop", "params": {"on": true, "length": "nan"}}'],
             [error("The value nan is not a finite number; nothing was changed.")], False),
            ("an unknown command", [b'{"type": "get_locators", "params": null}'],
             [error("Unknown command: get_locators")], False),
            # An HTTP request is closed at once and never answered, whatever follows it.
            ("a POST with the request in its body", [b"POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 75\r\n\r\n"
                                                     + rename], [], True),
            ("a POST whose body comes later", [b"POST / HTTP/1.1\r\nAccept: \xff\r\nContent-Length: 20075\r\n\r\n",
                                               b" " * 20000 + rename], [], True),
            ("a WebSocket upgrade", [b"GET / HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n"], [], True),
            ("a request line with another target", [b"OPTIONS * HTTP/1.1\r\n\r\n", rename], [], True),
        ]
        for name, pieces, checks, closes in cases:
            with self.subTest(name):
                before = self.dump()
                client = Client(self.port)
                for piece in pieces:
                    try:
                        client.send_raw(piece)
                    except OSError:
                        break  # closed by the script already
                    time.sleep(0.05)
                for check in checks:
                    reply = client.read()
                    self.assertTrue(reply is not None and check(reply), reply)
                if closes:
                    # Unanswered and closed; a close with our later piece still
                    # unread reaches us as a reset.
                    self.assertTrue(client.closed_by_peer())
                else:
                    self.assertTrue(success(client.call("ping")))
                client.close()
                time.sleep(0.1)
                self.assertEqual(changed(before, self.dump()), {})

    def test_a_request_in_pieces_with_brackets_in_its_strings(self):
        name = u'a}"{] \\ [ B\u00e4sse'
        request = json.dumps({"type": "set_track_name", "params": {"track_index": 3, "name": name}},
                             ensure_ascii=False).encode("utf-8")
        for at in range(0, len(request), 3):
            self.client.send_raw(request[at:at + 3])
            time.sleep(0.002)
        self.assertEqual(self.client.read()["result"], {"track_index": 3, "name": name})
        self.assertEqual(self.dump()["tracks"][3]["name"], name)

    def test_an_unfinished_object_waits_for_the_rest(self):
        self.client.send_raw(b'{"type": "set_track_name", "params": {"name": "')
        time.sleep(0.2)
        self.client.sock.settimeout(0.3)
        with self.assertRaises(socket.timeout):
            self.client.sock.recv(1)  # still waiting for the rest
        self.client.sock.settimeout(30)
        self.client.send_raw(b'Lead", "track_index": 3}}')
        self.assertEqual(self.client.read()["result"], {"track_index": 3, "name": "Lead"})

    def test_a_character_split_across_segments(self):
        name = u"B\u00e4sse \u20ac".encode("utf-8")
        request = b'{"type": "set_track_name", "params": {"track_index": 3, "name": "' + name + b'"}}'
        cut = request.index(b"\xc3") + 1
        self.client.send_raw(request[:cut])
        time.sleep(0.1)
        self.client.send_raw(request[cut:])
        self.assertEqual(self.client.read()["result"], {"track_index": 3, "name": u"B\u00e4sse \u20ac"})
        self.assertEqual(self.dump()["tracks"][3]["name"], u"B\u00e4sse \u20ac")

    def test_nan_in_a_result_is_an_error_not_silence(self):
        WORLD.nan_meters = True
        reply = self.client.call("get_all_meters")
        self.assertEqual(reply["status"], "error")
        self.assertTrue(reply["message"].startswith("Unserialisable result: "), reply)
        WORLD.nan_meters = False
        self.assertEqual(self.client.call("get_all_meters")["status"], "success")

    def test_raising_properties(self):
        WORLD.raising.add(("Device", "class_name"))
        tracks = self.client.call("get_tracks")["result"]
        self.assertEqual(tracks["tracks"][1]["devices"][0]["class_name"], "")
        WORLD.raising.add(("Song", "tempo"))
        reply = self.client.call("get_session_info")
        self.assertEqual(reply, {"status": "error", "message": "Song.tempo is not available"})
        self.assertTrue(any(line.startswith("OrvellineLive get_session_info failed: Song.tempo is not available\n")
                            and "Traceback" in line for line in WORLD.log))

    def test_the_song_is_touched_on_the_main_thread_only(self):
        for kind, params in (("get_tracks", {}), ("get_session_info", {}), ("set_track_volume", {"db": -3}),
                             ("get_all_meters", {}), ("load_device", {"track_index": 3}), ("hello", {})):
            self.assertEqual(self.client.call(kind, params)["status"], "success", kind)
        self.assertEqual(WORLD.touches, [])

    def test_ping_answers_while_a_dialog_blocks_the_main_thread(self):
        WORLD.block_main()
        try:
            self.assertEqual(self.client.call("ping")["status"], "success")
            started_at = time.time()
            reply = self.client.call("set_track_name", {"track_index": 3, "name": "late"})
            waited = time.time() - started_at
            other = Client(self.port)
            self.assertEqual(other.call("hello")["status"], "success")
            other.close()
        finally:
            WORLD.unblock_main()
        self.assertEqual(reply, {"status": "error",
                                 "message": "Live did not answer in time (a dialog open in Live blocks its scripts)"})
        self.assertGreaterEqual(waited, 8.0)
        self.assertLess(waited, 16.0)
        time.sleep(0.3)  # the cancelled job ran by now and did nothing
        self.assertEqual(self.dump()["tracks"][3]["name"], "Vocal")

    def test_blocked_get_tracks_fails_after_eight_seconds(self):
        WORLD.block_main()
        try:
            started_at = time.time()
            reply = self.client.call("get_tracks")
            waited = time.time() - started_at
        finally:
            WORLD.unblock_main()
        self.assertEqual(reply["message"], "Live did not answer in time (a dialog open in Live blocks its scripts)")
        self.assertGreaterEqual(waited, 8.0)
        self.assertLess(waited, 16.0)
        self.assertEqual(self.client.call("get_tracks")["status"], "success")

    def test_a_second_surface_on_the_same_port_is_busy(self):
        module = fake_host.load_script()
        module.PORT = self.port
        second = WORLD.run_on_main(lambda: module.create_instance(object()))
        self.assertFalse(second.running)
        self.assertTrue(WORLD.status[-1].startswith("Orvelline: port %d is busy (" % self.port), WORLD.status)
        self.assertTrue(any(line.startswith("OrvellineLive: could not open port %d: " % self.port)
                            for line in WORLD.log))
        WORLD.run_on_main(second.disconnect)
        self.assertEqual(self.client.call("ping")["status"], "success")


def changed(before, after):
    """The dump's leaves that differ, as path -> (before, after)."""
    out = {}

    def walk(path, a, b):
        if isinstance(a, dict) and isinstance(b, dict) and set(a) == set(b):
            for k in a:
                walk(path + (k,), a[k], b[k])
        elif isinstance(a, list) and isinstance(b, list) and len(a) == len(b):
            for i, (x, y) in enumerate(zip(a, b)):
                walk(path + (i,), x, y)
        elif a != b:
            out["/".join(str(p) for p in path)] = (a, b)

    walk((), before, after)
    return out


def names(dump, track):
    return [d["name"] for d in dump["tracks"][track]["devices"]]


def select_return(world):
    world.song.view.selected_track = world.song.return_tracks[0]


def fold_drums(world):
    world.song.tracks[0].fold_state = 1


def garble_volume(world):
    world.garbled.add("Track Volume")


def stopped_at_8(world):
    world.song.current_song_time = 8.0


def after_a_rename(world):
    world.song.tracks[3].name = "Renamed"


KICK_EQ = {"track_index": 1, "device_index": 0}

# (name, command, params, setup, expected error or None, check(result, before, after, diff))
COMMAND_CASES = [
    ("session info", "get_session_info", {}, None, None,
     lambda r, b, a, d: list(r) == ["live_version", "tempo", "signature_numerator", "signature_denominator",
                                    "is_playing", "current_song_time", "song_length", "loop", "loop_start",
                                    "loop_length", "track_count", "return_track_count", "scene_count"]
     and r["track_count"] == 4 and r["return_track_count"] == 2 and r["scene_count"] == 8 and not d),
    ("tracks", "get_tracks", {}, None, None,
     lambda r, b, a, d: r["master"]["index"] == -1 and r["master"]["kind"] == "master"
     and r["master"]["muted"] is False and "type" not in r["master"] and r["master"]["sends"] == []
     and r["tracks"][1]["group"] == "Drums" and "group" not in r["tracks"][0]
     and [t["type"] for t in r["tracks"]] == ["group", "audio", "midi", "audio"]
     and r["tracks"][2]["devices"][2]["orvelline"] is True and r["tracks"][0]["volume_db"] == "0.0 dB"
     and r["tracks"][0]["colour"] == "#e0a040" and r["returns"][0]["kind"] == "return"
     and list(r["tracks"][1]) == ["index", "kind", "name", "colour", "muted", "soloed", "volume", "pan",
                                  "devices", "type", "armed", "is_group", "group", "volume_db", "sends"]
     and list(r["tracks"][1]["devices"][0]) == ["index", "name", "class_name", "active", "orvelline"]
     and r["tracks"][1]["sends"][0] == {"index": 0, "value": 0.0, "display": "-inf dB"} and not d),
    ("track meters of the master", "get_track_meters", {"track_index": -1}, None, None,
     lambda r, b, a, d: r == {"track": "Master", "left": 0.5, "right": 0.4, "peak": 0.5}),
    ("all meters", "get_all_meters", {}, None, None,
     lambda r, b, a, d: [t["index"] for t in r["tracks"]] == [0, 1, 2, 3] and r["master"] == 0.5),
    ("routing", "get_routing", {}, None, None,
     lambda r, b, a, d: r["tracks"][0]["sends"][1] == {"index": 1, "name": "B-Delay", "value": 0.0}
     and r["returns"][0]["devices"][0]["kind"] == "reverb" and r["returns"][1]["devices"][0]["kind"] == "delay"),
    ("EQ audit", "get_eq_audit", {}, None, None,
     lambda r, b, a, d: "master" not in r and r["tracks"][1]["eqs"][0]["bands"][0] ==
     {"band": 1, "on": True, "type": "Low Cut 12", "hz": 14.7, "gain": 0.0}
     and len(r["tracks"][1]["eqs"][0]["bands"]) == 8),
    ("rename", "set_track_name", {"track_index": 3, "name": "Lead Vox"}, None, None,
     lambda r, b, a, d: r == {"track_index": 3, "name": "Lead Vox"} and d == {"tracks/3/name": ("Vocal", "Lead Vox")}),
    ("rename without a name", "set_track_name", {"track_index": 3}, None, "Missing parameter: name",
     lambda r, b, a, d: not d),
    ("return wins over track", "set_track_mute", {"return_index": 0, "track_index": 3}, None, None,
     lambda r, b, a, d: r == {"track": "A-Reverb", "muted": True} and d == {"returns/0/mute": (False, True)}),
    ("the master has no mute", "set_track_mute", {"track_index": -1}, None, "Master track has no mute",
     lambda r, b, a, d: not d),
    ("a track index that is text", "set_track_solo", {"track_index": "two"}, None,
     "invalid literal for int() with base 10: 'two'", lambda r, b, a, d: not d),
    ("a huge track index", "set_track_solo", {"track_index": 10 ** 30}, None,
     "Track 1000000000000000000000000000000 does not exist", lambda r, b, a, d: not d),
    ("a return that does not exist", "set_track_solo", {"return_index": 2}, None, "Return track 2 does not exist",
     lambda r, b, a, d: not d),
    ("a device that does not exist", "get_device_parameters", {"track_index": 3}, None,
     "Device 0 does not exist on Vocal", lambda r, b, a, d: True),
    ("EQ parameters", "get_device_parameters", KICK_EQ, None, None,
     lambda r, b, a, d: r["parameters"][0] == {"index": 0, "name": "Device On", "value": 1.0, "min": 0.0,
                                               "max": 1.0, "quantized": True, "enabled": True, "display": "On",
                                               "items": ["Off", "On"]}
     and r["parameters"][3]["name"] == "1 Frequency A" and r["parameters"][3]["display"].endswith(" Hz")
     and "items" not in r["parameters"][3]),
    ("a parameter by a whole float index", "set_device_parameter", dict(KICK_EQ, parameter=4.0, value=-4), None,
     None, lambda r, b, a, d: r["parameter"] == "1 Gain A" and r["display"] == "-4.0 dB"
     and d == {"tracks/1/devices/0/parameters/1 Gain A": (0.0, -4.0)}),
    ("a parameter named by digits", "set_device_parameter", dict(KICK_EQ, parameter="2", value=1), None,
     "Parameter not found: 2", lambda r, b, a, d: not d),
    ("a parameter index past the end", "set_device_parameter", dict(KICK_EQ, parameter=999, value=1), None,
     "Parameter 999 does not exist", lambda r, b, a, d: not d),
    ("a disabled parameter", "set_device_parameter",
     {"track_index": 1, "device_index": 1, "parameter": "Makeup", "value": 3}, None, "Parameter is disabled: Makeup",
     lambda r, b, a, d: not d),
    ("a value that is text", "set_device_parameter", dict(KICK_EQ, parameter="1 Gain A", value="loud"), None,
     "could not convert string to float: 'loud'", lambda r, b, a, d: not d),
    ("a huge value is clamped", "set_device_parameter", dict(KICK_EQ, parameter="1 Gain A", value=1e308), None,
     None, lambda r, b, a, d: r["value"] == 15.0 and r["display"] == "15.0 dB"),
    ("a half rounds to even", "set_device_parameter", dict(KICK_EQ, parameter="1 Filter Type A", value=2.5),
     None, None, lambda r, b, a, d: r["value"] == 2.0 and r["display"] == "Low Shelf"),
    ("target display in kHz", "set_device_parameter",
     dict(KICK_EQ, parameter="4 Frequency A", target_display=2500), None, None,
     lambda r, b, a, d: r["display"] in ("2.49 kHz", "2.50 kHz")
     and abs(Live.frequency_hz(r["value"]) - 2500) < 10
     and list(d) == ["tracks/1/devices/0/parameters/4 Frequency A"]),
    ("target display of 200 Hz", "set_device_parameter",
     dict(KICK_EQ, parameter="4 Frequency A", target_display=200), None, None,
     lambda r, b, a, d: r["display"] == "200 Hz" and r["value"] < 0.5),
    ("target display on a display with no number", "set_device_parameter",
     {"track_index": 1, "device_index": 1, "parameter": "Character", "target_display": 200}, None,
     "Character shows no number to aim 200.0 at", lambda r, b, a, d: not d),
    ("volume in dB", "set_track_volume", {"track_index": 2, "db": -4}, None, None,
     lambda r, b, a, d: r["display"] == "-4.0 dB" and list(d) == ["tracks/2/volume"]),
    ("volume at -inf", "set_track_volume", {"track_index": 2, "db": -200}, None, None,
     lambda r, b, a, d: r["display"] == "-inf dB"),
    ("volume with an unreadable display", "set_track_volume", {"track_index": 2, "db": -4}, garble_volume,
     "Track Volume does not show a dB value (n/a); nothing was changed", lambda r, b, a, d: not d),
    ("volume by value is clamped", "set_track_volume", {"track_index": 2, "value": 5}, None, None,
     lambda r, b, a, d: r["value"] == 1.0 and r["display"] == "6.0 dB"),
    ("volume by default", "set_track_volume", {"track_index": 2, "value": None}, None, None,
     lambda r, b, a, d: r["value"] == 0.85 and not d),
    ("pan", "set_track_pan", {"track_index": 2, "pan": -0.5}, None, None,
     lambda r, b, a, d: r["display"] == "25L" and d == {"tracks/2/panning": (0.0, -0.5)}),
    ("pan is clamped", "set_track_pan", {"track_index": 2, "pan": 7}, None, None,
     lambda r, b, a, d: r["pan"] == 1.0 and r["display"] == "50R"),
    ("a send in dB", "set_send", {"track_index": 1, "send_index": 1, "db": -12}, None, None,
     lambda r, b, a, d: r["send"] == 1 and r["display"] == "-12.0 dB" and list(d) == ["tracks/1/sends/1"]),
    ("a send that does not exist", "set_send", {"track_index": 1, "send_index": 5}, None, "Kick has no send 5",
     lambda r, b, a, d: not d),
    ("device off", "set_device_enabled", dict(KICK_EQ, enabled=False), None, None,
     lambda r, b, a, d: r == {"track": "Kick", "device": "EQ Eight", "enabled": False}
     and d == {"tracks/1/devices/0/parameters/Device On": (1.0, 0.0)}),
    ("devices off, outside the chain skipped", "set_devices_enabled",
     {"track_index": 2, "devices": [5], "enabled": False}, None, None,
     lambda r, b, a, d: r == {"track": "Bass", "enabled": False, "previous": []} and not d),
    ("devices off and the previous states", "set_devices_enabled",
     {"track_index": 2, "devices": [1, 0, 2], "enabled": False}, None, None,
     lambda r, b, a, d: r["previous"] == [{"index": 1, "enabled": True}, {"index": 0, "enabled": True}]
     and len(d) == 2),
    ("load before an instance", "load_device", {"track_index": 2, "before_device_index": 2}, None, None,
     lambda r, b, a, d: r["device_index"] == 2 and names(a, 2) == ["Compressor", "Utility", "EQ Eight", "Orvelline"]),
    ("load beside the user's own EQ names the new one", "load_device", {"track_index": 1, "before_device_index": 2},
     None, None, lambda r, b, a, d: r["device_index"] == 2 and names(a, 1) == ["EQ Eight", "Compressor", "EQ Eight"]),
    ("load at the front appends", "load_device", {"track_index": 1, "before_device_index": 0, "name": "Utility"},
     None, None, lambda r, b, a, d: r["device_index"] == 2 and names(a, 1) == ["EQ Eight", "Compressor", "Utility"]),
    ("load into a folded group", "load_device", {"track_index": 1, "name": "Utility"}, fold_drums, None,
     lambda r, b, a, d: r["track"] == "Kick" and names(a, 1)[-1] == "Utility" and a["tracks"][0]["fold_state"] == 1),
    ("load of an effect deeper than seven levels", "load_device", {"track_index": 3, "name": "Deep Effect"}, None,
     "Live's browser has no audio effect called Deep Effect", lambda r, b, a, d: not d),
    ("selection on a return", "get_selection", {}, select_return, None,
     lambda r, b, a, d: r == {"selected_track": -2, "loop": {"on": False, "start": 0.0, "length": 16.0},
                              "song_time": 0.0, "signature_numerator": 4}),
    ("selection on a track", "get_selection", {}, None, None, lambda r, b, a, d: r["selected_track"] == 0),
    ("loop", "set_loop", {"on": True, "start": 4, "length": 8}, None, None,
     lambda r, b, a, d: r == {"on": True, "start": 4.0, "length": 8.0}
     and d == {"loop": (False, True), "loop_start": (0.0, 4.0), "loop_length": (16.0, 8.0)}),
    ("play from the song time", "play_from", {}, stopped_at_8, None,
     lambda r, b, a, d: r == {"playing": True, "from": 8.0} and d == {"is_playing": (False, True)}),
    ("play from a negative beat", "play_from", {"beats": -3}, None, None,
     lambda r, b, a, d: r["from"] == -3 and a["current_song_time"] == 0.0 and a["is_playing"]),
    ("back to arranger", "set_song", {"back_to_arranger": True}, None, None,
     lambda r, b, a, d: r == {"back_to_arranger": True} and d == {"back_to_arranger": (False, True)}),
    ("start", "start_playback", {}, None, None, lambda r, b, a, d: r == {"playing": True} and a["is_playing"]),
    ("stop", "stop_playback", {}, None, None, lambda r, b, a, d: r == {"playing": False} and not d),
    ("song time", "set_song_time", {"beats": 16}, None, None,
     lambda r, b, a, d: r == {"current_song_time": 16.0} and d == {"current_song_time": (0.0, 16.0)}),
    ("move a device to the end", "move_device", {"track_index": 2, "device_index": 0}, None, None,
     lambda r, b, a, d: names(a, 2) == ["Utility", "Orvelline", "Compressor"]
     and [x["name"] for x in r["devices"]] == names(a, 2)),
    ("delete a device", "delete_device", {"track_index": 2, "device_index": 1}, None, None,
     lambda r, b, a, d: r["removed"] == "Utility" and names(a, 2) == ["Compressor", "Orvelline"]),
    ("nothing to undo", "undo", {}, None, "Nothing to undo", lambda r, b, a, d: not d),
    ("nothing to redo", "undo", {"redo": True}, None, "Nothing to redo", lambda r, b, a, d: not d),
    ("undo a rename", "undo", {}, after_a_rename, None,
     lambda r, b, a, d: r == {"undone": True} and d == {"tracks/3/name": ("Renamed", "Vocal"),
                                                       "undo_depth": (1, 0), "redo_depth": (0, 1)}),
]


class Commands(unittest.TestCase):
    def test_all_29_commands_are_served(self):
        module = fake_host.load_script()
        self.assertEqual(len(module.OrvellineLive.COMMANDS), 29)
        covered = set(case[1] for case in COMMAND_CASES) | {"hello", "ping"}
        self.assertEqual(covered, set(module.OrvellineLive.COMMANDS))

    def test_command_table(self):
        for name, kind, params, setup, error, check in COMMAND_CASES:
            with self.subTest(name):
                live = started()
                try:
                    if setup is not None:
                        WORLD.run_on_main(lambda: setup(WORLD))
                    before = WORLD.run_on_main(WORLD.dump)
                    client = Client(live.port)
                    reply = client.call(kind, copy.deepcopy(params))
                    client.close()
                    after = WORLD.run_on_main(WORLD.dump)
                    diff = changed(before, after)
                    diff.pop("undo_depth", None) if kind != "undo" else None
                    if error is None:
                        self.assertEqual(reply["status"], "success", reply)
                        self.assertTrue(check(reply["result"], before, after, diff),
                                        json.dumps({"reply": reply, "diff": diff})[:3000])
                    else:
                        self.assertEqual(reply, {"status": "error", "message": error})
                        self.assertTrue(check(None, before, after, diff), diff)
                finally:
                    live.stop()


if __name__ == "__main__":
    unittest.main(verbosity=1)
