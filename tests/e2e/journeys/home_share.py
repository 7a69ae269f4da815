"""Home: share by number to the demo room (its screen-only page shows the
share), project to the room device (the simulator counts frames; its tap
moves the pointer inside the shared area), the device closes (the bar
goes). The overlays (bar, border) once more with a compositor."""

import json
import os
import re

from journeys import common


def device_log(j):
    return j.read_file(j.runtime_file("room-device.err"))


def demo_line(j, pattern):
    """A value the demo's start-up lines name (the share room, the device)."""
    m = re.search(pattern, j.read_file(os.path.join(j.paths.work, "stack.log")), re.M)
    return m.group(1) if m else None


def share_by_number(j, number):
    j.press("Share Screen", "push button", button=3)
    j.press("Share to a number", "label")
    j.fill("Enter a number", number)
    j.press("Share", "push button")


def projection(j, composited):
    label = "composited" if composited else "plain"
    if composited:
        j.compositor_on()
    j.needs("DEMO-FULL")  # the demo starts no room device
    device = demo_line(j, r"^demo: .*room device .*?(\d{3,})")
    j.check(device, "the demo names no room device")
    j.press("Share Screen", "push button")
    j.wait_control(device, exact=False, seconds=30)
    j.press(device, exact=False)
    j.needs("SHARE-WHOLE")  # the program quits once a projection connects
    j.wait(30, lambda: j.find("Sharing", "label"), "%s: no share bar for the projection" % label)
    j.wait(30, lambda: re.search(r"frames \d*[1-9]", device_log(j)), "%s: the device counts no frames" % label)
    j.check(j.app_running(), "the application ended during the projection")
    j.shot("projecting-%s" % label)

    # The device taps at 50 % / 50 %: the pointer lands in the middle of the screen.
    j.needs("PROJECTION-TRUTH")
    j.device("tap 0.5 0.5")
    j.wait(10, lambda: pointer_near(j, 720, 450), "%s: the device's tap did not move the pointer" % label)

    # The device closes the link: the bar goes.
    j.device("close")
    j.wait(20, lambda: not j.find("Sharing", "label"), "%s: the bar stayed after the device closed" % label)
    if composited:
        j.compositor_off()


def pointer_near(j, x, y, within=8):
    px, py = j.pointer()
    return abs(px - x) <= within and abs(py - y) <= within


def run(j):
    common.back_home(j)
    j.needs("DEMO-FULL")  # no share target in the demo seed
    room = demo_line(j, r"^demo: share .*?to (\d{3,})")
    j.check(room, "the demo names no room that takes shares")
    share_by_number(j, room)
    j.needs("SHARE-WHOLE")  # the program quits when a home share connects
    j.wait(30, lambda: j.find("Sharing", "label"), "no share bar for the share by number")
    j.check(j.app_running(), "the application ended when the share connected")
    seen = j.sim_log()
    j.check(re.search(r"screen share .* %s" % room, seen) or json.dumps(room) in seen,
            "the service saw no share to %s" % room)
    j.shot("shared-by-number")
    j.hover("Sharing", "label")
    j.press("End", "push button")
    j.wait(20, lambda: not j.find("Sharing", "label"), "the bar stayed after ending the share")
    projection(j, composited=False)
    projection(j, composited=True)
