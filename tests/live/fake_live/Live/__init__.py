"""A fake of Live's Python object model for tests.

It offers what a Control Surface script reads and calls: the application with
its version and browser, the song with transport, loop and undo, tracks,
returns and master with mixer, sends, meters and devices, and parameters that
show their values the way Live's own texts look ("2.50 kHz", "-4.0 dB",
"-inf dB"). A ticking main thread runs scheduled callables. Hooks block the
main thread (as a modal dialog does), make a property raise, put NaN into the
meters, dump the set, and record which threads touched the song.
"""

import math
import os
import threading
import time

MAIN_THREAD_NAME = "Live main"
world = None


class World(object):
    def __init__(self):
        self.log = []
        self.status = []
        self.raising = set()          # (class name, attribute) pairs that raise
        self.garbled = set()          # parameter names whose display reads "n/a"
        self.nan_meters = False
        self.touches = []             # (thread name, class, attribute) off the main thread
        self._scheduled = []
        self._lock = threading.Lock()
        self._unblocked = threading.Event()
        self._unblocked.set()
        self._stop = threading.Event()
        self.main_thread = None
        self.ticks = 0
        self.tick_s = 0.01            # the main thread's pause between ticks
        self.song = None
        self.application = None

    def reset(self):
        self.raising, self.garbled, self.nan_meters = set(), set(), False
        self.song = build_song(self)
        self.application = ApplicationObject(build_browser(), self)
        self.log, self.status, self.touches = [], [], []
        self._scheduled = []

    # --- the main thread ---------------------------------------------------

    def start(self, on_main=None):
        """Starts the ticking main thread; on_main runs on it first."""
        started = threading.Event()
        box = {}

        def run():
            try:
                if on_main is not None:
                    box["value"] = on_main()
            except Exception as error:  # reported to the caller
                box["error"] = error
            started.set()
            while not self._stop.is_set():
                self._unblocked.wait(0.05)
                if not self._unblocked.is_set():
                    continue
                self.tick()
                time.sleep(self.tick_s)

        self._stop.clear()
        self.main_thread = threading.Thread(target=run, name=MAIN_THREAD_NAME)
        self.main_thread.daemon = True
        self.main_thread.start()
        started.wait(10.0)
        if "error" in box:
            raise box["error"]
        return box.get("value")

    def stop(self):
        self._unblocked.set()
        self._stop.set()
        if self.main_thread is not None:
            self.main_thread.join(5.0)

    def run_on_main(self, callable_, timeout=10.0):
        done = threading.Event()
        box = {}

        def job():
            try:
                box["value"] = callable_()
            except Exception as error:
                box["error"] = error
            done.set()

        self.schedule(0, job)
        if not done.wait(timeout):
            raise RuntimeError("the main thread did not run the job")
        if "error" in box:
            raise box["error"]
        return box.get("value")

    def schedule(self, delay_in_ticks, callback):
        with self._lock:
            self._scheduled.append([int(delay_in_ticks), callback])

    def tick(self):
        self.ticks += 1
        with self._lock:
            due = [entry for entry in self._scheduled if entry[0] <= 0]
            for entry in self._scheduled:
                entry[0] -= 1
            self._scheduled = [entry for entry in self._scheduled if entry[0] > -1 and entry not in due]
        for _, callback in due:
            try:
                callback()
            except Exception as error:
                self.log.append("scheduled callback raised: %s" % error)

    def block_main(self):
        """A modal dialog: the main thread runs nothing until unblocked."""
        self._unblocked.clear()

    def unblock_main(self):
        self._unblocked.set()

    # --- hooks -------------------------------------------------------------

    def touch(self, obj, name):
        key = (type(obj).__name__, name)
        if key in self.raising:
            raise RuntimeError("%s.%s is not available" % key)
        if threading.current_thread().name != MAIN_THREAD_NAME:
            self.touches.append((threading.current_thread().name, key[0], name))

    def dump(self):
        song = self.song

        def track_state(track):
            mixer = object.__getattribute__(track, "mixer_device")
            state = {
                "name": track.__dict__["name"],
                "mute": track.__dict__.get("mute"),
                "solo": track.__dict__.get("solo"),
                "fold_state": track.__dict__.get("fold_state"),
                "volume": mixer.volume.__dict__["_value"],
                "panning": mixer.panning.__dict__["_value"],
                "sends": [send.__dict__["_value"] for send in mixer.sends],
                "devices": [],
            }
            for device in track.__dict__["devices"]:
                state["devices"].append({
                    "name": device.__dict__["name"],
                    "class": device.__dict__["class_name"],
                    "parameters": dict((p.__dict__["name"], p.__dict__["_value"])
                                       for p in device.__dict__["parameters"]),
                })
            return state

        d = song.__dict__
        view = d["view"].__dict__
        selected = view["selected_track"]
        return {
            "tracks": [track_state(t) for t in d["tracks"]],
            "returns": [track_state(t) for t in d["return_tracks"]],
            "master": track_state(d["master_track"]),
            "tempo": d["tempo"],
            "is_playing": d["is_playing"],
            "current_song_time": d["current_song_time"],
            "loop": d["loop"],
            "loop_start": d["loop_start"],
            "loop_length": d["loop_length"],
            "back_to_arranger": d["back_to_arranger"],
            "selected_track": selected.__dict__["name"] if selected is not None else None,
            "undo_depth": len(d["_undo"]),
            "redo_depth": len(d["_redo"]),
        }


