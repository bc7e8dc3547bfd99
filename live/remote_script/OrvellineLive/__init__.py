"""OrvellineLive: the Control Surface that lets Orvelline talk to Ableton Live.

Orvelline connects to 127.0.0.1 on PORT and sends JSON requests of the form
{"type": command, "params": {...}}; each is answered with
{"status": "success", "result": ...} or {"status": "error", "message": ...}.
The sockets are served on threads of their own; everything that touches the
song runs on Live's main thread through schedule_message.
"""

from __future__ import absolute_import

import codecs
import json
import os
import queue
import socket
import threading
import time
import traceback

from _Framework.ControlSurface import ControlSurface

try:
    import Live
except ImportError:
    Live = None

BRIDGE_VERSION = "0.11.0"
HOST = "127.0.0.1"
DEFAULT_PORT = 9878
MAX_REQUEST_BYTES = 1024 * 1024
MAX_REQUEST_DEPTH = 32
COMMAND_TIMEOUT_S = 8.0

_PORT_WARNING = None


def _port_from_environment():
    global _PORT_WARNING
    text = os.environ.get("ORVELLINE_LIVE_PORT", str(DEFAULT_PORT))
    try:
        return int(text)
    except ValueError:
        _PORT_WARNING = "OrvellineLive: ORVELLINE_LIVE_PORT %r is not a port number; using %d" % (text, DEFAULT_PORT)
        return DEFAULT_PORT


PORT = _port_from_environment()

TIMEOUT_MESSAGE = "Live did not answer in time (a dialog open in Live blocks its scripts)"


_INFINITY = float("inf")


class _NumberOutOfRange(ValueError):
    pass


def _out_of_range(text):
    shown = text if len(text) <= 24 else "%s... (%d digits)" % (text[:20], len(text.lstrip("-")))
    return _NumberOutOfRange("The number %s is out of range; nothing was changed." % shown)


def _reject_constant(name):
    # NaN and Infinity are not JSON: the text is no request of ours.
    raise ValueError("Not a JSON number: %s" % name)


def _finite_float(text):
    number = float(text)
    if abs(number) == _INFINITY:
        raise _out_of_range(text)
    return number


def _finite_int(text):
    # Any integer a float can hold; longer texts are refused before Python
    # spends time (or its digit limit) converting them.
    if len(text) > 330:
        raise _out_of_range(text)
    number = int(text)
    try:
        float(number)
    except OverflowError:
        raise _out_of_range(text)
    return number


def _finite(value):
    """A parameter as a float; a text such as "inf" or "nan" is refused too."""
    number = float(value)
    if number != number or abs(number) == _INFINITY:
        raise ValueError("The value %s is not a finite number; nothing was changed." % (value,))
    return number


_TOKEN_BYTES = frozenset(bytearray(b"!#$%&'*+-.^_`|~0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"))


def _starts_like_http(data):
    """True when the bytes open with a method token and a blank, as every
    HTTP request line does ("POST / HTTP/1.1", "GET ws://..."): a web page's
    request, never one of ours."""
    for i, byte in enumerate(bytearray(data[:32])):
        if byte == 0x20:
            return i > 0
        if byte not in _TOKEN_BYTES:
            return False
    return False


