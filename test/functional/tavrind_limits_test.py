#!/usr/bin/env python3
"""tavrind's network takes its peer limit from -maxconnections: with 13, the
12 outbound slots leave room for one inbound peer."""

import struct

import tavrin_p2p as p2p
from tavrind_node import Tavrind, check, parse_args

BUILDDIR = parse_args().builddir


def test_inbound_limit():
    with Tavrind(BUILDDIR, "limits", extra_args=["-maxconnections=13"]) as node:
        node.start()
        first = p2p.Peer(node.port)
        first.handshake()
        second = p2p.Peer(node.port)
        check(second.closed_by_node(timeout=5), "a second inbound peer was kept with -maxconnections=13")
        first.send("ping", struct.pack("<Q", 9))
        check(struct.unpack("<Q", first.expect("pong")) == (9,), "the inbound peer got no pong")
        code = node.stop()
        check(code == 0, "tavrind ended with %s: %s" % (code, node.stderr()))


def main():
    test_inbound_limit()
    print("test_inbound_limit passed")


if __name__ == "__main__":
    main()
