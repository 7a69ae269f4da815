"""Account (from a signed-out session, on the demo's public deployment):
register a new account with its number written "0086 137 ..." and sign in
with it pasted in full-width digits broken over two lines; nickname and
avatar changed and shown on home; an e-mail bound; a forgotten password
recovered through that e-mail (typed with capitals), then the e-mail signs
in with the new one. Then an account made by e-mail typed with capitals
signs in with its address in lower case and a password pasted with its line
end, binds a phone, signs in with that phone, unbinds its own address and
binds it again, and no longer signs in with the phone after unbinding it;
the first account signs in with a code, its number written "(+86)
137-...", after a wrong code is told as one. On the private deployment a
meeting's number is refused as an account, an account is registered and
signs in, binds an e-mail and is closed, and no longer signs in; back on the
public one the demo user signs in and stays signed in. What reached the
service is read from the REST stand-in's log."""

import os
import subprocess
import time

from harness import Failure, wait_until
from journeys import common

# A number of its own in each run: a run again in the same session registers
# anew instead of meeting the account of the last one.
RUN = int(time.time()) % 100000000
NUMBER = "137%08d" % RUN
# The number as people write it: with the country code, grouped by dashes
# and brackets.
NUMBER_DASHED = "(+86) %s-%s-%s" % (NUMBER[:3], NUMBER[3:7], NUMBER[7:])
# With the international prefix for "+"; copied in full-width digits (of a
# Chinese input method) from a text that broke the line.
NUMBER_IDD = "0086 %s %s %s" % (NUMBER[:3], NUMBER[3:7], NUMBER[7:])
NUMBER_WIDE = "%s %s\n%s" % tuple("".join(chr(ord(d) - ord("0") + 0xFF10) for d in part)
                                   for part in (NUMBER[:3], NUMBER[3:7], NUMBER[7:]))
PASSWORD, NEW_PASSWORD = "Journey1pass", "Journey2pass"
FIRST_NAME, NICKNAME = "Journey New", "Journey Nick"
EMAIL = "journey%d@example.com" % RUN
# The bound e-mail as typed at the password recovery.
EMAIL_TYPED = "Journey%d@Example.com" % RUN
MAIN = "^ZuvanorTouch$"
# Made by e-mail sign-up, typed with capitals (it is the account's in lower
# case); made on the private deployment (which signs in by phone) and the
# e-mail it binds.
SIGNUP_EMAIL, SIGNUP_NAME = "Journey.New%d@Example.com" % RUN, "Journey Mail"
PRIVATE_NUMBER, PRIVATE_NAME = "139%08d" % RUN, "Journey Private"
PRIVATE_USER = "journeyuser%d" % RUN
PRIVATE_EMAIL = "journey.private%d@example.com" % RUN
# Bound to the e-mail account, then unbound.
BOUND_PHONE = "136%08d" % RUN
# The demo meeting's number.
MEETING_NUMBER = "600100"
PUBLIC_SERVER, PRIVATE_SERVER = "localhost", "127.0.0.1"


def requests(j, route):
    return j.rest_log().count(route)


def get_code(j, field):
    """Asks for a code (the service sees the request) and types the demo's."""
    asked = requests(j, "/restapi/v1/user/authcode ")
    j.press("Get code", "push button")
    j.wait(20, lambda: requests(j, "/restapi/v1/user/authcode ") > asked, "asking for a code did not reach the service")
    j.wait(20, lambda: j.find("^Resend", "push button", exact=False), "no count-down after the code was sent")
    fill_checked(j, field, j.demo["ZT_DEMO_CODE"])


def fill_checked(j, name, text, tries=3):
    """Fills the field and reads it back: right after the request's progress
    notice closes, the window may take the click for its activation alone."""
    for _ in range(tries):
        j.fill(name, text)
        if wait_until(3, lambda: text in (j.text_of(j.find(name, "text") or (None,) * 4) or "")):
            return
    raise Failure("the field %r does not take %r" % (name, text))


