#!/usr/bin/env python3
"""Blocks a Python peer builds and sends to a test-only node, against rules
that hold whatever the block's producer: a work block carrying a coin stake
is refused (its coin stake would have turned 50 coins into 1,000,000, since
a coin stake's outputs are judged only as the second transaction of a stake
block), and orphan blocks still held when the node stops are freed (the
sanitizer build exits 0)."""

import os
import struct

import chain_oracle
import tavrin_p2p as p2p
from funded_node import COIN, FundedNode, check, parse_args
from testonly_node import solve_header

BUILDDIR = parse_args().builddir


def signed(node, time_stamp, coin, vout):
    """A transaction spending the coinbase of the solved block `coin` to
    vout, signed by the node's wallet."""
    raw = chain_oracle.tx_bytes(time_stamp, [(coin.coinbase.txid, 0, b"")], vout)
    reply = node.rpc("signrawtransaction", raw.hex())
    check(reply["complete"] is True, "the wallet did not sign: %s" % reply)
    return bytes.fromhex(reply["hex"])


def work_block(prev_hex, time_stamp, bits, txs):
    """A work block on prev_hex holding txs, solved here."""
    header = (struct.pack("<i", 7) + bytes.fromhex(prev_hex)[::-1] +
              chain_oracle.merkle_root([p2p.dsha256(t) for t in txs]) + struct.pack("<III", time_stamp, bits, 0))
    return chain_oracle.block_bytes(solve_header(header, chain_oracle.target(bits)), txs)


def main():
    node = FundedNode(BUILDDIR, "blockrules")
    try:
        node.start()
        # Heights 1 and 2 are the premine; the coins used pay 50 each.
        coins = [c for c in node.fund(4) if c.height > 2]
        tmpl = node.rpc("getblocktemplate")
        bits = int(tmpl["bits"], 16)
        now = tmpl["curtime"]
        payee = coins[0].coinbase.vout[0].script

        # An orphan, held in memory until the node stops.
        orphan = work_block(os.urandom(32).hex(), now, bits,
                            [chain_oracle.coinbase_tx(now, COIN, payee, tmpl["height"] + 5, b"orphan")])
        node.peer.send("block", orphan)
        node.wait_for_log(r"ProcessBlock: ORPHAN BLOCK 0, prev=", timeout=60)

        # The work block: its coinbase, an ordinary payment (so the coin stake
        # is not second), and the coin stake.
        check(coins[1].value == 50 * COIN, "the coin stake's input pays %d" % coins[1].value)
        payment = signed(node, now, coins[0], [(coins[0].value - COIN // 100, payee)])
        coinstake = signed(node, now, coins[1], [(0, b""), (1000000 * COIN, payee)])
        check(chain_oracle.Tx(chain_oracle.Reader(coinstake)).is_coinstake(), "the coin stake is not one")
        block = work_block(tmpl["previousblockhash"], now, bits,
                           [chain_oracle.coinbase_tx(now, tmpl["coinbasevalue"], payee, tmpl["height"]), payment,
                            coinstake])
        supply = node.rpc("getinfo")["moneysupply"]
        height = node.rpc("getblockcount")
        logged = len(node.log())
        node.peer.send("block", block)
        node.wait_for_log(r"ERROR: CheckBlock\(\) : coinstake in proof-of-work block", timeout=60, start=logged)
        # The sender would be banned, were it not on this machine.
        node.wait_for_log(p2p.misbehaving_line(node.peer, 0, 100) + " BAN THRESHOLD EXCEEDED", timeout=60,
                          start=logged)
        check(node.rpc("getblockcount") == height, "the block was taken")
        check(node.rpc("getinfo")["moneysupply"] == supply, "the money supply moved")

        # The orphan is still held; the stop frees it.
        code = node.stop(timeout=120)
        check(code == 0, "the node exited with %s after a stop with an orphan held: %s" % (code, node.stderr()[-3000:]))
    finally:
        node.stop_and_cleanup()
    print("p2p_block_rules_test: passed")


if __name__ == "__main__":
    main()
