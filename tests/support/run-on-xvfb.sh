#!/usr/bin/env bash
# Runs a test executable on the xcb platform of a private X server (Xvfb with
# openbox), so that widgets meet a real display, window manager and pointer:
#   run-on-xvfb.sh EXECUTABLE [ARGS...]
# ZT_XVFB_SCREEN gives the screen ("WxHxDepth"; 1920x1080x24 when unset).
# Prints a skip line and succeeds when Xvfb, openbox or the X utilities are missing.
set -uo pipefail
for tool in Xvfb openbox xprop xmessage xwininfo; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 0; }
done
. "$(dirname "$0")/wait.sh"
WORK="$(mktemp -d)"
XVFB=""
WM=""
cleanup() {
  [ -n "$WM" ] && kill "$WM" 2>/dev/null && wait "$WM" 2>/dev/null
  [ -n "$XVFB" ] && kill "$XVFB" 2>/dev/null && wait "$XVFB" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT
start_x_display "$WORK" "${ZT_XVFB_SCREEN:-}" || exit 1
export QT_QPA_PLATFORM=xcb
"$@"
