#!/usr/bin/env bash
# Runs COMMAND on an X server of its own and ends the server with it:
#
#   tests/support/xvfbrun.sh WIDTHxHEIGHTxDEPTH COMMAND [ARGS...]
#
# xvfb-run -a picks a display by looking for one without a lock file and
# then starts the server there: between the two, a server started beside it
# can take the same number. Here each run takes a display number under a
# lock that it holds until its server has ended, and starts the server on
# that number only, so no two servers of ours ever meet on one number.
#
# The server never resets (-noreset). One that resets when its last client
# leaves drops every connection it has accepted by then; a suite checks for
# xdotool, a client that comes and goes, and makes its window at once, and on
# a busy machine the server took the window's connection before it handled
# xdotool's exit, and the suite failed with "could not connect to display".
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
# Whether a server listens on any of the sockets named (a leading @ names an
# abstract one).
answers() {
  timeout 5 python3 -c 'import socket, sys
for name in sys.argv[1:]:
    s = socket.socket(socket.AF_UNIX)
    try:
        s.connect("\0" + name[1:] if name.startswith("@") else name)
        sys.exit(0)
    except OSError:
        pass
sys.exit(1)' "$@" 2>/dev/null
}
serves() {
  ours && answers "/tmp/.X11-unix/X$1"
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

# A number whose lock another run holds is skipped, and so is one that a
# server of somebody else's answers on (that server may keep no lock file).
# The lock is on descriptor 9, which no child keeps: it ends with this
# shell, after the server it guards.
first=20
last=89
taken() {
  local pid
  if read -r pid 2>/dev/null <"/tmp/.X$1-lock" && [ -n "$pid" ] && [ -d "/proc/$pid" ]; then
    return 0
  fi
  answers "@/tmp/.X11-unix/X$1" "/tmp/.X11-unix/X$1"
}
display=
for number in $(seq "$first" "$last"); do
  lock="/tmp/.velto-xvfb-$number.lock"
  : 2>/dev/null >>"$lock"
  { exec 9<"$lock"; } 2>/dev/null || continue
  if ! flock -n 9 || taken "$number"; then
    exec 9<&-
    continue
  fi
  rm -f "$scratch/display"
  mkfifo "$scratch/display" || exit 70
  Xvfb ":$number" -displayfd 3 -nolisten tcp -noreset -screen 0 "$screen" 3>"$scratch/display" 9<&- \
    >"$scratch/server.log" 2>&1 &
  server=$!
  # The server opens the fifo as it starts, so this read ends with its
  # number once it listens or, when it dies first, with nothing; the bound
  # covers a server that hangs.
  started=
  read -r -t 30 started <"$scratch/display"
  if [ "$started" = "$number" ] && serves "$number"; then
    display=$number
    break
  fi
  echo "xvfbrun: the X server did not come up on display :$number" >&2
  cat "$scratch/server.log" >&2
  ours && kill -KILL "$server" 2>/dev/null
  wait "$server" 2>/dev/null
  server=
  exec 9<&-
done
if [ -z "$display" ]; then
  echo "xvfbrun: the X server did not start on any of displays :$first to :$last" >&2
  exit 70
fi

DISPLAY=":$display" "$@" 9<&-
