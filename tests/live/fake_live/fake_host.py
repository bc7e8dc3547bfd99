"""Runs the real Remote Script inside the fake Live.

In-process: FakeLive(port).start() loads live/remote_script/OrvellineLive on
the fake's main thread; stop() disconnects it. As a process (for the native
tests): `python3 fake_host.py` with ORVELLINE_LIVE_PORT set prints
"ready <port>" once listening, answers "dump" on stdin with the set as one
JSON line, "block" and "unblock" hold and free its main thread (a modal
dialog), "ask <type>" sends that command to the script over its own loopback
connection and prints the reply the script sent as one JSON line, and it stops
at "quit" or the end of its input. For the track matching and experiments:
"meter <index|master> <level>" sets a track's output meter, "devices
<index|master> <JSON list of names>" gives a track new devices, "remove
<index>" deletes a track, "types <index> <device> <JSON list>" gives that EQ
Eight's band 8 other filter types, and "tick <ms>" sets the main thread's pause
between ticks (10 ms by default; Live's own runs about every 100 ms). For the
assistant's tools: "set <JSON>" gives the song the described set
(Live.fill_song), and the user's own moves in Live, each kept in Live's undo
history as Live keeps them: "volume <place> <value>" moves a fader, "param
<place> <device> <value> <parameter name>" turns a device's knob, "move
<place> <device> <to>" drags a device along its chain and "order <JSON list>"
drags the tracks into that order of their current indices; a place is a
track index, "r" and a return index, or "master". Each answers "ok", or
"error <reason>". ORVELLINE_LIVE_SCRIPT, when set, names the
script file to load instead of the one in the source tree (an installed copy).
"""

import importlib.util
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
if HERE not in sys.path:
    sys.path.insert(0, HERE)

import Live  # noqa: E402  (the fake)

ROOT = os.path.abspath(os.path.join(HERE, "..", "..", ".."))
SCRIPT = os.path.join(ROOT, "live", "remote_script", "OrvellineLive", "__init__.py")

_loaded = [0]


def load_script():
    """A fresh copy of the script module (it reads its port when imported)."""
    _loaded[0] += 1
    path = os.environ.get("ORVELLINE_LIVE_SCRIPT") or SCRIPT
    location = importlib.util.spec_from_file_location("OrvellineLive_%d" % _loaded[0], path)
    module = importlib.util.module_from_spec(location)
    location.loader.exec_module(module)
    return module


class FakeLive(object):
    def __init__(self, port=None):
        self.port = port
        self.module = None
        self.surface = None
        self.world = Live.world

    def start(self):
        if self.port is not None:
            os.environ["ORVELLINE_LIVE_PORT"] = str(self.port)
        self.world.reset()
        self.module = load_script()
        self.surface = self.world.start(on_main=lambda: self.module.create_instance(object()))
        return self

    def stop(self):
        if self.surface is not None:
            self.world.unblock_main()
            self.world.run_on_main(self.surface.disconnect)
            self.surface = None
        self.world.stop()

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()


def ask(port, kind):
    """The script's reply to one command, as the script sent it."""
    sys.path.insert(0, os.path.dirname(HERE))
    from live_client import Client

    client = Client(port)
    try:
        client.send(kind)
        return client.read()
    finally:
        client.sock.close()


def _track(world, which):
    song = world.song
    if which == "master":
        return song.__dict__["master_track"]
    if which.startswith("r"):
        return song.__dict__["return_tracks"][int(which[1:])]
    return song.__dict__["tracks"][int(which)]


def _device(world, which, index):
    return _track(world, which).__dict__["devices"][int(index)]


def change_set(world, word, args):
    """The set-changing words; raises on a bad one."""
    if word == "meter":
        object.__setattr__(_track(world, args[0]), "output_meter_level", float(args[1]))
    elif word == "tick":
        world.tick_s = max(0.0, float(args[0]) / 1000.0)
    elif word == "devices":
        names = json.loads(" ".join(args[1:]))

        def give():
            track = _track(world, args[0])
            track.__dict__["devices"] = [Live.make_device(world.song, n) for n in names]
        world.run_on_main(give)
    elif word == "remove":
        world.run_on_main(lambda: world.song.__dict__["tracks"].pop(int(args[0])))
    elif word == "types":
        items = json.loads(" ".join(args[2:]))

        def retype():
            device = _track(world, args[0]).__dict__["devices"][int(args[1])]
            for parameter in device.__dict__["parameters"]:
                if parameter.__dict__["name"] == "8 Filter Type A":
                    object.__setattr__(parameter, "_items", list(items))
                    object.__setattr__(parameter, "max", float(len(items) - 1))
                    object.__setattr__(parameter, "_value", min(parameter.__dict__["_value"], float(len(items) - 1)))
        world.run_on_main(retype)
    elif word == "set":
        description = json.loads(" ".join(args))
        world.run_on_main(lambda: Live.fill_song(world.song, description))
    elif word == "volume":
        def move():
            _track(world, args[0]).mixer_device.volume.value = float(args[1])
        world.run_on_main(move)
    elif word == "param":
        name = " ".join(args[3:])

        def turn():
            for parameter in _device(world, args[0], args[1]).parameters:
                if parameter.name == name:
                    parameter.value = float(args[2])
                    return
            raise ValueError("no parameter %s" % name)
        world.run_on_main(turn)
    elif word == "move":
        def drag():
            world.song.move_device(_device(world, args[0], args[1]), _track(world, args[0]), int(args[2]))
        world.run_on_main(drag)
    elif word == "order":
        order = [int(i) for i in json.loads(" ".join(args))]

        def reorder():
            tracks = world.song.__dict__["tracks"]
            if sorted(order) != list(range(len(tracks))):
                raise ValueError("not an order of the %d tracks" % len(tracks))
            tracks[:] = [tracks[i] for i in order]
        world.run_on_main(reorder)
    else:
        raise ValueError("unknown word %s" % word)


def main():
    live = FakeLive().start()
    if not live.surface.running:
        print("busy %s" % live.world.status[-1], flush=True)
        return 1
    print("ready %d" % live.module.PORT, flush=True)
    for line in sys.stdin:
        word = line.strip()
        if word == "dump":
            print(json.dumps(live.world.run_on_main(live.world.dump)), flush=True)
        elif word == "block":
            live.world.block_main()
            print("blocked", flush=True)
        elif word == "unblock":
            live.world.unblock_main()
            print("unblocked", flush=True)
        elif word.startswith("ask "):
            print(json.dumps(ask(live.module.PORT, word[4:].strip())), flush=True)
        elif word == "quit":
            break
        elif word.split(" ")[0] in ("meter", "tick", "devices", "remove", "types", "set", "volume", "param", "move",
                                    "order"):
            parts = word.split()
            try:
                change_set(live.world, parts[0], parts[1:])
                print("ok", flush=True)
            except Exception as error:
                print("error %s" % error, flush=True)
    live.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
