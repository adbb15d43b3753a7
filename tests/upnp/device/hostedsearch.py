#!/usr/bin/env python3
"""Sends one M-SEARCH to the SSDP group from a given source address and
prints a header of every answer (USN unless another is named), one a line,
until the wait is over.

    hostedsearch.py SOURCE_ADDRESS TARGET WAIT_SECONDS [HEADER]
"""
import socket
import sys
import time

source, target, wait = sys.argv[1], sys.argv[2], float(sys.argv[3])
header = (sys.argv[4] if len(sys.argv) > 4 else "USN").upper() + ":"
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind((source, 0))
s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(source))
s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 2)
search = ("M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\n"
          "MX: 1\r\nST: %s\r\n\r\n" % target)
s.sendto(search.encode(), ("239.255.255.250", 1900))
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
    for line in data.decode(errors="replace").split("\r\n"):
        if line.upper().startswith(header):
            print(line[len(header):].strip(), flush=True)
