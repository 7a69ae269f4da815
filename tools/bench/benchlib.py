"""Figures of the benchmark: /proc readings and their summaries."""

import re
import statistics


def pss_kib(smaps_rollup_text):
    """The Pss of /proc/PID/smaps_rollup, in KiB; None when it is missing."""
    return rollup_kib(smaps_rollup_text, "Pss")


def anonymous_kib(smaps_rollup_text):
    """The anonymous memory of /proc/PID/smaps_rollup, in KiB: what the
    process itself holds, whatever other processes map of its libraries."""
    return rollup_kib(smaps_rollup_text, "Anonymous")


# glibc's thread arenas live in mappings aligned to their largest size.
ARENA_ALIGN = 64 * 1024 * 1024
MAPPING_LINE = re.compile(r"^([0-9a-f]+)-[0-9a-f]+ \S+ \S+ \S+ \S+ ?(.*)$")


def anonymous_by_place(smaps_text):
    """The Anonymous KiB of /proc/PID/smaps by place: "heap" (the main
    arena's [heap]), "arenas" (unnamed mappings at a 64 MiB boundary: malloc's
    thread arenas) and "other" (stacks, mapped blocks, libraries' written
    pages)."""
    places = {"heap": 0, "arenas": 0, "other": 0}
    place = "other"
    for line in smaps_text.splitlines():
        mapping = MAPPING_LINE.match(line)
        if mapping:
            name = mapping.group(2).strip()
            if name == "[heap]":
                place = "heap"
            elif not name and int(mapping.group(1), 16) % ARENA_ALIGN == 0:
                place = "arenas"
            else:
                place = "other"
            continue
        parts = line.split()
        if len(parts) == 3 and parts[0] == "Anonymous:" and parts[2] == "kB" and parts[1].isdigit():
            places[place] += int(parts[1])
    return places


def rollup_kib(smaps_rollup_text, field):
    """One field of /proc/PID/smaps_rollup, in KiB; None when it is missing."""
    for line in smaps_rollup_text.splitlines():
        parts = line.split()
        if len(parts) >= 2 and parts[0] == field + ":":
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


def schedstat_run_ns(schedstat_text):
    """Nanoseconds a thread ran on a CPU, from /proc/PID/task/TID/schedstat;
    0 when it is gone."""
    fields = schedstat_text.split()
    return int(fields[0]) if fields and fields[0].isdigit() else 0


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


PAINT_LINE = re.compile(r"video frames painted (\d+) at monotonic ([0-9.]+) ms(?: delays ([0-9,]+))?\n")


def paint_counts(text):
    """(monotonic ms, running count, ages in ms of the stamped frames painted
    since the line before) of each whole painted-frames line in `text`."""
    return [(float(m.group(2)), int(m.group(1)), [int(v) for v in m.group(3).split(",")] if m.group(3) else [])
            for m in PAINT_LINE.finditer(text)]


