"""Booking: a cloud meeting booked (on the home list under its day, its
invitation shown), edited, its invitation copied from the row's menu,
deleted; then a room booked, listed and deleted. What reached the service
is read from the REST stand-in's log."""

import json
import re
import subprocess
import time
import urllib.request

from harness import wait_scale
from journeys import common

# A subject of its own in each run: a run again in the same session meets no
# leftover of the last one.
RUN = int(time.time()) % 100000
SUBJECT = "Journey booking %d" % RUN
EDITED = "Journey booking %d moved" % RUN
ROOM_SUBJECT = "Journey room %d" % RUN
MAIN = "^ZuvanorTouch$"
DETAILS = "^Meeting details$"
HEADING = r"^\d{1,2} [A-Z][a-z]{2} "


def requests(j, route):
    return j.rest_log().count(route)


def listed(j, text):
    """The row of the home list whose subject is `text`."""
    return j.find(re.escape(text) + "$", "table cell", within=MAIN, exact=False)


def heading_above(j, text):
    """The day heading the row showing `text` is listed under."""
    heading = None
    for role, name, _, _ in j.controls(within=MAIN):
        if role != "table cell":
            continue
        if re.match(HEADING, name):
            heading = name
        elif text in name:
            return heading
    return None


def listed_under(j, text, day):
    """The day heading the row showing `text` is listed under, looked at
    again for a few seconds until it is `day`: the list read while it is
    filled again after a save can hold the row before its heading."""
    seen = []

    def under_day():
        seen[:] = [heading_above(j, text)]
        return seen[0] and seen[0].startswith(day)
    common.wait_until(5, under_day, step=0.2)
    return seen[0] if seen else None


