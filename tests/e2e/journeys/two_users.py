"""Two users: the session's user is in a meeting when a second person on
this machine starts a second copy of the application (the demo's second
user: a display and a sound server of its own, its microphone saying a tone
of its own) and joins, microphone and camera on. Each hears the other's
tone at its loudspeaker (frequency and level) and sees the other's camera
in the other's tile, never the media server's test pattern; both leave.
Then the second joins while the first shares a window: it stays in the
meeting for two minutes of the share, and once the share ends it sees the
first's camera in the first's tile."""

import math
import time

import harness
from journeys import common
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
# Seconds of a quiet machine the late joiner stays while the share runs.
STAY = 120
# The title of a meeting window of the room, in a share or not.
IN_MEETING = r"\(%s\)$| is sharing$" % ROOM


def level_db(samples):
    if not samples:
        return -100.0
    rms = math.sqrt(sum(s * s for s in samples) / float(len(samples)))
    return 20 * math.log10(rms / 32768.0) if rms else -100.0


def heard(j):
    """(Hz, dBFS) of what a second at the user's loudspeaker holds: the
    middle of its 50 ms pieces' frequencies, and its level."""
    samples = common.record(j, "loudspeaker.monitor")
    pieces = sorted(common.tone_hz(samples[i:i + 2400]) for i in range(0, len(samples), 2400))
    return (pieces[len(pieces) // 2] if pieces else 0), level_db(samples)


def expect(j, seconds, look, holds, what):
    """Looks until what `look` gives `holds`; fails saying `what` does not
    hold, with the last look."""
    j.trace("expect: %s" % what)
    last = []

    def holding():
        last[:] = [look()]
        return holds(last[0])
    j.check(common.wait_until(seconds, holding, step=0.2), "not so: %s: %s" % (what, last[0] if last else "nothing"))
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
    both ends: it sees the share and stays in the meeting for two minutes of
    a quiet machine; the share ends and the second sees the first's camera
    in the first's tile, picture, not the share's colour nor test bars."""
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
    # Two minutes in the meeting, counted in seconds of a quiet machine:
    # a play that gets nothing must not put the member out.
    pace = j.budget.pace
    start = pace.quiet_seconds()
    j.trace("the second user stays %d s of a quiet machine" % STAY)
    while pace.quiet_seconds() - start < STAY:
        j.check(other.window_of(IN_MEETING) == other_meeting and common.sharing(j),
                "the second user was put out of the meeting %.0f s (of a quiet machine) after joining during the "
                "share" % (pace.quiet_seconds() - start))
        time.sleep(1)
    j.check(shows_share(other, other_meeting), "the second user no longer sees the share after %d s" % STAY)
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


def published_sound(j):
    return any(name.startswith("%s/%s#" % (ROOM, j.account)) for name in common.heard(j))


def run(j):
    common.back_home(j)
    second = harness.SecondUser(j, SECOND_HZ)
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
        common.leave_meeting(other, other_meeting, ROOM)
        common.leave_meeting(j, meeting, ROOM)
        late_join_round(j, other)
    finally:
        second.close()