class _Framer(object):
    """Cuts a connection's text into top-level JSON texts, looking at each
    character once: a request is decoded only when its last bracket has
    arrived, so a client trickling a large request costs the same per byte
    as one sending it at once."""

    def __init__(self):
        self.pieces = []
        self.size = 0
        self.depth = 0
        self.in_string = False
        self.escaped = False

    def feed(self, text):
        """The whole texts completed by this text, and the reason the
        connection can no longer be read (None while it can)."""
        done = []
        depth, in_string, escaped = self.depth, self.in_string, self.escaped
        start = 0
        for i, ch in enumerate(text):
            if depth == 0:
                if ch in " \t\r\n":
                    start = i + 1
                    continue
                if ch != "{" and ch != "[":
                    return done, "Invalid JSON"
                depth = 1
                start = i
            elif in_string:
                if escaped:
                    escaped = False
                elif ch == "\\":
                    escaped = True
                elif ch == '"':
                    in_string = False
            elif ch == '"':
                in_string = True
            elif ch == "{" or ch == "[":
                depth += 1
                if depth > MAX_REQUEST_DEPTH:
                    return done, "Invalid JSON"
            elif ch == "}" or ch == "]":
                depth -= 1
                if depth == 0:
                    self.pieces.append(text[start:i + 1])
                    size = self.size + i + 1 - start
                    if size > MAX_REQUEST_BYTES:
                        return done, "Request too large"
                    done.append("".join(self.pieces))
                    self.pieces = []
                    self.size = 0
                    start = i + 1
        if depth > 0 and start < len(text):
            self.pieces.append(text[start:])
            self.size += len(text) - start
        self.depth, self.in_string, self.escaped = depth, in_string, escaped
        if self.size > MAX_REQUEST_BYTES:
            return done, "Request too large"
        return done, None


def create_instance(c_instance):
    return OrvellineLive(c_instance)


# ---------------------------------------------------------------------------
# Small readers shared by the commands


def _prop(obj, name, default=None):
    try:
        return getattr(obj, name)
    except Exception:
        return default


def _round4(value):
    try:
        return round(float(value), 4)
    except Exception:
        return 0.0


def _number_or_none(value):
    try:
        return float(value)
    except Exception:
        return None


def _get(params, key, default):
    """The parameter, or the default when it is missing or null."""
    value = params.get(key)
    return default if value is None else value


def _required(params, key):
    if params.get(key) is None:
        raise ValueError("Missing parameter: %s" % key)
    return params[key]


def _clamp(value, lo, hi):
    return max(lo, min(hi, value))


def _application():
    if Live is None:
        return None
    try:
        return Live.Application.get_application()
    except Exception:
        return None


def _live_version():
    app = _application()
    if app is None:
        return ""
    try:
        return "%d.%d.%d" % (app.get_major_version(), app.get_minor_version(), app.get_bugfix_version())
    except Exception:
        return ""


def _colour(track):
    try:
        return "#%06x" % (int(track.color) & 0xFFFFFF)
    except Exception:
        return "#888888"


def _display(parameter, value=None):
    try:
        if value is None:
            value = parameter.value
        return str(parameter.str_for_value(value))
    except Exception:
        return None


def _display_number(parameter, value):
    text = _display(parameter, value)
    if text is None:
        return None
    text = text.strip().lower()
    collected = ""
    for ch in text:
        if ch.isdigit() or ch in ".-":
            collected += ch
        elif collected:
            break
    if collected in ("", "-", "."):
        return None
    try:
        number = float(collected)
    except ValueError:
        return None
    rest = text[text.find(collected) + len(collected):].strip()
    if rest.startswith("k"):
        number *= 1000.0
    return number


def _value_for_display(parameter, target):
    lo = float(parameter.min)
    hi = float(parameter.max)
    dlo = _display_number(parameter, lo)
    dhi = _display_number(parameter, hi)
    if dlo is None or dhi is None:
        raise ValueError("%s shows no number to aim %s at" % (parameter.name, target))
    rising = dhi >= dlo
    for _ in range(40):
        mid = (lo + hi) / 2.0
        d = _display_number(parameter, mid)
        if d is None:
            raise ValueError("%s shows no number to aim %s at" % (parameter.name, target))
        if (d < target) == rising:
            lo = mid
        else:
            hi = mid
    return (lo + hi) / 2.0


def _value_for_db(parameter, target):
    lo = float(parameter.min)
    hi = float(parameter.max)
    for _ in range(40):
        mid = (lo + hi) / 2.0
        text = (_display(parameter, mid) or "").replace("dB", "").strip()
        if text == "" or text.lower().startswith("-inf"):
            d = -120.0
        else:
            try:
                d = float(text)
            except ValueError:
                raise ValueError("%s does not show a dB value (%s); nothing was changed" % (parameter.name, text))
        if d < target:
            lo = mid
        else:
            hi = mid
    return hi


