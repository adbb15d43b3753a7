#!/usr/bin/env python3
"""A small HTTP peer for the client suites, written on the standard library
only, that answers byte for byte as each path asks. It listens on loopback,
prints its port on the first line of stdout and serves until stdin closes.

Paths: /length (Content-Length body), /split (a 10-byte body in two pieces
of 5), /chunked, /close (no length: the body ends where the connection
does), /extra (5 bytes announced, 10 sent), /continue (an interim 100 first),
/continue-split (the same, with the final head in two pieces), /reset
(closes without answering),
/connections (how many connections were accepted so far).
"""
import socket
import sys
import threading
import time

accepted = 0
lock = threading.Lock()


def read_head(conn, pending):
    while b"\r\n\r\n" not in pending:
        more = conn.recv(65536)
        if not more:
            return None, b""
        pending += more
    head, _, rest = pending.partition(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip())
    while len(rest) < length:
        more = conn.recv(65536)
        if not more:
            break
        rest += more
    return head, rest[length:]


def answer(conn, path):
    if path == "/length":
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\nhello world")
    elif path == "/split":
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n01234")
        time.sleep(0.3)
        conn.sendall(b"56789")
    elif path == "/chunked":
        conn.sendall(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n")
        time.sleep(0.2)
        conn.sendall(b"6;x=y\r\n world\r\n0\r\n\r\n")
    elif path == "/close":
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\nuntil ")
        time.sleep(0.2)
        conn.sendall(b"the end")
        return False
    elif path == "/extra":
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhelloEXTRA")
    elif path == "/continue":
        conn.sendall(b"HTTP/1.1 100 Continue\r\n\r\n")
        time.sleep(0.1)
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\ndone")
    elif path == "/continue-split":
        conn.sendall(b"HTTP/1.1 100 Continue\r\n\r\n")
        time.sleep(0.1)
        conn.sendall(b"HTTP/1.1 200 OK\r\nX-First: 1\r\n")
        time.sleep(0.2)
        conn.sendall(b"Content-Length: 4\r\n\r\ndone")
    elif path == "/reset":
        return False
    elif path == "/connections":
        with lock:
            body = str(accepted).encode()
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n%s" % (len(body), body))
    else:
        conn.sendall(b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n")
    return True


def serve(conn):
    global accepted
    with lock:
        accepted += 1
    pending = b""
    try:
        while True:
            head, pending = read_head(conn, pending)
            if head is None:
                return
            path = head.split(b"\r\n")[0].split(b" ")[1].decode()
            if not answer(conn, path):
                return
    finally:
        conn.close()


def main():
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    print(listener.getsockname()[1], flush=True)

    def accept_loop():
        while True:
            conn, _ = listener.accept()
            threading.Thread(target=serve, args=(conn,), daemon=True).start()

    threading.Thread(target=accept_loop, daemon=True).start()
    sys.stdin.read()


if __name__ == "__main__":
    main()
