"""The application process driven as a user drives it, for the journeys.

A session is one private X display (Xvfb + openbox), one private session bus
with the accessibility bus on it, one demo service (scripts/demo-stack) and
one `ZuvanorTouch` started with the stack's environment, as scripts/run
starts it. A keeper process owns them all: `start` spawns it and waits until
the application shows its window; journeys attach to the running session
through its state file; `stop` asks the keeper to end the application with
SIGTERM, then the service and the display, and judges how the application
ended.

Journeys find controls by their accessible names (Qt's AT-SPI bridge) or by
what the screen shows, and act with the real pointer and keys (XTest through
xdotool): nothing calls into the application. What reached the service is
read from the stand-ins' counters and logs.
"""

import copy
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from screens import (WAIT_SCALE, Failure, Image, Run, compositor_running, free_port, save_screen,  # noqa: E402
                     wait_scale, wait_until, x_grab, x_screen_size, WIDTH, HEIGHT)

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "tools", "bench"))
import benchlib  # noqa: E402  (the media server stand-in's RECEIVED lines)

# Exit status of a journey that stopped at a step waiting for work not yet
# merged (ctest's SKIP_RETURN_CODE).
WAITING_EXIT = 77


class Waiting(Exception):
    """A step needs behaviour listed in waiting.txt as not yet there."""


read = Run.read


class PortTaken(Exception):
    """A server of the demo service found its port taken."""


def tail(path, lines=20):
    return "".join(read(path).splitlines(True)[-lines:])


def load():
    """The machine's load, for messages about waits that ran out."""
    return "load %.1f %.1f %.1f on %d CPUs" % (os.getloadavg() + (os.cpu_count(),))


