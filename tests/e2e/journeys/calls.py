"""Calls: two calls in a row, each with the peer's picture and the own
camera's preview painted, the first heard both ways (the peer hears the
user's tone, the loudspeaker plays the peer's); a share in a call, with the
floating strip shown, whose "New share" picker is closed (the call goes on); a
second caller while busy is refused and the call goes on; a caller whose program
dies in the call: the call ends with the call-ended notice within 3 s, and the
next call works."""

import os
import signal
import subprocess

import harness
from harness import Keeper
from journeys import common

# The second demo user's microphone: the media engine's test tone.
PEER_TONE_HZ = 440

SECOND_CALLER = "8101"  # a seed user who has no client of its own in the demo


def peer_painted(j, window, which):
    rect = common.window_rect(j, window)
    j.wait(30, lambda: common.shows_pattern(j, rect), "%s: no picture of the peer in the call window" % which)
    j.shot(which)


def preview_painted(j, window, which):
    def painted():
        pane = common.own_preview_rect(j, window)
        return pane and common.camera_share(j.grab(*pane), pane) >= 0.15
    j.wait(20, painted, "%s: the own camera's preview is not painted in its pane" % which)


def second_caller(j):
    """A second client of the demo service, on its own account, started in
    this journey: (process, its log, its command pipe)."""
    run = j.runtime
    config = os.path.join(run, "prosody", "prosody.cfg.lua")
    password = os.path.join(j.paths.work, "caller.pw")
    with open(password, "w") as f:
        f.write("caller-secret\n")
    subprocess.run(["prosodyctl", "--config", config, "register", SECOND_CALLER, "localhost", "caller-secret"],
                   check=True, capture_output=True)
    pipe = os.path.join(j.paths.work, "caller.in")
    if os.path.exists(pipe):
        os.remove(pipe)
    os.mkfifo(pipe, 0o600)
    log = os.path.join(j.paths.work, "caller.err")
    build = j.build
    process = subprocess.Popen(
        [os.path.join(build, "tools", "demo-peer", "zt-demo-peer"), "--host", "127.0.0.1", "--port",
         j.demo["ZT_DEMO_XMPP_PORT"], "--domain", "localhost", "--service-jid", "svc@localhost/sim",
         "--account", SECOND_CALLER, "--password-file", password, "--control", pipe],
        stdout=open(os.path.join(j.paths.work, "caller.out"), "w"), stderr=open(log, "w"),
        start_new_session=True, env=dict(j.env, XDG_RUNTIME_DIR=j.paths.work))
    j.wait(30, lambda: "READY" in j.read(os.path.join(j.paths.work, "caller.out")) or process.poll() is not None,
           "the second caller did not start")
    j.check(process.poll() is None, "the second caller ended: %s" % j.read(log)[-500:])
    return process, log, pipe


def call_share(j, window, ended, composited):
    label = "composited" if composited else "plain"
    if composited:
        j.compositor_on()
    j.x("windowactivate", "--sync", window)
    j.press("Share", "push button", within=common.CALL_TITLE)
    j.wait_control("Share", "push button", within=common.PICKER_TITLE)
    j.shot("call-share-picker-%s" % label)
    j.press("Share", "push button", within=common.PICKER_TITLE)
    j.wait(20, lambda: common.sharing(j), "%s: no share bar" % label)
    # The call window gives way to the share: the floating strip stands in for it.
    j.wait(10, lambda: j.find("^Speaking", "label", exact=False),
           "%s: the call's share shows no floating strip" % label)
    common.bar_press(j, "New share")
    picker = j.wait(20, lambda: j.window_of(common.PICKER_TITLE), "%s: \"New share\" opened no picker" % label)
    j.shot("new-share-picker-%s" % label)
    j.x("windowactivate", "--sync", picker, "key", "alt+F4")
    j.wait(10, lambda: not j.window_of(common.PICKER_TITLE), "%s: the picker did not close" % label)
    j.check(j.app_running(), "%s: the application ended when the picker closed" % label)
    j.check(common.ended_calls(j) == ended, "%s: closing the picker ended the call" % label)
    j.check(common.sharing(j), "%s: closing the picker ended the share" % label)
    common.bar_press(j, "End")
    j.wait(20, lambda: j.window_of(common.CALL_TITLE), "%s: the call window did not come back after the share" % label)
    peer_painted(j, window, "after-share-%s" % label)
    preview_painted(j, window, "after-share-%s" % label)
    if composited:
        j.compositor_off()


