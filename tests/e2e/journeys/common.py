"""Steps several journeys take: calls, the meeting window, pictures."""

import array
import re
import subprocess

from harness import Failure, wait_until  # noqa: F401 (for the journeys)

CALL_TITLE = "^In a call with"
PICKER_TITLE = "^Choose what to share$"
BAR = "ZuvanorTouch share bar"
# Windows a journey that stopped half-way may leave open.
LEFT_OPEN = ("^Share to a Device$", "^Meeting details$", "^Meeting History$", "^Settings$")
# The confirming button of the alert that closing a meeting or call window shows.
CONFIRM = "^(Leave meeting|Confirm)$"


def sign_in(j):
    """The phone form of the landing page, with the account of `j`."""
    j.wait(60, lambda: j.window_of("^ZuvanorTouch$"), "no main window")
    j.press("Sign In", "push button", seconds=30)
    j.fill("Phone number", j.account)
    j.fill("Password", j.password)
    j.press("Sign In", "push button", within="^ZuvanorTouch$")
    j.wait(30, lambda: "/restapi/getYoqCfg/%s 200" % j.account in j.rest_log(), "the home page did not load")
    j.wait(30, lambda: j.find("Home", "page tab") or j.find("Join", "push button"), "no home page")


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


def tip_shows(j, pattern, besides):
    """A tip of the application (a window of its own that closes by itself
    after a few seconds) holds a label matching `pattern`. Only windows not
    named like `besides` are walked: a walk of a large window on a starved
    machine took longer than such a tip shows."""
    return j.find(pattern, "label", within=r"^(?!.*%s)" % besides, exact=False)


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


def own_preview_rect(j, window, within=CALL_TITLE, who="Demo"):
    """The own camera's pane (in a call, or the own tile of a meeting
    window titled `within`): the nearest container of the label with the
    own name that is taller than a name bar and smaller than the page. With
    `who`, the tile of the member whose name begins so."""
    g = j.geometry(window)
    desktop = j.atspi().DESKTOP_COORDS
    for role, name, rect, node in j.controls(within=within):
        if role != "label" or not name.startswith(who):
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
    activate_home(j)
    if j.find("Home", "push button"):
        home_tab(j)


def activate(j, pattern, failure):
    """Activates the window whose title matches `pattern`, waiting for it."""
    window = j.wait(20, lambda: j.window_of(pattern), failure)
    j.x("windowactivate", "--sync", window)
    return window


def activate_home(j):
    """Activates the home window, waiting for it: it maps again a moment
    after a meeting or call window closes."""
    return activate(j, "^ZuvanorTouch$", "the home window did not come back")


def home_tab(j):
    """The home window's Home tab, pressed until its Join button shows (a
    click that lands while a notice fades is lost)."""
    for _ in range(3):
        j.press("Home", "push button", within="^ZuvanorTouch$")
        if wait_until(5, lambda: j.find("Join", "push button", within="^ZuvanorTouch$")):
            return
    raise Failure("the Home tab does not show the home page")


# --- sound ---------------------------------------------------------------------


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


def hears_tone(j, source, hz):
    """Most 50 ms pieces of a second from `source` hold a tone of `hz` (a
    recording may start with a gap); `hz` None: any clear tone."""
    samples = record(j, source)
    pieces = sorted(tone_hz(samples[i:i + 2400]) for i in range(0, len(samples), 2400))
    middle = pieces[len(pieces) // 2] if pieces else 0
    return middle >= 100 if hz is None else abs(middle - hz) <= 20


HEARD_LINE = re.compile(r"^HEARD (\S+) (\S+) packets (\d+) tone (\d+) level (-?[0-9.]+) at ([0-9.]+)$", re.M)


def heard(j):
    """{stream#publish: (packets, tone Hz, level dBFS, monitored ms)} of the
    media server stand-in's latest reading of each published audio track."""
    latest = {}
    for m in HEARD_LINE.finditer(j.read(j.runtime_file("srs.out"))):
        latest[m.group(1)] = (int(m.group(3)), int(m.group(4)), float(m.group(5)), float(m.group(6)))
    return latest


def server_hears(j, stream, hz, seconds=20):
    """The stand-in receives the audio of `stream` (its packets grow) and
    decodes a tone of `hz` in it, within `seconds`."""
    first = heard(j).get(stream)

    def hears():
        now = heard(j).get(stream)
        return now and (not first or now[0] > first[0] or now[3] > first[3]) and now[0] > 0 and \
            abs(now[1] - hz) <= 20 and now[2] > -40
    if not wait_until(seconds, hears, step=0.5):
        return False
    # Still growing a second later: the track is live, not a last reading.
    before = heard(j).get(stream)
    return wait_until(5, lambda: heard(j).get(stream)[0] > before[0] and abs(heard(j).get(stream)[1] - hz) <= 20,
                      step=0.3)


def peer_hears(j, hz, seconds=20):
    """The second demo user's latest reports of the call show its sound
    growing and holding a tone of `hz`."""
    pattern = re.compile(r"heard (\d+): frames (\d+) tone (\d+) Hz level (-?[0-9.]+) dBFS")

    def reports():
        return pattern.findall(j.peer_log())
    start = len(reports())

    def hears():
        new = reports()[start:]
        return len(new) >= 2 and int(new[-1][1]) > int(new[-2][1]) and abs(int(new[-1][2]) - hz) <= 20
    return wait_until(seconds, hears, step=0.5)
