#!/usr/bin/env bash
# Compiler launcher under clang: passes the arguments that CMake hands to
# clang's front end (-Xclang <path>) relative to the build folder, as ccache
# does with the others, then runs ccache. The precompiled header's name is
# such an argument; with it absolute, no other folder would hit the cache.
args=()
prev=""
for a in "$@"; do
  if [ "$prev" = "-Xclang" ] && [ "${a#"$PWD"/}" != "$a" ]; then
    a="${a#"$PWD"/}"
  fi
  args+=("$a")
  prev="$a"
done
exec "${args[@]}"
