"""The benchmark's readings of /proc and its summaries, on fixed samples."""

import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "bench"))
import benchlib  # noqa: E402


def sample(name):
    with open(os.path.join(HERE, "data", name)) as f:
        return f.read()


class ProcReadings(unittest.TestCase):
    def test_pss_is_the_exact_field_not_its_parts(self):
        # Pss_Dirty comes first in the sample: only "Pss:" counts.
        self.assertEqual(benchlib.pss_kib(sample("smaps_rollup.txt")), 131072)

    def test_pss_missing_or_odd(self):
        for text in ("", "Rss: 10 kB\n", "Pss: many kB\n", "Pss: 10 MB\n"):
            with self.subTest(text=text):
                self.assertIsNone(benchlib.pss_kib(text))

    def test_cpu_ticks_after_a_name_with_spaces_and_parentheses(self):
        # utime 1234 + stime 567; the children's 3 and 4 are not the process's.
        self.assertEqual(benchlib.cpu_ticks(sample("stat.txt")), 1801)

    def test_cpu_ticks_of_a_broken_line(self):
        for text in ("", "4242 Zuvanor S 1 2 3", "4242 (x) S 1 2"):
            with self.subTest(text=text):
                with self.assertRaises(ValueError):
                    benchlib.cpu_ticks(text)

    def test_cpu_percent_of_one_core(self):
        self.assertAlmostEqual(benchlib.cpu_percent(1000, 1050, 5.0, 100), 10.0)
        self.assertAlmostEqual(benchlib.cpu_percent(0, 900, 3.0, 100), 300.0)
        with self.assertRaises(ValueError):
            benchlib.cpu_percent(0, 1, 0, 100)


class Summaries(unittest.TestCase):
    def test_min_median_max(self):
        self.assertEqual(benchlib.summary([5, 1, 3, None, 4]), {"min": 1, "median": 3.5, "max": 5, "runs": 4})
        self.assertIsNone(benchlib.summary([]))
        self.assertIsNone(benchlib.summary([None]))

    def test_growth(self):
        self.assertEqual(benchlib.growth_percent(200.0, 210.0), 5.0)
        self.assertEqual(benchlib.growth_percent(200.0, 190.0), -5.0)
        self.assertIsNone(benchlib.growth_percent(None, 10.0))


if __name__ == "__main__":
    unittest.main()
