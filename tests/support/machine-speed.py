#!/usr/bin/python3
"""Prints how many times longer than on a quiet machine the tests' work takes
here now, on the CPUs this process may use: a whole number, at least 1, at
most 8, by which the tests' waits and time-outs are stretched.

A fixed piece of work runs once on each of those CPUs, all at once, twice;
the slowest piece's wall time in the quicker round is set against the CPU
time the same work takes on a free CPU of the machines CI runs on. Other work
on the same CPUs, and slower CPUs, both show as a longer time.

  machine-speed.py            the whole number ctest stretches by
  machine-speed.py --exact    the same reading unrounded (one round, at
                              least 1.0): how a running test follows the
                              machine (tests/e2e/pace.py)"""

import math
import os
import struct
import sys
import time

# CPU seconds the work takes on a free CPU of the machines CI runs on.
QUIET_SECONDS = 0.10


def work():
    x = 0
    for i in range(2000000):
        x += i * i
    return x


def round_seconds(cpus):
    """The longest wall time of the pieces, one per CPU, run at once."""
    children = []
    for _ in range(cpus):
        read_end, write_end = os.pipe()
        pid = os.fork()
        if pid == 0:
            os.close(read_end)
            start = time.monotonic()
            work()
            os.write(write_end, struct.pack("d", time.monotonic() - start))
            os._exit(0)
        os.close(write_end)
        children.append((pid, read_end))
    longest = 0.0
    for pid, read_end in children:
        data = os.read(read_end, 8)
        os.close(read_end)
        os.waitpid(pid, 0)
        if len(data) == 8:
            longest = max(longest, struct.unpack("d", data)[0])
    return longest


def main():
    cpus = len(os.sched_getaffinity(0))
    if sys.argv[1:] == ["--exact"]:
        print("%.2f" % max(1.0, min(8.0, round_seconds(cpus) / QUIET_SECONDS)))
        return
    seconds = min(round_seconds(cpus) for _ in range(2))
    # A little above the quiet time is noise, not a slower machine.
    print(max(1, min(8, math.ceil(seconds / QUIET_SECONDS - 0.3))))


if __name__ == "__main__":
    main()
