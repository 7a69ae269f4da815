"""Home: the share window lists the demo's room device; share by number to
the demo room (its screen-only page opens, the service sees the join) and
share there (the page shows the share); share to the demo's second user by
number (the picker opens); project to the room device (the simulator counts
frames; its tap moves the pointer inside the shared area), the device closes
(the bar goes). The overlays (bar, border) once more with a compositor.
Another application's window projected: raised and ringed at once."""

import json
import re

from journeys import common, meeting

SHARE_WINDOW = "^Share to a Device$"
LOST = "connection to the room device was lost"
# Another application's window, projected to the device, and a second
# window of that application over it.
PROJECTED = "Journey projected window"
PROJECTED_COLOUR = (0x30, 0x90, 0xd0)
COVER = "Journey covering window"
COVER_COLOUR = (0x30, 0xb0, 0x60)


def device_row(j, number):
    """The share window's row of the room device `number` (shown with
    blanks between its digit groups)."""
    digits = r"\s?".join(re.escape(d) for d in number)
    return j.find(r"\(%s\) " % digits, "list item", within=SHARE_WINDOW, exact=False)


def open_share_window(j):
    j.press("Share Screen", "push button", within="^ZuvanorTouch$")
    j.wait(20, lambda: j.window_of(SHARE_WINDOW), "Share Screen opened no share window")


def close_window(j, title):
    window = j.window_of(title)
    if window:
        j.x("windowactivate", "--sync", window, "key", "alt+F4")
        j.wait(10, lambda: not j.window_of(title), "the window %s stayed" % title)


def device_events(j, name):
    return [e for e in j.device_events() if e.get("event") == name]


def device_messages(j, event):
    """The messages of `event` the device got over the projection link."""
    return [e for e in device_events(j, "projection_message") if e.get("message", {}).get("Event") == event]


def share_to_room(j, room):
    """The room's number typed in the share window: its screen-only page."""
    joins = j.sim_log().count("conf act_join_srs_room from %s@localhost/MAC room %s" % (j.account, room))
    open_share_window(j)
    j.fill("Enter a device or meeting number", room)
    j.press("Start sharing", "push button", within=SHARE_WINDOW)
    page = j.wait(30, lambda: j.window_of(r"\(%s\)$" % room), "no screen-only page of room %s" % room)
    j.wait(20, lambda: j.sim_log().count("conf act_join_srs_room from %s@localhost/MAC room %s"
                                         % (j.account, room)) > joins,
           "the service saw no join of room %s" % room)
    j.wait_control("Screen projection", "label", within=r"\(%s\)$" % room)
    j.shot("screen-only-page")
    return page


def share_to_user(j, user):
    """Another user's number, typed in the number form of the Share Screen
    menu: the service is asked about the user, the picker opens."""
    asked = j.sim_log().count("user query_user from %s@" % j.account)
    j.press("Share Screen", "push button", within="^ZuvanorTouch$", button=3)
    j.press("Share to a number", "label")
    j.fill("Meeting, device or account number", user)
    j.press("Start sharing", "push button", within=SHARE_WINDOW)
    j.wait(20, lambda: j.sim_log().count("user query_user from %s@" % j.account) > asked,
           "the service was not asked about %s" % user)
    j.wait(20, lambda: j.window_of(common.PICKER_TITLE), "sharing to %s opened no picker" % user)
    j.shot("share-to-user")
    close_window(j, common.PICKER_TITLE)
    close_window(j, SHARE_WINDOW)


