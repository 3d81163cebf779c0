#!/usr/bin/env python3
"""The masternode M (127.0.0.4) dies in the middle of a session: two wallet
nodes with -enablefogweave (127.0.0.11 and .12) have handed in their
entries, whose coins they hold, and the third user, a Python peer of M
(127.0.0.21, its collateral from the mining node W's wallet), never hands in
its own. With M killed, each wallet gives up once the mock clock passes its
time-outs: idle again, the entry's coins back in its `listunspent`. M
restarted on its data directory and key, the two and a third wallet node
(127.0.0.13, mixing only from then on) complete a session with it. Set-up as
in mixing_client_test: the test-only set, blocks mined while a wallet's
transaction waits, the clock moved while no step comes, never faster than
the nodes take their steps."""

import re
import socket
import struct
import secrets
import time

import message_signing
import tavrin_p2p as p2p
from funded_node import FundedNode, check, parse_args, wait_for_height, wait_until
from masternode_mixing_test import (NODE_ARGS, Client, confirm_collateral_while_down, join_payload, joining_seeds,
                                    list_masternode, masternode_node, mine_while_waiting, output_index, start_capable,
                                    start_miner, status)
from testonly_node import TestOnlyNode

BUILDDIR = parse_args().builddir
W_HOST, M_HOST, HOLDER_HOST = "127.0.0.2", "127.0.0.4", "127.0.0.21"
WALLET_HOSTS = ["127.0.0.11", "127.0.0.12", "127.0.0.13"]
SUCCESS = r"CompletedTransaction -- success \n"
ADDED = "CFogweavePool::SendFogweaveDenominate() - Added transaction to pool.\n"
EXPIRED = r"CFogweavePool::CheckTimeout\(\) : Removing expired entry - \d+\n"
# An entry's coins are held until 31 s after it was added, a client's
# session until 40 s after its last change.
CLIENT_TIMEOUT = 40


class Holder:
    """A user of M's sessions played here: it joins every session M opens,
    with the session's denominations, and hands in no entry."""

    def __init__(self, w, m, clock):
        self.client = Client(w, HOLDER_HOST)
        self.m = m
        self.clock = clock
        self.collateral = None
        self.peer = None
        self.entries = 0
        # M gets its announcements back from W and sends them on again.
        self.seen = set()

    def connect(self):
        self.collateral = self.client.make_collateral()
        self.client.connect(self.m.port, self.clock)
        self.peer = self.client.peer

    def serve(self):
        """Answers what M sent meanwhile: an open session is joined; a
        status update of the joined session counts its entries."""
        while True:
            try:
                msg = self.peer.receive(0.05)
            except (AssertionError, socket.timeout):
                return
            check(msg is not None, "M closed the holder's connection")
            command, payload = msg
            if command == "fwq" and payload not in self.seen:
                self.seen.add(payload)
                denom = struct.unpack_from("<i", payload, 0)[0]
                _, pos = p2p.TxIn.decode(payload, 4)
                if not payload[pos + 8]:  # not fReady: a session opened
                    self.entries = 0
                    self.peer.send("fwa", join_payload(self.collateral, denom))
            elif command == "fwsu":
                _, _, entries, accepted, _ = status(payload)
                if accepted == -1:
                    self.entries = max(self.entries, entries)


def held_inputs(node):
    """The (txid prefix, index) of the inputs of the entry the node's log
    shows last."""
    log = node.log()
    begin = log.rfind(ADDED)
    check(begin >= 0, "%s handed in no entry" % node.host)
    end = log.find("Submitting tx", begin)
    check(end >= 0, "%s's entry" % node.host)
    found = re.findall(r"fwi -- tx in CTxIn\(COutPoint\(([0-9a-f]{10}), (\d+)\)", log[begin:end])
    check(found, "%s's entry inputs" % node.host)
    return {(txid, int(n)) for txid, n in found}


def unspent(node):
    return {(u["txid"][:10], u["vout"]) for u in node.rpc("listunspent", 0)}


