#!/usr/bin/env python3
"""Two tavrin-testnodes over loopback. A starts with the stored fixture chain
(-loadblock), B starts empty with -connect to A: B's tip becomes A's, in
batches of 500 announcements continued by the announcement of A's tip; the
fixture's signed transaction, sent to A by a peer here, reaches B, where a
second peer finds it in B's "mempool" answer and fetches the same bytes.
A serves "getblocks" from the genesis block with 500 announcements and the
tip's once the 500th block is fetched, and blocks before a transaction.

The fixture is a block file as -loadblock reads it and the transaction in
hex beside it. Until both exist the two nodes are only checked to meet with
equal tips (the genesis block), and the script reports itself skipped."""

import os
import sys
import time

import tavrin_p2p as p2p

SKIPPED = 77
FIXTURE_DIR = os.path.join(p2p.SOURCE_DIR, "src", "test", "data", "fixture")
FIXTURE_BLOCKS = os.path.join(FIXTURE_DIR, "chain.dat")
FIXTURE_TX = os.path.join(FIXTURE_DIR, "spend.hex")


def tips_meet(a, b, height, timeout):
    def met():
        tip_a = p2p.tip(a)
        return tip_a[0] == height and p2p.tip(b) == tip_a
    p2p.wait_until(met, timeout, "B's tip to become A's at height %d" % height)


def check_headers(node, height):
    """The node's headers from the genesis block: 82 bytes each, every one
    naming the hash computed here of the one before."""
    peer = p2p.Peer(node.port)
    peer.handshake(services=0)
    genesis = bytes.fromhex(p2p.GENESIS_HASH_HEX)[::-1]
    peer.send("getheaders", p2p.locator_payload([genesis]))
    headers = p2p.parse_headers(peer.expect("headers"))
    peer.close()
    assert len(headers) == height, (len(headers), height)
    previous = genesis
    for n, header in enumerate(headers):
        assert header[4:36] == previous, "header %d does not follow the one before" % (n + 1)
        previous = p2p.block_hash(header)


def catch_up(builddir, blocks, tx):
    heights, last_time = p2p.scan_block_file(blocks)
    a = p2p.TestNode(builddir, "catchup_a", extra_args=["-loadblock=" + blocks])
    b = p2p.TestNode(builddir, "catchup_b")
    # Both clocks just after the fixture's tip, so neither node is in its
    # initial download and A's tip is not stale.
    p2p.MockClock(a, last_time + 60)
    p2p.MockClock(b, last_time + 60)
    try:
        # The import may come before the listening socket.
        a.start(wait_bound=False)
        a.wait_for_log(r"Bound to 127\.0\.0\.1:%d" % a.port, timeout=300)
        p2p.wait_until(lambda: p2p.tip(a)[0] == heights, 300, "A to import %d blocks" % heights)
        b.extra_args.append("-connect=127.0.0.1:%d" % a.port)
        b.start()
        tips_meet(a, b, heights, 300)
        check_headers(b, heights)
        # More than one batch: A stopped at the limit, and B asked again
        # (up to A's tip, which came with the 500th block) from block 501.
        assert heights > p2p.GETBLOCKS_LIMIT, heights
        a.wait_for_log(r"getblocks stopping at limit %d " % p2p.GETBLOCKS_LIMIT)
        a.wait_for_log(r"getblocks %d to [0-9a-f]{64} limit 500" % (p2p.GETBLOCKS_LIMIT + 1))

        txid = p2p.dsha256(tx)
        sender = p2p.Peer(a.port)
        sender.handshake(start_height=heights)
        sender.send("tx", tx)
        watcher = p2p.Peer(b.port)
        watcher.handshake(start_height=heights)

        def in_b_pool():
            watcher.send("mempool")
            return any(inv == (p2p.MSG_TX, txid) for command, payload in watcher.sync() if command == "inv"
                       for inv in p2p.parse_inv(payload))
        p2p.wait_until(in_b_pool, 30, "the transaction in B's pool")
        watcher.send("getdata", p2p.inv_payload([(p2p.MSG_TX, txid)]))
        assert watcher.expect("tx") == tx, "B served other bytes than A was sent"
        serving(a, tx)
        sender.close()
        watcher.close()
        for node in (b, a):
            assert node.stop() == 0
    finally:
        a.cleanup()
        b.cleanup()


def serving(node, tx):
    """A peer's "getblocks" from the genesis block: 500 announcements, and
    with the 500th block an announcement of the tip; two blocks and a
    transaction asked at once come in that order."""
    peer = p2p.Peer(node.port)
    peer.handshake(services=0)
    genesis = bytes.fromhex(p2p.GENESIS_HASH_HEX)[::-1]
    peer.send("getblocks", p2p.locator_payload([genesis]))
    announced = []
    while len(announced) < p2p.GETBLOCKS_LIMIT:
        announced += [h for t, h in p2p.parse_inv(peer.expect("inv")) if t == p2p.MSG_BLOCK]
    assert len(announced) == p2p.GETBLOCKS_LIMIT, len(announced)
    assert peer.sync() == [], "more than 500 announcements"

    peer.send("getdata", p2p.inv_payload([(p2p.MSG_BLOCK, announced[-1])]))
    block = peer.expect("block")
    assert p2p.block_hash(block[:80]) == announced[-1]
    assert p2p.parse_inv(peer.expect("inv")) == [(p2p.MSG_BLOCK, p2p.tip(node)[1])]

    peer.send("getdata", p2p.inv_payload([(p2p.MSG_BLOCK, announced[0]), (p2p.MSG_BLOCK, announced[1]),
                                          (p2p.MSG_TX, p2p.dsha256(tx))]))
    answers = [(c, m) for c, m in peer.sync() if c in ("block", "tx")]
    assert [c for c, _ in answers] == ["block", "block", "tx"], [c for c, _ in answers]
    assert [p2p.block_hash(m[:80]) for _, m in answers[:2]] == announced[:2]
    assert answers[2][1] == tx
    peer.close()


def genesis_only(builddir):
    with p2p.dialling(builddir, "-connect", ("genesis_a", "genesis_b")) as (a, b):
        tips_meet(a, b, 0, 20)


def main():
    args = p2p.parse_args()
    genesis_only(args.builddir)
    if not (os.path.exists(FIXTURE_BLOCKS) and os.path.exists(FIXTURE_TX)):
        print("p2p_catchup_test: skipped: no fixture chain in %s" % FIXTURE_DIR)
        return SKIPPED
    with open(FIXTURE_TX) as f:
        tx = bytes.fromhex(f.read().strip())
    catch_up(args.builddir, FIXTURE_BLOCKS, tx)
    print("p2p_catchup_test: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
