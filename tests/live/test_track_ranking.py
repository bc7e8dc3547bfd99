"""Find my track's ranking and score against scipy: rank transform equal to
scipy.stats.rankdata minus one (ties share their average rank), and the score
equal to scipy.stats.spearmanr, with 0 where spearmanr has no answer (a series
without spread) and for three samples or fewer."""

import json
import math
import os
import subprocess
import unittest

import numpy as np
from scipy import stats

TOOL = os.environ["ORVELLINE_RANK_TOOL"]


def f32(values):
    return [float(np.float32(v)) for v in values]


rng = np.random.default_rng(25)
walk = np.cumsum(rng.normal(size=40))
CASES = [
    ("follows", list(walk), list(walk + 0.1 * rng.normal(size=40))),
    ("opposite", list(walk), list(-walk)),
    ("random", list(rng.random(40)), list(rng.random(40))),
    ("ties in both", [1, 2, 2, 3, 3, 3, 4, 1, 2, 5], [5, 1, 1, 2, 2, 2, 9, 0, 0, 3]),
    ("quantised meters", list(np.round(rng.random(30), 1)), list(np.round(rng.random(30), 1))),
    ("constant candidate", list(np.linspace(0.1, 0.9, 20)), [0.3] * 20),
    ("silent candidate", list(rng.random(12)), [0.0] * 12),
    ("rising against rising with steps", list(range(16)), [0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7]),
    ("four samples", [0.1, 0.4, 0.2, 0.3], [0.2, 0.5, 0.1, 0.6]),
    ("three samples", [0.1, 0.4, 0.2], [0.2, 0.5, 0.1]),
    ("empty", [], []),
]


class RankingAgainstScipy(unittest.TestCase):
    def test_table(self):
        payload = [{"x": f32(x), "y": f32(y)} for _, x, y in CASES]
        out = subprocess.run([TOOL], input=json.dumps(payload), capture_output=True, text=True, check=True, timeout=60)
        results = json.loads(out.stdout)
        self.assertEqual(len(results), len(CASES))
        for (name, x, y), result in zip(CASES, results):
            with self.subTest(name):
                x32, y32 = np.float32(x), np.float32(y)
                expected_ranks = stats.rankdata(x32) - 1.0 if len(x) else []
                np.testing.assert_allclose(result["ranks"], expected_ranks, atol=1e-12)
                if len(x) <= 3:
                    expected = 0.0
                else:
                    rho = stats.spearmanr(x32, y32).correlation
                    expected = 0.0 if math.isnan(rho) else rho
                self.assertAlmostEqual(result["score"], expected, places=9)


if __name__ == "__main__":
    unittest.main()