def pid_running(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (OSError, IndexError):
        return False


def planted():
    """Faults planted on purpose, to see the journeys' checks fail
    (ZT_JOURNEY_PLANT, a comma list): "black-video" makes every member's
    video black, "no-camera" leaves the application without a camera."""
    return set(os.environ.get("ZT_JOURNEY_PLANT", "").split(","))


# --- the session -------------------------------------------------------------


class Paths:
    def __init__(self, build, session):
        self.build = os.path.abspath(build)
        self.work = os.path.join(self.build, "journeys", session)
        self.state = os.path.join(self.work, "session.json")
        self.keeper_log = os.path.join(self.work, "keeper.log")

    def artifacts(self, name):
        return os.path.join(self.build, "test-artifacts", "journeys", name)


def received_pictures(paths):
    """The folder where the media server stand-in keeps the newest picture
    of each published video track."""
    return os.path.join(paths.work, "srs-pictures")


def load_state(paths):
    text = read(paths.state)
    return json.loads(text) if text else {}


def save_state(paths, state):
    tmp = paths.state + ".tmp"
    with open(tmp, "w") as f:
        json.dump(state, f, indent=1)
    os.replace(tmp, paths.state)


class Keeper(Run):
    """Owns the session's processes; started detached by `start`, ended by
    SIGTERM (from `stop`) or when the session outlives its bound. The display
    is the screens run's (Xvfb, openbox, a desktop colour)."""

    def __init__(self, root, build, session, room_device=False):
        self.paths = Paths(build, session)
        Run.__init__(self, root, os.path.abspath(build), "en", False, None, self.paths.work)
        self.session = session
        self.room_device = room_device
        self.app = None
        self.state = {"session": session, "keeper": os.getpid()}
        self.stopping = False

    def log(self, text):
        print("%s keeper: %s" % (time.strftime("%H:%M:%S"), text), flush=True)

    def start_bus(self, env):
        """A private session bus that knows only the accessibility bus (no
        keyring: secrets go to the application's private file)."""
        folder = os.path.join(self.paths.work, "bus")
        os.makedirs(os.path.join(folder, "services"), exist_ok=True)
        with open(os.path.join(folder, "services", "org.a11y.Bus.service"), "w") as f:
            f.write("[D-BUS Service]\nName=org.a11y.Bus\nExec=/usr/libexec/at-spi-bus-launcher\n")
        with open(os.path.join(folder, "bus.conf"), "w") as f:
            f.write('<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"\n'
                    ' "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">\n'
                    "<busconfig><type>session</type><listen>unix:dir=%s</listen><auth>EXTERNAL</auth>"
                    "<servicedir>%s/services</servicedir><policy context=\"default\">"
                    "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                    "<allow own=\"*\"/></policy></busconfig>\n" % (folder, folder))
        read_end, write_end = os.pipe()
        self.start(["dbus-daemon", "--config-file", os.path.join(folder, "bus.conf"), "--nofork",
                                   "--print-address=%d" % write_end], pass_fds=(write_end,), env=env,
                   stdout=subprocess.DEVNULL, stderr=open(os.path.join(folder, "bus.log"), "w"))
        os.close(write_end)
        with os.fdopen(read_end) as f:
            address = f.readline().strip()
        if not address:
            raise Failure("the session bus did not start:\n" + tail(os.path.join(folder, "bus.log")))
        env["DBUS_SESSION_BUS_ADDRESS"] = address
        return env

    def start_sound(self, env):
        """The session's sound server; its microphone hears the user's tone
        (MICROPHONE_HZ)."""
        env, self.state["microphone"] = start_sound_server(self, self.paths.work, env, MICROPHONE_HZ)
        return env

    def start_stack(self, env):
        # A port free when chosen may be another test's by the time a server
        # of the stack binds it: the stack is started again on new ports.
        for attempt in range(3):
            try:
                return self.start_stack_once(env)
            except PortTaken as taken:
                if attempt == 2:
                    raise Failure(str(taken))
                print("the demo service found a port taken: started again on new ports", flush=True)

    def start_stack_once(self, env):
        shutil.rmtree(received_pictures(self.paths), ignore_errors=True)
        env = dict(env, ZT_DEMO_XMPP_PORT=str(free_port()), LANGUAGE="en_US:en", LANG="C.UTF-8",
                   # Every member's video is one known pattern, looked for on
                   # the screen; what arrives of each publish is kept small.
                   ZT_DEMO_SRS_ARGS="--video-pattern %s" % ("black" if "black-video" in planted() else "smpte"),
                   ZT_DEMO_SRS_PICTURES=received_pictures(self.paths))
        env_file = os.path.join(self.paths.work, "stack.env")
        # The stack's command hands its environment over and waits; the
        # keeper starts the application with it, as the stack would.
        command = ["sh", "-c", 'env -0 > "$0.tmp" && mv "$0.tmp" "$0" && exec sleep 100000', env_file]
        stack_log = os.path.join(self.paths.work, "stack.log")
        stack = self.start([os.path.join(self.root, "scripts", "demo-stack"), self.build] + command, env=env,
                           stdout=open(stack_log, "w"), stderr=subprocess.STDOUT)
        # The stack bounds each stand-in's start and ends when one fails.
        wait_until(180, lambda: os.path.exists(env_file) or stack.poll() is not None)
        if not os.path.exists(env_file):
            how = "it ended with status %s" % stack.returncode if stack.poll() is not None else \
                "its command did not run within %d s" % (180 * WAIT_SCALE)
            told = tail(stack_log)
            raise (PortTaken if stack.poll() is not None and " in use" in read(stack_log) else Failure)(
                "the demo service did not start: %s (%s):\n%s" % (how, load(), told))
        with open(env_file, "rb") as f:
            pairs = [item.split(b"=", 1) for item in f.read().split(b"\0") if b"=" in item]
        return {k.decode(): v.decode() for k, v in pairs}

    def launch(self, env):
        self.app = subprocess.Popen([os.path.join(self.build, "app", "ZuvanorTouch")],
                                    env=application_env(self.build, env),
                                    stdout=open(os.path.join(self.paths.work, "app.out"), "a"),
                                    stderr=subprocess.STDOUT, start_new_session=True)
        return self.app.pid

    def run(self):
        signal.signal(signal.SIGTERM, lambda *_: setattr(self, "stopping", True))
        limit = 60 * int(os.environ.get("ZT_JOURNEY_SESSION_MINUTES") or 30)
        try:
            env = self.start_sound(self.start_bus(self.start_display()))
            stack_env = self.start_stack(env)
            for key in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "HOME", "PULSE_SERVER"):
                self.state[key] = env[key]
            self.state["env"] = {k: v for k, v in stack_env.items()
                                 if k.startswith(("ZT_DEMO_", "XDG_", "ZT_VCAM_"))}
            self.state["runtime"] = stack_env["ZT_DEMO_RUNTIME"]
            if self.room_device:
                self.start_other_device()
                self.start_other_room(env)
            self.state["app"] = self.launch(stack_env)
            self.state["ready"] = True
            save_state(self.paths, self.state)
            self.log("ready: display %s, application %d" % (env["DISPLAY"], self.state["app"]))
            started = time.monotonic()
            while not self.stopping and time.monotonic() - started < limit:
                time.sleep(0.2)
            if not self.stopping:
                self.log("the session outlived %d s: stopping" % limit)
        except Failure as e:
            self.state["error"] = str(e)
            self.log("failed: %s" % e)
        finally:
            self.finish()

    def start_other_device(self):
        """Another demo's room device on this machine, answering on the
        room devices' own port (54301, shared), where the application looks
        when no setting names another: the same name as this demo's device,
        another number."""
        number = "9%05d" % free_port()
        out = os.path.join(self.paths.work, "other-device.out")
        device = self.start([os.path.join(self.build, "tools", "byom-device-sim", "byom-device-sim"),
                             "--udp-bind", "0.0.0.0", "--udp-port", "54301", "--udp-share", "--reply-from", "127.0.0.1",
                             "--tcp-bind", "127.0.0.1", "--tcp-port", "0", "--projection-bind", "127.0.0.1",
                             "--projection-port", "0", "--media-address", "127.0.0.1",
                             "--name", "演示会议室 Demo room", "--number", number],
                            stdin=subprocess.DEVNULL, stdout=open(out, "w"), stderr=subprocess.STDOUT)
        if not wait_until(30, lambda: "PROJECTION_PORT=" in read(out) or device.poll() is not None) or \
                device.poll() is not None:
            raise Failure("the other demo's room device did not start:\n" + tail(out))

    def start_other_room(self, env):
        """Another demo on this machine whose room device is connected: its
        own demo service (scripts/demo-stack), whose command writes what its
        application would into the shared memory of the virtual camera and
        sound (tests/support/other-room): a picture, a microphone tone and a
        speaker tone of its own."""
        log = os.path.join(self.paths.work, "other-demo.log")
        program = os.path.join(self.build, "tests", "support", "other-room")
        colour = "%02x%02x%02x" % OTHER_ROOM_COLOUR
        stack = self.start([os.path.join(self.root, "scripts", "demo-stack"), self.build, program, colour,
                            str(OTHER_ROOM_MICROPHONE_HZ), str(OTHER_ROOM_SPEAKER_HZ)],
                           env=dict(env, ZT_DEMO_XMPP_PORT=str(free_port())), stdout=open(log, "w"),
                           stderr=subprocess.STDOUT)
        if not wait_until(180, lambda: "demo: runtime folder" in read(log) or stack.poll() is not None) or \
                stack.poll() is not None:
            raise Failure("the other demo did not start (%s):\n%s" % (load(), tail(log)))

    def finish(self):
        # A second user a journey left running goes first, and programs of
        # the stack a journey started again.
        notes = load_state(self.paths).get("notes") or {}
        for pid in (notes.get(SecondUser.NOTE) or []) + (notes.get(RESTARTED_NOTE) or []):
            if pid_running(pid):
                try:
                    os.killpg(pid, signal.SIGKILL)
                except OSError:
                    pass
        # The application first, while the service still answers: it leaves
        # and logs out; its logs are kept before the stack removes its folder.
        runtime = self.state.get("runtime")
        if self.app:
            self.stop_process(self.app, 20)
            self.state["status"] = self.app.returncode
            if runtime:
                self.state["left_by_app"] = helpers_running(runtime)
                self.state["devices_left_by_app"] = helper_devices(self.state.get("PULSE_SERVER"))
        if runtime:
            kept = os.path.join(self.paths.work, "kept")
            shutil.rmtree(kept, ignore_errors=True)
            copy_logs(runtime, kept)
        self.stop_all()
        if runtime:
            self.state["left_at_end"] = helpers_running(runtime)
            for left in self.state["left_at_end"]:
                os.kill(int(left.split()[1]), signal.SIGKILL)
        self.state["stopped"] = True
        save_state(self.paths, self.state)
        self.log("stopped")


