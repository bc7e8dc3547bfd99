"""The engine's C interface loaded with ctypes, for tests that compare it with
numpy/scipy. The shared library's path comes in ORVELLINE_ENGINE_LIB."""
import ctypes
import os

import numpy as np

PARAM_COUNT = 35
RING_FRAMES = 524288
INITIAL = [10, 20000, 0, 1000, 2, 0, 0, 0, 1, 300, 4160, 0, 1, 1, 1, 0, 0, 0,
           0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]
METER_FIELDS = [
    "rmsL", "rmsR", "peakL", "peakR", "corr", "refRms", "refPeak", "refCorr", "refActive",
    "refLowCorr", "refLowSum", "refLowBandSum0", "refLowBandSum1", "refLowBandSum2",
    "refLowBandLevel0", "refLowBandLevel1", "refLowBandLevel2", "harshCrest0", "harshCrest1",
    "harshLevel0", "harshLevel1", "matchGain", "truePeakL", "truePeakR", "maxTruePeak", "clips",
    "lufsM", "lufsS", "lufsI", "lra", "maxM", "maxS",
]

_F = ctypes.POINTER(ctypes.c_float)
_lib = None


def lib():
    """The loaded library with the engine_ functions' signatures set."""
    global _lib
    if _lib is None:
        path = os.environ.get("ORVELLINE_ENGINE_LIB")
        if not path:
            raise RuntimeError("ORVELLINE_ENGINE_LIB is not set (run through ctest)")
        l = ctypes.CDLL(path)
        l.engine_create.restype = ctypes.c_void_p
        l.engine_create.argtypes = [ctypes.c_float, ctypes.c_int32]
        l.engine_destroy.argtypes = [ctypes.c_void_p]
        l.engine_prepare.argtypes = [ctypes.c_void_p, ctypes.c_float, ctypes.c_int32]
        l.engine_reset.argtypes = [ctypes.c_void_p]
        l.engine_process.argtypes = [ctypes.c_void_p, _F, _F, _F, _F, ctypes.c_size_t]
        l.engine_set_param.argtypes = [ctypes.c_void_p, ctypes.c_uint32, ctypes.c_float]
        l.engine_read_meters.argtypes = [ctypes.c_void_p, _F]
        l.engine_request_meter_reset.argtypes = [ctypes.c_void_p]
        l.engine_sample_rate.restype = ctypes.c_float
        l.engine_sample_rate.argtypes = [ctypes.c_void_p]
        l.engine_write_position.restype = ctypes.c_uint64
        l.engine_write_position.argtypes = [ctypes.c_void_p]
        l.engine_copy_history.restype = ctypes.c_size_t
        l.engine_copy_history.argtypes = [ctypes.c_void_p, _F, ctypes.c_size_t]
        l.engine_wave_triggered.restype = ctypes.c_size_t
        l.engine_wave_triggered.argtypes = [ctypes.c_void_p, _F, _F, ctypes.c_size_t, ctypes.c_size_t,
                                            ctypes.c_int32]
        l.engine_wave_at.restype = ctypes.c_size_t
        l.engine_wave_at.argtypes = [ctypes.c_void_p, _F, _F, ctypes.c_size_t, ctypes.c_size_t, ctypes.c_int32]
        _add_analysis_signatures(l)
        _lib = l
    return _lib


def _ptr(a):
    return None if a is None else a.ctypes.data_as(_F)


