"""Figures of the benchmark: /proc readings and their summaries."""

import statistics


def pss_kib(smaps_rollup_text):
    """The Pss of /proc/PID/smaps_rollup, in KiB; None when it is missing."""
    for line in smaps_rollup_text.splitlines():
        parts = line.split()
        if len(parts) >= 2 and parts[0] == "Pss:":
            try:
                value = int(parts[1])
            except ValueError:
                return None
            unit = parts[2] if len(parts) > 2 else "kB"
            return value if unit == "kB" else None
    return None


def cpu_ticks(stat_text):
    """utime + stime of /proc/PID/stat in clock ticks (all the process's threads).

    The command name may hold spaces and parentheses: the fields start after
    the last closing parenthesis."""
    end = stat_text.rfind(")")
    if end < 0:
        raise ValueError("not a /proc/PID/stat line")
    fields = stat_text[end + 1:].split()
    # fields[0] is the state (field 3); utime and stime are fields 14 and 15.
    if len(fields) < 13:
        raise ValueError("too few fields in /proc/PID/stat")
    return int(fields[11]) + int(fields[12])


def cpu_percent(ticks_before, ticks_after, seconds, ticks_per_second):
    """CPU over a window as a percentage of one core."""
    if seconds <= 0:
        raise ValueError("an empty window")
    return 100.0 * (ticks_after - ticks_before) / ticks_per_second / seconds


def summary(values):
    """min, median and max of the runs (None when there are none)."""
    values = [v for v in values if v is not None]
    if not values:
        return None
    return {
        "min": round(min(values), 3),
        "median": round(statistics.median(values), 3),
        "max": round(max(values), 3),
        "runs": len(values),
    }


def growth_percent(first, last):
    """Change from the first to the last reading, in percent of the first."""
    if not first:
        return None
    return round(100.0 * (last - first) / first, 2)
