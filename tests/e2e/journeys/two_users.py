"""Two users: the session's user is in a meeting when a second person on
this machine starts a second copy of the application (the demo's second
user: a display and a sound server of its own, its microphone saying a tone
of its own) and joins, microphone and camera on. Each hears the other's
tone at its loudspeaker (frequency and level) and sees the other's camera
in the other's tile, never the media server's test pattern; both choose a
headset and hear each other through it; both leave. Then the second joins
while the first shares a window: both go on talking into their headsets for
three minutes of the share, each hearing the other's tone as clean as at the
start and what the other says as soon (mouth to ear, read before and after
the minutes of talk), and the second stays in the meeting all along; once
the share ends it sees the first's camera in the first's tile. Last, the
first user's microphone hears its loudspeaker (a room without a headset):
both speak, in turns and at once, and the second never hears its own voice
come back."""

import array
import math
import os
import re
import subprocess
import tempfile
import threading
import time
import wave

import harness
from journeys import common
from journeys import meeting as meeting_journey
from journeys.meeting import join

# A room with no simulated member: what each hears and sees is the other.
ROOM = "8201"
# The second user's tone: far from the session user's and from every tone
# of the media server's test tracks (whole hundreds).
SECOND_HZ = 550
# The loudest a tone the other says may come out weaker (its microphone's
# tone is at -13.5 dBFS).
LEAST_DB = -35.0
# The names on the tiles.
FIRST_NAME = "Demo"
SECOND_NAME = "王芳"
# The window the first user shares, and its colour.
SHARED = "Two users document"
SHARED_COLOUR = (0xff, 0x80, 0x00)
# The title of a meeting window of the room, in a share or not.
IN_MEETING = r"\(%s\)$| is sharing$" % ROOM


def level_db(samples):
    if not samples:
        return -100.0
    rms = math.sqrt(sum(s * s for s in samples) / float(len(samples)))
    return 20 * math.log10(rms / 32768.0) if rms else -100.0


