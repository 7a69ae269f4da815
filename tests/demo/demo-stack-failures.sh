#!/usr/bin/env bash
# A stand-in of the demo service that cannot start: the start-up names it and
# why, and leaves no process of the stack behind. A command that runs finds
# the whole service up, the room-device simulator answering on loopback
# included, and nothing of it afterwards.
#   demo-stack-failures.sh ROOT BUILD_DIR
set -uo pipefail
ROOT="$1"
BUILD="$2"
. "$ROOT/tests/support/wait.sh"
export TMPDIR="$(mktemp -d)"
SRS="$BUILD/tools/srs-standin/zt-srs-standin"
trap 'kill "$HOLDER" "$UDP_HOLDER" ${WRAP_HOLDER:-} 2>/dev/null; wait "$HOLDER" "$UDP_HOLDER" ${WRAP_HOLDER:-} 2>/dev/null; rm -rf "$TMPDIR"' EXIT
failures=0
# A failed check shows what the stack printed last.
check() {
  if eval "$2"; then
    echo "ok: $1"
  else
    echo "FAIL: $1"
    sed 's/^/  | /' <<<"${out:-}"
    failures=$((failures + 1))
  fi
}
in_use() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
# Processes of the stack: those naming the runtime folder, and the room
# device of this test's numbers.
leftovers() {
  ps -eo args= | grep -e "$TMPDIR" -e "--number $DEVICE_NUMBER" | grep -v -e grep -e demo-stack-failures
}

# Asks for room devices on the demo's discovery port, sent to an address of
# this machine that is not loopback when there is one; prints the sender of
# the answer and the link port it names.
export DISCOVER="$TMPDIR/discover.py"
cat >"$DISCOVER" <<'PY'
import os, socket, struct, subprocess, sys
target = "127.0.0.1"
for line in subprocess.run(["ip", "-4", "-o", "addr"], capture_output=True, text=True).stdout.splitlines():
    address = line.split()[3].split("/")[0]
    if not address.startswith("127."):
        target = address
        break
name = b"SERVICE_TYPE_BYOM"
query = b"MOYB" + struct.pack("<H", 65500) + bytes([1, len(name)]) + name + b"\0"
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.settimeout(5 * int(os.environ.get("ZT_TEST_WAIT_SCALE") or 1))
s.sendto(query, (target, int(sys.argv[1])))
data, sender = s.recvfrom(2048)
print(sender[0], struct.unpack("<H", data[7:9])[0])
PY
# The same query to the address the application's settings name for screen
# projection, while another program listens on the port too (bound later,
# it is the one a query to a single address reaches).
export CROWDED="$TMPDIR/crowded.py"
cat >"$CROWDED" <<'PY'
import os, socket, struct, sys
port, target = int(sys.argv[1]), sys.argv[2]
other = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
other.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
other.bind(("0.0.0.0", port))
name = b"SERVICE_TYPE_BYOM"
query = b"MOYB" + struct.pack("<H", 65500) + bytes([1, len(name)]) + name + b"\0"
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
s.settimeout(5 * int(os.environ.get("ZT_TEST_WAIT_SCALE") or 1))
s.sendto(query, (target, port))
data, sender = s.recvfrom(2048)
print(sender[0], struct.unpack("<H", data[7:9])[0])
PY

# A media server stand-in of our own holds a port.
# Holders that are not ready fail the test here: a case run without its
# holder would pass a stand-in that should have failed.
"$SRS" --bind 127.0.0.1 --port 0 >"$TMPDIR/holder.out" 2>&1 &
HOLDER=$!
wait_while_running 60 "$HOLDER" grep -q '^PORT ' "$TMPDIR/holder.out"
TAKEN="$(sed -n 's/^PORT //p' "$TMPDIR/holder.out")"
[ -n "$TAKEN" ] || { echo "FAIL: no TCP port held: no \"PORT\" from the holder within $((60 * WAIT_SCALE)) s"; exit 1; }

