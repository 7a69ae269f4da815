"""Steps several journeys take: calls, the meeting window, pictures."""

import re

from harness import Failure, wait_until  # noqa: F401 (for the journeys)

CALL_TITLE = "^In a call with"
PICKER_TITLE = "^Choose what to share$"
BAR = "ZuvanorTouch share bar"
# Windows a journey that stopped half-way may leave open.
LEFT_OPEN = ("^Share to a Device$", "^Meeting details$", "^Meeting History$", "^Settings$")
# The confirming button of the alert that closing a meeting or call window shows.
CONFIRM = "^(Leave meeting|Confirm)$"


def pattern_pixels(image, rect):
    """Pixels of the test pattern's colour bars in `rect` (yellow, cyan,
    magenta: no part of the interface has them)."""
    yellow = image.count(rect, lambda p: p[0] >= 150 and p[1] >= 150 and p[2] <= 90, step=4)
    cyan = image.count(rect, lambda p: p[0] <= 90 and p[1] >= 150 and p[2] >= 150, step=4)
    magenta = image.count(rect, lambda p: p[0] >= 150 and p[1] <= 90 and p[2] >= 150, step=4)
    return yellow, cyan, magenta


def shows_pattern(j, rect, least=2000):
    image = j.grab(*rect)
    return all(n >= least for n in pattern_pixels(image, rect))


def camera_share(image, rect):
    """The share of `rect` painted with the test camera's grey rings: mid-grey
    pixels (the interface's greys are near white or near black)."""
    grey = image.count(rect, lambda p: max(p) - min(p) <= 24 and 40 <= p[1] <= 215, step=2)
    return grey / float(max(1, rect[2] * rect[3]))


def sharing(j):
    """The share bar is shown: folded ("Sharing", End) or unfolded under the pointer."""
    return j.find(BAR, within="^%s$" % BAR)


def bar_press(j, name):
    """Presses the share bar's button `name`; a folded bar is unfolded by
    the pointer first."""
    within = "^%s$" % BAR
    if not j.find(name, "push button", within=within):
        j.hover(BAR, within=within)
    j.press(name, "push button", within=within)


def window_rect(j, window):
    g = j.geometry(window)
    return (g["x"], g["y"], g["w"], g["h"]) if g else None


def incoming_alert(j):
    return j.find("Accept", "push button")


def take_incoming_call(j, caller_command=None):
    """The second demo user calls; the alert's Accept answers; returns the
    call window once the call connected."""
    connected = j.peer_log().count("connected with %s" % j.account)
    j.peer(caller_command or "call %s" % j.account)
    j.wait(20, lambda: incoming_alert(j), "no incoming-call alert")
    j.shot("incoming")
    j.press("Accept", "push button")
    window = j.wait(20, lambda: j.window_of(CALL_TITLE), "accepting opened no call window")
    j.wait(30, lambda: j.peer_log().count("connected with %s" % j.account) > connected, "the call did not connect")
    return window


def own_preview_rect(j, window, within=CALL_TITLE):
    """The own camera's pane (in a call, or the own tile of a meeting
    window titled `within`): the nearest container of the label with the
    own name that is taller than a name bar and smaller than the page."""
    g = j.geometry(window)
    desktop = j.atspi().DESKTOP_COORDS
    for role, name, rect, node in j.controls(within=within):
        if role != "label" or not name.startswith("Demo"):
            continue
        try:
            raw = node.queryComponent().getExtents(desktop)
            dx, dy = rect[0] - raw.x, rect[1] - raw.y
            parent = node.parent
            while parent is not None:
                e = parent.queryComponent().getExtents(desktop)
                if e.height > 60:
                    if g and e.width * e.height < g["w"] * g["h"] // 2:
                        return (e.x + dx, e.y + dy, e.width, e.height)
                    break
                parent = parent.parent
        except Exception:  # a pane that went meanwhile
            continue
    return None


def close_and_confirm(j, window, what, done):
    """Closes the window by hand and confirms its alert until `done` holds."""
    if not j.find(CONFIRM, "push button", exact=False):
        j.x("windowactivate", "--sync", window, "key", "alt+F4")
    j.wait(10, lambda: j.find(CONFIRM, "push button", exact=False) or not j.geometry(window),
           "closing the %s window asked nothing" % what)
    j.shot("close-%s" % what)
    j.confirm(CONFIRM, done, "confirming did not end the %s" % what)


def hang_up(j, window, ended_before):
    """Closes the call window and confirms; the peer sees the end."""
    close_and_confirm(j, window, "call", lambda: ended_calls(j) > ended_before)
    j.wait(20, lambda: not j.window_of(CALL_TITLE), "the call window stayed")


def ended_calls(j):
    return j.peer_log().count("call with %s ended" % j.account)


def leave_meeting(j, window, room):
    """Closes the meeting window and confirms leaving; the service sees it."""
    leaves = j.sim_log().count("conf act_leave_srs_room from %s@" % j.account)
    close_and_confirm(j, window, "meeting",
                      lambda: j.sim_log().count("conf act_leave_srs_room from %s@" % j.account) > leaves)
    j.wait(20, lambda: not j.window_of("(%s)" % room), "the meeting window stayed")


def back_home(j):
    """Brings the session back to the home window, as a user would: a picker
    closed, a share ended, a call hung up, a meeting left. Run after a
    journey that stopped half-way, so that the next one starts at home."""
    picker = j.window_of(PICKER_TITLE)
    if picker:
        j.x("windowactivate", "--sync", picker, "key", "alt+F4")
        wait_until(5, lambda: not j.window_of(PICKER_TITLE))
    if sharing(j):
        bar_press(j, "End")
        wait_until(10, lambda: not sharing(j))
    for title in LEFT_OPEN:
        window = j.window_of(title)
        if window:
            j.x("windowactivate", "--sync", window, "key", "alt+F4")
            wait_until(5, lambda: not j.window_of(title))
    call = j.window_of(CALL_TITLE)
    if call:
        hang_up(j, call, ended_calls(j))
    for window in j.app_windows():
        name = j.x("getwindowname", window)
        room = re.search(r"\((\d+)\)$", name)
        if room:
            leave_meeting(j, window, room.group(1))
    main = j.wait(20, lambda: j.window_of("^ZuvanorTouch$"), "the home window did not come back")
    j.x("windowactivate", "--sync", main)
    if j.find("Home", "push button"):
        home_tab(j)


def home_tab(j):
    """The home window's Home tab, pressed until its Join button shows (a
    click that lands while a notice fades is lost)."""
    for _ in range(3):
        j.press("Home", "push button", within="^ZuvanorTouch$")
        if wait_until(5, lambda: j.find("Join", "push button", within="^ZuvanorTouch$")):
            return
    raise Failure("the Home tab does not show the home page")