def projection(j, number, composited):
    label = "composited" if composited else "plain"
    if composited:
        j.compositor_on()
    open_share_window(j)
    row = j.wait(30, lambda: device_row(j, number), "%s: the share window does not list device %s" % (label, number))
    j.click_control(row, at=lambda x, y, w, h: (x + w - 40, y + h // 2))
    # The device takes the share: the picker offers the whole screen.
    j.wait_control("Desktop", "list item", within=common.PICKER_TITLE, seconds=30)
    j.press("Share", "push button", within=common.PICKER_TITLE)
    j.wait(30, lambda: common.sharing(j), "%s: no share bar for the projection" % label)
    j.wait(30, lambda: any(e.get("frames", 0) > 0 for e in device_events(j, "projection_media")),
           "%s: the device counts no frames" % label)
    j.check(j.app_running(), "the application ended during the projection")
    j.shot("projecting-%s" % label)

    # The device asks to control this computer; allowed, its tap at 10 % /
    # 90 % of what it shows (the bare desktop) puts the pointer there.
    asked = len(device_messages(j, "AcceptTouchControl"))
    j.device(json.dumps({"Event": "RequestTouchControl"}))
    j.confirm("^Confirm$", lambda: len(device_messages(j, "AcceptTouchControl")) > asked,
              "%s: allowing touch control did not reach the device" % label)
    j.wait(10, lambda: j.shows_text("is controlling this computer"), "%s: no mark of the device's control" % label)
    for action in (0, 1):
        j.device(json.dumps({"Event": "TouchControl", "Content": {"Action": action, "Seq": 1, "X": 100, "Y": 900,
                                                                  "Width": 1000, "Height": 1000}}))
    j.wait(10, lambda: pointer_near(j, 144, 810), "%s: the device's tap did not move the pointer" % label)
    j.shot("touch-%s" % label)

    # The device closes the link: the bar and the mark go, a notice says so.
    j.device(json.dumps({"Sim": "close"}))
    j.wait(20, lambda: not common.sharing(j), "%s: the bar stayed after the device closed" % label)
    j.check(not j.shows_text("is controlling this computer"), "%s: the mark of the device's control stayed" % label)
    j.wait(10, lambda: j.shows_text(LOST), "%s: no notice that the projection ended" % label)
    j.shot("device-closed-%s" % label)
    j.confirm("^OK$", lambda: not j.shows_text(LOST), "%s: the notice stayed after OK" % label)
    if composited:
        j.compositor_off()


def projected_window_marked(j, number):
    """Another application's window, projected from behind another window of
    that application and the home window: within 2 s of the device's
    ShareSuccess it is the active window and its border window is mapped
    round it, as after a switch, and the border stays."""
    window = j.other_window(PROJECTED, PROJECTED_COLOUR, (420, 160, 640, 440))
    j.other_window(COVER, COVER_COLOUR, (360, 120, 760, 520))
    common.activate_home(j)
    open_share_window(j)
    row = j.wait(30, lambda: device_row(j, number), "the share window does not list device %s" % number)
    j.click_control(row, at=lambda x, y, w, h: (x + w - 40, y + h // 2))
    j.wait_control(PROJECTED, within=common.PICKER_TITLE, exact=False, seconds=30)
    j.press(PROJECTED, within=common.PICKER_TITLE, exact=False)
    successes = len(device_sent(j, "ShareSuccess"))
    j.press("Share", "push button", within=common.PICKER_TITLE)
    j.wait(30, lambda: len(device_sent(j, "ShareSuccess")) > successes, "the device did not take the window")
    j.wait(2, lambda: j.x("getactivewindow") == window, "the projected window was not raised")
    j.wait(2, lambda: border_round(j, window), "the projected window has no border shown")
    j.check(not common.wait_until(2, lambda: not border_round(j, window)), "the projected window's border went")
    j.shot("projected-window")
    common.bar_press(j, "End")
    j.wait(20, lambda: not common.sharing(j), "the bar stayed after ending the window's projection")
    j.wait(10, lambda: not border_round(j, window), "the border stayed after the projection ended")


def device_sent(j, event):
    """The messages of `event` the device sent over the projection link."""
    return [e for e in device_events(j, "projection_sent") if e.get("message", {}).get("Event") == event]


def border_round(j, window):
    """A mapped window of the application round `window`: each side at most
    the window manager's frame and the border's line beyond the window."""
    g = j.geometry(window)
    if not g:
        return None
    for w in j.app_windows():
        b = j.geometry(w)
        if not b:
            continue
        margins = (g["x"] - b["x"], g["y"] - b["y"], b["x"] + b["w"] - g["x"] - g["w"],
                   b["y"] + b["h"] - g["y"] - g["h"])
        if all(0 <= m <= 40 for m in margins):
            return w
    return None


def pointer_near(j, x, y, within=8):
    px, py = j.pointer()
    return abs(px - x) <= within and abs(py - y) <= within


def run(j):
    common.back_home(j)
    room, user = j.demo["ZT_DEMO_SHARE_ROOM"], j.demo["ZT_DEMO_SHARE_USER"]
    number = j.demo["ZT_DEMO_DEVICE_NUMBER"]

    # The demo's room device in the share window's list.
    open_share_window(j)
    j.wait(30, lambda: device_row(j, number), "the share window does not list the demo's room device %s" % number)
    j.shot("devices")
    close_window(j, SHARE_WINDOW)

    share_to_user(j, user)
    page = share_to_room(j, room)
    before = j.received()
    j.press("Start sharing", "push button", within=r"\(%s\)$" % room)
    # The picker offers the whole screen.
    j.wait_control("Desktop", "list item", within=common.PICKER_TITLE)
    j.press("Share", "push button", within=common.PICKER_TITLE)
    j.wait(30, lambda: common.sharing(j), "no share bar for the share to room %s" % room)
    j.check(j.app_running(), "the application ended when the share connected")
    share = j.wait(30, meeting.own_stream(j, before, ""), "no share frames of room %s reached the media server" % room)
    j.check(share.startswith(room + "/") and meeting.growing(j, share),
            "the share's stream %s is not of room %s or does not grow" % (share, room))
    j.shot("shared-to-room")
    common.bar_press(j, "End")
    j.wait(20, lambda: not common.sharing(j), "the bar stayed after ending the share")
    common.leave_meeting(j, page, room)
    projection(j, number, composited=False)
    projection(j, number, composited=True)
    projected_window_marked(j, number)
