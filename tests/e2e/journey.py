#!/usr/bin/python3
"""The user journeys through the real application on the demo service.

  journey.py ROOT BUILD start SESSION [--signed-out] [--room-device]
                                                       start a session (and sign in); another demo's
                                                       room device answering beside its own, and
                                                       another demo's connected room device
  journey.py ROOT BUILD run SESSION JOURNEY            run one journey in it
  journey.py ROOT BUILD stop SESSION                   end it and judge the ending
  journey.py ROOT BUILD alone SESSION JOURNEY [...]    all three, for a run by hand
  journey.py ROOT BUILD look SESSION [PNG]             the controls on screen (and a screenshot)

Journeys are the modules of tests/e2e/journeys. Each step is printed as it
is taken. A failing journey leaves its screenshots, the accessible tree and
the logs in BUILD/test-artifacts/journeys/JOURNEY; so does one that runs out
of time (ZT_TEST_SECONDS of a quiet machine, its wall time following the
machine's speed while it runs, and before ctest's time-out: Budget) or is
ended by SIGTERM or SIGINT. Steps that need behaviour not yet
merged end the journey as skipped while their issue is listed in
tests/e2e/waiting.txt (ZT_JOURNEYS_WAITING= runs them all).
"""

import importlib
import importlib.util
import os
import signal
import sys
import threading
import time
import traceback

# The source tree stays clean of compiled modules.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import pace  # noqa: E402
from harness import Failure, Journey, Waiting  # noqa: E402


def missing_tools():
    for tool in ("Xvfb", "openbox", "xdotool", "xwininfo", "xprop", "xmessage", "xsetroot", "gst-launch-1.0",
                 "xcompmgr", "dbus-daemon"):
        if not harness.shutil.which(tool):
            return tool
    if not os.path.exists("/usr/libexec/at-spi-bus-launcher"):
        return "at-spi2-core"
    if importlib.util.find_spec("pyatspi") is None:
        return "python3-pyatspi"
    return None


def tidy(j):
    """After a journey that stopped half-way: back to the home window, so that
    the next journey of the session starts where it expects."""
    from journeys import common
    try:
        common.back_home(j)
    except Exception as e:  # the verdict is given already
        print("the session could not be brought back home: %s" % e)


class OutOfTime(BaseException):
    """The journey's time ran out, or it was told to stop: not an Exception,
    so that no step's own `except Exception` takes it for a failed look."""


