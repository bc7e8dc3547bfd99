"""Outside computations of what the meters measure, for tests that compare the
engine, the readings file and the snapshot files with them: the BS.1770-4
Annex 2 true-peak interpolation through scipy's upfirdn, the output level,
peak and correlation figures block by block, loudness from libebur128 (loaded
with ctypes), the Krumhansl-Kessler key profiles and a chroma folded from a
power spectrum."""
import ctypes
import ctypes.util
import math

import numpy as np
from scipy import signal as scipy_signal
from scipy.signal import upfirdn
from scipy.signal.windows import hann

# ITU-R BS.1770-4 Annex 2, Table 1: the four phases of the 48-tap, 4x
# interpolation filter, each column as the standard prints it.
BS1770_PHASES = [
    [0.0017089843750, 0.0109863281250, -0.0196533203125, 0.0332031250000, -0.0594482421875, 0.1373291015625,
     0.9721679687500, -0.1022949218750, 0.0476074218750, -0.0266113281250, 0.0148925781250, -0.0083007812500],
    [-0.0291748046875, 0.0292968750000, -0.0517578125000, 0.0891113281250, -0.1665039062500, 0.4650878906250,
     0.7797851562500, -0.2003173828125, 0.1015625000000, -0.0582275390625, 0.0330810546875, -0.0189208984375],
    [-0.0189208984375, 0.0330810546875, -0.0582275390625, 0.1015625000000, -0.2003173828125, 0.7797851562500,
     0.4650878906250, -0.1665039062500, 0.0891113281250, -0.0517578125000, 0.0292968750000, -0.0291748046875],
    [-0.0083007812500, 0.0148925781250, -0.0266113281250, 0.0476074218750, -0.1022949218750, 0.9721679687500,
     0.1373291015625, -0.0594482421875, 0.0332031250000, -0.0196533203125, 0.0109863281250, 0.0017089843750],
]


def bs1770_filter():
    """The 48 taps of the prototype filter: tap 4k + p is phase p's coefficient k."""
    return np.array([BS1770_PHASES[p][k] for k in range(12) for p in range(4)])


def oversampled(x):
    """x interpolated 4x with the standard's filter from silence: 4 values per sample."""
    x = np.asarray(x, dtype=np.float64)
    return upfirdn(bs1770_filter(), x, up=4)[: 4 * len(x)]


def true_peak_frames(x):
    """Per sample: the largest of |sample| and the four interpolated values it completes."""
    y = np.abs(oversampled(x)).reshape(-1, 4).max(axis=1)
    return np.maximum(np.abs(np.asarray(x, dtype=np.float64)), y)


def output_meters(l, r, sr, blocks):
    """The output level figures after each block (blocks: the block lengths in
    order), from the definitions: mean squares and the mean product smoothed
    with a 0.3 s weight, peaks with a 1 s decay, true peaks held per sample
    with a 200 ms decay, the highest true peak and the clipped frames."""
    l = np.asarray(l, dtype=np.float64)
    r = np.asarray(r, dtype=np.float64)
    tp = [true_peak_frames(l), true_peak_frames(r)]
    d = math.exp(-1.0 / (0.2 * sr))
    clipped = np.cumsum((np.abs(l) >= 1.0) | (np.abs(r) >= 1.0))
    msl = msr = mlr = 0.0
    peak = [0.0, 0.0]
    held = [0.0, 0.0]
    top = 0.0
    s = 0
    for n in blocks:
        e = s + n
        w = min(1.0, n / (0.3 * sr))
        msl += w * (np.mean(l[s:e] ** 2) - msl)
        msr += w * (np.mean(r[s:e] ** 2) - msr)
        mlr += w * (np.mean(l[s:e] * r[s:e]) - mlr)
        root = math.sqrt(msl * msr)
        fall = d ** np.arange(n - 1, -1, -1)
        for c, x in enumerate((l, r)):
            peak[c] = max(np.max(np.abs(x[s:e])), peak[c] * math.exp(-n / sr))
            held[c] = max(np.max(tp[c][s:e] * fall), held[c] * d ** n)
        top = max(top, np.max(tp[0][s:e]), np.max(tp[1][s:e]))
        yield e, {"rmsL": math.sqrt(msl), "rmsR": math.sqrt(msr), "peakL": peak[0], "peakR": peak[1],
                  "corr": min(1.0, max(-1.0, mlr / root)) if root > 1e-12 else 0.0,
                  "truePeakL": held[0], "truePeakR": held[1], "maxTruePeak": top, "clips": int(clipped[e - 1])}
        s = e


