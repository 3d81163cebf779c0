#!/usr/bin/env python3
"""A node killed (SIGKILL) in the middle of a -loadblock import starts again
clean: its index loads, its tip is a block of the imported chain that was
committed, and importing the same file again takes it to the file's last
block. The chain is mined on the test-only parameter set by tavrin-chaingen."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

import tavrin_p2p as p2p

BLOCKS = 1500
TX_PER_BLOCK = 1
KILL_AFTER_HEIGHT = 200

BEST_RE = r"SetBestChain: new best=([0-9a-f]{64})  height=(\d+)"
LOADED_RE = r"LoadBlockIndex\(\): hashBestChain=([0-9a-f]{64})  height=(\d+)"


def best_height(node):
    heights = [int(m.group(2)) for m in re.finditer(BEST_RE, node.log())]
    return max(heights) if heights else -1


def main():
    args = p2p.parse_args()
    work = tempfile.mkdtemp(prefix="tavrin_func_import_")
    chain_file = os.path.join(work, "chain.dat")
    hashes_file = os.path.join(work, "hashes.txt")
    node = None
    try:
        home = os.path.join(work, "home")
        os.makedirs(home)
        subprocess.run([os.path.join(args.builddir, "src", "test", "tavrin-chaingen"), "-out=" + chain_file,
                        "-blocks=%d" % BLOCKS, "-txperblock=%d" % TX_PER_BLOCK, "-hashes=" + hashes_file],
                       check=True, timeout=600, env=p2p.private_env(home))
        with open(hashes_file) as f:
            hashes = f.read().split()
        assert len(hashes) == BLOCKS + 1, "chaingen wrote %d hashes" % len(hashes)

        node = p2p.TestNode(args.builddir, "import", testparams=True)
        node.extra_args.append("-loadblock=" + chain_file)
        node.start()
        p2p.wait_until(lambda: best_height(node) >= KILL_AFTER_HEIGHT, 120, "import past height %d" % KILL_AFTER_HEIGHT)
        node.kill()
        log = node.log()
        assert not re.search(r"Loaded \d+ blocks from external file", log), \
            "the import ended before the kill; make the chain longer"
        killed_at = best_height(node)

        # Restart without the file: the index loads and names a committed block.
        node.extra_args.remove("-loadblock=" + chain_file)
        start = len(node.log())
        node.start()
        m = node.wait_for_log(LOADED_RE, start=start)
        tip_hash, tip_height = m.group(1), int(m.group(2))
        assert 1 <= tip_height <= BLOCKS, "tip height %d" % tip_height
        assert hashes[tip_height] == tip_hash, "tip %s is not block %d of the chain" % (tip_hash, tip_height)
        assert tip_height >= killed_at - 1, "tip %d, logged %d before the kill" % (tip_height, killed_at)
        assert "Error loading block database" not in node.log()[start:]
        assert node.stop() == 0, "the node did not stop cleanly"

        # The same file again: the known blocks are refused, the rest follow.
        node.extra_args.append("-loadblock=" + chain_file)
        start = len(node.log())
        node.start()
        node.wait_for_log(r"Loaded \d+ blocks from external file in \d+ms", timeout=300, start=start)
        bests = re.findall(BEST_RE, node.log()[start:])
        assert bests and bests[-1] == (hashes[-1], str(BLOCKS)), "import ended at %s" % (bests[-1:],)
        assert node.stop() == 0, "the node did not stop cleanly"
        print("import_kill_test: passed (killed at height %d, restarted at %d)" % (killed_at, tip_height))
    finally:
        if node is not None:
            node.cleanup()
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
