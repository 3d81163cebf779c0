#!/usr/bin/env python3
"""A test-only node S stakes while a payment stamped after its coin stake
waits in the pool. A coin stake's time is the clock rounded down to a
multiple of 16 s, and the template takes every payment stamped up to the
clock, so a payment stamped within the step but after its start is in the
template and leaves the signed block. S's block must claim the fees of the
payments it keeps only, and be accepted; the later payment stays in the pool.

Below height 5000 a stake block earns nothing but its fees, and S stakes
only once its reserve (-reservebalance) is lifted. The staking thread builds
a template every round, reserve or not, searches once per step, and
"getstakinginfo" shows how many payments the last template held: once one
holds a payment sent after another, the round that held only the first has
ended, and with it the search of the clock's step, so lifting the reserve
then makes the thread stake only in the next step."""

import secrets
import time

import chain_oracle
import message_signing
import signer_key
import tavrin_p2p as p2p
from funded_node import COIN, FundedNode, check, parse_args, wait_until

BUILDDIR = parse_args().builddir
# Coins, more than S's wallet ever holds.
RESERVE = 100000000
STAKE_STEP = 16


def template_holds(node, count):
    """Waits until the staking thread's last template held count payments."""
    wait_until(lambda: node.rpc("getstakinginfo")["currentblocktx"] == count, 60,
               "a stake template of %d payments" % count)


def pay(node):
    """A payment of one coin to a new address of the node: its txid and fee in
    granets."""
    txid = node.rpc("sendtoaddress", node.rpc("getnewaddress"), 1)
    fee = -round(node.rpc("gettransaction", txid)["fee"] * COIN)
    check(fee > 0, "the payment %s pays no fee" % txid)
    return txid, fee


def main():
    s = FundedNode(BUILDDIR, "stake_pending", staking=True, extra_args=["-reservebalance=%d" % RESERVE])
    t0 = int(time.time())
    clock = p2p.SharedClock([s], t0)
    try:
        s.start_on_clock(clock)
        # A coin of a key the wallet does not hold, for the later payment: the
        # wallet would take a coin of its own that a payment it did not make
        # spends for unspent, and might stake it.
        clock.mine(s, 5)
        secret = secrets.randbelow(message_signing.N - 1) + 1
        foreign = bytes([0x76, 0xa9, 20]) + message_signing.hash160(message_signing.public_key(secret, True)) + \
            bytes([0x88, 0xac])
        fund = s.rpc("sendtoaddress",
                     chain_oracle.base58check(chain_oracle.TESTNET_PUBKEY_ADDRESS, foreign[3:23]), 10)
        fund_n = [o["n"] for o in s.rpc("getrawtransaction", fund, 1)["vout"]
                  if o["scriptPubKey"]["hex"] == foreign.hex()][0]
        clock.mine(s, 5)
        # The coinbases old enough to stake; the clock in the middle of a step.
        now = clock.now + 200
        clock.set(now - now % STAKE_STEP + STAKE_STEP // 2)
        step = clock.now - clock.now % STAKE_STEP
        tip = s.rpc("getblockcount")

        # Two payments stamped in this step: once a template holds both, the
        # round that first held one has ended, and with it this step's search.
        kept = [pay(s)]
        template_holds(s, 1)
        kept.append(pay(s))
        template_holds(s, 2)

        # A payment stamped in the middle of the next step: in the template
        # once the clock gets there, but later than that step's coin stake.
        raw = chain_oracle.tx_bytes(step + STAKE_STEP + STAKE_STEP // 2, [(fund, fund_n, b"")],
                                    [(10 * COIN - COIN // 10, foreign)])
        signed = s.rpc("signrawtransaction", raw.hex(), [{"txid": fund, "vout": fund_n, "scriptPubKey": foreign.hex()}],
                       [signer_key.secret_text(secret, True)])
        check(signed["complete"] is True, "the later payment is not signed: %s" % signed)
        later = s.rpc("sendrawtransaction", signed["hex"])

        logged = len(s.log())
        s.rpc("reservebalance", False)
        clock.set(step + STAKE_STEP + STAKE_STEP // 2)
        s.wait_for_own_stake(tip, logged)
        s.rpc("reservebalance", True, RESERVE)

        block_hash = s.rpc("getblockhash", tip + 1)
        block = s.fetch_block(block_hash)
        check(block.is_proof_of_stake(), "block %d is no stake block" % (tip + 1))
        check(block.time == step + STAKE_STEP, "the stake block's time %d, not %d" % (block.time, step + STAKE_STEP))
        txids = [tx.txid for tx in block.vtx[2:]]
        check(sorted(txids) == sorted(txid for txid, _ in kept), "the block holds %r" % txids)
        check(later in s.rpc("getrawmempool"), "the later payment left the pool")
        mint = round(s.rpc("getblock", block_hash)["mint"] * COIN)
        check(mint == sum(fee for _, fee in kept), "the block mints %d" % mint)

        check(s.stop() == 0, "S did not stop cleanly")
    finally:
        s.stop_and_cleanup()
    print("stake_pending_payments_test: passed")
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
