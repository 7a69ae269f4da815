"""Room device: the BYOM tab finds the demo's room device (by the number the
demo prints) in every search and never another demo's answering on the same
machine, connects it; the device sees the link and the call; the
simulator's colour arrives in the virtual camera's file sink, its tone in
the virtual microphone, and the room's tone plays at the loudspeaker; a
tone a meeting plays on the virtual speaker is heard at the device. Another
demo's room device is connected on the machine all along: its picture never
shows in the sink, and its sounds are in neither the microphone nor what the
device hears. The camera program and the sound bridge killed during the call
come back by themselves and feed the sink and the microphone again. A meeting
sending the room's microphone when BYOM is switched off goes on with the
laptop's, and says so. A window projected to the device and made full
screen: the device's request for touch control is answered by a click on
the question's Cancel. A projection the device never takes ends with its
notice, and the next meeting join works. The device lost in a meeting that
sends the room's microphone (its simulator killed): the media server hears
the laptop's microphone and the meeting says so; the device started again
is connected again and its microphone offered again."""

import json
import os
import re
import signal
import subprocess
import time

import harness
from harness import Keeper
from journeys import common, home_share, meeting

# The simulator's picture and tone (its defaults; the demo sets neither).
DEVICE_COLOUR = (0xc8, 0x28, 0x78)
TONE_HZ = 440
# What a meeting plays on the virtual speaker, for the room to hear.
MEETING_TONE_HZ = 550
# The notice of a projection the device never took.
NO_ANSWER = "did not take the projection"
# What the meeting says of a device in use that went away.
DEVICE_GONE = "is no longer available"
SWITCH = "Use a room device (BYOM)"
# The BYOM page's own window (a device row elsewhere, such as a share
# window left open, is not its list).
PAGE = "^BYOM$"
# A slide show of another application, projected to the device.
SLIDES = "Journey slides"
SLIDES_COLOUR = (0x40, 0x40, 0xa0)


# The switch's fill when on.
SWITCH_ON_COLOUR = (0x01, 0x7a, 0xff)


def switch_on(j):
    """Whether the switch shows on (its fill), as a person sees it; None
    when it is not shown."""
    found = j.find(SWITCH, "filler", within=PAGE)
    if not found:
        return None
    x, y, w, h = found[2]
    image = j.grab(x, y, w, h)
    filled = sum(1 for py in range(y, y + h) for px in range(x, x + w)
                 if all(abs(a - b) <= 24 for a, b in zip(image.pixel(px, py), SWITCH_ON_COLOUR)))
    return filled >= 0.2 * w * h


def turn_switch(j, on):
    """Presses the switch until it shows `on`: a click a starved display
    lost is made again, as a person who sees the switch unchanged does. The
    BYOM window is brought to the front first: the home window maps again a
    moment after a meeting closes, over it."""
    for _ in range(3):
        common.activate(j, PAGE, "the BYOM window is not shown")
        # A click whose change another window hid counts once in front.
        if switch_on(j) == on:
            return
        j.press(SWITCH, "filler", within=PAGE)
        if common.wait_until(5, lambda: switch_on(j) == on, step=0.3):
            return
    common.activate(j, PAGE, "the BYOM window is not shown")
    j.check(switch_on(j) == on, "the switch does not show %s after three clicks" % ("on" if on else "off"))


def sources(j):
    out = subprocess.run(["pactl", "list", "short", "sources"], env=j.env, capture_output=True, text=True).stdout
    return [line.split("\t")[1] for line in out.splitlines() if "\t" in line]


