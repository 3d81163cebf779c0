#!/usr/bin/env python3
"""tavrind's network settings and files: the peer limit comes from
-maxconnections (with 13, the 12 outbound slots leave room for one inbound
peer), and a start that ends before it has read peers.dat and mncache.dat, or
a second process refused the data directory, leaves those files as they were
(a cache file the node cannot read would otherwise be moved aside and
replaced)."""

import os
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


def test_early_end_keeps_peers_file():
    with Tavrind(BUILDDIR, "peersfile") as node:
        node.start()
        check(node.stop() == 0, "the first run did not stop cleanly: %s" % node.stderr())
        path = os.path.join(node.netdir, "peers.dat")
        with open(path, "rb") as f:
            stored = f.read()
        cache = os.path.join(node.netdir, "mncache.dat")
        with open(cache, "wb") as f:
            f.write(b"not a cache file")

        def check_cache(when):
            with open(cache, "rb") as f:
                check(f.read() == b"not a cache file", "%s rewrote mncache.dat" % when)
            check(not os.path.exists(cache + ".bad"), "%s moved mncache.dat aside" % when)

        # A dump ends start-up after the block index, before the addresses.
        code, _, err = node.run(["-printblock=zz"])
        check(code == 1, "-printblock=zz ended with %s: %r" % (code, err))
        with open(path, "rb") as f:
            check(f.read() == stored, "a start that never read peers.dat rewrote it")
        check_cache("a start that never read it")

        node.start()
        second = Tavrind(BUILDDIR, "second")
        try:
            second.datadir, second.port, second.rpcport = node.datadir, node.port, node.rpcport
            code, _, _ = second.run()
            check(code == 1, "the second process exited with %s" % code)
        finally:
            second.cleanup()
        with open(path, "rb") as f:
            check(f.read() == stored, "a process refused the data directory rewrote its peers.dat")
        check_cache("a process refused the data directory")
        check(node.stop() == 0, "the node did not stop cleanly: %s" % node.stderr())


def main():
    for test in (test_inbound_limit, test_early_end_keeps_peers_file):
        test()
        print(test.__name__, "passed")


if __name__ == "__main__":
    main()
