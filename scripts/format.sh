#!/usr/bin/env bash
# scripts/format.sh [--check]: formats the stack's sources with clang-format-14
# (.clang-format at the top), or with --check fails when one of them would
# change. Only the stack's folders: the program's folders keep their own pace.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
mapfile -t files < <(git ls-files -- 'src/*.h' 'src/*.cpp' 'src/*.c' 'include/*.h' \
  'tests/upnp/*.h' 'tests/upnp/*.cpp' 'tests/upnp/*.c' \
  fuzz/{didl,fileserver,gena,hosted,http,searchcriteria,soap,ssdp,stack}/'*.cpp')
if [ "${1:-}" = "--check" ]; then
  clang-format-14 --dry-run -Werror "${files[@]}"
else
  clang-format-14 -i "${files[@]}"
fi