class LiveObject(object):
    """Every song object reports its public reads and writes to the world."""

    def __getattribute__(self, name):
        if not name.startswith("_") and world is not None:
            world.touch(self, name)
        return object.__getattribute__(self, name)

    def __setattr__(self, name, value):
        if not name.startswith("_") and world is not None and world.song is not None:
            world.touch(self, name)
        object.__setattr__(self, name, value)


# --- parameters ---------------------------------------------------------------


def db_text(db):
    if db <= -70.0:
        return "-inf dB"
    return "%.1f dB" % db


def fader_text(value):
    if value <= 0.0:
        return "-inf dB"
    if value >= 0.85:
        return db_text((value - 0.85) / 0.15 * 6.0)
    return db_text(40.0 * math.log10(value / 0.85))


def send_text(value):
    if value <= 0.0:
        return "-inf dB"
    return db_text(40.0 * math.log10(value))


def pan_text(value):
    amount = int(round(abs(value) * 50))
    if amount == 0:
        return "C"
    return "%d%s" % (amount, "L" if value < 0 else "R")


def frequency_hz(value):
    return 10.0 * math.pow(2200.0, value)


def frequency_text(value):
    hz = frequency_hz(value)
    if hz < 100.0:
        return "%.1f Hz" % hz
    if hz < 1000.0:
        return "%d Hz" % int(round(hz))
    if hz < 10000.0:
        return "%.2f kHz" % (hz / 1000.0)
    return "%.1f kHz" % (hz / 1000.0)


class DeviceParameter(LiveObject):
    def __init__(self, song, name, value, lo, hi, text=None, items=None, quantized=False, enabled=True):
        self._song = song
        self.name = name
        self._value = float(value)
        self.min = float(lo)
        self.max = float(hi)
        self.is_quantized = quantized
        self.is_enabled = enabled
        self._items = list(items or [])
        self._text = text

    @property
    def value(self):
        return self._value

    @value.setter
    def value(self, new):
        new = float(new)
        if not (self.min <= new <= self.max):
            raise RuntimeError("Invalid value")
        old = self._value
        self._value = new
        self._song._record(lambda: setattr(self, "_value", old), lambda: setattr(self, "_value", new))

    @property
    def value_items(self):
        return tuple(self._items)

    def str_for_value(self, value):
        if self.name in world.garbled:
            return "n/a"
        if self._items:
            return self._items[int(round(value))]
        if self._text is not None:
            return self._text(value)
        return "%.2f" % value

    def __str__(self):
        return self.str_for_value(self._value)


