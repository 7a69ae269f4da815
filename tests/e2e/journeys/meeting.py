"""Meeting: join the demo meeting with the camera and the microphone on (its
frames and the user's tone reach the media server, the members' tone plays
at the loudspeaker), keep the own tile in sight of a maximised window with Chat
open; with Chat and Members open, switch tabs by their titles and keep the
title bars, clock, End and own tile in sight of the panels maximised,
restored, screen-wide and smallest, then with both panels detached; share
another application's window (share frames counted, following
the window's repaints; the share bar shown), pause (the count stops), resume,
annotate (a stroke over the window's own pixels, without and with a
compositor), stop; switch a share from a window to the screen and back, and
to another window of the program while paused, folding the floating strip
(the application answers, its memory stays; each new source raised, ringed
and annotated); annotate a share whose window went full screen after a
click into that window, move the share to the screen and end it from the
bar on a screen that shrank to 1024x768 meanwhile (the media server's
picture is the whole smaller screen), without and with a compositor (the
meeting window, full screen or maximised, comes back so); leave. Join muted
with the camera off (the number pasted in full-width digits), turn both on
20 s later: the picture and the tone reach the media server. Unplug the
microphone between two meetings, plug
another: the next meeting is heard through the new one. Choose another
microphone, leave, join again: the menu ticks the one the media server
hears. The media server stops answering for
40 s: the meeting says so and turns microphone and camera off; turned on
again, both reach the media server."""

import os
import re
import signal
import subprocess
import time

import harness
from harness import inside, overlaps
from journeys import account, common
from screens import WAIT_SCALE, Run

ROOM = "600100"
DOCUMENT = "Journey document"
DOCUMENT_COLOUR = (0xff, 0x80, 0x00)
# The other colour of the shared window while it repaints.
REPAINT_COLOUR = (0x20, 0x60, 0xc0)
# A second window of the shared window's program, over it.
SECOND = "Journey second window"
SECOND_COLOUR = (0x50, 0xa0, 0x40)
# The ring round a shared window.
BORDER_COLOUR = (0xfa, 0x9f, 0x00)
# The pen's first colour.
PEN_COLOUR = (0xe6, 0x22, 0x22)
# The floating strip, unfolded and folded.
STRIP_SIZES = ((240, 36), (28, 36))


def join(j, room, camera, microphone=True, title=None, pasted=None):
    """Joins `room` from the home window, its number typed or `pasted` as
    written there; its meeting window, found by `title` (a pattern), by the
    room's number when none is given."""
    common.activate_home(j)
    j.press("Join", "push button", within="^ZuvanorTouch$")
    j.wait_control("Join Meeting", "push button")
    if pasted:
        account.paste(j, "Enter the meeting ID", pasted)
        j.wait(10, lambda: (j.text_of(j.find("Enter the meeting ID", "text") or (None,) * 4) or "").replace(" ", "")
               == room, "the meeting ID field did not take %r as %s" % (pasted, room))
    else:
        j.fill("Enter the meeting ID", room)
    for name, on in (("Turn on camera", camera), ("Turn on microphone", microphone)):
        box = j.wait_control(name, "check box")
        if j.is_checked(box) != on:
            j.press(name, "check box")
            j.wait(5, lambda: j.is_checked(j.wait_control(name, "check box")) == on, "%r did not change" % name)
    j.shot("join")
    j.press("Join Meeting", "push button")
    return j.wait(30, lambda: j.window_of(title or "(%s)" % room), "no meeting window for %s" % room)


def growing(j, stream, seconds=6):
    """The stand-in's frame count of `stream` grew over two readings."""
    first = j.received().get(stream)

    def grew():
        now = j.received().get(stream)
        return first and now and now[1] > first[1] and now[0] > first[0]
    return common.wait_until(seconds, grew, step=0.3)


def own_stream(j, before, suffix, besides=()):
    """A stream the stand-in counts anew since `before` (its readings then),
    whose name ends in `suffix` and is none of `besides`: a name not seen
    before; with a `suffix` (the own camera's, the same in every meeting of
    the room) also one whose count moved. The stand-in keeps reporting
    streams that ended, and a share just ended may still count its last
    frames."""
    def found():
        moved = None
        for name, (frames, _) in j.received().items():
            if name in besides or not name.endswith(suffix) or frames <= 0:
                continue
            if name not in before:
                return name
            if suffix and frames != before[name][0]:
                moved = name
        return moved
    return found


def stalled(j, stream, seconds, within=10):
    """The count of `stream` stays the same over `seconds` of the
    stand-in's readings, within `within` seconds (frames on their way when
    the pause began may still be counted first)."""
    end_at = time.monotonic() + within * WAIT_SCALE
    since = j.received().get(stream)
    while since and time.monotonic() < end_at:
        time.sleep(0.5)
        now = j.received().get(stream)
        if not now:
            return False
        if now[0] != since[0]:
            since = now
        elif now[1] - since[1] >= seconds * 1000:
            return True
    return False


def near(pixel, colour, within):
    return sum(abs(a - b) for a, b in zip(pixel, colour)) <= within


def band_pixels(j, rect, colour=DOCUMENT_COLOUR):
    """(the shared window's own, the pen's) pixels of `rect`, a band inside
    the window of `colour`, as fractions of the band."""
    image = j.grab(*rect)
    whole = float(rect[2] * rect[3])
    own = image.count(rect, lambda p: near(p, colour, 60))
    pen = image.count(rect, lambda p: near(p, PEN_COLOUR, 90))
    return own / whole, pen / whole


def shows_window(j, rect, colour=DOCUMENT_COLOUR):
    """The band shows the window's own pixels, nothing over them."""
    return band_pixels(j, rect, colour)[0] >= 0.98


def shows_stroke(j, rect, colour=DOCUMENT_COLOUR):
    """The band shows the pen's stroke over the window's own pixels (a box
    of another colour over the window is no stroke)."""
    own, pen = band_pixels(j, rect, colour)
    return pen >= 0.01 and own + pen >= 0.85