class Ebur128:
    """libebur128 (momentary, short-term, integrated, range) on interleaved stereo."""
    MODE = 1 | 3 | 5 | 10  # EBUR128_MODE_M | _S | _I | _LRA

    def __init__(self, sr, channels=2):
        path = ctypes.util.find_library("ebur128") or "libebur128.so.1"
        self.lib = ctypes.CDLL(path)
        self.lib.ebur128_init.restype = ctypes.c_void_p
        self.lib.ebur128_init.argtypes = [ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.lib.ebur128_add_frames_float.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_float), ctypes.c_size_t]
        for name in ("momentary", "shortterm", "global", "range"):
            getattr(self.lib, "ebur128_loudness_" + name).argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_double)]
        self.lib.ebur128_destroy.argtypes = [ctypes.POINTER(ctypes.c_void_p)]
        self.state = ctypes.c_void_p(self.lib.ebur128_init(channels, int(sr), self.MODE))

    def add(self, frames):
        x = np.ascontiguousarray(frames, dtype=np.float32)
        self.lib.ebur128_add_frames_float(self.state, x.ctypes.data_as(ctypes.POINTER(ctypes.c_float)), len(x))

    def _get(self, name):
        v = ctypes.c_double()
        getattr(self.lib, "ebur128_loudness_" + name)(self.state, ctypes.byref(v))
        return v.value

    def momentary(self):
        return self._get("momentary")

    def shortterm(self):
        return self._get("shortterm")

    def integrated(self):
        return self._get("global")

    def close(self):
        self.lib.ebur128_destroy(ctypes.byref(self.state))


def loudness_steps(frames, sr):
    """Momentary and short-term loudness from libebur128 at every 100 ms step of
    a stereo signal (frames shaped (n, 2)), and the integrated loudness at each
    step: a list of (frames measured, M, S, I)."""
    step = round(0.1 * sr)
    meter = Ebur128(sr)
    out = []
    try:
        for s in range(0, len(frames) - step + 1, step):
            meter.add(frames[s:s + step])
            out.append((s + step, meter.momentary(), meter.shortterm(), meter.integrated()))
    finally:
        meter.close()
    return out


def loudness_range(short_terms):
    """EBU Tech 3342 on short-term values: the absolute gate at -70 LUFS, the
    relative gate 20 LU under their mean, then the spread from the 10th to the
    95th percentile (the values at ranks ceil(0.1 V) and ceil(0.95 V))."""
    v = np.array([x for x in short_terms if x > -70.0])
    if len(v) < 2:
        return 0.0
    gate = np.mean(v) - 20.0
    v = np.sort(v[v >= gate])
    if len(v) < 2:
        return 0.0
    return max(0.0, v[math.ceil(0.95 * len(v)) - 1] - v[math.ceil(0.1 * len(v)) - 1])


# Krumhansl and Kessler's probe-tone profiles, from the tonic up.
KK_MAJOR = [6.35, 2.23, 3.48, 2.33, 4.38, 4.09, 2.52, 5.19, 2.39, 3.66, 2.29, 2.88]
KK_MINOR = [6.33, 2.68, 3.52, 5.38, 2.60, 3.53, 2.54, 4.75, 3.98, 2.69, 3.34, 3.17]
NOTES = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"]


def key_scores(chroma):
    """Pearson correlation of a chroma with the 24 rotated profiles: 0..11
    major on C..B, 12..23 minor."""
    c = np.asarray(chroma, dtype=np.float64)
    out = []
    for profile in (KK_MAJOR, KK_MINOR):
        for tonic in range(12):
            out.append(0.0 if np.std(c) == 0 else float(np.corrcoef(c, np.roll(profile, tonic))[0, 1]))
    return out


def key_name(key):
    return NOTES[key % 12] + (" minor" if key >= 12 else " major")


def chroma_of(power, sr, fft_size):
    """Pitch-class sums of sqrt(power) over the bins from 55 Hz to 5 kHz, the
    nearest equal-tempered pitch to A 440 deciding the class; sum 1."""
    f = np.arange(len(power)) * (sr / fft_size)
    use = (np.arange(len(power)) >= 1) & (f >= 55.0) & (f <= 5000.0)
    semis = 12.0 * np.log2(f[use] / 440.0)
    pitch = np.sign(semis) * np.floor(np.abs(semis) + 0.5)
    classes = (pitch.astype(int) + 9) % 12
    c = np.bincount(classes, weights=np.sqrt(np.maximum(power[use], 0.0)), minlength=12)
    return c / c.sum() if c.sum() > 1e-9 else c


ANALYSER_N = 8192
_RING = 524288
_WINDOW = hann(ANALYSER_N, sym=False)


