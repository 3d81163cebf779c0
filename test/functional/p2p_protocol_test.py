#!/usr/bin/env python3
"""The base protocol against a tavrin-testnode, from an independent peer:
the handshake, ping and pong, broken frames, penalties and old versions."""

import struct
import sys

import tavrin_p2p as p2p


def main():
    args = p2p.parse_args()
    node = p2p.TestNode(args.builddir, "protocol")
    try:
        node.start()

        # "version" is answered by "version" and "verack"; "ping" by "pong".
        peer = p2p.Peer(node.port)
        theirs = peer.handshake()
        version, services = struct.unpack_from("<iQ", theirs)
        assert version == p2p.PROTOCOL_VERSION and services == p2p.NODE_NETWORK, (version, services)
        peer.send("ping", struct.pack("<Q", 0xDEADBEEF01))
        assert struct.unpack("<Q", peer.expect("pong")) == (0xDEADBEEF01,)

        # A bad checksum drops that message only: the next one is answered.
        peer.send_raw(p2p.frame("ping", struct.pack("<Q", 1), checksum=b"\0\0\0\0"))
        peer.send("ping", struct.pack("<Q", 2))
        assert struct.unpack("<Q", peer.expect("pong")) == (2,)
        node.wait_for_log(r"ProcessMessages\(ping, 8 bytes\) : CHECKSUM ERROR")

        # A 1,001-entry "addr" costs 20 points and is rejected.
        entry = p2p.address("1.2.3.4", 31953, with_time=1700000000)
        peer.send("addr", p2p.compact_size(1001) + entry * 1001)
        node.wait_for_log(p2p.misbehaving_line(peer, 0, 20))
        node.wait_for_log(r"ProcessMessage\(addr, 30033 bytes\) FAILED")

        # A second "version" costs a point, and the connection stays.
        peer.send("version", p2p.version_payload())
        node.wait_for_log(p2p.misbehaving_line(peer, 20, 21))
        peer.send("ping", struct.pack("<Q", 3))
        assert struct.unpack("<Q", peer.expect("pong")) == (3,)
        peer.close()

        # A command before "version" costs a point.
        early = p2p.Peer(node.port)
        early.send("ping", struct.pack("<Q", 4))
        node.wait_for_log(p2p.misbehaving_line(early, 0, 1))
        early.close()

        # Disconnections: an oversized header, another network's magic, an
        # obsolete version.
        cases = [
            ("size 0x02000001", p2p.frame("ping", b"", size=0x02000001)),
            ("wrong magic", p2p.frame("version", p2p.version_payload(), magic=bytes.fromhex("eec6a6d3"))),
            ("version 60009", p2p.frame("version", p2p.version_payload(version=60009))),
        ]
        for name, data in cases:
            bad = p2p.Peer(node.port)
            bad.send_raw(data)
            assert bad.closed_by_node(), name + " did not disconnect"
            bad.close()
        node.wait_for_log(r"INVALID MESSAGESTART")
        node.wait_for_log(r"partner 127\.0\.0\.1:\d+ using obsolete version 60009; disconnecting")

        # The node still serves a new peer after all that.
        again = p2p.Peer(node.port)
        again.handshake()
        again.close()

        assert node.stop() == 0, "the node did not exit cleanly"
    finally:
        node.cleanup()
    print("p2p_protocol_test: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
