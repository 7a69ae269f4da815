"""How fast the machine runs while a journey runs, and the journey's time
counted in seconds of a quiet machine.

ctest measures the machine once, when it lists the tests
(ZT_TEST_WAIT_SCALE); other work that starts later slows a long journey
without stretching its budget. A Pace reads the machine again every
PROBE_EVERY seconds (tests/support/machine-speed.py --exact, on the CPUs this
process may use) and counts each stretch of wall time divided by the slowness
read over it: a journey whose budget is 300 quiet seconds may take 600 s while
the machine runs twice as slow. Waits follow the latest reading too
(screens.wait_scale)."""

import os
import subprocess
import sys
import threading
import time

import screens

SPEED = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "support", "machine-speed.py")
# Seconds between two readings. One reading is a tenth of a second of work on
# each CPU of the run: about 1 % of them at this interval.
PROBE_EVERY = 10.0
# The most a reading may say (machine-speed.py's own bound).
MOST = 8.0


def probe():
    """The machine's slowness now (at least 1.0), or None when it could not
    be read."""
    try:
        out = subprocess.run([sys.executable, SPEED, "--exact"], capture_output=True, text=True,
                             timeout=30).stdout.strip()
        return max(1.0, min(MOST, float(out)))
    except (OSError, ValueError, subprocess.TimeoutExpired):
        return None


class Pace:
    """Counts quiet seconds from now on. `start` is the slowness known at the
    start (ctest's reading), used until the first reading of its own."""

    def __init__(self, start=1.0, reader=probe, every=PROBE_EVERY):
        self.reader = reader
        self.every = every
        self.lock = threading.Lock()
        self.factor = max(1.0, float(start))
        self.quiet = 0.0  # quiet seconds counted up to `counted_at`
        self.counted_at = time.monotonic()
        self.slowest = self.factor
        self.stopping = threading.Event()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        while not self.stopping.wait(self.every):
            factor = self.reader()
            if factor is None:
                continue
            with self.lock:
                # The stretch since the last reading counts at the mean of
                # the two readings round it.
                self._count((self.factor + factor) / 2)
                self.factor = factor
                self.slowest = max(self.slowest, factor)
            screens.set_pace(factor)

    def _count(self, factor):
        now = time.monotonic()
        self.quiet += (now - self.counted_at) / factor
        self.counted_at = now

    def quiet_seconds(self):
        """Quiet seconds since the start: wall time divided by the slowness."""
        with self.lock:
            return self.quiet + (time.monotonic() - self.counted_at) / self.factor

    def now(self):
        with self.lock:
            return self.factor

    def describe(self):
        with self.lock:
            return "the machine read x%.1f now, x%.1f at its slowest" % (self.factor, self.slowest)

    def stop(self):
        self.stopping.set()
        screens.set_pace(None)
