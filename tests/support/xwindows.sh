# Windows of a private X display as a person sees them (sourced after
# wait.sh): found by title, placed, painted, focused, clicked. Needs xdotool,
# xwininfo and GStreamer's ximagesrc.
window_of() { xdotool search --maxdepth 3 --onlyvisible --name "$1" 2>/dev/null | head -n 1; }
has_window() { [ -n "$(window_of "$1")" ]; }
no_window() { [ -z "$(window_of "$1")" ]; }
# Sets X, Y, WIDTH and HEIGHT to the window's place on the screen (xwininfo's
# absolute corner; xdotool's geometry counts the decoration twice).
window_geometry() {
  local info
  info="$(xwininfo -id "$1" 2>/dev/null)" || return 1
  X="$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info")"
  Y="$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info")"
  WIDTH="$(sed -n 's/.*Width: *//p' <<<"$info")"
  HEIGHT="$(sed -n 's/.*Height: *//p' <<<"$info")"
}
# The screen area of window $1 as shown (popups and alerts over it included),
# as a digest; empty when the window is gone.
screen_digest() {
  window_geometry "$1" || return 0
  gst-launch-1.0 -q ximagesrc startx="$X" starty="$Y" endx=$((X + WIDTH - 1)) endy=$((Y + HEIGHT - 1)) num-buffers=1 \
    show-pointer=false ! videoconvert ! video/x-raw,format=RGB ! fdsink fd=1 2>/dev/null |
    { echo "$X $Y $WIDTH $HEIGHT"; cat; } | md5sum | cut -d' ' -f1
}
# The red, green and blue of the pixel at x,y inside window $1 ("" when gone).
pixel_at() {
  window_geometry "$1" || return 0
  gst-launch-1.0 -q ximagesrc startx=$((X + $2)) starty=$((Y + $3)) endx=$((X + $2)) endy=$((Y + $3)) num-buffers=1 \
    show-pointer=false ! videoconvert ! video/x-raw,format=RGB ! fdsink fd=1 2>/dev/null | od -An -v -tu1 -w3 | head -n 1
}
# The window $1 has stopped changing: the same picture twice in three looks
# (a text cursor blinking in a focused field alternates two pictures).
settled() {
  local a b c
  a="$(screen_digest "$1")"; b="$(screen_digest "$1")"
  [ -n "$b" ] && [ "$a" = "$b" ] && return 0
  c="$(screen_digest "$1")"
  [ -n "$c" ] && { [ "$c" = "$b" ] || [ "$c" = "$a" ]; }
}
# The window manager has given window $1 the focus: typed keys go to it.
focused() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ]; }
# Window $1 is placed, focused and painted: ready for clicks and keys.
ready() { focused "$1" && settled "$1"; }
# The pointer is at x,y of the screen.
pointer_at() { [ "$(xdotool getmouselocation 2>/dev/null | sed -n 's/^x:\(-*[0-9]*\) y:\(-*[0-9]*\) .*/\1 \2/p')" = "$1 $2" ]; }
# Clicks at x,y inside the window ($4: the button, 1 by default) once the
# pointer is there (xdotool's own --sync waits for ever when the pointer is
# there already).
click() {
  window_geometry "$1" || return 1
  local x=$((X + $2)) y=$((Y + $3))
  xdotool mousemove "$x" "$y"
  wait_until 5 pointer_at "$x" "$y"
  xdotool click "${4:-1}"
}
# Gives window $1 the focus and waits until it has it, bounded (xdotool's own
# --sync waits for ever); on failure prints why and returns 1.
activate() {
  xdotool windowactivate "$1" 2>/dev/null
  wait_until 10 focused "$1" || { echo "window $1 did not take the focus within $((10 * WAIT_SCALE)) s"; return 1; }
}
shows_other_than() { [ "$(screen_digest "$1")" != "$2" ]; }
# Clicks at x,y inside window $1 and waits until what it shows changed and
# stopped changing (a page switched, a section opened, a menu showed); on
# failure prints why and returns 1.
click_settled() {
  local before
  before="$(screen_digest "$1")"
  click "$@"
  wait_until 10 shows_other_than "$1" "$before" || { echo "clicking at $2,$3 changed nothing"; return 1; }
  wait_until 10 settled "$1" || { echo "the window kept changing after the click at $2,$3"; return 1; }
}