def run(j):
    common.back_home(j)
    # The session's first call: the second demo user calls, the user answers.
    ended = common.ended_calls(j)
    window = common.take_incoming_call(j)
    peer_painted(j, window, "first-call")
    preview_painted(j, window, "first-call")
    j.check(common.peer_hears(j, harness.MICROPHONE_HZ), "the peer does not hear the user's tone")
    j.wait(20, lambda: common.hears_tone(j, "loudspeaker.monitor", PEER_TONE_HZ),
           "the peer's tone does not play at the loudspeaker")
    common.hang_up(j, window, ended)

    # The next call, answered the same way.
    ended = common.ended_calls(j)
    window = common.take_incoming_call(j)
    peer_painted(j, window, "second-call")

    # A second caller while busy: refused, and the call goes on.
    caller, log, pipe = second_caller(j)
    try:
        j.tell(pipe, "call %s" % j.account)
        j.wait(40, lambda: "call with %s ended" % j.account in j.read(log)
               or "not placed" in j.read(log), "the second caller's call was neither refused nor ended")
        j.check("connected with %s" % j.account not in j.read(log), "the busy user took the second call")
    finally:
        Keeper.stop_process(caller)
    j.check(common.ended_calls(j) == ended, "the second caller ended the running call")
    j.check(j.window_of(common.CALL_TITLE), "the call window went with the second caller")
    peer_painted(j, window, "after-second-caller")

    # The own preview, in this call as in the first.
    preview_painted(j, window, "second-call")

    # A share in the call whose "New share" picker is closed by hand, on a
    # plain desktop and with a compositor.
    for composited in (False, True):
        call_share(j, window, ended, composited)
    common.hang_up(j, window, ended)

    peer_gone(j)
    peer_hangs(j)


def answered_second_call(j, shot):
    """A call of a second caller that the user answers, connected and its
    picture painted (`shot` names the look): the caller's process. A step
    that fails ends the caller."""
    caller, log, pipe = second_caller(j)
    try:
        j.tell(pipe, "call %s" % j.account)
        j.wait(20, lambda: common.incoming_alert(j), "the caller's call does not ring")
        j.press("Accept", "push button")
        window = j.wait(20, lambda: j.window_of(common.CALL_TITLE), "accepting opened no call window")
        j.wait(30, lambda: "connected with %s" % j.account in j.read(log), "the caller's call did not connect")
        peer_painted(j, window, shot)
    except BaseException:
        os.killpg(caller.pid, signal.SIGKILL)
        caller.wait()
        raise
    return caller


def peer_gone(j):
    """A caller whose program dies in the call (SIGKILL): the service tells
    at once; the call ends with the call-ended notice within 3 s, its window
    goes, and the next call is taken as any."""
    caller = answered_second_call(j, "before-peer-gone")
    os.killpg(caller.pid, signal.SIGKILL)
    caller.wait()
    # The notice closes by itself after 3 s: looked for outside the call
    # window, whose walk on a starved machine takes longer.
    j.wait(3, lambda: common.tip_shows(j, "Call ended", "In a call with"),
           "no call-ended notice within 3 s of the caller's end")
    j.shot("peer-gone")
    j.wait(10, lambda: not j.window_of(common.CALL_TITLE), "the call window stayed after the caller's end")
    ended = common.ended_calls(j)
    window = common.take_incoming_call(j)
    peer_painted(j, window, "after-peer-gone")
    common.hang_up(j, window, ended)


def peer_hangs(j):
    """A caller whose program hangs in the call (SIGSTOP): nothing more comes
    of it and the service does not know. Within a few seconds the call window
    says the other side is not responding; when the call then ends, its
    notice says the connection was lost."""
    caller = answered_second_call(j, "before-peer-hangs")
    try:
        os.killpg(caller.pid, signal.SIGSTOP)
        j.wait(5, lambda: j.find("is not responding", "label", within=common.CALL_TITLE, exact=False),
               "the call window did not say within 5 s that the hung caller is not responding")
        j.shot("peer-not-responding")
        # The connection is given up 30 s after the last packet.
        j.wait(40, lambda: common.tip_shows(j, "connection to the other party was lost", "In a call with"),
               "no notice of the lost connection when the hung caller's call ended")
        j.wait(10, lambda: not j.window_of(common.CALL_TITLE), "the call window stayed after the call ended")
    finally:
        os.killpg(caller.pid, signal.SIGKILL)
        caller.wait()