def main():
    w = FundedNode(BUILDDIR, "mixl_w", host=W_HOST, extra_args=NODE_ARGS)
    mn_secret = secrets.randbelow(message_signing.N - 1) + 1
    m = masternode_node(BUILDDIR, "mixl_m", w, mn_secret)
    wallet_args = NODE_ARGS + ["-staking=0", "-anonymizetavrinamount=6000", "-addnode=%s:%d" % (W_HOST, w.port)]
    seeds = joining_seeds(21, len(WALLET_HOSTS))
    wallets = [TestOnlyNode(BUILDDIR, "mixl_wallet%d" % i, host=host,
                            extra_args=wallet_args + ["-fogweaveseed=%d" % seed])
               for i, (host, seed) in enumerate(zip(WALLET_HOSTS, seeds))]
    mixing, late = wallets[:2], wallets[2]
    t0 = int(time.time())
    clock = p2p.SharedClock([w, m] + wallets, t0)
    peers = []
    try:
        start_miner(w, clock, t0, 110000)
        holder = Holder(w, m, clock)

        # M's collateral six blocks deep when it starts again; each wallet
        # one coin of 10,000 that is no denomination; the holder's
        # collateral in W's wallet.
        m.start()
        for node in mixing:
            node.start(["-enablefogweave"])
        late.start()
        for node in [m] + wallets:
            wait_for_height(node, w.rpc("getblockcount"), timeout=120)
        m_address = m.rpc("getnewaddress")
        payments = {m_address: 70000}
        payments.update(holder.client.payments())
        for node in wallets:
            payments[node.rpc("getnewaddress")] = 10000
        fund = w.rpc("sendmany", "", payments)
        holder.client.fund = fund
        confirm_collateral_while_down(w, m, wallets, clock)
        n = output_index(w, fund, m_address)
        for i, node in enumerate([w] + wallets):
            peers.append(list_masternode(node, m, n, m_address, fund, mn_secret, clock, source="127.0.0.%d" % (40 + i)))
        holder.connect()
        peers.append(holder.peer)

        # The two wallets denominate, join a session with the holder and
        # hand in their entries; M then waits for the holder's.
        def two_entries():
            holder.serve()
            return holder.entries >= 2
        mine_while_waiting(w, [m] + wallets, clock, two_entries, "two entries at M")
        for node in mixing:
            wait_until(lambda: node.log().rfind("Submitting tx") > node.log().rfind(ADDED) >= 0, 30,
                       "%s's entry in its log" % node.host)
        held = {node: held_inputs(node) for node in mixing}
        for node in mixing:
            check(not held[node] & unspent(node), "%s holds its entry's coins: %r" % (node.host, held[node]))
        marks = {node: len(node.log()) for node in wallets}
        m.kill()

        # Nothing answers any more: past the time-outs each wallet drops its
        # entry, unlocks the coins and is idle again, as its next automatic
        # step shows (the thread starts one only on an idle pool).
        check(late.stop() == 0, "the third wallet did not stop")
        late.start(["-enablefogweave"])
        clock.set(clock.now + CLIENT_TIMEOUT + 1)
        for node in mixing:
            marks[node] += node.wait_for_log(EXPIRED, timeout=60, start=marks[node]).end()
        for node in mixing:
            wait_until(lambda: held[node] <= unspent(node), 30, "%s's coins unlocked" % node.host)
            node.wait_for_log(r"CFogweavePool::UpdateState\(\) == 1 \| 3 \n", timeout=60, start=marks[node])

        # M back on its data directory and key: a later session of the three
        # wallets completes.
        start_capable(m, w)
        marks = {node: len(node.log()) for node in wallets}
        mine_while_waiting(w, [m] + wallets, clock,
                           lambda: all(re.search(SUCCESS, node.log()[marks[node]:]) for node in wallets),
                           "a session after M came back")

        for peer in peers:
            peer.close()
        peers = []
        for node in wallets + [m, w]:
            check(node.stop() == 0, "%s did not stop cleanly" % node.datadir)
    finally:
        for peer in peers:
            peer.close()
        for node in wallets + [m, w]:
            node.stop_and_cleanup()
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