def _effect_kind(device):
    text = ("%s %s" % (_prop(device, "class_name", "") or "", _prop(device, "name", "") or "")).lower()
    for word in ("reverb", "verb", "hall", "plate", "room", "chamber", "convolution", "hybrid"):
        if word in text:
            return "reverb"
    for word in ("delay", "echo", "slap", "pingpong", "ping pong", "tap"):
        if word in text:
            return "delay"
    return ""


def _describe_device(index, device, with_kind=False):
    name = str(_prop(device, "name", "") or "")
    description = {
        "index": index,
        "name": name,
        "class_name": str(_prop(device, "class_name", "") or ""),
        "active": bool(_prop(device, "is_active", True)),
        "orvelline": "orvelline" in name.lower(),
    }
    if with_kind:
        description["kind"] = _effect_kind(device)
    return description


def _describe_devices(track, with_kind=False):
    return [_describe_device(i, d, with_kind) for i, d in enumerate(_prop(track, "devices", []) or [])]


def _describe_parameter(index, parameter):
    description = {
        "index": index,
        "name": str(parameter.name),
        "value": parameter.value,
        "min": parameter.min,
        "max": parameter.max,
        "quantized": bool(_prop(parameter, "is_quantized", False)),
        "enabled": bool(_prop(parameter, "is_enabled", True)),
    }
    display = _display(parameter)
    if display is not None:
        description["display"] = display
    if description["quantized"]:
        try:
            description["items"] = [str(item) for item in parameter.value_items]
        except Exception:
            pass
    return description


def _parameter_named(device, name):
    for parameter in _prop(device, "parameters", []) or []:
        if _prop(parameter, "name", None) == name:
            return parameter
    return None


def _browser_find(item, name, level):
    """Depth first, in Live's order, at most seven levels below the root."""
    try:
        children = list(item.children)
    except Exception:
        return None
    for child in children:
        if _prop(child, "is_loadable", False) and _prop(child, "name", None) == name:
            return child
        if level < 7:
            found = _browser_find(child, name, level + 1)
            if found is not None:
                return found
    return None


# ---------------------------------------------------------------------------
# The Control Surface


