#!/usr/bin/env bash
# A stand-in of the demo service that cannot start: the start-up names it and
# why, and leaves no process of the stack behind.
#   demo-stack-failures.sh ROOT BUILD_DIR
set -uo pipefail
ROOT="$1"
BUILD="$2"
. "$ROOT/tests/support/wait.sh"
export TMPDIR="$(mktemp -d)"
REST="$BUILD/tools/rest-standin/zt-rest-standin"
trap 'kill "$HOLDER" 2>/dev/null; wait "$HOLDER" 2>/dev/null; rm -rf "$TMPDIR"' EXIT
failures=0
check() {
  if eval "$2"; then echo "ok: $1"; else echo "FAIL: $1"; failures=$((failures + 1)); fi
}
in_use() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
leftovers() { ps -eo args= | grep -F -- "$TMPDIR" | grep -v -e grep -e demo-stack-failures; }

# A REST stand-in of our own holds a port.
"$REST" --port 0 >"$TMPDIR/holder.out" 2>&1 &
HOLDER=$!
wait_until 10 grep -q '^PORT ' "$TMPDIR/holder.out"
TAKEN="$(sed -n 's/^PORT //p' "$TMPDIR/holder.out")"
[ -n "$TAKEN" ] || { echo "FAIL: no port held"; exit 1; }

# Two free ports for the stack (taken and released by the holder's kin).
XMPP="$(free_port)"
SRS="$(free_port)"

# The first stand-in: nothing else starts.
out="$(ZT_DEMO_XMPP_PORT="$TAKEN" "$ROOT/scripts/demo-stack" "$BUILD" true 2>&1)"
status=$?
check "Prosody's port taken fails" '[ $status -ne 0 ]'
check "Prosody's port taken is named" 'grep -q "Prosody: port $TAKEN on 127.0.0.1 is in use" <<<"$out"'
check "nothing left after Prosody failed" '[ -z "$(leftovers)" ]'

# A later stand-in: the ones already up are stopped again.
out="$(ZT_DEMO_XMPP_PORT="$XMPP" ZT_DEMO_SRS_PORT="$SRS" ZT_DEMO_REST_PORT="$TAKEN" \
  "$ROOT/scripts/demo-stack" "$BUILD" true 2>&1)"
status=$?
check "REST port taken fails" '[ $status -ne 0 ]'
check "REST port taken is named" 'grep -q "REST stand-in: port $TAKEN on 127.0.0.1 is in use" <<<"$out"'
check "Prosody stopped again" '! in_use "$XMPP"'
check "media server stand-in stopped again" '! in_use "$SRS"'
check "nothing left after the REST stand-in failed" '[ -z "$(leftovers)" ]'
check "runtime folder removed" '[ -z "$(ls -A "$TMPDIR" | grep zuvanortouch-demo)" ]'

# A stand-in that dies at start-up: its own message is shown.
out="$(ZT_DEMO_XMPP_PORT="$XMPP" ZT_DEMO_SRS_PORT=99999 "$ROOT/scripts/demo-stack" "$BUILD" true 2>&1)"
status=$?
check "a stand-in that exits fails the start" '[ $status -ne 0 ]'
check "its name and its reason are shown" 'grep -q "media server stand-in did not start" <<<"$out" && grep -q "port 0-65535" <<<"$out"'
check "nothing left after the stand-in exited" '[ -z "$(leftovers)" ] && ! in_use "$XMPP"'

# A command that runs: the stack is up for it and gone afterwards.
out="$(ZT_DEMO_XMPP_PORT="$XMPP" ZT_DEMO_SRS_PORT="$SRS" "$ROOT/scripts/demo-stack" "$BUILD" \
  bash -c 'grep -q "serverPortKey=$ZT_DEMO_XMPP_PORT" "$XDG_CONFIG_HOME/ZuvanorTouch/ZuvanorTouch.ini" || exit 1
    [ "$ZT_DEMO_PEER_CONTROL" = "$ZT_DEMO_RUNTIME/demo-peer.in" ] && [ -p "$ZT_DEMO_PEER_CONTROL" ] || exit 2
    ps -eo args= | grep -q "^[^ ]*zt-demo-peer .*--control $ZT_DEMO_PEER_CONTROL" || exit 3
    exit 7' 2>&1)"
status=$?
check "the command's status is passed on" '[ $status -eq 7 ]'
check "the demo account is printed" 'grep -q "sign in with phone 13800138000" <<<"$out"'
check "how to get a call from the second user is printed" \
  'grep -q "echo call 13800138000 > .*/demo-peer.in" <<<"$out"'
check "nothing left after the command" '[ -z "$(leftovers)" ] && ! in_use "$XMPP" && ! in_use "$SRS"'

[ $failures -eq 0 ]
