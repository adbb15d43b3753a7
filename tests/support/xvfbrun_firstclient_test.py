#!/usr/bin/env python3
# Run under tests/support/xvfbrun.sh. A suite's window must reach the server
# however soon it follows a short client that came and went first (the
# suites check for xdotool before they make their application). An X server
# that resets when its last client leaves drops every connection it has
# accepted by then: on a busy machine the server handles the short client's
# exit late, the window's connection comes in the same moment, and the suite
# fails with "could not connect to display". The server is held stopped over
# the short client's exit and the next connection, as a busy machine holds
# it, so that the two reach it together.
import os
import signal
import socket
import sys

ROUNDS = 40
# A connection set-up request with no authorisation, little-endian.
SETUP = b"l\0\x0b\0\0\0\0\0\0\0\0\0"


def fail(message):
    print("xvfbrun_firstclient: " + message, file=sys.stderr)
    sys.exit(1)


def server_pid(number):
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as cmdline:
                args = cmdline.read().split(b"\0")
        except OSError:
            continue
        if len(args) > 1 and os.path.basename(args[0]) == b"Xvfb" and args[1] == (":" + number).encode():
            return int(entry)
    fail("no server process for display :" + number)


def connect(path):
    s = socket.socket(socket.AF_UNIX)
    s.settimeout(30)
    s.connect(path)
    s.sendall(SETUP)
    return s


def accepted(s):
    # The reply's first byte is 1 for a connection the server took.
    try:
        return s.recv(8)[:1] == b"\x01"
    except OSError:
        return False


def main():
    display = os.environ.get("DISPLAY", "")
    if not display.startswith(":"):
        fail("DISPLAY is not a local display: %r" % display)
    number = display[1:].split(".")[0]
    path = "/tmp/.X11-unix/X" + number
    pid = server_pid(number)
    lost = 0
    for _ in range(ROUNDS):
        # Each round's first client also follows the last round's second.
        first = connect(path)
        if not accepted(first):
            lost += 1
        os.kill(pid, signal.SIGSTOP)
        try:
            first.close()
            second = connect(path)
        finally:
            os.kill(pid, signal.SIGCONT)
        if not accepted(second):
            lost += 1
        second.close()
    if lost:
        fail("%d of %d connections made as the only other client left were dropped" % (lost, 2 * ROUNDS))


main()
