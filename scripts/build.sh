#!/usr/bin/env bash
# scripts/build.sh BUILD_DIR [cmake options...] [--target TARGET...]:
# configures (once) and builds everything, or only the targets named.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1; shift
options=()
targets=()
while [ $# -gt 0 ]; do
  if [ "$1" = --target ]; then
    targets+=(--target "$2")
    shift 2
  else
    options+=("$1")
    shift
  fi
done
# Line tables are all the debug information the tests, gdb's stacks of a
# hung test and the sanitizers' reports use; full information costs a third
# more compile time and several times the link time. An option given here
# comes later and wins.
cmake -S "$root" -B "$dir" -G Ninja -DVELTO_DEBUG_INFO=lines "${options[@]}" >/dev/null
cmake --build "$dir" --parallel "$(nproc)" "${targets[@]}"
