#!/usr/bin/env python3
"""Two tavrin-testnodes: B dials A and both complete the handshake; a node
that dials itself notices; the test-only parameter set speaks its own
magic; SIGTERM stops each in seconds with every peer and state record gone."""

import sys
import time

import tavrin_p2p as p2p


def stop_cleanly(node):
    start = time.time()
    code = node.stop()
    assert code == 0, "exit code %s (a sanitizer report?)" % code
    assert time.time() - start < 10, "stopping took too long"
    node.wait_for_log(r"stopped: 0 peers, 0 state records left", timeout=1)


def main():
    args = p2p.parse_args()
    a = p2p.TestNode(args.builddir, "a")
    b = p2p.TestNode(args.builddir, "b")
    selfish = p2p.TestNode(args.builddir, "self")
    unit = p2p.TestNode(args.builddir, "unit", testparams=True)
    try:
        a.start()
        b.extra_args.append("-connect=127.0.0.1:%d" % a.port)
        b.start()
        for node in (a, b):
            node.wait_for_log(r"receive version message: version 60010")
        stop_cleanly(b)
        stop_cleanly(a)

        selfish.extra_args.append("-connect=127.0.0.1:%d" % selfish.port)
        selfish.start()
        selfish.wait_for_log(r"connected to self at 127\.0\.0\.1:\d+, disconnecting")
        stop_cleanly(selfish)

        # The test-only parameter set has a network magic of its own.
        unit.start()
        peer = p2p.Peer(unit.port, magic=p2p.TESTPARAMS_MAGIC)
        peer.handshake()
        peer.close()
        stray = p2p.Peer(unit.port)
        stray.send("version", p2p.version_payload())
        assert stray.closed_by_node(), "a test-network peer was kept"
        stray.close()
        stop_cleanly(unit)
    finally:
        for node in (a, b, selfish, unit):
            node.cleanup()
    print("p2p_nodes_test: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
