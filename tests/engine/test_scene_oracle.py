"""Test scenes against a numpy model written from their definitions: every
scene's main output (through the chain at its initial values, which passes it
unchanged) and its reference in history ring B, sample for sample, whatever
input and reference the caller passes. The model keeps its own xorshift and
pink-filter states, designs its filters in double like any audio-EQ recipe and
runs them with scipy.signal.lfilter, so the comparison also shows when a scene
restarts (time 0, filters silent) and that the noise carries on across scene
changes, engine_reset and engine_prepare."""
import unittest

import numpy as np
from scipy import signal

from support.engine_ctypes import Engine

SIMULATE = 34
F32 = np.float32
PINK_POLES = [F32(v) for v in (0.99886, 0.99332, 0.969, 0.8665, 0.55, -0.7616)]
PINK_GAINS = [F32(v) for v in (0.0555179, 0.0750759, 0.153852, 0.3104856, 0.5329522, -0.016898)]


class Pink:
    """xorshift32 white noise through Kellett's refined pink filter."""

    def __init__(self, seed):
        self.x = seed
        self.b = np.zeros(7)

    def draw(self, count):
        xs = np.empty(count, dtype=np.uint32)
        x = self.x
        for i in range(count):
            x ^= (x << 13) & 0xFFFFFFFF
            x ^= x >> 17
            x ^= (x << 5) & 0xFFFFFFFF
            xs[i] = x
        self.x = x
        if count == 0:
            return np.zeros(0)
        w = (xs.astype(F32) * F32(2.0 ** -32) * F32(2.0) - F32(1.0)).astype(np.float64)
        total = F32(0.5362) * w
        for k, (a, g) in enumerate(zip(PINK_POLES, PINK_GAINS)):
            y, _ = signal.lfilter([g], [1.0, -a], w, zi=[a * self.b[k]])
            self.b[k] = y[-1]
            total = total + y
        total = total + np.concatenate(([self.b[6]], F32(0.115926) * w[:-1]))
        self.b[6] = F32(0.115926) * w[-1]
        return F32(0.11) * total


def design(kind, f, q, gain_db, sr):
    w = 2 * np.pi * f / sr
    c, alpha = np.cos(w), np.sin(w) / (2 * q)
    if kind == "bandpass":
        b, a = [alpha, 0.0, -alpha], [1 + alpha, -2 * c, 1 - alpha]
    elif kind == "lowpass":
        b, a = [(1 - c) / 2, 1 - c, (1 - c) / 2], [1 + alpha, -2 * c, 1 - alpha]
    else:  # peaking
        A = 10 ** (gain_db / 40)
        b, a = [1 + alpha * A, -2 * c, 1 - alpha * A], [1 + alpha / A, -2 * c, 1 - alpha / A]
    b = np.array(b) / a[0]
    a = np.array(a) / a[0]
    return b.astype(F32).astype(np.float64), np.array([1.0, a[1], a[2]]).astype(F32).astype(np.float64)


class Section:
    def __init__(self, coeffs):
        self.b, self.a = coeffs
        self.z = np.zeros(2)

    def __call__(self, x):
        y, self.z = signal.lfilter(self.b, self.a, x, zi=self.z)
        return y


class SceneModel:
    def __init__(self, sr):
        self.noise = [Pink(659918), Pink(2827), Pink(12648430)]
        self.prepare(sr)

    def prepare(self, sr):
        self.sr = sr
        self.restart()

    def restart(self):
        sr = self.sr
        self.n = 0
        f1 = design("bandpass", 300.0, 1.2, 0, sr)
        self.f1 = [Section(f1) for _ in range(4)]
        self.f2 = Section(design("peaking", 3000.0, 1.0, 9.0, sr))
        self.f3 = [Section(design("lowpass", 900.0, 0.7, 0, sr)) for _ in range(2)]
        self.f4 = Section(design("bandpass", 3200.0, 2.0, 0, sr))

    def generate(self, scene, count):
        """(left, right, reference) of the next count samples."""
        A, B, C = (lambda g=g: g.draw(count) for g in self.noise)
        n = np.arange(self.n, self.n + count)
        t = n.astype(F32) / F32(self.sr)
        zero = np.zeros(count)
        if scene in (1, 2):
            tau = np.fmod(t, F32(0.5))
            arg = F32(2 * np.pi) * F32(60) * tau
            bass = F32(0.35) * np.sin(arg) * np.exp(-tau / F32(0.35))
            kick = F32(0.5) * np.sin(arg) * np.exp(-tau / F32(0.12))
            l = r = bass if scene == 1 else -bass
            ref = kick
        elif scene == 3:
            l = r = 3 * self.f1[1](self.f1[0](A()))
            ref = 3 * self.f1[3](self.f1[2](B()))
        elif scene == 4:
            l = A()
            r, ref = -l, zero
        elif scene == 5:
            period = int(np.floor(0.5 * self.sr))
            l = r = np.where(n % period < 12, 1.0, 1.15 * np.sin(n * np.pi / 2 + np.pi / 4))
            ref = zero
        elif scene == 6:
            l, r = 1.4 * self.f3[0](A()), 1.4 * self.f3[1](B())
            ref = C() * np.where(np.fmod(t, F32(0.25)) < F32(0.004), 4.0, 0.02)
        elif scene == 7:
            l = r = self.f2(A())
            ref = B()
        elif scene == 8:
            def v(f):
                phi = F32(2 * np.pi) * np.fmod(t * F32(f), F32(1))
                return np.sin(phi) + 0.4 * np.sin(2 * phi) + 0.2 * np.sin(3 * phi)
            l = r = 0.06 * (1 - np.fmod(t, F32(0.5))) * (v(110) + 0.8 * v(130.81) + 0.8 * v(164.81) + 0.8 * v(220))
            ref = zero
        elif scene == 9:
            window = np.fmod(t, F32(0.2)) < F32(0.006)
            burst = np.zeros(count)
            burst[window] = 6 * self.noise[2].draw(int(window.sum()))
            l = r = self.f4(burst) + 0.5 * A()
            ref = B()
        else:
            l = r = 0.25 * A()
            ref = B()
        self.n += count
        return l, r, ref


