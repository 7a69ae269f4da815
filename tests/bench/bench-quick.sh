#!/usr/bin/env bash
# A short benchmark run must complete and end with its JSON line.
#   bench-quick.sh PYTHON ROOT BUILD_DIR
set -uo pipefail
PYTHON="$1"
ROOT="$2"
BUILD="$3"
OUT="$(mktemp)"
WORK=""
EVIDENCE="$BUILD/test-artifacts/bench_quick"
# The bench's logs stay as evidence when the check fails.
finish() {
  if [ -n "$WORK" ] && [ -d "$WORK" ]; then
    if [ "$1" -ne 0 ]; then
      rm -rf "$EVIDENCE" && mkdir -p "$(dirname "$EVIDENCE")" && mv "$WORK" "$EVIDENCE" &&
        echo "evidence: $EVIDENCE"
    fi
    rm -rf "$WORK"
  fi
  rm -f "$OUT"
}
trap 'finish $?' EXIT
"$PYTHON" "$ROOT/tools/bench/zt-bench" --quick --keep --peer baresip --build "$BUILD" >"$OUT" 2>&1
STATUS=$?
WORK="$(sed -n 's/^zt-bench: work folder //p' "$OUT" | tail -n 1)"
grep -v '^zt-bench: work folder ' "$OUT"
[ "$STATUS" -eq 0 ] || { echo "FAIL: zt-bench --quick ended with $STATUS"; exit 1; }
LAST="$(grep -v '^zt-bench: work folder ' "$OUT" | tail -n 1)"
"$PYTHON" - "$LAST" <<'PY' || { echo "FAIL: the last line is not the JSON figures"; exit 1; }
import json, sys
line = json.loads(sys.argv[1])
assert line["bench"] == "zt-bench" and line["quick"] is True
for key in ("startup_ms", "idle_pss_mib", "join_leave_pss_mib", "call_answer_ms", "capture_tick_ms",
            "cpu_send_thread", "sent_kbps", "json_bound_ratio_2m", "json_reply_ratio_2m"):
    assert key in line["figures"], key
# The media server got the camera in every window; how many frames a loaded
# machine carries is the benchmark's figure, not this check's.
assert not any(note.startswith("send: the media server received nothing") for note in line["notes"]), line["notes"]
# The peer is compared with, or the bench says why not.
assert "ratio_1_stream_to_peer_decoding" in line["figures"] or \
    any(note.startswith("peer: ") for note in line["notes"]), line["notes"]
PY
echo "ok: zt-bench --quick printed its figures"
