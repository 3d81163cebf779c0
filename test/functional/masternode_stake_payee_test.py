#!/usr/bin/env python3
"""The masternode share of stake blocks made by the staking thread of the
payments signer S (127.0.0.2) and judged by B (127.0.0.3), test-only nodes on
one mock clock. Two masternodes are played here: collaterals paid from S's
wallet to keys held here, listening on the addresses they announce to S.

S stakes only when the test lets it: its whole balance is reserved
(-reservebalance) but for one stake at a time, and below height 5000 a stake
block earns nothing but its fees, so a payment waits in the pool first. A
coin stake's time is a multiple of 16 s and a search is made once per such
step, so the clock moves on by whole steps around the lifting of the reserve.

First S holds no winner: its stake pays the collateral key of the masternode
ranked first for the tip (computed here). Then, with winners stored ten
heights ahead, its stake pays the stored winner, at a height where the
first-ranked masternode is the other one, and B finds the payment it
requires. Each coin stake is parsed here from the block B serves."""

import secrets
import time

import chain_oracle
import message_signing
import signer_key
import tavrin_p2p as p2p
from funded_node import FundedNode, check, parse_args, wait_for_height, wait_until
from testonly_node import TestOnlyNode

BUILDDIR = parse_args().builddir
S_HOST, B_HOST = "127.0.0.2", "127.0.0.3"
MN_HOSTS = ("127.0.0.5", "127.0.0.6")
WINDOW_SOURCE = "127.0.0.7"
NODE_ARGS = ["-debug=masternode", "-debug=net", "-banscore=100000"]
# Coins, more than S's wallet ever holds.
RESERVE = 100000000
STAKE_STEP = 16


class Net:
    """S, B, the clock and the Python peers, each from an address of its
    own (a node takes one time sample per address)."""

    def __init__(self, s, b, clock):
        self.s, self.b, self.clock = s, b, clock
        self.peers = []
        self.next_source = 20

    def peer(self, node, source=None):
        if source is None:
            source = "127.0.0.%d" % self.next_source
            self.next_source += 1
        peer = p2p.Peer(node.port, magic=p2p.TESTPARAMS_MAGIC, host=node.host, source=source, timeout=30.0)
        peer.handshake(timestamp=self.clock.now)
        self.peers.append(peer)
        return peer

    def winners(self, node):
        """{height: winner} of the node's "mnget" window, each signature
        checked; asked on a connection of its own (a node sends the window
        once per connection)."""
        peer = self.peer(node, WINDOW_SOURCE)
        try:
            peer.send("mnget")
            found = [p2p.Winner.decode(payload) for command, payload in peer.sync() if command == "mnw"]
        finally:
            peer.close()
            self.peers.remove(peer)
        for w in found:
            check(message_signing.verify(signer_key.PUBKEY, w.signature, w.signed_text()), "a winner's signature")
        return {w.height: w for w in found}

    def searching(self):
        """Waits until S's staking thread has made a whole search. Its first
        round only notes the clock as the time of the last search, unrounded,
        and a search is made only for a later 16 s step: had that first round
        come while the clock is held at the stake's step, no search would
        ever follow. A search reports its interval, so the clock moves on a
        step at a time until one is seen (the reserve is on meanwhile)."""
        s, clock = self.s, self.clock

        def searched():
            return s.rpc("getstakinginfo")["search-interval"] > 0
        for _ in range(40):
            if searched():
                return
            clock.set(clock.now + STAKE_STEP)
            try:
                wait_until(searched, 15, "a search of S's staking thread")
                return
            except AssertionError:
                pass
        check(searched(), "S's staking thread never searched")

    def stake(self, tip):
        """One stake block of S on its tip, with a payment to B as its fee:
        (the block as B serves it, the fee in granets). The payment is made
        with the reserve on; the reserve is lifted once the clock has moved a
        whole step past it (so the coin stake is later than the payment) and
        the clock moves one more step, which makes the staking thread search
        anew; the reserve is back on once S has the block."""
        s, b, clock = self.s, self.b, self.clock
        self.searching()
        txid = s.rpc("sendtoaddress", b.rpc("getnewaddress"), 1)
        fee = -round(s.rpc("gettransaction", txid)["fee"] * chain_oracle.COIN)
        check(fee > 0, "the payment pays no fee")
        paid = clock.now
        logged = len(s.log())
        clock.set(paid + STAKE_STEP)
        s.rpc("reservebalance", False)
        clock.set(paid + 2 * STAKE_STEP)

        s.wait_for_own_stake(tip, logged)
        s.rpc("reservebalance", True, RESERVE)
        block_hash = s.rpc("getblockhash", tip + 1)
        wait_until(lambda: b.rpc("getblockcount") > tip, 60, "B at the stake block")
        check(b.rpc("getblockhash", tip + 1) == block_hash, "B's block at %d" % (tip + 1))
        check(s.rpc("getblockcount") == tip + 1, "S staked more than one block")
        peer = self.peer(b)
        peer.send("getdata", p2p.inv_payload([(p2p.MSG_BLOCK, bytes.fromhex(block_hash)[::-1])]))
        block = chain_oracle.Block(peer.expect("block", timeout=30), 0)
        check(block.is_proof_of_stake(), "block %d is no stake block" % (tip + 1))
        check(txid in [tx.txid for tx in block.vtx], "the payment is not in the stake block")
        return block, fee


def current_masternode(node, masternodes):
    """The masternode the node ranks first for its tip: scored with the hash
    of the block below the tip."""
    below = bytes.fromhex(node.rpc("getblockhash", node.rpc("getblockcount") - 1))[::-1]
    first = p2p.masternode_ranks(below, [(mn.vin.txid, mn.vin.n) for mn in masternodes])[0]
    return [mn for mn in masternodes if (mn.vin.txid, mn.vin.n) == first][0]