# The session's note of the stack's programs a journey started again (a
# room device brought back after it was killed), which the keeper ends.
RESTARTED_NOTE = "restarted"


# The session's microphone, and the tone the user says into it.
MICROPHONE = "Desk microphone"
MICROPHONE_HZ = 660
# The tone of the microphone a journey plugged in place of the session's.
MICROPHONE_NOTE = "microphone_hz"
# What the other demo's room device beside a room-device session shows and
# says into its virtual microphone, and what is played on its speaker.
OTHER_ROOM_COLOUR = (0x20, 0xa0, 0x40)
OTHER_ROOM_MICROPHONE_HZ = 330
OTHER_ROOM_SPEAKER_HZ = 770


def start_sound_server(run, work, env, hz):
    """A private sound server (a process of `run`, its files in `work`) with
    one loudspeaker (a null sink whose monitor the journeys can record) and
    one microphone that hears a tone of `hz`: the environment that reaches
    it, and the microphone's module."""
    folder = os.path.join(work, "pulse")
    os.makedirs(folder, mode=0o700, exist_ok=True)
    socket_path = os.path.join(folder, "pa.sock")
    log = os.path.join(work, "pulseaudio.log")
    run.start(["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
               "--disable-shm=yes", "-L", "module-null-sink sink_name=loudspeaker",
               "-L", "module-native-protocol-unix socket=%s auth-anonymous=1" % socket_path],
              env=dict(env, XDG_RUNTIME_DIR=folder, HOME=folder), stdout=subprocess.DEVNULL, stderr=open(log, "w"))
    env = dict(env, PULSE_SERVER="unix:" + socket_path)
    if not wait_until(20, lambda: subprocess.run(["pactl", "info"], env=env, capture_output=True).returncode == 0):
        raise Failure("the sound server did not answer pactl within %d s (%s):\n%s" % (20 * WAIT_SCALE, load(),
                                                                                       tail(log)))
    return env, plug_microphone(env, work, "microphone", MICROPHONE, hz)


