#!/usr/bin/env bash
# The install tree as a user gets it: `cmake --install` into a scratch prefix
# (with a blank in its path, as a home folder may have), then the installed
# program started from there on a real X server, in a network of its own, in
# Japanese. It must find its libraries, plug-ins, string table and
# translation in the install tree (never in the build tree), show its window,
# and end cleanly on its Exit button. The desktop entry must be valid and
# start this very program. It gets a session bus of the test's own, as a
# desktop session gives one: with none, libdbus may start a bus by itself
# (where dbus-x11 is installed) that outlives the program.
# Usage: installtree_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix="$scratch/install root"
folder="$prefix/lib/velto"
fail=0
bad() {
  echo "FAIL: $*"
  fail=1
}

cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" || {
  cat "$scratch/install.log"
  exit 1
}

# Everything the program loads lies beside it.
for file in Velto libupnpcore.so libVroMediaInfo.so libkelPacket.so libkelPsd.so libkelMpf.so libkelPcd.so \
  libPCDLIB32.so en-US/UI/AppRes.xml zh-CN/UI/AppRes.xml ja-JP/UI/AppRes.xml zh-CN/UI/qt_language.qm \
  ja-JP/UI/qt_language.qm; do
  [ -f "$folder/$file" ] || bad "$file is not in the program folder"
done
[ "$(readlink "$prefix/bin/Velto")" = ../lib/velto/Velto ] || bad "bin/Velto does not lead to the program"
for file in share/applications/velto.desktop share/icons/hicolor/scalable/apps/velto.svg \
  share/icons/hicolor/48x48/apps/velto.png; do
  [ -f "$prefix/$file" ] || bad "$file is not installed"
done

# Nothing installed reaches back into the build tree; the program finds the
# stack's library beside itself.
runpath=$(readelf -d "$folder/Velto" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
[ "$runpath" = '$ORIGIN' ] || bad "the program's run path is '$runpath'"
for module in "$folder"/*.so "$folder/Velto"; do
  if readelf -d "$module" | grep -F -q "$build"; then bad "$(basename "$module") names the build tree"; fi
  if ldd "$module" | grep -q 'not found'; then bad "$(basename "$module") misses a library: $(ldd "$module" | grep 'not found')"; fi
done
upnp=$(ldd "$folder/Velto" | sed -n 's/.*libupnpcore.so => \(.*\) (0x.*/\1/p')
[ "$upnp" = "$folder/libupnpcore.so" ] || bad "the program binds libupnpcore.so from '$upnp'"

# The desktop entry is valid and starts the installed program.
entry="$prefix/share/applications/velto.desktop"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$entry" || bad "desktop-file-validate refuses the desktop entry"
fi
grep -q -x "Exec=\"$prefix/bin/Velto\"" "$entry" || bad "the desktop entry starts $(grep '^Exec=' "$entry")"
grep -q -x "Icon=velto" "$entry" || bad "the desktop entry names no icon"

# The installed program on its own X server and in its own network (the
# stack's announcements stay there), with private folders.
mkdir -p "$scratch/home" "$scratch/data" "$scratch/config" "$scratch/tmp" "$scratch/run"
chmod 700 "$scratch/run"
cat >"$scratch/inside.sh" <<'EOF'
set -u
ip link set lo up
# The tracer waits for every traced process; the test waits for the program
# itself, whose number the shell leaves before it becomes the program.
strace -f -qq -e trace=openat -o "$SCRATCH/trace" \
  sh -c 'echo $$ >"$SCRATCH/pid" && exec "$PREFIX/bin/Velto"' &
tracer=$!
# Running, and not a zombie its parent has yet to reap.
alive() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  [ "${stat%% *}" != Z ]
}
for _ in $(seq 100); do
  [ -s "$SCRATCH/pid" ] && break
  sleep 0.1
done
program=$(cat "$SCRATCH/pid" 2>/dev/null)
if [ -z "$program" ]; then
  echo "the program did not start"
  kill "$tracer"
  exit 3
fi
window=$(timeout 60 xdotool search --sync --onlyvisible --name '^Projector Velto$' | head -n 1)
if [ -z "$window" ]; then
  echo "no window"
  kill "$program"
  exit 3
fi
eval "$(xdotool getwindowgeometry --shell "$window")"
# The Exit button: the title bar's last, 13 pixels from its end, inside the
# window's 4-pixel frame.
xdotool mousemove --sync --window "$window" $((WIDTH - 4 - 13 - 12)) $((4 + 15)) click 1
for _ in $(seq 600); do
  alive "$program" || break
  sleep 0.1
done
if alive "$program"; then
  echo "the program did not end on Exit"
  kill "$program"
  exit 4
fi
# The tracer ends with the last traced process and writes the trace out.
for _ in $(seq 100); do
  kill -0 "$tracer" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$tracer" 2>/dev/null; then
  echo "processes the program started outlived it"
  kill "$tracer"
  exit 5
fi
wait "$tracer"
EOF
# The X server stays in this namespace (see xvfbrun.sh); the program and its
# bus go into a network of their own and reach it through its socket file.
xvfbrun="$(cd "$(dirname "$0")/../support" && pwd)/xvfbrun.sh"
status=0
env -u QT_QPA_PLATFORM -u QT_LOGGING_RULES -u QT_LOGGING_CONF \
  HOME="$scratch/home" XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config" \
  XDG_RUNTIME_DIR="$scratch/run" TMPDIR="$scratch/tmp" LANGUAGE=ja_JP LANG=C.UTF-8 LC_ALL= \
  SCRATCH="$scratch" PREFIX="$prefix" QT_QPA_PLATFORM=xcb \
  bash "$xvfbrun" 1600x1000x24 unshare --net dbus-run-session -- bash "$scratch/inside.sh" \
  >"$scratch/run.log" 2>&1 ||
  status=$?
[ "$status" -eq 0 ] || bad "the installed program's run ended with $status: $(cat "$scratch/run.log")"

# What it opened: its string table and translation from the install tree.
opened() { grep -F "\"$1\"" "$scratch/trace" | grep -v -q '= -1'; }
for file in "$folder/ja-JP/UI/AppRes.xml" "$folder/ja-JP/UI/qt_language.qm" "$folder/libupnpcore.so"; do
  opened "$file" || bad "the program did not open $file"
done
if grep -F -q "\"$build/" "$scratch/trace"; then bad "the program opened files of the build tree"; fi

[ "$fail" -eq 0 ] && echo "install tree: all checks hold"
exit "$fail"