def on_off(song, name, on=True):
    return DeviceParameter(song, name, 1.0 if on else 0.0, 0, 1, items=["Off", "On"], quantized=True)


FILTER_TYPES = ["Low Cut 48", "Low Cut 12", "Low Shelf", "Bell", "Notch", "High Shelf", "High Cut 12", "High Cut 48"]


class Device(LiveObject):
    def __init__(self, song, name, class_name, parameters):
        self.name = name
        self.class_name = class_name
        self.parameters = parameters

    @property
    def is_active(self):
        """As in Live: a device switched off by its "Device On" is not active."""
        for parameter in self.__dict__["parameters"]:
            if parameter.__dict__["name"] == "Device On":
                return parameter.__dict__["_value"] > 0.5
        return True


def make_device(song, name):
    if name == "EQ Eight":
        parameters = [on_off(song, "Device On")]
        for b in range(1, 9):
            parameters += [
                on_off(song, "%d Filter On A" % b, b in (1, 4, 8)),
                DeviceParameter(song, "%d Filter Type A" % b, [1, 2, 3, 3, 3, 3, 5, 6][b - 1], 0, 7,
                                items=FILTER_TYPES, quantized=True),
                DeviceParameter(song, "%d Frequency A" % b, (b - 1) / 7.0 * 0.9 + 0.05, 0, 1, frequency_text),
                DeviceParameter(song, "%d Gain A" % b, 0.0, -15, 15, db_text),
                DeviceParameter(song, "%d Resonance A" % b, 0.71, 0.1, 18, lambda v: "%.2f" % v),
            ]
        parameters.append(DeviceParameter(song, "Output Gain", 0.0, -12, 12, db_text))
        return Device(song, name, "Eq8", parameters)
    if name in ("Compressor", "Glue Compressor"):
        return Device(song, name, "Compressor2" if name == "Compressor" else "GlueCompressor", [
            on_off(song, "Device On"),
            DeviceParameter(song, "Threshold", 0.7, 0, 1, lambda v: db_text(-60.0 + 60.0 * v)),
            DeviceParameter(song, "Ratio", 2.0, 1, 100, lambda v: "%.2f : 1" % v),
            DeviceParameter(song, "Character", 0.3, 0, 1, lambda v: "Soft" if v < 0.5 else "Hard"),
            DeviceParameter(song, "Makeup", 0.0, -36, 36, db_text, enabled=False),
            on_off(song, "S/C On", False),
        ])
    if name == "Utility":
        return Device(song, name, "StereoGain", [
            on_off(song, "Device On"),
            DeviceParameter(song, "Gain", 0.0, -35, 35, db_text),
            DeviceParameter(song, "Width", 1.0, 0, 4, lambda v: "%d %%" % int(round(v * 100))),
        ])
    if name == "Limiter":
        return Device(song, name, "Limiter", [
            on_off(song, "Device On"),
            DeviceParameter(song, "Gain", 0.0, -24, 24, db_text),
            DeviceParameter(song, "Ceiling", -0.3, -24, 0, db_text),
        ])
    if name == "Orvelline":
        return Device(song, name, "PluginDevice", [DeviceParameter(song, "Output", 0.5, 0, 1)])
    if "Reverb" in name or "Delay" in name:
        return Device(song, name, "Reverb" if "Reverb" in name else "Delay", [
            on_off(song, "Device On"),
            DeviceParameter(song, "Dry/Wet", 0.5, 0, 1, lambda v: "%d %%" % int(round(v * 100))),
        ])
    return Device(song, name, "AudioEffectGroupDevice", [on_off(song, "Device On")])


# --- tracks and the song ------------------------------------------------------


