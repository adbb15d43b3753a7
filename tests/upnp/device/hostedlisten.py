#!/usr/bin/env python3
"""Listens for SSDP NOTIFY messages on the network of a given local address
and prints one line per message, "NTS LOCATION USN", after a first line
"listening" once the group is joined. With PAUSE_SECONDS it reads its socket
only that often, as a busy media browser does, taking what waits each time:
a burst larger than the socket's buffer is then lost, as it is for such a
peer.

    hostedlisten.py LOCAL_ADDRESS WAIT_SECONDS [PAUSE_SECONDS]
"""
import socket
import struct
import sys
import time

local, wait = sys.argv[1], float(sys.argv[2])
pause = float(sys.argv[3]) if len(sys.argv) > 3 else 0


def show(data):
    lines = data.decode(errors="replace").split("\r\n")
    if not lines[0].startswith("NOTIFY"):
        return
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers[name.strip().upper()] = value.strip()
    print(headers.get("NTS", "-"), headers.get("LOCATION", "-"), headers.get("USN", "-"), flush=True)


s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("", 1900))
s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
             struct.pack("4s4s", socket.inet_aton("239.255.255.250"), socket.inet_aton(local)))
print("listening", flush=True)
end = time.time() + wait
while True:
    left = end - time.time()
    if left <= 0:
        break
    s.settimeout(left)
    try:
        data, _ = s.recvfrom(8192)
    except socket.timeout:
        break
    show(data)
    if pause:
        s.setblocking(False)
        try:
            while True:
                show(s.recvfrom(8192)[0])
        except BlockingIOError:
            pass
        time.sleep(pause)
