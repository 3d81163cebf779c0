#!/usr/bin/env python3
"""Narrations from one wallet to another over loopback: node A, whose coins
this script mined through getwork, pays node B (connected to A alone) once
to a key address with a plain narration and once to B's stealth address with
one. Each payment is fetched from A's memory pool by a Python peer and read
here from its bytes: the plain narration's output follows its payment, the
stealth one's text is nowhere in the transaction. B finds each narration
under its payment's output index in listtransactions and gettransaction, on
relay and again once the block confirms it; A's own record holds the same."""

import chain_oracle
from chain_oracle import OP_RETURN
from funded_node import FundedNode, check, parse_args, wait_for_height
from testonly_node import TestOnlyNode, wait_until

BUILDDIR = parse_args().builddir
PLAIN = "for the rent, May"
STEALTH = "mind the gap \u00e9"  # 15 bytes of UTF-8


def narration_members(entry):
    return {k: v for k, v in entry.items() if k.startswith("n_")}


def received(node, txid, category="receive"):
    """The node's listtransactions entries of txid in the category."""
    return [e for e in node.rpc("listtransactions", "*", 100) if e.get("txid") == txid and e["category"] == category]


def payment_index(tx, value):
    paid = [n for n, out in enumerate(tx.vout) if out.value == value]
    check(len(paid) == 1, "%d outputs of %d in %s" % (len(paid), value, tx.txid))
    return paid[0]


def finds(node, who, txid, key, text, confirmations, category="receive"):
    """Until the node lists txid with the narration and the confirmations;
    then its gettransaction holds the same narration."""
    def listed():
        entries = received(node, txid, category)
        return bool(entries) and all(narration_members(e) == {key: text} and e["confirmations"] == confirmations
                                     for e in entries)
    wait_until(listed, 60, "%s to list %s with %s at %d confirmations" % (who, txid, key, confirmations))
    details = node.rpc("gettransaction", txid)
    check(narration_members(details) == {key: text}, "%s's gettransaction %s: %r" % (who, txid, details))


def plain_payment(a, b):
    address = b.rpc("getnewaddress", "rent")
    txid = a.rpc("sendtoaddress", address, 1.5, "", "", PLAIN)
    tx = a.pool_transactions()[txid]
    n = payment_index(tx, 150000000)
    narration = tx.vout[n + 1]
    text = PLAIN.encode()
    check(narration.value == 0 and narration.script == bytes([OP_RETURN, 2]) + b"np" + bytes([OP_RETURN, len(text)]) +
          text, "the output after the payment of %s: %r" % (txid, narration.script.hex()))
    check(chain_oracle.classify(narration.script)[0] == "nulldata", "the narration's output is not nulldata")
    key = "n_%d" % n
    finds(b, "B", txid, key, PLAIN, 0)
    finds(a, "A", txid, key, PLAIN, 0, "send")
    return txid, key, PLAIN


def stealth_payment(a, b):
    sx = b.rpc("getnewstealthaddress", "sx")
    txid = a.rpc("sendtostealthaddress", sx, 2.5, "", "", STEALTH)
    tx = a.pool_transactions()[txid]
    n = payment_index(tx, 250000000)
    ephemeral = [out for out in tx.vout if out.script[:1] == bytes([OP_RETURN])]
    check(len(ephemeral) == 1 and ephemeral[0].value == 0, "ephemeral-key outputs of %s" % txid)
    ops = chain_oracle.script_ops(ephemeral[0].script)
    check([(op, len(d)) for op, d in ops[1::2]] == [(33, 33), (16, 16)] and ops[0::2] == [(OP_RETURN, None)] * 2,
          "the ephemeral-key output of %s: %r" % (txid, ephemeral[0].script.hex()))
    check(STEALTH.encode() not in tx.raw, "the stealth narration in the clear in %s" % txid)
    key = "n_%d" % n
    finds(b, "B", txid, key, STEALTH, 0)
    finds(a, "A", txid, key, STEALTH, 0, "send")
    return txid, key, STEALTH


def main():
    a = FundedNode(BUILDDIR, "narrationA")
    nodes = [a]
    try:
        a.start()
        a.fund(2)
        b = FundedNode(BUILDDIR, "narrationB", extra_args=["-connect=127.0.0.1:%d" % a.port])
        nodes.append(b)
        # No Python peer on B: B takes its sync peer among the peers it has
        # when A's handshake is done, and one that sends no blocks would
        # leave it at height 0.
        TestOnlyNode.start(b)
        wait_until(lambda: a.rpc("getconnectioncount") >= 2, 60, "B to connect to A")
        wait_for_height(b, a.tip_height())

        payments = [plain_payment(a, b), stealth_payment(a, b)]
        block = a.solve(1)[0]
        check({tx.txid for tx in block.block.vtx[1:]} == {txid for txid, _, _ in payments}, "the block's payments")
        wait_for_height(b, a.tip_height())
        for txid, key, text in payments:
            finds(b, "B", txid, key, text, 1)
            finds(a, "A", txid, key, text, 1, "send")
        check(b.rpc("getbalance", "*", 1) == 4, "B's balance %r" % b.rpc("getbalance", "*", 1))
    finally:
        for node in nodes:
            node.stop_and_cleanup()
    print("wallet_narration_test: ok")


if __name__ == "__main__":
    main()
