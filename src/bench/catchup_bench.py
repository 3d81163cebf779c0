#!/usr/bin/env python3
"""Chain catch-up and transaction relay between two nodes over loopback, on
the stored fixture chain or a chain tavrin-chaingen wrote.

  catchup_bench.py --builddir <build> [--blocks <file> [--tx <file>]] [--runs N]

Figures, each with its floor from the same run:
- catch-up: an empty node with -connect to one holding the chain, in blocks
  per second, as a ratio to importing the same file (-loadblock) on one node;
  each is timed from the first block's tip switch to the last block's, so
  neither counts the node's start-up (a new wallet and databases, whose
  flushes to disk take from a tenth of a second to over one with what else
  the machine writes) or, for the catch-up, the handshake before it;
- relay (with a transaction the chain leaves open; the fixture has one): from
  the first node's acceptance of the transaction (its "mempool" lists it) to
  the second's pool, as a ratio to a ping round trip to the second node.
Both nodes are tavrind's whole start-up (tavrin-testnode -fullnode: wallet,
secure messaging, staking, RPC server) with its default options, since a
node with messaging on does work for every block a peer sends that an
import skips; a file of the test-only parameter set (tavrin-chaingen's) runs
them with -testparams. Both log as a node does by default: the functional
tests' -debug=net writes several lines per block on the catch-up's side and
none on the import's. A run's end is the log line of the last block's tip
switch (and its start the first block's): a peer asking for the height ten
times a second would load the catching-up node's message handler, which
does the work measured, and not the import's thread. Each run starts both
nodes afresh; a single run's ratio moves by several per cent with what else
the machine does, so the figures reported are the medians of the runs' (3
unless --runs says). Only 127.0.0.1 is used; nothing is mined."""

import argparse
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "test", "functional"))
import tavrin_p2p as p2p  # noqa: E402
from testonly_node import TestOnlyNode  # noqa: E402

FIXTURE_DIR = os.path.join(p2p.SOURCE_DIR, "src", "test", "data", "fixture")


def wait_height(node, height, timeout, interval):
    """The time the node's log shows its tip at `height`, looked for every
    `interval` seconds."""
    node.wait_for_log(r"SetBestChain: new best=[0-9a-f]{64} +height=%d " % height, timeout, interval=interval)
    return time.monotonic()


def timed_blocks(node, height, timeout):
    """Launches the node; (seconds from the launch to the first block, seconds
    from the first block to the tip at `height`). The tip is then checked by
    a peer's handshake. The log is looked at some 200 times in a phase of
    4,000 blocks a second, every 1 ms to 10 ms: the fixture's 600 blocks take
    a sixth of a second, and each look reads the whole log, some 5 MB at the
    end of a chain of 20,000."""
    interval = min(0.01, max(0.001, height / 4000.0 / 200))
    launched = time.monotonic()
    node.launch()
    first = wait_height(node, 1, timeout, interval)
    last = wait_height(node, height, timeout, interval)
    if p2p.tip(node)[0] != height:
        raise AssertionError("the log shows height %d, the node answers otherwise" % height)
    return first - launched, last - first


def pool_has(peer, txid):
    peer.send("mempool")
    return any(inv == (p2p.MSG_TX, txid) for command, payload in peer.sync() if command == "inv"
               for inv in p2p.parse_inv(payload))


def ping_round_trip(peer, rounds=20):
    start = time.monotonic()
    for n in range(rounds):
        peer.sync(nonce=0x1000 + n)
    return (time.monotonic() - start) / rounds


def full_node(builddir, name, testparams, extra_args=()):
    node = TestOnlyNode(os.path.abspath(builddir), name, extra_args=extra_args, testparams=testparams)
    node.magic = p2p.TESTPARAMS_MAGIC if testparams else p2p.TESTNET_MAGIC
    return node


