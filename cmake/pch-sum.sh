#!/usr/bin/env bash
# Compiler launcher of the precompiled-header donors under clang:
#   pch-sum.sh <source dir> <compile command...>
# Runs the command, not through ccache (clang's header names the folder it
# was built in: one from another folder must not be reused). When the command
# writes a precompiled header, writes <header>.sum beside it: a checksum of the
# header's preprocessed text and of the command with the source folder taken
# out. ccache reads that file in place of the header itself (its option
# pch_external_checksum), so a build in another folder finds the files that
# use the header.
set -uo pipefail
src="$1"
shift
"$@" || exit $?

out=""
prev=""
for a in "$@"; do
  [ "$prev" = "-o" ] && out="$a"
  prev="$a"
done
case "$out" in
  *.pch) ;;
  *) exit 0 ;;
esac

# The same command, preprocessing only: no outputs, no dependency file.
args=()
skip=0
for a in "$@"; do
  if [ "$skip" -gt 0 ]; then
    skip=$((skip - 1))
    continue
  fi
  case "$a" in
    -o|-MF|-MT|-MQ) skip=1; continue ;;
    -MD|-MMD) continue ;;
    -emit-pch) unset 'args[${#args[@]}-1]'; continue ;;  # with its -Xclang
  esac
  args+=("$a")
done
sum="$( { "${args[@]}" -E -P -o - && printf '%s\n' "${args[@]}" | sed "s#${src}#.#g"; } | sha256sum)" || exit $?
printf '%s\n' "${sum%% *}" > "$out.sum.tmp" && mv "$out.sum.tmp" "$out.sum"
