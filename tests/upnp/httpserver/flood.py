#!/usr/bin/env python3
"""A LAN peer that floods one server with connections and holds them.

flood.py ADDRESS PORT COUNT MODE STATUSFILE
MODE "idle" opens the connections and sends nothing; "partial" sends the
start of a request head and never its end. The peer raises its own soft
descriptor limit, opens COUNT connections (each bounded by a short connect
time), then writes "opened N closed M" to STATUSFILE (in place) every
200 ms, M counting the connections the server has closed, until it is
stopped.
"""
import os
import resource
import select
import socket
import sys
import time


def write_status(f, opened, closed):
    # One short write in place, so that a reader holding the file open (one
    # that may have no descriptor left to open it again) sees each report.
    os.pwrite(f, b"opened %6d closed %6d\n" % (opened, closed), 0)


def main():
    address, port, count, mode, status = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5]
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    report = os.open(status, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    write_status(report, -1, -1)
    sockets = []
    for _ in range(count):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.settimeout(5)
        try:
            s.connect((address, port))
            if mode == "partial":
                s.sendall(b"GET /x HTTP/1.1\r\nHost: ")
        except OSError:
            s.close()
            continue
        s.setblocking(False)
        sockets.append(s)
    opened = len(sockets)
    closed = 0
    live = {s.fileno(): s for s in sockets}
    poller = select.poll()
    for fd in live:
        poller.register(fd, select.POLLIN)
    write_status(report, opened, closed)
    while True:
        for fd, _ in poller.poll(200):
            s = live.get(fd)
            if s is None:
                continue
            try:
                data = s.recv(65536)
            except OSError:
                data = b""
            if not data:
                poller.unregister(fd)
                del live[fd]
                s.close()
                closed += 1
        write_status(report, opened, closed)


if __name__ == "__main__":
    main()
