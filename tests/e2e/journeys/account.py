"""Account (from a signed-out session): register a new account and sign in
with it; forgotten password, then sign in with the new one; nickname and
avatar changed and shown on home; an e-mail bound."""

import os
import re
import subprocess

NUMBER = "13700137000"
PASSWORD, NEW_PASSWORD = "Journey1pass", "Journey2pass"
NICKNAME = "Journey Nick"


def code(j):
    m = re.search(r"verification code.* is (\d+)", j.read_file(j.paths.work + "/stack.log"))
    return m.group(1) if m else None


def sign_in_with(j, number, password):
    j.press("Sign In", "push button", seconds=30)
    j.fill("Phone number", number)
    j.fill("Password", password)
    j.press("Sign In", "push button")
    j.wait(30, lambda: j.find("Join", "push button"), "no home page after signing in as %s" % number)


def sign_out(j):
    j.press("Settings", "push button", exact=False)
    j.press("Sign out", "push button", exact=False)
    j.press("^(Sign out|OK|Confirm)$", "push button", exact=False)
    j.wait(30, lambda: j.find("Sign Up", "push button"), "signing out did not show the landing page")


def run(j):
    j.wait(60, lambda: j.find("Sign Up", "push button"), "no landing page")
    j.needs("DEMO-FULL")  # the demo offers only the private form, and new accounts cannot sign in
    j.press("Sign Up", "push button")
    j.fill("Phone number", NUMBER)
    j.press("Get code", "push button")
    j.fill("Verification code", code(j))
    j.fill("Password", PASSWORD)
    j.press("Sign Up", "push button")
    sign_in_with(j, NUMBER, PASSWORD)
    j.shot("registered")
    sign_out(j)

    j.press("Sign In", "push button")
    j.press("Forgot password?", "push button")
    j.fill("Phone number", NUMBER)
    j.needs("ACCOUNT-FIX")  # the phone code also starts the e-mail panel's count-down
    j.press("Get code", "push button")
    j.fill("Verification code", code(j))
    j.fill("New password", NEW_PASSWORD)
    j.press("^(Done|Confirm|Reset)$", "push button", exact=False)
    sign_in_with(j, NUMBER, NEW_PASSWORD)

    # Nickname and avatar, shown on home.
    j.press("Settings", "push button", exact=False)
    j.fill("Nickname", NICKNAME)
    j.press("^(Save|Done)$", "push button", exact=False)
    j.wait(20, lambda: j.find(NICKNAME, "label"), "the new nickname is not shown on home")
    avatar = j.wait_control("", "image", within="^ZuvanorTouch$")
    before = j.rect_digest(avatar[2])
    picture = os.path.join(j.paths.work, "avatar.png")
    subprocess.run(["gst-launch-1.0", "-q", "videotestsrc", "num-buffers=1", "pattern=red", "!",
                    "video/x-raw,width=200,height=200", "!", "pngenc", "!", "filesink", "location=" + picture],
                   check=True, capture_output=True)
    j.press("Settings", "push button", exact=False)
    j.press("Avatar", exact=False)
    j.press("^(Choose|Select|Album).*", "push button", exact=False)
    j.wait(10, lambda: j.find("File name", exact=False), "no file dialog for the avatar")
    j.type_text(picture)
    j.key("Return")
    j.press("^(Save|Done|OK)$", "push button", exact=False)
    j.wait(20, lambda: j.rect_digest(avatar[2]) != before, "the new avatar is not shown on home")
    j.press("Bind e-mail", exact=False)
    j.fill("E-mail", "journey@example.com")
    j.press("Get code", "push button")
    j.fill("Verification code", code(j))
    j.press("^(Bind|Done|Confirm)$", "push button", exact=False)
    j.wait(20, lambda: j.shows_text("journey@example.com"), "the bound e-mail is not shown on the profile")