class MixerDevice(LiveObject):
    def __init__(self, song, sends):
        self.volume = DeviceParameter(song, "Track Volume", 0.85, 0, 1, fader_text)
        self.panning = DeviceParameter(song, "Track Panning", 0.0, -1, 1, pan_text)
        self.sends = [DeviceParameter(song, "Send %s" % chr(65 + i), 0.0, 0, 1, send_text) for i in range(sends)]


class TrackView(LiveObject):
    def __init__(self):
        self.selected_device = None


class Track(LiveObject):
    def __init__(self, song, name, kind="audio", colour=0x3C9BD1, sends=2, devices=(), group=None):
        self._song = song
        self._kind = kind
        self.name = name
        self.color = colour
        self.mute = False if kind != "master" else None
        self.solo = False if kind != "master" else None
        self.has_midi_input = kind == "midi"
        self.has_audio_input = kind == "audio"
        self.can_be_armed = kind in ("audio", "midi")
        self.arm = False
        self.is_foldable = kind == "group"
        self.group_track = group
        self.fold_state = 0
        self.devices = [make_device(song, d) for d in devices]
        self.mixer_device = MixerDevice(song, sends)
        self.output_meter_left = 0.5
        self.output_meter_right = 0.4
        self.output_meter_level = 0.5
        self.view = TrackView()

    def __getattribute__(self, name):
        kind = object.__getattribute__(self, "_kind")
        if kind == "master" and name in ("mute", "solo", "arm", "group_track", "fold_state", "is_foldable"):
            world.touch(self, name)
            raise RuntimeError("Master track has no %s" % name)
        if name.startswith("output_meter") and world.nan_meters:
            world.touch(self, name)
            return float("nan")
        return LiveObject.__getattribute__(self, name)

    def __setattr__(self, name, value):
        if name in ("name", "mute", "solo") and name in self.__dict__:
            if self._kind == "master" and name != "name":
                raise RuntimeError("Master track has no %s" % name)
            old = self.__dict__[name]
            LiveObject.__setattr__(self, name, value)
            self._song._record(lambda: object.__setattr__(self, name, old),
                               lambda: object.__setattr__(self, name, value))
            return
        LiveObject.__setattr__(self, name, value)

    def delete_device(self, index):
        devices = self.__dict__["devices"]
        removed = devices.pop(index)
        self._song._record(lambda: devices.insert(index, removed), lambda: devices.remove(removed))


class SongView(LiveObject):
    def __init__(self, song):
        self._song = song
        self.selected_track = None

    def __setattr__(self, name, value):
        if name == "selected_track" and value is not None:
            parent = value.__dict__.get("group_track")
            while parent is not None:
                if parent.__dict__.get("fold_state"):
                    return  # a track inside a folded group cannot be selected
                parent = parent.__dict__.get("group_track")
        LiveObject.__setattr__(self, name, value)

    def select_device(self, device):
        for track in self._song._all_tracks():
            if device in track.__dict__["devices"]:
                track.view.selected_device = device
                return
        raise RuntimeError("Device is not in the set")


class Song(LiveObject):
    def __init__(self):
        self._undo = []
        self._redo = []
        self.tracks = []
        self.return_tracks = []
        self.master_track = None
        self.scenes = [object() for _ in range(8)]
        self.tempo = 120.0
        self.signature_numerator = 4
        self.signature_denominator = 4
        self.is_playing = False
        self.current_song_time = 0.0
        self.song_length = 256.0
        self.loop = False
        self.loop_start = 0.0
        self.loop_length = 16.0
        self.back_to_arranger = False
        self.view = SongView(self)

    def _all_tracks(self):
        d = self.__dict__
        return list(d["tracks"]) + list(d["return_tracks"]) + [d["master_track"]]

    def _record(self, undo, redo):
        self._undo.append((undo, redo))
        del self._redo[:]

    @property
    def can_undo(self):
        return bool(self._undo)

    @property
    def can_redo(self):
        return bool(self._redo)

    def undo(self):
        undo, redo = self._undo.pop()
        undo()
        self._redo.append((undo, redo))

    def redo(self):
        undo, redo = self._redo.pop()
        redo()
        self._undo.append((undo, redo))

    def start_playing(self):
        self.is_playing = True

    def continue_playing(self):
        self.is_playing = True

    def stop_playing(self):
        self.is_playing = False

    def move_device(self, device, target, index):
        for track in self._all_tracks():
            devices = track.__dict__["devices"]
            if device in devices:
                devices.remove(device)
                into = target.__dict__["devices"]
                into.insert(max(0, min(int(index), len(into))), device)
                return
        raise RuntimeError("Device is not in the set")


