# Waits of the test scripts and what they wait for (sourced). Bounds are
# seconds of wall time on a quiet machine, stretched by ZT_TEST_WAIT_SCALE as
# the test executables' bounds are (WaitBound.h); a wait ends as soon as its
# condition holds.
WAIT_SCALE="${ZT_TEST_WAIT_SCALE:-1}"

now_ms() { local t="${EPOCHREALTIME//[!0-9]/}"; echo $((t / 1000)); }

# Tries the command until it succeeds or $1 seconds (scaled) have passed.
wait_until() {
  local deadline=$(($(now_ms) + $1 * 1000 * WAIT_SCALE))
  shift
  until "$@"; do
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

# The window manager on $DISPLAY frames new windows: it announced itself and
# a probe window got its frame (a window mapped while the manager still
# starts up may stay unmanaged: no frame, no focus).
window_manager_ready() {
  local probe ok=1
  # xprop succeeds without the property too: its value is what counts.
  wm_checked() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
  probe_framed() { xprop -name zt-probe _NET_FRAME_EXTENTS 2>/dev/null | grep -q '='; }
  wait_until "$1" wm_checked || return 1
  xmessage -name zt-probe -geometry +0+0 probe >/dev/null 2>&1 &
  probe=$!
  wait_until "$1" probe_framed && ok=0
  kill "$probe" 2>/dev/null
  wait "$probe" 2>/dev/null
  return $ok
}