def check_share(block, fee, payee, what):
    """The coin stake pays the payee the amount of its last output, which is
    the masternode's share (85 %) of the block's only reward, the fee."""
    vout = block.vtx[1].vout
    share = int(fee * 0.85)
    check(vout[-1].value == share, "%s: the last output pays %d, not %d" % (what, vout[-1].value, share))
    check([o.script for o in vout if o.value == share].count(payee) == 1,
          "%s: no output of %d to %s in %r" % (what, share, payee.hex(), [(o.value, o.script.hex()) for o in vout]))


def address(mn):
    return chain_oracle.base58check(chain_oracle.TESTNET_PUBKEY_ADDRESS, message_signing.hash160(mn.pubkey))


def main():
    s = FundedNode(BUILDDIR, "payee_s", host=S_HOST, staking=True,
                   extra_args=NODE_ARGS + ["-masternodepaymentskey=" + signer_key.secret_text(),
                                           "-reservebalance=%d" % RESERVE])
    b = TestOnlyNode(BUILDDIR, "payee_b", host=B_HOST, extra_args=NODE_ARGS + ["-staking=0"])
    t0 = int(time.time())
    clock = p2p.SharedClock([s, b], t0)
    net = Net(s, b, clock)
    masternodes = []
    try:
        b.extra_args.append("-addnode=%s:%d" % (S_HOST, s.port))
        TestOnlyNode.start(s)
        b.start()
        # A node whose tip changed less than 15 s ago and is hours old counts
        # as downloading, and hands out no work: the clock moves on first.
        clock.set(t0 + 20)
        s.connect_peer()

        # -- Two collaterals to keys held here, then the chain past 600
        # blocks (a winner's score reads the block 577 below its height).
        clock.mine(s, 5)
        keys = [secrets.randbelow(message_signing.N - 1) + 1 for _ in MN_HOSTS]
        scripts = [bytes([0x76, 0xa9, 20]) + message_signing.hash160(message_signing.public_key(k)) +
                   bytes([0x88, 0xac]) for k in keys]
        txid = s.rpc("sendmany", "", {chain_oracle.base58check(chain_oracle.TESTNET_PUBKEY_ADDRESS, script[3:23]):
                                      70000 for script in scripts})
        tx = s.pool_transactions()[txid]
        for host, key, script in zip(MN_HOSTS, keys, scripts):
            n = [i for i, o in enumerate(tx.vout) if o.value == p2p.COLLATERAL and o.script == script]
            check(len(n) == 1, "the collateral to %s" % script.hex())
            masternodes.append(p2p.Masternode(host, key, True, bytes.fromhex(txid)[::-1], n[0]))
        clock.mine(s, 605)
        wait_for_height(b, 610, timeout=120)

        # -- S lists both masternodes (announced from their own addresses,
        # so not relayed) and finds them reachable.
        for mn in masternodes:
            own = net.peer(s, mn.host)
            start = len(s.log())
            p2p.announced_until_logged(s, own, mn.announcement(clock.now), mn.listed_line())
            s.wait_for_log(mn.probed_line(), start=start, timeout=60)
        for mn in masternodes:
            check(mn.collateral_script() in scripts, "the collateral script of %s" % mn.host)

        # -- No winner stored: the stake pays the collateral key of the
        # masternode ranked first for S's tip; B requires no payee.
        tip = s.rpc("getblockcount")
        check(net.winners(s) == {}, "S holds winners before any block since the masternodes were listed")
        expected = current_masternode(s, masternodes)
        start_b = len(b.log())
        block, fee = net.stake(tip)
        check_share(block, fee, expected.collateral_script(), "the stake without a winner")
        b.wait_for_log(r"CheckBlock\(\) : Using non-specific masternode payments %d\n" % (tip + 1), start=start_b)

        # -- Winners ten heights ahead (S signs one per block it accepts, the
        # stake block too): up to a height whose stored winner is not the
        # masternode ranked first, which a fallback to the ranking would pay.
        tip += 1
        clock.mine(s, 9)
        tip += 9
        for _ in range(24):
            wait_for_height(b, tip, timeout=60)
            winners = {}

            def b_holds_winner():
                winners.update(net.winners(b))
                return tip + 1 in winners
            wait_until(b_holds_winner, 60, "B's winner for %d" % (tip + 1))
            winner = winners[tip + 1]
            named = [mn for mn in masternodes if mn.vin == winner.vin]
            check(len(named) == 1 and winner.payee == named[0].collateral_script(), "the winner %r" % winner)
            if named[0] is not current_masternode(s, masternodes):
                break
            clock.mine(s, 1)
            tip += 1
        else:
            raise AssertionError("every winner was the first-ranked masternode")
        signed = net.winners(s)[tip + 1]
        check((signed.vin, signed.payee, signed.signature) == (winner.vin, winner.payee, winner.signature),
              "S's winner %r differs from B's" % signed)

        # -- The stake pays the stored winner, and B, holding the same winner,
        # finds the payment it requires.
        start_b = len(b.log())
        block, fee = net.stake(tip)
        check_share(block, fee, winner.payee, "the stake with a winner")
        b.wait_for_log(r"CheckBlock\(\) : Found payment\(1\|%d\) or payee\(1\|%s\) nHeight %d\. \n" %
                       (int(fee * 0.85), address(named[0]), tip + 1), start=start_b)

        for peer in net.peers:
            peer.close()
        net.peers = []
        for node in (b, s):
            check(node.stop() == 0, "%s did not stop cleanly" % node.datadir)
    finally:
        for peer in net.peers:
            peer.close()
        for mn in masternodes:
            mn.close()
        for node in (b, s):
            node.stop_and_cleanup()
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
