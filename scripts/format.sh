#!/usr/bin/env bash
# scripts/format.sh [--check]: formats every C and C++ file of the tree with
# clang-format-14 (.clang-format at the top), or with --check fails when one
# of them would change.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
mapfile -t files < <(git ls-files -- '*.h' '*.hpp' '*.c' '*.cc' '*.cpp')
if [ "${1:-}" = "--check" ]; then
  clang-format-14 --dry-run -Werror "${files[@]}"
else
  clang-format-14 -i "${files[@]}"
fi