def run(builddir, blocks, tx):
    with open(blocks, "rb") as f:
        testparams = f.read(4) == p2p.TESTPARAMS_MAGIC
    height, last_time = p2p.scan_block_file(blocks, p2p.TESTPARAMS_MAGIC if testparams else p2p.TESTNET_MAGIC)
    if height < 2:
        raise SystemExit("catchup_bench: %s holds %d blocks, two at least are timed" % (blocks, height))
    a = full_node(builddir, "bench_a", testparams, ["-loadblock=" + os.path.abspath(blocks)])
    b = full_node(builddir, "bench_b", testparams)
    for node in (a, b):
        p2p.MockClock(node, last_time + 60)
    try:
        import_start_s, import_s = timed_blocks(a, height, 600)
        b.extra_args.append("-connect=127.0.0.1:%d" % a.port)
        catchup_start_s, catchup_s = timed_blocks(b, height, 1800)

        on_b = p2p.Peer(b.port, magic=b.magic)
        on_b.handshake(services=0)
        ping_s = ping_round_trip(on_b)
        relay_s = None
        if tx is not None:
            txid = p2p.dsha256(tx)
            sender = p2p.Peer(a.port, magic=a.magic)
            sender.handshake(services=0)
            on_a = p2p.Peer(a.port, magic=a.magic)
            on_a.handshake(services=0)
            sender.send("tx", tx)
            p2p.wait_until(lambda: pool_has(on_a, txid), 30, "the transaction in A's pool")
            accepted = time.monotonic()
            p2p.wait_until(lambda: pool_has(on_b, txid), 30, "the transaction in B's pool")
            relay_s = time.monotonic() - accepted
            for peer in (sender, on_a):
                peer.close()
        on_b.close()
        for node in (b, a):
            node.stop(120)
    finally:
        a.cleanup()
        b.cleanup()
    return {"height": height, "import_bps": (height - 1) / import_s, "catchup_bps": (height - 1) / catchup_s,
            "import_start_s": import_start_s, "catchup_start_s": catchup_start_s, "ping_s": ping_s,
            "relay_s": relay_s}


def report(runs):
    def median(key):
        return statistics.median(r[key] for r in runs)

    for n, r in enumerate(runs, 1):
        print("run %d: import %.1f blocks/s, catch-up %.1f blocks/s, ratio %.3f (first block %.2f s and %.2f s "
              "after the launch)" % (n, r["import_bps"], r["catchup_bps"], r["catchup_bps"] / r["import_bps"],
                                     r["import_start_s"], r["catchup_start_s"]))
    print("blocks: %d; medians of %d runs:" % (runs[0]["height"], len(runs)))
    print("import on one node (floor): %.1f blocks/s" % median("import_bps"))
    print("catch-up over loopback:     %.1f blocks/s  ratio %.3f" %
          (median("catchup_bps"), statistics.median(r["catchup_bps"] / r["import_bps"] for r in runs)))
    print("ping round trip (floor):    %.2f ms" % (median("ping_s") * 1000))
    if runs[0]["relay_s"] is not None:
        print("relay A's pool -> B's pool: %.2f ms  ratio %.1f" %
              (median("relay_s") * 1000, statistics.median(r["relay_s"] / r["ping_s"] for r in runs)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--builddir", required=True)
    parser.add_argument("--blocks", default=None)
    parser.add_argument("--tx", default=None)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    if args.runs < 1:
        print("catchup_bench: --runs must be 1 or more")
        return 2
    if args.blocks is None:
        args.blocks = os.path.join(FIXTURE_DIR, "chain.dat")
        if args.tx is None:
            args.tx = os.path.join(FIXTURE_DIR, "spend.hex")
    for path in (args.blocks, args.tx):
        if path is not None and not os.path.exists(path):
            print("catchup_bench: no such file %s" % path)
            return 2
    tx = None
    if args.tx is not None:
        with open(args.tx) as f:
            tx = bytes.fromhex(f.read().strip())
    report([run(args.builddir, args.blocks, tx) for _ in range(args.runs)])
    return 0


if __name__ == "__main__":
    sys.exit(main())
