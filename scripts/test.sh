#!/usr/bin/env bash
# Builds and runs every test: the normal build, the AddressSanitizer +
# UndefinedBehaviorSanitizer build of the libraries and their parser tests, and
# the bounded libFuzzer runs. Exits non-zero on any failure.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
# Most of a suite's time is waiting, not computing: on the protocols' timers
# and on the peers it starts in the test LAN (the LAN suites, one at a time,
# keep two cores about a tenth busy). On two cores, ten tests at once keep
# the cores three quarters busy and the run is still bound by its slots, not
# by the cores; under the sanitizers ten keep the cores full more than half
# the time, and that stage runs eight. A machine with fewer cores still runs
# that many at once.
test_jobs=$(( jobs < 10 ? 10 : jobs ))
sanitizer_test_jobs=$(( jobs < 8 ? 8 : jobs ))
bash "$root/scripts/install-deps.sh"

werror=-DVELTO_WERROR=ON
# Each stage says when it starts, so a slow CI run shows where its time went.
stage() { echo "== $1 (at $((SECONDS / 60)) min $((SECONDS % 60)) s)"; }
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

stage "the include graph"
# A circle between the stack's or the program's folders means a file sits in
# the wrong one.
python3 "$root/scripts/includegraph.py" "$root"

stage "the format of every C and C++ file"
bash "$root/scripts/format.sh" --check

stage "build and test (RelWithDebInfo)"
bash "$root/scripts/build.sh" "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo $werror
ctest --test-dir "$root/build" --output-on-failure -j "$test_jobs"

stage "build and test with AddressSanitizer + UndefinedBehaviorSanitizer"
# The program is in this build too: its agent drives the stack from the GUI
# thread and the stack's callbacks, the road sanitizers are for.
bash "$root/scripts/build.sh" "$root/build-asan" -DCMAKE_BUILD_TYPE=Debug -DVELTO_SANITIZE=address \
  -DVELTO_BUILD_APP=ON -DVELTO_BUILD_BENCH=OFF $werror
# The leak scan reaches the thread-local storage of modules loaded at run
# time through the threads' own tables; the runtime's own guess of those
# blocks' bounds reads garbage when a block starts 16 bytes into a page, and
# its scan crashed then (tests/platform/browser_lsan.cpp).
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$root/build-asan" --output-on-failure -j "$sanitizer_test_jobs" -LE nosanitize

stage "fuzz (bounded)"
# Eight cores or more give every target its full run,
# fewer cores a share in proportion.
fuzz_percent=$(( jobs >= 8 ? 100 : jobs * 100 / 8 ))
CC=clang-14 CXX=clang++-14 bash "$root/scripts/build.sh" "$root/build-fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELTO_FUZZ_PERCENT=$fuzz_percent -DVELTO_FUZZ=ON -DVELTO_BUILD_APP=OFF -DVELTO_BUILD_TESTS=OFF -DVELTO_BUILD_BENCH=OFF
if [ -n "$(ctest --test-dir "$root/build-fuzz" -N -L fuzz | grep -E '^\s*Test\s+#')" ]; then
  ctest --test-dir "$root/build-fuzz" --output-on-failure -j "$jobs" -L fuzz
else
  echo "no fuzz targets yet"
fi
stage "done"