class Engine:
    """One engine handle. process() drives it as the processor does: all 35
    parameters, then the block, in blocks of `block` frames."""

    def __init__(self, sample_rate=48000.0, block=512):
        self.h = lib().engine_create(sample_rate, block)
        if not self.h:
            raise MemoryError("engine_create failed")
        lib().engine_prepare(self.h, sample_rate, block)
        self.block = block
        self.params = list(INITIAL)

    def close(self):
        if self.h:
            lib().engine_destroy(self.h)
            self.h = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def set(self, index, value):
        self.params[index] = float(value)

    def reset(self):
        lib().engine_reset(self.h)

    def prepare(self, sample_rate, block=None):
        lib().engine_prepare(self.h, sample_rate, self.block if block is None else block)

    def write_position(self):
        return lib().engine_write_position(self.h)

    def ref_history(self, frames):
        """The newest frames of ring B (the reference), oldest first, shaped (frames, 2);
        at most engine_history_capacity frames."""
        start = (self.write_position() - frames) % RING_FRAMES
        _, ref = self.wave_at(frames, frames, start, with_ref=True)
        return ref

    def process(self, left, right=None, ref_left=None, ref_right=None, on_block=None, ref_when=None):
        """Processes whole signals block by block and returns (left, right) out.
        on_block(engine, frames_done) is called after every block; ref_when(block_index),
        when given, says which blocks carry the reference."""
        l = np.ascontiguousarray(left, dtype=np.float32).copy()
        r = np.ascontiguousarray(left if right is None else right, dtype=np.float32).copy()
        rl = None if ref_left is None else np.ascontiguousarray(ref_left, dtype=np.float32)
        rr = None if ref_left is None else np.ascontiguousarray(
            ref_left if ref_right is None else ref_right, dtype=np.float32)
        n = len(l)
        for index, start in enumerate(range(0, n, self.block)):
            stop = min(n, start + self.block)
            for i, v in enumerate(self.params):
                lib().engine_set_param(self.h, i, v)
            use_ref = rl is not None and (ref_when is None or ref_when(index))
            lib().engine_process(self.h, _ptr(l[start:stop]), _ptr(r[start:stop]),
                                 _ptr(rl[start:stop] if use_ref else None),
                                 _ptr(rr[start:stop] if use_ref else None), stop - start)
            if on_block is not None:
                on_block(self, stop)
        return l, r

    def meters(self):
        out = np.zeros(32, dtype=np.float32)
        lib().engine_read_meters(self.h, _ptr(out))
        return dict(zip(METER_FIELDS, out.tolist()))

    def wave_at(self, width, span, start_frame, with_ref=False):
        """(main, ref or None) scope points from a ring frame, each shaped (points, 2)."""
        main = np.zeros(2 * width, dtype=np.float32)
        ref = np.zeros(2 * width, dtype=np.float32) if with_ref else None
        got = lib().engine_wave_at(self.h, _ptr(main), _ptr(ref), width, span, start_frame)
        return main[: 2 * got].reshape(-1, 2), None if ref is None else ref[: 2 * got].reshape(-1, 2)

    def wave_triggered(self, width, span, trigger, with_ref=False):
        """(main, ref or None) scope points of the newest span, optionally triggered."""
        main = np.zeros(2 * width, dtype=np.float32)
        ref = np.zeros(2 * width, dtype=np.float32) if with_ref else None
        got = lib().engine_wave_triggered(self.h, _ptr(main), _ptr(ref), width, span, trigger)
        return main[: 2 * got].reshape(-1, 2), None if ref is None else ref[: 2 * got].reshape(-1, 2)

    def history(self, frames):
        out = np.zeros(2 * frames, dtype=np.float32)
        got = lib().engine_copy_history(self.h, _ptr(out), frames)
        return out[: 2 * got].reshape(-1, 2)


# Spectrum analysers, key estimate and band dynamics.

class BandDynamics(ctypes.Structure):
    _fields_ = [("transientDb", ctypes.c_float), ("correlation", ctypes.c_float),
                ("midDb", ctypes.c_float), ("sideDb", ctypes.c_float)]