def build_song(world_):
    song = Song()
    drums = Track(song, "Drums", "group", 0xE0A040, devices=["Glue Compressor"])
    song.tracks = [
        drums,
        Track(song, "Kick", "audio", 0xFF3A3A, devices=["EQ Eight", "Compressor"], group=drums),
        Track(song, "Bass", "midi", 0x20C060, devices=["Compressor", "Utility", "Orvelline"]),
        Track(song, "Vocal", "audio", 0x7F00FF, devices=[]),
    ]
    song.return_tracks = [
        Track(song, "A-Reverb", "return", 0x999999, devices=["Reverb"]),
        Track(song, "B-Delay", "return", 0xAAAAAA, devices=["Simple Delay"]),
    ]
    song.master_track = Track(song, "Master", "master", 0x222222, sends=0, devices=["Utility"])
    # A bigger set on request (the benchmarks ask for 100 tracks).
    wanted = int(os.environ.get("ORVELLINE_FAKE_TRACKS", "0") or 0)
    while len(song.tracks) < wanted:
        n = len(song.tracks) + 1
        song.tracks.append(Track(song, "Track %d" % n, "audio", 0x101010 * (n % 15),
                                 devices=["EQ Eight", "Compressor", "Utility"]))
    song.view.selected_track = song.tracks[0]
    del song._undo[:]
    return song


def fill_song(song, description):
    """Gives the running song the set a test describes, in place (the script
    keeps the song it was started with): {tempo, signature [n, d], tracks,
    returns, master}, each track {name, kind ("audio", "midi" or "group"),
    devices, group (a group track's name, listed earlier), fold, volume, pan,
    sends [values], mute, solo, colour}. A device is its name, or {name,
    device (the kind of device to make, by default the name: a user's "EQ
    Eight M/S" is an EQ Eight), parameters {name: value}}. Every track gets a
    send per return; the undo history starts empty and the first track is
    selected."""
    d = song.__dict__
    returns = description.get("returns", [])
    built = {}

    def device(entry):
        if not isinstance(entry, dict):
            return make_device(song, entry)
        made = make_device(song, entry.get("device", entry["name"]))
        made.__dict__["name"] = entry["name"]
        values = entry.get("parameters", {})
        for parameter in made.__dict__["parameters"]:
            if parameter.__dict__["name"] in values:
                parameter.__dict__["_value"] = float(values[parameter.__dict__["name"]])
        return made

    def make(spec, kind, sends):
        track = Track(song, spec["name"], kind, int(spec.get("colour", 0x3C9BD1)), sends=sends,
                      devices=[], group=built.get(spec.get("group")))
        t = track.__dict__
        t["devices"] = [device(entry) for entry in spec.get("devices", [])]
        mixer = t["mixer_device"]
        mixer.volume.__dict__["_value"] = float(spec.get("volume", 0.85))
        mixer.panning.__dict__["_value"] = float(spec.get("pan", 0.0))
        for send, value in zip(mixer.sends, spec.get("sends", [])):
            send.__dict__["_value"] = float(value)
        if kind != "master":
            t["mute"] = bool(spec.get("mute", False))
            t["solo"] = bool(spec.get("solo", False))
            t["fold_state"] = int(spec.get("fold", 0))
        built[spec["name"]] = track
        return track

    d["tracks"] = [make(spec, spec.get("kind", "audio"), len(returns)) for spec in description.get("tracks", [])]
    d["return_tracks"] = [make(spec, "return", len(returns)) for spec in returns]
    d["master_track"] = make(dict({"name": "Main"}, **description.get("master", {})), "master", 0)
    signature = description.get("signature", [4, 4])
    d["tempo"] = float(description.get("tempo", 120.0))
    d["signature_numerator"], d["signature_denominator"] = int(signature[0]), int(signature[1])
    d["is_playing"], d["current_song_time"], d["loop"] = False, 0.0, False
    d["loop_start"], d["loop_length"] = 0.0, 16.0
    d["view"].__dict__["selected_track"] = d["tracks"][0] if d["tracks"] else d["master_track"]
    del d["_undo"][:]
    del d["_redo"][:]