def analyser_power(x, w, span):
    """An 8192-point analyser's averaged power after analysing the span of x
    that ends at frame w: the mean power of the Hann windows (hop 4096) that
    cover the span, scaled so that a bin-centred sine of amplitude a reads a^2."""
    n, hop = ANALYSER_N, ANALYSER_N // 2
    span = min(span, 262144)
    windows = max((span + hop - 1) // hop, 1)
    p = np.zeros(n // 2 + 1)
    for j in range(windows):
        end = w - min((windows - 1 - j) * hop, _RING - n)
        frame = np.zeros(n)
        seg = x[max(end - n, 0):end]
        frame[n - len(seg):] = seg
        p += (np.abs(np.fft.rfft(frame * _WINDOW)) * (2.0 / _WINDOW.sum())) ** 2
    return p / windows


def analyser_db(x, w, span, floor=-140.0):
    """analyser_power in dB, with the floor."""
    p = analyser_power(x, w, span)
    out = np.full(p.shape, floor)
    ok = p > 1e-14
    out[ok] = np.maximum(10.0 * np.log10(p[ok]), floor)
    return out


DYNAMICS_BANDS = [(20, 60), (60, 150), (150, 400), (400, 1500), (1500, 5000), (5000, 10000), (10000, 20000)]

def _to_db(p):
    return max(10.0 * math.log10(p), -140.0) if p > 0 else -140.0


def band_dynamics(frames, sr):
    """The seven bands' transient figure, correlation, mid and side levels of
    stereo frames (oldest first): second-order Butterworth sections in double
    precision, sums over the settled part, 10 ms block powers with their median
    and 95th percentile."""
    n = len(frames)
    skip = min(n // 4, math.floor(0.05 * sr))
    block = max(16, math.floor(0.01 * sr))
    analysed = max(n - skip, 1)
    out = []
    for lo, hi in DYNAMICS_BANDS:
        x = frames.astype(np.float64)
        if 0 < lo < 0.45 * sr:
            b, a = scipy_signal.butter(2, lo, "highpass", fs=sr)
            x = scipy_signal.lfilter(b, a, x, axis=0)
        if hi < 0.45 * sr:
            b, a = scipy_signal.butter(2, hi, "lowpass", fs=sr)
            x = scipy_signal.lfilter(b, a, x, axis=0)
        l, r = x[skip:, 0], x[skip:, 1]
        mid, side = (l + r) * 0.5, (l - r) * 0.5
        mid_mean, side_mean = np.sum(mid ** 2) / analysed, np.sum(side ** 2) / analysed
        total = mid_mean + side_mean
        count = len(mid) // block
        blocks = np.sort((mid[: count * block] ** 2).reshape(count, block).mean(axis=1))
        transient = 0.0
        if total > 1e-12 and count >= 8:
            median = blocks[count // 2]
            p95 = blocks[min(95 * count // 100, count - 1)]
            t = 10 * math.log10((p95 + 1e-12) / (max(median, 1e-4 * total) + 1e-12))
            transient = min(max(t, 0.0), 40.0)
        sll, srr = np.sum(l * l), np.sum(r * r)
        corr = 1.0
        if total > 1e-12 and sll > 0 and srr > 0:
            corr = min(max(np.sum(l * r) / math.sqrt(sll * srr), -1.0), 1.0)
        out.append({"transientDb": transient, "correlation": corr,
                    "midDb": _to_db(mid_mean), "sideDb": _to_db(side_mean)})
    return out


def cookbook(kind, freq, q, sr):
    """Audio EQ Cookbook low-pass or 0 dB band-pass, as (b, a) with a0 = 1."""
    w = 2 * math.pi * min(freq, 0.49 * sr) / sr
    c, alpha = math.cos(w), math.sin(w) / (2 * q)
    if kind == "lp":
        b = [(1 - c) / 2, 1 - c, (1 - c) / 2]
    else:
        b = [alpha, 0.0, -alpha]
    a = [1 + alpha, -2 * c, 1 - alpha]
    return np.array(b) / a[0], np.array(a) / a[0]


def twice(kind, freq, q, x, sr):
    b, a = cookbook(kind, freq, q, sr)
    return scipy_signal.lfilter(b, a, scipy_signal.lfilter(b, a, x))


def harshness(l, r, sr, blocks):
    """The 3 kHz (index 0) and 7 kHz (index 1) harshness figures after each
    block: the output mid through two 0 dB band-passes (Q 1) in series, a 2 ms
    power envelope, its peak held with a 0.3 s decay over the mean power
    smoothed with a 1 s weight."""
    mid = 0.5 * (np.asarray(l, dtype=np.float64) + np.asarray(r, dtype=np.float64))
    c = min(1.0, 1.0 / (0.002 * sr))
    bands = []
    for f in (3000, 7000):
        y2 = twice("bp", f, 1.0, mid, sr) ** 2
        bands.append((y2, scipy_signal.lfilter([c], [1, -(1 - c)], y2)))
    power = [0.0, 0.0]
    hold = [0.0, 0.0]
    s = 0
    for n in blocks:
        e = s + n
        f = {}
        for b, (y2, env) in enumerate(bands):
            power[b] += min(1, n / sr) * (np.mean(y2[s:e]) - power[b])
            hold[b] = max(np.max(env[s:e]), hold[b] * math.exp(-n / (0.3 * sr)))
            f["harshLevel%d" % b] = 10 * math.log10(max(power[b], 1e-10))
            f["harshCrest%d" % b] = (min(40.0, 10 * math.log10(max(hold[b] / power[b], 1)))
                                     if power[b] > 1e-12 else 0.0)
        yield e, f
        s = e