def sink_share(path, colour, within=24):
    """The share of the newest BGRA frame in the file sink (sampled) whose
    colour is near `colour` (red, green, blue); the frame may carry bars."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError:
        return 0.0
    pixels = [data[i:i + 3] for i in range(0, len(data) - 3, 4 * 97)]
    near = sum(1 for b, g, r in pixels if all(abs(a - e) <= within for a, e in zip((r, g, b), colour)))
    return near / float(max(1, len(pixels)))


def sink_keeps_device(j, sink, label):
    """Twenty of the sink's newest pictures over two seconds all show the
    device's colour and none the other demo's room."""
    mixed = []
    for _ in range(20):
        ours, theirs = sink_share(sink, DEVICE_COLOUR), sink_share(sink, harness.OTHER_ROOM_COLOUR)
        if ours < 0.5 or theirs > 0.05:
            mixed.append("%.0f/%.0f %%" % (100 * ours, 100 * theirs))
        time.sleep(0.1)
    j.check(not mixed, "%s the file sink's picture is not the device's (device/other room's colour): %s"
            % (label, ", ".join(mixed)))


def hears_only(j, source, hz):
    """Nearly every 50 ms piece of a second from `source` holds a tone of
    `hz` (a recording may start with a gap): not another's sound mixed in."""
    samples = common.record(j, source)
    pieces = [common.tone_hz(samples[i:i + 2400]) for i in range(0, len(samples), 2400)]
    return sum(1 for p in pieces if abs(p - hz) <= 20) >= 0.9 * len(pieces) - 1


def device_row(j, number):
    return j.find(r"\(%s\) " % re.escape(number), "list item", within=PAGE, exact=False)


def other_rows(j, number):
    """The names of the listed devices other than `number`."""
    return [name for role, name, _, _ in j.controls(PAGE)
            if role == "list item" and re.search(r"\(\d+\) ", name) and "(%s) " % number not in name]


def find_device(j, number, searches=3):
    """The row of the demo's own device. Another demo's device (the same
    name, another number) answers on this machine too: every search (the
    switch off and on again) lists the own device and no other."""
    for search in range(searches):
        if search:
            turn_switch(j, False)
            j.wait(10, lambda: not j.find(r" Connect$", "list item", within=PAGE, exact=False),
                   "turning the switch off kept the list")
            turn_switch(j, True)
        row = common.wait_until(10, lambda: device_row(j, number), step=0.3)
        others = other_rows(j, number)
        j.check(not others, "search %d lists other demos' room devices: %s" % (search + 1, ", ".join(others)))
        j.check(row, "search %d does not find the demo's room device %s" % (search + 1, number))
    return row


def speaker(j):
    """The virtual speaker's sink: its name carries the demo's scope."""
    return "zuvanor_byom_speaker." + j.demo["ZT_VCAM_SCOPE"]


