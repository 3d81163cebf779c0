#!/usr/bin/env python3
"""A one-connection SOCKS4/SOCKS5 proxy on 127.0.0.1 for the client tests.

Prints "PORT <n>" once it listens, serves one client as the options say,
relays nothing onward but echoes what the client sends after a successful
handshake, and when the client closes prints "RECEIVED <hex>" with every byte
it received, then exits. It never connects anywhere.
"""

import argparse
import socket
import sys
import time


def recv_exact(conn, n, log):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            break
        data += chunk
    log.extend(data)
    return data


def send(conn, data, split):
    if not split:
        conn.sendall(data)
        return
    for i in range(len(data)):
        conn.sendall(data[i:i + 1])
        time.sleep(0.01)


def bound_address(atyp):
    if atyp == 0x01:
        return bytes([127, 0, 0, 1])
    if atyp == 0x04:
        return bytes(15) + b"\x01"
    if atyp == 0x03:
        name = b"bound.example"
        return bytes([len(name)]) + name
    return b""


def serve_socks4(conn, args, log):
    recv_exact(conn, 8, log)
    while True:  # the user id up to its zero byte
        b = recv_exact(conn, 1, log)
        if not b or b == b"\x00":
            break
    reply = bytes.fromhex(args.reply_head or "005a000000000000")
    send(conn, reply, args.split)
    return reply[1] == 0x5A


def serve_socks5(conn, args, log):
    head = recv_exact(conn, 2, log)
    if len(head) < 2:
        return False
    recv_exact(conn, head[1], log)
    greeting = bytes.fromhex(args.greeting_reply)
    send(conn, greeting, args.split)
    if greeting != b"\x05\x00":
        return False
    req = recv_exact(conn, 4, log)
    if len(req) < 4:
        return False
    if req[3] == 0x03:
        n = recv_exact(conn, 1, log)
        recv_exact(conn, n[0] if n else 0, log)
    elif req[3] == 0x01:
        recv_exact(conn, 4, log)
    elif req[3] == 0x04:
        recv_exact(conn, 16, log)
    recv_exact(conn, 2, log)
    reply = bytes.fromhex(args.reply_head or "05000001")
    send(conn, reply + bound_address(reply[3]) + b"\x20\x8d", args.split)
    return reply[1] == 0x00


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--socks", type=int, choices=[4, 5], default=5)
    parser.add_argument("--silent", action="store_true", help="accept, then never answer")
    parser.add_argument("--split", action="store_true", help="answer one byte at a time")
    parser.add_argument("--greeting-reply", default="0500", help="SOCKS5 method selection answer")
    parser.add_argument("--reply-head", help="SOCKS4 8-byte reply, or SOCKS5 version, code, reserved, type")
    args = parser.parse_args()

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    listener.settimeout(60)
    print("PORT %d" % listener.getsockname()[1], flush=True)

    conn, _ = listener.accept()
    conn.settimeout(60)
    log = bytearray()
    try:
        ok = False
        if not args.silent:
            ok = serve_socks4(conn, args, log) if args.socks == 4 else serve_socks5(conn, args, log)
        while True:
            data = conn.recv(4096)
            if not data:
                break
            log.extend(data)
            if ok:
                conn.sendall(data)
    except (socket.timeout, ConnectionError):
        pass
    conn.close()
    print("RECEIVED %s" % log.hex(), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
