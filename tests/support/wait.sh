# Waits of the test scripts and what they wait for (sourced). Bounds are
# seconds of wall time on a quiet machine, stretched by ZT_TEST_WAIT_SCALE as
# the test executables' bounds are (WaitBound.h); a wait ends as soon as its
# condition holds.
WAIT_SCALE="${ZT_TEST_WAIT_SCALE:-1}"

now_ms() { local t="${EPOCHREALTIME//[!0-9]/}"; echo $((t / 1000)); }

# Tries the command until it succeeds or $1 seconds (scaled) have passed.
wait_until() { wait_while_running "$1" "" "${@:2}"; }

# Process $1 runs (a child that ended and was not yet reaped does not).
running() {
  local state
  state="$(ps -o stat= -p "$1" 2>/dev/null)" && [ "${state:0:1}" != Z ]
}

# As wait_until, and gives up at once when process $2 (if any) has ended:
# 0 once the command succeeds, 1 when the bound passed, 2 when the process
# ended.
wait_while_running() {
  local deadline=$(($(now_ms) + $1 * 1000 * WAIT_SCALE)) pid="$2"
  shift 2
  until "$@"; do
    [ -n "$pid" ] && ! running "$pid" && return 2
    [ "$(now_ms)" -ge "$deadline" ] && return 1
    sleep 0.1
  done
}

# A port of 127.0.0.1 nothing listens on, below the kernel's range of
# outgoing ports: a port an outgoing connection holds cannot be listened on.
free_port() {
  local low p
  read -r low _ </proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || low=32768
  for p in $(shuf -i $((low / 2))-$((low - 1)) -n 50); do
    (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null || { echo "$p"; return 0; }
  done
  return 1
}

# The window manager on $DISPLAY (process $2) frames new windows: it
# announced itself and a probe window got its frame (a window mapped while
# the manager still starts up may stay unmanaged: no frame, no focus). Gives
# up after $1 seconds (scaled) or once the manager has ended.
window_manager_ready() {
  local bound="$1" wm="$2" probe ok=1
  # xprop succeeds without the property too: its value is what counts.
  wm_checked() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
  probe_framed() { xprop -name zt-probe _NET_FRAME_EXTENTS 2>/dev/null | grep -q '='; }
  local started
  started="$(now_ms)"
  if ! wait_while_running "$bound" "$wm" wm_checked; then
    echo "window manager: not announced on the root window after $((($(now_ms) - started) / 1000)) s" >&2
    return 1
  fi
  # A probe the manager passed over (seen beside a loaded suite: never framed
  # while the manager went on running) is replaced by a new one after a
  # third of the bound, rather than waiting the whole bound on it.
  local round alive
  started="$(now_ms)"
  for round in 1 2 3; do
    xmessage -name zt-probe -geometry +0+0 probe >/dev/null 2>&1 &
    probe=$!
    wait_while_running $(((bound + 2) / 3)) "$wm" probe_framed && ok=0
    alive=ended
    running "$probe" && alive=running
    kill "$probe" 2>/dev/null
    wait "$probe" 2>/dev/null
    [ $ok -eq 0 ] && return 0
    running "$wm" || break
    echo "window manager: probe window $round ($alive) not framed after $((($(now_ms) - started) / 1000)) s" >&2
  done
  return 1
}

# Arguments giving the window manager the system's settings without the
# iconify animation, written to folder $1: a window restored while that
# animation still runs keeps the frame where the animation left it, below the
# screen. None without a system file.
window_manager_config() {
  local rc dir
  local dirs="${XDG_CONFIG_DIRS:-/etc/xdg}"
  for dir in ${dirs//:/ }; do
    [ -f "$dir/openbox/rc.xml" ] && { rc="$dir/openbox/rc.xml"; break; }
  done
  [ -n "${rc:-}" ] || return 0
  sed 's|<animateIconify>yes</animateIconify>|<animateIconify>no</animateIconify>|' "$rc" >"$1/openbox-rc.xml" &&
    echo "--config-file $1/openbox-rc.xml"
}

# How long a private X server and its window manager may take to start. On
# a loaded machine with two CPUs each takes several seconds; a server or
# manager that fails ends, and the waits stop at once.
X_START_BOUND=60

# Starts a private X server (Xvfb, screen $2, default 1920x1080x24) with the
# openbox window manager (home folder $3, default $1) and waits until it
# frames windows; the logs go to folder $1. The display number is drawn at
# random and Xvfb refuses one in use, so scripts started side by side never
# share one. Sets DISPLAY, and XVFB and WM to the pids to stop; on failure prints
# which step failed with its log and returns 1.
start_x_display() {
  local folder="$1" geometry="${2:-1920x1080x24}" home="${3:-$1}" started round
  started="$(now_ms)"
  # A server that its window manager cannot reach (seen once in a few hundred
  # starts beside other tests, the server's log then gone) is started again
  # with a new number; both logs are shown first.
  for round in 1 2 3; do
    start_x_server "$folder" "$geometry" "$started" || return 1
    export DISPLAY=":$(head -n 1 "$folder/display")"
    HOME="$home" openbox $(window_manager_config "$folder") >"$folder/openbox.log" 2>&1 &
    WM=$!
    if window_manager_ready "$X_START_BOUND" "$WM"; then
      return 0
    fi
    x_start_failed openbox "$WM" "$started" "$folder/openbox.log"
    local server=ended
    running "$XVFB" && server=running
    echo "Xvfb on $DISPLAY: $server; its log:"
    cat "$folder/xvfb.log"
    kill "$WM" "$XVFB" 2>/dev/null
    wait "$WM" "$XVFB" 2>/dev/null
    WM=""
    XVFB=""
  done
  return 1
}

# Starts Xvfb on a free display number written to $1/display (helper of
# start_x_display; $3 is when the start began, in ms).
start_x_server() {
  local folder="$1" geometry="$2" started="$3" fd attempt rc
  # The number is written once the server accepts clients; the line is whole
  # with its newline.
  display_written() { [ "$(wc -l <"$folder/display")" -ge 1 ]; }
  # A number drawn from a wide range: the server's own choice is the lowest
  # free one, often a number whose server is still exiting, and that server's
  # clean-up then removes the new one's socket. A number in use ends Xvfb
  # before it writes the number: draw another. No key repeat (-r): a key held
  # down past the repeat delay by a busy machine would type twice.
  for attempt in $(seq 20); do
    exec {fd}>"$folder/display"
    Xvfb ":$(shuf -i 1000-59999 -n 1)" -displayfd "$fd" -screen 0 "$geometry" -nolisten tcp -r \
      >"$folder/xvfb.log" 2>&1 &
    XVFB=$!
    exec {fd}>&-
    rc=0
    wait_while_running "$X_START_BOUND" "$XVFB" display_written || rc=$?
    case $rc in
      0) return 0 ;;
      1) x_start_failed Xvfb "$XVFB" "$started" "$folder/xvfb.log"; return 1 ;;
    esac
    wait "$XVFB" 2>/dev/null
  done
  x_start_failed Xvfb "$XVFB" "$started" "$folder/xvfb.log"
  return 1
}

# Says which program ($1, process $2, started at $3 ms) failed, and its log $4.
x_start_failed() {
  local how="ended"
  running "$2" && how="did not start within $((X_START_BOUND * WAIT_SCALE)) s"
  echo "$1 $how (after $((($(now_ms) - $3) / 1000)) s; load $(cut -d' ' -f1-3 /proc/loadavg))"
  cat "$4"
}
