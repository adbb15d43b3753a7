#!/usr/bin/env python3
"""An independent SSDP and HTTP peer for the discovery suites in the test LAN.

  listen ADDR SECONDS [COUNT]   joins 239.255.255.250:1900 on ADDR and prints
                                each datagram (repr) on a line, until COUNT
                                datagrams or SECONDS have passed
  notify ADDR TEXT_FILE         multicasts the file's bytes from ADDR
  serve ADDR PORT DIR           HTTP/1.1 file server of DIR (404 for the rest)
  silent ADDR PORT              accepts connections and never answers
"""
import http.server
import os
import socket
import struct
import sys
import time

GROUP = "239.255.255.250"


def listen(addr, seconds, count):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("0.0.0.0", 1900))
    s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                 struct.pack("4s4s", socket.inet_aton(GROUP), socket.inet_aton(addr)))
    print("ready", flush=True)
    end = time.time() + seconds
    got = 0
    while time.time() < end and got < count:
        s.settimeout(max(0.05, end - time.time()))
        try:
            data, peer = s.recvfrom(65536)
        except socket.timeout:
            break
        print(peer[0], repr(data), flush=True)
        got += 1


def notify(addr, path):
    with open(path, "rb") as f:
        data = f.read()
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(addr))
    s.bind((addr, 0))
    for _ in range(2):
        s.sendto(data, (GROUP, 1900))
        time.sleep(0.05)


class Handler(http.server.SimpleHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        sys.stderr.write("%s\n" % (self.requestline,))
        sys.stderr.flush()


def serve(addr, port, root):
    os.chdir(root)
    server = http.server.ThreadingHTTPServer((addr, port), Handler)
    print("ready", flush=True)
    server.serve_forever()


def silent(addr, port):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind((addr, port))
    s.listen(64)
    held = []
    while True:
        c, _ = s.accept()
        held.append(c)


def main():
    cmd = sys.argv[1]
    if cmd == "listen":
        listen(sys.argv[2], float(sys.argv[3]), int(sys.argv[4]) if len(sys.argv) > 4 else 1 << 30)
    elif cmd == "notify":
        notify(sys.argv[2], sys.argv[3])
    elif cmd == "serve":
        serve(sys.argv[2], int(sys.argv[3]), sys.argv[4])
    elif cmd == "silent":
        silent(sys.argv[2], int(sys.argv[3]))
    else:
        sys.exit(64)


if __name__ == "__main__":
    main()
