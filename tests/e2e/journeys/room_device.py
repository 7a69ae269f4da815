"""Room device: the BYOM tab finds the demo's room device, connects it; the
simulator's colour arrives in the virtual camera's file sink, its tone in
the virtual microphone, and the room's tone plays at the loudspeaker."""

import array
import glob
import os
import subprocess

from journeys import common


def record(j, source, seconds=1.0):
    """Signed 16-bit mono samples at 48 kHz from a sound source."""
    raw = subprocess.run(["timeout", str(seconds + 2), "parec", "-d", source, "--raw", "--format=s16le",
                          "--rate=48000", "--channels=1"], env=j.env, capture_output=True).stdout
    samples = array.array("h")
    samples.frombytes(raw[:int(48000 * seconds) * 2])
    return samples


def tone_hz(samples):
    """The frequency of a clear tone (from its zero crossings), or 0 for
    silence."""
    if not samples or max(abs(s) for s in samples) < 500:
        return 0
    crossings = sum(1 for a, b in zip(samples, samples[1:]) if (a < 0) != (b < 0))
    return crossings / 2.0 / (len(samples) / 48000.0)


def sources(j):
    out = subprocess.run(["pactl", "list", "short", "sources"], env=j.env, capture_output=True, text=True).stdout
    return [line.split("\t")[1] for line in out.splitlines() if "\t" in line]


def sink_colour(path):
    """The colour of the middle pixel of the newest BGRA frame in the file sink."""
    with open(path, "rb") as f:
        data = f.read()
    return tuple(data[len(data) // 2:len(data) // 2 + 3]) if len(data) > 16 else None


def run(j):
    common.back_home(j)
    j.press("BYOM", "push button")
    j.wait_control("Use a room device (BYOM)", "label")
    # The first opening says whether the virtual microphone and speaker are set up.
    if common.wait_until(5, lambda: j.find("OK", "push button")):
        j.check(j.find("are ready", "label", exact=False), "the virtual microphone and speaker are not set up")
        j.press("OK", "push button")
    j.needs("DEMO-FULL")  # the demo starts no room device and has no file sink for the camera
    j.press("Use a room device (BYOM)", "filler")
    row = j.wait(30, lambda: j.find(r" connect$", "list item", exact=False), "the BYOM tab finds no room device")
    j.shot("found")
    # The row's connect button, at its right end.
    x, y, w, h = row[2]
    j.click_at(x + w - 40, y + h // 2)
    j.wait(30, lambda: j.find(r" connected$", "list item", exact=False), "the room device did not connect")
    j.shot("connected")

    sinks = glob.glob(os.path.join(j.runtime, "**", "VirtualCamera", "sink*"), recursive=True)
    j.check(sinks, "the virtual camera writes no file sink")
    j.wait(20, lambda: sink_colour(sinks[0]) not in (None, (0, 0, 0)), "no frames of the device in the camera's sink")

    microphone = [s for s in sources(j) if "virtual" in s.lower() or "zuvanor" in s.lower()]
    j.check(microphone, "no virtual microphone on the sound server")
    j.wait(20, lambda: 400 <= tone_hz(record(j, microphone[0])) <= 480,
           "the device's tone is not in the virtual microphone")

    j.needs("ROOM-DEVICE-2")  # the room's audio plays on no loudspeaker
    j.wait(20, lambda: tone_hz(record(j, "loudspeaker.monitor")) > 0, "the room is not heard at the loudspeaker")