def paste(j, name, text):
    """`text` copied (from a terminal, with its line end) and pasted into the
    field `name`."""
    # xclip stays to serve the clipboard: it must not hold the journey's output.
    subprocess.run(["xclip", "-selection", "clipboard"], input=text.encode(), env=j.env, check=True, timeout=10,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(3):
        j.press(name)
        if wait_until(3, lambda: j.focused(name)):
            break
    j.key("ctrl+a")
    j.key("ctrl+v")


def phone_form(j):
    """The sign-in form, once settled, on its phone kind: it opens on the
    kind of the last sign-in and keeps it."""
    j.wait(20, lambda: j.find("Sign in with phone", "label") or j.find("Sign in with e-mail", "label"),
           "no sign-in form")
    if j.find("Sign in with e-mail", "label"):
        j.press("Sign in with phone", "push button")
    j.wait_control("Sign in with phone", "label")


def refused_sign_in(j, number, password, what):
    """The phone form with `number` and `password` is refused as the
    program's texts say; no home page."""
    phone_form(j)
    j.fill("Phone number", number)
    j.fill("Password", password)
    j.press("Sign In", "push button")
    # The refusal is a tip of three seconds.
    j.wait(20, lambda: common.tip_shows(j, "Wrong account or password", MAIN), "%s was not refused" % what)
    j.check(not j.find("Join", "push button", within=MAIN), "%s reached home" % what)
    j.wait(15, lambda: not j.shows_text("Wrong account or password"), "the refusal stayed")


def sign_in_with(j, number, password, written=None, pasted=None):
    """The phone form, `number` typed as `written` (or `pasted` so); the home
    page of `number` loads."""
    j.wait_control("Sign in with phone", "label")
    if pasted:
        paste(j, "Phone number", pasted)
        # The field takes the number's digits as ASCII ones, its line break as a space.
        taken = pasted.translate({0xFF10 + d: ord("0") + d for d in range(10)}).replace("\n", " ")
        j.wait(10, lambda: j.text_of(j.find("Phone number", "text") or (None,) * 4) == taken,
               "the phone field did not take %r as %r" % (pasted, taken))
    else:
        j.fill("Phone number", written or number)
    j.fill("Password", password)
    loads = requests(j, "/restapi/getYoqCfg/%s 200" % number)
    j.press("Sign In", "push button")
    j.wait(30, lambda: requests(j, "/restapi/getYoqCfg/%s 200" % number) > loads,
           "signing in as %s did not reach the home page's service" % number)
    j.wait(30, lambda: j.find("Join", "push button"), "no home page after signing in as %s" % number)


def checked_by_code(j, field, account, title):
    """`account` typed into `field` and checked by its code; the next page
    (`title`) shows."""
    j.fill(field, account)
    get_code(j, "Verification code")
    j.press("Next", "push button")
    j.wait_control(title, "label")


def password_done(j, password, heard, what):
    """The password twice on the page after the code; done once the service
    logged `heard`; then on to the sign-in form."""
    j.fill("Password, 6 to 20 characters", password)
    j.fill("Enter the password again", password)
    j.press("Done", "push button")
    j.wait(20, lambda: heard in j.rest_log(), "%s did not reach the service" % what)
    j.press("Go to sign in", "push button")


def register(j):
    j.press("Sign Up", "push button")
    # Written with its country code: the account is the number alone.
    checked_by_code(j, "Phone number", NUMBER_IDD, "Your profile")
    j.fill("Enter a nickname", FIRST_NAME)
    password_done(j, PASSWORD, "registered %s " % NUMBER, "the new account")


def reset_password(j):
    """Forgot password, by e-mail: the address bound to the account, typed
    with capitals, gets the code; the new password is the account's."""
    j.press("Sign In", "push button", within=MAIN)
    j.press("Forgot password?", "push button")
    j.wait_control("Verify by phone", "label")
    j.press("Verify by e-mail", "push button")
    # The phone panel slides away; its code field is not the one to fill
    # (the sign-in form beneath has a phone field of its own).
    j.wait_control("Verify by e-mail", "label")
    j.wait(10, lambda: not j.find("Verify by phone", "label"), "the recovery stayed on the phone panel")
    checked_by_code(j, "E-mail address", EMAIL_TYPED, "Set a new password")
    password_done(j, NEW_PASSWORD, "new password for %s" % NUMBER, "the new password through the bound e-mail")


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


def bind_public(j, button, password, field, value, what, shown=None):
    """Public deployment: the password checked, then `value` by its code; the
    profile shows it (`shown` tells when)."""
    j.press(button, "push button", within="^Settings$")
    j.fill("Account password", password)
    j.press("Next", "push button")
    j.fill(field, value)
    get_code(j, "Verification code")
    binds = requests(j, "/restapi/account/bindPhoneOrEmail 200")
    j.press("Submit", "push button")
    j.wait(20, lambda: requests(j, "/restapi/account/bindPhoneOrEmail 200") > binds,
           "binding the %s did not reach the service" % what)
    j.wait(20, shown or (lambda: j.find(value, "label", within="^Settings$")),
           "the bound %s is not shown on the profile" % what)
    j.shot("bound-" + what.replace(" ", "-"))
    j.wait(15, lambda: not j.find("Bound successfully", "label"), "the notice of the binding stayed")


def bind_email(j):
    bind_public(j, "Bind e-mail address", PASSWORD, "E-mail address", EMAIL, "e-mail")


def sign_up_by_email(j):
    """The e-mail tab of the sign-up: the address checked by its code, then
    the profile."""
    j.press("Sign Up", "push button")
    j.press("Sign up by e-mail", "push button")
    # The phone panel slides away; its code field is not the one to fill. A
    # click that landed while the sign-up page itself still slid in is lost:
    # the user clicks again.
    if not wait_until(5, lambda: not j.find("Phone number", "text")) and j.find("Sign up by e-mail", "push button"):
        j.press("Sign up by e-mail", "push button")
    j.wait(10, lambda: not j.find("Phone number", "text"), "the sign-up stayed on the phone panel")
    checked_by_code(j, "E-mail address", SIGNUP_EMAIL, "Your profile")
    j.fill("Enter a nickname", SIGNUP_NAME)
    # The service keeps the address in lower case.
    password_done(j, PASSWORD, "registered %s " % SIGNUP_EMAIL.lower(), "the e-mail account")


def sign_in_by_email(j, email, password, name):
    """The e-mail form, the password pasted with its line end; home shows the
    account's name."""
    # The form opens on the kind of account last verified, e-mail, and keeps
    # it. The sign-up's pages and the sign-in form they came from slide away
    # first: the new form is the one left.
    j.wait(20, lambda: j.find("Sign in with e-mail", "label") and not j.find("Phone number", "text"),
           "the sign-in form did not open on the e-mail form")
    j.fill("E-mail address", email)
    paste(j, "Password", password + "\n")
    j.press("Sign In", "push button", within=MAIN)
    j.wait(30, lambda: j.find(name, "label", within=MAIN),
           "signing in as %s did not reach the home page (the account was made by e-mail sign-up)" % email)


def bind_phone(j, password):
    j.press("Settings", "push button", within=MAIN)
    bind_public(j, "Bind phone number", password, "Phone number", BOUND_PHONE, "phone")
    close_settings(j)


def unbind(j, value, password, what):
    """The Change of the row showing `value` (the lowest label of it: an
    e-mail account's address also names the account above), Unbind, the
    password."""
    j.wait_control(value, "label", within="^Settings$")
    y = max(c[2][1] for c in j.controls("^Settings$") if c[0] == "label" and c[1] == value)
    changes = [c for c in j.controls("^Settings$") if c[0] == "push button" and c[1] == "Change"]
    j.check(changes, "no Change on the profile")
    # The window that just opened may still be placed or laid out: the click
    # waits until the button is drawn still where its node says.
    change = min(changes, key=lambda c: abs(c[2][1] - y))
    j.click_control(change)
    # A click the loaded display lost is made again, as a person would.
    if not wait_until(5, lambda: j.find("Unbind", "push button")):
        j.click_control(change)
    j.press("Unbind", "push button")
    j.fill("Account password", password)
    unbinds = requests(j, "/restapi/account/unBindPhoneOrEmail 200")
    j.press("Next", "push button")
    j.wait(20, lambda: requests(j, "/restapi/account/unBindPhoneOrEmail 200") > unbinds,
           "unbinding the %s did not reach the service" % what)


def unbind_phone(j, password):
    if not j.window_of("^Settings$"):
        j.press("Settings", "push button", within=MAIN)
    unbind(j, BOUND_PHONE, password, "phone")
    j.wait(20, lambda: not j.find(BOUND_PHONE, "label", within="^Settings$"), "the unbound phone is still shown")
    close_settings(j)


def rebind_own_email(j, password):
    """The e-mail account unbinds its own address (a phone is bound), then
    binds it again with a code, typed as at sign-up. The settings stay open."""
    j.press("Settings", "push button", within=MAIN)
    unbind(j, SIGNUP_EMAIL.lower(), password, "own e-mail")
    j.wait(20, lambda: j.find("Bind e-mail address", "push button", within="^Settings$"),
           "the profile does not offer to bind an e-mail after unbinding its own")
    # The bind window closes itself a moment after its notice.
    j.wait(20, lambda: not j.find("Account password") and not j.find("Unbound", "label"),
           "the window of the unbinding stayed")
    bind_public(j, "Bind e-mail address", password, "E-mail address", SIGNUP_EMAIL, "own e-mail",
                lambda: not j.find("Bind e-mail address", "push button", within="^Settings$"))


def sign_in_by_phone_as(j, number, password, name):
    """The phone form with a number bound to another account (and a password
    pasted with its line end): home shows that account's name."""
    phone_form(j)
    j.fill("Phone number", number)
    paste(j, "Password", password + "\n")
    j.press("Sign In", "push button")
    j.wait(30, lambda: j.find(name, "label", within=MAIN), "signing in with the bound phone %s failed" % number)


def sign_in_with_code(j, number, name, wrong_first=False):
    """The phone form's code kind: the code sent to `number` (as it is
    written) signs in; with `wrong_first` a wrong code is refused first,
    told as a wrong code."""
    phone_form(j)
    j.press("Sign in with code", "push button")
    j.wait_control("Get code", "push button")
    j.fill("Phone number", number)
    get_code(j, "Verification code")
    if wrong_first:
        right = j.demo["ZT_DEMO_CODE"]
        fill_checked(j, "Verification code", "".join(str((int(d) + 1) % 10) for d in right))
        j.press("Sign In", "push button")
        j.wait(20, lambda: common.tip_shows(j, "^Wrong verification code$", MAIN), "a wrong code was not told as one")
        j.shot("wrong-code")
        j.check(not j.shows_text("Wrong account or password"), "a wrong code was told as a wrong password")
        j.wait(15, lambda: not j.shows_text("Wrong verification code"), "the refusal stayed")
        fill_checked(j, "Verification code", right)
    j.press("Sign In", "push button")
    j.wait(30, lambda: j.find(name, "label", within=MAIN), "signing in with a code sent to %s failed" % number)


def set_server(j, address):
    """Server Settings from the landing page's settings menu."""
    j.press("Settings", "push button", within=MAIN)
    j.press("Server Settings", "label")
    window = "^Server Settings$"
    j.wait_control("Server address", "label", within=window)
    # The address field is named by what it holds: the first field of the window.
    j.click_control([c for c in j.controls(window) if c[0] == "text"][0])
    j.key("ctrl+a")
    j.type_text(address)
    j.press("Confirm", "push button", within=window)
    j.wait(10, lambda: not j.window_of("^Server Settings$"), "the server settings stayed open")
    private = address == PRIVATE_SERVER
    j.wait(10, lambda: bool(j.find("Private server", "label", within=MAIN)) == private,
           "the landing page does not say whether the server is private")


def refused_private(j, account, notice, what):
    """The private sign-up form filled with `account` is refused with `notice`."""
    j.fill("Enter your phone number", account)
    j.fill("Password, 6 to 20 characters", PASSWORD)
    j.fill("Enter the password again", PASSWORD)
    j.fill("Enter a nickname", PRIVATE_NAME)
    j.press("Next", "push button")
    j.wait(10, lambda: j.shows_text(notice), "%s was taken" % what)
    j.check("registered %s " % account not in j.rest_log(), "%s was registered" % what)
    j.wait(15, lambda: not j.shows_text(notice), "the notice stayed")


def register_private(j):
    """The private deployment's one-page sign-up: the account is the phone
    number the private sign-in form takes."""
    # A click while the settings' notice still covers the page is not taken.
    j.wait(10, lambda: not j.shows_text("^Settings saved$"), "the notice of the server settings stayed")
    j.press("Sign Up", "push button")
    j.wait_control("Create an account", "label")
    # The number of a meeting of the service is no account's.
    refused_private(j, MEETING_NUMBER, "This account cannot be registered", "the demo meeting's number")
    # A name the phone sign-in cannot take is refused before it is sent.
    refused_private(j, PRIVATE_USER, "Please enter a valid phone number", "an account name that cannot sign in")
    j.fill("Enter your phone number", PRIVATE_NUMBER)
    j.press("Next", "push button")
    j.wait(20, lambda: "registered %s " % PRIVATE_NUMBER in j.rest_log(),
           "the private account did not reach the service")
    j.press("Go to sign in", "push button")


def bind_private_email(j):
    """On the private deployment the e-mail is bound with the password, no code."""
    j.press("Settings", "push button", within=MAIN)
    j.press("Bind e-mail address", "push button", within="^Settings$")
    j.fill("E-mail address", PRIVATE_EMAIL)
    j.fill("Account password", PASSWORD)
    binds = requests(j, "/restapi/account/bindPhoneOrEmail 200")
    j.press("Submit", "push button")
    j.wait(20, lambda: requests(j, "/restapi/account/bindPhoneOrEmail 200") > binds,
           "binding the e-mail did not reach the service")
    j.wait(20, lambda: j.find(PRIVATE_EMAIL, "label", within="^Settings$"), "the bound e-mail is not shown")
    j.wait(15, lambda: not j.find("Bound successfully", "label"), "the notice of the binding stayed")


def close_account(j):
    j.press("About", within="^Settings$")
    # A click that lands while the notice of the binding before it goes is
    # lost on a busy machine (the row shows the pointer, the page stays):
    # the user clicks again.
    if not wait_until(5, lambda: j.find("Close account", "push button", within="^Settings$")):
        j.press("About", within="^Settings$")
    j.press("Close account", "push button", within="^Settings$")
    # The question's "Close account" sits beside its "Cancel" (the page has one too),
    # read again at each try: the question may still be moving in.
    j.wait_control("Cancel", "push button")

    def answer():
        cancel = j.find("Cancel", "push button")
        cy = cancel[2][1] if cancel else -100
        for control in j.controls():
            if control[0] == "push button" and control[1] == "Close account" and abs(control[2][1] - cy) < 5:
                j.click_control(control)
        return wait_until(3, lambda: "/restapi/myinf/deactive" in j.rest_log())
    j.check(wait_until(20, answer), "closing the account did not reach the service")
    j.confirm("^Confirm", lambda: j.find("Sign Up", "push button"), "no landing page after closing the account",
              seconds=30)
    j.check("/restapi/myinf/deactive 200" in j.rest_log(), "the service did not close the account")


def stays_signed_in(j, seconds):
    """Home stays, signed in, for `seconds`: no request failure, no landing page."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        j.check(not j.find("Sign Up", "push button"), "signed out again after signing in")
        # A loaded desktop's accessibility bridge can miss a control in one
        # look: gone is what several seconds of looks do not find.
        j.check(wait_until(5, lambda: j.find("Join", "push button", within=MAIN), step=0.3),
                "home went away after signing in")
        time.sleep(0.5)


def sign_out(j):
    j.press("Settings", "push button", within=MAIN)
    # A click the window takes for its activation alone is given again.
    for _ in range(3):
        if j.find("Sign out", "push button", within="^Settings$"):
            j.press("Sign out", "push button", within="^Settings$")
        if wait_until(10, lambda: j.find("Sign Up", "push button")):
            return
    raise Failure("signing out did not show the landing page")


def run(j):
    # A run again in the same session finds the last run's account signed in.
    j.wait(60, lambda: j.find("Sign Up", "push button") or j.find("Profile", "image", within=MAIN),
           "no landing page")
    if not j.find("Sign Up", "push button"):
        sign_out(j)
    register(j)
    sign_in_with(j, NUMBER, PASSWORD, pasted=NUMBER_WIDE)
    j.check(j.find(FIRST_NAME, "label", within=MAIN), "home does not show the name given at sign-up")
    j.shot("registered")

    change_nickname(j)
    change_avatar(j)
    j.shot("profile-changed")
    bind_email(j)
    close_settings(j)

    # Signed out from the settings, then a forgotten password recovered
    # through the bound e-mail, which signs in with the new one.
    sign_out(j)
    reset_password(j)
    sign_in_by_email(j, EMAIL, NEW_PASSWORD, NICKNAME)

    # An account made by e-mail typed with capitals signs in with its
    # address in lower case.
    sign_out(j)
    sign_up_by_email(j)
    sign_in_by_email(j, SIGNUP_EMAIL.lower(), PASSWORD, SIGNUP_NAME)

    # A phone bound to it signs in as it, until it is unbound; meanwhile the
    # account's own address is unbound and bound again. The first account
    # signs in with a code.
    bind_phone(j, PASSWORD)
    sign_out(j)
    j.press("Sign In", "push button", within=MAIN)
    sign_in_by_phone_as(j, BOUND_PHONE, PASSWORD, SIGNUP_NAME)
    rebind_own_email(j, PASSWORD)
    unbind_phone(j, PASSWORD)
    sign_out(j)
    j.press("Sign In", "push button", within=MAIN)
    refused_sign_in(j, BOUND_PHONE, PASSWORD, "the unbound phone")
    sign_in_with_code(j, NUMBER_DASHED, NICKNAME, wrong_first=True)

    # A private deployment: a meeting's number is no account; its account
    # signs in, binds an e-mail and is closed; back on the public deployment
    # the closed account no longer signs in, and a sign-in stays.
    sign_out(j)
    set_server(j, PRIVATE_SERVER)
    register_private(j)
    sign_in_with(j, PRIVATE_NUMBER, PASSWORD)
    j.check(j.find(PRIVATE_NAME, "label", within=MAIN), "home does not show the private account's name")
    bind_private_email(j)
    close_account(j)
    close_settings(j)
    set_server(j, PUBLIC_SERVER)
    j.wait(10, lambda: not j.shows_text("^Settings saved$"), "the notice of the server settings stayed")
    j.press("Sign In", "push button", within=MAIN)
    refused_sign_in(j, PRIVATE_NUMBER, PASSWORD, "the closed account")
    sign_in_with(j, j.account, j.password)
    stays_signed_in(j, 10)
    j.shot("signed-in-after-switch")


def close_settings(j):
    """Alt+F4 on the settings window, again when a busy desktop let the
    first go by before the window had the focus."""
    for _ in range(3):
        settings = j.window_of("^Settings$")
        if not settings:
            return
        j.x("windowactivate", "--sync", settings, "key", "alt+F4")
        if wait_until(5, lambda: not j.window_of("^Settings$")):
            return
    j.wait(1, lambda: not j.window_of("^Settings$"), "the settings window stayed")
