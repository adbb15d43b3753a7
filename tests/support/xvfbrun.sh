#!/usr/bin/env bash
# Runs COMMAND on an X server of its own and ends the server with it:
#
#   tests/support/xvfbrun.sh WIDTHxHEIGHTxDEPTH COMMAND [ARGS...]
#
# xvfb-run -a picks a display by looking for one without a lock file and
# then starts the server there: between the two, a server started beside it
# can take the same number. Here the server takes the first free display itself,
# atomically, and writes its number to us (-displayfd).
#
# Start it outside the network namespaces that tests make, and put only the
# command in one. The server tells a display in use by its abstract socket,
# and those live in a network namespace: a server started inside a new one
# sees every display as free, takes display 0 and replaces the socket file of
# the server that has it, so the suites that reach that server from a test
# LAN through the file find the wrong server or none.
#
# Exit status: COMMAND's, or 70 when no server came up.
set -uo pipefail

if [ "$#" -lt 2 ]; then
  echo "usage: $0 WIDTHxHEIGHTxDEPTH COMMAND [ARGS...]" >&2
  exit 64
fi
screen=$1
shift

# Whether our server still runs (a child of this shell: a process id that
# ended is soon another's) and answers on its socket file, the road that
# clients in a test LAN take.
ours() {
  local ppid
  [ -n "$server" ] && read -r _ _ _ ppid _ 2>/dev/null <"/proc/$server/stat" && [ "$ppid" = "$$" ]
}
serves() {
  ours && timeout 5 python3 -c 'import socket, sys
s = socket.socket(socket.AF_UNIX)
s.connect(sys.argv[1])' "/tmp/.X11-unix/X$1" 2>/dev/null
}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/xvfbrun.XXXXXX") || exit 70
server=
finish() {
  local status=$?
  if ours; then
    kill -TERM "$server" 2>/dev/null
    # The server ends within a moment of TERM; one that does not is killed.
    for _ in $(seq 50); do
      ours || break
      sleep 0.1
    done
    ours && kill -KILL "$server" 2>/dev/null
  fi
  [ -n "$server" ] && wait "$server" 2>/dev/null
  rm -rf "$scratch"
  exit "$status"
}
trap finish EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

# A server that ends as another starts can leave it a display whose socket
# file it then removes on its way out, or the newer one may not last: such a
# start is made again.
display=
for attempt in 1 2 3 4 5; do
  rm -f "$scratch/display"
  mkfifo "$scratch/display" || exit 70
  Xvfb -displayfd 3 -nolisten tcp -screen 0 "$screen" 3>"$scratch/display" >"$scratch/server.log" 2>&1 &
  server=$!
  display=
  # The server opens the fifo as it starts, so this read ends with its
  # number or, when it dies first, with nothing; the bound covers a server
  # that hangs.
  read -r -t 30 display <"$scratch/display"
  if [[ "$display" =~ ^[0-9]+$ ]] && serves "$display"; then
    break
  fi
  echo "xvfbrun: the X server of attempt $attempt did not come up on display :${display:-?}" >&2
  cat "$scratch/server.log" >&2
  ours && kill -KILL "$server" 2>/dev/null
  wait "$server" 2>/dev/null
  server=
  display=
done
if [ -z "$display" ]; then
  echo "xvfbrun: the X server did not start" >&2
  exit 70
fi

DISPLAY=":$display" "$@"
