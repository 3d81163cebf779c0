#!/usr/bin/env python3
"""The stored fixture chain (src/test/data/fixture, made once by
tavrin-gen-fixture-chain on the real test network): its records link from the
test network's genesis block as this script hashes them; a tavrin-testnode
importing it with -loadblock passes every block through its checks to the
file's last block; restarted without the file, it loads its index onto that
same tip."""

import os
import re
import struct
import sys

import tavrin_p2p as p2p

FIXTURE_DIR = os.path.join(p2p.SOURCE_DIR, "src", "test", "data", "fixture")
FIXTURE_BLOCKS = os.path.join(FIXTURE_DIR, "chain.dat")
MIN_BLOCKS = 600

BEST_RE = r"SetBestChain: new best=([0-9a-f]{64})  height=(\d+)"
LOADED_RE = r"LoadBlockIndex\(\): hashBestChain=([0-9a-f]{64})  height=(\d+)"


def chain_hashes(path):
    """Hashes (as shown) of the file's blocks in order, checking that each
    record is framed for the test network and links to the one before."""
    with open(path, "rb") as f:
        data = f.read()
    previous = bytes.fromhex(p2p.GENESIS_HASH_HEX)[::-1]
    hashes, pos = [], 0
    while pos < len(data):
        assert data[pos:pos + 4] == p2p.TESTNET_MAGIC, "no block record at byte %d" % pos
        size = struct.unpack_from("<I", data, pos + 4)[0]
        assert 80 < size and pos + 8 + size <= len(data), "record at byte %d of %d bytes" % (pos, size)
        header = data[pos + 8:pos + 88]
        assert header[4:36] == previous, "block %d does not follow the one before" % (len(hashes) + 1)
        previous = p2p.block_hash(header)
        hashes.append(p2p.hash_hex(previous))
        pos += 8 + size
    return hashes


def main():
    args = p2p.parse_args()
    hashes = chain_hashes(FIXTURE_BLOCKS)
    assert len(hashes) >= MIN_BLOCKS, "the fixture holds %d blocks" % len(hashes)
    _, last_time = p2p.scan_block_file(FIXTURE_BLOCKS)

    node = p2p.TestNode(args.builddir, "fixture", extra_args=["-loadblock=" + FIXTURE_BLOCKS])
    # Just after the tip's time, so the blocks are not from the future.
    p2p.MockClock(node, last_time + 60)
    try:
        node.start(wait_bound=False)
        node.wait_for_log(r"Loaded \d+ blocks from external file in \d+ms", timeout=600)
        bests = re.findall(BEST_RE, node.log())
        assert bests and bests[-1] == (hashes[-1], str(len(hashes))), "import ended at %s" % (bests[-1:],)
        assert node.stop() == 0, "the node did not stop cleanly"

        node.extra_args.remove("-loadblock=" + FIXTURE_BLOCKS)
        start = len(node.log())
        node.start()
        m = node.wait_for_log(LOADED_RE, start=start, timeout=120)
        assert (m.group(1), int(m.group(2))) == (hashes[-1], len(hashes)), "restarted onto %s" % (m.groups(),)
        assert "Error loading block database" not in node.log()[start:]
        assert node.stop() == 0, "the node did not stop cleanly"
    finally:
        node.cleanup()
    print("fixture_chain_test: passed (%d blocks)" % len(hashes))
    return 0


if __name__ == "__main__":
    sys.exit(main())