def _add_analysis_signatures(l):
    vp, sz, u32 = ctypes.c_void_p, ctypes.c_size_t, ctypes.c_uint32
    l.analyser_create.restype = vp
    l.analyser_create.argtypes = [sz, ctypes.c_float]
    l.analyser_destroy.argtypes = [vp]
    for name in ("analyser_bin_count", "analyser_fft_size"):
        getattr(l, name).restype = sz
        getattr(l, name).argtypes = [vp]
    l.analyser_analyse.restype = sz
    l.analyser_analyse.argtypes = [vp, vp, u32, u32, u32]
    l.analyser_analyse_span.restype = sz
    l.analyser_analyse_span.argtypes = [vp, vp, u32, u32, sz]
    l.analyser_copy_bins.restype = sz
    l.analyser_copy_bins.argtypes = [vp, _F, _F, sz]
    l.analyser_reset.argtypes = [vp]
    l.analyser_reset_peak_hold.argtypes = [vp]
    l.analyser_configure.argtypes = [vp, ctypes.c_float, ctypes.c_float, ctypes.c_int32]
    l.analyser_chroma.argtypes = [vp, _F]
    l.analyser_estimate_key.restype = u32
    l.analyser_estimate_key.argtypes = [_F, _F, _F, ctypes.POINTER(ctypes.c_int32)]
    l.engine_dynamics.restype = sz
    l.engine_dynamics.argtypes = [vp, sz, ctypes.POINTER(BandDynamics), sz]
    l.engine_true_peak_interpolate.restype = sz
    l.engine_true_peak_interpolate.argtypes = [_F, sz, _F]


class Analyser:
    """One spectrum analyser handle; analyse()/span() read an Engine's rings."""

    def __init__(self, fft_size, sample_rate=48000.0):
        self.h = lib().analyser_create(fft_size, sample_rate)
        if not self.h:
            raise MemoryError("analyser_create failed")
        self.bins = lib().analyser_bin_count(self.h)
        self.n = lib().analyser_fft_size(self.h)

    def close(self):
        if self.h:
            lib().analyser_destroy(self.h)
            self.h = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def configure(self, tilt=0.0, smoothing=0.0, peak_mode=0):
        lib().analyser_configure(self.h, tilt, smoothing, peak_mode)

    def analyse(self, engine, ring=0, channel=0, averaging=1):
        return lib().analyser_analyse(self.h, engine.h, ring, channel, averaging)

    def span(self, engine, frames, ring=0, channel=0):
        return lib().analyser_analyse_span(self.h, engine.h, ring, channel, frames)

    def bins_db(self):
        """(display, peak) in dB as numpy arrays."""
        d = np.zeros(self.bins, dtype=np.float32)
        p = np.zeros(self.bins, dtype=np.float32)
        lib().analyser_copy_bins(self.h, _ptr(d), _ptr(p), self.bins)
        return d, p

    def chroma(self):
        out = np.zeros(12, dtype=np.float32)
        lib().analyser_chroma(self.h, _ptr(out))
        return out


def estimate_key(chroma):
    """(key, bestScore, margin, runnerUp) of a 12-value chroma."""
    c = np.ascontiguousarray(chroma, dtype=np.float32)
    score, margin, runner = ctypes.c_float(), ctypes.c_float(), ctypes.c_int32()
    key = lib().analyser_estimate_key(_ptr(c), ctypes.byref(score), ctypes.byref(margin), ctypes.byref(runner))
    return key, score.value, margin.value, runner.value


def true_peak_interpolate(x):
    """The true-peak meter's 4x interpolated sequence of x (4 values per sample)."""
    x = np.ascontiguousarray(x, dtype=np.float32)
    out = np.zeros(4 * len(x), dtype=np.float32)
    got = lib().engine_true_peak_interpolate(_ptr(x), len(x), _ptr(out))
    return out[:got]


def dynamics(engine, frames):
    """engine_dynamics as a list of seven dicts."""
    out = (BandDynamics * 7)()
    got = lib().engine_dynamics(engine.h, frames, out, 7)
    return [{f: getattr(b, f) for f, _ in BandDynamics._fields_} for b in out[:got]]
