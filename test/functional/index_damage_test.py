#!/usr/bin/env python3
"""tavrind holding the stored fixture chain (600 blocks) starts again on a
damaged block index or block file, as a disk or an interrupted copy leaves
them: one flipped bit in the middle of the index's log, the block file cut
100 bytes short, garbage over part of the log, the log cut in half, the index
directory deleted. Each start goes on, logs one line saying the index was
damaged, how far back the best chain moved and how to rebuild the index,
answers getblockhash and getblockbynumber for every height (a block, or "Block
number out of range." above the tip), keeps the wallet's keys, and takes the
blocks it lost again from the fixture file."""

import glob
import os
import re
import shutil

from tavrind_node import FIXTURE_HEIGHT, Tavrind, check, parse_args

BUILDDIR = parse_args().builddir
DAMAGE_RE = (r"Block index damaged: the best chain moved back from height (\d+) to height (\d+)\. To rebuild the "
             r"index from the block files, stop the node, move txleveldb and the blk\*\.dat files out of (.+) and "
             r"start it with -loadblock=<file> for each moved block file, in order\n")
OUT_OF_RANGE = "Block number out of range."


def index_log(netdir):
    """The index's largest log file: the one that holds the chain's records."""
    logs = glob.glob(os.path.join(netdir, "txleveldb", "*.log"))
    check(logs, "no log file in the index directory")
    return max(logs, key=os.path.getsize)


def flip_bit(netdir):
    path = index_log(netdir)
    with open(path, "r+b") as f:
        data = bytearray(f.read())
        data[len(data) // 2] ^= 0x10
        f.seek(0)
        f.write(data)


def cut_block_file(netdir):
    path = os.path.join(netdir, "blk0001.dat")
    os.truncate(path, os.path.getsize(path) - 100)


def garbage_in_log(netdir):
    path = index_log(netdir)
    size = os.path.getsize(path)
    with open(path, "r+b") as f:
        f.seek(size // 3)
        f.write(bytes((i * 97 + 13) % 256 for i in range(min(40000, size // 3))))


def log_cut_in_half(netdir):
    path = index_log(netdir)
    os.truncate(path, os.path.getsize(path) // 2)


def index_deleted(netdir):
    shutil.rmtree(os.path.join(netdir, "txleveldb"))


def answers_every_height(node, tip):
    """getblockhash and getblockbynumber for heights around and above the
    tip: a block up to it, "Block number out of range." above it."""
    for height in sorted({0, tip // 2, max(tip - 1, 0), tip, tip + 1, 300, FIXTURE_HEIGHT}):
        for method in ("getblockhash", "getblockbynumber"):
            status, reply, _ = node.call(method, [height])
            if height <= tip:
                check(status == 200 and reply["error"] is None, "%s %d: %s %s" % (method, height, status, reply))
            else:
                check(reply["error"] is not None and reply["error"]["message"] == OUT_OF_RANGE,
                      "%s %d above the tip %d: %s %s" % (method, height, tip, status, reply))
    check(node.rpc("getblockcount") == tip, "getblockcount is not %d" % tip)


def main():
    template = Tavrind(BUILDDIR, "fixture")
    try:
        template.start_with_fixture()
        address = template.rpc("getaccountaddress", "")
        check(template.stop() == 0, "the node holding the fixture did not stop cleanly")
        check(not re.search(DAMAGE_RE, template.log()), "a sound index was reported damaged")

        cases = [
            ("a flipped bit in the middle of the index's log", flip_bit, None),
            ("the block file cut 100 bytes short", cut_block_file, FIXTURE_HEIGHT - 1),
            ("garbage over a third of the index's log", garbage_in_log, None),
            ("the index's log cut in half", log_cut_in_half, None),
            ("the index directory deleted", index_deleted, 0),
        ]
        for name, damage, expected_tip in cases:
            node = Tavrind(BUILDDIR, "damaged")
            try:
                shutil.rmtree(node.datadir)
                shutil.copytree(template.datadir, node.datadir)
                damage(node.netdir)
                node.start(timeout=300)
                found = re.findall(DAMAGE_RE, node.log())
                check(len(found) == 1, "%s: damage lines %s in:\n%s" % (name, found, node.log()[-3000:]))
                old, tip, directory = int(found[0][0]), int(found[0][1]), found[0][2]
                check(old == FIXTURE_HEIGHT and tip < FIXTURE_HEIGHT and directory == node.netdir,
                      "%s: %s" % (name, found[0]))
                if expected_tip is not None:
                    check(tip == expected_tip, "%s: the chain moved back to %d" % (name, tip))
                answers_every_height(node, tip)
                check(address in node.rpc("getaddressesbyaccount", ""), "%s: the wallet lost its key" % name)
                check(node.stop() == 0, "%s: the node did not stop cleanly" % name)

                # The lost blocks come back from the fixture file, and the
                # next start finds nothing wrong.
                node.start_with_fixture(timeout=300)
                check(node.stop() == 0, "%s: the node did not stop cleanly after the import" % name)
                logged = len(node.log())
                node.start(timeout=300)
                check(node.rpc("getblockcount") == FIXTURE_HEIGHT, "%s: the chain is not whole again" % name)
                check(not re.search(DAMAGE_RE, node.log()[logged:]), "%s: damage after the import" % name)
                check(node.stop() == 0, "%s: the node did not stop cleanly at the end" % name)
            finally:
                node.cleanup()
            print("index_damage_test: %s: moved back to %d, whole again" % (name, tip))
    finally:
        template.cleanup()
    print("index_damage_test: passed")


if __name__ == "__main__":
    main()
