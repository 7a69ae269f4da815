"""Contacts and history: add a personal contact, edit it, call a contact
(the call connects and its picture is painted), delete the contact; the
demo's second user signs in with a code on a second copy of the
application, its number written with the international prefix ("0086 158
..."), a contact saved with its number pasted in full-width digits over two
lines is called and the second copy answers (each hears the other), and
joins the user's own room only with the password the user set for it in
the meeting settings; the meeting of the meeting journey is in the history
with its duration."""

import re
import time

import harness
from journeys import account, common, meeting, two_users

# Names and numbers of their own in each run: a run again in the same
# session meets no leftover of the last one.
RUN = int(time.time()) % 100000
NAME, NUMBER = "Friend %d" % RUN, "81%05d" % RUN
EDITED, EDITED_NUMBER = "Friend %d renamed" % RUN, "82%05d" % RUN
PERSONAL = r"^Personal contacts\((\d+)\)$"
# The demo's second user, its number copied in full-width digits (of a
# Chinese input method) from a text that broke the line, and as the number
# field shows it.
CARD_NAME, CARD_NUMBER, CARD_SHOWN = "Card %d" % RUN, "１５８ ００１５\n８０００", "158 0015 8000"
SECOND_NICKNAME = "王芳 Wang Fang"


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


def contact_dialog(j, name, number, notice, shown=None):
    """Fills the contact dialog (the number typed, or pasted when the field
    is to show it as `shown`) and saves; the notice that says so shows over
    the list and goes (it takes the clicks meant for the rows below)."""
    j.fill("Enter a name", name)
    if shown:
        account.paste(j, "Enter a number", number)
        j.wait(10, lambda: j.text_of(j.find("Enter a number", "text") or (None,) * 4) == shown,
               "the number field did not take %r as %r" % (number, shown))
    else:
        j.fill("Enter a number", number)
    j.press("Save", "push button")
    j.wait(10, lambda: j.find(notice, "label"), "no notice \"%s\"" % notice)
    j.wait(10, lambda: not j.find(notice, "label"), "the notice \"%s\" stayed" % notice)


def call_card_contact(j):
    """A second copy signs in as the demo's second user with a code; the
    contact saved with the second user's pasted number is called, the
    second copy rings and answers, each hears the other; the first hangs
    up; the contact is deleted."""
    second = harness.SecondUser(j, two_users.SECOND_HZ)
    try:
        other = second.open()
        other.wait(60, lambda: other.window_of(account.MAIN), "no main window of the second copy")
        other.press("Sign In", "push button", seconds=30)
        account.sign_in_with_code(other, "0086 " + j.demo["ZT_DEMO_SECOND_ACCOUNT"], SECOND_NICKNAME)

        common.activate_home(j)
        j.press("Contacts", "push button")
        open_personal(j)
        # A run stopped half-way in this session left its contact of the number.
        for _, left, _, _ in [c for c in j.controls() if c[0] == "table cell" and re.match(r"^Card \d+$", c[1])]:
            delete_contact(j, left)
        j.press("Add Contact", "push button")
        j.wait_control("Enter a name", "text")
        contact_dialog(j, CARD_NAME, CARD_NUMBER, "Contact added", shown=CARD_SHOWN)
        j.wait(20, lambda: j.find(CARD_NAME, "table cell"), "the contact of the pasted number is not listed")

        row_menu(j, CARD_NAME, "Video call")
        other.wait(30, lambda: common.incoming_alert(other),
                   "the second user's copy does not ring for the contact's pasted number")
        other.shot("card-incoming")
        other.press("Accept", "push button")
        other.wait(20, lambda: other.window_of(common.CALL_TITLE), "accepting opened no call window")
        window = j.wait(20, lambda: j.window_of(common.CALL_TITLE), "the answered call shows no call window")
        two_users.expect(j, 30, lambda: two_users.heard(j), two_users.tone_of(two_users.SECOND_HZ),
                         "the caller hears the called contact's %d Hz (Hz, dBFS)" % two_users.SECOND_HZ)
        # An earlier journey of the session may have plugged another microphone.
        caller_hz = j.note(harness.MICROPHONE_NOTE) or harness.MICROPHONE_HZ
        two_users.expect(other, 30, lambda: two_users.heard(other), two_users.tone_of(caller_hz),
                         "the called contact hears the caller's %d Hz (Hz, dBFS)" % caller_hz)
        j.shot("card-call")
        common.close_and_confirm(j, window, "call", lambda: not other.window_of(common.CALL_TITLE))
        j.wait(20, lambda: not j.window_of(common.CALL_TITLE), "the call window stayed")

        common.activate_home(j)
        j.press("Contacts", "push button")
        open_personal(j)
        delete_contact(j, CARD_NAME)

        common.home_tab(j)
        join_own_room_with_password(j, other)
    finally:
        second.close()


def room_password_switch(j):
    """The switch of the meeting settings' room password (it has no name of
    its own): right of its label, on the label's line."""
    label = j.wait_control("Meeting Password", "label", within="^Settings$")
    switches = [c for c in j.controls("^Settings$")
                if c[0] == "filler" and c[2][1] == label[2][1] and c[2][0] > label[2][0] + label[2][2]]
    j.check(switches, "no switch beside the room password's label")
    return switches[0]


