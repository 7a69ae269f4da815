"""Contacts and history: add a personal contact, edit it, call a contact
(the call connects and its picture is painted), delete the contact; the
meeting of the meeting journey is in the history with its duration."""

import re
import time

from journeys import common, meeting

# Names and numbers of their own in each run: a run again in the same
# session meets no leftover of the last one.
RUN = int(time.time()) % 100000
NAME, NUMBER = "Friend %d" % RUN, "81%05d" % RUN
EDITED, EDITED_NUMBER = "Friend %d renamed" % RUN, "82%05d" % RUN
PERSONAL = r"^Personal contacts\((\d+)\)$"


def personal_count(j):
    cell = j.find(PERSONAL, "table cell", exact=False)
    return int(re.match(PERSONAL, cell[1]).group(1)) if cell else None


def open_personal(j):
    """The personal section opened (its rows shown)."""
    j.wait_control(PERSONAL, "table cell", exact=False, seconds=30)
    if not j.find("李雷 Li Lei", "table cell"):
        j.press(PERSONAL, "table cell", exact=False)
    j.wait_control("李雷 Li Lei", "table cell")


def row_menu(j, name, item):
    """Right-clicks the contact's row and picks an item of its menu."""
    j.press(name, "table cell", button=3)
    j.press(item, "label")


def contact_dialog(j, name, number, notice):
    """Fills the contact dialog and saves; the notice that says so shows
    over the list and goes (it takes the clicks meant for the rows below)."""
    j.fill("Enter a name", name)
    j.fill("Enter a number", number)
    j.press("Save", "push button")
    j.wait(10, lambda: j.find(notice, "label"), "no notice \"%s\"" % notice)
    j.wait(10, lambda: not j.find(notice, "label"), "the notice \"%s\" stayed" % notice)


def duration_shown(j):
    """The detail's "Duration" title is followed by a value."""
    labels = [name for role, name, _, _ in j.controls() if role == "label"]
    at = labels.index("Duration") if "Duration" in labels else -1
    return 0 <= at < len(labels) - 1 and labels[at + 1].strip() not in ("", "-", "0")


def run(j):
    common.back_home(j)
    j.press("Contacts", "push button")
    open_personal(j)
    count = personal_count(j)

    # Add.
    adds = j.sim_log().count("user contact-add from %s@" % j.account)
    j.press("Add Contact", "push button")
    j.wait_control("Enter a name", "text")
    contact_dialog(j, NAME, NUMBER, "Contact added")
    j.wait(20, lambda: j.sim_log().count("user contact-add from %s@" % j.account) > adds,
           "adding the contact did not reach the service")
    j.wait(20, lambda: j.find(NAME, "table cell"), "the new contact is not listed")
    j.check(personal_count(j) == count + 1, "the personal section does not count the new contact")
    j.shot("added")

    # Edit.
    row_menu(j, NAME, "Edit")
    j.wait_control("Enter a name", "text")
    contact_dialog(j, EDITED, EDITED_NUMBER, "Contact saved")
    j.wait(20, lambda: j.find(EDITED, "table cell"), "the edited contact is not listed under its new name")
    j.check(not j.find(NAME, "table cell"), "the old name is still listed")
    j.shot("edited")

    # Call a contact: the second demo user answers.
    ended = common.ended_calls(j)
    connected = j.peer_log().count("connected with %s" % j.account)
    row_menu(j, "李雷 Li Lei", "Video call")
    window = j.wait(20, lambda: j.window_of(common.CALL_TITLE), "calling the contact opened no call window")
    j.wait(30, lambda: j.peer_log().count("connected with %s" % j.account) > connected,
           "the call to the contact did not connect")
    rect = common.window_rect(j, window)
    j.wait(30, lambda: common.shows_pattern(j, rect), "no picture of the called contact")
    j.shot("contact-call")
    common.hang_up(j, window, ended)

    # Delete.
    main = j.window_of("^ZuvanorTouch$")
    j.x("windowactivate", "--sync", main)
    j.press("Contacts", "push button")
    open_personal(j)
    row_menu(j, EDITED, "Delete")
    confirm = j.wait(10, lambda: j.find("^(Delete|OK|Confirm)$", "push button", exact=False),
                     "deleting asked for no confirmation")
    j.press(confirm[1], "push button")
    j.wait(20, lambda: not j.find(EDITED, "table cell"), "the deleted contact is still listed")
    j.check(personal_count(j) == count, "the personal section still counts the deleted contact")

    # History: the meeting of the meeting journey, with its duration.
    joined = j.note("meeting_joined")
    if not joined:
        # Run without the meeting journey: a short meeting of its own.
        joined = time.time()
        common.leave_meeting(j, meeting.join(j, meeting.ROOM, camera=False), meeting.ROOM)
    j.press("Home", "push button")
    j.press("Meeting History", "push button")
    day = time.strftime("%b %d", time.localtime(joined)).replace(" 0", " ")
    at = time.strftime("%H:%M", time.localtime(joined))
    j.needs("DEMO-FULL")  # the demo's history answers only its seed
    j.wait(20, lambda: j.find(r"600100, Time: %s" % at, "table cell", exact=False),
           "the meeting joined at %s is not in the history" % at)
    j.check(j.find(day, "table cell", exact=False), "the history has no heading for %s" % day)
    j.press(r"600100, Time: %s" % at, "table cell", exact=False)
    j.wait(20, lambda: duration_shown(j), "the meeting's detail shows no duration")
    j.shot("history")
