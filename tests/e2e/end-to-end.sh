#!/usr/bin/env bash
# The real application through the local demo service on a private X server:
# sign in with the demo account, join the demo meeting (its simulated member's
# audio and video are pulled, its test pattern is painted in a tile), chat
# with the member, leave after confirming, take a direct call from the second
# demo user (its picture is painted), hang up, call that user from the
# contacts tab, hang up, join the meeting again and end the application with
# SIGTERM there (it leaves and logs out); no error line in the log.
#   end-to-end.sh ROOT BUILD_DIR
# Each step is printed as it is taken. The run ends itself, showing where it
# was, a while before ctest's time-out (ZT_TEST_SECONDS, stretched by
# ZT_TEST_WAIT_SCALE as ctest stretches it); a failure's screenshot goes to
# BUILD_DIR/test-artifacts/end_to_end (or ZT_E2E_SHOTS).
# A broken build must fail it; to see a check fail on purpose:
# ZT_E2E_PLANT_ERROR=1 writes an error line into the application's log,
# ZT_E2E_PATTERN=black makes the member's video black (default smpte).
set -uo pipefail
ROOT="$1"
BUILD="$2"
WORK="$(mktemp -d)"
export TMPDIR="$WORK"
STACK=""
XVFB=""
WM=""
WATCHDOG=""
cleanup() {
  [ -n "$WATCHDOG" ] && kill "$WATCHDOG" 2>/dev/null
  [ -n "$STACK" ] && kill -TERM "$STACK" 2>/dev/null && wait "$STACK" 2>/dev/null
  [ -n "$WM" ] && kill "$WM" 2>/dev/null && wait "$WM" 2>/dev/null
  [ -n "$XVFB" ] && kill "$XVFB" 2>/dev/null && wait "$XVFB" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT
fail() {
  trap '' USR1
  echo "FAIL: $*"
  local shots="${SHOTS:-$BUILD/test-artifacts/end_to_end}"
  [ -n "${DISPLAY:-}" ] && mkdir -p "$shots" && shot "$shots/failure.png" && echo "screenshot: $shots/failure.png"
  echo "--- stack ---"; tail -n 20 "$WORK/stack.log"
  # Once the application has ended, its log and crash reports are in the kept folder.
  local log="${LOG:-}" report
  [ -n "$log" ] && [ ! -f "$log" ] && log="${KEPT:-}/Logs/$(basename "$log")"
  [ -n "$log" ] && { echo "--- application log ---"; tail -n 40 "$log" | cut -c1-300; }
  for report in "${KEPT:-}"/CrashReports/*.report; do
    [ -f "$report" ] && { echo "--- crash report $(basename "$report") ---"; cat "$report"; }
  done
  # The stand-ins' logs: in the runtime folder while the stack runs, kept
  # once the application has ended.
  local dir="${RUNTIME:-}" name
  [ -f "${KEPT:-}/sim.err" ] && dir="$KEPT"
  for name in sim rest peer srs; do
    [ -n "$dir" ] && [ -f "$dir/$name.err" ] && { echo "--- $name.err ---"; tail -n 15 "$dir/$name.err" | cut -c1-200; }
  done
  exit 1
}
. "$ROOT/tests/support/wait.sh"
STEP="the start"
STARTED="$(now_ms)"
step() {
  STEP="$*"
  echo "$(printf '%5d' $((($(now_ms) - STARTED) / 1000))) s  $STEP"
}
LIMIT=$((${ZT_TEST_SECONDS:-0} * WAIT_SCALE))
if [ "$LIMIT" -gt 0 ]; then
  OWN=$((LIMIT - (LIMIT / 5 > 60 ? LIMIT / 5 : 60)))
  trap 'fail "ran out of its $OWN s at: $STEP (load $(cut -d" " -f1-3 /proc/loadavg))"' USR1
  # Its output elsewhere: ctest waits until the test's output is closed.
  { sleep "$OWN" && kill -USR1 $$; } </dev/null >/dev/null 2>&1 &
  WATCHDOG=$!
fi
shot() { gst-launch-1.0 -q ximagesrc num-buffers=1 show-pointer=false ! videoconvert ! pngenc ! filesink location="$1" >/dev/null 2>&1; }
. "$ROOT/tests/support/xwindows.sh"
click_and_settle() {
  local why
  why="$(click_settled "$@")" || fail "$why"
}
SHOTS="${ZT_E2E_SHOTS:-}"

# --- A private X server with a window manager ---
step "starting a private X display"
export HOME="$WORK/home"
mkdir -p "$HOME"
start_x_display "$WORK" 1920x1080x24 "$HOME" || fail "no X display"

# --- The demo service and the application ---
step "starting the demo service and the application"
export ZT_DEMO_XMPP_PORT="$(free_port)"
# Every member's video is one known pattern, looked for in its tile.
export ZT_DEMO_SRS_ARGS="--video-pattern ${ZT_E2E_PATTERN:-smpte}"
# The logs are kept once the application has ended: the stack removes its
# runtime folder when it stops.
KEPT="$WORK/kept"
# The application's console lines tell when its connections came up.
ZT_LOG_CONSOLE=debug "$ROOT/scripts/demo-stack" "$BUILD" "$ROOT/tests/e2e/keep-logs.sh" "$KEPT" "$BUILD/app/ZuvanorTouch" \
  >"$WORK/stack.log" 2>&1 &
STACK=$!
# Each stand-in's start is bounded by the stack itself, which ends when one
# fails; the whole by the run's own time.
until grep -q "^demo: runtime folder " "$WORK/stack.log"; do
  running "$STACK" || fail "the demo service did not start"
  sleep 0.1
done
ACCOUNT="$(sed -n 's/.*sign in with phone \([0-9]*\).*/\1/p' "$WORK/stack.log")"
PASSWORD="$(sed -n 's/.*and password //p' "$WORK/stack.log")"
RUNTIME="$(sed -n 's/^demo: runtime folder //p' "$WORK/stack.log")"
SIMLOG="$RUNTIME/sim.err"
log_has() { grep -q -- "$1" "$RUNTIME"/data/ZuvanorTouch/Logs/ZuvanorTouch.plain*.log 2>/dev/null; }
sim_has() { grep -q -- "$1" "$SIMLOG"; }
stack_has() { grep -q -- "$1" "$WORK/stack.log"; }
rest_has() { grep -q -- "$1" "$RUNTIME/rest.err"; }

# The landing page: "Sign In", then the phone form.
step "signing in"
wait_until 60 has_window '^ZuvanorTouch$' || fail "no main window"
MAIN="$(window_of '^ZuvanorTouch$')"
LOG="$(ls "$RUNTIME"/data/ZuvanorTouch/Logs/ZuvanorTouch.plain*.log | head -n 1)"
[ -n "${ZT_E2E_PLANT_ERROR:-}" ] && echo "[$(date '+%Y-%m-%d %H:%M:%S.000')] [error] planted by the end-to-end run" >>"$LOG"
# The stack writes the server address; the first launch keeps it.
grep -q '^serverUrlKey=localhost$' "$RUNTIME/config/ZuvanorTouch/ZuvanorTouch.ini" ||
  fail "the application dropped the demo's server address"
wait_until 20 ready "$MAIN" || fail "the landing page did not settle"
click_and_settle "$MAIN" 187 319
click "$MAIN" 213 210
xdotool type --delay 15 "$ACCOUNT"
click "$MAIN" 108 280
xdotool type --delay 15 "$PASSWORD"
click "$MAIN" 187 348
wait_until 30 sim_has "user query_user from $ACCOUNT@" || fail "no sign-in reached the service"
wait_until 30 rest_has "/restapi/getYoqCfg/$ACCOUNT 200" || fail "the home page did not load its configuration"
[ -n "$SHOTS" ] && shot "$SHOTS/home.png"

# Join the demo meeting from the home page.
step "joining the demo meeting"
wait_until 20 ready "$MAIN" || fail "the home page did not settle"
click "$MAIN" 118 122
wait_until 20 has_window '^Join Meeting$' || fail "no join window"
JOIN="$(window_of '^Join Meeting$')"
wait_until 20 ready "$JOIN" || fail "the join window did not settle"
click "$JOIN" 167 92
xdotool type --delay 15 600100
click "$JOIN" 187 575
wait_until 30 has_window '(600100)' || fail "no meeting window"
MEETING="$(window_of '(600100)')"
wait_until 30 sim_has "conf act_join_srs_room from $ACCOUNT@" || fail "no join request"
# The meeting manager prints each connection's ICE state at once (the log
# file is written in blocks).
wait_until 45 stack_has "ice连接状态 (0 连接 1 断开)-- 0 --$ACCOUNT\$" || fail "the own publishing did not connect"
wait_until 45 stack_has "ice连接状态 (0 连接 1 断开)-- 0 --8101\$" || fail "the member's audio did not connect"
wait_until 45 stack_has "拉流请求成功-Video--8101" || fail "the member's video was not pulled"
# The pixels of window $1 at least as light as $2 (0-255).
light_pixels() {
  window_geometry "$1" || { echo 0; return; }
  rm -f "$WORK/frame.gray"
  gst-launch-1.0 -q ximagesrc startx="$X" starty="$Y" endx=$((X + WIDTH - 1)) endy=$((Y + HEIGHT - 1)) num-buffers=1 \
    show-pointer=false ! videoconvert ! video/x-raw,format=GRAY8 ! filesink location="$WORK/frame.gray" \
    >/dev/null 2>&1 || { echo 0; return; }
  od -An -v -tu1 -w1 "$WORK/frame.gray" | awk -v min="$2" '$1 >= min { n++ } END { print n + 0 }'
}
# The pixels of the window $1 in each of the test pattern's colour bars
# (yellow, cyan, magenta: no part of the interface has them), as
# "yellow cyan magenta".
pattern_pixels() {
  window_geometry "$1" || { echo 0 0 0; return; }
  rm -f "$WORK/frame.rgb"
  gst-launch-1.0 -q ximagesrc startx="$X" starty="$Y" endx=$((X + WIDTH - 1)) endy=$((Y + HEIGHT - 1)) num-buffers=1 \
    show-pointer=false ! videoconvert ! video/x-raw,format=RGB ! filesink location="$WORK/frame.rgb" \
    >/dev/null 2>&1 || { echo 0 0 0; return; }
  od -An -v -tu1 -w3 "$WORK/frame.rgb" | awk '
    $1 >= 150 && $2 >= 150 && $3 <= 90 { y++ }
    $1 <= 90 && $2 >= 150 && $3 >= 150 { c++ }
    $1 >= 150 && $2 <= 90 && $3 >= 150 { m++ }
    END { print y + 0, c + 0, m + 0 }'
}
# A remote frame is painted: the member's tile shows the pattern's bars.
painted() {
  local y c m
  read -r y c m <<<"$(pattern_pixels "$MEETING")"
  [ "$y" -ge 2000 ] && [ "$c" -ge 2000 ] && [ "$m" -ge 2000 ]
}
step "waiting for the member's video"
wait_until 60 painted || fail "no remote frame was painted in a tile"
[ -n "$SHOTS" ] && shot "$SHOTS/meeting.png"

# Chat: the toolbar's chat button opens the chat panel beside the meeting
# window; a typed line goes out with Return and the simulated member's answer
# shows in the panel's message list (its sender name is blue, the own one green).
# The panel: the application's window about 360 wide, and tall (a frame the
# window manager gives it a pixel wider than the meeting window's narrows it).
chat_panel() {
  local w
  for w in $(xdotool search --onlyvisible --class ZuvanorTouch 2>/dev/null); do
    xwininfo -id "$w" 2>/dev/null |
      awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { exit !(w >= 352 && w <= 368 && h >= 300) }' &&
      { echo "$w"; return; }
  done
}
has_chat_panel() { [ -n "$(chat_panel)" ]; }
# The application's shown windows: id, name and size, for a failure's report.
shown_windows() {
  local w
  for w in $(xdotool search --onlyvisible --class ZuvanorTouch 2>/dev/null); do
    printf '%s "%s" %s; ' "$w" "$(xdotool getwindowname "$w" 2>/dev/null)" \
      "$(xwininfo -id "$w" 2>/dev/null | awk '/Width:|Height:/ { printf "%s", (n++ ? "x" : "") $2 }')"
  done
}
no_chat_panel() { [ -z "$(chat_panel)" ]; }
# The x of the right edge of the leave button's red frame (the rightmost red
# in the meeting window's toolbar row).
leave_button_right() {
  rm -f "$WORK/bar.rgb"
  gst-launch-1.0 -q ximagesrc startx="$X" starty=$((Y + HEIGHT - 28)) endx=$((X + WIDTH - 1)) endy=$((Y + HEIGHT - 28)) \
    num-buffers=1 show-pointer=false ! videoconvert ! video/x-raw,format=RGB ! filesink location="$WORK/bar.rgb" \
    >/dev/null 2>&1 || { echo 0; return; }
  od -An -v -tu1 -w3 "$WORK/bar.rgb" | awk '$1 >= 200 && $2 <= 110 && $3 <= 110 { last = NR - 1 } END { print last + 0 }'
}
# Blue text pixels in the panel's message list (above the recipient row and input).
answer_pixels() {
  window_geometry "$PANEL" || { echo 0; return; }
  rm -f "$WORK/list.rgb"
  gst-launch-1.0 -q ximagesrc startx="$X" starty=$((Y + 40)) endx=$((X + WIDTH - 1)) endy=$((Y + HEIGHT - 160)) \
    num-buffers=1 show-pointer=false ! videoconvert ! video/x-raw,format=RGB ! filesink location="$WORK/list.rgb" \
    >/dev/null 2>&1 || { echo 0; return; }
  od -An -v -tu1 -w3 "$WORK/list.rgb" | awk '$3 >= 200 && $1 <= 110 { n++ } END { print n + 0 }'
}
answered() { [ "$(answer_pixels)" -ge 100 ]; }
chat_step() {
  step "chatting"
  window_geometry "$MEETING" || fail "the meeting window is gone before the chat"
  # The toolbar is centred and its buttons depend on the devices: the chat
  # button is the one left of the red-framed leave button, the last one.
  local leave
  leave="$(leave_button_right)"
  [ "$leave" -gt 0 ] || fail "no leave button in the meeting toolbar"
  xdotool mousemove $((X + leave - 91)) $((Y + HEIGHT - 28)) click 1
  wait_until 10 has_chat_panel || fail "the chat button opened no chat panel about 360 wide (shown: $(shown_windows))"
  PANEL="$(chat_panel)"
  wait_until 10 settled "$PANEL" || fail "the chat panel did not settle"
  [ "$(answer_pixels)" -eq 0 ] || fail "the chat panel shows an answer before anything was sent"
  window_geometry "$PANEL" || fail "the chat panel is gone"
  click "$PANEL" 100 $((HEIGHT - 80))
  wait_until 10 focused "$PANEL" || fail "the chat panel did not take the keyboard"
  xdotool type --delay 15 "Hello from the end-to-end run"
  xdotool key Return
  wait_until 20 sim_has "conf act_srs_chat from $ACCOUNT@" || fail "the chat line did not reach the service"
  wait_until 20 answered || fail "the member's answer did not show in the chat panel"
  [ -n "$SHOTS" ] && shot "$SHOTS/chat.png"
}
chat_step

# The alert centred in window $1 shows its buttons: the confirm button (the
# right one) blue, the gap left of it white.
alert_shown() {
  local r g b
  window_geometry "$1" || return 1
  read -r r g b <<<"$(pixel_at "$1" $((WIDTH / 2 + 70)) $((HEIGHT / 2 + 46)))"
  [ "${r:-255}" -le 60 ] && [ "${g:-0}" -ge 90 ] && [ "${g:-255}" -le 160 ] && [ "${b:-0}" -ge 200 ] || return 1
  read -r r g b <<<"$(pixel_at "$1" $((WIDTH / 2)) $((HEIGHT / 2 + 46)))"
  [ "${r:-0}" -ge 240 ] && [ "${g:-0}" -ge 240 ] && [ "${b:-0}" -ge 240 ]
}
# The alert shows, or window $1 is gone (the alert's count-down confirms by
# itself; on a loaded machine it may have done so already).
alert_shown_or_gone() { ! window_geometry "$1" || alert_shown "$1"; }
# Closes window $1 by hand and confirms with the alert's confirm button; $2
# names the screenshot. The caller checks the outcome.
close_and_confirm() {
  step "closing window $1 and confirming"
  local why
  why="$(activate "$1")" || fail "$why"
  xdotool key alt+F4
  wait_until 10 alert_shown_or_gone "$1" || fail "closing the window showed no alert"
  [ -n "$SHOTS" ] && shot "$SHOTS/$2.png"
  window_geometry "$1" || return 0
  click "$1" $((WIDTH / 2 + 70)) $((HEIGHT / 2 + 46))
}

# Leave: closing the meeting window asks first; confirming leaves the meeting.
close_and_confirm "$MEETING" leave
wait_until 20 sim_has "conf act_leave_srs_room from $ACCOUNT@" || fail "closing the window did not leave"
wait_until 20 no_window '(600100)' || fail "the meeting window stayed"
wait_until 10 no_chat_panel || fail "the chat panel stayed after leaving"

# A direct call: the second demo user calls, the incoming alert (280 x 150,
# accept on the right) answers it, the peer's colour bars fill the call page
# of the meeting window, and closing that window hangs up after confirming.
peer_has() { grep -q -- "$1" "$RUNTIME/peer.err"; }
alert_window() {
  local w
  for w in $(xdotool search --onlyvisible --class ZuvanorTouch 2>/dev/null); do
    xwininfo -id "$w" 2>/dev/null | grep -q 'Width: 280$' && { echo "$w"; return; }
  done
}
has_alert() { [ -n "$(alert_window)" ]; }
# The alert's green accept button is painted where it is clicked.
accept_shown() {
  local r g b
  read -r r g b <<<"$(pixel_at "$1" 180 118)"
  [ "${r:-255}" -le 120 ] && [ "${g:-0}" -ge 150 ] && [ "${b:-255}" -le 140 ]
}
call_window_up() { has_window '^In a call with'; }
# The remote picture: the colour bars are far lighter than the page.
call_painted() { [ "$(light_pixels "$CALL" 150)" -ge 50000 ]; }
call_step() {
  step "taking a call from the second demo user"
  timeout 5 sh -c "echo call $ACCOUNT > '$RUNTIME/demo-peer.in'" || fail "the second demo user takes no command"
  wait_until 20 has_alert || fail "no incoming-call alert"
  local alert
  alert="$(alert_window)"
  wait_until 10 accept_shown "$alert" || fail "the incoming-call alert shows no accept button"
  [ -n "$SHOTS" ] && shot "$SHOTS/incoming.png"
  click "$alert" 180 118
  wait_until 20 call_window_up || fail "accepting opened no call window"
  CALL="$(window_of '^In a call with')"
  wait_until 30 peer_has "connected with $ACCOUNT" || fail "the call did not connect"
  wait_until 30 call_painted || fail "no remote frame was painted in the call page"
  [ -n "$SHOTS" ] && shot "$SHOTS/call.png"
  # Closing the window asks first; confirming ends the call.
  close_and_confirm "$CALL" hangup
  wait_until 20 peer_has "call with $ACCOUNT ended" || fail "closing the call window did not hang up"
  wait_until 20 no_window '^In a call with' || fail "the call window stayed"
}
call_step

# A placed call: the contacts tab lists the personal contacts once loaded;
# opening that section and right-clicking the second demo user's entry (the
# first) opens its menu, whose first item calls it; the call connects, its
# picture is painted, and closing the window hangs up after confirming.
count_in() { grep -c -- "$1" "$2" 2>/dev/null; }
peer_connected_again() { [ "$(count_in "connected with $ACCOUNT" "$RUNTIME/peer.err")" -ge 2 ]; }
peer_ended_again() { [ "$(count_in "call with $ACCOUNT ended" "$RUNTIME/peer.err")" -ge 2 ]; }
contact_call_step() {
  step "calling the second demo user from the contacts tab"
  wait_until 30 sim_has "user get-contact from $ACCOUNT@" || fail "the contacts were never asked for"
  local why
  why="$(activate "$MAIN")" || fail "$why"
  click_and_settle "$MAIN" 34 117
  click_and_settle "$MAIN" 100 155
  click_and_settle "$MAIN" 150 200 3
  [ -n "$SHOTS" ] && shot "$SHOTS/contact-menu.png"
  click "$MAIN" 200 224
  wait_until 20 call_window_up || fail "calling a contact opened no call window"
  CALL="$(window_of '^In a call with')"
  [ -n "$SHOTS" ] && shot "$SHOTS/placed-call-waiting.png"
  wait_until 30 peer_connected_again || fail "the placed call did not connect"
  wait_until 30 call_painted || fail "no remote frame was painted in the placed call"
  [ -n "$SHOTS" ] && shot "$SHOTS/placed-call.png"
  close_and_confirm "$CALL" placed-hangup
  wait_until 20 peer_ended_again || fail "closing the placed call's window did not hang up"
  wait_until 20 no_window '^In a call with' || fail "the placed call's window stayed"
}
contact_call_step

# The end in a meeting: the stack stops the application with SIGTERM, which
# leaves the meeting and logs out before it ends; then every stand-in stops.
join_step() {
  step "joining the demo meeting again"
  local why
  why="$(activate "$MAIN")" || fail "$why"
  # Back to the home tab from the contacts tab.
  click_and_settle "$MAIN" 34 52
  click "$MAIN" 118 122
  wait_until 20 has_window '^Join Meeting$' || fail "no join window the second time"
  JOIN="$(window_of '^Join Meeting$')"
  wait_until 20 ready "$JOIN" || fail "the join window did not settle the second time"
  click "$JOIN" 167 92
  xdotool key ctrl+a
  xdotool type --delay 15 600100
  click "$JOIN" 187 575
  wait_until 30 has_window '(600100)' || fail "no meeting window the second time"
  MEETING="$(window_of '(600100)')"
  wait_until 60 painted || fail "no remote frame was painted when joining again"
}
join_step
[ "$(grep -c -- "conf act_join_srs_room from $ACCOUNT@" "$SIMLOG")" -ge 2 ] || fail "the second join did not reach the service"
[ -n "$SHOTS" ] && cp "$RUNTIME/rest.err" "$RUNTIME/sim.err" "$SHOTS/"
step "ending the application with SIGTERM in the meeting"
kill -TERM "$STACK"
wait "$STACK"
STACK=""
LOG=""
[ -f "$KEPT/status" ] || fail "the application's logs were not kept"
# A sanitizer build reports on the application's standard error (the
# stack's log) and on the stand-ins' (kept with the logs); leaks are told
# only as the process ends, through its status.
REPORT="$(cat "$WORK/stack.log" "$KEPT"/*.err 2>/dev/null |
  grep -m 1 -A 40 -E '^==[0-9]+==ERROR: [A-Za-z]+Sanitizer|: runtime error: ')"
[ -z "$REPORT" ] || fail "a sanitizer report:
$REPORT"
[ "$(cat "$KEPT/status")" = 0 ] || fail "the application ended with status $(cat "$KEPT/status")"
[ "$(grep -c -- "conf act_leave_srs_room from $ACCOUNT@" "$KEPT/sim.err")" -ge 2 ] ||
  fail "SIGTERM in the meeting did not leave it"
AFTER_LEAVE="$(tail -n "+$(grep -n -- "conf act_leave_srs_room from $ACCOUNT@" "$KEPT/sim.err" | tail -n 1 | cut -d: -f1)" "$KEPT/sim.err")"
grep -q -- "presence unavailable from $ACCOUNT@" <<<"$AFTER_LEAVE" || fail "SIGTERM did not log out after leaving"
# One presence change between leaving and logging out: available again.
AVAILABLE="$(grep -c -- "presence available from $ACCOUNT@" <<<"$AFTER_LEAVE")"
[ "$AVAILABLE" = 1 ] || fail "SIGTERM in the meeting sent $AVAILABLE presence changes after leaving, not 1:
$(grep -- "from $ACCOUNT@" <<<"$AFTER_LEAVE")"
# The log is written in blocks: the log-out's line is there only when the
# end flushed it.
grep -q 'xmpp 退出登录' "$KEPT"/Logs/ZuvanorTouch.plain*.log ||
  fail "the application's log was not flushed at the end"
ERRORS="$(grep -h '\] \[error\] ' "$KEPT"/Logs/ZuvanorTouch.plain*.log 2>/dev/null)"
[ -z "$ERRORS" ] || fail "error lines in the application's log: $ERRORS"
echo "ok: signed in, joined the demo meeting, chatted, left, took a direct call, placed one from the contacts tab, ended in a meeting on SIGTERM"