class Budget:
    """A journey's time. Its budget, ZT_TEST_SECONDS less the time kept for
    the evidence, is seconds of a quiet machine: the wall time it may take
    follows the machine's speed, read again while it runs (pace.py). ctest's
    time-out allows ZT_TEST_FOLLOW times its own reading of the machine at the
    start: the journey ends itself before that too."""

    def __init__(self, j):
        self.j = j
        self.started = time.monotonic()
        seconds = int(os.environ.get("ZT_TEST_SECONDS") or 0)
        follow = max(1, int(os.environ.get("ZT_TEST_FOLLOW") or 1))
        limit = seconds * harness.WAIT_SCALE
        keep = max(60, limit // 5)  # for the evidence, after OutOfTime
        self.quiet = seconds - max(60, seconds // 5) if seconds else 0
        self.wall = limit * follow - keep if seconds else 0
        self.pace = pace.Pace(harness.WAIT_SCALE)
        self.printed = self.pace.now()
        self.ended = threading.Event()
        self.told = None  # why it ran out, once it did
        self.thread = None

    def watch(self):
        """Tells the main thread once the time is up, and again every few
        seconds should a step swallow it."""
        main = threading.main_thread().ident
        told_at = None
        while not self.ended.wait(1):
            factor = self.pace.now()
            if abs(factor - self.printed) >= 0.5:
                self.printed = factor
                print("%6.1f s  the machine reads x%.1f" % (time.monotonic() - self.j.started, factor), flush=True)
            if self.told is None:
                used, wall = self.pace.quiet_seconds(), time.monotonic() - self.started
                if self.quiet and used >= self.quiet:
                    self.told = "ran out of its %d s of a quiet machine (%.0f s of wall time; %s)" % (
                        self.quiet, wall, self.pace.describe())
                elif self.wall and wall >= self.wall:
                    self.told = "ran out of its %d s of wall time (%.0f s of a quiet machine; %s)" % (
                        self.wall, used, self.pace.describe())
                else:
                    continue
                told_at = time.monotonic()
            elif time.monotonic() - told_at < 5:
                continue
            told_at = time.monotonic()
            signal.pthread_kill(main, signal.SIGALRM)

    def end(self):
        self.ended.set()
        if self.thread:
            self.thread.join(5)
        self.pace.stop()


def end_in_time(j):
    """Ends the step in progress with OutOfTime once the journey's time is
    up (Budget), some time before ctest's time-out would kill the process
    with nothing kept, or on SIGTERM or SIGINT; the rest of the time is for
    keeping the evidence."""
    budget = Budget(j)

    def stop(signum, _):
        why = budget.told if signum == signal.SIGALRM else "was stopped (%s)" % signal.Signals(signum).name
        raise OutOfTime("%s %s after %.0f s, at: %s" % (j.name, why, time.monotonic() - j.started, j.step))
    for signum in (signal.SIGALRM, signal.SIGTERM, signal.SIGINT):
        signal.signal(signum, stop)
    j.budget = budget
    budget.thread = threading.Thread(target=budget.watch, daemon=True)
    budget.thread.start()


def in_time(j):
    """No more OutOfTime: the journey is judged and its evidence kept."""
    j.budget.end()
    # A reminder already on its way is dropped.
    signal.signal(signal.SIGALRM, signal.SIG_IGN)
    for signum in (signal.SIGTERM, signal.SIGINT):
        signal.signal(signum, signal.SIG_DFL)


def print_phases(j):
    print("phases (s): %s" % ", ".join(j.phase_times()), flush=True)


def run_journey(root, build, session, name):
    j = Journey(root, build, session, name)
    started = time.monotonic()
    end_in_time(j)
    try:
        module = importlib.import_module("journeys." + name)
        module.run(j)
        in_time(j)
        print_phases(j)
        print("ok: journey %s (%.0f s)" % (name, time.monotonic() - started))
        j.finish(True)
        return 0
    except Waiting as e:
        in_time(j)
        print_phases(j)
        print("skipped: journey %s after %.0f s: %s" % (name, time.monotonic() - started, e))
        tidy(j)
        j.finish(True)
        return harness.WAITING_EXIT
    except (Exception, OutOfTime) as e:  # any fault of the journey fails it with its evidence
        in_time(j)
        print_phases(j)
        message = str(e) if isinstance(e, (Failure, OutOfTime)) else traceback.format_exc()
        print("FAIL: journey %s after %.0f s: %s" % (name, time.monotonic() - started, message))
        if not j.app_running():
            message += " (the application is no longer running)"
        j.keep_failure(message)
        print("evidence: %s" % j.artifacts)
        print("--- application log ---\n" + log_tail(j.app_log(), 30))
        tidy(j)
        j.finish(False)
        return 1


def log_tail(text, count):
    """The last `count` messages of a log, a message repeated in a row told
    once with its count (a flood of one warning hides what came before)."""
    kept = []
    for line in text.splitlines():
        message = line.split("] ", 3)[-1]
        if kept and kept[-1][0] == message:
            kept[-1][2] += 1
        else:
            kept.append([message, line, 1])
    return "".join("%s%s\n" % (line, " (%d times)" % times if times > 1 else "")
                   for _, line, times in kept[-count:])


def start(root, build, session, signed_out, room_device=False):
    state = harness.start_session(root, build, session, room_device)
    if signed_out:
        return 0
    j = Journey(root, build, session, "%s-sign-in" % session)
    end_in_time(j)
    try:
        from journeys import common
        common.sign_in(j)
    except (Failure, OutOfTime) as e:
        in_time(j)
        print("FAIL: signing in: %s" % e)
        j.keep_failure(str(e))
        print("evidence: %s" % j.artifacts)
        harness.stop_session(build, session)
        return 1
    in_time(j)
    j.finish(True)
    print("ok: session %s on %s, signed in as %s" % (session, state["DISPLAY"], j.account))
    return 0


def stop(build, session):
    state, problems = harness.stop_session(build, session)
    if problems:
        paths = harness.Paths(build, session)
        target = paths.artifacts("%s-end" % session)
        harness.shutil.rmtree(target, ignore_errors=True)
        harness.shutil.copytree(paths.work, target, ignore=harness.shutil.ignore_patterns("*.rgb", "home", "bus"))
        print("FAIL: session %s: %s\nevidence: %s" % (session, "; ".join(problems), target))
        return 1
    print("ok: session %s ended (status %s)" % (session, state.get("status")))
    return 0


def main(argv):
    if len(argv) < 4:
        print(__doc__)
        return 2
    root, build, command = os.path.abspath(argv[0]), os.path.abspath(argv[1]), argv[2]
    rest = argv[3:]
    if command == "keep":
        harness.Keeper(root, build, rest[0], "--room-device" in rest).run()
        return 0
    tool = missing_tools()
    if tool:
        print("skipped: %s is not installed (scripts/setup installs it)" % tool)
        return harness.WAITING_EXIT
    try:
        if command == "start":
            return start(root, build, rest[0], "--signed-out" in rest, "--room-device" in rest)
        if command == "run":
            return run_journey(root, build, rest[0], rest[1])
        if command == "stop":
            return stop(build, rest[0])
        if command == "look":
            j = Journey(root, build, rest[0], "%s-look" % rest[0])
            print(j.dump_controls())
            if len(rest) > 1:
                harness.shutil.copy(j.shot("look"), rest[1])
            j.finish(True)
            return 0
        if command == "alone":
            session, names = rest[0], [n for n in rest[1:] if not n.startswith("--")]
            status = start(root, build, session, "--signed-out" in rest, "--room-device" in rest)
            if status:
                return status
            results = [run_journey(root, build, session, n) for n in names] + [stop(build, session)]
            if any(r not in (0, harness.WAITING_EXIT) for r in results):
                return 1
            return harness.WAITING_EXIT if harness.WAITING_EXIT in results else 0
    except Failure as e:
        print("FAIL: %s" % e)
        return 1
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