def row_menu(j, text, item):
    """The row's "…" button (drawn at its right end while the pointer is on
    the row) and an item of its menu. Clicked again while no menu opens: a
    notice over the list ("Copied") takes the pointer until it goes."""
    pattern = r"^\s*%s$" % item
    for _ in range(5):
        row = j.wait_control(re.escape(text) + "$", "table cell", within=MAIN, exact=False)
        x, y, w, h = row[2]
        j.move_pointer(x + w // 2, y + h // 2)
        j.click_control(row, at=lambda x, y, w, h: (x + w - 15, y + h // 2))
        if common.wait_until(3, lambda: j.find(pattern, "label", exact=False)):
            break
    j.press(pattern, "label", exact=False)


def clipboard(j):
    return subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=j.env, capture_output=True,
                          text=True).stdout


def close_details(j, subject):
    """The invitation shown once a booking is saved names the meeting; closed."""
    window = j.wait(20, lambda: j.window_of(DETAILS), "no invitation after saving %s" % subject)
    j.wait(10, lambda: j.shows_text(re.escape("Subject: %s" % subject), within=DETAILS),
           "the invitation does not name %s" % subject)
    j.x("windowactivate", "--sync", window, "key", "alt+F4")
    j.wait(10, lambda: not j.window_of(DETAILS), "the invitation window stayed")


def save_form(j, subject):
    sets = requests(j, "/restapi/roombook/set 200")
    j.press("Done", "push button")
    j.wait(20, lambda: requests(j, "/restapi/roombook/set 200") > sets, "saving %s did not reach the service" % subject)
    close_details(j, subject)
    j.wait(20, lambda: listed(j, subject), "%s is not on the home list" % subject)


def start_day(j):
    """The form's start day, as the home list heads it ("16 Dec")."""
    j.wait_control(r"^\d{4}-\d{2}-\d{2} ", "label", exact=False)
    # The start's and the end's dates: a meeting late in the evening ends
    # the next day, so the start's is the earlier.
    label = min(n for r, n, _, _ in j.controls() if r == "label" and re.match(r"^\d{4}-\d{2}-\d{2} ", n))
    day = time.strptime(label[:10], "%Y-%m-%d")
    return "%d %s " % (day.tm_mday, time.strftime("%b", day))


def delete(j, text):
    deletes = requests(j, "/restapi/roombook/del/")
    row_menu(j, text, "Delete")
    j.press("Delete", "push button")
    j.wait(20, lambda: requests(j, "/restapi/roombook/del/") > deletes, "deleting %s did not reach the service" % text)
    j.wait(20, lambda: not listed(j, text), "%s is still on the home list after deleting" % text)


def taken_spans(j, room):
    """The bookings of `room` as the service keeps them (start, end as
    "yyyyMMddHHmm"), asked for as the application asked. The grid leaves a
    half hour white that a booking only partly covers, or that a booking
    begun before 07:00 runs into; the service refuses those."""
    paths = re.findall(r"GET (/restapi/roombook/schedule/\S+) 200", j.rest_log())
    j.check(paths, "the application never asked for the rooms' bookings")
    url = "http://127.0.0.1:%s%s" % (j.demo["ZT_DEMO_REST_PORT"], paths[-1])
    with urllib.request.urlopen(url, timeout=10) as reply:
        data = json.load(reply)
    spans = []

    def walk(groups):
        for group in groups:
            for schedule in group.get("deviceSchedules", []):
                if room in schedule.get("deviceName", ""):
                    spans.extend((t["startTime"], t["endTime"]) for t in schedule.get("timeZones", []))
            walk(group.get("children", []))

    walk(data["data"]["deviceGroups"])
    return spans


def free_slot(j, room, day, after=None):
    """The first free half hour (drawn white and not booked at the
    service) of `room`'s row on `day`: its slot; with `after` (a time of
    today), one that starts 15 minutes after it or later (a start that
    passes while the form is filled is refused)."""
    controls = j.controls()
    label = [c for c in controls if c[0] == "label" and room in c[1]]
    if not label:
        return None
    x, y = label[0][2][:2]
    slots = [c for c in controls if c[0] == "filler" and re.match(r"^\d\d:\d\d$", c[1])
             and y < c[2][1] < y + 120 and c[2][0] > x]
    taken = taken_spans(j, room)
    image = j.grab()
    for slot in slots:
        if after and int(slot[1][:2]) * 60 + int(slot[1][3:]) < after.tm_hour * 60 + after.tm_min + 15:
            continue
        start = time.strftime("%Y%m%d", day) + slot[1].replace(":", "")
        end = time.strftime("%Y%m%d%H%M", time.localtime(time.mktime(time.strptime(start, "%Y%m%d%H%M")) + 1800))
        if any(start < busy_end and busy_start < end for busy_start, busy_end in taken):
            continue
        sx, sy, sw, sh = slot[2]
        if image.pixel(sx + sw // 2, sy + sh // 2) == (255, 255, 255):
            return slot
    return None


def next_day(j):
    """Tomorrow, picked in the calendar of the room list's date."""
    today = time.localtime()
    j.click_control(j.wait_control(time.strftime("%Y-%m-%d", today), "label"))
    j.wait_control(time.strftime("%b %Y", today), "label")
    days = [c for c in j.controls() if c[0] == "push button" and re.match(r"^\d{1,2}$", c[1])]
    # The grid starts with the last days of the month before.
    first = next(n for n, c in enumerate(days) if c[1] == "1")
    at = next(n for n, c in enumerate(days) if n >= first and c[1] == str(today.tm_mday))
    j.click_control(days[at + 1])
    tomorrow = time.localtime(time.time() + 86400)
    # The calendar closes over the list before a slot under it can be clicked.
    j.wait(10, lambda: not j.find(time.strftime("%b %Y", today), "label") and
           j.find(time.strftime("%Y-%m-%d", tomorrow), "label"), "picking tomorrow left the calendar open")
    return tomorrow


def book_room(j):
    """The first free half hour of the Main room, today or else tomorrow."""
    j.press("Schedule", "push button", within=MAIN)
    j.press("Meeting room", "label")
    j.press("Next", "push button")
    j.wait_control("Main room", "label", exact=False)
    day = time.localtime()
    slot = common.wait_until(5, lambda: free_slot(j, "Main room", day, after=day))
    if not slot:
        day = next_day(j)
        slot = j.wait(10, lambda: free_slot(j, "Main room", day), "the Main room has no free half hour tomorrow")
    j.shot("rooms")
    j.click_control(slot)
    j.press("Confirm", "push button")
    j.fill("Enter a subject", ROOM_SUBJECT)
    save_form(j, ROOM_SUBJECT)
    listed_day = "%d %s " % (day.tm_mday, time.strftime("%b", day))
    heading = listed_under(j, ROOM_SUBJECT, listed_day)
    j.check(heading and heading.startswith(listed_day),
            "the room booking is listed under %r, not under its day %r" % (heading, listed_day))
    j.shot("room-booked")
    delete(j, ROOM_SUBJECT)


def clear_of_the_half_hour(j):
    """The form starts a cloud meeting at the next half hour. Saved just
    before it, the booking's start passes while it is edited, and the edit is
    refused (as it is for a person): the half hour is waited out."""
    now = time.localtime()
    left = (30 - now.tm_min % 30) * 60 - now.tm_sec
    if left < 40 * wait_scale():
        j.trace("waiting %d s for the half hour to pass" % (left + 1))
        time.sleep(left + 1)


def run(j):
    common.back_home(j)
    clear_of_the_half_hour(j)
    j.press("Schedule", "push button", within=MAIN)
    j.press("Cloud meeting", "label")
    j.press("Next", "push button")
    j.fill("Enter a subject", SUBJECT)
    day = start_day(j)
    j.shot("cloud-form")
    save_form(j, SUBJECT)
    heading = listed_under(j, SUBJECT, day)
    j.check(heading and heading.startswith(day), "the booking is listed under %r, not under its day %r" % (heading, day))
    j.shot("booked")

    # Edited from the row's menu: a new subject.
    row_menu(j, SUBJECT, "Edit")
    j.wait_control("Edit meeting")
    j.fill("Enter a subject", EDITED)
    save_form(j, EDITED)
    j.check(not listed(j, SUBJECT), "the old subject is still listed")

    # The invitation, copied from the row's menu.
    row_menu(j, EDITED, "Copy invitation")
    j.wait(10, lambda: "Subject: %s" % EDITED in clipboard(j), "the invitation on the clipboard does not name the meeting")
    j.shot("copied")
    delete(j, EDITED)
    book_room(j)
