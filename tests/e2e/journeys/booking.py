"""Booking: a cloud meeting and a room booked; both on the home list on
their day; the meeting edited, its invitation copied; both deleted."""

import subprocess
import time

from journeys import common

SUBJECT = "Journey booking"
EDITED = "Journey booking moved"


def today_heading():
    return time.strftime("%d", time.localtime()).lstrip("0") + " "


def listed(j, text):
    """A row of the home list that shows `text`."""
    return j.find(text, "table cell", exact=False)


def row_menu(j, text, item):
    """The row's "…" button (drawn at the row's right end, shown on hover)
    and an item of its menu."""
    _, _, (x, y, w, h), _ = j.wait_control(text, "table cell", exact=False)
    j.move_pointer(x + w // 2, y + h // 2)
    j.click_at(x + w - 30, y + 18)
    j.press(item, exact=False)


def clipboard(j):
    result = subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=j.env, capture_output=True, text=True)
    return result.stdout


def book_cloud(j):
    j.press("Schedule", "push button")
    j.press("Cloud meeting", "label")
    j.press("Next", "push button")
    j.fill("Enter a subject", SUBJECT)
    sets = j.rest_log().count("/restapi/roombook/set")
    j.shot("cloud-form")
    j.press("Done", "push button")
    j.wait(20, lambda: j.rest_log().count("/restapi/roombook/set") > sets, "the booking did not reach the service")


def book_room(j):
    j.press("Schedule", "push button")
    j.press("Meeting room", "label")
    j.press("Next", "push button")
    j.needs("BOOK-FIX")  # the room picker opens beyond the screen edge
    j.press("Main room", exact=False)
    j.press("Done", "push button")


def run(j):
    common.back_home(j)
    book_cloud(j)
    j.needs("DEMO-FULL")  # the stand-in answers a booking without its id
    j.wait(20, lambda: listed(j, SUBJECT), "the booked meeting is not on the home list")
    j.check(listed(j, today_heading()), "the home list has no heading for today")
    j.shot("booked")

    # Edit: the row's menu, a new subject.
    row_menu(j, SUBJECT, "Edit")
    j.fill("Enter a subject", EDITED)
    j.press("Done", "push button")
    j.wait(20, lambda: listed(j, EDITED), "the edited meeting is not on the home list")

    # The invitation, copied from the row's menu.
    row_menu(j, EDITED, "Copy")
    j.wait(10, lambda: EDITED in clipboard(j), "the invitation on the clipboard does not name the meeting")

    book_room(j)
    j.wait(20, lambda: listed(j, "Main room"), "the booked room is not on the home list")

    # Delete both.
    for text in (EDITED, "Main room"):
        row_menu(j, text, "Delete")
        j.press("^(Delete|OK|Confirm)$", "push button", exact=False)
        j.wait(20, lambda: not listed(j, text), "%s is still on the home list after deleting" % text)
