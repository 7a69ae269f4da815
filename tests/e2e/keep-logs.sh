#!/usr/bin/env bash
# Runs the application inside the demo stack and, once it has ended, copies
# its logs, its crash reports and the stand-ins' logs to DIR, before the stack removes its
# runtime folder; SIGTERM and SIGINT are passed on to the application.
#   keep-logs.sh DIR APP [ARGS...]
KEEP="$1"
shift
"$@" &
APP=$!
trap 'kill -TERM "$APP" 2>/dev/null' TERM INT
STATUS=0
while :; do
  wait "$APP"
  STATUS=$?
  kill -0 "$APP" 2>/dev/null || break
done
mkdir -p "$KEEP"
cp -r "$ZT_DEMO_RUNTIME/data/ZuvanorTouch/Logs" "$KEEP/" 2>/dev/null
cp -r "$ZT_DEMO_RUNTIME/data/ZuvanorTouch/CrashReports" "$KEEP/" 2>/dev/null
cp "$ZT_DEMO_RUNTIME/sim.err" "$ZT_DEMO_RUNTIME/rest.err" "$ZT_DEMO_RUNTIME/peer.err" "$ZT_DEMO_RUNTIME/srs.err" \
  "$ZT_DEMO_RUNTIME/device.out" "$ZT_DEMO_RUNTIME/device.err" "$KEEP/" 2>/dev/null
echo "$STATUS" >"$KEEP/status"
exit "$STATUS"
