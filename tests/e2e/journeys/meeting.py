"""Meeting: join the demo meeting with the camera on (its frames reach the
media server), keep the own tile in sight of a maximised window with Chat
open, share another application's window (share frames counted, the share
bar shown), pause (the count stops), resume, annotate (a stroke on the
screen, without and with a compositor), stop, leave."""

import subprocess
import time

from harness import overlaps
from journeys import common
from screens import WAIT_SCALE

ROOM = "600100"
DOCUMENT = "Journey document"
DOCUMENT_COLOUR = (0xff, 0x80, 0x00)


def join(j, room, camera):
    main = j.window_of("^ZuvanorTouch$")
    j.x("windowactivate", "--sync", main)
    j.press("Join", "push button", within="^ZuvanorTouch$")
    j.wait_control("Join Meeting", "push button")
    j.fill("Enter the meeting ID", room)
    box = j.wait_control("Turn on camera", "check box")
    if j.is_checked(box) != camera:
        j.press("Turn on camera", "check box")
    j.shot("join")
    j.press("Join Meeting", "push button")
    return j.wait(30, lambda: j.window_of("(%s)" % room), "no meeting window for %s" % room)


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


def stroke_pixels(j, rect):
    """Pixels of `rect` (inside the other window) far from its one colour:
    what the pen drew over it."""
    image = j.grab(*rect)
    return image.count(rect, lambda p: sum(abs(a - b) for a, b in zip(p, DOCUMENT_COLOUR)) > 150)


def annotate(j, document_rect, label):
    """The pen draws across the middle of the shared window; Clear takes the
    stroke away."""
    common.bar_press(j, "Annotate")
    j.press("Pen", "push button")
    x, y, w, h = document_rect
    band = (x + w // 4 - 10, y + h // 2 - 20, w // 2 + 20, 50)
    j.check(stroke_pixels(j, band) < 20, "%s: the shared window is not of one colour before drawing" % label)
    j.drag([(x + w // 4 + i * w // 40, y + h // 2 + (i % 2) * 6) for i in range(20)])
    j.wait(10, lambda: stroke_pixels(j, band) >= 100, "%s: the pen drew no stroke" % label)
    j.shot("annotated-%s" % label)
    j.press("Clear", "push button")
    j.wait(10, lambda: stroke_pixels(j, band) < 20, "%s: Clear left the stroke" % label)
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
    side = side_window(j, meeting)
    send = j.find("Send", "push button")
    j.check(send and send[2][1] + send[2][3] >= side[1][1] + side[1][3] - 60,
            "the chat does not fill the side window of the maximised meeting window")
    j.shot("maximised-with-chat")
    wm_state(j, meeting, "remove")
    j.press("Chat", "push button", within=r"\(%s\)" % ROOM)
    j.wait(10, lambda: not side_window(j, meeting), "a second Chat left the side window open")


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
        common.wait_until(5, lambda: False)  # five seconds of share
        j.check(common.sharing(j) and growing(j, share), "the share did not last")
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


def run(j):
    common.back_home(j)
    before = j.received()
    # Noted before the press of Join: the service's time of the join is
    # in that minute or the next.
    joined = time.time()
    meeting = join(j, ROOM, camera=True)
    j.state_note("meeting_joined", joined)
    j.wait(60, lambda: common.shows_pattern(j, common.window_rect(j, meeting)), "no member's video in the meeting")
    j.shot("meeting")
    camera = j.wait(30, own_stream(j, before, "/" + j.account), "no camera frames reached the media server")
    j.check(growing(j, camera), "the camera's frame count at the media server does not grow")
    chat_beside_maximised(j, meeting)

    # Another application's window, shared on a plain desktop and with a compositor.
    document = j.other_window(DOCUMENT, DOCUMENT_COLOUR, (700, 120, 600, 420))
    share_round(j, meeting, document, camera, composited=False)
    share_round(j, meeting, document, camera, composited=True)
    common.leave_meeting(j, meeting, ROOM)
    j.state_note("meeting_left", time.time())