def percentile(values, share):
    """The nearest-rank percentile (share 0.5 for the median); None when empty."""
    values = sorted(values)
    if not values:
        return None
    rank = max(1, -(-len(values) * share // 1))
    return values[int(rank) - 1]


def ages_in(counts, start_ms, end_ms):
    """The frame ages reported by the lines inside a window."""
    return [age for t, _, ages in counts if start_ms <= t <= end_ms for age in ages]


SENT_LINE = re.compile(r"^SENT (\S+) (\S+) frames (\d+) at ([0-9.]+)$", re.M)


def sent_counts(text):
    """{(play, track): [(monotonic ms, running count, [])]} of the lines in
    which the media server stand-in says how many video frames each play sent
    so far, in the form of paint_counts (paint_rate reads both)."""
    counts = {}
    for m in SENT_LINE.finditer(text):
        counts.setdefault((m.group(1), m.group(2)), []).append((float(m.group(4)), int(m.group(3)), []))
    return counts


def sent_rates(counts, start_ms, end_ms):
    """Frames per second each play sent inside a window, of those that sent."""
    rates = [paint_rate(c, start_ms, end_ms) for c in counts.values()]
    return [r for r in rates if r > 0]


def paint_rate(counts, start_ms, end_ms):
    """Painted (or sent) frames per second inside a window, from the running counts.

    The rate between the first and the last reading inside the window; 0
    when fewer than two readings fall in it (nothing painted for a second
    or more: a freeze)."""
    inside = [(t, n) for t, n, _ in counts if start_ms <= t <= end_ms]
    if len(inside) < 2 or inside[-1][0] <= inside[0][0]:
        return 0.0
    (t0, n0), (t1, n1) = inside[0], inside[-1]
    return 1000.0 * (n1 - n0) / (t1 - t0)


def load_average(loadavg_text):
    """The one-minute load of /proc/loadavg."""
    return float(loadavg_text.split()[0])


def cpu_stat_ticks(stat_text, cpus):
    """(busy, steal, all) ticks of /proc/stat summed over `cpus` (CPU
    numbers): busy is what ran there (user, nice, system, interrupts; a
    guest's time is in user), steal what the hypervisor gave others; idle and
    waiting for I/O are in neither."""
    busy = steal = total = 0
    for line in stat_text.splitlines():
        parts = line.split()
        if not parts or not parts[0].startswith("cpu") or not parts[0][3:].isdigit() or \
                int(parts[0][3:]) not in cpus:
            continue
        values = [int(v) for v in parts[1:9]] + [0] * (8 - len(parts[1:9]))
        user, nice, system, idle, iowait, irq, softirq, stolen = values
        busy += user + nice + system + irq + softirq
        steal += stolen
        total += sum(values)
    return busy, steal, total


def cpu_shares(before, after):
    """(busy, steal) in percent of the CPUs' time between two cpu_stat_ticks
    readings; (None, None) when no tick passed."""
    total = after[2] - before[2]
    if total <= 0:
        return None, None
    return 100.0 * (after[0] - before[0]) / total, 100.0 * (after[1] - before[1]) / total


STEP_LINE = re.compile(r"^\[monotonic ([0-9.]+) ms\] (.*)$", re.M)


def step_lines(text):
    """(monotonic ms, text) of each timed step line the application printed."""
    return [(float(m.group(1)), m.group(2)) for m in STEP_LINE.finditer(text)]


def timeline(steps, start_ms, end_ms):
    """The steps between a click and the first painted frame, as offsets from the click."""
    return [(round(t - start_ms), text) for t, text in steps if start_ms <= t <= end_ms]


def tick_deltas(before, after):
    """CPU ticks each thread used between two readings ({tid: ticks} each);
    a thread that started meanwhile counts from zero, one that ended is gone."""
    return {tid: ticks - before.get(tid, 0) for tid, ticks in after.items()}


def busiest(deltas):
    """(tid, ticks) of the thread that used the most; None when there is none."""
    if not deltas:
        return None
    return max(deltas.items(), key=lambda item: (item[1], -item[0]))


def ratio(ours, peer):
    """Our figure over the peer's, to three places (two would pass 0.084
    against a goal of 0.08); None when either is missing."""
    if ours is None or not peer:
        return None
    return round(ours / peer, 3)


def same_rate(ours, peer, tolerance):
    """Whether two frame rates are the same within `tolerance` (a share of
    the larger): only then do their costs compare."""
    if not ours or not peer:
        return False
    return abs(ours - peer) <= tolerance * max(ours, peer)


RECEIVING_LINE = re.compile(r"video: receiving with resolution (\d+) x (\d+)")
X264_FRAMES = re.compile(r"\] frame ([IPB]):\s*(\d+)")
X264_RATE = re.compile(r"\] kb/s:([0-9.]+)")


def peer_receiving(log_text):
    """(width, height) the SIP peer says it receives video at; None before that."""
    m = RECEIVING_LINE.search(log_text)
    return (int(m.group(1)), int(m.group(2))) if m else None


def peer_plays(log_text):
    """Whether the SIP peer receives audio and its player runs."""
    return "incoming rtp for 'audio' established" in log_text and "audio: player started" in log_text


def x264_summary(log_text):
    """Frames and kbit/s of the encoder's closing summary in a peer's log
    (the last one when it encoded several streams); None without one."""
    rates = X264_RATE.findall(log_text)
    if not rates:
        return None
    # The frame lines of the last summary come before its rate line.
    last = log_text.rfind("kb/s:")
    start = log_text.rfind("using cpu capabilities", 0, last)
    frames = sum(int(n) for _, n in X264_FRAMES.findall(log_text[max(start, 0):last]))
    return {"frames": frames, "kbps": float(rates[-1])}


def y4m_parts(data):
    """The stream header and the frames of a YUV4MPEG2 file, to feed its
    frames again and again behind one header."""
    end = data.find(b"\n")
    if not data.startswith(b"YUV4MPEG2 ") or end < 0 or not data.startswith(b"FRAME", end + 1):
        raise ValueError("not a YUV4MPEG2 stream")
    return data[:end + 1], data[end + 1:]


RECEIVED_LINE = re.compile(r"^RECEIVED (\S+) (\S+) frames (\d+) bytes (\d+) size (\d+x\d+) at ([0-9.]+)$", re.M)


def received_lines(text):
    """(monotonic ms, stream, frames, bytes, size) of each line in which the
    media server stand-in says what a published video track brought so far."""
    return [(float(m.group(6)), m.group(1), int(m.group(3)), int(m.group(4)), m.group(5))
            for m in RECEIVED_LINE.finditer(text)]


HEARD_LINE = re.compile(r"^HEARD (\S+)#\d+ \S+ packets (\d+) tone \d+ level -?[0-9.]+ at ([0-9.]+)$", re.M)


def heard_lines(text):
    """(monotonic ms, stream, packets) of each line in which the media server
    stand-in says what a published audio track brought so far."""
    return [(float(m.group(3)), m.group(1), int(m.group(2))) for m in HEARD_LINE.finditer(text)]


def received_rate(lines, stream, start_ms, end_ms, widen=False):
    """(kbit/s, frames/s) the stand-in received of `stream` inside a window,
    between its first and last reading there; None with fewer than two.
    With `widen`, a window holding fewer than two readings (a starved
    stand-in writes them seconds apart) is measured between the readings
    just before and just after it."""
    readings = [(t, frames, size) for t, name, frames, size, _ in lines if name == stream]
    inside = [r for r in readings if start_ms <= r[0] <= end_ms]
    if widen and len(inside) < 2:
        before = [r for r in readings if r[0] < start_ms][-1:]
        after = [r for r in readings if r[0] > end_ms][:1]
        inside = before + inside + after
    if len(inside) < 2 or inside[-1][0] <= inside[0][0]:
        return None
    (t0, f0, b0), (t1, f1, b1) = inside[0], inside[-1]
    seconds = (t1 - t0) / 1000.0
    if f1 < f0 or b1 < b0:
        return None  # a new publish under the same name counts from zero
    return (round((b1 - b0) * 8 / 1000.0 / seconds, 1), round((f1 - f0) / seconds, 1))


def udp_inodes(net_udp_text):
    """The socket inodes of a /proc/PID/net/udp or udp6 table."""
    inodes = set()
    for line in net_udp_text.splitlines()[1:]:
        fields = line.split()
        if len(fields) > 9 and fields[9].isdigit():
            inodes.add(fields[9])
    return inodes
