#!/usr/bin/env bash
# Runs a command that sees FILE as /etc/hosts, in a mount namespace of its
# own (as root):
#   with-hosts.sh FILE COMMAND [ARGS...]
# Prints a skip line and succeeds where such a namespace cannot be made.
set -uo pipefail
file="$1"
shift
if ! unshare -m true 2>/dev/null; then
  echo "skipped: no mount namespace here (unshare -m refused)"
  exit 0
fi
exec unshare -m -- bash -c 'mount --bind "$0" /etc/hosts && exec "$@"' "$file" "$@"
