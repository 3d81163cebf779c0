#!/usr/bin/env python3
"""The RPC server's 4 default workers against clients that keep their
connections: 16 clients on kept-alive connections are all answered, twice,
with every connection kept; and while 100 connections that send nothing are
open, a new client is answered before the time limit has closed any of them,
so none of them held a worker."""

import json
import socket

from tavrind_node import Tavrind, check, parse_args

BUILDDIR = parse_args().builddir
KEPT_CLIENTS = 16
IDLE_CONNECTIONS = 100
# Far beyond an answer, well below the 30 s in which an idle connection is closed.
ANSWER_TIMEOUT = 25.0


def request(node, close=False):
    body = json.dumps({"method": "getblockcount", "params": [], "id": 1}).encode()
    return (b"POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: " + node.auth_header().encode() +
            b"\r\nContent-Type: application/json\r\nConnection: " + (b"close" if close else b"keep-alive") +
            b"\r\nContent-Length: " + str(len(body)).encode() + b"\r\n\r\n" + body)


def read_reply(sock):
    """(status, body) of one response, which must arrive whole."""
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = sock.recv(65536)
        check(chunk, "the server closed the connection before its reply")
        data += chunk
    head, body = data.split(b"\r\n\r\n", 1)
    length = int([line.split(b":", 1)[1] for line in head.split(b"\r\n") if line.lower().startswith(b"content-length:")][0])
    while len(body) < length:
        chunk = sock.recv(65536)
        check(chunk, "the server closed the connection inside its reply")
        body += chunk
    check(len(body) == length, "bytes beyond the reply")
    return int(head.split(b" ")[1]), json.loads(body)


def still_open(sock):
    """Whether the server has neither closed the connection nor sent on it."""
    sock.setblocking(False)
    try:
        sock.recv(1)
        return False  # the end of the stream, or bytes nobody asked for
    except BlockingIOError:
        return True
    except OSError:
        return False
    finally:
        sock.setblocking(True)


def connect(node):
    sock = socket.create_connection(("127.0.0.1", node.rpcport), timeout=ANSWER_TIMEOUT)
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return sock


def main():
    with Tavrind(BUILDDIR, "fairness") as node:
        node.start()
        height = node.rpc("getblockcount")

        # Every kept-alive client is answered while all of them stay connected.
        kept = [connect(node) for _ in range(KEPT_CLIENTS)]
        for rounds in range(2):
            for sock in kept:
                sock.sendall(request(node))
            for n, sock in enumerate(kept):
                status, reply = read_reply(sock)
                check(status == 200 and reply["result"] == height, "client %d round %d: %s %s" % (n, rounds, status, reply))
        for sock in kept:
            sock.close()

        # Connections that send nothing hold no worker.
        idle = [connect(node) for _ in range(IDLE_CONNECTIONS)]
        for n in range(3):
            sock = connect(node)
            sock.sendall(request(node, close=True))
            status, reply = read_reply(sock)
            check(status == 200 and reply["result"] == height, "new client %d: %s %s" % (n, status, reply))
            sock.close()
        check(all(still_open(sock) for sock in idle), "an idle connection was closed before the new clients were answered")
        for sock in idle:
            sock.close()

        # And the server goes on answering.
        check(node.rpc("getblockcount") == height, "the server stopped answering")
        check(node.stop() == 0, "the node did not stop cleanly")


if __name__ == "__main__":
    main()