class Rig:
    """An engine and the model side by side; run() feeds random input and a
    random caller reference and compares what comes out."""

    def __init__(self, test, sr, block=512):
        self.test, self.eng, self.model = test, Engine(sr, block), SceneModel(sr)
        self.scene = 0
        self.rng = np.random.default_rng(5)

    def close(self):
        self.eng.close()

    def run(self, scene, seconds, what=""):
        count = int(seconds * self.model.sr)
        if scene != self.scene:
            self.model.restart()
            self.scene = scene
        self.eng.set(SIMULATE, scene)
        x = self.rng.uniform(-0.5, 0.5, (4, count)).astype(F32)
        out_l, out_r = self.eng.process(x[0], x[1], x[2], x[3])
        ring_b = self.eng.ref_history(count)
        msg = f"scene {scene} at {self.model.sr:g} Hz {what}"
        if scene == 0:  # the caller's audio and reference as they are
            np.testing.assert_array_equal(out_l, x[0], err_msg=msg)
            np.testing.assert_array_equal(out_r, x[1], err_msg=msg)
            np.testing.assert_array_equal(ring_b, np.stack([x[2], x[3]], axis=1), err_msg=msg)
            return out_l, out_r, ring_b
        want_l, want_r, want_ref = self.model.generate(scene, count)
        np.testing.assert_allclose(out_l, want_l, rtol=0, atol=2e-5, err_msg=msg + " left")
        np.testing.assert_allclose(out_r, want_r, rtol=0, atol=2e-5, err_msg=msg + " right")
        np.testing.assert_allclose(ring_b[:, 0], want_ref, rtol=0, atol=2e-5, err_msg=msg + " reference")
        np.testing.assert_array_equal(ring_b[:, 0], ring_b[:, 1], err_msg=msg + " reference channels")
        self.test.assertEqual(self.eng.meters()["refActive"], 1.0, msg)
        return out_l, out_r, ring_b


class Scenes(unittest.TestCase):
    def test_every_scene_matches_its_definition(self):
        for sr in (48000.0, 44100.0):
            for scene in range(1, 11):
                rig = Rig(self, sr)
                try:
                    l, r, _ = rig.run(scene, 1.2)
                finally:
                    rig.close()
                # the stereo relations hold exactly
                if scene == 4:
                    np.testing.assert_array_equal(r, -l)
                elif scene != 6:
                    np.testing.assert_array_equal(r, l)
                self.assertGreater(np.max(np.abs(l)), 0.01, f"scene {scene} is not silent")

    def test_a_change_restarts_time_and_filters_and_the_noise_carries_on(self):
        rig = Rig(self, 48000.0, block=480)
        try:
            for scene, seconds in ((3, 0.3), (7, 0.25), (3, 0.2), (1, 0.33), (2, 0.3), (9, 0.37),
                                   (9, 0.2), (0, 0.1), (6, 0.3), (10, 0.2)):
                rig.run(scene, seconds, "in sequence")
        finally:
            rig.close()

    def test_reset_and_prepare_restart_the_scene_and_keep_the_noise(self):
        rig = Rig(self, 48000.0)
        try:
            rig.run(9, 0.3)
            rig.eng.reset()
            rig.model.restart()
            rig.run(9, 0.2, "after reset")
            rig.eng.prepare(44100.0)
            rig.model.prepare(44100.0)
            rig.run(9, 0.3, "after prepare")
            rig.run(3, 0.2, "after prepare")
        finally:
            rig.close()


if __name__ == "__main__":
    unittest.main()