def application_env(build, env):
    """The environment the application starts with in a session: its
    accessibility bridge answers without a screen reader, and a machine
    without a camera gets the benchmark's device provider."""
    env = dict(env, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    plugins = os.path.join(build, "tools", "bench", "camera-plugin")
    if "no-camera" not in planted():
        env["GST_PLUGIN_PATH"] = os.pathsep.join(p for p in (plugins, env.get("GST_PLUGIN_PATH")) if p)
    return env


def plug_microphone(env, folder, name, description, hz):
    """A microphone on the session's sound server that hears a steady tone
    of `hz`: a pipe source fed by a live tone (a sine source module gives the
    capture almost no buffers). Its module index, for unplugging; the tone
    ends with the module."""
    fifo = os.path.join(folder, "%s.pipe" % name)
    loaded = subprocess.run(["pactl", "load-module", "module-pipe-source", "source_name=%s" % name,
                             "file=%s" % fifo, "format=s16le", "rate=48000", "channels=1",
                             'source_properties="device.description=\'%s\'"' % description],
                            env=env, capture_output=True, text=True)
    if loaded.returncode != 0:
        raise Failure("the sound server took no microphone %s: %s" % (name, loaded.stderr.strip()))
    subprocess.Popen(["gst-launch-1.0", "-q", "audiotestsrc", "is-live=true", "wave=sine", "freq=%d" % hz,
                      "volume=0.3", "samplesperbuffer=480", "!", "audio/x-raw,format=S16LE,rate=48000,channels=1",
                      "!", "filesink", "location=%s" % fifo, "buffer-mode=unbuffered"],
                     env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                     start_new_session=True)
    return loaded.stdout.strip()


def unplug_microphone(env, module):
    """Takes the microphone of `module` off the sound server; its tone ends."""
    subprocess.run(["pactl", "unload-module", str(module)], env=env, capture_output=True)


def overlaps(a, b):
    return a[0] < b[0] + b[2] and b[0] < a[0] + a[2] and a[1] < b[1] + b[3] and b[1] < a[1] + a[3]


def inside(rect, bounds):
    """The middle of `rect` is within `bounds`."""
    x, y = rect[0] + rect[2] // 2, rect[1] + rect[3] // 2
    return bounds[0] <= x < bounds[0] + bounds[2] and bounds[1] <= y < bounds[1] + bounds[3]


def copy_logs(runtime, target):
    """The application's logs and crash reports and the stand-ins' logs."""
    os.makedirs(target, exist_ok=True)
    for sub in ("Logs", "CrashReports"):
        source = os.path.join(runtime, "data", "ZuvanorTouch", sub)
        if os.path.isdir(source):
            shutil.copytree(source, os.path.join(target, sub), dirs_exist_ok=True)
    for name in sorted(os.listdir(runtime)) if os.path.isdir(runtime) else []:
        if name.endswith((".err", ".out", ".log")):
            shutil.copy(os.path.join(runtime, name), target)


# The programs the application starts beside itself for room devices: the
# sound bridge and the camera program.
HELPER_PROGRAMS = ("zuvanor-va-bridge", "com.yoq.virtualcamera.extension")


def helpers_running(runtime):
    """"program pid" of each helper program of the session whose demo runtime
    folder is `runtime` (its environment says so) that still runs."""
    marker = ("ZT_DEMO_RUNTIME=%s" % runtime).encode()
    found = []
    for pid in (p for p in os.listdir("/proc") if p.isdigit()):
        try:
            program = os.path.basename(os.readlink("/proc/%s/exe" % pid)).replace(" (deleted)", "")
            if program not in HELPER_PROGRAMS:
                continue
            with open("/proc/%s/environ" % pid, "rb") as f:
                if marker in f.read().split(b"\0"):
                    found.append("%s %s" % (program, pid))
        except OSError:  # gone meanwhile, or not ours to read
            continue
    return found


def helper_devices(pulse_server):
    """The sound server's modules that serve the room devices' virtual
    microphone and speaker."""
    if not pulse_server:
        return []
    out = subprocess.run(["pactl", "list", "short", "modules"], env=dict(os.environ, PULSE_SERVER=pulse_server),
                         capture_output=True, text=True).stdout
    return [" ".join(line.split("\t")[1:3]) for line in out.splitlines() if "zuvanor_byom" in line]


def start_session(root, build, session, room_device=False):
    paths = Paths(build, session)
    old = load_state(paths)
    if old.get("keeper") and pid_running(old["keeper"]) and not old.get("stopped"):
        os.kill(old["keeper"], signal.SIGTERM)
        wait_until(60, lambda: not pid_running(old["keeper"]))
    shutil.rmtree(paths.work, ignore_errors=True)
    os.makedirs(paths.work)
    keeper = subprocess.Popen([sys.executable, os.path.join(HERE, "journey.py"), root, build, "keep", session]
                              + (["--room-device"] if room_device else []),
                              stdin=subprocess.DEVNULL, stdout=open(paths.keeper_log, "w"), stderr=subprocess.STDOUT,
                              start_new_session=True)

    def settled():
        state = load_state(paths)
        return state.get("ready") or state.get("error") or keeper.poll() is not None
    wait_until(240, settled)
    state = load_state(paths)
    if not state.get("ready"):
        how = "its keeper ended" if keeper.poll() is not None else \
            "no word from its keeper within %d s" % (240 * wait_scale())
        raise Failure("the session did not start: %s (%s)\n%s" % (state.get("error", how), load(),
                                                                  tail(paths.keeper_log)))
    return state


def stop_session(build, session):
    """Ends the session; returns (state, problems)."""
    paths = Paths(build, session)
    state = load_state(paths)
    keeper = state.get("keeper")
    if keeper and pid_running(keeper):
        os.kill(keeper, signal.SIGTERM)
        wait_until(90, lambda: load_state(paths).get("stopped") or not pid_running(keeper))
    state = load_state(paths)
    problems = []
    if not state.get("stopped"):
        problems.append("the session's keeper did not stop it")
    kept = os.path.join(paths.work, "kept")
    reports = [n for n in os.listdir(os.path.join(kept, "CrashReports"))] if os.path.isdir(
        os.path.join(kept, "CrashReports")) else []
    if reports:
        problems.append("crash reports: %s" % ", ".join(reports))
    sanitizer = re.search(r"^==\d+==ERROR: \w+Sanitizer.*|: runtime error: .*",
                          read(os.path.join(paths.work, "app.out")), re.M)
    if sanitizer:
        problems.append("a sanitizer report: %s" % sanitizer.group(0))
    if "status" in state and state["status"] != 0:
        problems.append("the application ended with status %s" % state["status"])
    problems.extend(helper_problems(state))
    return state, problems


def helper_problems(state):
    """What the application left running or loaded when it ended, and what
    was still running once the session ended."""
    problems = []
    if state.get("left_by_app"):
        problems.append("still running after the application ended: %s" % ", ".join(state["left_by_app"]))
    if state.get("devices_left_by_app"):
        problems.append("still loaded in the sound server after the application ended: %s"
                        % ", ".join(state["devices_left_by_app"]))
    if state.get("left_at_end"):
        problems.append("still running after the session ended: %s" % ", ".join(state["left_at_end"]))
    return problems


# --- driving ---------------------------------------------------------------


class Journey(Run):
    """One journey attached to a running session; the screens run's X
    helpers act on its display."""

    def __init__(self, root, build, session, name):
        self.paths = Paths(build, session)
        Run.__init__(self, root, os.path.abspath(build), "en", False, None, self.paths.work)
        self.name = name
        self.state = load_state(self.paths)
        if not self.state.get("ready") or self.state.get("stopped"):
            raise Failure("session %s is not running (start it first)" % session)
        self.env = dict(os.environ, DISPLAY=self.state["DISPLAY"],
                        DBUS_SESSION_BUS_ADDRESS=self.state["DBUS_SESSION_BUS_ADDRESS"],
                        PULSE_SERVER=self.state["PULSE_SERVER"])
        os.environ["DISPLAY"] = self.env["DISPLAY"]
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = self.env["DBUS_SESSION_BUS_ADDRESS"]
        self.runtime = self.state["runtime"]
        self.app_logs = os.path.join(self.runtime, "data", "ZuvanorTouch", "Logs")
        self.demo = self.state["env"]
        self.account = self.demo["ZT_DEMO_ACCOUNT"]
        self.password = self.demo["ZT_DEMO_PASSWORD"]
        self.artifacts = self.paths.artifacts(name)
        shutil.rmtree(self.artifacts, ignore_errors=True)
        os.makedirs(self.artifacts)
        self.waiting = waiting_issues(root)
        self.shot_count = 0
        self.compositor = None
        self.started = time.monotonic()
        self.step = "the start"
        self._atspi = None
        self.phases = []  # (name, monotonic start) of each phase: phase_now
        # Whose steps these are, when another user's are taken beside them.
        self.who = ""

    # --- checks --------------------------------------------------------------

    def needs(self, issue):
        """Marks the steps from here on as needing the behaviour `issue`
        brings; while it is listed as waiting, the journey ends here."""
        if issue in self.waiting:
            raise Waiting("the rest waits for [%s]" % issue)

    def check(self, condition, message):
        if not condition:
            raise Failure(message)
        return condition

    def wait(self, seconds, predicate, message, step=0.1):
        """message may be a function: it is called when the wait fails, so
        it reports what was seen at the end, not at the start."""
        self.trace("wait (else: %s)" % (message() if callable(message) else message))
        result = wait_until(seconds, predicate, step)
        if not result and callable(message):
            message = message()
        return self.check(result, message)

    # --- processes and logs -------------------------------------------------------

    def app_running(self):
        return pid_running(self.state["app"])

    def runtime_file(self, name):
        return os.path.join(self.runtime, name)

    def app_log(self):
        folder = self.app_logs
        names = sorted(n for n in os.listdir(folder) if n.startswith("ZuvanorTouch.plain")) if os.path.isdir(
            folder) else []
        return "".join(read(os.path.join(folder, n)) for n in names)

    def sim_log(self):
        return read(self.runtime_file("sim.err"))

    def rest_log(self):
        return read(self.runtime_file("rest.err"))

    def peer_log(self):
        return read(self.runtime_file("peer.err"))

    def tell(self, pipe, line):
        """A command line to a stand-in through its pipe."""
        self.trace("tell %s: %s" % (os.path.basename(pipe), line))
        self.check(os.path.exists(pipe), "no command pipe %s" % pipe)
        fd = os.open(pipe, os.O_WRONLY | os.O_NONBLOCK)
        try:
            os.write(fd, (line + "\n").encode())
        finally:
            os.close(fd)

    def peer(self, line):
        """A command to the second demo user."""
        self.tell(self.demo["ZT_DEMO_PEER_CONTROL"], line)

    def device(self, line):
        """A JSON command line to the demo's room-device simulator."""
        self.tell(self.demo["ZT_DEMO_DEVICE_CONTROL"], line)

    def device_events(self):
        """The room-device simulator's events so far (its JSON lines)."""
        events = []
        for line in read(self.runtime_file("device.out")).splitlines():
            if line.startswith("{"):
                try:
                    events.append(json.loads(line))
                except ValueError:
                    continue
        return events

    def received(self):
        """{stream: (frames, monotonic ms)} of the media server stand-in's
        latest reading of each published video track."""
        return {stream: readings[-1] for stream, readings in self.readings().items()}

    def readings(self):
        """{stream: [(frames, monotonic ms), ...]}: every reading the media
        server stand-in made of each published video track, oldest first."""
        out = {}
        for t, stream, frames, _, _ in benchlib.received_lines(read(self.runtime_file("srs.out"))):
            out.setdefault(stream, []).append((frames, t))
        return out

    def received_picture(self, stream, track="video1"):
        """The media server stand-in's newest picture of a published video
        track, made small (96 wide, of the picture's shape), as an Image at
        (0, 0); None before one arrived."""
        name = re.sub(r"[^A-Za-z0-9.-]", "_", "%s_%s" % (stream, track))
        try:
            with open(os.path.join(received_pictures(self.paths), name + ".ppm"), "rb") as f:
                data = f.read()
        except OSError:
            return None
        m = re.match(rb"P6\n(\d+) (\d+)\n255\n", data)
        if not m:
            return None
        w, h = int(m.group(1)), int(m.group(2))
        pixels = data[m.end():]
        return Image(pixels, 0, 0, w, h) if len(pixels) == w * h * 3 else None

    # --- X -------------------------------------------------------------------

    def app_windows(self):
        return self.search("--onlyvisible", "--pid", str(self.state["app"]))

    def pointer(self, *before):
        """Where the pointer is (after the xdotool commands `before`)."""
        out = self.x(*before, "getmouselocation", "--shell")
        values = dict(line.split("=", 1) for line in out.splitlines() if "=" in line)
        return int(values.get("X", -1)), int(values.get("Y", -1))

    def move_pointer(self, x, y):
        """Moves the pointer and waits until the server has it there
        (xdotool's own --sync waits for ever when it is there already)."""
        x, y = int(x), int(y)
        if self.pointer("mousemove", str(x), str(y)) != (x, y):
            wait_until(5, lambda: self.pointer() == (x, y), step=0.02)

    def click_at(self, x, y, button=1):
        self.trace("click %d at %d,%d" % (button, x, y))
        self.move_pointer(x, y)
        self.x("click", str(button))

    def drag(self, points):
        """Presses at the first point, moves through the others, releases."""
        self.trace("drag %s" % " ".join("%d,%d" % (int(x), int(y)) for x, y in points))
        self.move_pointer(*points[0])
        self.x("mousedown", "1")
        for px, py in points[1:]:
            self.move_pointer(px, py)
        self.x("mouseup", "1")

    def key(self, *keys):
        self.trace("key %s" % " ".join(keys))
        self.x("key", *keys)

    def drawn_still(self, rect):
        """Two grabs of `rect` a tenth of a second apart are the same (one
        process for both where the server cannot be read directly: starting
        one costs more than the wait)."""
        x, y, w, h = rect
        first = x_grab(self.env["DISPLAY"], x, y, w, h, rgb=False)
        if first is not None:
            time.sleep(0.1)
            return first == x_grab(self.env["DISPLAY"], x, y, w, h, rgb=False)
        pattern = os.path.join(self.work, "still-%d.rgb")
        for n in (0, 1):
            if os.path.exists(pattern % n):
                os.remove(pattern % n)
        subprocess.run(["gst-launch-1.0", "-q", "ximagesrc", "startx=%d" % x, "starty=%d" % y,
                        "endx=%d" % (x + w - 1), "endy=%d" % (y + h - 1), "num-buffers=2", "use-damage=false",
                        "show-pointer=false", "!", "video/x-raw,framerate=10/1", "!", "multifilesink",
                        "location=" + pattern], env=self.env, capture_output=True)
        grabs = []
        for n in (0, 1):
            try:
                with open(pattern % n, "rb") as f:
                    grabs.append(f.read())
            except OSError:
                return False
        return bool(grabs[0]) and grabs[0] == grabs[1]

    def shot(self, label):
        """A screenshot of the whole screen, kept with the journey's artifacts."""
        self.shot_count += 1
        path = os.path.join(self.artifacts, "%02d-%s.png" % (self.shot_count, label))
        if save_screen(self.env["DISPLAY"], path):
            return path
        subprocess.run(["gst-launch-1.0", "-q", "ximagesrc", "num-buffers=1", "show-pointer=false", "!",
                        "videoconvert", "!", "pngenc", "!", "filesink", "location=" + path], env=self.env,
                       capture_output=True)
        return path

    def compositor_on(self):
        if self.compositor:
            return
        self.trace("xcompmgr on")
        self.compositor = subprocess.Popen(["xcompmgr"], env=self.env, stdout=subprocess.DEVNULL,
                                           stderr=subprocess.DEVNULL, start_new_session=True)
        self.wait(10, lambda: compositor_running(self.env["DISPLAY"]), "xcompmgr did not start")

    def compositor_off(self):
        if self.compositor:
            self.trace("xcompmgr off")
            Keeper.stop_process(self.compositor)
            self.compositor = None
            self.wait(10, lambda: not compositor_running(self.env["DISPLAY"]), "xcompmgr did not stop")

    def screen_size(self, width, height):
        """The screen takes the resolution `width` x `height`, as when a
        monitor's resolution changes or a projector is plugged in."""
        self.trace("screen to %dx%d" % (width, height))
        self.resized = (width, height) != (WIDTH, HEIGHT)
        self.check(x_screen_size(self.env["DISPLAY"], width, height),
                   "the X server did not take the size %dx%d" % (width, height))
        self.wait(10, lambda: self.x("getdisplaygeometry") == "%d %d" % (width, height),
                  "the screen did not change to %dx%d" % (width, height))

    # --- accessible controls ---------------------------------------------------

    def atspi(self):
        if self._atspi is None:
            import pyatspi
            self._atspi = pyatspi
        return self._atspi

    def app_node(self):
        pyatspi = self.atspi()
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            node = desktop.getChildAtIndex(i)
            try:
                if node is not None and node.get_process_id() == self.state["app"]:
                    return node
            except Exception:  # an application that went away meanwhile
                continue
        return None

    def controls(self, within=None):
        """(role, name, (x, y, w, h), node) of every control on screen, in
        tree order; `within` a window title pattern limits them to its window.
        A control without a name goes by its description (a field's
        placeholder text, a button's tool tip)."""
        pyatspi = self.atspi()
        app = self.app_node()
        out = []
        if app is None:
            return out

        def walk(node, depth, dx, dy, bounds):
            try:
                state = node.getState()
                if not state.contains(pyatspi.STATE_SHOWING):
                    return
                role = node.getRoleName()
                name = node.name or node.description or ""
                e = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                rect = (e.x + dx, e.y + dy, e.width, e.height)
                count = node.childCount
            except Exception:
                return
            if bounds is None:
                bounds = rect
            elif not overlaps(rect, bounds):
                # A panel slid out of its window (a page of a stack beside
                # the one shown) is "showing" to the bridge but not seen.
                return
            if inside(rect, bounds):
                out.append((role, name, rect, node))
            if depth < 40:
                for i in range(count):
                    try:
                        child = node.getChildAtIndex(i)
                    except Exception:
                        continue
                    if child is not None:
                        walk(child, depth + 1, dx, dy, bounds)

        placed = None
        windows = []
        for i in range(app.childCount):
            try:
                window = app.getChildAtIndex(i)
                if window is None:
                    continue
                if within and not re.search(within, window.name or ""):
                    continue
                e = window.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            except Exception:
                continue
            if placed is None:
                placed = self.placed_windows()
            x_window, dx, dy = self.x_window_of((e.x, e.y, e.width, e.height), placed)
            # A window of no X window of its own (an alert drawn over its
            # parent) is in front.
            windows.append((x_window["stacking"] if x_window else 1 << 30, i, window, dx, dy))
        # Bottom to top: the last control of a name is the one in front.
        for _, _, window, dx, dy in sorted(windows, key=lambda w: (w[0], w[1])):
            walk(window, 0, dx, dy, None)
        return out

    def placed_windows(self):
        """The application's shown X windows: geometry and place in the
        stacking order (windows the manager does not list, such as alerts
        that bypass it, count as topmost)."""
        order = {w: n for n, w in enumerate(self.stacking())}
        placed = []
        for w in self.app_windows():
            g = self.geometry(w)
            if g:
                g["stacking"] = order.get(int(w), len(order) + 1)
                placed.append(g)
        return placed

    @staticmethod
    def x_window_of(rect, placed):
        """The X window of an accessible window, matched by its place or else
        its size, and how far the X server placed it from where the bridge
        says it is (some windows, frameless alerts placed by the window
        manager, are reported at the origin)."""
        x, y, w, h = rect
        same = [g for g in placed if g["w"] == w and g["h"] == h]
        for g in same:
            if g["x"] == x and g["y"] == y:
                return g, 0, 0
        if same:
            return same[0], same[0]["x"] - x, same[0]["y"] - y
        return None, 0, 0

    def find(self, name, role=None, within=None, exact=True):
        """The showing control called `name` (a regular expression unless
        exact), or None. Of several, the last in tree order: a page stacked
        over another (both "showing" to the bridge) comes later."""
        found = None
        for r, n, rect, node in self.controls(within):
            if role and r != role:
                continue
            if ((n == name) if exact else re.search(name, n)) and rect[2] > 0 and rect[3] > 0:
                found = (r, n, rect, node)
        return found

    def wait_control(self, name, role=None, within=None, exact=True, seconds=20):
        found = wait_until(seconds, lambda: self.find(name, role, within, exact), step=0.2)
        self.check(found, "no control %r%s on screen" % (name, " (%s)" % role if role else ""))
        return found

    def trace(self, what):
        """Each step as it is taken, with the journey's time; the last one
        names where a journey that ran out of time was."""
        self.step = self.who + what
        print("%6.1f s  %s" % (time.monotonic() - self.started, self.step), flush=True)
        phase = self.phase_now()
        if phase and (not self.phases or self.phases[-1][0] != phase):
            self.phases.append((phase, time.monotonic()))

    @staticmethod
    def phase_now():
        """The function the journey's `run` called that takes the step now."""
        frame, below = sys._getframe(2), None
        while frame:
            if frame.f_code.co_name == "run" and frame.f_globals.get("__name__", "").startswith("journeys."):
                # Steps `run` takes itself (a wait, a press) count as its own.
                return below.f_code.co_name if below and below.f_globals.get("__name__") != __name__ else "run"
            frame, below = frame.f_back, frame
        return None

    def phase_times(self):
        """Seconds of each phase (a function `run` called) in turn, the
        first from the journey's start."""
        ends = [t for _, t in self.phases[1:]] + [time.monotonic()]
        starts = [self.started] + ends[:-1]
        return ["%s %.1f" % (name, end - start) for (name, _), start, end in zip(self.phases, starts, ends)]

    def press(self, name, role=None, within=None, exact=True, seconds=20, button=1):
        """Clicks the middle of the control called `name` with the pointer,
        once it stands still (`still`)."""
        self.trace("press %r" % name)
        found = self.wait_control(name, role, within, exact, seconds)
        return self.click_control(found, button, lambda: self.find(name, role, within, exact))

    def click_control(self, found, button=1, find_again=None, at=None):
        """Clicks the control `found` (as `wait_control` gives it) once it
        stands still (`still`): in its middle, or at the point `at(x, y, w,
        h)` gives for where it stands then. `find_again` looks it up anew when
        its node no longer tells where it is."""
        found = self.still(found, find_again)
        x, y, w, h = found[2]
        px, py = at(x, y, w, h) if at else (x + w // 2, y + h // 2)
        self.click_at(px, py, button)
        return found

    # Longer than any of the application's slides and pop-ups take to move a
    # control (the longest slides in 0.3 s).
    STILL_SPAN = 0.4

    def still(self, found, find_again=None):
        """The control `found` once it stands still: the place its own node
        gives stays the same over polls that span STILL_SPAN, each answered by
        the application's own loop (a starved application that has not moved
        it yet is asked again after its animation's time has passed), the
        application's windows stay where they are meanwhile, and two grabs of
        the control agree (not while it fades in; a control whose picture
        keeps changing, over video say, is taken 3 s after its place settled).
        Waits at most 10 s (scaled); the control as it was last seen."""
        end = time.monotonic() + 10 * wait_scale()
        offset = self.offset_of(found)
        windows, since, polls, settled = self.window_places(), time.monotonic(), 0, None
        while time.monotonic() < end:
            time.sleep(0.05)
            again = self.placed_now(found, offset) or (find_again() if find_again else None)
            if not again:
                break
            if again[2] != found[2]:
                found, offset = again, self.offset_of(again)
                windows, since, polls, settled = self.window_places(), time.monotonic(), 0, None
                continue
            polls += 1
            if polls < 3 or time.monotonic() - since < self.STILL_SPAN:
                continue
            placed = self.window_places()
            if placed != windows:
                windows, since, polls, settled = placed, time.monotonic(), 0, None
                continue
            settled = settled or time.monotonic()
            if self.drawn_still(found[2]) or time.monotonic() - settled > 3 * wait_scale():
                break
        return found

    def window_places(self):
        """Geometry of each of the application's shown X windows."""
        return sorted((g["x"], g["y"], g["w"], g["h"]) for g in self.placed_windows())

    def extents(self, node):
        e = node.queryComponent().getExtents(self.atspi().DESKTOP_COORDS)
        return e.x, e.y, e.width, e.height

    def offset_of(self, found):
        """How far the walk placed the control `found` from where its node
        says it is (a window the bridge reports at the origin), or None."""
        try:
            x, y, _, _ = self.extents(found[3])
        except Exception:
            return None
        return found[2][0] - x, found[2][1] - y

    def placed_now(self, found, offset):
        """The control `found` as it is now, read from its own node instead of
        by a walk of the whole tree; None when that can't be read or it no
        longer shows."""
        if offset is None:
            return None
        role, name, _, node = found
        try:
            if not node.getState().contains(self.atspi().STATE_SHOWING):
                return None
            x, y, w, h = self.extents(node)
        except Exception:
            return None
        if w <= 0 or h <= 0:
            return None
        return role, name, (x + offset[0], y + offset[1], w, h), node

    def confirm(self, pattern, done, what, seconds=20):
        """Presses the alert's button matching `pattern` until `done` holds (a
        click that lands while the alert still opens is lost)."""
        self.trace("confirm with %r" % pattern)
        end = time.monotonic() + seconds * wait_scale()
        while time.monotonic() < end:
            button = self.find(pattern, "push button", exact=False)
            if button:
                self.click_control(button, find_again=lambda: self.find(pattern, "push button", exact=False))
                if wait_until(3, done):
                    return
            # Not shown yet: pressed as soon as it shows.
            elif wait_until(3, lambda: done() or self.find(pattern, "push button", exact=False)) and done():
                return
        raise Failure(what)

    def hover(self, name, role=None, within=None, exact=True, seconds=20):
        """Moves the pointer over the control called `name`."""
        self.trace("hover %r" % name)
        _, _, (x, y, w, h), _ = self.wait_control(name, role, within, exact, seconds)
        self.move_pointer(x + w // 2, y + h // 2)

    def fill(self, name, text, within=None):
        """Clicks the text field called `name` until it has the keyboard focus
        (under load a click can land before the page takes it, and the keys
        would go to the field focused before), selects what it holds and types."""
        for _ in range(3):
            pressed = self.press(name, within=within)
            if wait_until(3, lambda: self.has_focus(pressed)):
                break
        for attempt in range(3):
            self.key("ctrl+a")
            self.type_text(text)
            # A key a loaded display doubled or lost (the field then holds
            # about as much, but not the text) is typed again, as a person
            # who sees the slip does; a field that reformats or cuts what it
            # is given differs more and is left as it is.
            if not pressed or pressed[0] == "password text" or attempt == 2:
                break
            if self.text_of(pressed) is None or wait_until(0.5, lambda: self.text_of(pressed) == text):
                break
            held = self.text_of(pressed)
            if held is None or abs(len(held) - len(text)) > 1:
                break
            self.trace("typed %r, the field holds %r: typed again" % (text, held))

    def focused(self, name, within=None):
        return self.has_focus(self.find(name, within=within))

    def has_focus(self, control):
        try:
            return bool(control) and control[3].getState().contains(self.atspi().STATE_FOCUSED)
        except Exception:
            return False

    def is_checked(self, control):
        return control[3].getState().contains(self.atspi().STATE_CHECKED)

    def text_of(self, control):
        try:
            t = control[3].queryText()
            return t.getText(0, t.characterCount)
        except Exception:
            return None

    def shows_text(self, pattern, within=None):
        """Some control on screen is named or holds text matching `pattern`."""
        for r, n, rect, node in self.controls(within):
            if re.search(pattern, n) or re.search(pattern, self.text_of((r, n, rect, node)) or ""):
                return True
        return False

    def dump_controls(self):
        lines = []
        for r, n, rect, _ in self.controls():
            lines.append("%-14s %-40r %s" % (r, n, rect))
        return "\n".join(lines)

    def other_window(self, title, colour, rect):
        """A window of another application (xtestwin), of one colour; its id."""
        if not getattr(self, "xtestwin", None):
            self.xtestwin = subprocess.Popen([os.path.join(self.build, "tests", "support", "xtestwin")],
                                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, env=self.env,
                                             start_new_session=True)
        x, y, w, h = rect
        self.xtestwin.stdin.write("create|%d|%d|%d|%d|%02x%02x%02x|normal|ZtJourney|%s\n" % (x, y, w, h, *colour, title))
        self.xtestwin.stdin.flush()
        answer = self.xtestwin.stdout.readline().split()
        self.check(answer[:1] == ["ok"], "xtestwin made no window: %s" % answer)
        return self.wait(10, lambda: self.window_of("^%s$" % re.escape(title)), "the other window is not shown")

    # --- what journeys leave for each other ----------------------------------------

    def state_note(self, key, value):
        """Kept in the session for later journeys (the meeting's times for
        the history)."""
        state = load_state(self.paths)
        state.setdefault("notes", {})[key] = value
        save_state(self.paths, state)

    def note(self, key):
        return load_state(self.paths).get("notes", {}).get(key)

    # --- the end ---------------------------------------------------------------

    def keep_failure(self, message):
        """The screen, the accessible tree, the application's and the
        stand-ins' logs, kept with the journey's artifacts."""
        with open(os.path.join(self.artifacts, "failure.txt"), "w") as f:
            f.write(message + "\n")
        self.shot("failure")
        copy_logs(self.runtime, os.path.join(self.artifacts, "logs"))
        for name in ("app.out", "stack.log", "keeper.log"):
            path = os.path.join(self.paths.work, name)
            if os.path.exists(path):
                shutil.copy(path, os.path.join(self.artifacts, "logs"))
        # Last: an application that no longer answers makes its tree slow.
        try:
            with open(os.path.join(self.artifacts, "controls.txt"), "w") as f:
                f.write(self.dump_controls())
        except Exception as e:  # the tree is a help, not the verdict
            print("no accessible tree: %s" % e)

    def finish(self, passed):
        self.compositor_off()
        # The session's next journeys have the screen as it started.
        if getattr(self, "resized", False):
            x_screen_size(self.env["DISPLAY"], WIDTH, HEIGHT)
        if getattr(self, "xtestwin", None):
            self.xtestwin.stdin.close()
            Keeper.stop_process(self.xtestwin)
        if passed and not os.environ.get("ZT_JOURNEY_KEEP_SHOTS"):
            shutil.rmtree(self.artifacts, ignore_errors=True)


class SecondUser(Run):
    """A second copy of the application on the session's demo service, as a
    second person on this machine starts it: a display, a sound server (a
    loudspeaker, and a microphone that hears its own tone), configuration,
    data, cache and runtime folders of its own, signed in as the demo's
    second user. `user` drives it as a journey drives the session's own."""

    # The session's note of its processes, which the keeper ends should the
    # journey that started them not.
    NOTE = "second_user"

    def __init__(self, j, hz):
        self.j = j
        folder = os.path.join(j.paths.work, "second")
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        Run.__init__(self, j.root, j.build, "en", False, None, folder)
        self.hz = hz
        self.app = None
        self.user = None

    def open(self):
        """Starts it; the journey's view of it, not yet signed in."""
        j = self.j
        j.check(j.demo.get("ZT_DEMO_SECOND_ACCOUNT"), "the demo names no second user")
        j.trace("a second user: display, sound, application")
        # Its sound server on no session bus: the session's own claims its
        # name there.
        env = dict(self.start_display(), DBUS_SESSION_BUS_ADDRESS="unix:path=" + os.path.join(self.work, "no-bus"))
        env, _ = start_sound_server(self, self.work, env, self.hz)
        # The session's bus, for the accessibility bus the journeys read.
        env["DBUS_SESSION_BUS_ADDRESS"] = j.env["DBUS_SESSION_BUS_ADDRESS"]
        for key, value in j.demo.items():
            env[key] = value
        for name in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"):
            env[name] = os.path.join(self.work, name.lower())
            os.makedirs(env[name], mode=0o700)
        # The demo's settings as the stack wrote them for the first copy.
        os.makedirs(os.path.join(env["XDG_CONFIG_HOME"], "ZuvanorTouch"))
        shutil.copy(j.demo["ZT_DEMO_SETTINGS"], os.path.join(env["XDG_CONFIG_HOME"], "ZuvanorTouch"))
        documents = os.path.join(self.work, "documents")
        os.makedirs(documents)
        with open(os.path.join(env["XDG_CONFIG_HOME"], "user-dirs.dirs"), "w") as f:
            f.write('XDG_DOCUMENTS_DIR="%s"\n' % documents)
        env.update(LANGUAGE="en_US:en", LANG="C.UTF-8")
        self.app = self.start([os.path.join(self.build, "app", "ZuvanorTouch")], env=application_env(self.build, env),
                              stdout=open(os.path.join(self.work, "app.out"), "w"), stderr=subprocess.STDOUT)
        j.state_note(self.NOTE, [p.pid for p in self.children])
        user = copy.copy(j)
        user.env = dict(j.env, DISPLAY=env["DISPLAY"], PULSE_SERVER=env["PULSE_SERVER"])
        user.state = dict(j.state, app=self.app.pid, DISPLAY=env["DISPLAY"], PULSE_SERVER=env["PULSE_SERVER"])
        user.account = j.demo["ZT_DEMO_SECOND_ACCOUNT"]
        user.password = j.demo["ZT_DEMO_SECOND_PASSWORD"]
        user.who = "second user: "
        user.app_logs = os.path.join(env["XDG_DATA_HOME"], "ZuvanorTouch", "Logs")
        user.shot_count = 100
        user.compositor = None
        self.user = user
        return user

    def close(self):
        """Ends it as the keeper ends the session's own: the application
        first (it leaves and logs out), then its display and sound. Its logs
        go with the journey's evidence."""
        if self.app:
            self.stop_process(self.app, 20)
        self.stop_all()
        self.j.state_note(self.NOTE, [])
        kept = os.path.join(self.j.artifacts, "second-user")
        os.makedirs(kept, exist_ok=True)
        for name in ("app.out", "pulseaudio.log", "openbox.log"):
            if os.path.exists(os.path.join(self.work, name)):
                shutil.copy(os.path.join(self.work, name), kept)
        logs = os.path.join(self.work, "xdg_data_home", "ZuvanorTouch", "Logs")
        if os.path.isdir(logs):
            shutil.copytree(logs, os.path.join(kept, "Logs"), dirs_exist_ok=True)


def waiting_issues(root):
    """The issues whose behaviour is not yet merged (tests/e2e/waiting.txt,
    or ZT_JOURNEYS_WAITING as a comma list; empty runs every step)."""
    listed = os.environ.get("ZT_JOURNEYS_WAITING")
    if listed is None:
        listed = ",".join(line.split("#")[0].strip() for line in read(os.path.join(HERE, "waiting.txt")).splitlines())
    return {item.strip() for item in listed.split(",") if item.strip()}
