"""Account (from a signed-out session, on the demo's public deployment):
register a new account and sign in with it; forgotten password, then sign
in with the new one; nickname and avatar changed and shown on home; an
e-mail bound. What reached the service is read from the REST stand-in's log."""

import os
import subprocess
import time

# A number of its own in each run: a run again in the same session registers
# anew instead of meeting the account of the last one.
RUN = int(time.time()) % 100000000
NUMBER = "137%08d" % RUN
PASSWORD, NEW_PASSWORD = "Journey1pass", "Journey2pass"
FIRST_NAME, NICKNAME = "Journey New", "Journey Nick"
EMAIL = "journey%d@example.com" % RUN
MAIN = "^ZuvanorTouch$"


def requests(j, route):
    return j.rest_log().count(route)


def get_code(j, field):
    """Asks for a code (the service sees the request) and types the demo's."""
    asked = requests(j, "/restapi/v1/user/authcode ")
    j.press("Get code", "push button")
    j.wait(20, lambda: requests(j, "/restapi/v1/user/authcode ") > asked, "asking for a code did not reach the service")
    j.fill(field, j.demo["ZT_DEMO_CODE"])


def sign_in_with(j, number, password):
    """The phone form; the home page of `number` loads."""
    j.wait_control("Sign in with phone", "label")
    j.fill("Phone number", number)
    j.fill("Password", password)
    loads = requests(j, "/restapi/getYoqCfg/%s 200" % number)
    j.press("Sign In", "push button")
    j.wait(30, lambda: requests(j, "/restapi/getYoqCfg/%s 200" % number) > loads,
           "signing in as %s did not reach the home page's service" % number)
    j.wait(30, lambda: j.find("Join", "push button"), "no home page after signing in as %s" % number)


def verified_page(j, title, password, shown, heard, what):
    """The phone number checked by its code; on the next page (`title`) the
    password twice, with what `shown` fills besides; done once the service
    logged `heard`; then on to the sign-in form."""
    j.fill("Phone number", NUMBER)
    get_code(j, "Verification code")
    j.press("Next", "push button")
    j.wait_control(title, "label")
    shown()
    j.fill("Password, 6 to 20 characters", password)
    j.fill("Enter the password again", password)
    j.press("Done", "push button")
    j.wait(20, lambda: heard in j.rest_log(), "%s did not reach the service" % what)
    j.press("Go to sign in", "push button")


def register(j):
    j.press("Sign Up", "push button")
    verified_page(j, "Your profile", PASSWORD, lambda: j.fill("Enter a nickname", FIRST_NAME),
                  "registered %s " % NUMBER, "the new account")


def reset_password(j):
    j.press("Sign In", "push button", within=MAIN)
    j.press("Forgot password?", "push button")
    j.wait_control("Verify by phone", "label")
    verified_page(j, "Set a new password", NEW_PASSWORD, lambda: None, "new password for %s" % NUMBER,
                  "the new password")


def home_avatar(j):
    """(middle, corner) colours of the avatar on home."""
    x, y, w, h = j.wait_control("Profile", "image", within=MAIN)[2]
    image = j.grab(x, y, w, h)
    return image.pixel(x + w // 2, y + h // 2), image.pixel(x + 2, y + 2)


def red(colour):
    return colour[0] >= 200 and colour[1] <= 60 and colour[2] <= 60


def change_nickname(j):
    j.press("Settings", "push button", within=MAIN)
    j.press("Edit", "push button", within="^Settings$")
    j.key("ctrl+a")
    j.type_text(NICKNAME)
    sets = requests(j, "/restapi/myinf/set ")
    j.press("Submit", "push button", within="^Settings$")
    j.wait(20, lambda: requests(j, "/restapi/myinf/set ") > sets, "the nickname did not reach the service")
    j.wait(20, lambda: j.find(NICKNAME, "label", within=MAIN), "the new nickname is not shown on home")


def change_avatar(j):
    picture = os.path.join(j.artifacts, "avatar.png")
    subprocess.run(["gst-launch-1.0", "-q", "videotestsrc", "num-buffers=1", "pattern=red", "!",
                    "video/x-raw,width=200,height=200", "!", "pngenc", "!", "filesink", "location=" + picture],
                   check=True, capture_output=True)
    j.check(not red(home_avatar(j)[0]), "the avatar on home is red before it was changed")
    j.press("Change avatar", "image", within="^Settings$")
    j.press("Open file", "push button", within="^Change avatar$")
    j.wait_control("File name:", "text", within="^Open file$")
    j.type_text(picture)
    j.key("Return")
    j.wait(10, lambda: not j.find("File name:", "text", within="^Open file$"), "the file dialog stayed")
    sets = requests(j, "/restapi/myinf/set ")
    j.press("Confirm", "push button", within="^Change avatar$")
    j.wait(20, lambda: requests(j, "/restapi/myinf/set ") > sets, "the avatar did not reach the service")

    def shown():
        middle, corner = home_avatar(j)
        return red(middle) and not red(corner)
    j.wait(20, shown, "the new avatar is not shown round on home")


def bind_email(j):
    j.press("Bind e-mail address", "push button", within="^Settings$")
    j.fill("Account password", NEW_PASSWORD)
    j.press("Next", "push button")
    j.fill("E-mail address", EMAIL)
    get_code(j, "Verification code")
    binds = requests(j, "/restapi/account/bindPhoneOrEmail 200")
    j.press("Submit", "push button")
    j.wait(20, lambda: requests(j, "/restapi/account/bindPhoneOrEmail 200") > binds,
           "binding the e-mail did not reach the service")
    j.wait(20, lambda: j.find(EMAIL, "label", within="^Settings$"), "the bound e-mail is not shown on the profile")
    j.shot("bound")
    j.wait(15, lambda: not j.find("Bound successfully", "label"), "the notice of the binding stayed")


def sign_out(j):
    j.press("Settings", "push button", within=MAIN)
    j.press("Sign out", "push button", within="^Settings$")
    j.wait(30, lambda: j.find("Sign Up", "push button"), "signing out did not show the landing page")


def run(j):
    # A run again in the same session finds the last run's account signed in.
    j.wait(60, lambda: j.find("Sign Up", "push button") or j.find("Profile", "image", within=MAIN),
           "no landing page")
    if not j.find("Sign Up", "push button"):
        sign_out(j)
    register(j)
    sign_in_with(j, NUMBER, PASSWORD)
    j.check(j.find(FIRST_NAME, "label", within=MAIN), "home does not show the name given at sign-up")
    j.shot("registered")

    # Signed out from the settings, then a forgotten password.
    sign_out(j)
    reset_password(j)
    sign_in_with(j, NUMBER, NEW_PASSWORD)

    change_nickname(j)
    change_avatar(j)
    j.shot("profile-changed")
    bind_email(j)
    settings = j.window_of("^Settings$")
    if settings:
        j.x("windowactivate", "--sync", settings, "key", "alt+F4")
        j.wait(10, lambda: not j.window_of("^Settings$"), "the settings window stayed")