# --- the application and its browser -------------------------------------------


class BrowserItem(object):
    def __init__(self, name, children=(), loadable=False, broken=False):
        self.name = name
        self._children = list(children)
        self.is_loadable = loadable
        self._broken = broken
        self.is_folder = bool(children) or broken

    @property
    def children(self):
        if self._broken:
            raise RuntimeError("This folder cannot be read")
        return self._children


def build_browser():
    def presets(prefix, count):
        return [BrowserItem("%s %04d" % (prefix, i), loadable=True) for i in range(count)]

    deep = BrowserItem("Deep Effect", loadable=True)
    for level in range(9):  # nine folders: the effect lies ten levels down
        deep = BrowserItem("Level %d" % (9 - level), [deep])
    root = BrowserItem("Audio Effects", [
        BrowserItem("Dynamics", [BrowserItem("Compressor", loadable=True),
                                 BrowserItem("Glue Compressor", loadable=True),
                                 BrowserItem("Limiter", loadable=True)] + presets("Dynamics Preset", 1500)),
        BrowserItem("Broken Pack", broken=True),
        BrowserItem("Deep Packs", [deep]),
        BrowserItem("EQ & Filters", [
            BrowserItem("EQ Eight", [BrowserItem("EQ Eight Preset %d" % i, loadable=True) for i in range(3)]),
            BrowserItem("EQ Eight", loadable=True),
            BrowserItem("EQ Three", loadable=True),
        ] + presets("Filter Preset", 1500)),
        BrowserItem("Utilities", [BrowserItem("Utility", loadable=True)]),
        BrowserItem("Reverb & Delay", [BrowserItem("Reverb", loadable=True), BrowserItem("Simple Delay", loadable=True)]),
    ])
    return Browser(root)


class Browser(object):
    def __init__(self, audio_effects):
        self.audio_effects = audio_effects
        self.loaded = []

    def load_item(self, item):
        song = world.song
        track = song.view.selected_track
        if track is None:
            raise RuntimeError("No track is selected")
        devices = track.__dict__["devices"]
        selected = track.view.selected_device
        index = devices.index(selected) + 1 if selected in devices else len(devices)
        device = make_device(song, item.name)
        devices.insert(index, device)
        track.view.selected_device = device
        self.loaded.append((track.__dict__["name"], item.name, index))
        song._record(lambda: devices.remove(device), lambda: devices.insert(index, device))


class ApplicationObject(object):
    version = (12, 1, 5)

    def __init__(self, browser, world_):
        self.browser = browser

    def get_major_version(self):
        return self.version[0]

    def get_minor_version(self):
        return self.version[1]

    def get_bugfix_version(self):
        return self.version[2]


class _ApplicationModule(object):
    @staticmethod
    def get_application():
        return world.application


world = World()
world.reset()
# The script asks Live.Application.get_application() for the application.
Application = _ApplicationModule