def tone_reading(end, source):
    """(Hz, dBFS) of what a second of `source` holds: the middle of its
    50 ms pieces' frequencies, and its level."""
    samples = common.record(end, source)
    pieces = sorted(common.tone_hz(samples[i:i + 2400]) for i in range(0, len(samples), 2400))
    return (pieces[len(pieces) // 2] if pieces else 0), level_db(samples)


def heard(j):
    """(Hz, dBFS) of what a second at the user's loudspeaker holds."""
    return tone_reading(j, "loudspeaker.monitor")


def tone_over_rest(samples, hz):
    """The tone of `hz` against everything else in a recording, in dB: the
    middle of its 50 ms pieces (Goertzel's power of the tone, the rest its
    power less the tone's)."""
    ratios = []
    k = 2 * math.cos(2 * math.pi * hz / 48000.0)
    for i in range(0, len(samples) - 2399, 2400):
        piece = samples[i:i + 2400]
        s1 = s2 = 0.0
        for v in piece:
            s1, s2 = v / 32768.0 + k * s1 - s2, s1
        tone = 2 * (s1 * s1 + s2 * s2 - k * s1 * s2) / (2400.0 * 2400.0)
        total = sum((v / 32768.0) ** 2 for v in piece) / 2400.0
        ratios.append(10 * math.log10((tone + 1e-20) / (max(total - tone, 0) + 1e-20)))
    ratios.sort()
    return ratios[len(ratios) // 2] if ratios else -100.0


# Both keep their tones on this long, in seconds of wall time (a person's
# minutes of talk, however slow the machine), each end's loudspeaker read
# every READ_EVERY of them.
HOLD_SECONDS = 180
READ_EVERY = 30
# How long a reading that is not clean is read again.
REREAD_QUIET_SECONDS = 15
# Each reading: the other's tone at least this far over the rest, within 2 %
# of its frequency, at most 3 dB below the first reading's level and 6 above.
LEAST_OVER_REST_DB = 25.0


def pactl(end, *args):
    return subprocess.run(["pactl"] + list(args), env=end.env, capture_output=True, text=True)


def sound_server_stalled(j, end):
    """The sound server of `end` took more than a second (of a machine as
    fast as `j`'s reads now) to answer, or did not."""
    started = time.monotonic()
    try:
        answered = subprocess.run(["pactl", "stat"], env=end.env, capture_output=True,
                                  timeout=10 * harness.WAIT_SCALE).returncode == 0
    except subprocess.TimeoutExpired:
        answered = False
    return not answered or time.monotonic() - started > 1.0 * j.budget.pace.now()


def plug_headset(end, hz):
    """A headset's microphone on the sound server of `end`: the monitor of a
    null sink playing a clean tone of `hz`, clocked by the sound server as a
    real device is (the session's microphone, a pipe source, is clocked by
    what writes it), with nothing of the loudspeaker in it. The tone is the
    sound server's own (a sine module at -13.5 dBFS, as the microphones'):
    a writer of ours, a client of the server, can lose its connection on a
    starved machine and leave the headset silent. Returns what unplugs it."""
    modules = []
    for args in (("module-null-sink", "sink_name=headset_tone", "sink_properties=device.description=HeadsetTone"),
                 ("module-remap-source", "source_name=headset", "master=headset_tone.monitor", "channels=1",
                  "source_properties=device.description=Headset"),
                 ("module-sine", "sink=headset_tone", "frequency=%d" % hz)):
        loaded = pactl(end, "load-module", *args)
        end.check(loaded.returncode == 0, "%sthe sound server took no headset: %s" % (end.who, loaded.stderr.strip()))
        modules.append(loaded.stdout.strip())
    # The sine module plays at half of full scale: 84 % (cubic) is 0.3 of it.
    inputs = pactl(end, "list", "short", "sink-inputs").stdout.splitlines()
    tone = [line.split("\t")[0] for line in inputs if line.split("\t")[2:3] == ["-"] and "module-sine" in line]
    end.check(tone and pactl(end, "set-sink-input-volume", tone[-1], "84%").returncode == 0,
              "%sthe headset's tone took no volume" % end.who)
    HEADSETS[hz] = (end, modules[-1])
    end.check(common.wait_until(10, lambda: common.hears_tone(end, "headset", hz)),
              "%sthe headset does not hear its own %d Hz tone" % (end.who, hz))
    return lambda: [pactl(end, "unload-module", m) for m in reversed(modules)]


# The headset saying each tone: its end and its tone's module.
HEADSETS = {}


def headset_state(hz):
    """What the headset saying `hz` itself holds now: a silent headset is
    the test's own, not what the application sent."""
    if hz not in HEADSETS:
        return "no headset says %d Hz" % hz
    end, module = HEADSETS[hz]
    loaded = any(line.split("\t")[0] == module for line in pactl(end, "list", "short", "modules").stdout.splitlines())
    return "its headset reads %.0f Hz, %.1f dBFS, its tone %s" % (
        *tone_reading(end, "headset"), "loaded" if loaded else "gone")


def records_from_headset(end, source="headset"):
    """The application records from the headset (or `source`)."""
    sources = dict(line.split("\t")[1::-1][:2] for line in pactl(end, "list", "short", "sources").stdout.splitlines()
                   if "\t" in line)
    outputs = pactl(end, "list", "short", "source-outputs").stdout.splitlines()
    return any(line.split("\t")[1] == sources.get(source) for line in outputs if "\t" in line)


def choose_headset(end, source="headset"):
    """Chooses the headset (or `source`), the last microphone of the meeting's
    device menu (the arrow beside Mute), and waits until the application
    records from it."""
    before = set(end.app_windows())
    end.click_control(end.wait_control("Mute", "push button", within=r"\(%s\)" % ROOM),
                      at=lambda x, y, w, h: (x + w + 8, y + h // 2))
    menu = end.wait(10, lambda: meeting_journey.device_menu(end, before),
                    "%sthe microphone arrow opened no device menu" % end.who)
    x, y, w, h = meeting_journey.microphone_rows(menu, len(meeting_journey.microphones(end)))[-1]
    end.click_at(x + w // 2, y + h // 2)
    end.wait(10, lambda: not meeting_journey.device_menu(end, before),
             "%schoosing a microphone left the device menu open" % end.who)
    end.wait(10, lambda: records_from_headset(end, source), "%sthe application does not record from the %s" % (
        end.who, source))


def use_headsets(j, other, undo):
    """Both choose a headset (the choice stays for the next meeting) and each
    hears the other through it. What unplugs the headsets goes to `undo`."""
    for end, hz in ((j, harness.MICROPHONE_HZ), (other, SECOND_HZ)):
        undo.append(plug_headset(end, hz))
        choose_headset(end)
    expect(j, 30, lambda: heard(j), tone_of(SECOND_HZ),
           "through the headsets the first user hears the second's %d Hz (Hz, dBFS)" % SECOND_HZ,
           lambda: headset_state(SECOND_HZ))
    expect(other, 30, lambda: heard(other), tone_of(harness.MICROPHONE_HZ),
           "through the headsets the second user hears the first's %d Hz (Hz, dBFS)" % harness.MICROPHONE_HZ,
           lambda: headset_state(harness.MICROPHONE_HZ))


def both_talk(j, other, still):
    """Both keep their tones on for HOLD_SECONDS: each end's loudspeaker holds
    the other's tone as clean as at the start. What a voice processing adds
    of noise, or of what the speaker plays, shows in the readings. `still`
    checks, every half second, what else must hold meanwhile."""
    ends = ((j, SECOND_HZ), (other, harness.MICROPHONE_HZ))
    first = {}
    started = time.monotonic()
    reading = 0
    while True:
        for end, hz in ends:
            # A reading a starved machine broke up is read again, as is one
            # of a microphone it held up (opened again after five seconds
            # without samples): for at least REREAD_QUIET_SECONDS. What the
            # voice processing adds stays.
            # A sound server that stood still meanwhile (the reading's own,
            # or the other end's, which its microphone and its speaker go
            # through) starts the rereads anew: what a person hears then is
            # the machine's, not the application's.
            reread_from = j.budget.pace.quiet_seconds()
            for attempt in range(24):
                if attempt >= 3 and j.budget.pace.quiet_seconds() - reread_from >= REREAD_QUIET_SECONDS:
                    break
                samples = common.record(end, "loudspeaker.monitor", seconds=2.0)
                short = len(samples) < 0.8 * 2 * 48000
                stalled = [e for e, _ in ends if (short and e is end) or sound_server_stalled(j, e)]
                if stalled:
                    j.trace("%sreading %d: a sound server stood still (%s; %d of %d samples read): read again" % (
                        end.who, attempt, ", ".join("the second user's" if e.who else "the first user's"
                                                    for e in stalled), len(samples), 2 * 48000))
                    reread_from = j.budget.pace.quiet_seconds()
                pieces = sorted(common.tone_hz(samples[i:i + 2400]) for i in range(0, len(samples), 2400))
                got = (pieces[len(pieces) // 2] if pieces else 0, level_db(samples), tone_over_rest(samples, hz))
                j.trace("%s%d s: the other's %d Hz read %.0f Hz, %.1f dBFS, %.1f dB over the rest" % (
                    end.who, reading * READ_EVERY, hz, got[0], got[1], got[2]))
                toned = abs(got[0] - hz) <= hz * 0.02 and got[2] >= LEAST_OVER_REST_DB
                # The start's level is that of its first reading with the
                # tone: a broken-up first one is no measure.
                if toned:
                    first.setdefault(end.who, got)
                # A tone the processing takes for noise fades; its gain
                # control may still be raising a first reading taken early
                # (a starved machine's: -21.3, -18.9, -17.8 dBFS over a minute).
                clean = toned and -3.0 <= got[1] - first[end.who][1] <= 6.0
                if clean:
                    break
            j.check(clean,
                    "%sat %d s the other's %d Hz is not as clean as at the start: %.0f Hz, %.1f dBFS, %.1f dB over "
                    "the rest (at the start %.0f Hz, %.1f dBFS, %.1f dB); %s" % (
                        end.who, reading * READ_EVERY, hz, got[0], got[1], got[2],
                        *first.get(end.who, (0, -100.0, 0.0)), "" if clean else headset_state(hz)))
        reading += 1
        if reading * READ_EVERY > HOLD_SECONDS:
            return
        while time.monotonic() - started < reading * READ_EVERY:
            still(time.monotonic() - started)
            time.sleep(0.5)


# Mouth to ear: the middle of a reading's bursts reaches the other's
# loudspeaker within MOUTH_TO_EAR_MOST_MS (the bound past which a talk stops
# being interactive; the old playout's quarter of a second, and its creep
# over minutes, are far over it), at the start and after the minutes of
# talk. The benchmark judges the figures: the median of many readings
# (MOUTH_TO_EAR_MS) and the drift (MOST_CREEP_MS, printed here); a test on
# a machine busy with other tests reads the jitter the playout must then
# ride out.
MOUTH_TO_EAR_MS = 120.0
MOUTH_TO_EAR_MOST_MS = 150.0
MOST_CREEP_MS = 20.0
# What a reading says into the headset over its tone: bursts of a tone of
# its own, far apart enough that the old playout's half-second lag would
# not put one burst beside the next.
BURST_HZ = 2000
BURSTS = 5
BURST_EVERY = 1.2
BURST_SECONDS = 0.08


def burst_wav(path):
    """BURSTS bursts of BURST_HZ at -12 dBFS, 5 ms ramps, BURST_EVERY apart,
    the first after half a second."""
    frames = array.array("h", [0] * int(48000 * (0.5 + BURSTS * BURST_EVERY)))
    n = int(48000 * BURST_SECONDS)
    for b in range(BURSTS):
        start = int(48000 * (0.5 + b * BURST_EVERY))
        for i in range(n):
            ramp = min(1.0, i / 240.0, (n - i) / 240.0)
            frames[start + i] = int(8200 * ramp * math.sin(2 * math.pi * BURST_HZ * i / 48000.0))
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(48000)
        w.writeframes(frames.tobytes())


def burst_onsets(samples, start):
    """When each burst of BURST_HZ starts in `samples` (monotonic seconds;
    the first sample read at `start`): Goertzel's power in 2.5 ms pieces, a
    burst where it first passes a quarter of the loudest piece's."""
    k = 2 * math.cos(2 * math.pi * BURST_HZ / 48000.0)
    powers = []
    for i in range(0, len(samples) - 119, 120):
        s1 = s2 = 0.0
        for v in samples[i:i + 120]:
            s1, s2 = v + k * s1 - s2, s1
        powers.append(s1 * s1 + s2 * s2 - k * s1 * s2)
    if not powers:
        return []
    floor = max(powers) / 4.0
    onsets, last = [], -1e9
    for i, p in enumerate(powers):
        t = start + i * 120 / 48000.0
        if p >= floor and t - last > BURST_EVERY / 2:
            onsets.append(t)
            last = t
    return onsets


def recording(end, source, seconds, out):
    """Starts reading `seconds` of `source` into out ([its first sample's
    time, samples, how late the first read woke beyond its chunk (s)])."""
    proc = subprocess.Popen(["parec", "-d", source, "--raw", "--format=s16le", "--rate=48000", "--channels=1",
                             "--latency-msec=10"], env=end.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    want = int(48000 * seconds) * 2

    def read():
        raw = b""
        start = first = None
        while len(raw) < want:
            chunk = proc.stdout.read1(4096)
            if not chunk:
                break
            raw += chunk
            # No sample is read before it was captured: the first was taken
            # at the latest this long before any read. A reader woken late
            # (a busy machine) sees the earliest bound on another read.
            begun = time.monotonic() - len(raw) / 2 / 48000.0
            first = begun if first is None else first
            start = begun if start is None else min(start, begun)
        proc.kill()
        proc.wait()
        samples = array.array("h")
        samples.frombytes(raw[:want - want % 2])
        out.extend([start if start is not None else time.monotonic(), samples,
                    first - start if first is not None else 0.0])
    thread = threading.Thread(target=read)
    thread.start()
    return thread


def mouth_to_ear(j, talker, listener, what):
    """Lags (ms) of the bursts `talker` says into its headset at `listener`'s
    loudspeaker, read on one clock."""
    path = os.path.join(j.artifacts, "bursts.wav")
    if not os.path.exists(path):
        burst_wav(path)
    seconds = 0.5 + BURSTS * BURST_EVERY + 1.0
    said, heard_at = [], []
    threads = [recording(talker, "headset", seconds, said), recording(listener, "loudspeaker.monitor", seconds,
                                                                      heard_at)]
    time.sleep(0.3)
    subprocess.run(["paplay", "--device=headset_tone", path], env=talker.env, capture_output=True)
    for thread in threads:
        thread.join()
    lags = []
    if len(said) == 3 and len(heard_at) == 3:
        arrivals = burst_onsets(heard_at[1], heard_at[0])
        for t in burst_onsets(said[1], said[0]):
            later = [u for u in arrivals if t < u <= t + BURST_EVERY * 0.9]
            if later:
                lags.append(round(1000 * (later[0] - t), 1))
        j.trace("%s: mouth to ear %s ms (the readers' first reads woke %.1f and %.1f ms late)" % (
            what, lags, 1000 * said[2], 1000 * heard_at[2]))
    else:
        j.trace("%s: mouth to ear not read" % what)
    return lags


PLAYOUT_LINE = re.compile(r"audio playout: stream (\d+) after (\d+) s: ([\d.]+) ms queued \(target ([\d.]+), "
                          r"arrival jitter ([\d.]+)\), ([\d.]+) ms in the output ahead")


def playout_state(listener):
    """What the listener's playout last logged of its stream: where a delay
    over the goal is held (its queue, the target its jitter sets, the output)
    or is not."""
    found = PLAYOUT_LINE.findall(listener.app_log())
    if not found:
        return "its playout logged nothing yet"
    stream, after, queued, target, jitter, ahead = found[-1]
    return ("its playout of stream %s after %s s: %s ms queued, target %s, arrival jitter %s, %s ms in the output "
            "ahead" % (stream, after, queued, target, jitter, ahead))


def delays(j, other, start=None):
    """Mouth to ear both ways, each the middle of its bursts' lags. A reading
    that lost a burst or missed its bound is read again, a few times: a busy
    moment passes, a delay kept does not. With `start`, the readings it is
    compared with."""
    out = {}
    for talker, listener, what in ((j, other, "first to second"), (other, j, "second to first")):
        for attempt in range(4):
            lags = sorted(mouth_to_ear(j, talker, listener, what))
            held = len(lags) >= BURSTS - 1 and lags[len(lags) // 2] <= MOUTH_TO_EAR_MOST_MS
            if held and not any(sound_server_stalled(j, e) for e in (j, other)):
                break
        j.check(len(lags) >= BURSTS - 1, "%s: only %d of %d bursts heard (%s)" % (what, len(lags), BURSTS, lags))
        middle = lags[len(lags) // 2]
        playout = playout_state(listener)
        j.trace("%s: mouth to ear %.0f ms%s (the benchmark's goals: median %.0f, drift %.0f); %s" % (
            what, middle, ", %+.0f since the start" % (middle - start[what]) if start else "", MOUTH_TO_EAR_MS,
            MOST_CREEP_MS, playout))
        j.check(middle <= MOUTH_TO_EAR_MOST_MS, "%s: mouth to ear %.0f ms%s, over %.0f: %s; %s" % (
            what, middle, " after %d s" % HOLD_SECONDS if start else "", MOUTH_TO_EAR_MOST_MS, lags, playout))
        out[what] = middle
    return out


def expect(j, seconds, look, holds, what, why=None):
    """Looks until what `look` gives `holds`; fails saying `what` does not
    hold, with the last look and what `why` then tells."""
    j.trace("expect: %s" % what)
    last = []

    def holding():
        last[:] = [look()]
        return holds(last[0])
    held = common.wait_until(seconds, holding, step=0.2)
    j.check(held, "not so: %s: %s%s" % (what, last[0] if last else "nothing",
                                        "; " + why() if why and not held else ""))
    j.trace("so: %s" % (last[0],))


def tone_of(hz):
    return lambda got: abs(got[0] - hz) <= 20 and got[1] >= LEAST_DB


def camera_picture(got):
    return got is not None and got[0] >= 0.15 and got[1] < 0.01


def picture(j, meeting, who):
    """(the share of camera greys, the test pattern's colour bars as a share)
    of the tile of `who` in the meeting window; None without that tile."""
    tile = common.own_preview_rect(j, meeting, within=r"\(%s\)" % ROOM, who=who)
    if not tile:
        return None
    image = j.grab(*tile)
    area = float(max(1, tile[2] * tile[3]))
    return common.camera_share(image, tile), max(common.pattern_pixels(image, tile)) / area


def no_share_in(j, meeting, who):
    """The tile of `who` holds almost none of the shared window's colour."""
    tile = common.own_preview_rect(j, meeting, within=r"\(%s\)" % ROOM, who=who)
    if not tile:
        return False
    image = j.grab(*tile)
    near = image.count(tile, lambda p: all(abs(a - b) <= 30 for a, b in zip(p, SHARED_COLOUR)), step=2)
    return near / float(max(1, tile[2] * tile[3])) < 0.01


def shows_share(j, meeting):
    """The meeting window shows the shared window's colour over a good part."""
    rect = common.window_rect(j, meeting)
    if not rect:
        return False
    image = j.grab(*rect)
    near = image.count(rect, lambda p: all(abs(a - b) <= 30 for a, b in zip(p, SHARED_COLOUR)), step=4)
    return near / float(max(1, rect[2] * rect[3])) >= 0.05


def late_join_round(j, other):
    """The second user joins while the first shares a window, camera on at
    both ends: it sees the share, both talk for minutes and
    it stays in the meeting meanwhile; the share ends and the second sees the
    first's camera in the first's tile, picture, not the share's colour nor
    test bars."""
    meeting = join(j, ROOM, camera=True)
    j.other_window(SHARED, SHARED_COLOUR, (700, 120, 600, 420))
    j.x("windowactivate", "--sync", meeting)
    j.press("Share", "push button", within=r"\(%s\)" % ROOM)
    j.wait_control(SHARED, within=common.PICKER_TITLE, exact=False)
    j.press(SHARED, within=common.PICKER_TITLE, exact=False)
    j.press("Share", "push button", within=common.PICKER_TITLE)
    j.wait(20, lambda: common.sharing(j), "no share bar")
    # Its meeting window is titled by the share.
    other_meeting = join(other, ROOM, camera=True, title=IN_MEETING)
    j.wait(30, lambda: shows_share(other, other_meeting), "the second user does not see the share")
    other.shot("late-joiner-sees-share")
    # Both talk for minutes while the share runs: a play that gets nothing
    # must not put the member out.
    j.trace("the second user stays %d s" % HOLD_SECONDS)

    def stays(seconds):
        # A look that finds nothing once on a starved machine is looked again:
        # a member put out stays out.
        def looks():
            return (other.window_of(IN_MEETING) == other_meeting, bool(common.sharing(j)))
        seen = looks()
        if not all(seen):
            seen = (True, True) if common.wait_until(5, lambda: all(looks())) else looks()
        j.check(seen[0], "the second user was put out of the meeting %.0f s after joining during "
                         "the share" % seconds)
        j.check(seen[1], "the first user's share bar went %.0f s after the second user joined "
                         "during the share" % seconds)
    start = delays(j, other)
    both_talk(j, other, stays)
    delays(j, other, start)
    j.check(shows_share(other, other_meeting), "the second user no longer sees the share after %d s" % HOLD_SECONDS)
    common.bar_press(j, "End")
    ended = time.monotonic()
    j.wait(10, lambda: not common.sharing(j), "the share bar stayed")
    expect(other, 20, lambda: picture(other, other_meeting, FIRST_NAME) if no_share_in(other, other_meeting,
                                                                                        FIRST_NAME) else None,
           camera_picture, "after the share the second user sees the first's camera in its tile (share of camera "
           "greys, of colour bars)")
    j.trace("the first's camera shows %.1f s after the share ended" % (time.monotonic() - ended))
    other.shot("late-joiner-sees-camera")
    common.leave_meeting(other, other_meeting, ROOM)
    common.leave_meeting(j, meeting, ROOM)


# The room round: what each user says, in turns of TURN seconds (the second
# alone, silence, the first alone, both), as espeak-ng reads it, judged
# over ROOM_TURNS turns.
TURN = 20
ROOM_TURNS = 3
FIRST_SAYS = (13, 23, "en-us", "The quarterly report is ready for review. Sales in the northern region grew by eleven "
              "percent, while the southern offices stayed flat. We expect the new product line to ship in March, "
              "provided the supplier delivers the parts on time. Please send your comments before Friday. ")
SECOND_SAYS = (0, 10, "en-us+f3", "Thank you, that sounds reasonable. I have a question about the budget for the "
               "second quarter. Could we move some of the travel money to the training programme? Our team has "
               "grown, and six new colleagues still need their onboarding sessions. Let me know what you think. ")
# The first user's microphone hears its loudspeaker at -20 dB, 40 ms late.
ROOM_ECHO = 0.1
ROOM_DELAY_MS = 40
# The second user's own voice coming back is at least this far under what
# it said; the first user's voice arrives at most this far under it.
LEAST_ECHO_UNDER_DB = 40.0
MOST_VOICE_UNDER_DB = 20.0
FRAME = 960


def speech_turns(path, says, seconds):
    """A WAV file of `seconds`: espeak-ng reading the text of `says` over and
    over, heard only from its start to its end second of every turn, its
    talk at about -20 dBFS."""
    start, end, voice, text = says
    spoken = path + ".spoken.wav"
    subprocess.run(["espeak-ng", "-v", voice, "-s", "150", "-w", spoken, text * 3], check=True,
                   capture_output=True)
    with wave.open(spoken) as w:
        rate = w.getframerate()
        voice_samples = array.array("h", w.readframes(w.getnframes()))
    os.remove(spoken)
    frames = [sum(v * v for v in voice_samples[i:i + rate // 50]) / (rate // 50)
              for i in range(0, len(voice_samples) - rate // 50, rate // 50)]
    loud = [e for e in frames if e > max(frames) * 0.0025]
    gain = 3277.0 / math.sqrt(sum(loud) / len(loud))
    voice_samples = array.array("h", (max(-32767, min(32767, int(v * gain))) for v in voice_samples))
    out = array.array("h", bytes(2 * rate * seconds))
    # Sample i of the file says sample i (looped) of the reading.
    looped = voice_samples * (len(out) // len(voice_samples) + 1)
    for turn in range(seconds // TURN + 1):
        lo, hi = (turn * TURN + start) * rate, min(len(out), (turn * TURN + end) * rate)
        out[lo:hi] = looped[lo:hi]
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(out.tobytes())
    return path


def plug_room_microphone(end, says, seconds, echo):
    """A microphone "roommic" that hears what the user says (played into the
    null sink "voice", whose monitor keeps what was said) and, with `echo`,
    the loudspeaker at that level ROOM_DELAY_MS late. Returns what starts
    the speech and what unplugs it."""
    modules = []
    for args in (("module-null-sink", "sink_name=voice", "sink_properties=device.description=Voice"),
                 ("module-null-sink", "sink_name=room_feed", "sink_properties=device.description=RoomFeed"),
                 ("module-remap-source", "source_name=roommic", "master=room_feed.monitor", "channels=1",
                  "source_properties=device.description=RoomMicrophone"),
                 ("module-loopback", "source=voice.monitor", "sink=room_feed", "latency_msec=10",
                  "source_dont_move=true", "sink_dont_move=true")) + ((
                     ("module-loopback", "source=loudspeaker.monitor", "sink=room_feed",
                      "latency_msec=%d" % ROOM_DELAY_MS, "source_dont_move=true", "sink_dont_move=true"),)
                     if echo else ()):
        loaded = pactl(end, "load-module", *args)
        end.check(loaded.returncode == 0, "%sthe sound server took no room microphone: %s" % (
            end.who, loaded.stderr.strip()))
        modules.append(loaded.stdout.strip())
    if echo:
        def room_input():
            sink_input = None
            for line in pactl(end, "list", "sink-inputs").stdout.splitlines():
                line = line.strip()
                if line.startswith("Sink Input #"):
                    sink_input = line[len("Sink Input #"):]
                elif line == "Owner Module: %s" % modules[-1]:
                    return sink_input
            return None
        loop = end.wait(10, room_input, "%sthe loudspeaker's loopback has no sink input" % end.who)
        end.check(pactl(end, "set-sink-input-volume", loop, str(ROOM_ECHO)).returncode == 0,
                  "%sthe loudspeaker's loopback took no volume" % end.who)
    path = speech_turns(os.path.join(end.work, "says-%s.wav" % says[2].replace("+", "-")),
                        says, seconds)
    players = []

    def speak():
        players.append(subprocess.Popen(["paplay", "--device=voice", path], env=end.env, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL))

    def unplug():
        for player in players:
            player.kill()
            player.wait()
        for m in reversed(modules):
            pactl(end, "unload-module", m)
    return speak, unplug


def frame_powers(samples):
    return [sum(v * v for v in samples[i:i + FRAME]) / (FRAME * 32768.0 ** 2) + 1e-12
            for i in range(0, len(samples) - FRAME + 1, FRAME)]


def record_together(seconds, *sources):
    """Records each (end, source) for `seconds`, all at once (into files: a
    pipe nobody reads yet would hold its recorder up)."""
    files = [tempfile.TemporaryFile() for _ in sources]
    procs = [subprocess.Popen(["timeout", str(seconds + 2), "parec", "-d", source, "--raw", "--format=s16le",
                               "--rate=48000", "--channels=1"], env=end.env, stdout=f)
             for (end, source), f in zip(sources, files)]
    out = []
    for p, f in zip(procs, files):
        p.wait()
        f.seek(0)
        samples = array.array("h")
        samples.frombytes(f.read(int(48000 * seconds) * 2))
        f.close()
        out.append(samples)
    return out


def db(power):
    return 10 * math.log10(power)


def returning_voice(first, second):
    """Over ROOM_TURNS turns recorded at once, per turn (the second user's own
    voice at its loudspeaker where the first is silent, in dB under what it
    said; the first's voice there, in dB under what the first said), or None
    for a recording too short or a turn without both voices."""
    first_said, second_said, heard_there = record_together(ROOM_TURNS * TURN + 2, (first, "voice.monitor"),
                                                           (second, "voice.monitor"),
                                                           (second, "loudspeaker.monitor"))
    a, b, s = frame_powers(first_said), frame_powers(second_said), frame_powers(heard_there)
    n = min(len(a), len(b), len(s))
    if n < ROOM_TURNS * TURN * 50:
        return None
    talks = [p > 10 ** -4.5 for p in a[:n]]
    # What the first said reaches the second within 1.5 s; while it has
    # been silent that long, all the second hears comes back from its own.
    first_heard = [any(talks[max(0, i - 75):i + 15]) for i in range(n)]
    turns = []
    for turn in range(ROOM_TURNS):
        frames = range(turn * TURN * 50, min(n, (turn + 1) * TURN * 50))
        alone = [i for i in frames if b[i] > 10 ** -4.5 and not first_heard[i]]
        said = [i for i in frames if b[i] > 10 ** -4.5]
        first_talks = [i for i in frames if talks[i]]
        if len(alone) < 100 or not first_talks:
            return None
        back = db(sum(b[i] for i in said) / len(said)) - db(sum(s[i] for i in alone) / len(alone))
        # The first's voice at the second's loudspeaker, 0.1-1.5 s later:
        # the loudest of those lags' mean powers.
        voice = max(sum(s[min(n - 1, i + lag)] for i in first_talks) for lag in range(5, 75, 5)) / len(first_talks)
        turns.append((back, db(sum(a[i] for i in first_talks) / len(first_talks)) - db(voice)))
    return turns


def room_round(j, other, undo):
    """Both in the room, the first's microphone hearing its loudspeaker at
    -20 dB: both speak, in turns and at once, for ROOM_TURNS turns from 5 s
    after the second first speaks; in every turn the second's loudspeaker
    holds its own voice at least LEAST_ECHO_UNDER_DB under what it said and
    the first's voice at most MOST_VOICE_UNDER_DB under what the first said."""
    # Speech for the wait and three recordings.
    seconds = SECOND_SAYS[0] + 5 + 3 * (ROOM_TURNS * TURN + 2) + 10
    speakers = []
    for end, says, echo in ((j, FIRST_SAYS, True), (other, SECOND_SAYS, False)):
        speak, unplug = plug_room_microphone(end, says, seconds, echo)
        speakers.append(speak)
        undo.append(unplug)
    meeting = join(j, ROOM, camera=False)
    other_meeting = join(other, ROOM, camera=False)
    for end in (j, other):
        choose_headset(end, "roommic")
    # The second starts the talk; its voice comes back from 5 s after that.
    for speak in speakers:
        speak()
    time.sleep(SECOND_SAYS[0] + 5)
    # A recording a starved machine broke up is made again.
    for attempt in range(3):
        got = returning_voice(j, other)
        if got and not any(sound_server_stalled(j, e) for e in (j, other)):
            break
    j.check(got, "the room's %d turns could not be recorded whole" % ROOM_TURNS)
    for turn, (back, voice) in enumerate(got):
        j.trace("turn %d: the second user's own voice comes back %.1f dB under what it said; the first's voice "
                "arrives %.1f dB under what the first said" % (turn, back, voice))
    for turn, (back, voice) in enumerate(got):
        j.check(back >= LEAST_ECHO_UNDER_DB,
                "in turn %d the second user hears its own voice back through the first's room, only %.1f dB under "
                "what it said" % (turn, back))
        j.check(voice <= MOST_VOICE_UNDER_DB,
                "in turn %d the first user's voice arrives %.1f dB under what it said" % (turn, voice))
    common.leave_meeting(other, other_meeting, ROOM)
    common.leave_meeting(j, meeting, ROOM)


def published_sound(j):
    return any(name.startswith("%s/%s#" % (ROOM, j.account)) for name in common.heard(j))


def run(j):
    common.back_home(j)
    second = harness.SecondUser(j, SECOND_HZ)
    undo = []
    try:
        other = second.open()
        common.sign_in(other)
        meeting = join(j, ROOM, camera=True)
        j.wait(30, lambda: published_sound(j), "the media server does not get the first user's sound")
        # The second joins a room the first is in, microphone on.
        other_meeting = join(other, ROOM, camera=True)
        expect(j, 30, lambda: heard(j), tone_of(SECOND_HZ),
               "the first user hears the second's %d Hz (Hz, dBFS)" % SECOND_HZ)
        expect(other, 30, lambda: heard(other), tone_of(harness.MICROPHONE_HZ),
               "the second user hears the first's %d Hz (Hz, dBFS)" % harness.MICROPHONE_HZ)
        expect(j, 30, lambda: picture(j, meeting, SECOND_NAME), camera_picture,
               "the first user sees the second's camera (share of camera greys, of colour bars)")
        expect(other, 30, lambda: picture(other, other_meeting, FIRST_NAME), camera_picture,
               "the second user sees the first's camera (share of camera greys, of colour bars)")
        j.shot("first-sees-second")
        other.shot("second-sees-first")
        use_headsets(j, other, undo)
        common.leave_meeting(other, other_meeting, ROOM)
        common.leave_meeting(j, meeting, ROOM)
        late_join_round(j, other)
        room_round(j, other, undo)
    finally:
        for step in undo:
            step()
        second.close()
