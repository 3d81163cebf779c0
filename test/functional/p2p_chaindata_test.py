#!/usr/bin/env python3
"""Chain data against one tavrin-testnode, from an independent peer: data
requests and "notfound", "getheaders" with hashes and links recomputed here,
"getblocks" and "mempool" on a chain of the genesis block alone, and the
price of an oversized "inv"."""

import struct
import sys

import tavrin_p2p as p2p


def main():
    args = p2p.parse_args()
    node = p2p.TestNode(args.builddir, "chaindata")
    # A clock a minute after the genesis block: its tip is recent, so the
    # node is not in its initial download and answers "getheaders".
    p2p.MockClock(node, p2p.GENESIS_TIME + 60)
    genesis = bytes.fromhex(p2p.GENESIS_HASH_HEX)[::-1]
    with p2p.running(node):
        peer = p2p.Peer(node.port)
        peer.handshake()

        # An unknown transaction is listed in "notfound"; an unknown block
        # gets no answer at all.
        unknown_tx = (p2p.MSG_TX, bytes(range(32)))
        unknown_block = (p2p.MSG_BLOCK, bytes(range(1, 33)))
        peer.send("getdata", p2p.inv_payload([unknown_tx]))
        answers = peer.sync()
        assert [c for c, _ in answers] == ["notfound"], answers
        assert p2p.parse_inv(answers[0][1]) == [unknown_tx]
        peer.send("getdata", p2p.inv_payload([unknown_block]))
        assert peer.sync() == [], "an unknown block was answered"

        # "getheaders" from the genesis hash alone: its header, 82 bytes,
        # whose scrypt hash is the genesis hash and whose parent is zero.
        peer.send("getheaders", p2p.locator_payload([], stop=genesis))
        payload = peer.expect("headers")
        headers = p2p.parse_headers(payload)
        assert len(headers) == 1, len(headers)
        assert p2p.block_hash(headers[0]) == genesis, p2p.hash_hex(p2p.block_hash(headers[0]))
        assert headers[0][4:36] == bytes(32)
        assert struct.unpack_from("<I", headers[0], 68)[0] == p2p.GENESIS_TIME
        # From the tip there is nothing to give: an empty "headers", and
        # "getblocks" announces nothing.
        peer.send("getheaders", p2p.locator_payload([genesis]))
        assert p2p.parse_headers(peer.expect("headers")) == []
        peer.send("getblocks", p2p.locator_payload([genesis]))
        peer.send("mempool")
        assert peer.sync() == [], "something was announced"
        node.wait_for_log(r"getblocks -1 to 0{64} limit 500")

        # 50,001 entries in one "inv" cost 20 points and the message fails.
        port = peer.sock.getsockname()[1]
        peer.send("inv", p2p.inv_payload([unknown_tx] * 50001))
        node.wait_for_log(r"Misbehaving: 127\.0\.0\.1:%d \(0 -> 20\)" % port)
        node.wait_for_log(r"ProcessMessage\(inv, 1800039 bytes\) FAILED")
        peer.sync()
        peer.close()
    print("p2p_chaindata_test: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