# Two free ports for the stack (taken and released by the holder's kin).
XMPP="$(free_port)"
SRS_PORT="$(free_port)"
# The room device of this test: its own number and discovery port, so that
# other demos on the machine are not in the way.
export ZT_DEMO_DEVICE_NUMBER="8$(printf '%05d' "$XMPP")"
DEVICE_NUMBER="$ZT_DEMO_DEVICE_NUMBER"
# A UDP port held without sharing: a room device cannot listen there.
python3 -c 'import socket, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("0.0.0.0", 0))
print(s.getsockname()[1], flush=True)
time.sleep(600)' >"$TMPDIR/udp-holder.out" &
UDP_HOLDER=$!
wait_while_running 60 "$UDP_HOLDER" grep -q '^[0-9]' "$TMPDIR/udp-holder.out"
UDP_TAKEN="$(cat "$TMPDIR/udp-holder.out")"
[ -n "$UDP_TAKEN" ] ||
  { echo "FAIL: no UDP port held: no port from the holder within $((60 * WAIT_SCALE)) s"; exit 1; }
export ZT_DEMO_DEVICE_UDP_PORT="$(python3 -c 'import socket
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("0.0.0.0", 0))
print(s.getsockname()[1])')"

# The first stand-in: nothing else starts.
out="$(ZT_DEMO_XMPP_PORT="$TAKEN" "$ROOT/scripts/demo-stack" "$BUILD" true 2>&1)"
status=$?
check "Prosody's port taken fails" '[ $status -ne 0 ]'
check "Prosody's port taken is named" 'grep -q "Prosody: port $TAKEN on 127.0.0.1 is in use" <<<"$out"'
check "nothing left after Prosody failed" '[ -z "$(leftovers)" ]'

# A later stand-in: the ones already up are stopped again.
out="$(ZT_DEMO_XMPP_PORT="$XMPP" ZT_DEMO_SRS_PORT="$SRS_PORT" ZT_DEMO_REST_PORT="$TAKEN" \
  "$ROOT/scripts/demo-stack" "$BUILD" true 2>&1)"
status=$?
check "REST port taken fails" '[ $status -ne 0 ]'
check "REST port taken is named" 'grep -q "REST stand-in: port $TAKEN on 127.0.0.1 is in use" <<<"$out"'
check "Prosody stopped again" '! in_use "$XMPP"'
check "media server stand-in stopped again" '! in_use "$SRS_PORT"'
check "nothing left after the REST stand-in failed" '[ -z "$(leftovers)" ]'
check "runtime folder removed" '[ -z "$(ls -A "$TMPDIR" | grep zuvanortouch-demo)" ]'

# A stand-in that dies at start-up: its own message is shown. Its port,
# 99999, is 34463 modulo 65536, held here (or by whoever holds it now): the
# stack must not take that for the port asked for.
python3 -c 'import socket, time
s = socket.socket()
try:
    s.bind(("127.0.0.1", 99999 % 65536))
    s.listen()
except OSError:
    pass
print("held", flush=True)
time.sleep(600)' >"$TMPDIR/wrap-holder.out" &
WRAP_HOLDER=$!
wait_while_running 60 "$WRAP_HOLDER" grep -q '^held' "$TMPDIR/wrap-holder.out"
out="$(ZT_DEMO_XMPP_PORT="$XMPP" ZT_DEMO_SRS_PORT=99999 "$ROOT/scripts/demo-stack" "$BUILD" true 2>&1)"
status=$?
kill "$WRAP_HOLDER" 2>/dev/null
wait "$WRAP_HOLDER" 2>/dev/null
# Gone: its number may be another process's by the end.
WRAP_HOLDER=
check "a stand-in that exits fails the start" '[ $status -ne 0 ]'
check "its name and its reason are shown" 'grep -q "media server stand-in did not start" <<<"$out" && grep -q "port 0-65535" <<<"$out"'
check "nothing left after the stand-in exited" '[ -z "$(leftovers)" ] && ! in_use "$XMPP"'

# The room device cannot listen: the stack names it and why, and stops the
# rest again.
out="$(ZT_DEMO_XMPP_PORT="$XMPP" ZT_DEMO_SRS_PORT="$SRS_PORT" ZT_DEMO_DEVICE_UDP_PORT="$UDP_TAKEN" \
  "$ROOT/scripts/demo-stack" "$BUILD" true 2>&1)"
