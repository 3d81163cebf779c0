#!/usr/bin/env python3
"""Public keys from the blocks a peer sends, between two test-only nodes on
127.0.0.1 with messaging on. A mines a chain in which a payment to one of
its addresses is spent again, so the spend's input pushes that address's
key; B, connected to A, takes the chain block by block from A. As soon as B
holds the last block, smsggetpubkey on B answers the key and a message to
the address is sent: a key waiting for its write into the key table is
found as a written one is. After a stop and a start B still has it, so it
reached smsgDB (written by its thread or at the shutdown)."""

import os
import sys

import tavrin_p2p as p2p
from funded_node import FundedNode, check, parse_args, wait_for_height
from testonly_node import TestOnlyNode

sys.path.insert(0, os.path.join(p2p.SOURCE_DIR, "src", "test", "smsg"))
import smsg_check  # noqa: E402


def main():
    builddir = parse_args().builddir
    a = FundedNode(builddir, "keys_a")
    b = None
    try:
        a.start()
        a.fund(1)
        spender = a.rpc("getnewaddress")
        a.pay_and_spend(spender)
        key = smsg_check.b58(bytes.fromhex(a.rpc("validateaddress", spender)["pubkey"]))
        found = [["result", "Success."], ["peer address in DB", spender], ["compressed public key", key]]

        b = TestOnlyNode(builddir, "keys_b", extra_args=["-staking=0", "-connect=127.0.0.1:%d" % a.port])
        b.start()
        wait_for_height(b, a.rpc("getblockcount"))
        check(b.rpc_lists("smsggetpubkey", spender) == found, "B's answer for the spender at once")
        sender = b.rpc("getnewaddress")
        check(b.rpc_lists("smsgsend", sender, spender, "to a key from a block") == [["result", "Sent."]],
              "a message to the spender")

        check(b.stop(60) == 0, "B did not stop cleanly")
        b.start()
        check(b.rpc_lists("smsggetpubkey", spender) == found, "B's answer for the spender after a restart")
    finally:
        for node in (b, a):
            if node is not None:
                check(node.stop_and_cleanup() in (0, None), "a node did not stop cleanly")
    print("smsg_block_keys_test: OK")


if __name__ == "__main__":
    main()