def run(j):
    common.back_home(j)
    number = j.demo["ZT_DEMO_DEVICE_NUMBER"]
    never_taken_projection(j, number)
    sink = j.demo["ZT_DEMO_VIRTUAL_CAMERA"]
    j.check(sink.startswith("file:"), "the demo's virtual camera writes no file: %s" % sink)
    sink = sink[len("file:"):]
    j.press("BYOM", "push button")
    j.wait_control(SWITCH, "label")
    j.press(SWITCH, "filler", within=PAGE)
    # The first switch on says whether the virtual microphone and speaker are set up.
    if common.wait_until(5, lambda: j.find("OK", "push button")):
        j.check(j.find("are ready", "label", exact=False), "the virtual microphone and speaker are not set up")
        j.press("OK", "push button")
    row = find_device(j, number)
    j.shot("found")

    # The row's connect button, at its right end.
    links = sum(1 for e in j.device_events() if e.get("event") == "tcp_connected")
    j.click_control(row, at=lambda x, y, w, h: (x + w - 50, y + h // 2))
    j.wait(30, lambda: re.search(r" Connected$", (device_row(j, number) or ("", ""))[1]),
           "the room device does not show as connected")
    j.check(sum(1 for e in j.device_events() if e.get("event") == "tcp_connected") > links,
            "the room device saw no link")
    j.wait(30, lambda: any(e.get("event") == "receiving_audio" for e in j.device_events()),
           "the room device receives no sound of the call")
    j.shot("connected")

    j.wait(30, lambda: sink_share(sink, DEVICE_COLOUR) >= 0.5,
           "the virtual camera's file sink shows the device's colour on %.0f %% of its picture"
           % (100 * sink_share(sink, DEVICE_COLOUR)))
    sink_keeps_device(j, sink, "beside another demo's room device,")
    microphone = [s for s in sources(j) if "byom_mic" in s]
    j.check(microphone, "no virtual microphone on the sound server: %s" % sources(j))
    j.wait(20, lambda: hears_only(j, microphone[0], TONE_HZ),
           "the virtual microphone does not carry the device's tone alone")

    j.wait(20, lambda: common.hears_tone(j, "loudspeaker.monitor", TONE_HZ), "the room is not heard at the loudspeaker")
    device_hears_meeting(j)
    companions_come_back(j, sink, microphone[0])
    device_lost_in_meeting(j, number)
    byom_off_in_meeting(j)
    disconnect(j, number)
    touch_question_over_full_screen(j, number)


def never_taken_projection(j, number):
    """A projection the device never takes (it sends no answer) ends with
    its notice; a meeting joined next opens at once, and the service sees
    the join."""
    common.activate_home(j)
    j.device(json.dumps({"Sim": "answer", "On": False}))
    try:
        home_share.open_share_window(j)
        row = j.wait(30, lambda: home_share.device_row(j, number), "the share window does not list device %s" % number)
        j.click_control(row, at=lambda x, y, w, h: (x + w - 40, y + h // 2))
        j.wait_control("Desktop", "list item", within=common.PICKER_TITLE, seconds=30)
        j.press("Share", "push button", within=common.PICKER_TITLE)
        j.wait(60, lambda: j.shows_text(NO_ANSWER), "a projection the device never took did not end with its notice")
        j.shot("projection-not-taken")
        j.confirm("^OK$", lambda: not j.shows_text(NO_ANSWER), "the notice stayed after OK")
    finally:
        j.device(json.dumps({"Sim": "answer", "On": True}))
    j.check(not common.sharing(j), "the share bar stayed after the projection nobody took")
    home_share.close_window(j, home_share.SHARE_WINDOW)
    join = "conf act_join_srs_room from %s@localhost/MAC room %s" % (j.account, meeting.ROOM)
    joins = j.sim_log().count(join)
    window = meeting.join(j, meeting.ROOM, camera=False)
    j.wait(20, lambda: j.sim_log().count(join) > joins, "the service saw no join after the projection nobody took")
    common.leave_meeting(j, window, meeting.ROOM)


def device_process(j, number):
    """(pid, argument vector) of the demo's room-device simulator, known by
    its number; (None, None) when none runs."""
    for pid in (p for p in os.listdir("/proc") if p.isdigit()):
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                argv = [a.decode() for a in f.read().split(b"\0")[:-1]]
        except OSError:
            continue
        if argv and os.path.basename(argv[0]) == "byom-device-sim" and "--number" in argv and \
                argv[argv.index("--number") + 1] == number:
            return int(pid), argv
    return None, None


def restart_device(j, argv):
    """The room device started again as the demo started it, on the ports
    it had (a device that comes back answers where it did), its events
    going on in the same file and its control pipe the same."""
    argv = list(argv)
    for option, key in (("--udp-port", "ZT_DEMO_DEVICE_UDP_PORT"), ("--tcp-port", "ZT_DEMO_DEVICE_TCP_PORT"),
                        ("--projection-port", "ZT_DEMO_DEVICE_PROJECTION_PORT")):
        argv[argv.index(option) + 1] = j.demo[key]
    control = os.open(j.demo["ZT_DEMO_DEVICE_CONTROL"], os.O_RDWR)
    try:
        process = subprocess.Popen(argv, stdin=control, stdout=open(j.runtime_file("device.out"), "a"),
                                   stderr=open(j.runtime_file("device.err"), "a"), start_new_session=True)
    finally:
        os.close(control)
    j.state_note(harness.RESTARTED_NOTE, (j.note(harness.RESTARTED_NOTE) or []) + [process.pid])
    return process


def meeting_on_room_microphone(j):
    """A meeting joined that sends the room's microphone (the menu's other
    microphone, which carries the room's tone): its window and the user's
    sound stream at the media server."""
    sounds = common.heard(j)
    window = meeting.join(j, meeting.ROOM, camera=False)
    stream = j.wait(30, lambda: meeting.own_sound(j, sounds), "no publish of the user's sound in the meeting")
    menu, before = meeting.open_microphone_menu(j)
    rows = meeting.microphone_rows(menu, len(meeting.microphones(j)))
    in_use = j.wait(10, lambda: meeting.ticked_row(j, rows) is not None and [meeting.ticked_row(j, rows)],
                    "the meeting's device menu ticks no one microphone")[0]
    x, y, w, h = rows[next(i for i in range(len(rows)) if i != in_use)]
    j.click_at(x + w // 2, y + h // 2)
    j.wait(10, lambda: not meeting.device_menu(j, before), "choosing a microphone left the device menu open")
    j.check(common.server_hears(j, stream, TONE_HZ), "the meeting does not send the room's tone from its microphone")
    return window, stream


def device_lost_in_meeting(j, number):
    """The room device goes away (its simulator killed) in a meeting that
    sends the room's microphone: the media server hears the laptop's own
    microphone and the meeting says so. The device started again is
    connected again by itself, and the room's microphone carries its tone
    again."""
    window, stream = meeting_on_room_microphone(j)

    pid, argv = device_process(j, number)
    j.check(pid, "the room device's simulator does not run")
    os.kill(pid, signal.SIGKILL)
    told = common.wait_until(2, lambda: j.find(DEVICE_GONE, "label", exact=False), step=0.2)
    if told:
        j.shot("device-lost-told")
    j.check(told, "losing the room device in the meeting did not say within 2 s that its microphone went")
    restart_device(j, argv)
    j.check(common.server_hears(j, stream, harness.MICROPHONE_HZ),
            "with the room device lost the media server does not hear the laptop's microphone (%s)"
            % (common.heard(j).get(stream),))
    j.wait(60, lambda: re.search(r" Connected$", (device_row(j, number) or ("", ""))[1]),
           "the room device started again is not connected again")
    microphone = j.wait(30, lambda: [s for s in sources(j) if "byom_mic" in s],
                        "the room device back, its microphone is not offered again")
    j.wait(30, lambda: hears_only(j, microphone[0], TONE_HZ),
           "the room device back, the virtual microphone does not carry its tone")
    common.leave_meeting(j, window, meeting.ROOM)


def byom_off_in_meeting(j):
    """A meeting that uses the room's microphone (the menu's other
    microphone, which carries the room's tone) when BYOM is switched off:
    the media server hears the laptop's own microphone, the meeting says so
    and ticks it. Switched on again, the room's microphone is offered again."""
    window, stream = meeting_on_room_microphone(j)

    common.activate(j, PAGE, "the BYOM window is not shown")
    turn_switch(j, False)
    told = common.wait_until(20, lambda: j.find("is no longer available", "label", exact=False), step=0.3)
    if told:
        j.shot("byom-off-told")
    j.check(told, "switching BYOM off in the meeting did not say that its microphone went")
    j.check(common.server_hears(j, stream, harness.MICROPHONE_HZ),
            "with BYOM off the media server does not hear the laptop's microphone (%s)" % (common.heard(j).get(stream),))
    menu, before = meeting.open_microphone_menu(j)
    j.wait(10, lambda: meeting.ticked_row(j, meeting.microphone_rows(menu, 1)) == 0,
           "with BYOM off the meeting's menu does not tick the laptop's microphone")
    j.shot("byom-off-menu")
    meeting.close_menu(j, before)
    common.leave_meeting(j, window, meeting.ROOM)

    common.activate_home(j)
    turn_switch(j, True)
    j.wait(20, lambda: any("byom_mic" in name for name in sources(j)),
           "switched on again, BYOM does not offer the room's microphone")


def helpers(j):
    """{program: pid} of the helper programs the application runs."""
    return {name: int(pid) for name, pid in (entry.split() for entry in harness.helpers_running(j.runtime))}


def companions_come_back(j, sink, microphone):
    """The camera program and the sound bridge die during the call (SIGKILL):
    both are started again within a few seconds, the file sink shows the
    device's picture again and the virtual microphone carries its tone."""
    before = helpers(j)
    j.check(set(before) == set(harness.HELPER_PROGRAMS), "the helper programs do not run: %s" % before)
    for pid in before.values():
        os.kill(pid, signal.SIGKILL)
    # Emptied: only frames written from now on fill it again.
    open(sink, "wb").close()
    j.wait(10, lambda: all(p not in before.values() for p in helpers(j).values()) and
           set(helpers(j)) == set(harness.HELPER_PROGRAMS),
           "the helper programs were not started again (before: %s)" % before)
    j.wait(30, lambda: sink_share(sink, DEVICE_COLOUR) >= 0.5,
           "after the restart the file sink shows the device's colour on %.0f %% of its picture"
           % (100 * sink_share(sink, DEVICE_COLOUR)))
    sink_keeps_device(j, sink, "after the restart")
    j.wait(20, lambda: hears_only(j, microphone, TONE_HZ),
           "after the restart the virtual microphone does not carry the device's tone alone")
    j.wait(10, lambda: not j.find("unavailable", "label", within=PAGE, exact=False),
           "the page still says the room's camera or microphone is unavailable")
    j.shot("companions-back")


def device_tones(j, count=3):
    """The tones the room device heard in its latest `count` reports."""
    levels = [e for e in j.device_events() if e.get("event") == "audio_level"]
    return [e.get("tone", 0) for e in levels[-count:]]


def device_hears_meeting(j):
    """A tone played on the virtual speaker, as a meeting plays what its
    members say, is heard at the room device."""
    player = subprocess.Popen(["gst-launch-1.0", "-q", "audiotestsrc", "is-live=true", "freq=%d" % MEETING_TONE_HZ,
                               "volume=0.3", "!", "pulsesink", "device=%s" % speaker(j)], env=j.env,
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              start_new_session=True)
    try:
        # Three reports in a row: a mix with another room's speaker may
        # read as the tone now and then.
        if not common.wait_until(20, lambda: all(abs(t - MEETING_TONE_HZ) <= 20 for t in device_tones(j))):
            j.check(False, "the room device does not hear the meeting's tone alone (it hears %s Hz)"
                    % device_tones(j))
    finally:
        Keeper.stop_process(player)


def disconnect(j, number):
    """The switch off: the link ends, the row goes."""
    turn_switch(j, False)
    j.wait(20, lambda: not device_row(j, number), "the device is still listed with the switch off")
    j.wait(20, lambda: any(e.get("event") == "tcp_closed" for e in j.device_events()),
           "the room device's link stayed open with the switch off")


def touch_question_over_full_screen(j, number):
    """A window of another application projected to the device, then made
    full screen and clicked into (a slide show): the device asks for touch
    control; one click on the question's Cancel reaches the device as a
    refusal."""
    slides = j.other_window(SLIDES, SLIDES_COLOUR, (320, 160, 640, 420))
    common.activate_home(j)
    home_share.open_share_window(j)
    row = j.wait(30, lambda: home_share.device_row(j, number), "the share window does not list device %s" % number)
    j.click_control(row, at=lambda x, y, w, h: (x + w - 40, y + h // 2))
    j.wait_control(SLIDES, within=common.PICKER_TITLE, exact=False, seconds=30)
    j.press(SLIDES, within=common.PICKER_TITLE, exact=False)
    successes = len(home_share.device_sent(j, "ShareSuccess"))
    j.press("Share", "push button", within=common.PICKER_TITLE)
    j.wait(30, lambda: len(home_share.device_sent(j, "ShareSuccess")) > successes, "the device did not take the slides")
    meeting.tell_other(j, "fullscreen|%s|1" % slides)
    screen = [int(v) for v in j.x("getdisplaygeometry").split()]
    j.wait(10, lambda: (j.geometry(slides) or {}).get("w", 0) >= screen[0], "the slides did not go full screen")
    j.click_at(screen[0] // 4, screen[1] // 2)
    common.wait_until(1, lambda: False)  # the window manager has raised it

    refusals = len(home_share.device_messages(j, "RejectTouchControl"))
    j.device(json.dumps({"Event": "RequestTouchControl"}))
    j.wait_control("Cancel", "push button", seconds=10)
    j.shot("touch-question-full-screen")
    j.press("Cancel", "push button")
    answered = common.wait_until(10, lambda: len(home_share.device_messages(j, "RejectTouchControl")) > refusals)
    meeting.tell_other(j, "fullscreen|%s|0" % slides)
    j.check(answered, "a click on Cancel of the touch-control question over full-screen slides did not reach the device")
    common.bar_press(j, "End")
    j.wait(20, lambda: not common.sharing(j), "the bar stayed after ending the projection of the slides")