class OrvellineLive(ControlSurface):
    def __init__(self, c_instance):
        ControlSurface.__init__(self, c_instance)
        self.log_message("OrvellineLive %s starting" % BRIDGE_VERSION)
        if _PORT_WARNING:
            self.log_message(_PORT_WARNING)
        self.server = None
        self.server_thread = None
        self.client_sockets = []
        self.running = False
        self._main_thread = threading.current_thread()
        self._song = self.song()
        self._start_server()
        if self.running:
            self.show_message("Orvelline: listening on port %d" % PORT)

    # --- server -----------------------------------------------------------

    def _start_server(self):
        try:
            server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            try:
                server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
                server.bind((HOST, PORT))
                server.listen(5)
            except Exception:
                server.close()
                raise
            self.server = server
            self.running = True
            self.server_thread = threading.Thread(target=self._accept_loop, name="OrvellineLive accept")
            self.server_thread.daemon = True
            self.server_thread.start()
        except Exception as error:
            self.running = False
            self.server = None
            self.log_message("OrvellineLive: could not open port %d: %s" % (PORT, error))
            self.show_message("Orvelline: port %d is busy (%s)" % (PORT, error))

    def _accept_loop(self):
        server = self.server
        server.settimeout(1.0)
        while self.running:
            try:
                client, _ = server.accept()
            except socket.timeout:
                continue
            except Exception as error:
                if self.running:
                    self.log_message("OrvellineLive accept error: %s" % error)
                    time.sleep(0.5)
                continue
            self.client_sockets.append(client)
            thread = threading.Thread(target=self._client_loop, args=(client,), name="OrvellineLive client")
            thread.daemon = True
            thread.start()

    def _client_loop(self, client):
        # A connection stays only while it speaks the protocol: the first
        # request that is not UTF-8, not JSON, too large or not an object is
        # answered once and the connection closed, so nothing that follows
        # it (the body of a web page's request, say) is ever read as a
        # request. A connection that opens like an HTTP request is closed at
        # once, unanswered.
        try:
            client.setblocking(True)
            decoder = json.JSONDecoder(parse_float=_finite_float, parse_int=_finite_int,
                                       parse_constant=_reject_constant)
            utf8 = codecs.getincrementaldecoder("utf-8")()
            framer = _Framer()
            first = True
            while self.running:
                data = client.recv(8192)
                if not data:
                    break
                if first:
                    first = False
                    if _starts_like_http(data):
                        break
                try:
                    text = utf8.decode(data)
                except UnicodeDecodeError:
                    self._send(client, {"status": "error", "message": "Request is not UTF-8"})
                    break
                requests, fault = framer.feed(text)
                for request in requests:
                    try:
                        command = decoder.decode(request)
                    except _NumberOutOfRange as refused:
                        self._send(client, {"status": "error", "message": str(refused)})
                        continue
                    except Exception:
                        fault = "Invalid JSON"
                        break
                    if not isinstance(command, dict):
                        fault = "Request must be an object"
                        break
                    self._send(client, self._process(command))
                if fault is not None:
                    self._send(client, {"status": "error", "message": fault})
                    break
        except Exception as error:
            if self.running:
                self.log_message("OrvellineLive client error: %s" % error)
        finally:
            try:
                client.close()
            except Exception:
                pass
            try:
                self.client_sockets.remove(client)
            except ValueError:
                pass

    def _send(self, client, response):
        try:
            text = json.dumps(response, allow_nan=False)
        except Exception as error:
            text = json.dumps({"status": "error", "message": "Unserialisable result: %s" % error})
        client.sendall(text.encode("utf-8"))

    def _process(self, command):
        kind = command.get("type") or ""
        params = command.get("params")
        if not isinstance(params, dict):
            params = {}
        if not isinstance(kind, str):
            kind = str(kind)
        handler = self.COMMANDS.get(kind)
        if handler is None:
            return {"status": "error", "message": "Unknown command: %s" % kind}
        if kind in ("ping", "hello"):
            return {"status": "success", "result": handler(self, params)}

        replies = queue.Queue()
        cancelled = threading.Event()

        def job():
            if cancelled.is_set():
                return
            try:
                result = handler(self, params)
                replies.put({"status": "success", "result": result})
            except Exception as error:
                self.log_message("OrvellineLive %s failed: %s\n%s" % (kind, error, traceback.format_exc()))
                replies.put({"status": "error", "message": str(error)})

        if threading.current_thread() is self._main_thread:
            job()
        else:
            self.schedule_message(0, job)
        try:
            return replies.get(timeout=COMMAND_TIMEOUT_S)
        except queue.Empty:
            cancelled.set()
            return {"status": "error", "message": TIMEOUT_MESSAGE}

    def disconnect(self):
        self.running = False
        if self.server is not None:
            try:
                self.server.shutdown(socket.SHUT_RDWR)  # wakes the accept thread at once
            except Exception:
                pass
            try:
                self.server.close()
            except Exception:
                pass
        for client in list(self.client_sockets):
            try:
                client.shutdown(socket.SHUT_RDWR)
            except Exception:
                pass
            try:
                client.close()
            except Exception:
                pass
        self.client_sockets = []
        if self.server_thread is not None and self.server_thread.is_alive():
            self.server_thread.join(1.0)
        ControlSurface.disconnect(self)
        self.log_message("OrvellineLive stopped")

    # --- addressing --------------------------------------------------------

    def _track(self, params):
        song = self._song
        if params.get("return_index") is not None:
            i = int(params["return_index"])
            returns = list(song.return_tracks)
            if not 0 <= i < len(returns):
                raise ValueError("Return track %d does not exist" % i)
            return returns[i]
        i = int(_get(params, "track_index", 0))
        if i == -1:
            return song.master_track
        tracks = list(song.tracks)
        if not 0 <= i < len(tracks):
            raise ValueError("Track %d does not exist" % i)
        return tracks[i]

    def _device(self, params):
        track = self._track(params)
        i = int(_get(params, "device_index", 0))
        devices = list(track.devices)
        if not 0 <= i < len(devices):
            raise ValueError("Device %d does not exist on %s" % (i, track.name))
        return track, devices[i]

    @staticmethod
    def _parameter(device, choice):
        parameters = list(device.parameters)
        if not isinstance(choice, bool) and (
                isinstance(choice, int) or (isinstance(choice, float) and choice == int(choice))):
            index = int(choice)
            if not 0 <= index < len(parameters):
                raise ValueError("Parameter %d does not exist" % index)
            return parameters[index]
        for parameter in parameters:
            if parameter.name == choice:
                return parameter
        raise ValueError("Parameter not found: %s" % choice)

    # --- descriptions ------------------------------------------------------

    def _describe_track(self, index, track, kind):
        mixer = track.mixer_device
        description = {
            "index": index,
            "kind": kind,
            "name": str(track.name),
            "colour": _colour(track),
            "muted": bool(_prop(track, "mute", False)) if kind != "master" else False,
            "soloed": bool(_prop(track, "solo", False)) if kind != "master" else False,
            "volume": _round4(mixer.volume.value),
            "pan": _round4(mixer.panning.value),
            "devices": _describe_devices(track),
        }
        if kind == "track":
            if _prop(track, "has_midi_input", False):
                description["type"] = "midi"
            elif _prop(track, "has_audio_input", False):
                description["type"] = "audio"
            else:
                description["type"] = "group"
            description["armed"] = bool(_prop(track, "arm", False)) if _prop(track, "can_be_armed", False) else None
            description["is_group"] = bool(_prop(track, "is_foldable", False))
            group = _prop(track, "group_track", None)
            if group is not None:
                description["group"] = str(_prop(group, "name", ""))
        description["volume_db"] = _display(mixer.volume) or ""
        description["sends"] = [
            {"index": i, "value": _round4(send.value), "display": _display(send) or ""}
            for i, send in enumerate(_prop(mixer, "sends", []) or [])
        ]
        return description

    def _all_tracks(self):
        song = self._song
        return ([(i, t, "track") for i, t in enumerate(song.tracks)]
                + [(i, t, "return") for i, t in enumerate(song.return_tracks)])

    # --- commands ----------------------------------------------------------

    def cmd_hello(self, params):
        return {"bridge": "OrvellineLive", "version": BRIDGE_VERSION, "port": PORT, "live_version": _live_version()}

    def cmd_ping(self, params):
        return {"pong": True, "time": time.time()}

    def cmd_get_session_info(self, params):
        song = self._song
        return {
            "live_version": _live_version(),
            "tempo": song.tempo,
            "signature_numerator": song.signature_numerator,
            "signature_denominator": song.signature_denominator,
            "is_playing": bool(song.is_playing),
            "current_song_time": song.current_song_time,
            "song_length": _prop(song, "song_length", 0.0),
            "loop": bool(_prop(song, "loop", False)),
            "loop_start": _prop(song, "loop_start", 0.0),
            "loop_length": _prop(song, "loop_length", 0.0),
            "track_count": len(song.tracks),
            "return_track_count": len(song.return_tracks),
            "scene_count": len(song.scenes),
        }

    def cmd_get_tracks(self, params):
        song = self._song
        return {
            "tracks": [self._describe_track(i, t, "track") for i, t in enumerate(song.tracks)],
            "returns": [self._describe_track(i, t, "return") for i, t in enumerate(song.return_tracks)],
            "master": self._describe_track(-1, song.master_track, "master"),
        }

    def cmd_get_track_meters(self, params):
        track = self._track(params)
        return {
            "track": str(track.name),
            "left": _number_or_none(_prop(track, "output_meter_left", None)),
            "right": _number_or_none(_prop(track, "output_meter_right", None)),
            "peak": _number_or_none(_prop(track, "output_meter_level", None)),
        }

    def cmd_get_all_meters(self, params):
        song = self._song
        return {
            "tracks": [{"index": i, "level": _number_or_none(_prop(t, "output_meter_level", None))}
                       for i, t in enumerate(song.tracks)],
            "master": _number_or_none(_prop(song.master_track, "output_meter_level", None)),
            "is_playing": bool(song.is_playing),
        }

    def cmd_get_routing(self, params):
        song = self._song
        returns = list(song.return_tracks)

        def describe(index, track, kind):
            sends = []
            for i, send in enumerate(_prop(track.mixer_device, "sends", []) or []):
                name = str(_prop(returns[i], "name", "")) if i < len(returns) else "Return %d" % i
                sends.append({"index": i, "name": name, "value": _round4(_prop(send, "value", 0.0))})
            return {
                "index": index,
                "kind": kind,
                "name": str(track.name),
                "colour": _colour(track),
                "muted": bool(_prop(track, "mute", False)) if kind != "master" else False,
                "sends": sends,
                "devices": _describe_devices(track, with_kind=True),
            }

        return {
            "tracks": [describe(i, t, "track") for i, t in enumerate(song.tracks)],
            "returns": [describe(i, t, "return") for i, t in enumerate(returns)],
            "master": describe(-1, song.master_track, "master"),
        }

    def _unfold_to(self, track):
        unfolded = []
        parent = _prop(track, "group_track", None)
        while parent is not None:
            if _prop(parent, "fold_state", False):
                parent.fold_state = 0
                unfolded.append(parent)
            parent = _prop(parent, "group_track", None)
        return unfolded

    def cmd_load_device(self, params):
        track = self._track(params)
        name = str(params.get("name") or "EQ Eight")
        app = _application()
        if app is None:
            raise ValueError("Live's browser has no audio effect called %s" % name)
        item = _browser_find(app.browser.audio_effects, name, 1)
        if item is None:
            raise ValueError("Live's browser has no audio effect called %s" % name)
        unfolded = self._unfold_to(track)
        song = self._song
        song.view.selected_track = track
        before = params.get("before_device_index")
        before = int(before) if before is not None else None
        existing = list(track.devices)
        if before is not None and before > 0 and before - 1 < len(existing):
            song.view.select_device(existing[before - 1])
        elif before == 0 and existing:
            song.view.select_device(existing[-1])
        app.browser.load_item(item)
        for group in reversed(unfolded):
            group.fold_state = 1
        devices = list(track.devices)
        # The index of the device this load added (not an older one of the
        # same name the user already had), -1 when none appeared.
        added = [i for i, d in enumerate(devices) if not any(d == old for old in existing)]
        named = [i for i in added if _prop(devices[i], "name", None) == name]
        device_index = named[0] if named else (added[0] if added else -1)
        return {"track": str(track.name), "device_index": device_index, "devices": _describe_devices(track)}

    def cmd_set_track_name(self, params):
        track = self._track(params)
        name = str(_required(params, "name"))
        track.name = name
        return {"track_index": int(_get(params, "track_index", 0)), "name": str(track.name)}

    def cmd_set_track_mute(self, params):
        track = self._track(params)
        track.mute = bool(_get(params, "mute", True))
        return {"track": str(track.name), "muted": bool(track.mute)}

    def cmd_set_track_solo(self, params):
        track = self._track(params)
        track.solo = bool(_get(params, "solo", True))
        return {"track": str(track.name), "soloed": bool(track.solo)}

    def cmd_get_device_parameters(self, params):
        track, device = self._device(params)
        return {
            "track": str(track.name),
            "device": str(device.name),
            "parameters": [_describe_parameter(i, p) for i, p in enumerate(device.parameters)],
        }

    def cmd_set_device_parameter(self, params):
        track, device = self._device(params)
        parameter = self._parameter(device, _get(params, "parameter", 0))
        if not _prop(parameter, "is_enabled", True):
            raise ValueError("Parameter is disabled: %s" % parameter.name)
        quantized = bool(_prop(parameter, "is_quantized", False))
        if params.get("target_display") is not None and not quantized:
            value = _value_for_display(parameter, _finite(params["target_display"]))
        else:
            value = _finite(_required(params, "value"))
        value = _clamp(value, float(parameter.min), float(parameter.max))
        if quantized:
            value = float(round(value))
        parameter.value = value
        reply = {"track": str(track.name), "device": str(device.name), "parameter": str(parameter.name),
                 "value": parameter.value}
        display = _display(parameter)
        if display is not None:
            reply["display"] = display
        return reply

    def cmd_set_device_enabled(self, params):
        track, device = self._device(params)
        enabled = bool(_get(params, "enabled", True))
        switch = _parameter_named(device, "Device On")
        if switch is not None:
            switch.value = 1.0 if enabled else 0.0
        return {"track": str(track.name), "device": str(device.name), "enabled": enabled}

    def cmd_set_devices_enabled(self, params):
        track = self._track(params)
        enabled = bool(_get(params, "enabled", True))
        devices = list(track.devices)
        previous = []
        for index in params.get("devices") or []:
            index = int(index)
            if not 0 <= index < len(devices):
                continue
            switch = _parameter_named(devices[index], "Device On")
            if switch is None:
                continue
            previous.append({"index": index, "enabled": switch.value > 0.5})
            switch.value = 1.0 if enabled else 0.0
        return {"track": str(track.name), "enabled": enabled, "previous": previous}

    def cmd_get_eq_audit(self, params):
        def eqs_of(track):
            found = []
            for index, device in enumerate(_prop(track, "devices", []) or []):
                if _prop(device, "class_name", "") != "Eq8" and _prop(device, "name", "") != "EQ Eight":
                    continue
                bands = []
                for b in range(1, 9):
                    on = _parameter_named(device, "%d Filter On A" % b)
                    kind = _parameter_named(device, "%d Filter Type A" % b)
                    frequency = _parameter_named(device, "%d Frequency A" % b)
                    gain = _parameter_named(device, "%d Gain A" % b)
                    if on is None or kind is None or frequency is None:
                        continue
                    try:
                        kind_text = str(list(kind.value_items)[int(round(kind.value))])
                    except Exception:
                        kind_text = str(kind.value)
                    hz = _display_number(frequency, frequency.value)
                    bands.append({
                        "band": b,
                        "on": on.value > 0.5,
                        "type": kind_text,
                        "hz": hz if hz is not None else frequency.value,
                        "gain": gain.value if gain is not None else 0.0,
                    })
                found.append({"index": index, "name": str(device.name),
                              "active": bool(_prop(device, "is_active", True)), "bands": bands})
            return found

        def describe(index, track, kind):
            return {"index": index, "kind": kind, "name": str(track.name),
                    "devices": _describe_devices(track, with_kind=True), "eqs": eqs_of(track)}

        song = self._song
        return {
            "tracks": [describe(i, t, "track") for i, t in enumerate(song.tracks)],
            "returns": [describe(i, t, "return") for i, t in enumerate(song.return_tracks)],
        }

    def cmd_start_playback(self, params):
        self._song.start_playing()
        return {"playing": True}

    def cmd_stop_playback(self, params):
        self._song.stop_playing()
        return {"playing": False}

    def cmd_set_song_time(self, params):
        self._song.current_song_time = _finite(_get(params, "beats", 0.0))
        return {"current_song_time": self._song.current_song_time}

    def cmd_get_selection(self, params):
        song = self._song
        selected = -2
        try:
            chosen = song.view.selected_track
            if chosen == song.master_track:
                selected = -1
            else:
                for i, track in enumerate(song.tracks):
                    if track == chosen:
                        selected = i
                        break
        except Exception:
            selected = -2
        return {
            "selected_track": selected,
            "loop": {"on": bool(song.loop), "start": song.loop_start, "length": song.loop_length},
            "song_time": song.current_song_time,
            "signature_numerator": song.signature_numerator,
        }

    def cmd_set_loop(self, params):
        song = self._song
        # Every value is read before any is set: a bad one changes nothing.
        start = _finite(params["start"]) if params.get("start") is not None else None
        length = _finite(params["length"]) if params.get("length") is not None else None
        if params.get("on") is not None:
            song.loop = bool(params["on"])
        if start is not None:
            song.loop_start = start
        if length is not None:
            song.loop_length = length
        return {"on": bool(song.loop), "start": song.loop_start, "length": song.loop_length}

    def cmd_play_from(self, params):
        song = self._song
        beats = params.get("beats")
        if beats is not None:
            song.current_song_time = max(0.0, _finite(beats))
        if not song.is_playing:
            song.continue_playing()
        return {"playing": True, "from": beats if beats is not None else song.current_song_time}

    def cmd_set_song(self, params):
        song = self._song
        if params.get("back_to_arranger") is not None:
            song.back_to_arranger = bool(params["back_to_arranger"])
        return {"back_to_arranger": bool(_prop(song, "back_to_arranger", False))}

    def cmd_set_track_volume(self, params):
        track = self._track(params)
        volume = track.mixer_device.volume
        if params.get("db") is not None:
            value = _value_for_db(volume, _finite(params["db"]))
        else:
            value = _clamp(_finite(_get(params, "value", 0.85)), float(volume.min), float(volume.max))
        volume.value = value
        return {"track": str(track.name), "value": volume.value, "display": _display(volume) or ""}

    def cmd_set_track_pan(self, params):
        track = self._track(params)
        panning = track.mixer_device.panning
        panning.value = _clamp(_finite(_get(params, "pan", 0.0)), -1.0, 1.0)
        return {"track": str(track.name), "pan": panning.value, "display": _display(panning) or ""}

    def cmd_set_send(self, params):
        track = self._track(params)
        index = int(_get(params, "send_index", 0))
        sends = list(_prop(track.mixer_device, "sends", []) or [])
        if not 0 <= index < len(sends):
            raise ValueError("%s has no send %d" % (track.name, index))
        send = sends[index]
        if params.get("db") is not None:
            value = _value_for_db(send, _finite(params["db"]))
        else:
            value = _clamp(_finite(_get(params, "value", 0.0)), float(send.min), float(send.max))
        send.value = value
        return {"track": str(track.name), "send": index, "value": send.value, "display": _display(send) or ""}

    def cmd_move_device(self, params):
        track, device = self._device(params)
        to_index = int(_get(params, "to_index", len(list(track.devices))))
        self._song.move_device(device, track, to_index)
        return {"track": str(track.name), "devices": _describe_devices(track)}

    def cmd_delete_device(self, params):
        track, device = self._device(params)
        removed = str(device.name)
        track.delete_device(int(_get(params, "device_index", 0)))
        return {"track": str(track.name), "removed": removed, "devices": _describe_devices(track)}

    def cmd_undo(self, params):
        song = self._song
        if _get(params, "redo", False):
            if not song.can_redo:
                raise ValueError("Nothing to redo")
            song.redo()
            return {"redone": True}
        if not song.can_undo:
            raise ValueError("Nothing to undo")
        song.undo()
        return {"undone": True}

    COMMANDS = {
        "hello": cmd_hello,
        "ping": cmd_ping,
        "get_session_info": cmd_get_session_info,
        "get_tracks": cmd_get_tracks,
        "get_track_meters": cmd_get_track_meters,
        "get_all_meters": cmd_get_all_meters,
        "get_routing": cmd_get_routing,
        "load_device": cmd_load_device,
        "set_track_name": cmd_set_track_name,
        "set_track_mute": cmd_set_track_mute,
        "set_track_solo": cmd_set_track_solo,
        "get_device_parameters": cmd_get_device_parameters,
        "set_device_parameter": cmd_set_device_parameter,
        "set_device_enabled": cmd_set_device_enabled,
        "set_devices_enabled": cmd_set_devices_enabled,
        "get_eq_audit": cmd_get_eq_audit,
        "start_playback": cmd_start_playback,
        "stop_playback": cmd_stop_playback,
        "set_song_time": cmd_set_song_time,
        "get_selection": cmd_get_selection,
        "set_loop": cmd_set_loop,
        "play_from": cmd_play_from,
        "set_song": cmd_set_song,
        "set_track_volume": cmd_set_track_volume,
        "set_track_pan": cmd_set_track_pan,
        "set_send": cmd_set_send,
        "move_device": cmd_move_device,
        "delete_device": cmd_delete_device,
        "undo": cmd_undo,
    }
