#!/usr/bin/env bash
# Builds the program and starts it (under Xvfb when there is no display).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
# Only the program and what it loads (velto_program), with the options of
# the test command: that command builds the tests and benchmarks into the
# same tree later without building the program again.
bash "$root/scripts/build.sh" "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELTO_WERROR=ON \
  --target velto_program
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1600x1000x24" "$root/build/bin/Velto" "$@"
fi
exec "$root/build/bin/Velto" "$@"