def set_room_password(j, password):
    """Settings, Meeting: the own room's password switched on and set to
    `password`, or, with none, switched off; the service sees it."""
    j.press("Settings", "push button", within=account.MAIN)
    j.press("Meeting", "push button", within="^Settings$")
    sets = j.rest_log().count("/restapi/myinf/set 200")
    j.click_control(room_password_switch(j))
    if password:
        j.wait_control("Submit", "push button", within="^Settings$")
        field = j.wait(10, lambda: [c for c in j.controls("^Settings$") if c[0] == "text"], "no password field")[0]
        j.click_control(field)
        j.type_text(password)
        j.press("Submit", "push button", within="^Settings$")
    j.wait(20, lambda: j.rest_log().count("/restapi/myinf/set 200") > sets,
           "the room password did not reach the service")
    account.close_settings(j)


def join_own_room_with_password(j, other):
    """The user's room asks the second user for the password the user set;
    with it, the second user is in the room."""
    password = "%04d" % (RUN % 10000)
    set_room_password(j, password)
    try:
        room = j.account
        common.activate_home(other)
        other.press("Join", "push button", within=account.MAIN)
        other.wait_control("Join Meeting", "push button")
        other.fill("Enter the meeting ID", room)
        other.press("Join Meeting", "push button")
        other.wait(20, lambda: other.find("Enter the 4-digit password", "text"),
                   "joining the user's room asked no password")
        other.shot("room-password")
        other.press("Enter the 4-digit password", "text")
        other.type_text(password)
        other.press("Join", "push button", within="^Meeting Password$")
        window = other.wait(30, lambda: other.window_of("(%s)" % room), "the password did not open the room")
        common.leave_meeting(other, window, room)
    finally:
        common.activate_home(j)
        common.home_tab(j)
        set_room_password(j, None)


def delete_contact(j, name):
    row_menu(j, name, "Delete")
    confirm = j.wait(10, lambda: j.find("^(Delete|OK|Confirm)$", "push button", exact=False),
                     "deleting asked for no confirmation")
    j.press(confirm[1], "push button")
    j.wait(20, lambda: not j.find(name, "table cell"), "the deleted contact is still listed")


def shown_duration(j):
    """Seconds of the duration the detail shows ("HH:MM:SS" after its
    "Duration" title), or None."""
    labels = [name for role, name, _, _ in j.controls() if role == "label"]
    at = labels.index("Duration") if "Duration" in labels else -1
    m = re.match(r"^(\d+):(\d\d):(\d\d)$", labels[at + 1].strip()) if 0 <= at < len(labels) - 1 else None
    return int(m.group(1)) * 3600 + int(m.group(2)) * 60 + int(m.group(3)) if m else None


def history_row(j, day, pattern):
    """The history row matching `pattern` listed under the heading of `day`
    ("Dec 16"; the seed holds the same meeting a day earlier)."""
    under = False
    for role, name, rect, node in j.controls():
        if role != "table cell":
            continue
        if re.match(r"^[A-Z][a-z]{2} \d{1,2} ", name):
            under = name.startswith(day + " ")
        elif under and re.search(pattern, name):
            return role, name, rect, node
    return None


def open_history_detail(j, row):
    """The row's "Details" button: drawn in blue at its right while the
    pointer is on the row (not an accessible control of its own)."""
    x, y, w, h = row[2]
    j.move_pointer(x + w // 4, y + h // 2)

    def button():
        image = j.grab(x, y, w, h)
        blue = [(px, py) for py in range(y, y + h, 2) for px in range(x + w // 2, x + w, 2)
                if image.pixel(px, py) == (0x01, 0x7A, 0xFF)]
        return (sum(p[0] for p in blue) // len(blue), sum(p[1] for p in blue) // len(blue)) if len(blue) > 20 else None
    at = j.wait(10, button, "the history row shows no \"Details\" button under the pointer")
    j.click_at(*at)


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
    j.wait(10, lambda: personal_count(j) == count + 1, "the personal section does not count the new contact")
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
    common.activate_home(j)
    j.press("Contacts", "push button")
    open_personal(j)
    delete_contact(j, EDITED)
    # The section's count is its own cell: looked at again as its row goes.
    j.wait(10, lambda: personal_count(j) == count, "the personal section still counts the deleted contact")

    # A number as on a business card, called; its user signed in with a code.
    call_card_contact(j)

    # History: the meeting of the meeting journey, with its duration.
    common.home_tab(j)
    joined = j.note("meeting_joined")
    if not joined:
        # Run without the meeting journey: a short meeting of its own.
        joined = time.time()
        common.leave_meeting(j, meeting.join(j, meeting.ROOM, camera=False), meeting.ROOM)
    j.press("Meeting History", "push button")
    day = time.strftime("%b %d", time.localtime(joined)).replace(" 0", " ")
    # The service's join time may be a minute on from the press of Join.
    at = "(%s)" % "|".join(time.strftime("%H:%M", time.localtime(joined + s)) for s in (0, 60))
    row = j.wait(20, lambda: history_row(j, day, r"600100, Time: %s" % at),
                 "the meeting joined at %s is not in the history under %s" % (at, day))
    details = j.rest_log().count("/restapi/conferenceLog/details")
    open_history_detail(j, row)
    seconds = j.wait(20, lambda: shown_duration(j), "the meeting's detail shows no duration")
    j.check(j.rest_log().count("/restapi/conferenceLog/details") > details, "the detail was not asked of the service")
    j.check(0 < seconds <= time.time() - joined + 60,
            "the detail shows %d s for a meeting joined %d s ago" % (seconds, time.time() - joined))
    j.shot("history")
    history = j.window_of("^Meeting History$")
    if history:
        j.x("windowactivate", "--sync", history, "key", "alt+F4")
        j.wait(10, lambda: not j.window_of("^Meeting History$"), "the history window stayed")