status=$?
check "a room device that cannot listen fails the start" '[ $status -ne 0 ]'
check "the room device and its reason are named" \
  'grep -q "room-device simulator did not start" <<<"$out" && grep -q "cannot bind UDP" <<<"$out"'
check "nothing left after the room device failed" '[ -z "$(leftovers)" ] && ! in_use "$XMPP" && ! in_use "$SRS_PORT"'

# A command that runs: the stack is up for it and gone afterwards, the
# camera program it started as the application does included.
export CAMERA="$BUILD/app/SystemExtensions/com.yoq.virtualcamera.extension.systemextension/com.yoq.virtualcamera.extension"
out="$(env -u XDG_RUNTIME_DIR ZT_DEMO_XMPP_PORT="$XMPP" ZT_DEMO_SRS_PORT="$SRS_PORT" "$ROOT/scripts/demo-stack" "$BUILD" \
  bash -c '"$CAMERA" --sink=none >/dev/null 2>&1 &
    echo $! >"$TMPDIR/camera.pid"
    grep -q "serverPortKey=$ZT_DEMO_XMPP_PORT" "$XDG_CONFIG_HOME/ZuvanorTouch/ZuvanorTouch.ini" || exit 1
    [ "$ZT_DEMO_PEER_CONTROL" = "$ZT_DEMO_RUNTIME/demo-peer.in" ] && [ -p "$ZT_DEMO_PEER_CONTROL" ] || exit 2
    ps -eo args= | grep -q "^[^ ]*zt-demo-peer .*--control $ZT_DEMO_PEER_CONTROL" || exit 3
    ps -eo args= | grep -q "^[^ ]*byom-device-sim .*--number $ZT_DEMO_DEVICE_NUMBER" || exit 4
    grep -q "^discoveryPort=$ZT_DEMO_DEVICE_UDP_PORT$" "$XDG_CONFIG_HOME/ZuvanorTouch/ZuvanorTouch.ini" || exit 5
    # A discovery query to an address of this machine is answered from
    # 127.0.0.1 with the call link'"'"'s port, which listens there.
    reply="$(python3 "$DISCOVER" "$ZT_DEMO_DEVICE_UDP_PORT")" || exit 6
    [ "$reply" = "127.0.0.1 $ZT_DEMO_DEVICE_TCP_PORT" ] || { echo "reply: $reply" >&2; exit 8; }
    (exec 3<>"/dev/tcp/127.0.0.1/$ZT_DEMO_DEVICE_TCP_PORT") 2>/dev/null || exit 9
    targets="$(sed -n "s/^discoveryTargets=//p" "$XDG_CONFIG_HOME/ZuvanorTouch/ZuvanorTouch.ini")"
    reply="$(python3 "$CROWDED" "$ZT_DEMO_DEVICE_UDP_PORT" "$targets")" || exit 10
    [ "$reply" = "127.0.0.1 $ZT_DEMO_DEVICE_TCP_PORT" ] || { echo "crowded reply: $reply" >&2; exit 11; }
    exit 7' 2>&1)"
status=$?
check "the command's status is passed on" '[ $status -eq 7 ] || { echo "status $status: $out" | tail -5; false; }'
check "the demo account is printed" 'grep -q "sign in with phone 13800138000" <<<"$out"'
check "how to get a call from the second user is printed" \
  'grep -q "echo call 13800138000 > .*/demo-peer.in" <<<"$out"'
check "the room device is printed" \
  'grep -q "^demo: room-device: number=$DEVICE_NUMBER address=127.0.0.1 discovery-udp=$ZT_DEMO_DEVICE_UDP_PORT call-tcp=[0-9]* projection-tcp=[0-9]* " <<<"$out"'
check "the journeys' entry points are printed" \
  'grep -q "^demo: share-targets: room=8201 user=13900139000$" <<<"$out" &&
   grep -q "^demo: codes: verification=246810 private-bind=135790$" <<<"$out" &&
   grep -q "^demo: virtual-camera: sink=" <<<"$out"'
check "nothing left after the command" '[ -z "$(leftovers)" ] && ! in_use "$XMPP" && ! in_use "$SRS_PORT"'
check "the camera program is stopped with the stack" '! kill -0 "$(cat "$TMPDIR/camera.pid")" 2>/dev/null'

[ $failures -eq 0 ]