def annotate(j, document_rect, label, colour=DOCUMENT_COLOUR):
    """The pen draws across the middle of the shared window (or of that part
    of a shared screen), whose own colour is `colour`; Undo, Redo and Clear
    act on the stroke."""
    common.bar_press(j, "Annotate")
    j.press("Pen", "push button")
    x, y, w, h = document_rect
    band = (x + w // 4 - 10, y + h // 2 - 20, w // 2 + 20, 50)
    j.wait(10, lambda: shows_window(j, band, colour), "%s: the shared window does not show under the pen" % label)
    j.drag([(x + w // 4 + i * w // 40, y + h // 2 + (i % 2) * 6) for i in range(20)])
    j.wait(10, lambda: shows_stroke(j, band, colour), "%s: the pen drew no stroke over the window" % label)
    j.shot("annotated-%s" % label)
    j.press("Undo", "push button")
    j.wait(10, lambda: shows_window(j, band, colour), "%s: Undo left the stroke" % label)
    j.press("Redo", "push button")
    j.wait(10, lambda: shows_stroke(j, band, colour), "%s: Redo did not bring the stroke back" % label)
    j.press("Clear", "push button")
    j.wait(10, lambda: shows_window(j, band, colour), "%s: Clear left the stroke" % label)
    j.press("Close", "push button")
    j.wait(10, lambda: not j.find("Pen", "push button"), "%s: the tool bar stayed" % label)


def side_window(j, meeting):
    """The side window of the meeting window (360 wide), as its frame."""
    for w in j.app_windows():
        g = j.geometry(w)
        if w != meeting and g and g["w"] == 360:
            left, right, top, bottom = j.frame_extents(w)
            return w, (g["x"] - left, g["y"] - top, g["w"] + left + right, g["h"] + top + bottom)
    return None


def stands_still(j, window, what):
    """Waits until the window keeps its place for 0.3 s: the application
    moves the meeting window to make room for its side window and back, and
    a click sent while the window manager still moves it is lost."""
    def still():
        before = j.geometry(window)
        time.sleep(0.3)
        return before is not None and before == j.geometry(window)
    j.wait(10, still, "%s did not stop moving" % what)


def wm_state(j, window, change):
    subprocess.run(["wmctrl", "-i", "-r", window, "-b", change + ",maximized_vert,maximized_horz"], env=j.env,
                   capture_output=True)


def chat_beside_maximised(j, meeting):
    """With Chat open, maximising the meeting window keeps the own tile in
    sight: the side window stands over its right part, whose tiles make
    room, and the chat fills the side window to its bottom."""
    j.x("windowactivate", "--sync", meeting)
    j.press("Chat", "push button", within=r"\(%s\)" % ROOM)
    j.wait(10, lambda: side_window(j, meeting), "Chat opened no side window")
    wm_state(j, meeting, "add")
    screen = [int(v) for v in j.x("getdisplaygeometry").split()]
    j.wait(10, lambda: (j.geometry(meeting) or {}).get("w", 0) >= screen[0] - 20,
           "the meeting window did not maximise")

    def own_tile_in_sight():
        side = side_window(j, meeting)
        tile = common.own_preview_rect(j, meeting, within=r"\(%s\)" % ROOM)
        return side and tile and not overlaps(tile, side[1]) and common.camera_share(j.grab(*tile), tile) >= 0.15
    j.wait(15, own_tile_in_sight, "the chat side window covers the own tile of the maximised meeting window")

    def chat_fills_side():
        # The side window grows with the maximised one; its page follows.
        side = side_window(j, meeting)
        send = j.find("Send", "push button")
        return side and send and send[2][1] + send[2][3] >= side[1][1] + side[1][3] - 60
    j.wait(10, chat_fills_side, "the chat does not fill the side window of the maximised meeting window")
    j.shot("maximised-with-chat")
    wm_state(j, meeting, "remove")
    j.wait(10, lambda: 0 < (j.geometry(meeting) or {}).get("w", 0) < screen[0] - 20,
           "the meeting window was not restored")
    stands_still(j, meeting, "the meeting window, restored,")
    j.press("Chat", "push button", within=r"\(%s\)" % ROOM)
    j.wait(10, lambda: not side_window(j, meeting), "a second Chat left the side window open")


def outer_frame(j, window):
    g = j.geometry(window)
    if not g:
        return None
    left, right, top, bottom = j.frame_extents(window)
    return (g["x"] - left, g["y"] - top, g["w"] + left + right, g["h"] + top + bottom)


def windows_over(j, meeting):
    """(id, outer frame) of the application's windows stacked over the
    meeting window (those the window manager does not list count as over
    it)."""
    order = {w: n for n, w in enumerate(j.stacking())}
    below = order.get(int(meeting), -1)
    over = []
    for w in j.app_windows():
        if w != meeting and order.get(int(w), len(order)) > below:
            frame = outer_frame(j, w)
            if frame:
                over.append((w, frame))
    return over


def covered_controls(j, meeting):
    """What of the meeting window a window over it covers, or is not shown:
    its title bars (the window manager's buttons, the clock), the clock, End
    and the own tile."""
    room = r"\(%s\)" % ROOM
    frame = outer_frame(j, meeting)
    if not frame:
        return ["no meeting window"]
    top = j.frame_extents(meeting)[2]
    clock = j.find(r"^\d+:\d\d", "label", within=room, exact=False)
    end = j.find("End", "push button", within=room)
    parts = [("the title bars", (frame[0], frame[1], frame[2], top + 30)),
             ("the clock", clock and clock[2]), ("End", end and end[2]),
             ("the own tile", common.own_preview_rect(j, meeting, within=room))]
    found = []
    # The floating strip stays over every window, at its fixed place by the
    # screen's corner, which a meeting window at the screen's edge reaches.
    over = [(w, f) for w, f in windows_over(j, meeting) if (f[2], f[3]) not in STRIP_SIZES]
    for name, rect in parts:
        if not rect:
            found.append("%s is not shown" % name)
            continue
        # Frames that share their edges' pixels (a border) cover nothing.
        found.extend("%s %s is under window %s %s" % (name, rect, w, f) for w, f in over
                     if overlaps(rect, (f[0] + 2, f[1] + 2, f[2] - 4, f[3] - 4)))
    return found


def controls_in_sight(j, meeting, label):
    """The meeting window's title bars, clock, End and own tile come to be
    uncovered (a panel window may be on its way)."""
    j.trace("controls in sight: %s" % label)
    if not common.wait_until(15, lambda: not covered_controls(j, meeting), step=0.3):
        j.check(False, "%s: %s" % (label, "; ".join(covered_controls(j, meeting))))
    j.shot("panels-%s" % label)


def control_in(j, rect, name, role):
    """The showing control called `name` (a regular expression) whose middle
    lies within `rect`."""
    for r, n, (x, y, w, h), node in j.controls():
        if r == role and re.search(name, n) and inside((x, y, w, h), rect):
            return r, n, (x, y, w, h), node
    return None


def tab_title_switches(j, side, title, shown, other):
    """A click on the tab's title (on its first letters) brings its page:
    `shown` comes in sight, `other` goes."""
    tab = j.wait(10, lambda: control_in(j, side, title, "label"), "no tab titled %s" % title)
    j.click_control(tab, at=lambda x, y, w, h: (x + min(20, w // 2), y + h // 2))
    j.wait(10, lambda: control_in(j, side, shown[0], shown[1]) and not control_in(j, side, other[0], other[1]),
           "a click on the tab title %s did not switch to its page" % title)


def resize_to(j, meeting, x, y, w, h):
    """The meeting window's outer frame to (x, y, w, h), as a window
    manager's resize would."""
    left, right, top, bottom = j.frame_extents(meeting)
    # The client's place, inside the frame; moved first so that the new
    # size fits the screen where it is.
    j.x("windowmove", meeting, str(x + left), str(y + top))
    j.x("windowsize", meeting, str(w - left - right), str(h - top - bottom))
    j.x("windowmove", meeting, str(x + left), str(y + top))
    j.wait(10, lambda: outer_frame(j, meeting) == (x, y, w, h), "the meeting window did not take %dx%d at %d,%d"
           % (w, h, x, y))


def panels_round(j, meeting):
    """With Chat and Members in the side window, a click on each tab's title
    switches to its page; the meeting window maximised, restored, as wide as
    the screen and back at its smallest size in the middle of the screen
    keeps its title bars (window buttons, clock), End and own tile in sight
    of the side window after each step; restored it has the side window
    beside it. Then both pages detach into windows of their own, which
    leave the same in sight, and End answers a click; closed, Chat opens in
    the side window again."""
    room = r"\(%s\)" % ROOM
    send, search = ("^Send$", "push button"), ("^Search members$", "text")
    j.x("windowactivate", "--sync", meeting)
    # Chat closed the side window a moment ago: a click that lands while
    # the window lays itself out again may be lost, and is given again.
    for _ in range(2):
        j.press("Chat", "push button", within=room)
        if common.wait_until(5, lambda: side_window(j, meeting)):
            break
    j.wait(10, lambda: side_window(j, meeting), "Chat opened no side window")
    stands_still(j, meeting, "the meeting window, making room for the side window,")
    j.press("^Members", "push button", within=room, exact=False)

    def members_tab():
        side = side_window(j, meeting)
        return side and control_in(j, side[1], "^Members", "label")
    j.wait(10, members_tab, "Members opened no tab")
    side = side_window(j, meeting)[1]
    tab_title_switches(j, side, "^Chat$", send, search)
    tab_title_switches(j, side, r"^Members \(\d+\)$", search, send)
    controls_in_sight(j, meeting, "opened")

    screen = [int(v) for v in j.x("getdisplaygeometry").split()]
    restored = outer_frame(j, meeting)
    wm_state(j, meeting, "add")
    j.wait(10, lambda: (outer_frame(j, meeting) or (0, 0, 0))[2] >= screen[0] - 20, "the meeting window did not maximise")
    controls_in_sight(j, meeting, "maximised")
    wm_state(j, meeting, "remove")
    j.wait(10, lambda: (outer_frame(j, meeting) or (0, 0, 0))[2] == restored[2], "the meeting window was not restored")
    controls_in_sight(j, meeting, "restored")
    j.wait(10, lambda: side_window(j, meeting) and not overlaps(side_window(j, meeting)[1], outer_frame(j, meeting)),
           lambda: "restored, the meeting window %s has its side window over it: %s"
           % (outer_frame(j, meeting), side_window(j, meeting)))
    resize_to(j, meeting, 0, restored[1], screen[0], restored[3])
    controls_in_sight(j, meeting, "screen-wide")
    resize_to(j, meeting, (screen[0] - restored[2]) // 2, restored[1], restored[2], restored[3])
    controls_in_sight(j, meeting, "smallest")

    # Both pages detached: each in a window of its own, End still answers.
    side = side_window(j, meeting)[1]
    j.click_control(j.wait(10, lambda: control_in(j, side, "^Panel options$", "push button"),
                           "no panel options in the side window"))
    j.press("Detach all", "label")
    j.wait(10, lambda: j.window_of("^Chat$") and j.window_of(r"^Members"), "detaching all opened no two windows")
    controls_in_sight(j, meeting, "detached")
    j.click_control(j.wait_control("End", "push button", within=room))
    j.wait(10, lambda: j.find("Cancel", "push button"), "a click on End did not ask to leave")
    j.press("Cancel", "push button")
    j.wait(10, lambda: not j.find("Cancel", "push button"), "the leave question stayed")
    # The tool bar's buttons take the detached windows away.
    j.press("Chat", "push button", within=room)
    j.press("^Members", "push button", within=room, exact=False)
    j.wait(10, lambda: not j.window_of("^Chat$") and not j.window_of(r"^Members"), "the detached windows stayed")
    stands_still(j, meeting, "the meeting window, the detached windows closed,")
    # Chat opens in the side window again, with its page in it.
    j.press("Chat", "push button", within=room)
    j.wait(10, lambda: side_window(j, meeting) and control_in(j, side_window(j, meeting)[1], *send),
           "Chat opened an empty side window after the detached ones closed")
    stands_still(j, meeting, "the meeting window, making room for the side window,")
    j.press("Chat", "push button", within=room)
    j.wait(10, lambda: not side_window(j, meeting), "a second Chat left the side window open")


def tell_other(j, line):
    """A command to the other application (its windows, as `other_window`
    made them)."""
    j.xtestwin.stdin.write(line + "\n")
    j.xtestwin.stdin.flush()
    j.xtestwin.stdout.readline()


def repaint(j, window, colour):
    """The other application repaints its window in `colour`."""
    tell_other(j, "color|%s|%02x%02x%02x" % (window, *colour))


def follows_repaints(j, share, document, seconds=6):
    """While the shared window repaints 5 times a second, the stand-in's
    count of the share grows by at least 3 for every 5 repaints (a starved
    machine repaints less often than asked: the share follows what was
    painted). Only the stand-in's readings made while the window repainted
    count (a starved stand-in reads seconds apart)."""
    started = time.monotonic()
    n = 0

    def inside():
        return [r for r in j.readings().get(share, []) if r[1] >= started * 1000.0]

    def spanned(readings):
        return len(readings) >= 2 and readings[-1][1] - readings[0][1] >= 2000

    # Repaints go on until two such readings lie two seconds apart (the
    # stand-in reads once a second when it is not starved); its log is read
    # once a turn, and only after the first seconds.
    while time.monotonic() - started < 3 * seconds * WAIT_SCALE and \
            (time.monotonic() - started < seconds * WAIT_SCALE or not spanned(inside())):
        n += 1
        repaint(j, document, REPAINT_COLOUR if n % 2 else DOCUMENT_COLOUR)
        time.sleep(max(0.0, started + n * 0.2 - time.monotonic()))
    readings = inside()
    repaints = n / (time.monotonic() - started)
    repaint(j, document, DOCUMENT_COLOUR)
    j.check(spanned(readings), "the stand-in did not report the share while the window repainted")
    first, last = readings[0], readings[-1]
    rate = (last[0] - first[0]) * 1000.0 / (last[1] - first[1])
    j.check(rate >= 0.6 * min(5.0, repaints), "the share reached the media server at %.1f frames a second "
            "while its window repainted %.1f times a second" % (rate, repaints))


def memory_mib(j):
    """The application's resident memory."""
    for line in Run.read("/proc/%d/status" % j.state["app"]).splitlines():
        if line.startswith("VmRSS:"):
            return int(line.split()[1]) / 1024.0
    return None


def held_back_mib(j):
    """What AddressSanitizer may hold of the application's freed memory
    before handing it back (its quarantine: "quarantine_size_mb" of the
    options the application runs with, 256 unless set): in a sanitized build
    the resident memory rises by up to that much as freed blocks fill it,
    whatever the program keeps. 0 in a build without it."""
    if "address" not in os.environ.get("ZT_SANITIZE", ""):
        return 0
    with open("/proc/%d/environ" % j.state["app"], "rb") as f:
        env = dict(v.split(b"=", 1) for v in f.read().split(b"\0") if b"=" in v)
    bound = re.findall(r"(?:^|:)quarantine_size_mb=(\d+)", env.get(b"ASAN_OPTIONS", b"").decode())
    return int(bound[-1]) if bound else 256


def pick(j, name, role=None):
    """Chooses `name` in the share picker and shares it."""
    j.wait_control(name, role, within=common.PICKER_TITLE, exact=False)
    j.press(name, role, within=common.PICKER_TITLE, exact=False)
    j.press("Share", "push button", within=common.PICKER_TITLE)
    j.wait(20, lambda: not j.window_of(common.PICKER_TITLE), "the picker stayed")


def fold_strip(j):
    """Clicks the fold button at the right end of the floating strip (the
    one after its "Speaking:" label)."""
    j.click_control(j.wait_control("^Speaking", "label", exact=False),
                    at=lambda x, y, w, h: (x + w + 14, y + h // 2))


def unfold_strip(j):
    """Clicks the folded strip (its button alone, 28 by 36) until its label
    shows again."""
    def folded():
        return next((g for g in j.placed_windows() if (g["w"], g["h"]) == STRIP_SIZES[1]), None)
    g = j.wait(10, folded, "the strip did not fold")
    j.click_at(g["x"] + 14, g["y"] + 18)
    j.wait_control("^Speaking", "label", exact=False)


def keeps_answering(j, before, what):
    """For a few seconds the application's memory stays within 100 MiB of
    `before` and settles (a screen's share takes some 30 to 50 MiB more than
    a window's, more on a loaded machine, and then holds; a runaway keeps
    growing; a sanitized build's held-back freed memory comes on top), and
    then it still answers (its share bar is found)."""
    held = held_back_mib(j)
    readings = []
    end_at = time.monotonic() + 6
    while time.monotonic() < end_at:
        now = memory_mib(j)
        j.check(now is not None, "%s: the application ended" % what)
        readings.append((time.monotonic(), now))
        j.check(now - before < 100 + held, "%s: the application's memory grew from %.0f to %.0f MiB" % (what, before, now))
        time.sleep(0.5)
    last = [m for t, m in readings if t >= end_at - 3] or [readings[-1][1]]
    j.check(max(last) - min(last) < 10 + held, "%s: the application's memory kept growing: %s MiB" %
            (what, ", ".join("%.0f" % m for _, m in readings)))
    j.wait(10, lambda: common.sharing(j), "%s: the application does not answer" % what)


def bordered(j, window):
    """The share's orange ring shows round `window` on the screen: at least
    a line's worth of its colour around the window's edges."""
    g = j.geometry(window)
    if not g:
        return False
    x, y, w, h = g["x"], g["y"], g["w"], g["h"]
    image = j.grab(max(0, x - 40), max(0, y - 40), w + 80, h + 80)
    bands = ((x - 40, y - 40, w + 80, 40), (x - 40, y + h, w + 80, 40), (x - 40, y, 40, h), (x + w, y, 40, h))
    ring = sum(image.count(band, lambda p: near(p, BORDER_COLOUR, 24)) for band in bands)
    return ring >= w + h


# The picker hands its choice on a second after it closes; the switch's
# result then has a second to show.
SWITCHED = 2.5


def raised_and_bordered(j, window, label):
    """Soon after the picker closed `window` is the active window and its
    border shows round it."""
    j.wait(SWITCHED, lambda: j.x("getactivewindow") == window, "%s: the shared window was not raised" % label)
    j.wait(SWITCHED, lambda: bordered(j, window), "%s: the shared window has no border round it" % label)


def window_rect_of(j, window):
    g = j.geometry(window)
    return (g["x"], g["y"], g["w"], g["h"])


def switch_round(j, meeting, document):
    """On a plain desktop, one share switched from the window to the screen
    and back, and once more while paused: the application answers and keeps
    its memory with the floating strip folded, and after every switch the
    new source is raised, ringed and takes the pen. The program of the shared
    window has a second window over it, which is shared last."""
    second = j.other_window(SECOND, SECOND_COLOUR, (660, 90, 680, 480))
    j.x("windowactivate", "--sync", meeting)
    j.press("Share", "push button", within=r"\(%s\)" % ROOM)
    pick(j, DOCUMENT)
    j.wait(20, lambda: common.sharing(j), "switching: no share bar")
    raised_and_bordered(j, document, "one of two windows of its program")
    before = memory_mib(j)
    common.bar_press(j, "New share")
    pick(j, "Desktop", "list item")
    j.shot("switched-screen")
    j.wait(SWITCHED, lambda: not bordered(j, document), "the screen's share kept the window's border")
    annotate(j, window_rect_of(j, document), "switched to the screen")
    fold_strip(j)
    keeps_answering(j, before, "folding the strip on the screen's share")
    unfold_strip(j)
    common.bar_press(j, "New share")
    pick(j, DOCUMENT)
    j.shot("switched-window")
    raised_and_bordered(j, document, "switched back to the window")
    fold_strip(j)
    keeps_answering(j, before, "folding the strip on the window's share")
    unfold_strip(j)
    annotate(j, window_rect_of(j, document), "switched back to the window")

    # Paused, the share switches to the program's other window and resumes.
    common.bar_press(j, "Pause")
    j.wait(10, lambda: j.find("Resume", "push button"), "switching: the bar shows no \"Resume\" after pausing")
    common.bar_press(j, "New share")
    pick(j, SECOND)
    j.shot("switched-paused")
    raised_and_bordered(j, second, "switched while paused")
    j.wait(10, lambda: not j.shows_text(r"\| Paused"), "the switch made while paused did not resume the share")
    annotate(j, window_rect_of(j, second), "switched while paused", SECOND_COLOUR)
    common.bar_press(j, "End")
    j.wait(10, lambda: not common.sharing(j), "switching: the share bar stayed")


def net_wm_state(j, window):
    """The window manager's states of a window (_NET_WM_STATE), as names."""
    out = subprocess.run(["xprop", "-id", str(window), "_NET_WM_STATE"], env=j.env, capture_output=True,
                         text=True).stdout
    return set(re.findall(r"_NET_WM_STATE_([A-Z_]+)", out))


def placed_as(j, window, state):
    """The window is shown in `state` ("FULLSCREEN" or "MAXIMIZED") and
    fills the screen as that state does."""
    screen = [int(v) for v in j.x("getdisplaygeometry").split()]
    frame = outer_frame(j, window)
    states = net_wm_state(j, window)
    if not frame:
        return False
    if state == "FULLSCREEN":
        return "FULLSCREEN" in states and frame == (0, 0, screen[0], screen[1])
    return {"MAXIMIZED_VERT", "MAXIMIZED_HORZ"} <= states and frame[2] >= screen[0] - 20


def end_in_sight(j, width, height):
    """The share bar's End lies wholly on a screen of `width` x `height`."""
    end = j.find("End", "push button", within="^%s$" % common.BAR)
    return end and inside(end[2], (0, 0, width, height)) and end[2][0] + end[2][2] <= width


def far_end_picture(j, share, width, height):
    """How the media server's newest picture of the share shows the whole
    `width` x `height` screen: (its shape against the screen's, the share
    of a grid of points at which it shows the colour the screen shows
    there), leaving out the points under the program's own windows, which
    the share leaves out; None before a picture arrived."""
    picture = j.received_picture(share)
    if not picture:
        return None
    screen = j.grab(0, 0, width, height)
    own = [(g["x"], g["y"], g["w"], g["h"]) for g in j.placed_windows() if (g["w"], g["h"]) != (width, height)]
    shown = compared = 0
    for row in range(24):
        for column in range(32):
            x, y = (2 * column + 1) * width // 64, (2 * row + 1) * height // 48
            if any(inside((x, y, 1, 1), r) for r in own):
                continue
            compared += 1
            there = picture.pixel(x * picture.w // width, y * picture.h // height)
            shown += near(there, screen.pixel(x, y), 90)
    return (picture.w * height) / float(picture.h * width), shown / float(max(1, compared))


def far_end_shows_screen(j, share, width, height, seconds=10):
    """Within `seconds` the media server's picture of the share is the
    whole `width` x `height` screen, neither cut nor stretched; with the
    last look (far_end_picture)."""
    last = [None]

    def whole():
        last[0] = far_end_picture(j, share, width, height)
        return last[0] is not None and abs(last[0][0] - 1) <= 0.03 and last[0][1] >= 0.9
    shown = common.wait_until(seconds, whole)
    j.trace("the media server's picture of the %dx%d screen (shape, points as on the screen): %s" %
            (width, height, last[0]))
    return shown, last[0]


def full_screen_round(j, meeting, document, composited):
    """A shared window set full screen leaves the share bar and the
    annotation tool bar in reach, also after a click into the window: the pen
    draws, Undo acts; the share moves to the screen, which then shrinks to
    1024x768: the media server gets the whole of the smaller screen, and the
    bar's End, pressed where it shows, ends the share; the meeting window
    comes back as the share found it: full screen in the plain round,
    maximised with `composited`, under xcompmgr."""
    label = "composited" if composited else "plain"
    state = "MAXIMIZED" if composited else "FULLSCREEN"
    if composited:
        j.compositor_on()
    j.x("windowactivate", "--sync", meeting)
    subprocess.run(["wmctrl", "-i", "-r", meeting, "-b",
                    "add,maximized_vert,maximized_horz" if composited else "add,fullscreen"], env=j.env,
                   capture_output=True)
    j.wait(10, lambda: placed_as(j, meeting, state), "%s: the meeting window did not take %s" % (label, state))
    stands_still(j, meeting, "the meeting window, %s," % state.lower())
    before = j.received()
    j.press("Share", "push button", within=r"\(%s\)" % ROOM)
    pick(j, DOCUMENT)
    j.wait(20, lambda: common.sharing(j), "%s full screen: no share bar" % label)
    share = j.wait(30, own_stream(j, before, "", besides={"%s/%s" % (ROOM, j.account)}),
                   "%s full screen: no share frames reached the media server" % label)
    tell_other(j, "fullscreen|%s|1" % document)
    screen = [int(v) for v in j.x("getdisplaygeometry").split()]
    j.wait(10, lambda: (j.geometry(document) or {}).get("w", 0) >= screen[0], "the shared window did not go full screen")
    common.wait_until(2, lambda: False)  # the window manager has stacked it
    j.shot("full-screen-%s" % label)
    annotate_full_screen(j, screen, label)
    # A still share is sent again about once a second.
    j.check(growing(j, share), "%s full screen: the share's frames stopped reaching the media server while the "
                               "window was full screen" % label)

    # The whole screen, with the window full screen on it, is shared.
    common.bar_press(j, "New share")
    pick(j, "Desktop", "list item")
    j.check(growing(j, share), "%s: the share's frames stopped reaching the media server after it moved to the "
                               "screen" % label)
    whole, picture = far_end_shows_screen(j, share, *screen)
    j.check(whole, "%s: the media server's picture of the shared screen is not the screen (shape against the "
                   "screen's, share of points as on the screen): %s" % (label, picture))

    # A smaller screen: the bar follows it within a second, the share at once.
    j.screen_size(1024, 768)
    in_sight = common.wait_until(1, lambda: end_in_sight(j, 1024, 768))
    whole, picture = far_end_shows_screen(j, share, 1024, 768)
    j.shot("full-screen-smaller-%s" % label)
    common.bar_press(j, "End")
    ended = common.wait_until(10, lambda: not common.sharing(j))
    j.screen_size(*screen)
    tell_other(j, "fullscreen|%s|0" % document)
    j.check(in_sight, "%s: the share bar's End is not on the screen 1 s after it shrank to 1024x768" % label)
    j.check(whole, "%s: after the shared screen shrank to 1024x768 the media server's picture of it is not the whole "
                   "screen (shape against the screen's, share of points as on the screen): %s" % (label, picture))
    j.check(ended, "%s: the share bar's End, pressed on the screen shrunk to 1024x768, did not end the share of the "
                   "screen with a full-screen window" % label)
    j.wait(10, lambda: (j.geometry(document) or {}).get("w", 0) < screen[0], "the shared window stayed full screen")
    j.wait(10, lambda: placed_as(j, meeting, state),
           "%s: the meeting window came back from the share as %s %s, not %s" %
           (label, sorted(net_wm_state(j, meeting)), outer_frame(j, meeting), state))
    j.shot("full-screen-after-%s" % label)
    subprocess.run(["wmctrl", "-i", "-r", meeting, "-b",
                    "remove,maximized_vert,maximized_horz" if composited else "remove,fullscreen"], env=j.env,
                   capture_output=True)
    j.wait(10, lambda: not net_wm_state(j, meeting) & {"FULLSCREEN", "MAXIMIZED_VERT", "MAXIMIZED_HORZ"},
           "%s: the meeting window did not leave %s" % (label, state))
    stands_still(j, meeting, "the meeting window, restored,")
    if composited:
        j.compositor_off()


def annotate_full_screen(j, screen, label):
    """Over the shared window set full screen: Annotate, the Mouse tool and a
    click into the window (as to go to the next slide) leave the tool bar in
    front: the Pen draws over the window's own pixels and Undo takes the
    stroke away."""
    w, h = screen[0], screen[1]
    common.bar_press(j, "Annotate")
    j.press("Mouse", "push button")
    # Clear of the bar (top), the tool bar (bottom) and the strip (right).
    j.click_at(w // 4, h // 3)
    common.wait_until(1, lambda: False)  # the window manager has raised it
    j.shot("full-screen-clicked-%s" % label)
    j.press("Pen", "push button")
    # Above the pen's settings, which open over the tool bar.
    band = (w // 4 - 10, h // 4 - 20, w // 2 + 20, 50)
    j.wait(10, lambda: shows_window(j, band), "%s full screen: the window does not show under the pen" % label)
    j.drag([(w // 4 + i * w // 40, h // 4 + (i % 2) * 6) for i in range(20)])
    j.wait(10, lambda: shows_stroke(j, band),
           "%s full screen: after a click into the window the pen drew no stroke over it" % label)
    j.press("Undo", "push button")
    j.wait(10, lambda: shows_window(j, band), "%s full screen: Undo left the stroke" % label)
    j.press("Close", "push button")
    j.wait(10, lambda: not j.find("Pen", "push button"), "%s full screen: the tool bar stayed" % label)


def share_round(j, meeting, document, camera, composited):
    """Shares the other window, pauses, resumes, annotates and stops; with
    `composited`, all of it under xcompmgr (the bar and the annotation
    overlay are drawn differently then)."""
    label = "composited" if composited else "plain"
    if composited:
        j.compositor_on()
    before = j.received()
    j.x("windowactivate", "--sync", meeting)
    j.press("Share", "push button", within=r"\(%s\)" % ROOM)
    j.wait_control(DOCUMENT, within=common.PICKER_TITLE, exact=False)
    j.press(DOCUMENT, within=common.PICKER_TITLE, exact=False)
    j.shot("share-picker-%s" % label)
    j.press("Share", "push button", within=common.PICKER_TITLE)
    j.wait(20, lambda: common.sharing(j), "%s: no share bar" % label)
    share = j.wait(30, own_stream(j, before, "", besides={camera}),
                   "%s: no share frames reached the media server" % label)
    j.check(growing(j, share), "%s: the share's frame count does not grow" % label)
    if not composited:
        time.sleep(5)  # five seconds of share, however slow the machine
        # The bar looked for again: a loaded desktop's bridge can miss it once.
        j.check(common.wait_until(5, lambda: common.sharing(j), step=0.3) and growing(j, share),
                "the share did not last")
        follows_repaints(j, share, document)
    j.shot("sharing-%s" % label)

    # Pause: the count stops and the bar says so; resume: it grows again.
    common.bar_press(j, "Pause")
    j.wait(10, lambda: j.find("Resume", "push button"), "%s: the bar shows no \"Resume\" after pausing" % label)
    j.check(j.shows_text(r"\| Paused"), "%s: the bar's clock does not say the share is paused" % label)
    j.check(stalled(j, share, 3), "%s: frames still reach the media server while paused" % label)
    j.shot("paused-%s" % label)
    j.press("Resume", "push button")
    j.check(growing(j, share), "%s: the count does not grow after resuming" % label)

    g = j.geometry(document)
    annotate(j, (g["x"], g["y"], g["w"], g["h"]), label)

    # Stop the share: its stream leaves the room, the bar goes.
    leaves = j.sim_log().count("conf act_leave_srs_room from %s@" % j.account)
    common.bar_press(j, "End")
    j.wait(20, lambda: j.sim_log().count("conf act_leave_srs_room from %s@" % j.account) > leaves,
           "%s: stopping the share did not take its stream out of the room" % label)
    j.wait(10, lambda: not common.sharing(j), "%s: the share bar stayed" % label)
    if composited:
        j.compositor_off()


def own_sound(j, before):
    """The user's publish of sound that the stand-in reports anew since
    `before` (its readings then): a publish of a meeting just left may still
    be held for a while."""
    return next((name for name in common.heard(j)
                 if name.split("#")[0].endswith("/" + j.account) and name not in before), None)


def heard_live(j, stream, since_ms):
    """The stand-in reported `stream` after `since_ms` (monotonic): it still
    holds the publish."""
    now = common.heard(j).get(stream)
    return now is not None and now[3] > since_ms


# How long a member stays muted with the camera off: longer than the 15 s a
# member that sent nothing was once kept (the stand-in looks once a second).
MUTED_SECONDS = 20


def muted_join(j):
    """Joins muted with the camera off (the number pasted in full-width
    digits, as a Chinese input method writes them), does nothing for
    MUTED_SECONDS, then turns both on: the media server sees the picture
    and hears the tone."""
    before, sounds = j.received(), common.heard(j)
    wide = "".join(chr(ord(d) - ord("0") + 0xFF10) for d in ROOM)
    meeting = join(j, ROOM, camera=False, microphone=False, pasted=wide)
    stream = j.wait(30, lambda: own_sound(j, sounds), "the muted member's publish did not connect")
    time.sleep(MUTED_SECONDS)
    since = common.heard(j)[stream][3]
    j.check(common.wait_until(5, lambda: heard_live(j, stream, since)),
            "the media server dropped the member who stayed muted with the camera off")
    j.press("Unmute", "push button", within=r"\(%s\)" % ROOM)
    j.press("Video", "push button", within=r"\(%s\)" % ROOM)
    camera = j.wait(30, own_stream(j, before, "/" + j.account),
                    "no camera frames reached the media server after turning the camera on %d s after the join" %
                    MUTED_SECONDS)
    j.check(growing(j, camera), "the camera's frame count does not grow after turning it on late")
    j.check(common.server_hears(j, stream, harness.MICROPHONE_HZ),
            "the media server does not hear the user's tone after unmuting %d s after the join" % MUTED_SECONDS)
    j.shot("unmuted-late")
    common.leave_meeting(j, meeting, ROOM)


def device_menu(j, before):
    """The device menu's window, shown since `before` (the application's
    windows then): 24 px rows and 10 px above and below them."""
    for w in j.app_windows():
        g = j.geometry(w) if w not in before else None
        if g and 210 <= g["w"] <= 400 and g["h"] > 20 and (g["h"] - 20) % 24 == 0:
            return g
    return None


def choose_last_microphone(j):
    """Chooses the last microphone of the meeting's device menu (the arrow
    beside Mute): its third row from the bottom, above "Stop receiving
    audio" and "Audio settings" (its rows are drawn, not named)."""
    before = set(j.app_windows())
    j.click_control(j.wait_control("Mute", "push button", within=r"\(%s\)" % ROOM),
                    at=lambda x, y, w, h: (x + w + 8, y + h // 2))
    menu = j.wait(10, lambda: device_menu(j, before), "the microphone arrow opened no device menu")
    j.shot("device-menu")
    j.click_at(menu["x"] + menu["w"] // 2, menu["y"] + menu["h"] - 10 - 2 * 24 - 12)
    j.wait(10, lambda: not device_menu(j, before), "choosing a microphone left the device menu open")


def new_microphone(j):
    """The microphone chosen in an earlier meeting is unplugged and another
    plugged in; the next meeting is heard through the new one (its own
    tone), the one the menu ticks."""
    j.trace("unplug the microphone, plug a headset")
    harness.unplug_microphone(j.env, j.state["microphone"])
    headset_hz = harness.MICROPHONE_HZ + 220
    harness.plug_microphone(j.env, j.paths.work, "headset", "Headset", headset_hz)
    # The session's microphone from now on, for the journeys after this one.
    j.state_note(harness.MICROPHONE_NOTE, headset_hz)
    sounds = common.heard(j)
    meeting = join(j, ROOM, camera=False, microphone=True)
    stream = j.wait(30, lambda: own_sound(j, sounds), "no publish of the user's sound")
    j.check(common.server_hears(j, stream, headset_hz),
            "the media server does not hear the new microphone's tone (%s)" % (common.heard(j).get(stream),))
    common.leave_meeting(j, meeting, ROOM)


# A microphone plugged for the device round, and the tone it hears.
MIC_D = "Mic D"
MIC_D_HZ = 550


def open_microphone_menu(j):
    """Opens the device menu of the arrow beside the microphone button (Mute
    or Unmute); its window geometry and the windows before it."""
    before = set(j.app_windows())
    common.activate(j, "(%s)" % ROOM, "no meeting window")
    found = j.wait(20, lambda: j.find("Mute", "push button", within=r"\(%s\)" % ROOM) or
                   j.find("Unmute", "push button", within=r"\(%s\)" % ROOM),
                   "the meeting shows no microphone button (Mute or Unmute)")
    j.click_control(found, at=lambda x, y, w, h: (x + w + 8, y + h // 2))
    menu = j.wait(10, lambda: device_menu(j, before), "the microphone arrow opened no device menu")
    return menu, before


def microphones(j):
    """The session's microphones: its sound server's sources but the
    monitors of its outputs."""
    out = subprocess.run(["pactl", "list", "short", "sources"], env=j.env, capture_output=True, text=True).stdout
    return [line.split("\t")[1] for line in out.splitlines()
            if "\t" in line and not line.split("\t")[1].endswith(".monitor")]


def microphone_rows(menu, count):
    """The rectangles of the menu's `count` microphone rows, top to bottom:
    the rows above "Stop receiving audio" and "Audio settings" (24 px rows,
    10 px above and below them; the popup's rows are drawn, not named)."""
    rows = (menu["h"] - 20) // 24
    return [(menu["x"], menu["y"] + 10 + 24 * i, menu["w"], 24) for i in range(rows - 2 - count, rows - 2)]


def ticked(j, rect):
    """The row shows the menu's tick: white pixels at its right end, where
    no name reaches."""
    x, y, w, h = rect
    area = (x + w - 30, y + 2, 30, h - 4)
    return j.grab(*area).count(area, lambda p: min(p) >= 200) >= 20


def ticked_row(j, rows):
    """The index of the one row of `rows` that shows the tick, else None."""
    marked = [i for i, rect in enumerate(rows) if ticked(j, rect)]
    return marked[0] if len(marked) == 1 else None


def close_menu(j, before):
    j.key("Escape")
    j.wait(10, lambda: not device_menu(j, before), "the device menu stayed open")


def heard_tone(j, stream, tones, seconds=20):
    """The one of `tones` the media server hears in `stream`, else None."""
    def confirmed():
        now = common.heard(j).get(stream)
        found = [hz for hz in tones if now and abs(now[1] - hz) <= 20 and now[2] > -40]
        # A reading across a change of microphone mixes the two tones and
        # may land near a third: what is found must hold in the next readings.
        return found and common.server_hears(j, stream, found[0], seconds=3) and found[0]
    return common.wait_until(seconds, confirmed, step=0.5)


def chosen_microphone_round(j):
    """A microphone chosen in one meeting is the one the next meeting ticks
    and the media server hears: another microphone is plugged; the menu's
    microphone that is not ticked is chosen and its tone heard; after leaving
    and joining again (the camera on) the menu ticks that row and the media
    server hears that tone. The second meeting stays: (its window, the tone
    it sends)."""
    j.trace("plug %s, choose the microphone not ticked, leave, join again" % MIC_D)
    j.wait(10, lambda: "micd" in microphones(j), "the sound server took no %s" % MIC_D)
    count = len(microphones(j))
    # The session's own microphone and the one plugged now: which tone a
    # row carries is learnt by choosing it.
    tones = (harness.MICROPHONE_HZ, harness.MICROPHONE_HZ + 220, MIC_D_HZ)
    sounds = common.heard(j)
    meeting = join(j, ROOM, camera=False)
    stream = j.wait(30, lambda: own_sound(j, sounds), "no publish of the user's sound")
    first = heard_tone(j, stream, tones)
    j.check(first, "the media server hears none of the microphones' tones: %s" % (common.heard(j).get(stream),))
    menu, before = open_microphone_menu(j)
    rows = microphone_rows(menu, count)
    in_use = j.wait(10, lambda: ticked_row(j, rows) is not None and [ticked_row(j, rows)],
                    "the device menu ticks no one microphone")[0]
    j.shot("microphone-menu")
    other = next(i for i in range(len(rows)) if i != in_use)
    x, y, w, h = rows[other]
    j.click_at(x + w // 2, y + h // 2)
    j.wait(10, lambda: not device_menu(j, before), "choosing a microphone left the device menu open")
    chosen = j.wait(20, lambda: heard_tone(j, stream, [hz for hz in tones if hz != first], seconds=1),
                    lambda: "the media server does not hear the microphone chosen instead of the one ticked (%s)" %
                    (common.heard(j).get(stream),))
    common.leave_meeting(j, meeting, ROOM)

    sounds = common.heard(j)
    meeting = join(j, ROOM, camera=True)
    stream = j.wait(30, lambda: own_sound(j, sounds), "no publish of the user's sound in the next meeting")
    menu, before = open_microphone_menu(j)
    rows = microphone_rows(menu, count)
    shown = common.wait_until(10, lambda: ticked_row(j, rows) is not None and [ticked_row(j, rows)])
    shown = shown[0] if shown else None
    j.shot("microphone-menu-next-meeting")
    close_menu(j, before)
    heard = heard_tone(j, stream, tones)
    j.check(shown == other and heard == chosen,
            "in the next meeting the menu ticks microphone row %s (the one chosen: %d, heard at %d Hz) while "
            "the media server hears %s Hz" % (shown, other, chosen, heard))
    return meeting, heard


def media_server_pid(j):
    """The session's media server stand-in: the one writing its output."""
    out = os.path.realpath(j.runtime_file("srs.out"))
    for pid in (p for p in os.listdir("/proc") if p.isdigit()):
        try:
            if os.path.basename(os.readlink("/proc/%s/exe" % pid)) == "zt-srs-standin" and \
                    os.path.realpath(os.readlink("/proc/%s/fd/1" % pid)) == out:
                return int(pid)
        except OSError:
            continue
    return None


# How long the media server stays frozen at least: longer than a connection is
# kept without answers. It stays so until the meeting has said so, for at most
# OUTAGE_LONGEST: a busy machine's application gives up later.
OUTAGE = 40
OUTAGE_LONGEST = 90


def outage_round(j, meeting, hz):
    """In `meeting`, with the microphone (sending `hz`) and the camera on,
    the media server stops answering for 40 s or more: the meeting says the
    own audio and video could not be sent and turns both off. Turned on
    again afterwards, both reach the media server within seconds: the tone
    is heard, the frames counted."""
    room = r"\(%s\)" % ROOM
    pid = media_server_pid(j)
    j.check(pid, "the media server stand-in's process was not found")
    j.trace("the media server stops for %d s" % OUTAGE)
    told = turned_off = None
    stopped = time.monotonic()
    os.kill(pid, signal.SIGSTOP)
    try:
        # The tip shows for five seconds; the microphone's Unmute stays and is
        # looked for once it is told.
        while time.monotonic() - stopped < OUTAGE_LONGEST and not (told and turned_off):
            told = told or common.tip_shows(j, "could not be sent", room)
            turned_off = told and (turned_off or j.find("Unmute", "push button", within=room))
            time.sleep(0.2 if not told else 0.5)
        time.sleep(max(0.0, stopped + OUTAGE - time.monotonic()))
    finally:
        os.kill(pid, signal.SIGCONT)
    j.trace("the media server answers again after %.0f s" % (time.monotonic() - stopped))
    turned_off = turned_off or common.wait_until(10, lambda: j.find("Unmute", "push button", within=room))
    j.check(told, "the meeting did not say that the own audio and video could not be sent")
    j.check(turned_off, "the microphone was not turned off when the own media could not be sent")
    before, sounds = j.received(), common.heard(j)
    j.press("Unmute", "push button", within=room)
    j.press("Video", "push button", within=room)
    turned_on = time.monotonic()
    stream = j.wait(10, lambda: own_sound(j, sounds),
                    "after the outage the microphone turned on sends nothing to the media server")
    camera = j.wait(10, own_stream(j, before, "/" + j.account),
                    "after the outage the camera turned on sends no frames to the media server")
    j.trace("received %.1f s after turning on" % (time.monotonic() - turned_on))
    j.check(common.server_hears(j, stream, hz), "after the outage the media server does not hear the user's tone")
    j.check(growing(j, camera), "after the outage the camera's frame count does not grow")
    j.shot("after-outage")
    common.leave_meeting(j, meeting, ROOM)


def device_rounds(j):
    """With a second microphone plugged: the choice kept from meeting to
    meeting, then an outage of the media server in the second meeting."""
    module = harness.plug_microphone(j.env, j.paths.work, "micd", MIC_D, MIC_D_HZ)
    try:
        outage_round(j, *chosen_microphone_round(j))
    finally:
        harness.unplug_microphone(j.env, module)


def run(j):
    common.back_home(j)
    before, sounds = j.received(), common.heard(j)
    # Noted before the press of Join: the service's time of the join is
    # in that minute or the next.
    joined = time.time()
    meeting = join(j, ROOM, camera=True)
    j.state_note("meeting_joined", joined)
    j.wait(60, lambda: common.shows_pattern(j, common.window_rect(j, meeting)), "no member's video in the meeting")
    j.shot("meeting")
    camera = j.wait(30, own_stream(j, before, "/" + j.account), "no camera frames reached the media server")
    j.check(growing(j, camera), "the camera's frame count at the media server does not grow")
    sound = j.wait(30, lambda: own_sound(j, sounds), "no publish of the user's sound")
    j.check(common.server_hears(j, sound, harness.MICROPHONE_HZ), "the media server does not hear the user's tone")
    choose_last_microphone(j)
    j.check(common.server_hears(j, sound, harness.MICROPHONE_HZ),
            "the media server does not hear the chosen microphone's tone")
    j.wait(20, lambda: common.hears_tone(j, "loudspeaker.monitor", None), "the members are not heard at the loudspeaker")
    chat_beside_maximised(j, meeting)
    panels_round(j, meeting)

    # Another application's window, shared on a plain desktop and with a compositor.
    document = j.other_window(DOCUMENT, DOCUMENT_COLOUR, (700, 120, 600, 420))
    share_round(j, meeting, document, camera, composited=False)
    switch_round(j, meeting, document)
    full_screen_round(j, meeting, document, composited=False)
    full_screen_round(j, meeting, document, composited=True)
    share_round(j, meeting, document, camera, composited=True)
    common.leave_meeting(j, meeting, ROOM)
    j.state_note("meeting_left", time.time())
    muted_join(j)
    new_microphone(j)
    device_rounds(j)
